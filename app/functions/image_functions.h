// Pictures and videos prepared for sending, and the small pictures that go with messages.
#pragma once

#include "functions/file_encryption.h"
#include "functions/send_image_quality.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace mervo {

inline constexpr int kPreviewLongerSide = 600;
inline constexpr int kPreviewJpegQuality = 50;
inline constexpr int kCompressedJpegQuality = 80;
inline constexpr int kLocationCropWidth = 200;
inline constexpr int kLocationCropHeight = 150;

// Where a prepared picture is written before its encryption: a path named after the UUID in
// the application cache directory. The messaging engine installs its own at start-up; the
// default is the per-user cache directory, and the empty text while that is not known.
using TemporaryFilenameProvider = std::function<QString(const QString& uuid)>;
void setTemporaryFilenameProvider(TemporaryFilenameProvider provider);
QString newTemporaryFilename(const QString& uuid);

// Pictures from outside declare their size in a few header bytes; beyond these caps their
// decoding and resampling would take gigabytes and seconds, so they are refused unread.
inline constexpr int kMaxPictureSide = 32767;
inline constexpr qint64 kMaxPicturePixels = 64LL * 1024 * 1024;

// The picture in the bytes, decoded with the format (by content when empty) once its declared
// size is known to be within the caps; a null image when it does not decode or is too large
// (then `error`, when given, says so).
QImage decodePicture(const QByteArray& data, const QByteArray& format = {},
                     QString* error = nullptr);

// The format that the signature at the start of the bytes names ("jpeg", "png", "gif",
// "webp"); empty for any other bytes.
QByteArray pictureFormatOf(const QByteArray& data);
// QImage::fromData with the format that the signature names: by content alone Qt loads every
// image plugin to ask each whether it reads the bytes, which took longer than the decoding of
// the first avatars. Bytes whose signature misleads are still decoded by their content.
QImage pictureFromData(const QByteArray& data);
// The same picture, decoded smaller where the format can do so cheaply (a JPEG) while it still
// covers `cover` pixels: an avatar of 48 pixels needs no full decode of a 240-pixel photo.
QImage pictureFromData(const QByteArray& data, QSize cover);
// Loads the image plugins of the formats pictures come in (JPEG, GIF, WebP) in a worker, once:
// the first avatar or preview otherwise loads them on the event loop's thread.
void warmUpPictureDecoders();

// Nearest-neighbour resize so that the longer side fits the preset (a square picture counts
// as portrait); never enlarged.
QImage resizeForSending(const QImage& image, const SendImageQuality& preset);
// Bicubic (Keys, a = -0.5) resampling; when shrinking, the filter widens with the scale so that
// every source pixel contributes. The result is ARGB32 premultiplied.
QImage bicubicResize(const QImage& image, int width, int height);
// JPEG bytes, or nothing when the encoder gives none.
std::optional<QByteArray> encodeJpeg(const QImage& image, int quality);

// The chat's preset applied to the picture, encoded as JPEG, written to a temporary file and
// encrypted into `targetPath`; the JPEG's byte count (before encryption), 0 when the source
// does not decode or the encryption fails. A source that cannot be read or a temporary file
// that cannot be written raises MervoError.
QCoro::Task<qint64> generateAttachmentImage(QString targetPath, QString chatGuid,
                                            FileEncryption crypto, QString sourcePath);
// The source file encrypted unchanged; the encrypted file's byte count, 0 when the source does
// not exist or the encryption fails.
QCoro::Task<qint64> generateAttachmentVideo(QString targetPath, FileEncryption crypto,
                                            QString sourcePath);
// 600 pixels on the longer side (smaller pictures are enlarged), bicubic, JPEG quality 50.
QCoro::Task<std::optional<QByteArray>> previewImageFromImageFile(QString sourcePath);
// Any decodable picture as JPEG quality 80.
QCoro::Task<std::optional<QByteArray>> compressImageToJpg(QByteArray bytes);
// The 200 x 150 centre as JPEG quality 80; the input unchanged when it does not decode.
QByteArray croppedCenterOfImage(const QByteArray& bytes);
// The 200 x 150 region at (left, top), limited to the picture; a picture of at most
// 200 x 150 comes back unchanged.
QImage cropImage(const QImage& image, int left, int top);

}  // namespace mervo
