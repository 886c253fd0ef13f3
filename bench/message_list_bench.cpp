// A chat of 100,000 messages: opening it in the chat stream model (every row decrypted, parsed
// and cached, the rows built), showing one page of rows, and marking the chat read.
#include "database/database_manager.h"
#include "database/providers/messages_db_provider.h"
#include "database/store_hooks.h"
#include "database/store_paths.h"
#include "functions/guid_functions.h"
#include "functions/logger.h"
#include "middleware/preferences/preferences_manager.h"
#include "middleware/providers/chat_message_provider.h"
#include "model/account_info.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "security/aes_crypto.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <functional>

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

template <typename T>
T run(QCoro::Task<T> task) {
  std::optional<T> out;
  QEventLoop loop;
  bool done = false;
  [](QCoro::Task<T> t, std::optional<T>* o, bool* d, QEventLoop* l) -> QCoro::Task<> {
    o->emplace(co_await t);
    *d = true;
    l->quit();
  }(std::move(task), &out, &done, &loop);
  if (!done) loop.exec();
  return std::move(*out);
}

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

Store& store() {
  static Store* s = new Store();
  return *s;
}

// A cold cache each time, as after an account switch.
void BM_OpenChat(benchmark::State& state) {
  auto& s = store();
  for (auto _ : state) {
    MessagesDbProvider::instance().initialize();
    ChatMessageProvider model;
    model.setChat(s.chat);
    spinUntil([&] { return model.isLoaded() && !model.isDirty(); });
    benchmark::DoNotOptimize(model.rowCount());
    state.counters["rows"] = model.rowCount();
  }
}
BENCHMARK(BM_OpenChat)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ScrollPage(benchmark::State& state) {
  auto& s = store();
  MessagesDbProvider::instance().initialize();
  ChatMessageProvider model;
  model.setChat(s.chat);
  spinUntil([&] { return model.isLoaded() && !model.isDirty(); });
  int first = 0;
  for (auto _ : state) {
    for (int i = first; i < first + kPage; ++i) benchmark::DoNotOptimize(model.messageAtIndex(i));
    first = (first + kPage) % (model.rowCount() - kPage);
  }
}
BENCHMARK(BM_ScrollPage)->Unit(benchmark::kMicrosecond);

void BM_MarkChatRead(benchmark::State& state) {
  auto& s = store();
  auto& messages = MessagesDbProvider::instance();
  for (auto _ : state) {
    state.PauseTiming();
    messages.initialize();
    s.accounts.database->database()->execute(QStringLiteral("UPDATE messages SET readDate = 0"));
    state.ResumeTiming();
    benchmark::DoNotOptimize(run(messages.markAllMessagesAsRead(kChat)));
  }
}
BENCHMARK(BM_MarkChatRead)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace mervo

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
