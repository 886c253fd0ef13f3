// How the chat stream's title keeps the partner's online state fresh: a check when it opens,
// every 30 seconds while the application is in the foreground, and one early check 3 seconds
// after a change of the title's state. The title owns it and stops it when it goes.
#pragma once

#include "functions/change_notifier.h"
#include "model/contact.h"
#include "ui/chat_stream/chat_stream_ports.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mervo {

class Chat;
class GuardedTimer;

class OnlineStateRefresh : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds kCheckInterval{30};
  static constexpr std::chrono::seconds kEarlyCheckDelay{3};

  // `redraw` runs after a change while the title is shown.
  OnlineStateRefresh(std::shared_ptr<Chat> chat, std::function<void()> redraw,
                     std::optional<ChatStreamServices> services = std::nullopt,
                     QObject* parent = nullptr);
  ~OnlineStateRefresh() override;

  // Listens to the application, the device and the chats, and checks at once.
  void start();
  // Cancels both timers and removes the listeners; no check arms a timer afterwards.
  void stop();

  OnlineStatus onlineState() const { return _onlineState; }
  bool checkTimerActive() const;
  bool earlyCheckPending() const;

  void _checkOtherOnlineState();
  void _stateChanged();

 private:
  static QCoro::Task<> runCheck(QPointer<OnlineStateRefresh> self);
  QString identityHash() const;

  std::shared_ptr<Chat> _chat;
  std::function<void()> _redraw;
  ChatStreamServices _services;
  GuardedTimer* _checkTimer = nullptr;
  GuardedTimer* _earlyTimer = nullptr;
  OnlineStatus _onlineState = OnlineStatus::offline;
  bool _stopped = false;
  ChangeSubscription _applicationListener;
  ChangeSubscription _deviceListener;
  ChangeSubscription _chatsListener;
};

}  // namespace mervo
