// The list model of the open conversation: the chat's messages newest first (row 0 at the
// bottom of the screen), a day chip above each group of messages, one last-read separator above
// the oldest unread received message, the pinned messages, and the starred, scheduled and text
// filter modes.
#pragma once

#include "database/providers/messages_db_provider.h"
#include "functions/date_time.h"
#include "middleware/providers/message_list_model.h"
#include "model/message_info.h"

#include <QPromise>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace mervo {

class Chat;

enum class DaySection {
  none,
  earlyMorning,
  morning,
  noonish,
  earlyAfternoon,
  afternoon,
  earlyEvening,
  now
};

template <>
struct EnumInfo<DaySection> {
  static constexpr std::string_view typeName = "DaySection";
  static constexpr auto entries = std::to_array<std::pair<DaySection, std::string_view>>({
      {DaySection::none, "none"},
      {DaySection::earlyMorning, "earlyMorning"},
      {DaySection::morning, "morning"},
      {DaySection::noonish, "noonish"},
      {DaySection::earlyAfternoon, "earlyAfternoon"},
      {DaySection::afternoon, "afternoon"},
      {DaySection::earlyEvening, "earlyEvening"},
      {DaySection::now, "now"},
  });
};

// None for a time that is not today, else the part of today by the local hour.
DaySection daySectionFromDateTime(const DateTime& time);

// What a day chip row shows.
struct DateChip {
  DateTime date;
  DaySection section = DaySection::none;
};

struct LastReadSeparator {};

// The element of one row.
using MessageRowElement = std::variant<std::shared_ptr<ChatMessage>, DateChip, LastReadSeparator>;

class ChatMessageProvider final : public SingleChatListModel {
 public:
  using Row = std::pair<QString, MessageInfo>;

  static ChatMessageProvider& instance();
  // Tests and the benchmark make their own.
  ChatMessageProvider();
  ~ChatMessageProvider() override;

  // How many of a chat's messages are held: the newest `fill` come after the rows, at most
  // `held` stay (more only while someone else holds them), and a row read on demand brings the
  // messages of `reach` rows on either side.
  struct Window {
    int fill = 0;
    int held = 0;
    int reach = 0;
  };
  static void setWindowForTests(const Window& window);
  static Window window();

  QCoro::Task<> loadFilteredMessages(QString text);
  void setStarred(std::optional<bool> value);
  void setScheduled(std::optional<bool> value);
  std::optional<bool> starred() const { return _starred; }
  std::optional<bool> scheduled() const { return _scheduled; }

  std::optional<MessageRowElement> messageAtIndex(int index, bool withState = true);
  std::optional<QString> messageGuidAtIndex(int index);
  int indexOfMessageGuid(const QString& key) const;
  bool hasPinnedMessages() const { return !_pinned.empty(); }
  int pinnedMessageCount() const { return int(_pinned.size()); }
  QCoro::Task<> checkForStarredMessages();
  QCoro::Task<> checkForScheduledMessages();

  bool hasStarredMessages() const { return _hasStarredMessages; }
  bool hasScheduledMessages() const { return _hasScheduledMessages; }
  int rowCount() const { return int(_rows.size()); }
  // The fill after the rows is done: the newest messages (a short chat's all) are in the cache
  // and the items.
  bool isFilled() const { return _filled; }
  // Every listed message is held, so a row without its message is a fault.
  bool holdsWholeChat() const { return _wholeChatHeld; }
  int heldMessageCount() const { return int(_touched.size()); }
  const std::vector<Row>& rows() const { return _rows; }
  // Counts the changes of the rows. The leading rows that are still the same as they were at
  // `generation` (all, for the current one; none once that generation is too old to tell).
  quint64 rowsGeneration() const { return _rowsGeneration; }
  int unchangedRowsSince(quint64 generation) const;
  // The latest rows are a long chat's whole index, which followed its first screens in the same
  // build: nothing but older rows (and the chips and separator among them) came.
  bool rowsExtendTheFirstScreens() const { return _extendsFirstScreens; }
  QStringList itemKeys() const { return _elements.keys(); }
  const std::map<QString, std::shared_ptr<ChatMessage>>& pinnedMessages() const { return _pinned; }

  // The pages that opening the chat reads first are brought into the system's cache by a worker,
  // then the messages of its first screens into the messages' cache; `then` gets those messages,
  // newest first, unless the account changed meanwhile.
  using FirstScreensCached = std::function<void(std::vector<std::shared_ptr<ChatMessage>>)>;
  static void warmUpFirstOpen(const QString& chatGuid, FirstScreensCached then = {});

  // A long chat's whole index, which follows its first screens, is stepped on the event loop's
  // thread: a view that is about to draw those screens holds it back until its first frame
  // (released by the view, or `bound` after the first screens).
  void holdWholeIndex(std::chrono::milliseconds bound);
  void releaseWholeIndex();

 private:
  void reset() override;
  void providerChanged() override;
  void messageChanged(const QString& key, const CacheObject& object, ItemState state,
                      MemberLastTouched member) override;
  void addMessage(const std::shared_ptr<ChatMessage>& message);
  QCoro::Task<> updateMessage(std::shared_ptr<ChatMessage> message);
  using IndexRow = MessagesDbProvider::IndexRow;

  QCoro::Task<> completeLoad(std::shared_ptr<Life> life, std::shared_ptr<Chat> chat) override;
  // Whether the build `build` is still the one under way for this model.
  bool isCurrent(const std::shared_ptr<Life>& life, quint64 build) const {
    return life->alive && build == _build;
  }
  void buildRows(const std::vector<IndexRow>& entries);
  QCoro::Task<> wholeIndexReleased();
  QCoro::Task<bool> recalculateUnreadCount(std::shared_ptr<Life> life, quint64 build);
  void streamBuilt(const Chat& chat);
  // Brings the messages of the GUIDs into the cache and the items, in batches decoded in worker
  // threads; false when the build was superseded meanwhile.
  QCoro::Task<bool> fillMessages(std::shared_ptr<Life> life, quint64 build, QStringList guids);
  QCoro::Task<> fillRest(std::shared_ptr<Life> life, quint64 build, QStringList guids,
                         bool wholeChat);
  // A row read on demand: the messages of the rows around it come in the background.
  void prefetchAround(int index);
  // A row read from the items: once the rows half the reach away lack their messages, those
  // around it come in the background, so that a scroll reaches rows that are read already.
  void prefetchAhead(int index);
  bool messageMissingAt(int index) const;
  QCoro::Task<> prefetch(std::shared_ptr<Life> life, quint64 build, QStringList guids);
  // Drops the messages used longest ago once more than the window's are held; a message that
  // someone else still holds stays, so that a message read again is the same object.
  void trimWindow();
  bool heldOnlyHere(const QString& key) const;
  bool matchesFilter(const ChatMessage& message) const;
  void putMessage(const QString& key, std::shared_ptr<ChatMessage> message);
  std::shared_ptr<ChatMessage> heldMessage(const QString& key) const;

  // The rows changed; the first `unchanged` of them are as before.
  void rowsChanged(int unchanged);

  std::vector<Row> _rows;
  quint64 _rowsGeneration = 0;
  // The unchanged leading rows of the latest generations, newest last.
  std::vector<int> _unchangedRows;
  // The local day the chips' sections were taken for.
  qint64 _rowsDay = 0;
  bool _extendsFirstScreens = false;
  QHash<QString, MessageRowElement> _elements;
  std::map<QString, std::shared_ptr<ChatMessage>> _pinned;
  bool _hasStarredMessages = false;
  bool _hasScheduledMessages = false;
  std::optional<bool> _starred;
  std::optional<bool> _scheduled;
  std::optional<QString> _messageFilter;
  int _lastReadPosition = -1;
  std::shared_ptr<AsyncMutex> _rowMutex = std::make_shared<AsyncMutex>();
  // Counts the builds; a build and its fill stop once another one started (or the chat changed).
  quint64 _build = 0;
  // The fill of the current build is done.
  bool _filled = false;
  bool _wholeChatHeld = false;
  bool _prefetching = false;
  // When each held message was last asked for.
  QHash<QString, quint64> _touched;
  quint64 _touch = 0;
  // Messages of this chat whose rows do not decode: not listed, and not tried again.
  QSet<QString> _unloadable;
  std::shared_ptr<QPromise<void>> _wholeIndexHold;
  std::chrono::milliseconds _wholeIndexBound{0};
};

// A message of the conversation list: private, group, internal priority one or channel kind.
bool belongsToConversationList(const QString& messageGuid);

}  // namespace mervo
