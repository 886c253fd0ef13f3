// Where this checkout and its build lie. The paths are written by CMake into a generated source
// of their own, so that no compiler line names a folder of the clone: a clone elsewhere then
// compiles the same objects and hits the compiler cache.
#pragma once

#include <QString>

namespace mervo::test {

QString sourceDir();
QString testDataDir();
QString mervo2Path();
QString mervo2ProbePath();
QString orvanoPluginPath();
QString backendServerPath();
QString clientDriverPath();
QString uiClientPath();
// "<version>+<build>" as the host sets it for the program.
QString programVersionText();

}  // namespace mervo::test
