/*
 * Keeps the media list of one chat. A load takes the GUIDs of the messages that own files from the
 * files table, reads each message for its time, sorts by it and keeps the order in
 * `_messageGuids`, while the message objects sit in the inherited `_items`. Lookups by index are
 * synchronous and read `_items` first. A failed lookup, a changed message or a changed files table
 * marks the model dirty, which makes the base class start a reload. `setChat` has to come first,
 * since without a chat a load only empties the model.
 */
#include "middleware/providers/file_message_provider.h"

#include "database/providers/messages_db_provider.h"
#include "functions/logger.h"
#include "middleware/providers/list_model_services.h"
#include "model/chat.h"
#include "model/chat_message.h"

#include <algorithm>

namespace mervo {
namespace {

const Logger fileMessageProviderLogger(QStringLiteral("FileMessageProvider"));

}  // namespace

// The instance is allocated once and never deleted, so its destructor does not reach for the
// tables during static destruction.
FileMessageProvider& FileMessageProvider::instance() {
  static FileMessageProvider* provider = new FileMessageProvider();
  return *provider;
}

FileMessageProvider::FileMessageProvider()
    : SingleChatListModel(QStringLiteral("FMP"), false, &fileMessageProviderLogger) {
  fileMessageProviderLogger.fine(QStringLiteral("initialize FMP"));
  if (auto* files = FileRecordSource::instance()) {
    // The callback holds `Life` weakly and checks it before it uses `this`, so a change announced
    // after the model went does nothing.
    std::weak_ptr<Life> life = _life;
    _filesListener.listen(&files->notifier(), [life, this] {
      const auto alive = life.lock();
      if (alive && alive->alive) filesChanged();
    });
  }
}

FileMessageProvider::~FileMessageProvider() {
  // The subscription stops first, so that no `filesChanged` can add to `_listenedFiles` while the
  // loop below walks it. The message listeners are removed afterwards by the base destructor.
  _filesListener.stop();
  try {
    if (auto* files = FileRecordSource::instance()) {
      for (const QString& guid : std::as_const(_listenedFiles)) {
        files->removeItemListener(_tag, guid);
      }
    }
  } catch (const std::exception&) {
    // Without a database there is no files cache left to hold the listeners.
  }
}

void FileMessageProvider::reset() {
  // The flag is set directly because `setIsDirty` would start a reload from here. `setChat` starts
  // its own one after this, and until `completeLoad` clears the flag, further `setIsDirty` calls
  // start nothing.
  _isDirty = true;
  _isLoaded = false;
  _isLoading = false;
  stopListeningToAllMessages();
  _messageGuids.clear();
  _items.clear();
}

// Runs after `loadMessages` has given up the mutex. The model can be destroyed during each wait,
// so `life->alive` is checked after every `co_await` before a member is touched.
QCoro::Task<> FileMessageProvider::completeLoad(std::shared_ptr<Life> life,
                                                std::shared_ptr<Chat> chat) {
  std::vector<QString> guids;
  if (auto* files = FileRecordSource::instance()) {
    guids = co_await files->loadOwnerGuidsForReference(chat->guid());
    if (!life->alive) co_return;
  }
  _messageGuids.clear();
  if (!guids.empty()) {
    // Taken once for the whole load, so messages without any date share one time and the stable
    // sort leaves them in table order.
    const qint64 nowMs = DateTime::nowUtc().millisecondsSinceEpoch();
    std::vector<std::pair<qint64, QString>> sorted;
    sorted.reserve(guids.size());
    for (const QString& guid : guids) {
      const auto message = co_await messageWithGuid(guid);
      if (!life->alive) co_return;
      // A message that does not load keeps time 0 and sorts to the front, but its GUID stays
      // listed. With times 5000, 0 and 3000 the list becomes 0, 3000, 5000.
      qint64 time = 0;
      if (message) {
        if (message->sendDate) {
          time = message->sendDate->millisecondsSinceEpoch();
        } else if (message->downloadDate) {
          time = message->downloadDate->millisecondsSinceEpoch();
        } else {
          time = nowMs;
        }
      }
      sorted.emplace_back(time, guid);
    }
    // Equal times keep the order the files table gave.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [time, guid] : sorted) _messageGuids.push_back(std::move(guid));
    // Probes the newest entry while `_isDirty` is still uncleared: on a model that is already
    // dirty, a failed probe starts no second reload.
    prefetch(int(_messageGuids.size()) - 1);
  }
  // The flags are settled before the notification, so that listeners see a loaded model. Clearing
  // `_isDirty` also lets the next change start a reload again.
  _isDirty = false;
  _isLoading = false;
  _isLoaded = true;
  fileMessageProviderLogger.fine(
      QStringLiteral("loadMessages: messageCount = %1").arg(_messageGuids.size()));
  notifyListeners(QStringLiteral("loadMessages end"));
}

std::shared_ptr<ChatMessage> FileMessageProvider::messageAtIndex(int index, bool withState) {
  const int count = int(_messageGuids.size());
  // An empty list does not mark the model dirty. A chat without media would otherwise reload,
  // notify its view, be asked again and reload once more.
  if (count == 0) {
    if (withState) {
      fileMessageProviderLogger.warning(
          QStringLiteral("messageAtIndex: %1 _messageGuids.isEmpty").arg(index));
    } else {
      fileMessageProviderLogger.fine(
          QStringLiteral("messageAtIndex: %1 _messageGuids.isEmpty - just probing").arg(index));
    }
    return nullptr;
  }
  // `withState` false marks a probe: an index out of range then gives null without starting a
  // reload.
  if (index < 0) {
    if (!withState) {
      fileMessageProviderLogger.fine(QStringLiteral("messageAtIndex: index < 0 - just probing"));
      return nullptr;
    }
    fileMessageProviderLogger.warning(QStringLiteral("messageAtIndex: index < 0"));
    setIsDirty(true);
    return nullptr;
  }
  if (index >= count) {
    fileMessageProviderLogger.fine(
        QStringLiteral("messageAtIndex: index %1 >= %2").arg(index).arg(count));
    if (withState) setIsDirty(true);
    return nullptr;
  }
  const QString& guid = _messageGuids[std::size_t(index)];
  if (auto found = _items.value(guid)) return found;
  // A message found here is kept in `_items` and followed, so the next lookup of this row ends at
  // the line above and later changes reach `messageChanged`.
  if (auto cached = MessagesDbProvider::instance().loadMessageSync(guid, false)) {
    _items.insert(guid, cached);
    listenToMessage(guid);
    return cached;
  }
  // The background load puts the message into `_items` but notifies nobody. The reload started
  // below ends in a notification, upon which a view can ask for the row again.
  if (withState) runDetached(messageWithGuid(guid), QStringLiteral("_messageWithGuid"));
  fileMessageProviderLogger.warning(
      QStringLiteral("messageAtIndex: Failed for index = %1").arg(index));
  setIsDirty(true);
  return nullptr;
}

void FileMessageProvider::prefetch(int index) {
  if (_messageGuids.empty()) {
    fileMessageProviderLogger.warning(QStringLiteral("prefetch: No messages"));
    return;
  }
  if (index < 0) {
    fileMessageProviderLogger.warning(QStringLiteral("prefetch: %1 < 0").arg(index));
    return;
  }
  // An index past the end is pulled back to the last row: with three messages, 7 becomes 2.
  const int last = int(_messageGuids.size()) - 1;
  if (index > last) {
    fileMessageProviderLogger.warning(
        QStringLiteral("prefetch: %1 > lastIndex -> %2").arg(index).arg(last));
    index = last;
  }
  messageAtIndex(index, false);
}

int FileMessageProvider::indexOfMessageGuid(const QString& guid) {
  const auto found = std::find(_messageGuids.begin(), _messageGuids.end(), guid);
  const int index = found == _messageGuids.end() ? -1 : int(found - _messageGuids.begin());
  fileMessageProviderLogger.fine(QStringLiteral("indexOfMessageGuid: ") + guid +
                                 QStringLiteral(" <- %1").arg(index));
  // The caller gets -1 now, but the reload may list the GUID for a later call.
  if (index == -1) setIsDirty(true);
  return index;
}

// The cast holds because this callback is registered on the messages provider only. A null object
// leaves the held message as it is; otherwise the new object replaces it at once, and the reload
// sorts again, as the change may have touched a date.
void FileMessageProvider::messageChanged(const QString& key, const CacheObject& object,
                                         ItemState state, MemberLastTouched member) {
  fileMessageProviderLogger.fine(QStringLiteral("_messageChanged for ") + key +
                                 QStringLiteral(" => ") + enumLogText(state) +
                                 QStringLiteral(" (") + enumLogText(member) + QLatin1Char(')'));
  if (!object) return;
  _items.insert(key, std::static_pointer_cast<ChatMessage>(object));
  setIsDirty(true);
}

void FileMessageProvider::filesChanged() {
  fileMessageProviderLogger.fine(QStringLiteral("_providerChanged"));
  auto* files = FileRecordSource::instance();
  if (_chat && files) {
    std::weak_ptr<Life> life = _life;
    for (const QString& guid : files->orphans()) {
      fileMessageProviderLogger.fine(QStringLiteral("_providerChanged: Add orphan ") + guid);
      // Each GUID is recorded once, so that the destructor can remove the listeners registered
      // here.
      if (!_listenedFiles.contains(guid)) _listenedFiles << guid;
      // File records are not messages: the callback only logs them.
      runDetached(files->addItemListener(
                      _tag, guid,
                      [](const QString& key, const CacheObject&, ItemState, MemberLastTouched) {
                        fileMessageProviderLogger.fine(QStringLiteral("file changed: ") + key);
                      }),
                  QStringLiteral("addItemListener"));
    }
  }
  // Also reached without a chat. That reload ends in `reset`, which leaves the model dirty, so
  // further changes start nothing until `setChat` has led to a finished load.
  setIsDirty(true);
}

}  // namespace mervo
