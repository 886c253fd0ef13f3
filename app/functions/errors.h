// Typed errors for the operations that are defined to raise one.
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace mervo {

class MervoError : public std::exception {
 public:
  explicit MervoError(QString message) : _message(std::move(message)), _utf8(_message.toUtf8()) {}
  const QString& message() const noexcept { return _message; }
  const char* what() const noexcept override { return _utf8.constData(); }

 private:
  QString _message;
  QByteArray _utf8;
};

// An awaited operation did not finish within its limit.
class TimeoutError : public MervoError {
 public:
  using MervoError::MervoError;
};

// Bytes or text that are not in the expected encoding (for example invalid UTF-8).
class FormatError : public MervoError {
 public:
  using MervoError::MervoError;
};

}  // namespace mervo
