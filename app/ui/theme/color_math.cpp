/*
 * Converts colours to HSL and back in doubles, so that lightness can be replaced without
 * quantising hue or saturation on the way, and scales channels directly in RGB.
 */
#include "ui/theme/color_math.h"

#include <algorithm>
#include <cmath>

namespace mervo {

Hsl toHsl(const QColor& color) {
  const QRgb rgba = color.rgba();
  const double r = qRed(rgba) / 255.0;
  const double g = qGreen(rgba) / 255.0;
  const double b = qBlue(rgba) / 255.0;
  const double max = std::max({r, g, b});
  const double min = std::min({r, g, b});
  const double delta = max - min;
  Hsl hsl;
  hsl.alpha = qAlpha(rgba) / 255.0;
  hsl.lightness = (max + min) / 2.0;
  // A grey has no hue and leaves with hue and saturation 0; going on would divide by a zero delta.
  if (delta == 0) return hsl;
  hsl.saturation = delta / (1.0 - std::abs(2.0 * hsl.lightness - 1.0));
  double hue;
  if (max == r) {
    // fmod keeps the sign, so a red leaning to blue comes out negative and is turned by 360 below:
    // (255, 0, 128) gives about -0.5, then -30, then 330 degrees.
    hue = std::fmod((g - b) / delta, 6.0);
  } else if (max == g) {
    hue = (b - r) / delta + 2.0;
  } else {
    hue = (r - g) / delta + 4.0;
  }
  hue *= 60.0;
  if (hue < 0) hue += 360.0;
  hsl.hue = hue;
  return hsl;
}

QColor fromHsl(const Hsl& hsl) {
  const double chroma = (1.0 - std::abs(2.0 * hsl.lightness - 1.0)) * hsl.saturation;
  const double h = hsl.hue / 60.0;
  const double x = chroma * (1.0 - std::abs(std::fmod(h, 2.0) - 1.0));
  // The same amount added to each channel brings the lightness to the one asked for. Hue 210,
  // saturation 1, lightness 0.5: chroma 1, x 0.5, m 0, hence (0, 128, 255).
  const double m = hsl.lightness - chroma / 2.0;
  double r = 0, g = 0, b = 0;
  if (h < 1) {
    r = chroma, g = x;
  } else if (h < 2) {
    r = x, g = chroma;
  } else if (h < 3) {
    g = chroma, b = x;
  } else if (h < 4) {
    g = x, b = chroma;
  } else if (h < 5) {
    r = x, b = chroma;
  } else {
    r = chroma, b = x;
  }
  auto channel = [](double v) {
    return static_cast<int>(std::clamp(std::round(v * 255.0), 0.0, 255.0));
  };
  return QColor(channel(r + m), channel(g + m), channel(b + m), channel(hsl.alpha));
}

QColor colorWithLightness(const QColor& color, double lightness) {
  Hsl hsl = toHsl(color);
  hsl.lightness = std::clamp(lightness, 0.0, 1.0);
  return fromHsl(hsl);
}

QColor scaleChannels(const QColor& color, double factor) {
  auto scale = [factor](int v) {
    return static_cast<int>(std::clamp(std::trunc(v * factor), 0.0, 255.0));
  };
  return QColor(scale(color.red()), scale(color.green()), scale(color.blue()), color.alpha());
}

}  // namespace mervo
