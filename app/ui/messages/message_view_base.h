// What every stateful message view shares: its message (replaced by the stored copy when the
// store reports a change), the listeners it registers once and removes exactly, the redraw
// through the frame scheduler and the small rules of direction and sender runs.
#pragma once

#include "functions/change_notifier.h"
#include "functions/logger.h"
#include "model/chat_message.h"
#include "types/chat_bubble.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace mervo {

class Chat;

namespace message_view_rules {

inline ChatMessageDirection directionOf(const ChatMessage& message) {
  return message.isFromMe() ? ChatMessageDirection::fromMe : ChatMessageDirection::toMe;
}
inline BubbleType bubbleSideOf(ChatMessageDirection direction) {
  return direction == ChatMessageDirection::fromMe ? BubbleType::sendBubble
                                                   : BubbleType::receiverBubble;
}
bool isGroupChat(const Chat* chat);
// The text view's rule: all three senders equal, and an absent neighbour never matches (the
// bubble assembly's sameMessageSender lets two absent GUIDs match).
bool sameSenderAsBothNeighbours(const ChatMessage& message, const ChatMessage* previous,
                                const ChatMessage* next);
// The registration key of one view: its tag, "#" and a number unique in the process.
QString instanceTag(const QString& tag);

}  // namespace message_view_rules

class MessageViewBase : public QWidget {
  Q_OBJECT

 public:
  ~MessageViewBase() override;

  const std::shared_ptr<Chat>& chat() const { return _chat; }
  // The message everything is drawn from.
  const std::shared_ptr<ChatMessage>& message() const { return _message; }
  ChatMessageDirection direction() const { return message_view_rules::directionOf(*_message); }
  bool listenersRegistered() const { return _registered; }
  // The key of this view's store registration ("AvMW#17"); empty for a view without one.
  const QString& listenerTag() const { return _listenerTag; }
  int buildCount() const { return _builds; }

  // Redraws through the frame scheduler: after the current build while one runs, else at once;
  // nothing once the view is gone.
  void refresh();
  // What the store's change of the item does: the stored copy replaces the message and the
  // view redraws; a GUID the store no longer holds changes nothing.
  void _itemChanged(const QString& guid);

 protected:
  // `tag` empty: the view follows only its message object, not the store.
  MessageViewBase(std::shared_ptr<Chat> chat, std::shared_ptr<ChatMessage> message, QString tag,
                  const Logger& logger, QWidget* parent = nullptr);

  // The view's content, built anew at every redraw.
  virtual QWidget* build() = 0;
  // The message object's own notification: a FINE line and a refresh unless a view says else.
  virtual void _stateChanged();
  // Builds the content now and replaces the previous one; the first build asks for the
  // registration after the frame unless the view registers during its build.
  void redraw();
  // Registers the change listener on the message and, with a tag, the store listener, once.
  void registerListeners();
  void setRegistersDuringBuild() { _registersDuringBuild = true; }
  // After the registration of the listeners above, for a view's own ones.
  virtual void listenersAdded() {}
  // After the stored copy replaced the message.
  virtual void afterItemChanged() { refresh(); }
  const Logger& logger() const { return _logger; }
  QString datesText() const;

 private:
  void removeListeners();

  std::shared_ptr<Chat> _chat;
  std::shared_ptr<ChatMessage> _message;
  const Logger& _logger;
  QString _listenerTag;
  QVBoxLayout* _layout = nullptr;
  QPointer<QWidget> _content;
  int _builds = 0;
  bool _registered = false;
  bool _registrationQueued = false;
  bool _registersDuringBuild = false;
  // What the registration was made on, for its exact removal.
  std::shared_ptr<ChatMessage> _listenedMessage;
  ChangeSubscription _changeListener;
  QString _storeGuid;
};

}  // namespace mervo
