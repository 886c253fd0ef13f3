// Whether the title bar follows a dark app theme.
#pragma once

#include <cstdint>
#include <optional>

namespace mervo {

// From the user's "AppsUseLightTheme" value: 0 asks for a dark bar, any other value for a light
// one; none (the value could not be read) leaves the bar as it is.
std::optional<bool> darkTitleBarFor(std::optional<std::uint32_t> appsUseLightTheme);

}  // namespace mervo
