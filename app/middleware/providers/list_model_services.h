// What the message list models ask of their neighbours: the chat cache of the messaging engine,
// the item listeners of the chats table, and the files table of the media viewer. Without an
// installed chat controller the models behave as without chats; the chats and files tables are
// reached directly unless a test installs its own.
#pragma once

#include "cache/dynamic_cache.h"
#include "functions/change_notifier.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mervo {

class Chat;

// ChatController's chat map and the chat operations the list models use.
class ChatControllerSource {
 public:
  virtual ~ChatControllerSource() = default;
  virtual std::shared_ptr<Chat> chatWithGuid(const QString& guid) const = 0;
  virtual bool saveChat(std::shared_ptr<Chat> chat, bool notify) = 0;
  virtual QCoro::Task<qint64> recalculateTotalUnreadCount(std::optional<QString> chatGuid) = 0;
  virtual QCoro::Task<bool> hasChatStarredMessages(std::shared_ptr<Chat> chat) = 0;
  virtual QCoro::Task<bool> hasChatScheduledMessages(std::shared_ptr<Chat> chat) = 0;

  // The installed source, else what the resolver finds (null when it finds none).
  static ChatControllerSource* instance();
  static void setInstance(ChatControllerSource* source);
  // Asked on each lookup: the engine's chat controller exists only once something made it.
  static void setResolver(std::function<ChatControllerSource*()> resolver);
};

// Item listeners on the chats table's cache.
class ChatItemListenerSource {
 public:
  virtual ~ChatItemListenerSource() = default;
  virtual QCoro::Task<> addItemListener(QString tag, QString chatGuid,
                                        CacheItemListener listener) = 0;
  virtual void removeItemListener(const QString& tag, const QString& chatGuid) = 0;

  static ChatItemListenerSource* instance();
  static void setInstance(ChatItemListenerSource* source);
};

// The files table as the media viewer reads it.
class FileRecordSource {
 public:
  virtual ~FileRecordSource() = default;
  virtual ChangeNotifier& notifier() = 0;
  virtual QStringList orphans() const = 0;
  virtual QCoro::Task<> addItemListener(QString tag, QString guid, CacheItemListener listener) = 0;
  virtual void removeItemListener(const QString& tag, const QString& guid) = 0;
  // The GUIDs of the messages owning the chat's regular, not deleted image and video files.
  virtual QCoro::Task<std::vector<QString>> loadOwnerGuidsForReference(QString chatGuid) = 0;

  static FileRecordSource* instance();
  static void setInstance(FileRecordSource* source);
};

}  // namespace mervo
