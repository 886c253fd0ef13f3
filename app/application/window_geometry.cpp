/*
 * Turns stored preferences into window options; width and height fall back separately to 1536 and
 * 1024.
 */
#include "application/window_geometry.h"

namespace mervo {

WindowOptions windowOptionsFrom(const DoublePreferences& preferences) {
  WindowOptions options;
  options.size = QSizeF(preferences.getDouble(kWindowWidth).value_or(1536),
                        preferences.getDouble(kWindowHeight).value_or(1024));
  const auto dx = preferences.getDouble(kWindowDx);
  const auto dy = preferences.getDouble(kWindowDy);
  // One stored coordinate without the other leaves the position unset.
  if (dx && dy) options.position = QPointF(*dx, *dy);
  return options;
}

}  // namespace mervo
