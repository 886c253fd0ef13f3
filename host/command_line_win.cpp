/*
 * Copies the system's split of the wide command line into strings the caller owns.
 */
#ifdef _WIN32
#include "command_line_win.h"

#include <windows.h>

#include <shellapi.h>

namespace mervo {

std::optional<std::vector<std::wstring>> splitProcessCommandLine() {
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!split) return std::nullopt;
  std::vector<std::wstring> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) arguments.emplace_back(split[i] ? split[i] : L"");
  // The pointers and their strings share one block, freed once, after the copying.
  LocalFree(split);
  return arguments;
}

}  // namespace mervo
#endif
