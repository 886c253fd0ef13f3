/*
 * Fills three list models from the message database and keeps them current. Each constructor
 * subscribes to the messages provider and starts loadMessages, which decides under the lifetime
 * mutex whether a query is needed and hands it to a detached completeLoad. That rebuilds the list
 * and notifies the listeners. The change callbacks run no query: they swap in the changed message
 * where one is given and mark the list dirty, which the next loadMessages takes as its reason to
 * query again. After a wait on the mutex or the database, the shared Life must be checked before
 * the model is touched.
 */
#include "middleware/providers/sectioned_providers.h"

#include "database/providers/messages_db_provider.h"
#include "functions/logger.h"
#include "middleware/providers/list_model_services.h"
#include "model/chat.h"
#include "model/chat_message.h"

#include <algorithm>

namespace mervo {
namespace {

// The constructors pass the addresses of these loggers to MessageListModel, so they have to
// outlive the models.
const Logger sectionedAttachmentLogger(QStringLiteral("SectionedAttachmentProvider"));
const Logger sectionedLogger(QStringLiteral("SectionedMessageProvider"));
const Logger starredLogger(QStringLiteral("StarredMessageProvider"));

// A linear scan that keeps a GUID at most once per section; the entry that came first wins.
// Rebuilding a section of n entries therefore costs up to n*n/2 comparisons.
bool holds(const std::vector<MessageEntry>& entries, const QString& guid) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const MessageEntry& entry) { return entry.first == guid; });
}

// Shared by the three messageChanged overrides. The params and type parts are fixed words, not
// values taken from the change.
void logMessageChanged(const Logger& logger, const QString& key, ItemState state,
                       MemberLastTouched member) {
  logger.fine(QStringLiteral("_messageChanged for ") + key + QStringLiteral(" => ") +
              enumLogText(state) + QStringLiteral(" (") + enumLogText(member) +
              QStringLiteral("), params = null, type = ChatMessage"));
}

}  // namespace

// --- SectionedAttachmentProvider ---

SectionedAttachmentProvider::SectionedAttachmentProvider(std::shared_ptr<Chat> chat,
                                                         SectionedAttachmentType type)
    : MessageListModel(QStringLiteral("SAP"), true, &sectionedAttachmentLogger),
      _chat(std::move(chat)),
      _type(type) {
  listenToMessagesProvider();
  runDetached(loadMessages(), QStringLiteral("loadMessages"));
}

// Returns before the messages are there: the query runs detached, and its end is announced by the
// "Messages loaded" notification.
QCoro::Task<> SectionedAttachmentProvider::loadMessages() {
  // The copy in the coroutine frame keeps the mutex and the alive flag valid even if the model is
  // destroyed during the wait.
  auto life = _life;
  auto locker = co_await life->mutex.lock();
  if (!life->alive) co_return;
  _isLoading = true;
  if (!_isLoaded || _isDirty) {
    _isLoaded = false;
    // The lock covers the decision, not the query, so other callers do not wait for the database.
    locker.unlock();
    runDetached(completeLoad(life), QStringLiteral("loadMessages"));
    co_return;
  }
  // Takes back the flag raised above. Nothing has changed, so the listeners are not notified.
  _isLoading = false;
  sectionedAttachmentLogger.fine(QStringLiteral("loadMessages: already loaded"));
}

// Takes Life by value, so that the flag can still be read after the query when the model is gone.
QCoro::Task<> SectionedAttachmentProvider::completeLoad(std::shared_ptr<Life> life) {
  MessagesDbProvider::InfoQuery query;
  if (_chat) query.chatGuid = _chat->guid();
  // The type is read when the query starts. A later setType shows only after another load, which
  // needs the dirty flag.
  if (_type == SectionedAttachmentType::media) {
    query.contentTypes = {MessageContentType::albumAudio, MessageContentType::albumImage,
                          MessageContentType::albumVideo, MessageContentType::sticker};
  } else {
    query.contentTypes = {MessageContentType::attachment};
  }
  const auto entries = co_await MessagesDbProvider::instance().loadMessageInfoForChat(query);
  // Every line below writes to members, so nothing may come before this check.
  if (!life->alive) co_return;
  _months.list.clear();
  for (const MessageEntry& entry : entries) {
    // Converting to local time first decides the month: a message sent on 31 March at 23:30 UTC
    // belongs to April for a user two hours ahead.
    const DateTime sent = entry.second.sendDate.toLocal();
    // Sent on 17 March 2024 at 21:40 gives the key 1 March 2024, 00:00. Sections are appended as
    // their first entry turns up, so the order of the months is that of the query result.
    const DateTime month = DateTime::local(sent.year(), sent.month());
    auto& list = _months.at(month);
    if (!holds(list, entry.first)) list.push_back(entry);
  }
  // The flags are settled before the notification, so a listener that asks isLoading already gets
  // false.
  _isDirty = false;
  _isLoading = false;
  _isLoaded = true;
  notifyListeners(QStringLiteral("Messages loaded"));
}

// Looks in three places: the model's own items, then the database provider synchronously, then a
// detached load. Only the first two can give a message back; the third returns null at once and
// leaves the list dirty.
std::shared_ptr<ChatMessage> SectionedAttachmentProvider::messageWithGuid(const QString& guid) {
  if (auto found = _items.value(guid)) return found;
  sectionedAttachmentLogger.fine(QStringLiteral("messageAtIndex: ") + guid +
                                 QStringLiteral(" not in our cache"));
  if (auto cached = MessagesDbProvider::instance().loadMessageSync(guid, false)) {
    _items.insert(guid, cached);
    sectionedAttachmentLogger.fine(QStringLiteral("_messageWithGuid: added from db cache ") + guid);
    // From here on messageChanged replaces the stored object, which would otherwise stay as it was
    // first read.
    listenToMessage(guid);
    return cached;
  }
  sectionedAttachmentLogger.fine(QStringLiteral("messageAtIndex: ") + guid +
                                 QStringLiteral(" not in db provider's cache"));
  runDetached(loadInBackground(_life, this, guid), QStringLiteral("_messageWithGuid"));
  sectionedAttachmentLogger.warning(QStringLiteral("_messageWithGuid: Failed for ") + guid);
  setIsDirty(true);
  return nullptr;
}

// Static, because the model may be destroyed while the load waits. The plain pointer may be used
// after the wait only once the alive flag has been read.
QCoro::Task<> SectionedAttachmentProvider::loadInBackground(std::weak_ptr<Life> life,
                                                            SectionedAttachmentProvider* model,
                                                            QString guid) {
  auto alive = life.lock();
  if (!alive) co_return;
  // The qualified name is needed: this class declares its own messageWithGuid, which hides the
  // awaitable one of the base.
  const auto message = co_await model->MessageListModel::messageWithGuid(guid);
  if (!alive->alive || !message) co_return;
  sectionedAttachmentLogger.fine(QStringLiteral("_messageWithGuid: added from db ") + guid);
  model->setIsDirty(true);
}

void SectionedAttachmentProvider::messageChanged(const QString& key, const CacheObject& object,
                                                 ItemState state, MemberLastTouched member) {
  logMessageChanged(sectionedAttachmentLogger, key, state, member);
  // A change without an object leaves the stored message and the dirty flag as they are.
  if (!object) return;
  _items.insert(key, std::static_pointer_cast<ChatMessage>(object));
  setIsDirty(true);
}

void SectionedAttachmentProvider::providerChanged() {
  sectionedAttachmentLogger.fine(QStringLiteral("_providerChanged"));
  setIsDirty(true);
}

// --- SectionedMessageProvider ---

SectionedMessageProvider::SectionedMessageProvider(bool starred, bool unread)
    : MessageListModel(QStringLiteral("SMP"), true, &sectionedLogger),
      _starred(starred),
      _unread(starred ? false : unread) {
  listenToMessagesProvider();
  runDetached(loadMessages(), QStringLiteral("loadMessages"));
}

// Works like the attachment model's load, except that a list already loaded is announced too.
QCoro::Task<> SectionedMessageProvider::loadMessages() {
  auto life = _life;
  auto locker = co_await life->mutex.lock();
  if (!life->alive) co_return;
  if (!_isLoaded || _isDirty) {
    _isLoaded = false;
    locker.unlock();
    runDetached(completeLoad(life), QStringLiteral("loadMessages"));
    co_return;
  }
  // Released before notifying, so that no listener runs while the mutex is held.
  locker.unlock();
  notifyListeners(QStringLiteral("Messages already loaded"));
}

// Groups the entries by chat after dropping those the page must not show. Entries of chats A, B, A
// give the sections A and B in that order, with two entries in A.
QCoro::Task<> SectionedMessageProvider::completeLoad(std::shared_ptr<Life> life) {
  MessagesDbProvider::InfoQuery query;
  query.starred = _starred;
  query.unread = _unread;
  const auto entries = co_await MessagesDbProvider::instance().loadMessageInfoForChat(query);
  if (!life->alive) co_return;
  // Without a controller no chat can be looked up, so every entry is skipped and the list ends up
  // empty.
  auto* controller = ChatControllerSource::instance();
  _sections.list.clear();
  for (const MessageEntry& entry : entries) {
    if (!entry.second.chatGuid) continue;
    // Applied on top of the query's own unread flag, so an entry already marked as read is dropped
    // here.
    if (_unread && entry.second.isReadByMe) continue;
    const auto chat = controller ? controller->chatWithGuid(*entry.second.chatGuid) : nullptr;
    if (!chat || !chat->confirmed || chat->isArchived) continue;
    // Comes after all the filters because at() creates a missing section; asked earlier, it would
    // leave empty sections behind.
    auto& list = _sections.at(*entry.second.chatGuid);
    if (!holds(list, entry.first)) {
      list.push_back(entry);
      sectionedLogger.fine(QStringLiteral("_buildChatStream: ") + entry.first +
                           QStringLiteral(" added"));
    }
  }
  _isDirty = false;
  _isLoaded = true;
  notifyListeners(QStringLiteral("Messages loaded"));
}

// The index counts within the section of one chat, not over the whole list. An unknown chat gives
// null without marking the list dirty, while an index out of range marks it.
std::shared_ptr<ChatMessage> SectionedMessageProvider::messageAtIndex(int index,
                                                                      const QString& chatGuid) {
  const auto* section = _sections.find(chatGuid);
  if (!section || section->empty()) {
    sectionedLogger.warning(QStringLiteral("messageAtIndex: %1 sectionData.isEmpty").arg(index));
    return nullptr;
  }
  if (index < 0) {
    sectionedLogger.warning(QStringLiteral("messageAtIndex: index < 0"));
    setIsDirty(true);
    return nullptr;
  }
  // With three entries the valid indexes are 0 to 2. An index of 3 means that caller and list
  // disagree, so a new load is requested.
  if (index >= int(section->size())) {
    setIsDirty(true);
    return nullptr;
  }
  const QString guid = (*section)[std::size_t(index)].first;
  if (auto found = _items.value(guid)) {
    sectionedLogger.fine(QStringLiteral("messageAtIndexOfSection = ") + guid +
                         QStringLiteral(", index = %1").arg(index));
    return found;
  }
  if (auto cached = MessagesDbProvider::instance().loadMessageSync(guid, false)) {
    _items.insert(guid, cached);
    sectionedLogger.fine(QStringLiteral("messageAtIndexOfSection: added ") + guid +
                         QStringLiteral(", index = %1").arg(index));
    listenToMessage(guid);
    // A message found here also marks the list dirty, unlike in the attachment model.
    setIsDirty(true);
    return cached;
  }
  // The result of this load is not used here; the caller gets null and has to ask again later.
  runDetached(MessageListModel::messageWithGuid(guid), QStringLiteral("_messageWithGuid"));
  sectionedLogger.warning(
      QStringLiteral("messageAtIndexOfSection: Failed for index = %1").arg(index));
  setIsDirty(true);
  return nullptr;
}

// Replaces the stored object but not the section entries: a message that has just been read or
// lost its star stays listed until the next load.
void SectionedMessageProvider::messageChanged(const QString& key, const CacheObject& object,
                                              ItemState state, MemberLastTouched member) {
  logMessageChanged(sectionedLogger, key, state, member);
  if (!object) return;
  _items.insert(key, std::static_pointer_cast<ChatMessage>(object));
  setIsDirty(true);
}

void SectionedMessageProvider::providerChanged() {
  sectionedLogger.fine(QStringLiteral("_providerChanged"));
  const QStringList orphans = MessagesDbProvider::instance().orphans();
  for (const QString& guid : orphans) {
    sectionedLogger.fine(QStringLiteral("_providerChanged: Add orphan ") + guid);
    // Subscribing to the orphans lets their later changes reach messageChanged, although no
    // section lists them yet.
    listenToMessage(guid);
  }
  setIsDirty(true);
}

// --- StarredMessageProvider ---

StarredMessageProvider::StarredMessageProvider(std::shared_ptr<Chat> chat)
    : MessageListModel(QStringLiteral("StMP"), true, &starredLogger), _chat(std::move(chat)) {
  listenToMessagesProvider();
  runDetached(loadMessages(), QStringLiteral("loadMessages"));
}

QCoro::Task<> StarredMessageProvider::loadMessages() {
  auto life = _life;
  auto locker = co_await life->mutex.lock();
  if (!life->alive) co_return;
  starredLogger.fine(QStringLiteral("loadMessages: isLoading = true"));
  if (!_isLoaded || _isDirty) {
    _isLoaded = false;
    locker.unlock();
    runDetached(completeLoad(life), QStringLiteral("loadMessages"));
    co_return;
  }
  starredLogger.fine(QStringLiteral("loadMessages: already loaded"));
}

// Loads whole messages instead of the short infos of the other two models, so nothing has to be
// fetched on demand afterwards.
QCoro::Task<> StarredMessageProvider::completeLoad(std::shared_ptr<Life> life) {
  MessagesDbProvider::MessageQuery query;
  if (_chat) query.chatGuid = _chat->guid();
  query.starred = true;
  query.sortAsc = true;
  auto messages = co_await MessagesDbProvider::instance().loadMessagesForChat(query);
  if (!life->alive) co_return;
  _messages = std::move(messages);
  // All messages are followed at once, because the model holds the objects themselves and would go
  // on showing old ones.
  for (const auto& message : _messages) listenToMessage(message->guid());
  _isDirty = false;
  _isLoaded = true;
  notifyListeners(QStringLiteral("Starred messages loaded for ") +
                  (_chat ? _chat->guid() : QStringLiteral("null")));
}

// A known GUID is replaced in place and keeps its position; an unknown one goes to the end.
// Neither the order nor the star is looked at here, so both are settled by the next load.
void StarredMessageProvider::messageChanged(const QString& key, const CacheObject& object,
                                            ItemState state, MemberLastTouched member) {
  logMessageChanged(starredLogger, key, state, member);
  // Casting an empty pointer gives an empty pointer, so the null check can follow the cast.
  auto message = std::static_pointer_cast<ChatMessage>(object);
  if (!message) return;
  auto found = std::find_if(_messages.begin(), _messages.end(),
                            [&](const auto& m) { return m->guid() == message->guid(); });
  if (found != _messages.end()) {
    *found = message;
  } else {
    _messages.push_back(message);
  }
  setIsDirty(true);
}

void StarredMessageProvider::providerChanged() {
  starredLogger.fine(QStringLiteral("_providerChanged"));
  // Orphans are followed only by a model bound to a chat; one without a chat is just marked dirty.
  if (_chat) {
    const QStringList orphans = MessagesDbProvider::instance().orphans();
    for (const QString& guid : orphans) {
      starredLogger.fine(QStringLiteral("_providerChanged: Add orphan ") + guid);
      listenToMessage(guid);
    }
  }
  setIsDirty(true);
}

}  // namespace mervo
