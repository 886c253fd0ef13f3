// The record of the incoming queue for a decoded message, above all a control message whose
// processing had to wait.
#pragma once

#include "model/orvobject.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace mervo {

class ChatMessage;

class IncomingMessage : public OrvObject {
 public:
  explicit IncomingMessage(QString guid);

  // Null until the provider sets the time of the first save.
  std::optional<qint64> creationDate;
  std::shared_ptr<ChatMessage> chatMessage;
  std::optional<QByteArray> iv;
  std::optional<QByteArray> key;
  std::optional<QString> messageType;  // a ChatMessageType name
  std::optional<QString> contentType;  // a MessageContentType name
  std::optional<QString> importance;
  qint64 processingRetries = -1;  // -1: never retried

  Json toJson() const override { return _incomingMessageToJson(); }
  Json _incomingMessageToJson() const;
  // Absent "creationDate" and "processingRetries" read as 0.
  static std::shared_ptr<IncomingMessage> _incomingMessageFromJson(const Json& json);

  // Gives the message the record's key and IV, when the record has a key and a message.
  void setMessageCrypto();
};

}  // namespace mervo
