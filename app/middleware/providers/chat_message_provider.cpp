#include "middleware/providers/chat_message_provider.h"

#include "database/providers/messages_db_provider.h"
#include "functions/date_texts.h"
#include "functions/guid_functions.h"
#include "functions/logger.h"
#include "middleware/providers/list_model_services.h"
#include "model/chat.h"
#include "model/chat_list_rep.h"
#include "model/chat_message.h"

namespace mervo {
namespace {

const Logger logger(QStringLiteral("ChatMessageProvider"));

const QString kTag = QStringLiteral("CMP");

bool isTempKey(const QString& key) {
  return key.startsWith(QStringLiteral("3000:"));
}

MessageContentType listContentType(const ChatMessage& message) {
  if (message.type != ChatMessageType::regularMessage || !message.chatMessageData) {
    return MessageContentType::unspecified;
  }
  return message.chatMessageData->contentType;
}

MessageInfo chipInfo(const DateTime& date, MessageType type) {
  MessageInfo info;
  info.sendDate = date;
  info.type = type;
  return info;
}

}  // namespace

DaySection daySectionFromDateTime(const DateTime& time) {
  const DateTime local = time.toLocal();
  if (!isToday(local)) return DaySection::none;
  const int hour = local.hour();
  if (hour < 8) return DaySection::earlyMorning;
  if (hour <= 10) return DaySection::morning;
  if (hour <= 13) return DaySection::noonish;
  if (hour <= 15) return DaySection::earlyAfternoon;
  if (hour <= 17) return DaySection::afternoon;
  if (hour <= 19) return DaySection::earlyEvening;
  return DaySection::now;
}

bool belongsToConversationList(const QString& messageGuid) {
  switch (guidType(messageGuid)) {
    case GuidType::privateMessage:
    case GuidType::groupMessage:
    case GuidType::internalPrioOneMessage:
    case GuidType::channelMessage:
      return true;
    default:
      return false;
  }
}

ChatMessageProvider& ChatMessageProvider::instance() {
  // Never destroyed: it listens to the messages provider, which outlives the event loop too.
  static ChatMessageProvider* provider = new ChatMessageProvider();
  return *provider;
}

ChatMessageProvider::ChatMessageProvider() : SingleChatListModel(kTag, false, &logger) {
  listenToMessagesProvider();
}

ChatMessageProvider::~ChatMessageProvider() = default;

void ChatMessageProvider::providerChanged() {
  if (_chat) {
    const QStringList orphans = MessagesDbProvider::instance().orphans();
    for (const QString& guid : orphans) {
      logger.fine(QStringLiteral("_providerChanged: Add orphan ") + guid);
      listenToMessage(guid);
    }
  }
  if (!_isDirty) {
    _isDirty = true;
    forceReload();
  }
}

void ChatMessageProvider::reset() {
  _isDirty = true;
  _isLoaded = false;
  _isLoading = false;
  _messageFilter.reset();
  _starred.reset();
  _scheduled.reset();
  stopListeningToAllMessages();
  _pinned.clear();
  _rows.clear();
  _elements.clear();
  _items.clear();
  _lastReadPosition = -1;
}

QCoro::Task<> ChatMessageProvider::completeLoad(std::shared_ptr<Life> life,
                                                std::shared_ptr<Chat> chat) {
  auto& messages = MessagesDbProvider::instance();
  MessagesDbProvider::MessageQuery pinnedQuery;
  pinnedQuery.chatGuid = chat->guid();
  pinnedQuery.pinned = true;
  pinnedQuery.sortAsc = true;
  const auto pinned = co_await messages.loadMessagesForChat(pinnedQuery);
  if (!life->alive) co_return;
  // An empty result leaves the previous pinned messages in place.
  if (!pinned.empty()) {
    _pinned.clear();
    for (const auto& message : pinned) _pinned[message->guid()] = message;
  }
  chat->pinnedMessageCount = qint64(_pinned.size());

  MessagesDbProvider::InfoQuery infoQuery;
  infoQuery.chatGuid = chat->guid();
  infoQuery.starred = _starred;
  infoQuery.scheduled = _scheduled;
  auto entries = co_await messages.loadMessageInfoForChat(infoQuery);
  if (!life->alive) co_return;

  if (_starred.value_or(false)) {
    _hasStarredMessages = !entries.empty();
  } else {
    co_await checkForStarredMessages();
    if (!life->alive) co_return;
  }
  if (_scheduled.value_or(false)) {
    _hasScheduledMessages = !entries.empty();
  } else {
    co_await checkForScheduledMessages();
    if (!life->alive) co_return;
  }

  co_await buildChatStream(life, std::move(entries));
  if (!life->alive) co_return;
  _isDirty = false;
  _isLoading = false;
  _isLoaded = true;
  notifyListeners(QStringLiteral("Message stream built"));
  logger.info(
      QStringLiteral("loadMessages: ") + chat->guid() +
      QStringLiteral(" -> itemCount = %1, pinned = %2").arg(_rows.size()).arg(_pinned.size()));
}

bool ChatMessageProvider::matchesFilter(const ChatMessage& message) const {
  if (!_messageFilter) return true;
  // The text the chat list shows for the message: its words, or its file's description.
  return chatMessagePlainTextContent(message).toUpper().contains(*_messageFilter);
}

void ChatMessageProvider::putMessage(const QString& key, std::shared_ptr<ChatMessage> message) {
  _items.insert(key, message);
  _elements.insert(key, std::move(message));
}

QCoro::Task<> ChatMessageProvider::buildChatStream(std::shared_ptr<Life> life,
                                                   std::vector<Row> entries) {
  _rows.clear();
  _lastReadPosition = -1;
  // The chips and the separator of the previous build.
  _elements.removeIf([](const auto& element) {
    return !std::holds_alternative<std::shared_ptr<ChatMessage>>(element.value());
  });
  if (entries.empty()) co_return;
  DateTime time = entries.front().second.sendDate;
  DaySection section = daySectionFromDateTime(time);
  std::vector<Row> rows;
  rows.reserve(entries.size() + entries.size() / 8 + 2);
  const QString chatGuid = _chat ? _chat->guid() : QString();
  int lastRead = -1;

  auto appendChip = [&](const DateTime& date, DaySection chipSection) {
    const QString key = ovNewGuid(GuidType::temp);
    rows.emplace_back(key, chipInfo(date, MessageType::dateChip));
    _elements.insert(key, DateChip{date, chipSection});
  };

  for (int i = 0; i < int(entries.size()); ++i) {
    const QString& key = entries[i].first;
    const MessageInfo& info = entries[i].second;
    if (isTempKey(key)) continue;
    auto message = co_await messageWithGuid(key);
    if (!life->alive) co_return;
    if (!message) continue;
    putMessage(key, message);
    const DateTime rowTime = info.sendDate;
    if (listContentType(*message) == MessageContentType::legacyControlMessage) continue;
    if (!matchesFilter(*message)) continue;
    if (!info.isFromMe && !info.isReadByMe && info.messageGuid) {
      const GuidType kind = guidType(*info.messageGuid);
      if ((kind == GuidType::privateMessage || kind == GuidType::groupMessage) && lastRead < i) {
        lastRead = i;
      }
    }
    if (section == DaySection::none) {
      if (!isSameDay(rowTime.toLocal(), time.toLocal())) appendChip(time, DaySection::none);
    } else if (section != daySectionFromDateTime(rowTime)) {
      appendChip(time, section);
    }
    section = daySectionFromDateTime(rowTime);
    MessageInfo row;
    row.messageGuid = key;
    row.chatGuid = chatGuid;
    row.sendDate = rowTime;
    row.isReadByMe = true;
    row.type = MessageType::chatMessage;
    row.isFromMe = message->isFromMe();
    rows.emplace_back(key, std::move(row));
    time = rowTime;
  }
  // The separator goes by entry position, so chips and skipped entries before it shift it.
  if (lastRead > 0) {
    const QString key = ovNewGuid(GuidType::temp);
    const auto at = std::min<std::size_t>(std::size_t(lastRead) + 1, rows.size());
    rows.insert(rows.begin() + std::ptrdiff_t(at),
                Row(key, chipInfo(DateTime::nowUtc(), MessageType::separator)));
    _elements.insert(key, LastReadSeparator{});
  }
  _lastReadPosition = -1;
  if (entries.size() > 1) time = entries.back().second.sendDate;
  appendChip(time, section);
  _rows = std::move(rows);

  if (auto chat = _chat) {
    if (auto* controller = ChatControllerSource::instance()) {
      controller->saveChat(chat, false);
      const qint64 count = co_await controller->recalculateTotalUnreadCount(chat->guid());
      if (!life->alive) co_return;
      logger.fine(QStringLiteral("_buildChatStream: unreadCount = %1").arg(count));
      chat->setUnreadCount(count);
      controller->saveChat(chat, false);
    }
  }
  logger.info(QStringLiteral("_buildChatStream: length = %1").arg(_rows.size()));
}

std::optional<MessageRowElement> ChatMessageProvider::messageAtIndex(int index, bool withState) {
  if (_rows.empty()) {
    if (withState) {
      logger.warning(QStringLiteral("messageAtIndex: %1 _chatMessageItemInfos.isEmpty").arg(index));
    } else {
      logger.fine(QStringLiteral("messageAtIndex: %1 _chatMessageItemInfos.isEmpty - just probing")
                      .arg(index));
    }
    return std::nullopt;
  }
  if (index < 0) {
    if (!withState) {
      logger.fine(QStringLiteral("messageAtIndex: index < 0 - just probing"));
      return std::nullopt;
    }
    logger.warning(QStringLiteral("messageAtIndex: index < 0"));
    setIsDirty(true);
    return std::nullopt;
  }
  if (index >= int(_rows.size())) {
    if (!withState) return std::nullopt;
    logger.warning(QStringLiteral("messageAtIndex: index > #items"));
    setIsDirty(true);
    return std::nullopt;
  }
  const QString key = _rows[std::size_t(index)].first;
  if (auto found = _elements.constFind(key); found != _elements.cend()) return *found;
  if (auto cached = MessagesDbProvider::instance().loadMessageSync(key, false)) {
    putMessage(key, cached);
    listenToMessage(key);
    if (withState && !_isDirty) setIsDirty(true);
    return MessageRowElement(cached);
  }
  if (withState) runDetached(messageWithGuid(key), QStringLiteral("_messageWithGuid"));
  logger.warning(QStringLiteral("messageAtIndex: Failed for index = %1").arg(index));
  setIsDirty(true);
  return std::nullopt;
}

std::optional<QString> ChatMessageProvider::messageGuidAtIndex(int index) {
  if (index >= 0 && index < int(_rows.size())) return _rows[std::size_t(index)].first;
  if (!_rows.empty() && index >= int(_rows.size())) setIsDirty(true);
  return std::nullopt;
}

int ChatMessageProvider::indexOfMessageGuid(const QString& key) const {
  for (std::size_t i = 0; i < _rows.size(); ++i) {
    if (_rows[i].first == key) return int(i);
  }
  return -1;
}

QCoro::Task<> ChatMessageProvider::checkForStarredMessages() {
  auto life = _life;
  auto* controller = ChatControllerSource::instance();
  if (!_chat || !controller) co_return;
  const bool has = co_await controller->hasChatStarredMessages(_chat);
  if (life->alive) _hasStarredMessages = has;
}

QCoro::Task<> ChatMessageProvider::checkForScheduledMessages() {
  auto life = _life;
  auto* controller = ChatControllerSource::instance();
  if (!_chat || !controller) co_return;
  const bool has = co_await controller->hasChatScheduledMessages(_chat);
  if (life->alive) _hasScheduledMessages = has;
}

void ChatMessageProvider::setStarred(std::optional<bool> value) {
  if (value == _starred) return;
  _starred = value;
  if (value.value_or(false)) _scheduled.reset();
  forceReload();
}

void ChatMessageProvider::setScheduled(std::optional<bool> value) {
  if (value == _scheduled) return;
  _scheduled = value;
  if (value.value_or(false)) _starred.reset();
  forceReload();
}

QCoro::Task<> ChatMessageProvider::loadFilteredMessages(QString text) {
  logger.fine(QStringLiteral("loadFilteredMessages: textFilter = '") + text + QLatin1Char('\''));
  if (!text.isEmpty()) {
    const QString filter = text.toUpper();
    if (filter == _messageFilter) co_return;
    _messageFilter = filter;
  } else {
    if (!_messageFilter) {
      logger.fine(QStringLiteral("loadFilteredMessages: _messageFilter = null"));
      co_return;
    }
    _messageFilter.reset();
  }
  _isLoaded = false;
  co_await loadMessages();
}

void ChatMessageProvider::messageChanged(const QString& key, const CacheObject& object,
                                         ItemState state, MemberLastTouched member) {
  logger.fine(QStringLiteral("_messageChanged called for ") + key + QStringLiteral(" => ") +
              enumLogText(state) + QStringLiteral(" (") + enumLogText(member) +
              QStringLiteral(")"));
  // Every item of the messages cache is a message.
  auto message = std::static_pointer_cast<ChatMessage>(object);
  if (!message) return;
  putMessage(key, message);
  if (state == ItemState::added) {
    addMessage(message);
  } else if (state == ItemState::modified) {
    runDetached(updateMessage(message), QStringLiteral("_updateMessage"));
  }
}

void ChatMessageProvider::addMessage(const std::shared_ptr<ChatMessage>& message) {
  logger.fine(QStringLiteral("_addMessage: ") + message->guid());
  if (belongsToConversationList(message->guid())) forceReload();
}

QCoro::Task<> ChatMessageProvider::updateMessage(std::shared_ptr<ChatMessage> message) {
  logger.fine(QStringLiteral("_updateMessage: ") + message->guid());
  if (!belongsToConversationList(message->guid())) co_return;
  auto life = _life;
  auto rowMutex = _rowMutex;
  auto locker = co_await rowMutex->lock();
  if (!life->alive) co_return;
  const std::size_t rowCount = _rows.size();
  const std::size_t pinnedCount = _pinned.size();
  const int index = indexOfMessageGuid(message->guid());
  if (index >= 0) {
    if (_starred.value_or(false) && !message->starred) {
      _rows.erase(_rows.begin() + index);
    } else {
      MessageInfo& info = _rows[std::size_t(index)].second;
      info.isReadByMe = message->isFromMe() || message->readDate.has_value();
      info.sendDate = message->sendDate.value_or(DateTime::nowUtc());
    }
  }
  putMessage(message->guid(), message);
  if (message->pinned) {
    _pinned[message->guid()] = message;
  } else {
    _pinned.erase(message->guid());
  }
  locker.unlock();
  if (_rows.size() != rowCount || _pinned.size() != pinnedCount) {
    notifyListeners(QStringLiteral("_updateMessage ") + message->guid() +
                    QStringLiteral(" at index = %1").arg(index));
  }
}

}  // namespace mervo
