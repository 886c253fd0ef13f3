// The countdown of a received self-destructing message while its view is shown: the time left
// every 100 ms as the view's title, and at zero the view closes and the message is destroyed on
// all devices.
#pragma once

#include "ui/chat_stream/message_action_ports.h"
#include "ui/kernel/guarded_timer.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class QLabel;

namespace mervo {

class SelfDestructCountdown : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kTick{100};

  // `onClose` closes the view; `onRedraw` shows a new title.
  SelfDestructCountdown(std::shared_ptr<ChatMessage> message,
                        std::shared_ptr<MessageActionEngine> engine, std::function<void()> onClose,
                        std::function<void()> onRedraw, QObject* owner);

  void initState();
  void _calculateTimeLeft(bool redraw);
  std::chrono::milliseconds timeLeft() const { return _timeLeft; }
  const QString& titleText() const { return _titleText; }
  bool timerActive() const { return _timer != nullptr; }

 private:
  std::shared_ptr<ChatMessage> _message;
  std::shared_ptr<MessageActionEngine> _engine;
  std::function<void()> _onClose;
  std::function<void()> _onRedraw;
  QPointer<GuardedTimer> _timer;
  std::chrono::milliseconds _timeLeft{1000};
  QString _titleText;
  bool _ended = false;
};

// The view of a received self-destructing message: the countdown as title above the page of the
// conversation pages. The countdown starts when the view is first shown and ends with it.
class DisplaySelfDestructingMessageWidget : public QWidget {
  Q_OBJECT

 public:
  DisplaySelfDestructingMessageWidget(
      std::shared_ptr<Chat> chat, std::shared_ptr<ChatMessage> message,
      std::function<void(std::shared_ptr<ChatMessage>)> onAttachmentTap,
      std::shared_ptr<MessageActionEngine> engine = nullptr, QWidget* parent = nullptr);

  SelfDestructCountdown* countdown() const { return _countdown; }
  QLabel* titleLabel() const { return _title; }
  QLabel* chatTitleLabel() const { return _chatTitle; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  SelfDestructCountdown* _countdown;
  QLabel* _title;
  QLabel* _chatTitle;
  bool _started = false;
};

}  // namespace mervo
