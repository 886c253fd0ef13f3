// Shared builders of the model tests.
#pragma once

#include "model/chat_message.h"
#include "model/model_services.h"
#include "support/fake_model_services.h"

#include <memory>

namespace mervo::test {

// Each guid is a number, a colon and a UUID in braces. The values all differ, so a mixed up
// sender, target or group shows in a comparison.
inline const QString kMyGuid = QStringLiteral("0:{11111111-1111-4111-8111-111111111111}");
inline const QString kPartnerGuid = QStringLiteral("0:{22222222-2222-4222-8222-222222222222}");
inline const QString kThirdGuid = QStringLiteral("0:{33333333-3333-4333-8333-333333333333}");
inline const QString kMessageGuid = QStringLiteral("100:{44444444-4444-4444-8444-444444444444}");
inline const QString kGroupMessageGuid =
    QStringLiteral("101:{55555555-5555-4555-8555-555555555555}");
inline const QString kGroupGuid = QStringLiteral("3:{66666666-6666-4666-8666-666666666666}");
inline const QString kAttachmentGuid = QStringLiteral("6:{77777777-7777-4777-8777-777777777777}");

// Fixed, never created account directories, so that written paths are stable.
class FixedDirectories : public DirectoryProvider {
 public:
  std::optional<QString> cacheDirectory() const override { return QStringLiteral("/cache"); }
  // The account's part of the path goes through ovUuidFromGuid, so a test that expects a path must
  // derive it the same way.
  std::optional<QString> attachmentsDirectory(const QString& accountGuid) override {
    return QStringLiteral("/data/") + ovUuidFromGuid(accountGuid) + QStringLiteral("/ORVATTCHMNTS");
  }
  std::optional<QString> userDataDirectory(const QString& accountGuid) override {
    return QStringLiteral("/data/") + ovUuidFromGuid(accountGuid) + QStringLiteral("/ORVUSERDATA");
  }
};

// The sender goes in twice, as the first constructor argument and as senderGuid, and the text is
// stored as UTF-8 bytes. Two messages built with the defaults share one guid, so a test that needs
// distinct messages must pass its own.
inline std::shared_ptr<ChatMessage> textMessage(const QString& text,
                                                const QString& sender = kPartnerGuid,
                                                const QString& guid = kMessageGuid) {
  auto message = std::make_shared<ChatMessage>(sender, guid, ChatMessageType::regularMessage);
  message->senderGuid = sender;
  message->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
  message->chatMessageData->content = text.toUtf8();
  return message;
}

// The default target is the default guid of textMessage, so a command and a message built with
// defaults belong together. The braces fill the record in its own order, sender, target, action,
// text, date, which is not the order of the parameters.
inline EditOrDeleteMessage command(EditOrDeleteMessageAction action, const QString& sender,
                                   std::optional<QString> text, const DateTime& date,
                                   const QString& target = kMessageGuid) {
  return {sender, target, action, std::move(text), date};
}

}  // namespace mervo::test
