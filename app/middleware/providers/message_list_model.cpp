/*
 * Runs the reloads and the listener bookkeeping that the message list models share. A dirty mark
 * or a new chat goes through `forceReload` to `loadMessages`, which checks the flags under the
 * mutex in `Life` and leaves the reading to the subclass's `completeLoad`. Callbacks and
 * coroutines can outlast the model, so they hold `Life` and check `alive` before they touch a
 * member. `_listened` records the followed messages, so that their registrations can be taken
 * back.
 */
#include "middleware/providers/message_list_model.h"

#include "database/providers/messages_db_provider.h"
#include "middleware/providers/list_model_services.h"
#include "model/chat.h"
#include "model/chat_message.h"

#include <atomic>

namespace mervo {

MessageListModel::MessageListModel(const QString& tag, bool perInstance, const Logger* logger)
    : ChangeNotifier(logger), _logger(logger), _tag(tag) {
  if (perInstance) {
    // The counter is shared by all tags: if the first such model is tagged "A" and the second "B",
    // they become "A#1" and "B#2".
    static std::atomic<quint64> counter{0};
    _tag += QStringLiteral("#%1").arg(++counter);
  }
}

MessageListModel::~MessageListModel() {
  // Comes first, so that a coroutine that still shares `Life` finds it dead when it resumes.
  _life->alive = false;
  _providerListener.stop();
  stopListeningToAllMessages();
}

void MessageListModel::setIsDirty(bool) {
  // Joins a burst of changes into one reload: the first call sets the flag, and the rest return
  // here until a load has cleared it.
  if (_isDirty) return;
  _isDirty = true;
  forceReload();
}

void MessageListModel::forceReload() {
  // Without this, `loadMessages` would take a clean model for already loaded and skip the work.
  _isLoaded = false;
  runDetached(loadMessages(), QStringLiteral("loadMessages"));
}

void MessageListModel::listenToMessagesProvider() {
  std::weak_ptr<Life> life = _life;
  _providerListener.listen(&MessagesDbProvider::instance(), [life, this] {
    const auto alive = life.lock();
    if (alive && alive->alive) providerChanged();
  });
}

CacheItemListener MessageListModel::guardedListener() {
  std::weak_ptr<Life> life = _life;
  return [life, this](const QString& key, const CacheObject& object, ItemState state,
                      MemberLastTouched member) {
    const auto alive = life.lock();
    if (alive && alive->alive) messageChanged(key, object, state, member);
  };
}

void MessageListModel::listenToMessage(const QString& guid) {
  // Recorded before the registration starts, because `registerMessageListener` looks the GUID up
  // here once its wait is over.
  _listened.insert(guid);
  if (!_messageListener) {
    // Made once and shared by all followed messages; the key passed to it tells which one changed.
    _messageListener = std::make_shared<const CacheItemListener>(guardedListener());
  }
  runDetached(registerMessageListener(_life, this, _tag, guid, _messageListener),
              QStringLiteral("addItemListener"));
}

// Static, so that nothing reads `this` after the wait. `model` may dangle by then and is used only
// once `Life` has proved alive, which makes the order of the conditions below matter.
QCoro::Task<> MessageListModel::registerMessageListener(std::weak_ptr<Life> life,
                                                        MessageListModel* model, QString tag,
                                                        QString guid,
                                                        SharedCacheItemListener listener) {
  auto& messages = MessagesDbProvider::instance();
  co_await messages.addSharedItemListener(tag, guid, std::move(listener));
  const auto alive = life.lock();
  // A model that went (or stopped following the message) while the item was loading must not
  // keep the registration.
  if (!alive || !alive->alive || !model->_listened.contains(guid)) {
    messages.removeItemListener(tag, guid);
  }
}

void MessageListModel::stopListeningToMessage(const QString& guid) {
  // A GUID that is not followed is ignored. If its registration is still under way, taking it out
  // of the set makes `registerMessageListener` undo it on completion.
  if (!_listened.remove(guid)) return;
  MessagesDbProvider::instance().removeItemListener(_tag, guid);
}

void MessageListModel::stopListeningToAllMessages() {
  auto& messages = MessagesDbProvider::instance();
  for (const QString& guid : std::as_const(_listened)) messages.removeItemListener(_tag, guid);
  _listened.clear();
}

QCoro::Task<std::shared_ptr<ChatMessage>> MessageListModel::messageWithGuid(QString guid) {
  auto life = _life;
  auto message = co_await MessagesDbProvider::instance().loadMessage(guid);
  // The caller still gets the message when the model has gone, but `_items` is left alone.
  if (!life->alive) co_return message;
  if (!message) {
    _logger->warning(QStringLiteral("_messageWithGuid: Failed for ") + guid);
    co_return message;
  }
  _items.insert(guid, message);
  listenToMessage(guid);
  co_return message;
}

// ---- SingleChatListModel

SingleChatListModel::~SingleChatListModel() {
  if (!_chat) return;
  try {
    if (auto* chats = ChatItemListenerSource::instance()) {
      chats->removeItemListener(_tag, _chat->guid());
    }
  } catch (const std::exception&) {
    // Without a database there is no chats cache left to hold the listener.
  }
}

void SingleChatListModel::setChat(std::shared_ptr<Chat> chat) {
  auto* chats = ChatItemListenerSource::instance();
  // The old chat's listener is removed while `_chat` still names it; after the assignment below
  // its GUID would be lost.
  if (_chat && chats) chats->removeItemListener(_tag, _chat->guid());
  reset();
  _chat = std::move(chat);
  if (_chat && chats) {
    // The callback captures the logger instead of `this`, so it does not depend on the model's
    // lifetime.
    const Logger* logger = _logger;
    runDetached(chats->addItemListener(
                    _tag, _chat->guid(),
                    [logger](const QString& key, const CacheObject&, ItemState, MemberLastTouched) {
                      logger->fine(QStringLiteral("chat changed: ") + key);
                    }),
                QStringLiteral("addItemListener"));
  }
  forceReload();
}

QCoro::Task<> SingleChatListModel::loadMessages() {
  // The local copy keeps the mutex in existence while this coroutine waits for it, even if the
  // model is destroyed meanwhile.
  auto life = _life;
  auto locker = co_await life->mutex.lock();
  if (!life->alive) co_return;
  _isLoading = true;
  auto chat = _chat;
  if (!chat) {
    reset();
    _isLoaded = false;
    _isLoading = false;
    _logger->warning(QStringLiteral("loadMessages: Chat is null"));
    co_return;
  }
  if (!_isLoaded || _isDirty) {
    _isLoaded = false;
    // The lock covers only the check of the flags, not the load itself. `_isLoading` stays true on
    // this path, so `completeLoad` has to clear it.
    locker.unlock();
    runDetached(completeLoad(life, chat), QStringLiteral("loadMessages"));
    co_return;
  }
  _isLoading = false;
  _logger->fine(QStringLiteral("loadMessages: already loaded"));
}

}  // namespace mervo
