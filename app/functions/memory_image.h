// An encoded image held in memory for display: the file bytes as they are, decoded only when
// a screen draws them (bytes that do not decode give a null QImage).
#pragma once

#include <QByteArray>
#include <QImage>

namespace mervo {

class MemoryImage {
 public:
  explicit MemoryImage(QByteArray bytes) : _bytes(std::move(bytes)) {}

  const QByteArray& bytes() const { return _bytes; }
  QImage decode() const { return QImage::fromData(_bytes); }

  friend bool operator==(const MemoryImage&, const MemoryImage&) = default;

 private:
  QByteArray _bytes;
};

}  // namespace mervo
