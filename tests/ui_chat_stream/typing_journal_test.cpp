// The chat stream's typing status as the local backend receives it.
#include "api/grpc/user_status_service_client.h"
#include "api/service_fixture.h"
#include "chat_stream_fixture.h"
#include "ui/chat_stream/chat_stream_presenter.h"

namespace mervo::typing_journal_test {
namespace {

using namespace std::chrono_literals;
using test::kPartner;

// This gRPC method path is the key for the server's journal, so received() and receivedCount() see
// these calls alone and not the other requests of the signed-in client.
const std::string kWriting = "/net.mervo.pb.UserStatusService/SetUserWriting";

class ChatStreamTypingJournalTest : public test::ServiceTest {
 protected:
  void SetUp() override {
    test::ServiceTest::SetUp();
    models = std::make_unique<test::FakeModelServices>();
    signIn();
    store = std::make_unique<test::StoreEnvironment>();
    db = store->openCurrentAccount(test::newAccountGuid());
    ASSERT_TRUE(db);
    MessagesDbProvider::instance().initialize();
    source = std::make_unique<test::StreamChatSource>();
    provider = std::make_unique<ChatMessageProvider>();
    FrameScheduler::instance().setRootAttached(true);
  }
  // The presenter goes first because it was given a raw pointer to the provider; the database
  // handle is let go before the store environment it was opened from.
  void TearDown() override {
    presenter.reset();
    provider.reset();
    source.reset();
    db.reset();
    store.reset();
    models.reset();
    // FrameScheduler is a process-wide instance, so the root attached in SetUp would otherwise
    // still count as attached in the next test.
    FrameScheduler::resetForTests();
    test::ServiceTest::TearDown();
  }
  // The real user-status service, fakes for the rest.
  ChatStreamPresenter& open(std::shared_ptr<Chat> chat) {
    source->chats[chat->guid()] = chat;
    ChatStreamServices services{
        std::make_shared<test::FakeStreamChats>(),  std::make_shared<test::FakeStreamContacts>(),
        ChatStreamServices::current().servers,      settings,
        std::make_shared<test::FakeStreamStates>(), std::make_shared<test::FakeStreamMessages>()};
    // The provider is the fixture's and is passed unowned. A second open() builds its presenter
    // before the old one is destroyed, so reset the presenter first if the two must not overlap.
    presenter = std::make_unique<ChatStreamPresenter>(chat, std::nullopt, provider.get(), services);
    presenter->initState();
    presenter->rebuild();
    return *presenter;
  }
  // The writing flags the backend received, in order.
  QList<bool> received() const {
    QList<bool> flags;
    for (const auto& call : server->journal(kWriting)) {
      const auto* request = call.request<pb::SetUserWritingRequest>();
      EXPECT_EQ(request->target_guid(), kPartner.toStdString());
      flags << request->writing_status();
    }
    return flags;
  }
  // Waits for at least n calls, so a surplus one passes here; the exact list compared with
  // received() is what catches it.
  bool receivedCount(int n) {
    return test::waitUntil([&] { return int(server->journal(kWriting).size()) >= n; });
  }

  std::unique_ptr<test::FakeModelServices> models;
  std::unique_ptr<test::StoreEnvironment> store;
  std::shared_ptr<AccountDatabaseInstance> db;
  std::unique_ptr<test::StreamChatSource> source;
  std::unique_ptr<ChatMessageProvider> provider;
  std::shared_ptr<test::FakeStreamSettings> settings = std::make_shared<test::FakeStreamSettings>();
  std::unique_ptr<ChatStreamPresenter> presenter;
};

TEST_F(ChatStreamTypingJournalTest, APrivateChatSendsWritingOnceAndItsResetOnce) {
  ChatStreamPresenter& p = open(std::make_shared<PrivateChat>(kPartner, true));
  p._onMessageEntered("h");
  p._onMessageEntered("he");
  ASSERT_TRUE(receivedCount(1));
  // Two keystrokes and ten seconds of stepped time may yield a single true, and the reset a single
  // false, whichever of time or the emptied field brings it about.
  clock->advance(5s);
  clock->advance(5s);
  p._onMessageEntered("");
  ASSERT_TRUE(receivedCount(2));
  EXPECT_EQ(received(), (QList<bool>{true, false}));

  // After sending, the reset follows within 5 s of stepped time.
  p._onMessageEntered("x");
  ASSERT_TRUE(receivedCount(3));
  p._onSendMessage();
  clock->advance(5s);
  ASSERT_TRUE(receivedCount(4));
  EXPECT_EQ(received(), (QList<bool>{true, false, true, false}));
}

TEST_F(ChatStreamTypingJournalTest, AGroupOrTheSettingOffSendNothing) {
  auto group = std::make_shared<Group>(test::kGroupGuid, GroupType::regular, QStringLiteral("G"),
                                       test::kOwner, QStringList{}, QStringList{}, QStringList{},
                                       std::nullopt, std::nullopt);
  group->confirmed = true;
  open(group)._onMessageEntered("g");
  // The group's presenter is gone before the setting changes, so the second case runs with a
  // presenter of its own and the two never share the provider.
  presenter.reset();
  settings->typing = false;
  open(std::make_shared<PrivateChat>(kPartner, true))._onMessageEntered("p");
  clock->advance(10s);
  // The presence signals of the sign-in are not counted: the journal was cleared after it.
  test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
  // An absence cannot be awaited: the predicate above is constantly false, so the wait lasts its
  // full 300 ms of real time, in which a stray call could still reach the server.
  EXPECT_TRUE(server->journal(kWriting).empty());
}

}  // namespace
}  // namespace mervo::typing_journal_test
