/*
 * Scales the colours in place with integer arithmetic that rounds down: at factor 128 a channel of
 * 200 becomes 25600 / 255 = 100.
 */
#include "ui/kernel/channel_scale.h"

namespace mervo {

void scaleColourChannels(QImage& image, int factor) {
  image = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = line[x];
      line[x] = qRgba(qRed(p) * factor / 0xFF, qGreen(p) * factor / 0xFF, qBlue(p) * factor / 0xFF,
                      qAlpha(p));
    }
  }
}

}  // namespace mervo
