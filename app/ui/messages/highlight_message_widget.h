// The cited-message page: one earlier message on its own, shown whole, under the chat's title.
#pragma once

#include "ui/messages/chat_stream_functions.h"

#include <QWidget>

class QLabel;
class QScrollArea;

namespace mervo {

class HighlightMessageWidget : public QWidget {
  Q_OBJECT

 public:
  HighlightMessageWidget(std::shared_ptr<Chat> chat, std::shared_ptr<ChatMessage> message,
                         AttachmentTapHandler onAttachmentTap, QWidget* parent = nullptr);
  QLabel* title() const { return _title; }
  QScrollArea* list() const { return _list; }
  // The view of the cited message.
  QWidget* messageView() const { return _messageView; }

 private:
  QLabel* _title = nullptr;
  QScrollArea* _list = nullptr;
  QWidget* _messageView = nullptr;
};

}  // namespace mervo
