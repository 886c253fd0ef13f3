// Windows only: the console, COM and the foreground hand-over of the host's start.
#pragma once

namespace mervo {

// Attaches to the parent process's console; only when that fails and a debugger is attached,
// opens a console of its own. Otherwise the process has none. Failures report nothing.
void attachConsole();
// A new console that standard output and error write to.
void OpenDebugConsole();

// COM for the main thread, apartment-threaded; the result is not examined.
void initializeCom();
void uninitializeCom();

// Lets the process with this id take the foreground (the running instance a second start asks
// to show itself).
void allowForegroundFor(long long processId);

}  // namespace mervo
