/*
 * Hands each developer line to a replaceable receiver, or prints it to standard output and flushes
 * when none is set; both functions share one function-local static.
 */
#include "functions/debug_console.h"

#include <cstdio>

namespace mervo {
namespace {
std::function<void(const QString&)>& sink() {
  static std::function<void(const QString&)> replacement;
  return replacement;
}
}  // namespace

void debugPrint(const QString& line) {
  if (sink()) {
    sink()(line);
    return;
  }
  std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
  std::fflush(stdout);
}

void setDebugConsoleForTests(std::function<void(const QString&)> replacement) {
  sink() = std::move(replacement);
}

}  // namespace mervo
