// A chat of 100,000 messages: opening it in the chat stream model (the first rows, all rows,
// the fill of the messages cache), a page in the middle, and marking the chat read; each figure
// beside its reference measured in the same run. Run it in a release build; the summary at the
// end says which figures were met.
#include "bench_support.h"
#include "database/database_manager.h"
#include "database/database_schema.h"
#include "database/providers/messages_db_provider.h"
#include "database/store_hooks.h"
#include "database/store_paths.h"
#include "functions/guid_functions.h"
#include "functions/logger.h"
#include "middleware/preferences/preferences_manager.h"
#include "middleware/providers/chat_message_provider.h"
#include "middleware/providers/list_model_services.h"
#include "model/account_info.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "security/aes_crypto.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <QFile>

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace mervo {
namespace {

constexpr int kMessages = 100'000;
constexpr int kPage = 50;
const QString kChat = QStringLiteral("0:{bench-chat}");
const QString kPartner = QStringLiteral("0:{bench-partner}");

class Accounts : public CurrentAccountSource {
 public:
  bool hasCurrentAccount() const override { return true; }
  std::optional<QString> currentAccountGuid() const override { return guid; }
  std::shared_ptr<AccountDatabaseInstance> currentAccountDatabase() const override {
    return database;
  }
  bool hasAccounts() const override { return true; }
  QString guid;
  std::shared_ptr<AccountDatabaseInstance> database;
};

class NoPause : public AppPauseSource {
 public:
  bool appIsPausing() const override { return false; }
};

using bench::msSince;
using bench::report;
using bench::run;

void spinUntil(const std::function<bool()>& predicate) {
  QEventLoop loop;
  QTimer poll;
  // Not 0: a busy poll would count as the event loop's own CPU time.
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (predicate()) loop.quit();
  });
  poll.start();
  if (!predicate()) loop.exec();
}

// One store with the chat, made once for all benchmarks.
struct Store {
  Store() {
    Logger::setLevel(LogLevel::Warning);
    store_paths::setSupportDirectory(dir.path());
    store_paths::setPackageName(QStringLiteral("net.mervo.bench"));
    PreferencesManager::instance().resetForTests(dir.filePath(QStringLiteral("prefs.json")));
    CurrentAccountSource::setInstance(&accounts);
    AppPauseSource::setInstance(&pause);
    accounts.guid = ovNewGuid(GuidType::account);
    AccountInfo info(accounts.guid);
    info.setLocalCrypto(AesCrypto(QByteArray(32, '\x11'), QByteArray(16, '\x22')));
    accounts.database = run(DatabaseManager::instance().databaseForAccount(info));
    MessagesDbProvider::instance().initialize();
    fill();
    chat = std::make_shared<Chat>(kChat, true, ChatType::private_);
  }

  void fill() {
    auto& db = *accounts.database->database();
    const qint64 start = 1'700'000'000'000LL;
    SqliteTransaction transaction(db);
    for (int i = 0; i < kMessages; ++i) {
      ChatMessage m(kChat, ovNewGuid(GuidType::privateMessage), ChatMessageType::regularMessage);
      m.chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
      m.chatMessageData->content =
          QByteArray("A message of a few words, number ") + QByteArray::number(i);
      if (i % 2 == 0) m.senderGuid = kPartner;
      m.sendDate = DateTime::fromMillisecondsSinceEpoch(start + qint64(i) * 60'000, true);
      SqlRow columns = messageIndexColumns(m, start);
      columns.set(
          QStringLiteral("data"),
          sqlBlob(*accounts.database->encryptDatabaseRepresentation(toJsonText(m.toJson()))));
      db.execute(insertStatement(u"messages", columns), [&] {
        SqlParams params;
        for (const auto& [name, value] : columns) params.push_back(value);
        return params;
      }());
    }
    transaction.commit();
  }

  QTemporaryDir dir;
  Accounts accounts;
  NoPause pause;
  std::shared_ptr<Chat> chat;
};

// Kept to the end on purpose (its database must outlive every benchmark); its folder goes at
// the end of the run, see removeStore.
Store* g_store = nullptr;

Store& store() {
  if (!g_store) g_store = new Store();
  return *g_store;
}

// The chat's unread count as the application's chat controller makes it.
class Controller : public ChatControllerSource {
 public:
  std::shared_ptr<Chat> chatWithGuid(const QString&) const override { return nullptr; }
  bool saveChat(std::shared_ptr<Chat>, bool) override { return true; }
  QCoro::Task<qint64> recalculateTotalUnreadCount(std::optional<QString> chatGuid) override {
    const int count = co_await MessagesDbProvider::instance().numMessagesOfType(
        std::move(chatGuid), std::nullopt, std::nullopt, true);
    co_return count;
  }
  QCoro::Task<bool> hasChatStarredMessages(std::shared_ptr<Chat> chat) override {
    const int count =
        co_await MessagesDbProvider::instance().numMessagesOfType(chat->guid(), std::nullopt, true);
    co_return count > 0;
  }
  QCoro::Task<bool> hasChatScheduledMessages(std::shared_ptr<Chat> chat) override {
    const int count = co_await MessagesDbProvider::instance().numMessagesOfType(chat->guid(), true);
    co_return count > 0;
  }
};

// The longest stretch the event loop spent without coming back to its queue: a zero timer
// fires whenever the loop is free, so the widest gap between two firings is the longest step.
class StepWatch {
 public:
  StepWatch() {
    _timer.setInterval(0);
    QObject::connect(&_timer, &QTimer::timeout, [this] {
      const auto now = std::chrono::steady_clock::now();
      _longest = std::max(_longest, std::chrono::duration<double, std::milli>(now - _last).count());
      _last = now;
    });
  }
  void start() {
    _longest = 0;
    _last = std::chrono::steady_clock::now();
    _timer.start();
  }
  double stop() {
    _timer.stop();
    return _longest;
  }

 private:
  QTimer _timer;
  std::chrono::steady_clock::time_point _last;
  double _longest = 0;
};

// Before the open and before its reference alike, as after an account switch: no checkpoint
// under way, the log copied into the file, the connection's page cache emptied and the file
// dropped from the system's.
void coldCaches(SqliteDatabase& db) {
  db.waitForCheckpoint();
  db.query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
  db.query(QStringLiteral("PRAGMA shrink_memory"));
  bench::dropFromPageCache(db.path());
  bench::dropFromPageCache(db.path() + QStringLiteral("-wal"));
}

// The plain query of the rows' index columns, read column by column.
double plainIndexQueryMs(SqliteDatabase& db) {
  const auto start = std::chrono::steady_clock::now();
  SqliteStatement statement =
      db.prepare(QStringLiteral("SELECT guid, sendDate, readDate, isFromMe, contentType FROM "
                                "messages WHERE chatGuid = ? ORDER BY sendDate DESC"));
  statement.bindAll({sqlText(kChat)});
  qint64 sum = 0;
  while (statement.step()) {
    benchmark::DoNotOptimize(statement.columnTextBytes(0));
    sum += statement.columnInt(1) + statement.columnInt(2) + statement.columnInt(3) +
           statement.columnInt(4);
  }
  benchmark::DoNotOptimize(sum);
  return msSince(start);
}

// The plain read of what the open shows first: the chat's newest 200 index rows, then the data
// of the newest 100 by their GUIDs, as the messages cache reads them. From cold caches it is the
// disk's share of the open.
double plainFirstRowsMs(SqliteDatabase& db) {
  const auto start = std::chrono::steady_clock::now();
  SqliteStatement rows = db.prepare(
      QStringLiteral("SELECT guid, sendDate, readDate, isFromMe, contentType FROM messages WHERE "
                     "chatGuid = ? ORDER BY sendDate DESC, rowid DESC LIMIT 200"));
  rows.bindAll({sqlText(kChat)});
  QStringList guids;
  while (rows.step()) {
    if (guids.size() < 100) guids << rows.columnText(0);
  }
  SqliteStatement data = db.prepare(QStringLiteral("SELECT data FROM messages WHERE guid = ?"));
  qint64 bytes = 0;
  for (const QString& guid : std::as_const(guids)) {
    data.reset();
    data.bindAll({sqlText(guid)});
    while (data.step()) bytes += data.columnBlob(0).size();
  }
  benchmark::DoNotOptimize(bytes);
  return msSince(start);
}

// A file written before the added indexes, opened once: how long making them takes on the chat.
void BM_AddedIndices(benchmark::State& state) {
  auto& db = *store().accounts.database->database();
  for (auto _ : state) {
    state.PauseTiming();
    db.execute(QStringLiteral("DROP INDEX IF EXISTS chat_unread_index"));
    db.execute(QStringLiteral("DROP INDEX IF EXISTS chat_send_date_index"));
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    createAddedIndices(db);
    const double ms = msSince(start);
    state.PauseTiming();
    const auto made = db.query(
        QStringLiteral("SELECT name FROM sqlite_master WHERE name IN ('chat_unread_index', "
                       "'chat_send_date_index')"));
    report(state, "added_indices_ms", ms, "ms",
           "once per file written before them; " + std::to_string(made.size()) + " of 2 made",
           made.size() == 2);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AddedIndices)->Unit(benchmark::kMillisecond)->Iterations(3);

// A cold cache each time, as after an account switch (its reference from cold caches as well):
// the first rows, all rows, a page in the middle before the fill reached it, the fill with its
// longest step, and the memory it took.
void BM_OpenChat(benchmark::State& state) {
  auto& s = store();
  Controller controller;
  ChatControllerSource::setInstance(&controller);
  for (auto _ : state) {
    state.PauseTiming();
    auto& db = *s.accounts.database->database();
    coldCaches(db);
    const double reference = plainIndexQueryMs(db);
    coldCaches(db);
    const double firstRowsReference = plainFirstRowsMs(db);
    MessagesDbProvider::instance().initialize();
    malloc_trim(0);
    coldCaches(db);
    state.ResumeTiming();

    ChatMessageProvider model;
    int builds = 0;
    double firstMs = 0;
    double allMs = 0;
    int firstRows = 0;
    int firstShown = 0;
    StepWatch steps;
    std::chrono::steady_clock::time_point start;
    const ChangeSubscription listening(&model, [&] {
      ++builds;
      if (builds == 1) {
        firstMs = msSince(start);
        firstRows = model.rowCount();
        const QStringList shown = model.itemKeys();
        for (int i = 0; i < std::min(model.rowCount(), kPage); ++i) {
          if (shown.contains(*model.messageGuidAtIndex(i))) ++firstShown;
        }
      }
      if (model.rowCount() > kMessages) allMs = msSince(start);
    });
    start = std::chrono::steady_clock::now();
    model.setChat(s.chat);
    spinUntil([&] { return allMs > 0; });
    const auto fillBegin = std::chrono::steady_clock::now();

    // A page in the middle, read before the fill got there.
    const auto pageStart = std::chrono::steady_clock::now();
    const int middle = model.rowCount() / 2;
    int shown = 0;
    for (int i = middle; i < middle + kPage; ++i) shown += model.messageAtIndex(i) ? 1 : 0;
    const double pageMs = msSince(pageStart);

    steps.start();
    spinUntil([&] { return model.isFilled(); });
    const double longestStep = steps.stop();
    const double fillMs = msSince(fillBegin);
    // The same watch over an idle stretch: what the machine's own load adds to any step.
    StepWatch idle;
    idle.start();
    const auto idleStart = std::chrono::steady_clock::now();
    spinUntil([&] { return msSince(idleStart) > 500; });
    const double idleStep = idle.stop();
    state.PauseTiming();
    // The provider holds a window of the chat, not all of it: the memory a held message costs
    // is measured over a page a quarter of the way up, read with the rows around it, once the
    // fill and its transients are gone.
    malloc_trim(0);
    const std::size_t before = mallinfo2().uordblks;
    const int heldBefore = model.heldMessageCount();
    const int quarter = model.rowCount() / 4;
    for (int i = quarter; i < quarter + kPage; ++i) model.messageAtIndex(i);
    const auto settleStart = std::chrono::steady_clock::now();
    spinUntil([&] { return msSince(settleStart) > 300; });
    malloc_trim(0);
    const std::size_t after = mallinfo2().uordblks;
    const int added = model.heldMessageCount() - heldBefore;
    const double perMessage = (double(after) - double(before)) / std::max(1, added);
    state.counters["held"] = model.heldMessageCount();
    state.counters["rows"] = model.rowCount();
    state.counters["first_rows"] = firstRows;
    report(state, "open_ms", firstMs, "ms",
           "<= 50 ms, with " + std::to_string(firstShown) + " of the first " +
               std::to_string(kPage) +
               " rows ready; a plain read of the same rows from the same cold caches " +
               bench::ms(firstRowsReference),
           firstMs <= 50 && firstShown == kPage);
    report(state, "all_rows_ms", allMs, "ms",
           "<= 1.5 x plain index query " + std::to_string(reference) + " ms",
           allMs <= 1.5 * reference);
    report(state, "page_ms", pageMs, "ms",
           "<= 10 ms for " + std::to_string(shown) + " rows in the middle", pageMs <= 10);
    report(state, "fill_ms", fillMs, "ms", "after all rows; reported", true);
    report(state, "fill_longest_step_ms", longestStep, "ms",
           "<= 16 ms; idle event loop's longest gap " + std::to_string(idleStep) + " ms",
           longestStep <= 16);
    report(state, "cache_bytes_per_message", perMessage, "B",
           "<= 1536 B over " + std::to_string(added) + " more held messages",
           perMessage <= 1536 && added > 0);
    state.ResumeTiming();
  }
  ChatControllerSource::setInstance(nullptr);
}
BENCHMARK(BM_OpenChat)->Unit(benchmark::kMillisecond)->Iterations(3);

// The bare rewrite of the unread rows, one by one: decrypt, edit, encrypt, update. With the
// page cache and the checkpoint in a worker that the marking itself has.
double bareMarkReadMs(Store& s) {
  auto& db = *s.accounts.database->database();
  const qint64 cacheSize =
      db.query(QStringLiteral("PRAGMA cache_size")).front().integer(u"cache_size").value_or(-2000);
  db.execute(QStringLiteral("PRAGMA cache_size = -16384"));
  const SqliteCheckpointInWorker checkpoint(db);
  const auto start = std::chrono::steady_clock::now();
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const std::string readDate =
      DateTime::fromMillisecondsSinceEpoch(now, true).toIso8601String().toStdString();
  SqliteTransaction transaction(db);
  const auto rows = db.query(
      QStringLiteral("SELECT guid, data FROM messages WHERE chatGuid = ? AND readDate < 1 AND "
                     "(isFromMe = 0 OR isFromMe IS NULL)"),
      {sqlText(kChat)});
  db.execute(QStringLiteral("UPDATE messages SET readDate = ? WHERE chatGuid = ? AND readDate < 1 "
                            "AND (isFromMe = 0 OR isFromMe IS NULL)"),
             {sqlInt(now), sqlText(kChat)});
  for (const SqlRow& row : rows) {
    auto json = s.accounts.database->decryptedDataMap(row);
    if (!json) continue;
    (*json)["readDate"] = readDate;
    const auto data = s.accounts.database->encryptDatabaseRepresentation(toJsonText(*json));
    db.execute(QStringLiteral("UPDATE messages SET data = ? WHERE guid = ?"),
               {sqlBlob(*data), sqlText(*row.text(u"guid"))});
  }
  transaction.commit();
  const double ms = msSince(start);
  db.execute(QStringLiteral("PRAGMA cache_size = %1").arg(cacheSize));
  return ms;
}

void BM_MarkChatRead(benchmark::State& state) {
  auto& s = store();
  auto& messages = MessagesDbProvider::instance();
  auto& db = *s.accounts.database->database();
  for (auto _ : state) {
    state.PauseTiming();
    db.execute(QStringLiteral("UPDATE messages SET readDate = 0"));
    // The set-up's rewrite is copied back into the file before the reference, as before the call.
    db.waitForCheckpoint();
    const double reference = bareMarkReadMs(s);
    messages.initialize();
    db.execute(QStringLiteral("UPDATE messages SET readDate = 0"));
    const int unread = run(messages.numMessagesOfType(kChat, std::nullopt, std::nullopt, true));
    // The set-up's rewrites are copied back from the log by a worker: not inside the timed part.
    db.waitForCheckpoint();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(run(messages.markAllMessagesAsRead(kChat)));
    const double ms = msSince(start);
    state.PauseTiming();
    state.counters["unread_rows"] = unread;
    report(state, "mark_read_ms", ms, "ms",
           "<= 1000 ms and <= 2 x bare rewrite " + std::to_string(reference) + " ms",
           ms <= 1000 && ms <= 2 * reference);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MarkChatRead)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace mervo

namespace mervo {
// The store's folder of 100,000 rows, left on disk by no run.
void removeStore() {
  if (g_store) g_store->dir.remove();
}

}  // namespace mervo

int main(int argc, char** argv) {
  return mervo::bench::runBenchmarks(argc, argv, [] {
    mervo::removeStore();
    return mervo::bench::printFigures("message list");
  });
}
