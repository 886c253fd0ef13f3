// The program's arguments as the application receives them.
#pragma once

#include <string>
#include <vector>

namespace mervo {

// The arguments after the program's name, in order, as UTF-8. An argument that does not convert
// becomes "" in its place; a command line that cannot be split gives none.
std::vector<std::string> commandLineArgumentsUtf8(int argc, char** argv);

}  // namespace mervo
