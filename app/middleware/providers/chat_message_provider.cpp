#include "middleware/providers/chat_message_provider.h"

#include "database/account_generation.h"
#include "database/providers/messages_db_provider.h"
#include "database/store_hooks.h"
#include "functions/date_texts.h"
#include "functions/guid_functions.h"
#include "functions/logger.h"
#include "middleware/providers/list_model_services.h"
#include "model/chat.h"
#include "model/chat_list_rep.h"
#include "model/chat_message.h"

#include <QCoreApplication>
#include <QTimer>

#include <qcoro/qcorofuture.h>

namespace mervo {
namespace {

const Logger chatMessageProviderLogger(QStringLiteral("ChatMessageProvider"));

const QString kTag = QStringLiteral("CMP");

// Rows of the first build, a few screens; the messages of the first two screens come with them.
constexpr int kFirstRows = 200;
constexpr int kFirstMessages = 100;
// About what a wide window shows of a chat at once.
constexpr int kFirstScreenMessages = 25;
// Messages decoded per worker step of the fill: the event loop's share of a step (reading the
// rows, putting the messages into the cache) stays well under a frame.
constexpr qsizetype kFillBatch = 100;
// A chat of 100,000 messages would otherwise hold every one of them (and touch its whole table
// in the mapped file) while it is open.
constexpr ChatMessageProvider::Window kDefaultWindow{.fill = 500, .held = 1000, .reach = 100};
ChatMessageProvider::Window currentWindow = kDefaultWindow;
// How many generations of row changes are kept to tell a screen which rows are still the same.
constexpr std::size_t kRowHistory = 8;

bool isTempKey(const QString& key) {
  return key.startsWith(QStringLiteral("3000:"));
}

// The messages of the chat's first screens decoded into the cache, as an open of the chat leaves
// them: its first open then reads and decodes nothing before its first frame, as later ones.
// After the worker read their pages, so that the loop's reads do not wait for the disk.
QCoro::Task<> cacheFirstScreens(QString chatGuid, QFuture<void> pagesRead, AccountTicket account,
                                ChatMessageProvider::FirstScreensCached then) {
  co_await pagesRead;
  if (!account.stillCurrent()) co_return;
  auto& messages = MessagesDbProvider::instance();
  MessagesDbProvider::InfoQuery query;
  query.chatGuid = chatGuid;
  auto listing = messages.loadIndexRowsForChat(query, kFirstRows);
  const auto entries = co_await std::move(listing);
  if (!account.stillCurrent()) co_return;
  QStringList guids;
  for (const auto& entry : entries) {
    if (guids.size() == kFirstMessages) break;
    if (!isTempKey(entry.guid)) guids << entry.guid;
  }
  const std::function<bool()> stillWanted = [account] { return account.stillCurrent(); };
  // The first screen's own messages first: `then` need not wait for the rest.
  const QStringList first = then ? guids.mid(0, kFirstScreenMessages) : QStringList();
  if (!first.isEmpty()) {
    auto caching = messages.cacheMessages(first, stillWanted);
    co_await std::move(caching);
    if (!account.stillCurrent()) co_return;
    // In the stream's order, newest first.
    std::vector<std::shared_ptr<ChatMessage>> cached;
    cached.reserve(std::size_t(first.size()));
    for (const QString& guid : first) {
      if (auto message = messages.loadMessageSync(guid, false))
        cached.push_back(std::move(message));
    }
    then(std::move(cached));
  }
  auto caching = messages.cacheMessages(guids.mid(first.size()), stillWanted);
  co_await std::move(caching);
}

MessageInfo chipInfo(const DateTime& date, MessageType type) {
  MessageInfo info;
  info.sendDate = date;
  info.type = type;
  return info;
}

}  // namespace

namespace {

DaySection sectionOfHour(int hour) {
  if (hour < 8) return DaySection::earlyMorning;
  if (hour <= 10) return DaySection::morning;
  if (hour <= 13) return DaySection::noonish;
  if (hour <= 15) return DaySection::earlyAfternoon;
  if (hour <= 17) return DaySection::afternoon;
  if (hour <= 19) return DaySection::earlyEvening;
  return DaySection::now;
}

// A time's local calendar day (days since the epoch) and hour from one zone lookup: a build of
// a long chat needs both for every row.
struct LocalDay {
  qint64 day = 0;
  int hour = 0;
};

LocalDay localDayOf(const DateTime& time) {
  constexpr qint64 kMicrosPerHour = 3'600'000'000LL;
  constexpr qint64 kMicrosPerDay = 24 * kMicrosPerHour;
  const DateTime local = time.toLocal();
  const qint64 wall = local.microsecondsSinceEpoch() + local.timeZoneOffsetSeconds() * 1'000'000LL;
  qint64 day = wall / kMicrosPerDay;
  qint64 rest = wall % kMicrosPerDay;
  if (rest < 0) {
    --day;
    rest += kMicrosPerDay;
  }
  return {day, int(rest / kMicrosPerHour)};
}

// The local days of a build's rows, which come in date order: the zone is asked where the day
// changes rather than for every row. A day whose two ends differ in offset (a daylight-saving
// change) is asked row by row.
class LocalDays {
 public:
  LocalDay of(const DateTime& time) {
    const qint64 us = time.microsecondsSinceEpoch();
    if (_uniform && us >= _from && us < _from + kMicrosPerDay) {
      return {_day, int((us + _offsetUs - _day * kMicrosPerDay) / kMicrosPerHour)};
    }
    const LocalDay local = localDayOf(time);
    _offsetUs = offsetAt(us);
    _day = local.day;
    _from = local.day * kMicrosPerDay - _offsetUs;
    _uniform = offsetAt(_from) == _offsetUs && offsetAt(_from + kMicrosPerDay - 1) == _offsetUs;
    return local;
  }

 private:
  static constexpr qint64 kMicrosPerHour = 3'600'000'000LL;
  static constexpr qint64 kMicrosPerDay = 24 * kMicrosPerHour;

  static qint64 offsetAt(qint64 us) {
    return DateTime::fromMicrosecondsSinceEpoch(us, false).timeZoneOffsetSeconds() * 1'000'000LL;
  }

  bool _uniform = false;
  qint64 _day = 0;
  qint64 _from = 0;
  qint64 _offsetUs = 0;
};

}  // namespace

DaySection daySectionFromDateTime(const DateTime& time) {
  const DateTime local = time.toLocal();
  if (!isToday(local)) return DaySection::none;
  return sectionOfHour(local.hour());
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

ChatMessageProvider::ChatMessageProvider()
    : SingleChatListModel(kTag, false, &chatMessageProviderLogger) {
  listenToMessagesProvider();
}

ChatMessageProvider::~ChatMessageProvider() = default;

void ChatMessageProvider::setWindowForTests(const Window& window) {
  currentWindow = window.held > 0 ? window : kDefaultWindow;
}

ChatMessageProvider::Window ChatMessageProvider::window() {
  return currentWindow;
}

void ChatMessageProvider::providerChanged() {
  if (_chat) {
    const QStringList orphans = MessagesDbProvider::instance().orphans();
    for (const QString& guid : orphans) {
      chatMessageProviderLogger.fine(QStringLiteral("_providerChanged: Add orphan ") + guid);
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
  rowsChanged(0);
  _elements.clear();
  _items.clear();
  _lastReadPosition = -1;
  // The fill under way belongs to the previous chat.
  ++_build;
  _filled = false;
  _wholeChatHeld = false;
  _prefetching = false;
  _touched.clear();
  _unloadable.clear();
}

QCoro::Task<> ChatMessageProvider::completeLoad(std::shared_ptr<Life> life,
                                                std::shared_ptr<Chat> chat) {
  auto& messages = MessagesDbProvider::instance();
  // This build supersedes the one under way and its fill.
  const quint64 build = ++_build;
  MessagesDbProvider::MessageQuery pinnedQuery;
  pinnedQuery.chatGuid = chat->guid();
  pinnedQuery.pinned = true;
  pinnedQuery.sortAsc = true;
  const auto pinned = co_await messages.loadMessagesForChat(pinnedQuery);
  if (!isCurrent(life, build)) co_return;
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
  // The text filter needs the contents, so it waits for all messages; otherwise the first
  // screens of rows come first, whatever the chat's length.
  const bool filtered = _messageFilter.has_value();
  std::optional<int> limit;
  if (!filtered) limit = kFirstRows;
  auto entries = co_await messages.loadIndexRowsForChat(infoQuery, limit);
  if (!isCurrent(life, build)) co_return;
  const bool complete = !limit || int(entries.size()) < *limit;

  if (_starred.value_or(false)) {
    _hasStarredMessages = !entries.empty();
  } else {
    co_await checkForStarredMessages();
    if (!isCurrent(life, build)) co_return;
  }
  if (_scheduled.value_or(false)) {
    _hasScheduledMessages = !entries.empty();
  } else {
    co_await checkForScheduledMessages();
    if (!isCurrent(life, build)) co_return;
  }

  // Until this build's fill ends, a row without its message is read at once: with the previous
  // build's state a row that cannot be read would only ask for another build, which would list
  // it again, without end.
  _filled = false;
  _wholeChatHeld = false;
  QStringList guids;
  guids.reserve(qsizetype(entries.size()));
  for (const IndexRow& entry : entries) {
    if (!isTempKey(entry.guid)) guids << entry.guid;
  }
  // The messages of the first screen, and a screen more, are there with the rows.
  const QStringList firstGuids = filtered ? guids : guids.mid(0, kFirstMessages);
  const bool loaded = co_await fillMessages(life, build, firstGuids);
  if (!loaded) co_return;
  buildRows(entries);
  if (!entries.empty()) {
    const bool counted = co_await recalculateUnreadCount(life, build);
    if (!counted) co_return;
  }
  // The separator stands above the oldest unread message; with unread rows beyond the first
  // screens its place is not among these rows.
  if (!complete && _chat) {
    const auto unreadHere = std::count_if(entries.begin(), entries.end(), [](const auto& entry) {
      return !entry.isFromMe && !entry.isReadByMe;
    });
    if (_chat->unread.value_or(0) > unreadHere) {
      const auto separator = std::find_if(_rows.begin(), _rows.end(), [](const Row& row) {
        return row.second.type == MessageType::separator;
      });
      if (separator != _rows.end()) {
        const int at = int(separator - _rows.begin());
        _rows.erase(separator);
        if (!_unchangedRows.empty()) _unchangedRows.back() = std::min(_unchangedRows.back(), at);
      }
    }
  }
  streamBuilt(*chat);
  if (!complete) {
    co_await wholeIndexReleased();
    if (!isCurrent(life, build)) co_return;
    // A chat left meanwhile stops stepping its index. Named, not a temporary of the co_await.
    const std::weak_ptr<Life> weakLife = life;
    const std::function<bool()> stillWanted = [weakLife, this, build] {
      const auto alive = weakLife.lock();
      return alive && isCurrent(alive, build);
    };
    entries = co_await messages.loadIndexRowsForChat(infoQuery, std::nullopt, stillWanted);
    if (!isCurrent(life, build)) co_return;
    buildRows(entries);
    _extendsFirstScreens = true;
    streamBuilt(*chat);
    // A listener may have started a new build.
    if (!isCurrent(life, build)) co_return;
    // The fill's list after the rows: it does not stand between the query and the rows.
    guids.clear();
    guids.reserve(qsizetype(entries.size()));
    for (const IndexRow& entry : entries) {
      if (!isTempKey(entry.guid)) guids << entry.guid;
    }
  }
  if (filtered) {
    _filled = true;
    _wholeChatHeld = true;
    co_return;
  }
  guids.remove(0, std::min(guids.size(), qsizetype(kFirstMessages)));
  // The newest messages of the window; the others are read as their rows are reached.
  const qsizetype rest = std::max<qsizetype>(0, currentWindow.fill - kFirstMessages);
  const bool wholeChat = guids.size() <= rest;
  if (!wholeChat) guids.resize(rest);
  runDetached(fillRest(life, build, std::move(guids), wholeChat), QStringLiteral("fillMessages"));
}

void ChatMessageProvider::warmUpFirstOpen(const QString& chatGuid, FirstScreensCached then) {
  std::optional<QFuture<void>> pagesRead;
  try {
    pagesRead =
        MessagesDbProvider::instance().warmFirstScreens(chatGuid, kFirstRows, kFirstMessages);
  } catch (const DatabaseError&) {
    // No account open: nothing to read ahead.
  }
  if (!pagesRead) return;
  runDetached(cacheFirstScreens(QString(chatGuid), std::move(*pagesRead), AccountTicket::capture(),
                                std::move(then)),
              QStringLiteral("warmUpFirstOpen"));
}

void ChatMessageProvider::holdWholeIndex(std::chrono::milliseconds bound) {
  releaseWholeIndex();
  _wholeIndexHold = std::make_shared<QPromise<void>>();
  _wholeIndexHold->start();
  _wholeIndexBound = bound;
}

void ChatMessageProvider::releaseWholeIndex() {
  if (!_wholeIndexHold) return;
  _wholeIndexHold->finish();
  _wholeIndexHold.reset();
}

QCoro::Task<> ChatMessageProvider::wholeIndexReleased() {
  if (!_wholeIndexHold) co_return;
  QFuture<void> released = _wholeIndexHold->future();
  if (released.isFinished()) co_return;
  // Counted from the first screens: however long they took, the view has that long to draw.
  QTimer::singleShot(_wholeIndexBound, QCoreApplication::instance(),
                     [weak = std::weak_ptr<QPromise<void>>(_wholeIndexHold)] {
                       if (auto held = weak.lock()) held->finish();
                     });
  co_await released;
}

void ChatMessageProvider::streamBuilt(const Chat& chat) {
  _isDirty = false;
  _isLoading = false;
  _isLoaded = true;
  notifyListeners(QStringLiteral("Message stream built"));
  chatMessageProviderLogger.info(
      QStringLiteral("loadMessages: ") + chat.guid() +
      QStringLiteral(" -> itemCount = %1, pinned = %2").arg(_rows.size()).arg(_pinned.size()));
}

QCoro::Task<bool> ChatMessageProvider::fillMessages(std::shared_ptr<Life> life, quint64 build,
                                                    QStringList guids) {
  auto& messages = MessagesDbProvider::instance();
  const AccountTicket account = AccountTicket::capture();
  const std::weak_ptr<Life> weakLife = life;
  // Asked once a batch is decoded: nothing of a previous chat or account enters the cache.
  const auto stillWanted = [weakLife, this, build, account] {
    const auto alive = weakLife.lock();
    return alive && isCurrent(alive, build) && account.stillCurrent();
  };
  for (qsizetype begin = 0; begin < guids.size(); begin += kFillBatch) {
    const QStringList batch = guids.mid(begin, kFillBatch);
    const auto loaded = co_await messages.cacheMessages(batch, stillWanted);
    if (!stillWanted()) co_return false;
    QSet<QString> found;
    found.reserve(qsizetype(loaded.size()));
    for (const auto& message : loaded) {
      const QString& guid = message->guid();
      found.insert(guid);
      _unloadable.remove(guid);
      // A message the items hold came through its listener and is at least as new.
      if (_elements.contains(guid)) continue;
      putMessage(guid, message);
      listenToMessage(guid);
    }
    for (const QString& guid : batch) {
      if (!found.contains(guid) && !_unloadable.contains(guid)) {
        chatMessageProviderLogger.warning(QStringLiteral("_messageWithGuid: Failed for ") + guid);
        _unloadable.insert(guid);
      }
    }
  }
  co_return true;
}

QCoro::Task<> ChatMessageProvider::fillRest(std::shared_ptr<Life> life, quint64 build,
                                            QStringList guids, bool wholeChat) {
  const qsizetype unloadable = _unloadable.size();
  const bool filled = co_await fillMessages(life, build, std::move(guids));
  if (!filled) co_return;
  _filled = true;
  _wholeChatHeld = wholeChat;
  chatMessageProviderLogger.fine(QStringLiteral("fillMessages: %1 messages").arg(_touched.size()));
  trimWindow();
  // Rows whose messages turned out unreadable leave the list.
  if (_unloadable.size() != unloadable) setIsDirty(true);
}

void ChatMessageProvider::prefetchAround(int index) {
  // While the fill is under way it brings the messages itself.
  if (_prefetching || !_filled || _wholeChatHeld || !_chat) return;
  const int from = std::max(0, index - currentWindow.reach);
  const int to = std::min(int(_rows.size()), index + currentWindow.reach + 1);
  QStringList guids;
  for (int i = from; i < to; ++i) {
    if (messageMissingAt(i)) guids << _rows[std::size_t(i)].first;
  }
  if (guids.isEmpty()) return;
  _prefetching = true;
  runDetached(prefetch(_life, _build, std::move(guids)), QStringLiteral("prefetch"));
}

void ChatMessageProvider::prefetchAhead(int index) {
  if (_prefetching || !_filled || _wholeChatHeld || !_chat) return;
  const int lead = std::max(1, currentWindow.reach / 2);
  if (messageMissingAt(index + lead) || messageMissingAt(index - lead)) prefetchAround(index);
}

bool ChatMessageProvider::messageMissingAt(int index) const {
  if (index < 0 || index >= int(_rows.size())) return false;
  const Row& row = _rows[std::size_t(index)];
  if (row.second.type != MessageType::chatMessage || isTempKey(row.first)) return false;
  return !_elements.contains(row.first) && !_unloadable.contains(row.first);
}

QCoro::Task<> ChatMessageProvider::prefetch(std::shared_ptr<Life> life, quint64 build,
                                            QStringList guids) {
  const qsizetype unloadable = _unloadable.size();
  const bool done = co_await fillMessages(life, build, std::move(guids));
  if (!life->alive) co_return;
  _prefetching = false;
  if (!done || !isCurrent(life, build)) co_return;
  trimWindow();
  if (_unloadable.size() != unloadable) setIsDirty(true);
}

bool ChatMessageProvider::heldOnlyHere(const QString& key) const {
  const auto found = _elements.constFind(key);
  if (found == _elements.cend()) return false;
  const auto* message = std::get_if<std::shared_ptr<ChatMessage>>(&*found);
  if (!message || !*message) return false;
  long ours = 1;
  if (const auto item = MessagesDbProvider::instance().cache().item(key);
      item && item->object().get() == message->get()) {
    ++ours;
  }
  if (const auto item = _items.constFind(key); item != _items.cend() && *item == *message) ++ours;
  return message->use_count() <= ours;
}

void ChatMessageProvider::trimWindow() {
  const qsizetype held = currentWindow.held;
  if (_touched.size() <= held) return;
  std::vector<std::pair<quint64, QString>> byAge;
  byAge.reserve(std::size_t(_touched.size()));
  for (auto it = _touched.cbegin(); it != _touched.cend(); ++it) byAge.emplace_back(*it, it.key());
  std::sort(byAge.begin(), byAge.end());
  // Down to three quarters, so that the next trim is a few hundred rows away.
  const qsizetype keep = held * 3 / 4;
  QStringList dropped;
  for (const auto& [stamp, key] : byAge) {
    if (_touched.size() <= keep) break;
    // The pinned messages stay followed for the pinned bar.
    if (_pinned.contains(key) || !heldOnlyHere(key)) continue;
    _elements.remove(key);
    _items.remove(key);
    _touched.remove(key);
    stopListeningToMessage(key);
    dropped << key;
  }
  if (!dropped.isEmpty()) {
    _wholeChatHeld = false;
    MessagesDbProvider::instance().cache().releaseItems(dropped);
    chatMessageProviderLogger.fine(
        QStringLiteral("trimWindow: %1 dropped, %2 held").arg(dropped.size()).arg(_touched.size()));
  }
}

bool ChatMessageProvider::matchesFilter(const ChatMessage& message) const {
  if (!_messageFilter) return true;
  // The text the chat list shows for the message: its words, or its file's description.
  return chatMessagePlainTextContent(message).toUpper().contains(*_messageFilter);
}

void ChatMessageProvider::putMessage(const QString& key, std::shared_ptr<ChatMessage> message) {
  // The elements alone hold the messages: a second table of a long chat's messages would cost
  // as much again.
  _elements.insert(key, std::move(message));
  _touched.insert(key, ++_touch);
}

std::shared_ptr<ChatMessage> ChatMessageProvider::heldMessage(const QString& key) const {
  const auto found = _elements.constFind(key);
  if (found == _elements.cend()) return nullptr;
  const auto* message = std::get_if<std::shared_ptr<ChatMessage>>(&*found);
  return message ? *message : nullptr;
}

int ChatMessageProvider::unchangedRowsSince(quint64 generation) const {
  if (generation > _rowsGeneration) return 0;
  const quint64 steps = _rowsGeneration - generation;
  if (steps > _unchangedRows.size()) return 0;
  int unchanged = int(_rows.size());
  for (auto it = _unchangedRows.end() - std::ptrdiff_t(steps); it != _unchangedRows.end(); ++it)
    unchanged = std::min(unchanged, *it);
  return unchanged;
}

void ChatMessageProvider::rowsChanged(int unchanged) {
  ++_rowsGeneration;
  _extendsFirstScreens = false;
  _unchangedRows.push_back(unchanged);
  if (_unchangedRows.size() > kRowHistory) _unchangedRows.erase(_unchangedRows.begin());
}

namespace {

// A row that shows the same as before: the same message, or a chip of the same time.
bool sameRow(const ChatMessageProvider::Row& a, const ChatMessageProvider::Row& b) {
  if (a.second.type != b.second.type) return false;
  if (a.second.type == MessageType::chatMessage) return a.first == b.first;
  return a.second.sendDate == b.second.sendDate;
}

}  // namespace

void ChatMessageProvider::buildRows(const std::vector<IndexRow>& entries) {
  const std::vector<Row> previous = std::move(_rows);
  _rows.clear();
  const qint64 today = localDayOf(DateTime::now()).day;
  // A chip's section of today is another one tomorrow.
  const bool sameDay = std::exchange(_rowsDay, today) == today;
  const auto unchangedAfter = [&] {
    if (!sameDay) return 0;
    const std::size_t count = std::min(previous.size(), _rows.size());
    std::size_t same = 0;
    while (same < count && sameRow(previous[same], _rows[same])) ++same;
    return int(same);
  };
  _lastReadPosition = -1;
  // The chips and the separator of the previous build.
  _elements.removeIf([](const auto& element) {
    return !std::holds_alternative<std::shared_ptr<ChatMessage>>(element.value());
  });
  if (entries.empty()) {
    rowsChanged(0);
    return;
  }
  static const int legacyControl = contentTypeAsInt(MessageContentType::legacyControlMessage);
  const auto sectionOf = [today](const LocalDay& local) {
    return local.day == today ? sectionOfHour(local.hour) : DaySection::none;
  };
  LocalDays days;
  DateTime time = entries.front().sendDate;
  LocalDay timeDay = days.of(time);
  DaySection section = sectionOf(timeDay);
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
    const IndexRow& entry = entries[std::size_t(i)];
    const QString& key = entry.guid;
    if (isTempKey(key)) continue;
    // Unreadable when the fill met it, and not saved anew since.
    if (_unloadable.contains(key) && !MessagesDbProvider::instance().loadMessageSync(key, false)) {
      continue;
    }
    const DateTime rowTime = entry.sendDate;
    if (entry.contentType == legacyControl) continue;
    if (_messageFilter) {
      const auto message = heldMessage(key);
      if (!message || !matchesFilter(*message)) continue;
    }
    if (!entry.isFromMe && !entry.isReadByMe) {
      const GuidType kind = guidType(key);
      if ((kind == GuidType::privateMessage || kind == GuidType::groupMessage) && lastRead < i) {
        lastRead = i;
      }
    }
    const LocalDay rowDay = days.of(rowTime);
    const DaySection rowSection = sectionOf(rowDay);
    if (section == DaySection::none) {
      if (rowDay.day != timeDay.day) appendChip(time, DaySection::none);
    } else if (section != rowSection) {
      appendChip(time, section);
    }
    section = rowSection;
    MessageInfo row;
    row.messageGuid = key;
    row.chatGuid = chatGuid;
    row.sendDate = rowTime;
    row.isReadByMe = true;
    row.type = MessageType::chatMessage;
    row.isFromMe = entry.isFromMe;
    rows.emplace_back(key, std::move(row));
    time = rowTime;
    timeDay = rowDay;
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
  if (entries.size() > 1) time = entries.back().sendDate;
  appendChip(time, section);
  _rows = std::move(rows);
  rowsChanged(unchangedAfter());
  chatMessageProviderLogger.info(QStringLiteral("_buildChatStream: length = %1").arg(_rows.size()));
}

QCoro::Task<bool> ChatMessageProvider::recalculateUnreadCount(std::shared_ptr<Life> life,
                                                              quint64 build) {
  auto chat = _chat;
  auto* controller = ChatControllerSource::instance();
  if (!chat || !controller) co_return true;
  controller->saveChat(chat, false);
  const qint64 count = co_await controller->recalculateTotalUnreadCount(chat->guid());
  if (!isCurrent(life, build)) co_return false;
  chatMessageProviderLogger.fine(QStringLiteral("_buildChatStream: unreadCount = %1").arg(count));
  chat->setUnreadCount(count);
  controller->saveChat(chat, false);
  co_return true;
}

std::optional<MessageRowElement> ChatMessageProvider::messageAtIndex(int index, bool withState) {
  if (_rows.empty()) {
    if (withState) {
      chatMessageProviderLogger.warning(
          QStringLiteral("messageAtIndex: %1 _chatMessageItemInfos.isEmpty").arg(index));
    } else {
      chatMessageProviderLogger.fine(
          QStringLiteral("messageAtIndex: %1 _chatMessageItemInfos.isEmpty - just probing")
              .arg(index));
    }
    return std::nullopt;
  }
  if (index < 0) {
    if (!withState) {
      chatMessageProviderLogger.fine(QStringLiteral("messageAtIndex: index < 0 - just probing"));
      return std::nullopt;
    }
    chatMessageProviderLogger.warning(QStringLiteral("messageAtIndex: index < 0"));
    setIsDirty(true);
    return std::nullopt;
  }
  if (index >= int(_rows.size())) {
    if (!withState) return std::nullopt;
    chatMessageProviderLogger.warning(QStringLiteral("messageAtIndex: index > #items"));
    setIsDirty(true);
    return std::nullopt;
  }
  const QString key = _rows[std::size_t(index)].first;
  if (auto found = _elements.constFind(key); found != _elements.cend()) {
    if (auto touched = _touched.find(key); touched != _touched.end()) *touched = ++_touch;
    // Copied first: a prefetch served from the cache at once changes the items.
    MessageRowElement element = *found;
    prefetchAhead(index);
    return element;
  }
  auto& messages = MessagesDbProvider::instance();
  const auto reached = [&](const std::shared_ptr<ChatMessage>& message) {
    putMessage(key, message);
    listenToMessage(key);
    prefetchAround(index);
    trimWindow();
    return MessageRowElement(message);
  };
  if (auto cached = messages.loadMessageSync(key, false)) {
    // Only while the whole chat is held is a message row without its element unexpected.
    if (_wholeChatHeld && withState && !_isDirty) setIsDirty(true);
    return reached(cached);
  }
  // A row the fill has not reached, or outside the window: its one row is read now, the screen
  // waits for nothing.
  const bool readNow = !_wholeChatHeld && !isTempKey(key);
  if (readNow) {
    if (auto message = messages.loadMessageNow(key)) return reached(message);
  }
  // A neighbour's probe changes nothing: no load and no reload.
  if (!withState) return std::nullopt;
  runDetached(messageWithGuid(key), QStringLiteral("_messageWithGuid"));
  chatMessageProviderLogger.warning(
      QStringLiteral("messageAtIndex: Failed for index = %1").arg(index));
  // Its row does not read: the next build leaves it out (until it is saved anew), instead of
  // listing it again for the next failed read.
  if (readNow) _unloadable.insert(key);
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
  chatMessageProviderLogger.fine(QStringLiteral("loadFilteredMessages: textFilter = '") + text +
                                 QLatin1Char('\''));
  if (!text.isEmpty()) {
    const QString filter = text.toUpper();
    if (filter == _messageFilter) co_return;
    _messageFilter = filter;
  } else {
    if (!_messageFilter) {
      chatMessageProviderLogger.fine(QStringLiteral("loadFilteredMessages: _messageFilter = null"));
      co_return;
    }
    _messageFilter.reset();
  }
  _isLoaded = false;
  co_await loadMessages();
}

void ChatMessageProvider::messageChanged(const QString& key, const CacheObject& object,
                                         ItemState state, MemberLastTouched member) {
  chatMessageProviderLogger.fine(QStringLiteral("_messageChanged called for ") + key +
                                 QStringLiteral(" => ") + enumLogText(state) +
                                 QStringLiteral(" (") + enumLogText(member) + QStringLiteral(")"));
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
  chatMessageProviderLogger.fine(QStringLiteral("_addMessage: ") + message->guid());
  if (belongsToConversationList(message->guid())) forceReload();
}

QCoro::Task<> ChatMessageProvider::updateMessage(std::shared_ptr<ChatMessage> message) {
  chatMessageProviderLogger.fine(QStringLiteral("_updateMessage: ") + message->guid());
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
      rowsChanged(index);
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
