// The centred grey line of a group event in the chat stream ("Eva invited Ben."), told from the
// own account's point of view.
#pragma once

#include <QColor>
#include <QWidget>

#include <memory>
#include <optional>

namespace mervo {

class Chat;
class ChatMessage;
class NameDirectory;
class RoundedTextLabel;
namespace l10n {
class S;
}

namespace status_message_rules {

// The sentence of a status message; "wrong type" for another message, "null-data" without data.
QString statusText(const ChatMessage& message, const std::optional<QString>& ownGuid,
                   const NameDirectory& contacts, const l10n::S& s);

struct StatusLabelColors {
  QColor background;
  QColor text;
};
// Dark or light; opaque when the chat shows a background image that is not blurred.
StatusLabelColors statusLabelColors(bool dark, bool opaque);
// The chat has a background image and does not blur it.
bool opaqueOverBackground(const Chat* chat);

}  // namespace status_message_rules

class StatusMessageWidget : public QWidget {
  Q_OBJECT

 public:
  StatusMessageWidget(std::shared_ptr<Chat> chat, std::shared_ptr<ChatMessage> message,
                      QWidget* parent = nullptr);
  RoundedTextLabel* label() const { return _label; }

 private:
  RoundedTextLabel* _label = nullptr;
};

}  // namespace mervo
