// The common part of the message list models: the reload rule of `isDirty`, the looked-up
// messages, and item listeners that can never reach a model after it is gone. Each model keys
// its listeners by its own listener tag; models that exist once per page add an instance number
// to their tag, so two open pages of one kind neither replace nor remove each other's callbacks.
#pragma once

#include "cache/dynamic_cache.h"
#include "functions/async.h"
#include "functions/change_notifier.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace mervo {

class Chat;
class ChatMessage;

class MessageListModel : public ChangeNotifier {
 public:
  ~MessageListModel() override;

  bool isLoaded() const { return _isLoaded; }
  bool isDirty() const { return _isDirty; }
  // Any value starts one reload unless the model is already dirty.
  void setIsDirty(bool value);
  // The tag under which this model's item listeners are registered ("CMP", "SMP#2").
  const QString& listenerTag() const { return _tag; }
  // The messages this model follows through item listeners.
  QStringList listenedMessageGuids() const { return _listened.values(); }

  virtual QCoro::Task<> loadMessages() = 0;

 protected:
  // With `perInstance` the tag gets "#" and a number unique in the process.
  MessageListModel(const QString& tag, bool perInstance, const Logger* logger);

  struct Life {
    bool alive = true;
    AsyncMutex mutex;
  };

  void forceReload();
  // Registers `providerChanged` on the messages provider.
  void listenToMessagesProvider();
  virtual void providerChanged() {}
  virtual void messageChanged(const QString& key, const CacheObject& object, ItemState state,
                              MemberLastTouched member) = 0;

  // An item listener under this model's tag on a message, and its removal.
  void listenToMessage(const QString& guid);
  void stopListeningToMessage(const QString& guid);
  void stopListeningToAllMessages();
  // The same on any cache through the given registration.
  CacheItemListener guardedListener();

  // Loads the message (cache, else table); present -> into the items, followed.
  QCoro::Task<std::shared_ptr<ChatMessage>> messageWithGuid(QString guid);

  const Logger* _logger;
  std::shared_ptr<Life> _life = std::make_shared<Life>();
  QString _tag;
  bool _isLoaded = false;
  bool _isDirty = false;
  QHash<QString, std::shared_ptr<ChatMessage>> _items;

 private:
  static QCoro::Task<> registerMessageListener(std::weak_ptr<Life> life, MessageListModel* model,
                                               QString tag, QString guid,
                                               SharedCacheItemListener listener);

  QSet<QString> _listened;
  // The one guarded callback of all messages this model follows.
  SharedCacheItemListener _messageListener;
  ChangeSubscription _providerListener;
};

// A list model over the messages of one chat, whose cache item it follows while the chat is set.
class SingleChatListModel : public MessageListModel {
 public:
  ~SingleChatListModel() override;

  // Empties the model, follows the new chat and starts a reload.
  void setChat(std::shared_ptr<Chat> chat);
  const std::shared_ptr<Chat>& chat() const { return _chat; }
  bool isLoading() const { return _isLoading; }
  // Without a chat the model stays empty; a loaded, clean model stays as it is; otherwise
  // completeLoad runs in the background.
  QCoro::Task<> loadMessages() final;

 protected:
  using MessageListModel::MessageListModel;

  virtual void reset() = 0;
  virtual QCoro::Task<> completeLoad(std::shared_ptr<Life> life, std::shared_ptr<Chat> chat) = 0;

  std::shared_ptr<Chat> _chat;
  bool _isLoading = false;
};

}  // namespace mervo
