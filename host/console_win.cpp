/*
 * Thin wrappers over Win32 calls for console output, COM's lifetime and foreground rights.
 */
#ifdef _WIN32
#include "console_win.h"

#include <windows.h>

#include <io.h>
#include <objbase.h>

#include <cstdio>
#include <iostream>

namespace mervo {

void attachConsole() {
  if (AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (IsDebuggerPresent()) OpenDebugConsole();
}

void OpenDebugConsole() {
  // Fails if the process already has a console; the streams then stay untouched.
  if (!AllocConsole()) return;
  FILE* unused = nullptr;
  if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
  if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
  std::ios::sync_with_stdio(true);
}

void initializeCom() {
  [[maybe_unused]] const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void uninitializeCom() {
  CoUninitialize();
}

void allowForegroundFor(long long processId) {
  // Works only while this process may itself take the foreground, so call it before asking the
  // other to show.
  AllowSetForegroundWindow(static_cast<DWORD>(processId));
}

}  // namespace mervo
#endif
