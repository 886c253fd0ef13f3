/*
 * Encodes in one stateless pass, so a high surrogate at the end is an error, not kept for later
 * input.
 */
#include "utf8_strict.h"

#include <QStringEncoder>

namespace mervo {

std::optional<QByteArray> toUtf8Strict(QStringView text) {
  if (text.isNull()) return QByteArray("");
  QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
  QByteArray bytes = encoder.encode(text);
  if (encoder.hasError()) return std::nullopt;
  return bytes;
}

}  // namespace mervo
