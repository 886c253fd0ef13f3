// Binary encoding of wire messages, and the form in which they are logged.
#pragma once

#include "functions/errors.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace google::protobuf {
class Message;
}

namespace mervo::wire {

// Bytes that are not a valid encoding of the expected message.
class WireFormatError : public FormatError {
 public:
  using FormatError::FormatError;
};

// Present fields in ascending tag order, then the unknown fields as they were decoded.
QByteArray encodeWire(const google::protobuf::Message& message);

// Clears the message and reads the bytes into it; throws WireFormatError on invalid bytes.
void decodeWire(google::protobuf::Message& message, QByteArrayView bytes);

template <typename M>
M decodeWire(QByteArrayView bytes) {
  M message;
  decodeWire(message, bytes);
  return message;
}

// One line with the message type, field names and values. Texts and bytes show as their length
// only, since they carry tokens, keys and encrypted content.
QString wireLogText(const google::protobuf::Message& message);

}  // namespace mervo::wire
