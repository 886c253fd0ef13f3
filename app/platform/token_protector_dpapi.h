// The Windows user's data protection (DPAPI) over plain bytes, without Qt, so that the Windows
// compile check builds it alone. Both give nothing on failure.
#pragma once

#ifdef _WIN32

#include <optional>
#include <string>

namespace mervo::dpapi {

std::optional<std::string> protectForCurrentUser(const std::string& plain);
std::optional<std::string> unprotectForCurrentUser(const std::string& sealed);

}  // namespace mervo::dpapi

#endif
