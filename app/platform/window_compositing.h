// Whether see-through top-level windows (a popup that draws its own shadow) show what lies
// under them.
#pragma once

#include <optional>

namespace mervo {

// Under X11 only while a compositing manager runs; without one their clear pixels are drawn
// black. Other window systems always compose.
bool translucentWindowsComposited();

// Tests: a fixed answer, or std::nullopt for the window system's.
void setTranslucentWindowsComposited(std::optional<bool> answer);

}  // namespace mervo
