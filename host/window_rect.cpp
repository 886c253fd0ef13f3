/*
 * Scales position and size by one factor: at 144 dpi, 1280 by 720 becomes 1920 by 1080.
 */
#include "window_rect.h"

namespace mervo {

WindowRect scaledWindowRect(const WindowRect& logical, unsigned dpi) {
  const double scale = dpi / 96.0;
  const auto scaled = [scale](int value) { return static_cast<int>(value * scale); };
  return {scaled(logical.x), scaled(logical.y), scaled(logical.width), scaled(logical.height)};
}

}  // namespace mervo
