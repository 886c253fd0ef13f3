// Every way the process ends writes what the message cache holds dirty: the tray's Quit, the
// window's close, and the end after a termination signal stopped the event loop.
#include "api/grpc/grpc_channel.h"
#include "application/orvano_main.h"
#include "cache/cache_sync_registry.h"
#include "database/providers/messages_db_provider.h"
#include "database/sqlite.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "platform/desktop_window.h"
#include "support/fake_platform.h"
#include "support/store_fixture.h"
#include "support/task_helpers.h"
#include "ui/root/window_listener.h"
#include "ui/shared/tray_service.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

namespace mervo::exit_flush_test {
namespace {

using test::runTask;
using test::runVoidTask;

class ExitFlushTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database = env.openCurrentAccount(test::newAccountGuid());
    ASSERT_TRUE(database);
    MessagesDbProvider::instance().initialize();
    CacheSyncRegistry::instance().setDatabaseOpenCheck([] { return true; });
    DesktopWindow::setInstance(&window);
    setExitApplicationForTests([this](int code) { exitCodes << code; });
  }
  void TearDown() override {
    setExitApplicationForTests(nullptr);
    DesktopWindow::setInstance(nullptr);
    CacheSyncRegistry::instance().setDatabaseOpenCheck(nullptr);
  }

  // A stored message, then starred in the cache only.
  QString starredInTheCacheOnly() {
    auto message =
        std::make_shared<ChatMessage>(QStringLiteral("0:{chat}"), QStringLiteral("100:{starred}"),
                                      ChatMessageType::regularMessage);
    message->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
    message->senderGuid = QStringLiteral("0:{partner}");
    MessagesDbProvider& messages = MessagesDbProvider::instance();
    messages.saveChatMessage(message);
    EXPECT_TRUE(*runTask(messages.writeMessage(message->guid())));
    message->starred = true;
    messages.saveChatMessage(message);
    EXPECT_EQ(starredOnDisk(message->guid()), 0);
    return message->guid();
  }
  qint64 starredOnDisk(const QString& guid) {
    const auto rows = database->database()->query(
        QStringLiteral("SELECT starred FROM messages WHERE guid = ?"), {sqlText(guid)});
    return rows.empty() ? -1 : rows.front().integer(u"starred").value_or(-1);
  }

  test::StoreEnvironment env;
  std::shared_ptr<AccountDatabaseInstance> database;
  test::FakeDesktopWindow window;
  QList<int> exitCodes;
};

TEST_F(ExitFlushTest, EveryEndOfTheProcessWritesTheDirtyMessages) {
  const std::vector<std::pair<const char*, std::function<void()>>> ends{
      {"tray quit",
       [] { EXPECT_TRUE(runVoidTask(TrayService::instance().onTrayMenuItemClick("quit"))); }},
      {"window close",
       [] {
         WindowListener listener(nullptr);
         EXPECT_TRUE(runVoidTask(listener.onWindowEvent("close")));
       }},
      // SIGTERM and SIGINT end the event loop; the program then shuts down.
      {"signal",
       [] {
         shutdownOrvano(std::chrono::seconds(2));
         allowCallsAgainForTests();
       }},
  };
  for (const auto& [name, end] : ends) {
    SCOPED_TRACE(name);
    const QString guid = starredInTheCacheOnly();
    end();
    EXPECT_EQ(starredOnDisk(guid), 1);
    EXPECT_FALSE(MessagesDbProvider::instance().hasDirtyObjects());
  }
}

// The connections stay open to the process's end: the end copies the log into the file, or the
// next start's first open would read it whole.
TEST_F(ExitFlushTest, TheEndLeavesTheWritesInTheFileAndNoLog) {
  const QString guid = starredInTheCacheOnly();
  const QString log = database->database()->path() + QStringLiteral("-wal");
  ASSERT_GT(QFileInfo(log).size(), 0);
  shutdownOrvano(std::chrono::seconds(2));
  allowCallsAgainForTests();
  EXPECT_EQ(QFileInfo(log).size(), 0);
  EXPECT_EQ(starredOnDisk(guid), 1);
}

}  // namespace
}  // namespace mervo::exit_flush_test
