// A shared contact in the chat stream: a bubble with the citation of a reply and the contact
// card (photo or contact icon, the label, the name and a Mervo contact's account ID).
#pragma once

#include "ui/messages/chat_stream_functions.h"
#include "ui/messages/message_view_base.h"
#include "ui/messages/message_view_parts.h"

#include <QColor>
#include <QMargins>
#include <QWidget>

namespace mervo {

class ChatBubble;
class VCard;
struct VCardContent;

namespace contact_card_rules {

// The text after the first colon of the first line that begins with "FN" (any case); none
// without such a line or text.
std::optional<QString> formattedName(const VCard& card);
// Label, name and (only for a Mervo contact with an account ID) "(" + ID + ")".
QStringList textLines(const VCardContent* content, const VCard* card, bool isMervoContact);

}  // namespace contact_card_rules

class ContactCardWidget : public QWidget {
  Q_OBJECT

 public:
  ContactCardWidget(const VCardContent* content, const VCard* card,
                    std::shared_ptr<ChatMessage> message, bool isMervoContact,
                    QWidget* parent = nullptr);
  const QStringList& lines() const { return _lines; }
  bool showsPhoto() const { return _showsPhoto; }

 private:
  QStringList _lines;
  bool _showsPhoto = false;
};

struct ContactLook {
  ChatMessageDirection direction = ChatMessageDirection::toMe;
  double width = 0;
  // The card's bubble: the width before the room for the avatar is added.
  double bubbleWidth = 0;
  bool showsCitation = false;
  BubbleFrame frame;
};

struct ContactInputs {
  const Chat* chat = nullptr;
  const ChatMessage* message = nullptr;
  const ChatMessage* previous = nullptr;
  const ChatMessage* next = nullptr;
  bool hasBackgroundImage = false;
  bool hasCitationHandler = false;
  double windowWidth = 1000;
  bool wide = true;
  double detailsColumnWidth = 0;
};

namespace contact_message_rules {

ContactLook describe(QWidget* context, const ContactInputs& inputs);

}  // namespace contact_message_rules

class ContactMessageWidget : public MessageViewBase {
  Q_OBJECT

 public:
  explicit ContactMessageWidget(const MessageViewArguments& arguments, QWidget* parent = nullptr);
  const ContactLook& look() const { return _look; }
  ContactCardWidget* card() const { return _card; }

 protected:
  QWidget* build() override;

 private:
  MessageViewInputs _in;
  ContactLook _look;
  ContactCardWidget* _card = nullptr;
};

}  // namespace mervo
