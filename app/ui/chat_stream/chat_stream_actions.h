// The message actions of one chat stream (taps, the menu, replies, pins, calls and the drop target
// around the conversation). Each screen makes its own through the installed factory; without one
// a missing action logs and does nothing.
#pragma once

#include <QPointF>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace mervo {

class Chat;
class ChatMessage;
class ChatStreamPresenter;

class ChatStreamActions {
 public:
  virtual ~ChatStreamActions() = default;
  // `content` is the row's message view, whose place on screen the menu starts from.
  virtual void messageTapped(std::shared_ptr<Chat> chat, int index,
                             std::shared_ptr<ChatMessage> message, QPointer<QWidget> content) = 0;
  virtual void messageLongPressed(std::shared_ptr<Chat> chat, int index,
                                  std::shared_ptr<ChatMessage> message,
                                  QPointer<QWidget> content) = 0;
  virtual void attachmentTapped(std::shared_ptr<Chat> chat, int index,
                                std::shared_ptr<ChatMessage> message) = 0;
  virtual void openContextMenu(std::shared_ptr<ChatMessage> message, QPointer<QWidget> content) = 0;
  virtual void performReply(std::shared_ptr<ChatMessage> message) = 0;
  virtual void togglePinMessage(std::shared_ptr<ChatMessage> message) = 0;
  virtual void startCall(std::shared_ptr<Chat> chat) = 0;
  // The call button of the chat title.
  virtual void chatInfoButtonSelected(std::shared_ptr<Chat> chat) = 0;
  // The conversation area inside its drop target (the area itself while none is offered).
  virtual QWidget* dropWidget(QWidget* area) = 0;

  // The actions of the screen `screen` with that presenter; the screen owns them.
  using Factory =
      std::function<std::unique_ptr<ChatStreamActions>(ChatStreamPresenter*, QWidget* screen)>;
  // None while no factory is installed.
  static std::unique_ptr<ChatStreamActions> make(ChatStreamPresenter* presenter, QWidget* screen);
  static void installFactory(Factory factory);
};

}  // namespace mervo
