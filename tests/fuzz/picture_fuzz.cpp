// Pictures from messages, cards and files: the first byte picks the format the name would give
// (or recognition by content). A picture that decodes is resized and encoded as the previews are.
#include "fuzz_target.h"

#include "functions/image_functions.h"

#include <algorithm>
#include <array>

MERVO_FUZZ_TARGET(picture) {
  if (size == 0) return;
  static const std::array<QByteArray, 6> formats = {"", "png", "jpg", "bmp", "gif", "webp"};
  QString error;
  const QImage image = mervo::decodePicture(mervo::fuzz::bytesOf(data + 1, size - 1),
                                            formats[data[0] % formats.size()], &error);
  if (image.isNull()) return;
  MERVO_FUZZ_CHECK(image.width() <= mervo::kMaxPictureSide &&
                   image.height() <= mervo::kMaxPictureSide);
  // The preview's filter, on pictures of a size the fuzzer can afford, keeping the aspect as the
  // previews do: a fixed target made a tall, thin picture cost seconds (the filter's taps grow
  // with the reduction along an axis).
  const int w = image.width();
  const int h = image.height();
  if (qint64(w) * h <= 1'000'000) {
    constexpr int kSide = 60;
    const int across = std::max(1, int(qint64(kSide) * std::min(w, h) / std::max(w, h)));
    const QImage small = h < w ? mervo::bicubicResize(image, kSide, across)
                               : mervo::bicubicResize(image, across, kSide);
    (void)mervo::encodeJpeg(small, mervo::kPreviewJpegQuality);
  }
}
