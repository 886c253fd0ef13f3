// The page that tells what happened to one message: sender and dates, readers and recipients,
// permissions, send status, history and, in debug mode, the attachment's GUID. It draws the
// message as it was when it was built and listens to nothing of its own.
#pragma once

#include "ui/conversation/message_info_presenter.h"

#include <QWidget>

class QVBoxLayout;

namespace mervo {

class MessageInfoWidget : public QWidget {
  Q_OBJECT

 public:
  MessageInfoWidget(std::shared_ptr<Chat> chat, std::shared_ptr<ChatMessage> message,
                    QWidget* parent = nullptr);
  // As high as the whole list, so that the sheet takes the room it may.
  QSize sizeHint() const override;

 private:
  QWidget* buildSection(const MessageInfoSection& section);
  QWidget* messageSection(const MessageInfoSection& section);

  std::shared_ptr<Chat> _chat;
  std::shared_ptr<ChatMessage> _message;
  std::vector<MessageInfoSection> _sections;
  QWidget* _bar = nullptr;
  QWidget* _body = nullptr;
};

}  // namespace mervo
