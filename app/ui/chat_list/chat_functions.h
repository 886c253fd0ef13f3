// The chat operations that a user starts from a menu and must confirm first: clear, export,
// archive and delete a chat, leave and delete a group. Each opens its dialog and returns at once;
// only the confirming button runs the operation.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace mervo {

class Chat;
class Group;

// What the confirmed actions ask of the engine: the chat controller's operations and the
// current account. The screens use the engine's; tests install their own.
class ChatOperations {
 public:
  virtual ~ChatOperations();

  virtual QCoro::Task<> emptyChat(std::shared_ptr<Chat> chat) = 0;
  // The zip file's path, nothing on failure.
  virtual QCoro::Task<std::optional<QString>> exportChat(std::shared_ptr<Chat> chat) = 0;
  virtual QCoro::Task<> archiveChat(std::shared_ptr<Chat> chat) = 0;
  virtual QCoro::Task<> deleteChat(std::shared_ptr<Chat> chat) = 0;
  virtual QCoro::Task<> leaveGroup(std::shared_ptr<Group> group) = 0;
  virtual QCoro::Task<> deleteGroup(std::shared_ptr<Group> group) = 0;
  virtual std::optional<QString> currentAccountGuid() const = 0;

  static ChatOperations& current();
  // nullptr: the engine's again.
  static void install(ChatOperations* operations);
};

namespace chat_functions {

// onDone runs once every message is gone.
void clearChat(QWidget* context, std::shared_ptr<Chat> chat, std::function<void()> onDone);
// onDone runs on confirmation, before the export (also when the export then fails). The archive
// is offered in a save dialog and removed afterwards: it holds the chat in clear.
void exportChat(QWidget* context, std::shared_ptr<Chat> chat, std::function<void()> onDone);
void archiveChat(QWidget* context, std::shared_ptr<Chat> chat);
void deleteChat(QWidget* context, std::shared_ptr<Chat> chat);
void leaveGroup(QWidget* context, std::shared_ptr<Group> group);
// A group of someone else is only removed here, as deleteChat does. Without an account: nothing.
void deleteGroup(QWidget* context, std::shared_ptr<Group> group, bool shouldResetUI = false);

}  // namespace chat_functions
}  // namespace mervo
