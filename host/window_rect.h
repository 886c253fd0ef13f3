// The main window's request in logical units, scaled to a monitor's pixels.
#pragma once

namespace mervo {

struct WindowRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

// Title "mervo2", origin (10, 10), 1280 by 720 logical pixels.
inline constexpr WindowRect kMainWindowRequest{10, 10, 1280, 720};

// Each coordinate times dpi / 96, truncated toward zero.
WindowRect scaledWindowRect(const WindowRect& logical, unsigned dpi);

}  // namespace mervo
