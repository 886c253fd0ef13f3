// The page of one chat's starred messages, each under its date and in the view the chat stream
// would give it. A tap on a message or its attachment hands the message's GUID to the opener.
#pragma once

#include "functions/change_notifier.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace mervo {

class Chat;
class ChatMessage;

// What the page reads of its list model; the real one is StarredMessageProvider.
class StarredListSource {
 public:
  virtual ~StarredListSource() = default;
  virtual ChangeNotifier& notifier() = 0;
  virtual bool isLoaded() const = 0;
  virtual std::vector<std::shared_ptr<ChatMessage>> messages() const = 0;
};
using StarredListSourceFactory =
    std::function<std::shared_ptr<StarredListSource>(std::shared_ptr<Chat>)>;
// Null restores the real list model.
void setStarredListSourceFactory(StarredListSourceFactory factory);

class StarredMessagesWidget : public QWidget {
  Q_OBJECT

 public:
  StarredMessagesWidget(std::shared_ptr<Chat> chat, std::function<void(QString)> onMessage,
                        QWidget* parent = nullptr);
  ~StarredMessagesWidget() override;

  QString title() const;
  // "progress", "empty" or "list".
  QString bodyState() const;
  int rowCount() const;
  void _messageTapped(std::shared_ptr<ChatMessage> message, QPointF at);
  void _attachmentTapped(std::shared_ptr<ChatMessage> message, QPointF local, QPointF global);

 private:
  void _stateChanged();
  void _build();

  std::shared_ptr<Chat> _chat;
  std::function<void(QString)> _onMessage;
  std::shared_ptr<StarredListSource> _provider;
  bool _listening = false;
  ChangeSubscription _listener;
  QLabel* _title = nullptr;
  QStackedLayout* _body = nullptr;
  QWidget* _list = nullptr;
  QVBoxLayout* _rows = nullptr;
  int _rowCount = 0;
};

}  // namespace mervo
