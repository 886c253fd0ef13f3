// What the message actions ask of the engine (deleting, forwarding, calls, files, the call
// configuration), and the pages of the conversation screens and viewers that they open, which
// other screen areas build: each area installs its own; until then named stand-ins are drawn and
// what they were asked for is recorded.
#pragma once

#include "config/configuration_data.h"
#include "model/chat.h"
#include "ui/chat_stream/chat_info_callbacks.h"
#include "ui/chat_stream/message_context_menu.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class QWidget;

namespace mervo {

class Chat;
class ChatMessage;
class FileData;

class MessageActionEngine {
 public:
  virtual ~MessageActionEngine() = default;
  // OutgoingMessageProcessor.
  virtual QCoro::Task<bool> addNewOutgoingDeleteMessageMessage(
      QString chatGuid, std::shared_ptr<ChatMessage> message) = 0;
  virtual QCoro::Task<bool> forwardMessageToChat(std::shared_ptr<Chat> chat,
                                                 std::shared_ptr<ChatMessage> message) = 0;
  virtual QCoro::Task<bool> inviteToCall(QString chatGuid, QString password, QString room,
                                         QString host) = 0;
  // MessageManager.
  virtual QCoro::Task<> deleteScheduledMessage(std::shared_ptr<ChatMessage> message) = 0;
  virtual QCoro::Task<> deleteMessage(QString guid) = 0;
  virtual QCoro::Task<> updateMessageWithChat(std::shared_ptr<ChatMessage> message,
                                              std::shared_ptr<Chat> chat, bool checkReadCount) = 0;
  virtual QCoro::Task<> selfDestructingMessageViewStarted(std::shared_ptr<ChatMessage> message,
                                                          std::shared_ptr<Chat> chat) = 0;
  virtual QCoro::Task<> destroySelfDestructingMessage(std::shared_ptr<ChatMessage> message) = 0;
  // VoipCallManager.
  virtual bool callExpired(const ChatMessage& message) const = 0;
  virtual QCoro::Task<> joinCall(std::shared_ptr<ChatMessage> message) = 0;
  virtual QCoro::Task<> startOutgoingVoipCall(std::shared_ptr<Chat> chat, QString password,
                                              QString room, QString host) = 0;
  // FileController and AttachmentManager.
  virtual QCoro::Task<std::shared_ptr<FileData>> getFileRecord(QString guid) = 0;
  virtual QCoro::Task<std::shared_ptr<FileData>> decryptFile(std::shared_ptr<FileData> record) = 0;
  virtual QCoro::Task<std::shared_ptr<FileData>> downloadAttachmentOfMessage(
      std::shared_ptr<ChatMessage> message) = 0;
  // The configuration and ApplicationState.
  virtual std::optional<AvCallConfig> avCallConfig() const = 0;
  virtual QString tenantUsername() const = 0;
  virtual bool isSystemContact(const QString& guid) const = 0;
  virtual bool performingAvc() const = 0;
  virtual void setPerformingAvc(bool value) = 0;
  // Outlives every screen: the call-start lock's timer belongs to it.
  virtual QObject* applicationStateOwner() = 0;

  // The singletons; what tests install instead (null: the real ones).
  static std::shared_ptr<MessageActionEngine> current();
  static void install(std::shared_ptr<MessageActionEngine> engine);
};

// The sheets and pages the actions open, of the conversation pages, the viewers and the
// composer areas.
class ConversationPages {
 public:
  virtual ~ConversationPages();

  // The menu's view over the dimmed screen; `close` closes its route.
  virtual QWidget* messageContextMenu(const MessageContextMenuDetails& details,
                                      std::function<void()> close);
  virtual QWidget* messageInfo(std::shared_ptr<Chat> chat, std::shared_ptr<ChatMessage> message);
  // The page of a received self-destructing message, without its countdown title.
  virtual QWidget* selfDestructingMessagePage(
      std::shared_ptr<Chat> chat, std::shared_ptr<ChatMessage> message,
      std::function<void(std::shared_ptr<ChatMessage>)> onAttachmentTap);
  virtual QWidget* privateChatInfo(QString chatGuid, ChatInfoCallbacks callbacks = {});
  virtual QWidget* groupInfo(QString chatGuid, ChatInfoCallbacks callbacks = {});
  // The group picker of the group screens, embedded in multi selection.
  virtual QWidget* selectGroup(QStringList selected, QStringList excluded,
                               std::function<void(QStringList)> onChanged);
  virtual void previewLocation(QWidget* context, QString address, double latitude,
                               double longitude);
  virtual void previewContact(QWidget* context, std::shared_ptr<ChatMessage> message);

  const QStringList& calls() const { return _calls; }
  void clearCalls() { _calls.clear(); }

  static ConversationPages& current();
  // Not owned; nullptr restores the stand-ins.
  static void install(ConversationPages* pages);

 protected:
  QWidget* standIn(const QString& name, const QString& call);
  QStringList _calls;
};

}  // namespace mervo
