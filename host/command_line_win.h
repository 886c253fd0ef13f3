// Windows only: the process's command line split into its arguments.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mervo {

// GetCommandLineW split by CommandLineToArgvW, element 0 (the program) included; none when the
// line cannot be split.
std::optional<std::vector<std::wstring>> splitProcessCommandLine();

}  // namespace mervo
