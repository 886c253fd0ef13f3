/*
 * Chooses the page once, in the constructor, by the chat type and fills the widget with it. The
 * private and group pages come from ConversationPages::current(), which receives the guid and the
 * callbacks.
 */
#include "ui/chat_info/chat_info_widget.h"

#include "ui/chat_stream/message_action_ports.h"

#include <QLabel>
#include <QVBoxLayout>

namespace mervo {

ChatInfoWidget::ChatInfoWidget(QString chatGuid, ChatType type, ChatInfoCallbacks callbacks,
                               QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("chatInfoWidget"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  switch (type) {
    case ChatType::private_:
      _page =
          ConversationPages::current().privateChatInfo(std::move(chatGuid), std::move(callbacks));
      break;
    case ChatType::group:
      _page = ConversationPages::current().groupInfo(std::move(chatGuid), std::move(callbacks));
      break;
    // Other types get a label, so _page is set on each path before the layout takes it.
    default: {
      auto* label = new QLabel(QStringLiteral("Unsupported ChatType Info"));
      label->setObjectName(QStringLiteral("unsupportedChatTypeInfo"));
      _page = label;
      break;
    }
  }
  layout->addWidget(_page);
}

}  // namespace mervo
