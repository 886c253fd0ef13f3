/*
 * Turns the light-theme value into a dark flag, passing a missing value through.
 */
#include "title_bar_theme.h"

namespace mervo {

std::optional<bool> darkTitleBarFor(std::optional<std::uint32_t> appsUseLightTheme) {
  if (!appsUseLightTheme) return std::nullopt;
  return *appsUseLightTheme == 0;
}

}  // namespace mervo
