/*
 * Checks a received animation and returns its JSON bytes unchanged, or nothing. Input with the
 * gzip signature is inflated first, other input is taken as it is, and both then pass the same
 * size, syntax and image checks. The parsed document serves only for these checks.
 */
#include "functions/vector_animation_data.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <zlib.h>

namespace mervo {
namespace {

bool isGzip(const QByteArray& bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
         static_cast<unsigned char>(bytes[1]) == 0x8B;
}

std::optional<QByteArray> gunzip(const QByteArray& compressed) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // format.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  QByteArray out;
  char chunk[64 * 1024];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof(chunk);
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    out.append(chunk, static_cast<qsizetype>(sizeof(chunk) - stream.avail_out));
    // The size is checked after each chunk, so the output passes the limit by at most 64 KiB
    // before the loop stops.
    if (out.size() > kMaxVectorAnimationJsonBytes) {
      status = Z_MEM_ERROR;
      break;
    }
    // Room left in the chunk with no input remaining means that zlib has nothing more to give,
    // although the end of the stream was not seen.
    if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
      status = Z_DATA_ERROR;  // the stream ends early
    }
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

// Image assets must carry their picture inline ("data:" URIs).
bool namesOnlyInlineImages(const QJsonObject& root) {
  for (const QJsonValue& asset : root.value(QStringLiteral("assets")).toArray()) {
    const QJsonObject object = asset.toObject();
    const QJsonValue path = object.value(QStringLiteral("p"));
    if (path.isUndefined() || object.contains(QStringLiteral("layers"))) continue;  // a precomp
    // A path that is not a string converts to an empty one and is refused too.
    if (!path.toString().startsWith(QLatin1String("data:"))) return false;
  }
  return true;
}

}  // namespace

std::optional<QByteArray> vectorAnimationJson(const QByteArray& fileBytes) {
  std::optional<QByteArray> json = isGzip(fileBytes) ? gunzip(fileBytes) : fileBytes;
  if (!json || json->isEmpty() || json->size() > kMaxVectorAnimationJsonBytes) return std::nullopt;
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(*json, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  if (!namesOnlyInlineImages(document.object())) return std::nullopt;
  return json;
}

}  // namespace mervo
