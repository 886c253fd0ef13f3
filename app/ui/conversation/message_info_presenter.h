// What the message info page shows of one message, decided without drawing: its sections in
// order (the message, scheduling, sender, readers, recipients, those without news, permissions,
// send status, history and, in debug mode, the attachment's GUID), each with its caption key
// and rows.
#pragma once

#include "functions/date_time.h"
#include "model/chat_message.h"
#include "model/edit_or_delete_message.h"
#include "ui/conversation/message_participants_widget.h"

#include <QColor>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mervo {

class Chat;
class Contact;
class MessageRecipient;

enum class MessageInfoSectionKind {
  message,
  scheduled,
  sender,
  readers,
  recipients,
  noInfo,
  permissions,
  sendStatus,
  history,
  attachmentGuid,
};

struct MessageInfoRow {
  QString title;
  QString trailingText;
  QString icon;  // an icon-set name; none when empty
  QColor iconColor;
  bool leadingIcon = false;
  friend bool operator==(const MessageInfoRow&, const MessageInfoRow&) = default;
};

struct MessageInfoSection {
  MessageInfoSectionKind kind = MessageInfoSectionKind::message;
  // Shown upper-cased above the card.
  std::optional<QString> caption;
  std::vector<MessageInfoRow> rows;
  // The participant sections.
  std::vector<std::shared_ptr<MessageRecipient>> participants;
  ParticipantType participantType = ParticipantType::noInfo;
  std::shared_ptr<Contact> sender;
  // The message section's date lines.
  std::optional<QString> sentLine;
  std::optional<QString> receivedLine;
};

// What the sections read besides the chat and the message.
struct MessageInfoInputs {
  std::optional<QString> ownAccountGuid;
  bool readReceipts = true;
  bool debugInfo = false;
  std::function<std::shared_ptr<Contact>(const QString&)> contactInMemory;
  DateTime now;

  // The own account, the chat's read-receipt setting, the debug preference and the contact
  // manager's memory.
  static MessageInfoInputs current(const Chat& chat);
};

namespace message_info {
inline const QColor kAllowedColor{0xFF4CAF50};
inline const QColor kForbiddenColor{0xFFF44336};

// The catalogue text of the status; the group text for a group message's guid.
QString _messageSendStatusInfo(SendMessageStatus status, const QString& messageGuid);
std::vector<MessageInfoRow> historyRows(const std::vector<EditOrDeleteMessage>& history,
                                        const DateTime& now);
std::vector<MessageInfoSection> sections(const Chat& chat, const ChatMessage& message,
                                         const MessageInfoInputs& inputs);
}  // namespace message_info

}  // namespace mervo
