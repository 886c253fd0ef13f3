// The chat controller over the chats table: list queries and the search filter, pinning, the
// chats made for incoming messages, chat and group operations with the records they queue, and
// the group refresh from the server.
#include "controller/chat_controller.h"

#include "database/providers/outgoing_db_provider.h"
#include "engine_fakes.h"
#include "functions/async.h"
#include "functions/date_texts.h"
#include "model/chat_list_rep.h"
#include "model/group.h"
#include "model/private_chat.h"
#include "model/tenant.h"
#include "net/mervo/pb/group.pb.h"
#include "net/mervo/pb/util.pb.h"
#include "support/held_workers.h"

namespace mervo::chat_controller_test {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::runVoidTask;

const QString kAnna = QStringLiteral("0:{a0000000-2222-4222-8222-222222222222}");
const QString kBert = QStringLiteral("0:{b0000000-2222-4222-8222-222222222222}");
const QString kCora = QStringLiteral("0:{c0000000-2222-4222-8222-222222222222}");
const QString kSystem = QStringLiteral("0:{00000000-0000-0000-0000-000000000000}");

class ChatControllerTest : public test::FakedEngineTest {
 protected:
  void SetUp() override {
    FakedEngineTest::SetUp();
    // The runner stays out: the tests look at the records it would send.
    ApplicationState::instance().setApplicationState(AppState::couplingDevice);
  }
  void TearDown() override {
    ChatController::resetForTests();
    FakedEngineTest::TearDown();
  }

  static ChatController& controller() { return ChatController::instance(); }

  std::shared_ptr<Contact> contact(const QString& guid, const char* nickname,
                                   TrustStatus trust = TrustStatus::untrusted) {
    ContactFields fields;
    fields.nickname = QString::fromLatin1(nickname);
    auto contact = std::make_shared<Contact>(guid, fields);
    contact->setTrustStatus(trust);
    return contact;
  }
  std::shared_ptr<PrivateChat> chat(const QString& guid, const char* nickname) {
    models.contacts->memory[guid] = contact(guid, nickname);
    auto chat = std::make_shared<PrivateChat>(guid, true);
    controller().saveChat(chat);
    return chat;
  }
  std::shared_ptr<Group> group(const char* name = "Team") {
    auto group = std::make_shared<Group>(kGroup, GroupType::regular, QString::fromLatin1(name),
                                         QString::fromLatin1(kMe), QStringList{kAnna, kBert},
                                         QStringList{QString::fromLatin1(kMe)}, QStringList{},
                                         QByteArray(32, 'k'), QByteArray(16, 'i'));
    controller().saveChat(group);
    return group;
  }
  static QStringList guids(const std::vector<std::shared_ptr<Chat>>& chats) {
    QStringList out;
    for (const auto& chat : chats) out << chat->guid();
    return out;
  }
  QStringList queued() {
    QStringList kinds;
    const auto records = *runTask(OutgoingDbProvider::instance().loadOutgoingMessages());
    for (const auto& record : records) kinds << enumName(record->type);
    return kinds;
  }
};

// The lists keep map order; pinned chats leave the default list, archived chats every list but
// the archive and the pinned list; an empty filter is no filter.
TEST_F(ChatControllerTest, ListQueries) {
  auto anna = chat(kAnna, "Anna");
  auto bert = chat(kBert, "Bert");
  auto cora = chat(kCora, "Cora");
  EXPECT_EQ(controller().pinnedChats(), std::nullopt);
  EXPECT_TRUE(controller().archivedChats().empty());
  EXPECT_FALSE(controller().hasArchivedChats());
  EXPECT_FALSE(controller().hasGroups());
  EXPECT_EQ(guids(controller().filteredChats(false, QString())),
            guids(controller().filteredChats()));

  runTask(controller().pinChat(bert));
  runTask(controller().pinChat(cora));
  runVoidTask(controller().archiveChat(cora));
  EXPECT_EQ(guids(controller().filteredChats()), QStringList{kAnna});
  EXPECT_EQ(guids(controller().filteredChats(true)), (QStringList{kAnna, kBert}));
  EXPECT_EQ(guids(*controller().pinnedChats()), (QStringList{kBert, kCora}));
  EXPECT_EQ(guids(controller().archivedChats()), QStringList{kCora});
  group();
  EXPECT_TRUE(controller().hasGroups());
  EXPECT_EQ(controller().numChatsInList(), 4);
  EXPECT_EQ(controller().groupKeyForGroupGuid(kGroup), QByteArray(32, 'k'));
  EXPECT_EQ(controller().groupKeyForGroupGuid(kAnna), std::nullopt);
}

// Pinning three chats gives 0, 1 and 2; pinning a pinned chat gives it the number of pinned
// chats, itself included.
TEST_F(ChatControllerTest, PinPositions) {
  auto anna = chat(kAnna, "Anna");
  auto bert = chat(kBert, "Bert");
  auto cora = chat(kCora, "Cora");
  for (const auto& c : {anna, bert, cora}) runTask(controller().pinChat(c));
  EXPECT_EQ(anna->pinPosition, 0);
  EXPECT_EQ(bert->pinPosition, 1);
  EXPECT_EQ(cora->pinPosition, 2);
  runTask(controller().pinChat(anna));
  EXPECT_EQ(anna->pinPosition, 3);
  runTask(controller().unpinChat(anna));
  EXPECT_EQ(anna->pinPosition, std::nullopt);
}

// The search ignores letter case, looks into the last message's preview too, and finds the
// system chat by the tenant's user name.
TEST_F(ChatControllerTest, SearchFilter) {
  auto anna = chat(kAnna, "Anna");
  auto bert = chat(kBert, "Bert");
  bert->chatListRep = std::make_shared<ChatListRep>();
  bert->chatListRep->text = QStringLiteral("see you at the Harbour");
  runTask(controller().createSystemChat(kSystem));
  EXPECT_EQ(guids(controller().filteredChats(false, QStringLiteral("aNNa"))), QStringList{kAnna});
  EXPECT_EQ(guids(controller().filteredChats(false, QStringLiteral("harbour"))),
            QStringList{kBert});
  const QString systemName = Tenant::defaultTenant().username();
  ASSERT_FALSE(systemName.isEmpty());
  EXPECT_EQ(guids(controller().filteredChats(false, systemName.toLower())), QStringList{kSystem});
  EXPECT_TRUE(controller().filteredChats(false, QStringLiteral("nobody")).empty());
  runVoidTask(controller().archiveChat(anna));
  EXPECT_EQ(guids(controller().archivedChats(QStringLiteral("ANN"))), QStringList{kAnna});
  EXPECT_TRUE(controller().archivedChats(QStringLiteral("Bert")).empty());
}

// A chat for an incoming message: unknown everywhere is 404 without a chat; a stored verified
// contact gives a confirmed chat; a contact found on the server is stored untrusted and
// waiting, in the private index unless the message came through coupling.
TEST_F(ChatControllerTest, ChatsForIncomingMessages) {
  const auto unknown = *runTask(controller().addNewPrivateChatForIncomingMessage(kAnna, false));
  EXPECT_EQ(unknown.responseStatus, net::mervo::pb::RESPONSE_STATUS_NOT_FOUND);
  EXPECT_EQ(unknown.chat, nullptr);
  EXPECT_EQ(controller().chatWithGuid(kAnna), nullptr);

  models.contacts->database[kBert] = contact(kBert, "Bert", TrustStatus::verified);
  const auto known = *runTask(controller().addNewPrivateChatForIncomingMessage(kBert, false));
  ASSERT_TRUE(known.chat);
  EXPECT_TRUE(known.chat->confirmed);
  EXPECT_EQ(controller().chatWithGuid(kBert), known.chat);

  contacts->server[kCora] = contact(kCora, "Cora", TrustStatus::verified);
  const auto fetched = *runTask(controller().addNewPrivateChatForIncomingMessage(kCora, true));
  ASSERT_TRUE(fetched.chat);
  EXPECT_FALSE(fetched.chat->confirmed);
  ASSERT_EQ(contacts->stored.size(), 1u);
  EXPECT_EQ(contacts->stored[0].first->trustStatus(), TrustStatus::untrusted);
  EXPECT_EQ(contacts->stored[0].first->contactStatus(), ConfirmationStatus::waiting);
  EXPECT_FALSE(contacts->stored[0].second);

  contacts->serverStatus = net::mervo::pb::RESPONSE_STATUS_INTERNAL_ERROR;
  const auto failed = *runTask(controller().addNewPrivateChatForIncomingMessage(kAnna, false));
  EXPECT_EQ(failed.responseStatus, net::mervo::pb::RESPONSE_STATUS_INTERNAL_ERROR);
}

// A group deletion queues its delete-group record and then the chat-deleted one; a local
// deletion queues nothing; leaving queues the leave record.
TEST_F(ChatControllerTest, DeletionsAndTheirRecords) {
  auto team = group();
  runVoidTask(controller().leaveGroup(team));
  EXPECT_TRUE(team->isLeft);
  runVoidTask(controller().deleteGroup(team));
  EXPECT_EQ(queued(),
            (QStringList{"leaveGroupMessage", "deleteGroupMessage", "chatDeletedMessage"}));
  EXPECT_EQ(controller().chatWithGuid(kGroup), nullptr);
  EXPECT_EQ(settings->deletedChats, QStringList{kGroup});

  auto anna = chat(kAnna, "Anna");
  runVoidTask(controller().deleteChat(anna, true));
  EXPECT_EQ(queued().size(), 3);
  EXPECT_EQ(controller().chatWithGuid(kAnna), nullptr);
}

// Marking a chat read that is only marked unread clears the mark and tells the server nothing.
TEST_F(ChatControllerTest, MarkChatReadWithoutUnreadMessagesSendsNothing) {
  auto anna = chat(kAnna, "Anna");
  runVoidTask(controller().markChatUnread(anna));
  EXPECT_EQ(anna->markedAsUnread, true);
  runVoidTask(controller().markChatRead(anna));
  EXPECT_EQ(anna->markedAsUnread, false);
  EXPECT_EQ(anna->unread, 0);
  EXPECT_TRUE(queued().isEmpty());
}

// A group refreshed 299 s ago is not refreshed when opened; one refreshed 301 s ago, or never,
// is, with its member lists from the server and the missing contacts loaded.
TEST_F(ChatControllerTest, GroupRefreshAfterFiveMinutes) {
  auto team = group();
  remote->groupInfo = std::make_shared<net::mervo::pb::Group>();
  remote->memberInfo = GroupMembersAnswer{{kAnna, kCora}, {QString::fromLatin1(kMe)}, {kCora}};
  auto refreshed = *runTask(controller().refreshGroupInfoFromServerIfNeeded(kGroup));
  ASSERT_EQ(refreshed, team);
  EXPECT_EQ(team->members, (QStringList{kAnna, kCora}));
  EXPECT_EQ(team->writers, QStringList{kCora});
  EXPECT_TRUE(contacts->calls.contains("loadMissing " + kAnna + "," + kCora));
  const auto calls = remote->calls.size();

  clock.advance(299s);
  EXPECT_EQ(*runTask(controller().refreshGroupInfoFromServerIfNeeded(kGroup)), nullptr);
  EXPECT_EQ(remote->calls.size(), calls);
  clock.advance(2s);
  EXPECT_EQ(*runTask(controller().refreshGroupInfoFromServerIfNeeded(kGroup)), team);
  EXPECT_GT(remote->calls.size(), calls);

  // No answer from the server: nothing changes.
  remote->groupInfo.reset();
  EXPECT_EQ(*runTask(controller().updateGroupInfoFromServer(team)), nullptr);
  EXPECT_EQ(*runTask(controller().refreshGroupInfoFromServerIfNeeded(kAnna)), nullptr);
}

// Group changes are saved first and then queued; mutes change only groups.
TEST_F(ChatControllerTest, GroupOperationsQueueTheirChanges) {
  auto team = group();
  runVoidTask(controller().addGroupMembers(team, {kCora}, QStringLiteral("join us")));
  EXPECT_EQ(team->members, (QStringList{kAnna, kBert, kCora}));
  runVoidTask(controller().removeGroupMembers(team, {kAnna}));
  EXPECT_EQ(team->members, (QStringList{kBert, kCora}));
  runVoidTask(controller().addGroupAdmins(team, {kBert}));
  runVoidTask(controller().removeGroupAdmins(team, {kBert}));
  EXPECT_EQ(team->administrators, QStringList{QString::fromLatin1(kMe)});
  runVoidTask(controller().muteGroup(kGroup, true));
  EXPECT_EQ(team->muteEndDate, kMutePermanentDate());
  runVoidTask(controller().unmuteGroup(kGroup));
  EXPECT_EQ(team->muteEndDate, std::nullopt);
  runVoidTask(controller().muteGroup(kAnna, true));  // no group: nothing
  runVoidTask(controller().confirmChat(team));
  EXPECT_EQ(queued(), (QStringList{"modifyGroupMessage", "modifyGroupMessage", "modifyGroupMessage",
                                   "modifyGroupMessage", "muteGroupMessage", "unmuteGroupMessage",
                                   "joinGroupMessage"}));
  EXPECT_EQ(contacts->calls, QStringList{"confirm " + kGroup});
}

// A reload replaces the map with what the table holds, after the broadcast lists, and tells no
// one.
TEST_F(ChatControllerTest, RefreshChatListReplacesTheMap) {
  chat(kAnna, "Anna");
  runTask(ChatsDbProvider::instance().cache().syncCache());
  int notified = 0;
  const ChangeSubscription before(&controller(), [&] { ++notified; });
  ChatController::resetForTests();
  const ChangeSubscription after(&controller(), [&] { ++notified; });
  EXPECT_EQ(controller().numChatsInList(), 0);
  runVoidTask(controller().refreshChatList());
  EXPECT_EQ(controller().numChatsInList(), 1);
  EXPECT_TRUE(controller().chatWithGuid(kAnna));
  EXPECT_EQ(notified, 0);
  EXPECT_FALSE(controller().isProcessing());
}

// A chat saved while the reload reads the table (one that was not written yet) stays listed.
TEST_F(ChatControllerTest, ChatsSavedDuringAReloadStayInTheList) {
  chat(kAnna, "Anna");
  runTask(ChatsDbProvider::instance().cache().syncCache());
  ChatsDbProvider::instance().cache().reset();
  // The reload reads in a worker: every worker is held until Bert is saved, or a quick read
  // could end before the save.
  test::HeldWorkers held;
  test::PendingTask<bool> reload([]() -> QCoro::Task<bool> {
    co_await controller().refreshChatList();
    co_return true;
  }());
  const bool inFlight = !reload.done();
  const auto bert = chat(kBert, "Bert");
  held.release();
  ASSERT_TRUE(inFlight);
  ASSERT_TRUE(reload.wait());
  EXPECT_TRUE(controller().chatWithGuid(kAnna));
  EXPECT_EQ(controller().chatWithGuid(kBert), bert);
}

}  // namespace
}  // namespace mervo::chat_controller_test
