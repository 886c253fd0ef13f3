#include "ui/kernel/blur.h"

#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <vector>

namespace mervo {

namespace {

std::vector<double> kernelFor(double sigma) {
  const int radius = static_cast<int>(std::ceil(3.0 * sigma));
  std::vector<double> weights(2 * radius + 1);
  double sum = 0;
  for (int i = -radius; i <= radius; ++i) {
    const double w = std::exp(-(i * i) / (2.0 * sigma * sigma));
    weights[i + radius] = w;
    sum += w;
  }
  for (double& w : weights) w /= sum;
  return weights;
}

// One pass along rows (horizontal) or columns, from `in` (4 doubles per pixel) to `out`.
void pass(const std::vector<double>& in, std::vector<double>& out, int width, int height,
          const std::vector<double>& weights, bool horizontal) {
  const int radius = static_cast<int>(weights.size() / 2);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double acc[4] = {0, 0, 0, 0};
      for (int k = -radius; k <= radius; ++k) {
        const int sx = horizontal ? std::clamp(x + k, 0, width - 1) : x;
        const int sy = horizontal ? y : std::clamp(y + k, 0, height - 1);
        const double w = weights[k + radius];
        const double* p = &in[(static_cast<size_t>(sy) * width + sx) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += w * p[c];
      }
      double* q = &out[(static_cast<size_t>(y) * width + x) * 4];
      for (int c = 0; c < 4; ++c) q[c] = acc[c];
    }
  }
}

}  // namespace

QImage gaussianBlur(const QImage& image, double sigma) {
  if (sigma <= 0 || image.isNull()) return image;
  const QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int width = source.width();
  const int height = source.height();
  std::vector<double> a(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    for (int x = 0; x < width; ++x) {
      double* p = &a[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = qAlpha(line[x]);
      p[1] = qRed(line[x]);
      p[2] = qGreen(line[x]);
      p[3] = qBlue(line[x]);
    }
  }
  const auto weights = kernelFor(sigma);
  std::vector<double> b(a.size());
  pass(a, b, width, height, weights, true);
  pass(b, a, width, height, weights, false);
  QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
  out.setDevicePixelRatio(image.devicePixelRatio());
  auto channel = [](double v) { return static_cast<int>(std::clamp(std::round(v), 0.0, 255.0)); };
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const double* p = &a[(static_cast<size_t>(y) * width + x) * 4];
      const int alpha = channel(p[0]);
      // Premultiplied channels never exceed their alpha.
      line[x] = qRgba(std::min(channel(p[1]), alpha), std::min(channel(p[2]), alpha),
                      std::min(channel(p[3]), alpha), alpha);
    }
  }
  return out;
}

QImage blurredBackdrop(QWidget* window, const QRect& area, double sigma) {
  if (!window || area.isEmpty()) return {};
  // Blur a margin around the area so that its edges take colour from outside, then clip.
  const int margin = static_cast<int>(std::ceil(3.0 * std::max(0.0, sigma)));
  const QRect grabbed = area.adjusted(-margin, -margin, margin, margin) & window->rect();
  const QImage blurred = gaussianBlur(window->grab(grabbed).toImage(), sigma);
  const qreal ratio = blurred.devicePixelRatio();
  const QRect inner((area.topLeft() - grabbed.topLeft()) * ratio, area.size() * ratio);
  return blurred.copy(inner);
}

}  // namespace mervo
