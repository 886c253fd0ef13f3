// Pictures from messages, cards and files: the first byte picks the format the name would give
// (or recognition by content). A picture that decodes is resized and encoded as the previews are.
#include "fuzz_target.h"

#include "functions/image_functions.h"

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
  // The preview's filter, on pictures of a size the fuzzer can afford.
  if (qint64(image.width()) * image.height() <= 1'000'000) {
    (void)mervo::encodeJpeg(mervo::bicubicResize(image, 60, 40), mervo::kPreviewJpegQuality);
  }
}
