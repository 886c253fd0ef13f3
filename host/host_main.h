// The host program's start, in the order the host runs it: the single instance, the console and
// COM on Windows, the arguments, the Qt application, the plug-ins, the application's entry,
// the event loop.
#pragma once

#include <functional>

class QApplication;

namespace mervo {

class MainWindow;

// What the test probe adds to a start; the program itself passes none.
struct HostHooks {
  // With the application object, before the application's entry; it calls `start` when the
  // application may start (at once by default).
  std::function<void(QApplication& application, std::function<void()> start)> beforeStart;
  // Each main window right after the application made it.
  std::function<void(MainWindow* window)> mainWindowCreated;
};

// The program's exit code: 1 for a second instance, else the event loop's.
int hostMain(int argc, char** argv, const HostHooks& hooks = {});

}  // namespace mervo
