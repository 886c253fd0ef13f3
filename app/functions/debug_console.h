// The debug console: lines for developers on standard output, never in the log files.
#pragma once

#include <QString>

#include <functional>

namespace mervo {

void debugPrint(const QString& line);
// Receives every line instead of standard output (none restores it); for tests.
void setDebugConsoleForTests(std::function<void(const QString&)> sink);

}  // namespace mervo
