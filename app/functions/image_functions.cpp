/*
 * Decodes pictures, scales them and encodes them as JPEG for sending, previews and cropping. The
 * coroutines hand the heavy work to worker threads, which report through small result structs, so
 * that logging and throwing happen after the co_await. Those workers decode through decodePicture,
 * which enforces the size limits. A picture to be sent passes through a plain temporary file that
 * is encrypted to its target and then removed, while a preview is halved several times if needed
 * and finished by the bicubic filter.
 */
#include "functions/image_functions.h"

#include "functions/async.h"
#include "functions/errors.h"
#include "functions/file_functions.h"
#include "functions/logger.h"
#include "functions/private_files.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string_view>
#include <vector>

namespace mervo {

static const Logger imageFunctionsLogger("ImageFunctions");

namespace {

// An empty provider makes newTemporaryFilename fall back to the cache directory.
TemporaryFilenameProvider& temporaryFilenameProvider() {
  static TemporaryFilenameProvider provider;
  return provider;
}

// The other side of a resize that keeps the aspect ratio, truncated; at least one pixel.
int keepAspect(int newSide, int side, int otherSide) {
  // The product is taken in 64 bits because two large sides can overflow an int. Scaling 4000 x
  // 3000 to width 300 gives 300 * 3000 / 4000 = 225; scaling 5000 x 20 to width 100 would give 0
  // and is raised to 1.
  return std::max(1, int(qint64(newSide) * otherSide / side));
}

// Keys' cubic convolution kernel with a = -0.5.
double cubicWeight(double x) {
  constexpr double a = -0.5;
  x = std::abs(x);
  // The weight is 1 at distance 0 and 0 at distances 1 and 2, so a resize to the same size gives
  // back the source pixels. Between 1 and 2 it is negative (-0.0625 at 1.5), which is why results
  // can leave the range 0 to 255 and are clamped later.
  if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
  if (x < 2.0) return ((a * x - 5.0 * a) * x + 8.0 * a) * x - 4.0 * a;
  return 0.0;
}

// For every output position along one axis: the first source index and the normalised
// weights of the source pixels from there on (indexes already clamped to the edge).
struct Taps {
  std::vector<int> first;
  // Near an edge this is smaller than `width`; the rest of the position's slot stays zero and is
  // not read.
  std::vector<int> count;
  std::vector<double> weights;  // `width` per position
  int width = 0;
};

// Both sizes must be positive. Going from 8 pixels to 4, scale is 2, support is 4 and width is 11.
// Output 0 has its centre at 1.0 and samples -3 to 5; these are clamped to source pixels 0 to 5,
// so count is 6 and the weights of -3, -2 and -1 are added to pixel 0.
Taps computeTaps(int sourceSize, int targetSize) {
  const double scale = double(sourceSize) / targetSize;
  // When shrinking, the kernel is stretched by the scale so that source pixels between the output
  // centres still contribute. When enlarging it keeps its natural reach of two pixels on each
  // side.
  const double filterScale = std::max(1.0, scale);
  const double support = 2.0 * filterScale;
  Taps taps;
  // Rounding first down and last up adds less than two to the span, and counting both ends adds
  // one more, so three spare places keep the writes below inside the slot.
  taps.width = int(std::ceil(2.0 * support)) + 3;
  taps.first.resize(std::size_t(targetSize));
  taps.count.resize(std::size_t(targetSize));
  taps.weights.assign(std::size_t(targetSize) * std::size_t(taps.width), 0.0);
  for (int i = 0; i < targetSize; ++i) {
    // Pixel centres: the output pixel's centre in source pixel units.
    const double center = (i + 0.5) * scale;
    const int first = int(std::floor(center - support));
    const int last = int(std::ceil(center + support));
    double* w = &taps.weights[std::size_t(i) * std::size_t(taps.width)];
    // Samples beyond an edge repeat the edge pixel; their weight goes to it.
    const int lo = std::clamp(first, 0, sourceSize - 1);
    const int hi = std::clamp(last, 0, sourceSize - 1);
    taps.first[std::size_t(i)] = lo;
    taps.count[std::size_t(i)] = hi - lo + 1;
    double sum = 0.0;
    for (int j = first; j <= last; ++j) {
      const double weight = cubicWeight((j + 0.5 - center) / filterScale);
      w[std::clamp(j, 0, sourceSize - 1) - lo] += weight;
      sum += weight;
    }
    // Dividing by the sum makes the weights add up to 1, so an area of one colour keeps its value.
    if (sum != 0.0) {
      for (int k = 0; k < taps.count[std::size_t(i)]; ++k) w[k] /= sum;
    }
  }
  return taps;
}

// The flags have to be tested before `jpeg`, because a failed write leaves `jpeg` set. With
// neither flag and no `jpeg`, the source was read but gave no picture, and `error` has text only
// if it was too large.
struct PreparedJpeg {
  bool readFailed = false;
  bool writeFailed = false;
  QString error;
  std::optional<QByteArray> jpeg;  // nothing when the picture did not decode or encode
};

// Worker: everything between the source file and the temporary JPEG file.
PreparedJpeg prepareAttachmentJpeg(const QString& sourcePath, const QString& temporaryPath,
                                   const SendImageQuality& preset) {
  PreparedJpeg out;
  QFile source(sourcePath);
  if (!source.open(QIODevice::ReadOnly)) {
    out.readFailed = true;
    out.error = source.errorString();
    return out;
  }
  const QByteArray data = source.readAll();
  // readAll returns whatever it got before a failure, so a partial read shows only in the error
  // state.
  if (source.error() != QFileDevice::NoError) {
    out.readFailed = true;
    out.error = source.errorString();
    return out;
  }
  const QImage image = decodePicture(data, {}, &out.error);
  if (image.isNull()) return out;
  out.jpeg = encodeJpeg(resizeForSending(image, preset), preset.quality);
  if (!out.jpeg) return out;
  QFile target(temporaryPath);
  // The permissions are given at open, so a newly created file has them from the start. The flush
  // is part of the test because QFile buffers writes, and a full disk may show only when the
  // buffer is written out. The file is closed on return, before generateAttachmentImage has it
  // encrypted.
  if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate, kOwnerOnlyFile) ||
      target.write(*out.jpeg) != out.jpeg->size() || !target.flush()) {
    out.writeFailed = true;
    out.error = target.errorString();
  }
  return out;
}

// A filled `error` is a failure that gets logged; both fields empty means that the data was not a
// picture.
struct PreviewResult {
  QString error;
  std::optional<QByteArray> jpeg;
};

// The decoder that the extension names first, then recognition by content.
// A picture beyond the caps sets `tooLarge`.
QImage decodeFileData(const QString& path, const QByteArray& data, QString* tooLarge) {
  const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
  if (!format.isEmpty() && QImageReader::supportedImageFormats().contains(format)) {
    QImage image = decodePicture(data, format, tooLarge);
    // A size refusal ends the search, since decoding by content would meet the same limits. Any
    // other failure goes on, so a PNG file named "a.jpg" is still recognised.
    if (!image.isNull() || !tooLarge->isEmpty()) return image;
  }
  return decodePicture(data, {}, tooLarge);
}

// Halves the picture until its longer side is at most four times `side`, so that the bicubic
// filter that follows stays narrow.
QImage halvedTowards(QImage image, int side) {
  // With side 100, a 1000 x 600 picture becomes 500 x 300 and then 250 x 150, where the loop
  // stops. Halving starts only above 4 * side, so the longer side never falls below 2 * side and
  // the final filter still has pixels to shrink.
  while (std::max(image.width(), image.height()) > 4 * side) {
    image = image.scaled(std::max(1, image.width() / 2), std::max(1, image.height() / 2),
                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return image;
}

PreviewResult preparePreview(const QString& sourcePath) {
  PreviewResult out;
  QFile source(sourcePath);
  if (!source.open(QIODevice::ReadOnly)) {
    out.error = source.errorString();
    return out;
  }
  const QByteArray data = source.readAll();
  // Too large is an error; data that is no picture gives nothing quietly.
  const QImage decoded = decodeFileData(sourcePath, data, &out.error);
  if (decoded.isNull()) return out;
  const QImage image = halvedTowards(decoded, kPreviewLongerSide);
  const int w = image.width();
  const int h = image.height();
  // The longer side is set to kPreviewLongerSide for small pictures too, so these are enlarged. A
  // square takes the second branch, where keepAspect gives back the same side.
  const QImage resized =
      h < w ? bicubicResize(image, kPreviewLongerSide, keepAspect(kPreviewLongerSide, w, h))
            : bicubicResize(image, keepAspect(kPreviewLongerSide, h, w), kPreviewLongerSide);
  out.jpeg = encodeJpeg(resized, kPreviewJpegQuality);
  if (!out.jpeg) out.error = QStringLiteral("JPEG encoding gave no data");
  return out;
}

// `decoded` separates data that is no picture, which passes silently, from a decoded picture that
// could not be encoded, which is logged.
struct CompressResult {
  bool decoded = false;
  std::optional<QByteArray> jpeg;
};

CompressResult compressWorker(const QByteArray& bytes) {
  const QImage image = decodePicture(bytes);
  if (image.isNull()) return {};
  return {true, encodeJpeg(image, kCompressedJpegQuality)};
}

}  // namespace

QByteArray pictureFormatOf(const QByteArray& data) {
  // The length test comes first, so short or empty data matches nothing and is not read past its
  // end. The signature is measured up to its first zero byte, so one that contains a zero could
  // not be passed as a plain literal.
  const auto starts = [&data](std::string_view signature, qsizetype at = 0) {
    return data.size() >= at + qsizetype(signature.size()) &&
           std::string_view(data.constData() + at, signature.size()) == signature;
  };
  if (starts("\xFF\xD8\xFF")) return QByteArrayLiteral("jpeg");
  if (starts("\x89PNG\r\n\x1A\n")) return QByteArrayLiteral("png");
  if (starts("GIF87a") || starts("GIF89a")) return QByteArrayLiteral("gif");
  // RIFF is a container that WAV and AVI files use as well; the kind stands at offset 8, after the
  // four size bytes.
  if (starts("RIFF") && starts("WEBP", 8)) return QByteArrayLiteral("webp");
  return {};
}

QImage pictureFromData(const QByteArray& data) {
  const QByteArray format = pictureFormatOf(data);
  // A null format leaves the recognition to Qt, which tries its decoders on the content.
  return QImage::fromData(data, format.isEmpty() ? nullptr : format.constData());
}

// Gives a picture that may be smaller than the original but not smaller than `cover`, as far as
// the original itself reaches. Formats other than JPEG, an empty `cover` and an unreadable header
// take the full decode.
QImage pictureFromData(const QByteArray& data, QSize cover) {
  const QByteArray format = pictureFormatOf(data);
  if (format != "jpeg" || cover.isEmpty()) return pictureFromData(data);
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  const QSize full = reader.size();
  if (!full.isValid()) return pictureFromData(data);
  // The decoder's own reductions (1/2, 1/4, 1/8) cost a fraction of a full decode; the one
  // kept still covers `cover`, so the caller's smooth scaling has the pixels it needs.
  int reduction = 1;
  // For 4000 x 3000 and a cover of 900 x 700, a reduction of 2 leaves 2000 x 1500 and 4 leaves
  // 1000 x 750, both large enough. 8 would leave 500 x 375, so the loop ends at 4. Both sides must
  // pass, or the scaled picture would not fill `cover`.
  while (reduction < 8 && full.width() / (reduction * 2) >= cover.width() &&
         full.height() / (reduction * 2) >= cover.height()) {
    reduction *= 2;
  }
  if (reduction > 1) {
    // Rounded up, so that 1001 pixels reduced by 4 give 251 and not 250.
    reader.setScaledSize(QSize((full.width() + reduction - 1) / reduction,
                               (full.height() + reduction - 1) / reduction));
  }
  QImage image = reader.read();
  // If the reduced read fails, the picture gets a second chance at full size.
  return image.isNull() ? pictureFromData(data) : image;
}

// Asking a reader whether it can read an empty buffer makes Qt load that format's plugin without
// decoding anything. Repeated calls do nothing, and the caller does not wait: a decode that comes
// earlier simply loads the plugin itself.
void warmUpPictureDecoders() {
  static std::once_flag started;
  std::call_once(started, [] {
    workerPool().start([] {
      for (const char* format : {"jpeg", "gif", "webp"}) {
        QBuffer empty;
        empty.open(QIODevice::ReadOnly);
        QImageReader(&empty, format).canRead();
      }
    });
  });
}

// Gives a null image both for data that does not decode and for a picture beyond the limits.
// `error` may be null and is written only in the second case, so callers tell the two apart by
// whether it is empty.
QImage decodePicture(const QByteArray& data, const QByteArray& format, QString* error) {
  // QBuffer wants a pointer to a non-const array; the copy shares its bytes with `data`, so it
  // costs little.
  QByteArray copy = data;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  // Without a format, the one the signature names goes first (the content decides when it
  // misleads): by content alone every image plugin is loaded.
  QImageReader reader(&buffer, format.isEmpty() ? pictureFormatOf(data) : format);
  // A format named by the caller is binding. One guessed from the signature is only a first try,
  // and the content may still choose another decoder.
  if (!format.isEmpty()) reader.setDecideFormatFromContent(false);
  auto tooLarge = [error](QSize size) {
    // The sides are tested before the product, which is taken in 64 bits so that it cannot
    // overflow.
    if (size.width() <= kMaxPictureSide && size.height() <= kMaxPictureSide &&
        qint64(size.width()) * size.height() <= kMaxPicturePixels) {
      return false;
    }
    if (error) {
      *error = QStringLiteral("picture too large: %1 x %2").arg(size.width()).arg(size.height());
    }
    return true;
  };
  const QSize size = reader.size();
  // Checked from the header, before read() sets aside memory for the pixels. A format that
  // declares no size gives an invalid one here and is caught by the check after decoding.
  if (size.isValid() && tooLarge(size)) return {};
  QImage image = reader.read();
  // Some decoders declare the size of a part only (a GIF's first frame, not its screen).
  if (!image.isNull() && tooLarge(image.size())) return {};
  return image;
}

void setTemporaryFilenameProvider(TemporaryFilenameProvider provider) {
  temporaryFilenameProvider() = std::move(provider);
}

// An empty result means that there is no cache directory; generateAttachmentImage turns it into an
// error.
QString newTemporaryFilename(const QString& uuid) {
  if (const auto& provider = temporaryFilenameProvider()) return provider(uuid);
  // The per-user cache, never the shared temporary folder: the file is plain picture data.
  const auto cache = ovGetCacheDirectory();
  return cache ? QDir(*cache).filePath(uuid) : QString();
}

// The limit applies to the longer side, whichever that is, and nothing is enlarged. With a limit
// of 1000, 4000 x 3000 becomes 1000 x 750, 3000 x 4000 becomes 750 x 1000, and 800 x 600 comes
// back unchanged.
QImage resizeForSending(const QImage& image, const SendImageQuality& preset) {
  const int w = image.width();
  const int h = image.height();
  const double limit = preset.maxWidth;
  if (h < w) {
    if (limit < w) {
      const int width = std::max(1, int(limit));
      return image.scaled(width, keepAspect(width, w, h), Qt::IgnoreAspectRatio,
                          Qt::FastTransformation);
    }
  } else if (limit < h) {
    const int height = std::max(1, int(limit));
    return image.scaled(keepAspect(height, h, w), height, Qt::IgnoreAspectRatio,
                        Qt::FastTransformation);
  }
  return image;
}

// Works in two passes, first along the rows and then down the columns, so each output pixel costs
// the sum of the two filter widths and not their product.
QImage bicubicResize(const QImage& image, int width, int height) {
  if (image.isNull() || width <= 0 || height <= 0) return {};
  // With premultiplied colour, a transparent pixel adds nothing to its neighbours, so its hidden
  // colour does not bleed into edges. This format also fixes the byte order, which makes index 3
  // the alpha in the loops below.
  const QImage source = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  const int sw = source.width();
  const int sh = source.height();
  const Taps horizontal = computeTaps(sw, width);
  const Taps vertical = computeTaps(sh, height);

  // Horizontal pass into floats, then the vertical pass into bytes.
  std::vector<float> rows(std::size_t(width) * std::size_t(sh) * 4);
  // `rows` has the new width but still the source height. It holds floats because values may lie
  // below 0 or above 255 at this stage; clamping or rounding here would add an error that the
  // second pass spreads.
  for (int y = 0; y < sh; ++y) {
    const uchar* in = source.constScanLine(y);
    float* out = &rows[std::size_t(y) * std::size_t(width) * 4];
    for (int x = 0; x < width; ++x) {
      const double* w = &horizontal.weights[std::size_t(x) * std::size_t(horizontal.width)];
      // No bounds test is needed: computeTaps has already clamped the first index and the count to
      // the source.
      const uchar* p = in + std::size_t(horizontal.first[std::size_t(x)]) * 4;
      double acc[4] = {0, 0, 0, 0};
      for (int k = 0; k < horizontal.count[std::size_t(x)]; ++k, p += 4) {
        for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[c];
      }
      for (int c = 0; c < 4; ++c) out[x * 4 + c] = float(acc[c]);
    }
  }
  QImage result(width, height, QImage::Format_RGBA8888_Premultiplied);
  for (int y = 0; y < height; ++y) {
    const double* w = &vertical.weights[std::size_t(y) * std::size_t(vertical.width)];
    const int first = vertical.first[std::size_t(y)];
    uchar* out = result.scanLine(y);
    for (int x = 0; x < width; ++x) {
      double acc[4] = {0, 0, 0, 0};
      for (int k = 0; k < vertical.count[std::size_t(y)]; ++k) {
        const float* p = &rows[(std::size_t(first + k) * std::size_t(width) + std::size_t(x)) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[c];
      }
      // Alpha is settled first because it is the upper bound for the three colours. Next to a
      // sharp edge the filter may give 268 or -13, which become 255 and 0.
      const int alpha = std::clamp(int(std::lround(acc[3])), 0, 255);
      for (int c = 0; c < 3; ++c) {
        // Premultiplied colour never exceeds its alpha.
        out[x * 4 + c] = uchar(std::clamp(int(std::lround(acc[c])), 0, alpha));
      }
      out[x * 4 + 3] = uchar(alpha);
    }
  }
  return result.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

std::optional<QByteArray> encodeJpeg(const QImage& image, int quality) {
  if (image.isNull()) return std::nullopt;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // Empty output counts as a failure, so a value that is present holds at least one byte.
  // generateAttachmentImage depends on this, as a size of 0 there means that nothing was produced.
  if (!image.save(&buffer, "JPEG", quality) || bytes.isEmpty()) return std::nullopt;
  return bytes;
}

// Returns the size of the JPEG before encryption, or 0 when the source is no usable picture or the
// encryption fails. A source that cannot be read and a temporary file that cannot be written throw
// instead.
QCoro::Task<qint64> generateAttachmentImage(QString targetPath, QString chatGuid,
                                            FileEncryption crypto, QString sourcePath) {
  // Looked up before the worker starts and handed over as a copy, so the worker does not touch the
  // lookup object.
  const SendImageQuality preset =
      SendImageQualityLookup::instance().sentImageQualityForChat(chatGuid);
  const QString temporaryPath =
      newTemporaryFilename(QUuid::createUuid().toString(QUuid::WithoutBraces));
  if (temporaryPath.isEmpty()) {
    throw MervoError(QStringLiteral("generateAttachmentImage: no cache directory"));
  }
  auto future = QtConcurrent::run(prepareAttachmentJpeg, sourcePath, temporaryPath, preset);
  const PreparedJpeg prepared = co_await future;
  if (prepared.readFailed) {
    throw MervoError(QStringLiteral("generateAttachmentImage: cannot read ") + sourcePath +
                     QStringLiteral(": ") + prepared.error);
  }
  if (prepared.writeFailed) {
    // A failed write can leave part of the picture on disk, so the file is removed before the
    // throw.
    QFile::remove(temporaryPath);
    throw MervoError(QStringLiteral("generateAttachmentImage: cannot write ") + temporaryPath +
                     QStringLiteral(": ") + prepared.error);
  }
  if (!prepared.jpeg) {
    if (!prepared.error.isEmpty()) {
      imageFunctionsLogger.warning(QStringLiteral("generateAttachmentImage: ") + prepared.error);
    }
    // There is no file to remove here: the worker returns before opening the target when it has no
    // JPEG.
    co_return 0;
  }
  const bool encrypted = co_await crypto.encryptFile(temporaryPath, targetPath);
  // The working copy is plain picture data: it does not outlive its encryption.
  QFile::remove(temporaryPath);
  // Tested only after the removal above, so the working copy goes away whether or not the
  // encryption succeeded.
  if (!encrypted) co_return 0;
  co_return prepared.jpeg->size();
}

// The video is encrypted straight from its source, without re-encoding or a temporary file. The
// size returned is that of the target file after encryption.
QCoro::Task<qint64> generateAttachmentVideo(QString targetPath, FileEncryption crypto,
                                            QString sourcePath) {
  // A missing path or a directory gives 0 and does not throw.
  if (!QFileInfo(sourcePath).isFile()) co_return 0;
  const bool encrypted = co_await crypto.encryptFile(sourcePath, targetPath);
  if (!encrypted) co_return 0;
  co_return QFileInfo(targetPath).size();
}

QCoro::Task<std::optional<QByteArray>> previewImageFromImageFile(QString sourcePath) {
  auto future = QtConcurrent::run(preparePreview, sourcePath);
  const PreviewResult result = co_await future;
  // Null has two meanings for the caller: a failure, logged here, or data that is no picture,
  // which leaves no log entry.
  if (!result.error.isEmpty()) {
    imageFunctionsLogger.severe(QStringLiteral("previewImageFromImageFile failed, error = ") +
                                result.error);
    co_return std::nullopt;
  }
  if (result.jpeg) {
    imageFunctionsLogger.fine(QStringLiteral("previewImageFromImageFile: size: ") +
                              QString::number(result.jpeg->size()));
  }
  co_return result.jpeg;
}

// Null for data that is no picture and for a failed encoding; only the second is logged. `bytes`
// is taken by value because the caller's array may be gone while the coroutine is suspended.
QCoro::Task<std::optional<QByteArray>> compressImageToJpg(QByteArray bytes) {
  auto future = QtConcurrent::run(compressWorker, bytes);
  const CompressResult result = co_await future;
  if (result.decoded && !result.jpeg) {
    imageFunctionsLogger.warning(
        QStringLiteral("compressImageToJpg failed: JPEG encoding gave no data"));
  }
  co_return result.jpeg;
}

QImage cropImage(const QImage& image, int left, int top) {
  if (image.width() <= kLocationCropWidth && image.height() <= kLocationCropHeight) {
    return image;
  }
  // QImage::copy fills whatever lies outside the picture with blank pixels. The intersection
  // prevents that: a picture that is wide enough but too low keeps its own height.
  return image.copy(QRect(left, top, kLocationCropWidth, kLocationCropHeight) & image.rect());
}

// Falls back to the input bytes when they do not decode or the result cannot be encoded. A picture
// that already fits is not cut, but it is still encoded again as JPEG.
QByteArray croppedCenterOfImage(const QByteArray& bytes) {
  const QImage image = decodePicture(bytes);
  if (image.isNull()) return bytes;
  const int w = image.width();
  const int h = image.height();
  // Half of the surplus is cut from each side: for a crop width of 400, a picture 1000 wide starts
  // at 300. A side that is already small enough starts at 0, which avoids a negative offset.
  const int left = w > kLocationCropWidth ? (w - kLocationCropWidth) / 2 : 0;
  const int top = h > kLocationCropHeight ? (h - kLocationCropHeight) / 2 : 0;
  return encodeJpeg(cropImage(image, left, top), kCompressedJpegQuality).value_or(bytes);
}

}  // namespace mervo
