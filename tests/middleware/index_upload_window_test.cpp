// The held private-index uploads of contacts collected from incoming messages: once per
// contact within the window, in its last state; kept across a failed upload and a restart;
// sent by the end of the process without waiting for the window.
#include "application/contact_wiring.h"
#include "cache/cache_sync_registry.h"
#include "middleware/contact_fixture.h"
#include "model/chat_message.h"
#include "support/fake_clock.h"

namespace mervo::index_upload_window_test {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::runVoidTask;

class IndexUploadWindowTest : public test::ContactManagerFixture {
 protected:
  // What the message processor does for every message of the sender: lastOnline moves to the
  // send date, the contact is collected, and the incoming pass ends.
  void messageFrom(const std::shared_ptr<Contact>& sender, int minute) {
    const DateTime sent = DateTime::utc(2026, 5, 1, 12, minute);
    sender->setLastOnline(sent);
    auto message = std::make_shared<ChatMessage>(
        sender->guid(), ovNewGuid(GuidType::privateMessage), ChatMessageType::regularMessage);
    message->senderGuid = sender->guid();
    message->sendDate = sent;
    ASSERT_TRUE(runVoidTask(manager().collectContactForUpdate(sender, message, true)));
    ASSERT_TRUE(runVoidTask(manager().updateCollectedContactsSoon()));
  }
  // The next process for the same account: the manager starts empty.
  void restart() {
    uninstallContactManagerServices();
    ContactManager::resetForTests();
    installContactManagerServices();
    manager().setUserCalls(users);
    manager().setIndexCalls(index);
  }

  test::FakeClock clock;
};

TEST_F(IndexUploadWindowTest, AContactCollectedManyTimesWithinTheWindowGoesUpOnceInItsLastState) {
  auto anna = storedContact("Anna", {.trustStatus = TrustStatus::messageExchanged});
  auto ben = storedContact("Ben", {.trustStatus = TrustStatus::messageExchanged});
  rebuild();
  for (int minute = 1; minute <= 5; ++minute) {
    messageFrom(anna, minute);
    clock.advance(300ms);
  }
  messageFrom(ben, 9);
  // Stored at once, uploaded only at the end of the window that the first message opened.
  EXPECT_EQ(loaded(anna->guid())->lastOnline(), DateTime::utc(2026, 5, 1, 12, 5));
  EXPECT_TRUE(index->written.isEmpty());
  clock.advance(ContactManager::indexUploadWindow() - 5 * 300ms);
  ASSERT_TRUE(test::waitUntil([this] { return index->uploaded.size() == 2; }));
  EXPECT_EQ(index->uploaded[0]->guid(), anna->guid());
  EXPECT_EQ(index->uploaded[0]->lastOnline(), DateTime::utc(2026, 5, 1, 12, 5));
  EXPECT_EQ(index->uploaded[1]->guid(), ben->guid());
  EXPECT_TRUE(manager().pendingIndexUploads().empty());

  // A later message opens a new window.
  messageFrom(anna, 20);
  clock.advance(ContactManager::indexUploadWindow());
  ASSERT_TRUE(test::waitUntil([this] { return index->uploaded.size() == 3; }));
  EXPECT_EQ(index->uploaded[2]->lastOnline(), DateTime::utc(2026, 5, 1, 12, 20));
}

TEST_F(IndexUploadWindowTest, WhatWaitsSurvivesAFailedUploadAndARestart) {
  auto anna = storedContact("Anna", {.trustStatus = TrustStatus::messageExchanged});
  rebuild();
  messageFrom(anna, 7);
  index->writable = false;
  clock.advance(ContactManager::indexUploadWindow());
  ASSERT_TRUE(test::waitUntil([this] { return index->uploaded.size() == 1; }));
  EXPECT_EQ(manager().pendingIndexUploads().size(), 1u);

  // The process ends before another try; the next one uploads what the first stored.
  restart();
  index->writable = true;
  ASSERT_TRUE(runVoidTask(manager().updateCollectedContactsSoon()));
  EXPECT_EQ(manager().pendingIndexUploads().size(), 1u);
  clock.advance(ContactManager::indexUploadWindow());
  ASSERT_TRUE(test::waitUntil([this] { return index->uploaded.size() == 2; }));
  EXPECT_EQ(index->uploaded[1]->guid(), anna->guid());
  EXPECT_EQ(index->uploaded[1]->lastOnline(), DateTime::utc(2026, 5, 1, 12, 7));

  // Uploaded for good: a third process has nothing to send.
  restart();
  ASSERT_TRUE(*runTask(manager().uploadPendingIndexEntries()));
  EXPECT_EQ(index->uploaded.size(), 2);
}

TEST_F(IndexUploadWindowTest, TheEndOfTheProcessUploadsWhatWaits) {
  auto anna = storedContact("Anna", {.trustStatus = TrustStatus::messageExchanged});
  rebuild();
  messageFrom(anna, 3);
  CacheSyncRegistry::instance().setDatabaseOpenCheck([] { return true; });
  const bool synced = *runTask(CacheSyncRegistry::instance().syncAllBeforeExit());
  CacheSyncRegistry::instance().setDatabaseOpenCheck(nullptr);
  EXPECT_TRUE(synced);
  ASSERT_EQ(index->uploaded.size(), 1);
  EXPECT_EQ(index->uploaded[0]->lastOnline(), DateTime::utc(2026, 5, 1, 12, 3));
  // Nothing left for the window.
  clock.advance(ContactManager::indexUploadWindow());
  EXPECT_EQ(index->uploaded.size(), 1);
}

}  // namespace
}  // namespace mervo::index_upload_window_test
