/*
 * Blurs an image with a Gaussian split into a row pass and a column pass, and cuts blurred
 * backdrops out of a window grab. gaussianBlur unpacks the pixels into float buffer a,
 * horizontalPass writes b from a, verticalPass writes a from b, and the result is packed from a.
 * Splitting the kernel makes the cost per pixel grow with its width, not its square.
 * blurredBackdrop grabs more than it needs, blurs that and crops it using the device pixel ratio
 * that gaussianBlur carries over.
 */
#include "ui/kernel/blur.h"

#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <vector>

namespace mervo {

namespace {

// Needs sigma above 0, because it divides by sigma squared; gaussianBlur returns early otherwise.
// The length is always odd, with the centre at index radius: sigma 12 gives radius 36 and 73
// weights. Both passes recover the radius as size / 2.
std::vector<float> kernelFor(double sigma) {
  const int radius = static_cast<int>(std::ceil(3.0 * sigma));
  std::vector<double> weights(2 * radius + 1);
  double sum = 0;
  for (int i = -radius; i <= radius; ++i) {
    const double w = std::exp(-(i * i) / (2.0 * sigma * sigma));
    weights[i + radius] = w;
    sum += w;
  }
  std::vector<float> normalised(weights.size());
  // Dividing by the sum makes the weights add up to 1, so a flat area keeps its colour despite the
  // cut-off tails.
  for (size_t i = 0; i < weights.size(); ++i) normalised[i] = static_cast<float>(weights[i] / sum);
  return normalised;
}

// Both passes run over contiguous memory (4 floats per pixel), so that the compiler vectorises
// them: the rows through a copy with the edge pixels repeated, the columns by adding whole
// weighted rows. A background blurred at sigma 12 took a third of a second the naive way.
void horizontalPass(const std::vector<float>& in, std::vector<float>& out, int width, int height,
                    const std::vector<float>& weights) {
  const int radius = static_cast<int>(weights.size() / 2);
  std::vector<float> padded(static_cast<size_t>(width + 2 * radius) * 4);
  for (int y = 0; y < height; ++y) {
    const float* row = &in[static_cast<size_t>(y) * width * 4];
    for (int x = -radius; x < width + radius; ++x) {
      // Clamping repeats the edge pixel: with radius 2, the window for x = 0 holds source pixels
      // 0, 0, 0, 1, 2. The inner loop below then needs no bounds checks.
      const float* p = row + static_cast<size_t>(std::clamp(x, 0, width - 1)) * 4;
      std::copy(p, p + 4, &padded[static_cast<size_t>(x + radius) * 4]);
    }
    float* target = &out[static_cast<size_t>(y) * width * 4];
    for (int x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      // The padding shifts everything by radius, so the window starting at padded pixel x is
      // centred on source pixel x.
      const float* window = &padded[static_cast<size_t>(x) * 4];
      for (size_t k = 0; k < weights.size(); ++k) {
        for (int c = 0; c < 4; ++c) acc[c] += weights[k] * window[k * 4 + c];
      }
      std::copy(acc, acc + 4, target + static_cast<size_t>(x) * 4);
    }
  }
}

void verticalPass(const std::vector<float>& in, std::vector<float>& out, int width, int height,
                  const std::vector<float>& weights) {
  const int radius = static_cast<int>(weights.size() / 2);
  const size_t stride = static_cast<size_t>(width) * 4;
  for (int y = 0; y < height; ++y) {
    float* target = &out[static_cast<size_t>(y) * stride];
    // The rows are accumulated, so they must start at zero: gaussianBlur passes the buffer that
    // still holds the unpacked source. in and out must be different buffers, as later rows still
    // read the rows above them.
    std::fill(target, target + stride, 0.0f);
    for (int k = -radius; k <= radius; ++k) {
      const float w = weights[k + radius];
      const float* source = &in[static_cast<size_t>(std::clamp(y + k, 0, height - 1)) * stride];
      for (size_t i = 0; i < stride; ++i) target[i] += w * source[i];
    }
  }
}

}  // namespace

QImage gaussianBlur(const QImage& image, double sigma) {
  if (sigma <= 0 || image.isNull()) return image;
  // Premultiplied colour keeps transparent pixels from bleeding their hidden colour into
  // neighbours, and the 32-bit layout is what the QRgb casts rely on.
  const QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int width = source.width();
  const int height = source.height();
  std::vector<float> a(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    for (int x = 0; x < width; ++x) {
      float* p = &a[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = static_cast<float>(qAlpha(line[x]));
      p[1] = static_cast<float>(qRed(line[x]));
      p[2] = static_cast<float>(qGreen(line[x]));
      p[3] = static_cast<float>(qBlue(line[x]));
    }
  }
  const auto weights = kernelFor(sigma);
  std::vector<float> b(a.size());
  horizontalPass(a, b, width, height, weights);
  verticalPass(b, a, width, height, weights);
  QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has ratio 1; blurredBackdrop reads the ratio back to convert its crop to pixels.
  out.setDevicePixelRatio(image.devicePixelRatio());
  // Rounds to the nearest integer and clamps, since float sums can land slightly outside 0 to 255.
  auto channel = [](float v) { return static_cast<int>(std::clamp(std::round(v), 0.0f, 255.0f)); };
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const float* p = &a[(static_cast<size_t>(y) * width + x) * 4];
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
  // Measured from the real grab, since the window's edge may have cut the margin. With margin 36
  // and ratio 2, an area at x = 100 is grabbed from 64 and cropped at pixel 72; one at x = 10 is
  // grabbed from 0 and cropped at 20.
  const QRect inner((area.topLeft() - grabbed.topLeft()) * ratio, area.size() * ratio);
  return blurred.copy(inner);
}

}  // namespace mervo
