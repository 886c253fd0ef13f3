// Recording fakes of the engine's ports and a small chat cache for the store operations.
#pragma once

#include "controller/engine_ports.h"
#include "controller/message_manager.h"
#include "controller/message_transport.h"
#include "controller/outgoing_controller.h"
#include "database/providers/chats_db_provider.h"
#include "database/providers/incoming_db_provider.h"
#include "database/providers/messages_db_provider.h"
#include "engine_fixture.h"
#include "middleware/providers/list_model_services.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "model/contact.h"
#include "model/group.h"
#include "model/incoming_message.h"
#include "model/outgoing_message.h"
#include "net/mervo/pb/chat_message.pb.h"

#include <QMap>
#include <QSet>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>

namespace mervo::test {

// The fields are read at each call, so a test may change them midway and the next question gets
// the new answer.
class FakeEngineSettings : public EngineSettings {
 public:
  bool readReceipts = true;
  bool deleteOnAllDevices = true;
  // Takes effect only while readReceipts is true: a listed chat is then refused, every other chat
  // allowed. With readReceipts false no chat gets receipts, listed or not.
  QSet<QString> receiptsOffFor;
  QStringList deletedChats;

  bool shouldSendReadReceiptsForChat(const QString& chatGuid) const override {
    return readReceipts && !receiptsOffFor.contains(chatGuid);
  }
  // The chat is ignored: the one flag answers for each chat and for the call without a chat.
  bool deleteOnAllDevicesForChat(const std::optional<QString>&) const override {
    return deleteOnAllDevices;
  }
  // A QCoro::Task starts running when it is called, so the GUID is on the list before the caller
  // awaits the task. The chat is dereferenced and must not be null.
  QCoro::Task<> chatDeleted(std::shared_ptr<Chat> chat) override {
    deletedChats << chat->guid();
    co_return;
  }
};

// Writes each call as one line of text into a single list and touches no file, so a test can also
// check the order between different methods.
class FakeEngineAttachments : public EngineAttachments {
 public:
  QStringList calls;
  bool downloads = false;  // whether a download gives a file record
  QCoro::Task<bool> downloadAttachmentOfMessage(std::shared_ptr<ChatMessage> message) override {
    calls << "download " + message->guid();
    co_return downloads;
  }
  QCoro::Task<> downloadAttachmentsOfMessages() override {
    calls << QStringLiteral("downloadAll");
    co_return;
  }
  QCoro::Task<> deleteAttachmentsOfMessageList(
      std::vector<std::shared_ptr<ChatMessage>> messages) override {
    // Only the number of messages is kept, not their GUIDs: three messages give "deleteList 3", an
    // empty list "deleteList 0".
    calls << QStringLiteral("deleteList %1").arg(messages.size());
    co_return;
  }
  QCoro::Task<> setNewFileOwner(QString fileGuid, QString ownerGuid) override {
    calls << "owner " + fileGuid + " " + ownerGuid;
    co_return;
  }
  // The path decryption gives; none by default.
  std::optional<QString> decryptedPath;
  QCoro::Task<std::optional<QString>> decryptAttachment(std::shared_ptr<ChatMessage> message,
                                                        std::shared_ptr<Attachment>) override {
    calls << "decrypt " + message->guid();
    // The answer leaves as a copy, so decryptedPath keeps its value for a second call.
    const std::optional<QString> path = decryptedPath;
    co_return path;
  }
};

// Contact lookups answer from the server map, and entries the engine stores are collected in
// stored. The two are separate: storing a contact does not make it findable.
class FakeEngineContacts : public EngineContacts {
 public:
  QStringList calls;
  QStringList privateGuids;
  // The server's users by GUID; a GUID not listed is unknown (404).
  std::map<QString, std::shared_ptr<Contact>> server;
  int serverStatus = 1;  // RESPONSE_STATUS_OK
  // Each stored contact with its storeInPrivateIndex flag, in call order. The pointers are shared,
  // so a change made to a contact after it was stored shows here too.
  std::vector<std::pair<std::shared_ptr<Contact>, bool>> stored;

  QCoro::Task<> confirmContactWithGuid(QString guid) override {
    calls << "confirm " + guid;
    co_return;
  }
  QStringList privateContactGuids() const override { return privateGuids; }
  QCoro::Task<> refreshBlockedUserList() override {
    calls << QStringLiteral("blocked");
    co_return;
  }
  QCoro::Task<> updateCollectedContacts() override {
    calls << QStringLiteral("collected");
    co_return;
  }
  QCoro::Task<ContactSearchResult> findContactOnServer(QString guid) override {
    calls << "find " + guid;
    ContactSearchResult lookup;
    lookup.responseStatus = serverStatus;
    // Keeps two failures apart. With status 1 the list exists, and is empty for an unknown GUID;
    // with another status there is no list at all, so contacts stays nullopt.
    if (serverStatus == 1) {
      lookup.contacts.emplace();
      // A GUID listed with a null contact counts as unknown, so the result list never holds a null
      // pointer.
      if (auto it = server.find(guid); it != server.end() && it->second) {
        lookup.contacts->push_back(it->second);
      }
    }
    co_return lookup;
  }
  // Does not appear in calls; look in stored instead. The answer is true for every contact.
  QCoro::Task<bool> updateLocalContactEntry(std::shared_ptr<Contact> contact,
                                            bool storeInPrivateIndex) override {
    stored.emplace_back(contact, storeInPrivateIndex);
    co_return true;
  }
  QCoro::Task<> loadMissingContactsFromServer(QStringList guids) override {
    calls << "loadMissing " + guids.join(QLatin1Char(','));
    co_return;
  }
};

// Both processors work in the same order: note the GUID, run the test's hook, look up the answer,
// then write to the store if the flags ask for it. Their bodies stand further down in this header.
class FakeProcessors : public EngineMessageProcessors {
 public:
  QStringList regular;
  QStringList control;
  // The answer per GUID; true when not listed.
  QMap<QString, bool> answers;
  // Run inside the regular and the control processor, before they answer.
  std::function<void(const std::shared_ptr<ChatMessage>&)> onRegular;
  // Runs before answers is read, so the hook can still decide the result of the very message it is
  // given.
  std::function<void(const std::shared_ptr<ChatMessage>&)> onControl;
  // Stores every regular message it accepts, as the real processor does.
  bool storeRegular = false;
  // A control message that fails is deferred, as the control processor does: its row becomes a
  // "controlMessage" row with the count raised by one.
  bool deferControls = true;

  QCoro::Task<bool> processNewRegularMessage(std::shared_ptr<ChatMessage> message, bool notify,
                                             std::optional<DeviceCouplingMessage>) override;
  QCoro::Task<bool> processNewControlMessage(std::shared_ptr<ChatMessage> message) override;
};

// The group, user and account services: each call is recorded and answered with `answer`.
class FakeRemoteCalls : public EngineGroupCalls, public EngineUserCalls, public EngineAccountCalls {
 public:
  QStringList calls;
  bool answer = true;
  // Null until a test sets it, so getGroupInfo finds no group by default. The value of answer
  // plays no part in it.
  std::shared_ptr<net::mervo::pb::Group> groupInfo;
  // Returned by getMemberInfo for whatever group is asked; nullopt until set.
  std::optional<GroupMembersAnswer> memberInfo;

  // The common end of the calls that answer with a bool. Tasks start at once, so the line is
  // written and answer is read at the moment of the call; changing answer later affects only later
  // calls.
  QCoro::Task<bool> record(QString call) {
    calls << call;
    co_return answer;
  }
  QCoro::Task<bool> createGroup(std::shared_ptr<Group> group,
                                std::optional<QString> text) override {
    // Without a text the line still ends in the separating blank, which an exact comparison has to
    // include.
    return record("createGroup " + group->guid() + " " + text.value_or(QString()));
  }
  QCoro::Task<bool> modifyGroup(ModifyGroupMessage change) override {
    // Of the whole change only the added members are recorded, joined with commas. A change that
    // adds nobody gives "modifyGroup " with nothing after the blank.
    return record("modifyGroup " +
                  change.addedMembers.value_or(QStringList()).join(QLatin1Char(',')));
  }
  QCoro::Task<bool> setGroupInfo(std::shared_ptr<Group> group) override {
    return record("setGroupInfo " + group->guid());
  }
  QCoro::Task<bool> acceptInvitation(QString guid) override { return record("accept " + guid); }
  QCoro::Task<bool> leaveGroup(QString guid) override { return record("leave " + guid); }
  QCoro::Task<bool> deleteGroup(QString guid) override { return record("deleteGroup " + guid); }
  // The end time is not recorded, so a test can tell only permanent from temporary muting.
  QCoro::Task<bool> muteGroup(QString guid, bool permanent, std::optional<DateTime>) override {
    return record(QStringLiteral("muteGroup %1 %2").arg(guid).arg(permanent));
  }
  QCoro::Task<bool> unmuteGroup(QString guid) override { return record("unmuteGroup " + guid); }
  // Copies: co_return of a member moves from it.
  QCoro::Task<std::shared_ptr<net::mervo::pb::Group>> getGroupInfo(QString guid) override {
    calls << "getGroupInfo " + guid;
    auto info = groupInfo;
    co_return info;
  }
  QCoro::Task<std::optional<GroupMembersAnswer>> getMemberInfo(QString guid) override {
    calls << "getMemberInfo " + guid;
    auto info = memberInfo;
    co_return info;
  }
  QCoro::Task<bool> muteUser(QString guid, bool permanent, std::optional<DateTime>) override {
    return record(QStringLiteral("muteUser %1 %2").arg(guid).arg(permanent));
  }
  QCoro::Task<bool> unmuteUser(QString guid) override { return record("unmuteUser " + guid); }
  QCoro::Task<bool> blockUser(QString guid) override { return record("block " + guid); }
  QCoro::Task<bool> unblockUser(QString guid) override { return record("unblock " + guid); }
  // A call without a GUID is recorded as "chatDeleted " with an empty rest.
  QCoro::Task<bool> setChatDeleted(std::optional<QString> guid) override {
    return record("chatDeleted " + guid.value_or(QString()));
  }
  QCoro::Task<bool> updateAccount(std::shared_ptr<Account>, bool imageChanged,
                                  QStringList notify) override {
    return record(QStringLiteral("updateAccount %1 ").arg(imageChanged) +
                  notify.join(QLatin1Char(',')));
  }
  QCoro::Task<bool> deleteProfileImage(QStringList notify) override {
    return record("deleteProfileImage " + notify.join(QLatin1Char(',')));
  }
};

// A chat map over the chats table, as the chat controller keeps it.
class FakeChats : public ChatControllerSource {
 public:
  // Registers itself as the process-wide chat source for as long as it lives. The destructor sets
  // the source to null instead of bringing back an earlier one, so two instances must not overlap.
  FakeChats() { ChatControllerSource::setInstance(this); }
  ~FakeChats() override { ChatControllerSource::setInstance(nullptr); }

  std::map<QString, std::shared_ptr<Chat>> chats;
  // Counts the saves made with notify set; the bool adds 1 or 0.
  int notifiedSaves = 0;

  // Fills the cache only. A chat that must also have a row in the database has to go through
  // saveChat. A chat with the same GUID is replaced.
  void add(std::shared_ptr<Chat> chat) { chats[chat->guid()] = chat; }
  std::shared_ptr<Chat> chatWithGuid(const QString& guid) const override {
    // Uses find because a lookup with the index operator would insert a null chat for each unknown
    // GUID.
    const auto it = chats.find(guid);
    return it == chats.end() ? nullptr : it->second;
  }
  // Updates the cache first and then the table, so both hold the same chat. The answer is true
  // whatever the table's save returns.
  bool saveChat(std::shared_ptr<Chat> chat, bool notify) override {
    chats[chat->guid()] = chat;
    ChatsDbProvider::instance().saveChat(chat);
    notifiedSaves += notify;
    return true;
  }
  QCoro::Task<qint64> recalculateTotalUnreadCount(std::optional<QString> chatGuid) override {
    // Asks the message table at each call; no count is cached here that a test would have to keep
    // in step.
    const int count = co_await MessagesDbProvider::instance().numMessagesOfType(
        chatGuid, std::nullopt, std::nullopt, true);
    co_return count;
  }
  // This and the next answer are fixed to false, even when the store holds starred or scheduled
  // messages.
  QCoro::Task<bool> hasChatStarredMessages(std::shared_ptr<Chat>) override { co_return false; }
  QCoro::Task<bool> hasChatScheduledMessages(std::shared_ptr<Chat>) override { co_return false; }
};

// Scripted answers of the message service; calls are recorded.
class FakeTransport : public MessageTransport {
 public:
  QStringList calls;
  // Answers of the sends in order; when empty, completed with the record's GUID kept.
  std::deque<std::optional<SendMessageInfo>> sendAnswers;
  // Shared by both ways of marking as read. A call answered with false is still recorded in calls
  // and in its list.
  bool markAnswer = true;
  bool scheduledAnswer = true;
  // Given back whole for each request, without filtering by the GUIDs asked for; nullopt until a
  // test sets it.
  std::optional<std::vector<net::mervo::pb::ChatMessage>> retrieved;
  // One entry per call, not per message, so a test can check how the GUIDs were grouped.
  std::vector<QStringList> markedRead;
  std::vector<QStringList> markedReadWithoutReceipt;
  // The clock's time of each send, ms since the epoch.
  std::vector<qint64> sendTimes;
  // Sends of these record GUIDs wait until `release`.
  QSet<QString> hold;
  // There is room for one waiting send only: a second held send would overwrite the handle of the
  // first, which could then no longer be resumed.
  std::coroutine_handle<> held;

  // Clears hold first, so a send started by the resumed code does not wait again. The handle is
  // taken out of held before resuming because that code may run on, within this call, to another
  // send. With nothing waiting only hold is cleared.
  void release() {
    hold.clear();
    if (auto handle = std::exchange(held, nullptr)) handle.resume();
  }

  QCoro::Task<std::optional<SendMessageInfo>> sendChatMessage(
      std::shared_ptr<OutgoingMessage> record) override;
  QCoro::Task<bool> markMessagesAsRead(QStringList guids) override {
    calls << "markRead " + guids.join(QLatin1Char(','));
    markedRead.push_back(guids);
    co_return markAnswer;
  }
  QCoro::Task<bool> markMessagesAsReadWithoutReadReceipt(QStringList guids) override {
    calls << "markReadNoReceipt " + guids.join(QLatin1Char(','));
    markedReadWithoutReceipt.push_back(guids);
    co_return markAnswer;
  }
  QCoro::Task<bool> deleteScheduledMessages(QStringList guids) override {
    calls << "removeScheduled " + guids.join(QLatin1Char(','));
    co_return scheduledAnswer;
  }
  QCoro::Task<std::optional<std::vector<net::mervo::pb::ChatMessage>>> retrieveMessagesWithGuids(
      QStringList guids) override {
    calls << "retrieve " + guids.join(QLatin1Char(','));
    auto messages = retrieved;
    co_return messages;
  }
};

inline QCoro::Task<bool> FakeProcessors::processNewRegularMessage(
    std::shared_ptr<ChatMessage> message, bool notify, std::optional<DeviceCouplingMessage>) {
  // The suffix shows the notify flag: a call with notify false is listed as the GUID followed by "
  // silent", one with notify true as the GUID alone.
  regular << message->guid() + (notify ? QString() : QStringLiteral(" silent"));
  if (onRegular) onRegular(message);
  const bool answer = answers.value(message->guid(), true);
  // A refused message is not stored. The save is awaited before the answer, so the caller finds
  // the row in place when it gets true.
  if (answer && storeRegular) co_await MessageManager::instance().saveMessageForChat(message);
  co_return answer;
}

inline QCoro::Task<bool> FakeProcessors::processNewControlMessage(
    std::shared_ptr<ChatMessage> message) {
  control << message->guid();
  if (onControl) onControl(message);
  const bool answer = answers.value(message->guid(), true);
  if (!answer && deferControls) {
    auto& table = IncomingDbProvider::instance();
    // Read before the save below, because the new row's count builds on the one stored so far.
    auto row = co_await table.loadQueuedIncomingMessage(message->guid());
    auto deferred = std::make_shared<IncomingMessage>(message->guid());
    deferred->chatMessage = message;
    deferred->messageType = QStringLiteral("controlMessage");
    // Without a row the count is -1 + 1 = 0, so a first failure does not count as a retry; a row
    // with 2 becomes 3.
    deferred->processingRetries = (row ? row->processingRetries : -1) + 1;
    co_await table.saveIncomingMessage(message->guid(), deferred);
  }
  co_return answer;
}

inline QCoro::Task<std::optional<SendMessageInfo>> FakeTransport::sendChatMessage(
    std::shared_ptr<OutgoingMessage> record) {
  calls << "send " + record->guid();
  // Call and time are noted before a possible wait, so a held send is already visible and its time
  // is that of the start, not of the release.
  sendTimes.push_back(Clock::instance().nowMsSinceEpoch());
  if (hold.contains(record->guid())) {
    // Suspends unconditionally and leaves the coroutine's handle with the transport, so only
    // release continues the send.
    struct Wait {
      FakeTransport* owner;
      bool await_ready() const noexcept { return false; }
      void await_suspend(std::coroutine_handle<> handle) noexcept { owner->held = handle; }
      void await_resume() const noexcept {}
    };
    Wait wait{this};
    co_await wait;
  }
  // The scripted answer is taken after the wait, so a test may still add it while the send is
  // held. Held sends therefore use up answers in the order they are released, not started.
  if (sendAnswers.empty()) co_return SendMessageInfo{SendMessageStatus::completed, std::nullopt};
  // Copied before pop_front destroys the element. A scripted nullopt is an answer of its own and
  // differs from an empty queue, which means completed.
  std::optional<SendMessageInfo> answer = sendAnswers.front();
  sendAnswers.pop_front();
  co_return answer;
}

// The engine test with every port faked and a chat cache; the chats are the test's own.
class FakedEngineTest : public EngineTest {
 protected:
  // Only the GUIDs are given; a test that needs these chats adds them to chats itself.
  static inline const QString kPartner = QStringLiteral("0:{22222222-2222-4222-8222-222222222222}");
  static inline const QString kGroup = QStringLiteral("7:{33333333-3333-4333-8333-333333333333}");

  void SetUp() override {
    // The base comes first: it opens the account and installs the engine's own services, and the
    // ports set below then replace those with the fakes.
    EngineTest::SetUp();
    EnginePorts ports;
    ports.settings = settings;
    ports.attachments = attachments;
    ports.processors = processors;
    ports.contacts = contacts;
    // One object serves the group, user and account ports, so remote->calls shows the order across
    // all three.
    ports.groups = remote;
    ports.users = remote;
    ports.accounts = remote;
    setEnginePorts(ports);
    MessageTransport::setInstanceForTests(transport);
  }
  void TearDown() override {
    // The controller and the transport go while the account's database is still open; the base
    // clears the ports afterwards.
    OutgoingController::resetForTests();
    MessageTransport::setInstanceForTests(nullptr);
    EngineTest::TearDown();
  }

  // Registered as chat source from the fixture's construction on, so it is already in place when
  // SetUp runs.
  FakeChats chats;
  // This pointer and those below share ownership with the ports, so a test can script and read the
  // fakes throughout.
  std::shared_ptr<FakeEngineSettings> settings = std::make_shared<FakeEngineSettings>();
  std::shared_ptr<FakeEngineAttachments> attachments = std::make_shared<FakeEngineAttachments>();
  std::shared_ptr<FakeProcessors> processors = std::make_shared<FakeProcessors>();
  std::shared_ptr<FakeEngineContacts> contacts = std::make_shared<FakeEngineContacts>();
  std::shared_ptr<FakeRemoteCalls> remote = std::make_shared<FakeRemoteCalls>();
  std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
};

}  // namespace mervo::test
