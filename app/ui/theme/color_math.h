// Colour arithmetic in doubles, so that results match the palette's published values (QColor's
// own HSL is quantised).
#pragma once

#include <QColor>

namespace mervo {

struct Hsl {
  double hue = 0;         // degrees, 0 to 360
  double saturation = 0;  // 0 to 1
  double lightness = 0;   // 0 to 1
  double alpha = 1;       // 0 to 1
};

Hsl toHsl(const QColor& color);
// Each channel rounded to the nearest whole number.
QColor fromHsl(const Hsl& hsl);

// The colour with its HSL lightness replaced (hue, saturation and alpha kept).
QColor colorWithLightness(const QColor& color, double lightness);
// Red, green and blue multiplied by `factor` and truncated toward zero (clamped to 0..255);
// alpha kept.
QColor scaleChannels(const QColor& color, double factor);

}  // namespace mervo
