// The information page of a chat, by its type: the private chat's page or the group's; other
// chats have none.
#pragma once

#include "model/chat.h"
#include "ui/chat_stream/chat_info_callbacks.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace mervo {

class ChatInfoWidget : public QWidget {
  Q_OBJECT

 public:
  ChatInfoWidget(QString chatGuid, ChatType type, ChatInfoCallbacks callbacks,
                 QWidget* parent = nullptr);
  QWidget* page() const { return _page; }

 private:
  QWidget* _page;
};

}  // namespace mervo
