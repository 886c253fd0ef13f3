// Fakes of the chat stream's ports, and a store with one conversation list model of the test's
// own, for the chat stream's tests.
#pragma once

#include "database/providers/messages_db_provider.h"
#include "middleware/providers/chat_message_provider.h"
#include "middleware/providers/list_model_services.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "model/contact.h"
#include "model/group.h"
#include "model/private_chat.h"
#include "support/fake_clock.h"
#include "support/fake_model_services.h"
#include "support/store_fixture.h"
#include "support/task_helpers.h"
#include "support/ui/realistic_account.h"
#include "ui/chat_stream/chat_stream_ports.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <ctime>
#include <map>

namespace mervo::test {

// kMe is the account that SetUp signs in and that FakeStreamStates reports by default. kPartner is
// the other side of privateChat(), and kOwner owns the group made by group(). The tests compare
// whole recorded strings built from these values.
inline const QString kMe = QStringLiteral("0:{11111111-1111-4111-8111-111111111111}");
inline const QString kPartner = QStringLiteral("0:{22222222-2222-4222-8222-222222222222}");
inline const QString kOwner = QStringLiteral("0:{33333333-3333-4333-8333-333333333333}");
inline const QString kGroupGuid = QStringLiteral("2:{44444444-4444-4444-8444-444444444444}");

// The realistic account's chat with `partner` as the store holds it: copies of the chat and of
// its messages, saved; `pinned` names the messages pinned in it.
inline std::shared_ptr<Chat> saveRealisticChat(const QString& partner, const QStringList& pinned) {
  // The account is one shared instance, so the chat and messages go through JSON and back. A test
  // can then change its copies without altering what later tests read.
  const auto& account = RealisticAccount::instance();
  const auto original = account.chat(partner);
  std::shared_ptr<Chat> chat = original->type == ChatType::group
                                   ? std::shared_ptr<Chat>(Group::fromJson(original->toJson()))
                                   : PrivateChat::fromJson(original->toJson());
  // `pinned` holds the account's own names for messages. They are turned into guids first, because
  // the loop below can only match a message by its guid.
  QStringList pinnedGuids;
  for (const QString& name : pinned) pinnedGuids << account.message(name)->guid();
  for (const auto& m : account.messages.value(partner)) {
    auto copy = ChatMessage::fromJson(m->toJson());
    // Assigned for every message rather than only set for the named ones, so a message pinned in
    // the account but not named here is saved unpinned.
    copy->pinned = pinnedGuids.contains(m->guid());
    MessagesDbProvider::instance().saveChatMessage(copy);
  }
  // The chat is only handed back. For the fakes to find it by guid, the test has to register it,
  // for instance with addChat.
  return chat;
}

// Each action is logged in `calls` as its name, a space and the guid, so a test can check both
// which calls came and in what order. Where a later read depends on it, the action also changes
// the chat object itself.
class FakeStreamChats : public ChatStreamChats {
 public:
  ChangeNotifier* notifier() override { return &changes; }
  // A guid that was never registered gives nullptr. A lookup hands out the stored object itself,
  // so a test that puts another object under the same guid makes the presenter see a replaced
  // chat.
  std::shared_ptr<Chat> chatWithGuid(const QString& guid) override {
    const auto it = chats.find(guid);
    return it == chats.end() ? nullptr : it->second;
  }
  QCoro::Task<> markChatRead(std::shared_ptr<Chat> chat) override {
    calls << QStringLiteral("markChatRead ") + chat->guid();
    // The count drops as a real marking would make it, so a later check of the same object finds
    // nothing unread unless the test raises it again.
    chat->setUnreadCount(0);
    co_return;
  }
  QCoro::Task<> confirmChat(std::shared_ptr<Chat> chat) override {
    calls << QStringLiteral("confirmChat ") + chat->guid();
    // The invitation page depends on this flag, so the next rebuild after an accept shows the
    // normal stream.
    chat->confirmed = true;
    co_return;
  }
  QCoro::Task<> rejectChat(std::shared_ptr<Chat> chat) override {
    // Only logged: the rejected chat stays in `chats`, and lookups still find it.
    calls << QStringLiteral("rejectChat ") + chat->guid();
    co_return;
  }
  QCoro::Task<> muteGroup(QString guid, bool permanent, std::optional<DateTime> end) override {
    // The text says only whether an end was given, as in "muteGroup <guid> false end", because the
    // exact time varies between runs. The time itself is kept in lastEnd.
    calls << QStringLiteral("muteGroup %1 %2 %3")
                 .arg(guid, permanent ? "true" : "false", end ? "end" : "none");
    lastEnd = end;
    co_return;
  }
  QCoro::Task<> unmuteGroup(QString guid) override {
    calls << QStringLiteral("unmuteGroup ") + guid;
    co_return;
  }

  // Changing `chats` tells nobody. A test calls notifyListeners on this to make the presenter look
  // at its chat again.
  ChangeNotifier changes;
  std::map<QString, std::shared_ptr<Chat>> chats;
  QStringList calls;
  std::optional<DateTime> lastEnd;
};

// Works like the chats fake, with a log of calls and a map for the answers. Muting and blocking
// are only logged and change no contact.
class FakeStreamContacts : public ChatStreamContacts {
 public:
  // The fixture never fills `contacts`: privateChat() adds its contact to the model services, not
  // here. The answer is therefore null until a test inserts an entry itself.
  QCoro::Task<std::shared_ptr<Contact>> getContactFromDb(QString guid) override {
    const auto it = contacts.find(guid);
    co_return it == contacts.end() ? nullptr : it->second;
  }
  QCoro::Task<> muteUser(QString guid, bool permanent, std::optional<DateTime> end) override {
    calls << QStringLiteral("muteUser %1 %2 %3")
                 .arg(guid, permanent ? "true" : "false", end ? "end" : "none");
    lastEnd = end;
    co_return;
  }
  QCoro::Task<> unmuteUser(QString guid) override {
    calls << QStringLiteral("unmuteUser ") + guid;
    co_return;
  }
  QCoro::Task<> blockUser(QString guid) override {
    calls << QStringLiteral("blockUser ") + guid;
    co_return;
  }
  QCoro::Task<> unblockUser(QString guid) override {
    calls << QStringLiteral("unblockUser ") + guid;
    co_return;
  }
  QCoro::Task<OnlineStatus> refreshOnlineStateFromServer(QString guid) override {
    calls << QStringLiteral("refreshOnlineState ") + guid;
    co_return status;
  }
  // Counts log entries that contain the name anywhere, so it works for every guid.
  int refreshes() const { return int(calls.filter(QStringLiteral("refreshOnlineState")).size()); }

  std::map<QString, std::shared_ptr<Contact>> contacts;
  QStringList calls;
  std::optional<DateTime> lastEnd;
  OnlineStatus status = OnlineStatus::online;
};

// Lookups are logged before the search, so a miss is counted as well. A test can wait for a failed
// lookup that has no other visible result.
class FakeStreamMessages : public ChatStreamMessages {
 public:
  QCoro::Task<std::shared_ptr<ChatMessage>> getMessageWithGuid(QString guid) override {
    lookups << guid;
    const auto it = messages.find(guid);
    co_return it == messages.end() ? nullptr : it->second;
  }
  std::map<QString, std::shared_ptr<ChatMessage>> messages;
  QStringList lookups;
};

// Server requests finish at once and are only logged. Declining an invitation reports success
// every time, so the failing path is not reachable through this fake.
class FakeStreamServers : public ChatStreamServers {
 public:
  QCoro::Task<> setIsWriting(QString chatGuid) override {
    calls << QStringLiteral("setIsWriting ") + chatGuid;
    co_return;
  }
  QCoro::Task<> resetIsWriting(QString chatGuid) override {
    calls << QStringLiteral("resetIsWriting ") + chatGuid;
    co_return;
  }
  QCoro::Task<bool> declineInvitation(QString groupGuid) override {
    calls << QStringLiteral("declineInvitation ") + groupGuid;
    co_return true;
  }
  QStringList calls;
};

// The chat argument is ignored throughout: one set of values holds for all chats. Tests write the
// public fields directly, before or after the presenter is opened.
class FakeStreamSettings : public ChatStreamSettings {
 public:
  bool shouldShowTypingIndicators(const Chat&) const override { return typing; }
  bool shouldShowOnlineStatus(const Chat&) const override { return onlineStatus; }
  bool sendSelfDestructingOnly(const Chat&) const override { return selfDestructOnly; }
  int selfDestructTtl(const Chat&) const override { return ttl; }
  bool prohibitForwarding(const Chat&) const override { return noForwarding; }
  bool prohibitCopying(const Chat&) const override { return false; }
  bool prohibitSharing(const Chat&) const override { return false; }
  BackgroundImageType backgroundImageType(const Chat&) const override { return background; }
  bool blurBackgroundImage(const Chat&) const override { return blur; }
  bool darkenBackgroundImage(const Chat&) const override { return darken; }
  bool shouldShowPinnedMessages(const Chat&) const override { return pinnedOpen; }
  // The toggle writes the same field that shouldShowPinnedMessages reads, so its effect shows at
  // the next query.
  void toggleShouldShowPinnedMessages(const Chat&) override { pinnedOpen = !pinnedOpen; }
  bool hideInitialMessage() const override { return hideInitial; }
  bool hideGroupInvitationMessage() const override { return hideGroupInvitation; }

  bool typing = true;
  bool onlineStatus = true;
  bool selfDestructOnly = false;
  int ttl = 60;
  bool noForwarding = false;
  bool pinnedOpen = true;
  // The picture itself comes from the real settings (backgroundImageForChat).
  BackgroundImageType background = BackgroundImageType::none;
  bool blur = false;
  bool darken = false;
  bool hideInitial = false;
  bool hideGroupInvitation = false;
};

// By default the app is signed in, online, in the foreground and free of calls. Setting a field
// changes the next answer but notifies nobody; a test that needs a reaction fires `application` or
// `device`.
class FakeStreamStates : public ChatStreamStates {
 public:
  std::optional<QString> currentAccountGuid() const override { return account; }
  bool online() const override { return isOnline; }
  bool performingAvc() const override { return avc; }
  bool callsEnabled() const override { return calls; }
  bool appIsInForeground() const override { return foreground; }
  bool appIsPaused() const override { return paused; }
  ChangeNotifier* applicationNotifier() override { return &application; }
  ChangeNotifier* deviceNotifier() override { return &device; }

  // Reset to nullopt to play a screen without a signed-in account.
  std::optional<QString> account = kMe;
  bool isOnline = true;
  bool avc = false;
  bool calls = true;
  bool foreground = true;
  bool paused = false;
  ChangeNotifier application;
  ChangeNotifier device;
};

// Answers the conversation list model's questions about chats.
class StreamChatSource : public ChatControllerSource {
 public:
  // Registers itself as the global source for its lifetime. The destructor clears the global
  // without checking who is installed, so two of these must not live at the same time.
  StreamChatSource() { ChatControllerSource::setInstance(this); }
  ~StreamChatSource() override { ChatControllerSource::setInstance(nullptr); }
  std::shared_ptr<Chat> chatWithGuid(const QString& guid) const override {
    const auto it = chats.find(guid);
    return it == chats.end() ? nullptr : it->second;
  }
  // Reports success but stores nothing; chats come into the map through addChat alone.
  bool saveChat(std::shared_ptr<Chat>, bool) override { return true; }
  QCoro::Task<qint64> recalculateTotalUnreadCount(std::optional<QString>) override { co_return 0; }
  QCoro::Task<bool> hasChatStarredMessages(std::shared_ptr<Chat>) override { co_return starred; }
  QCoro::Task<bool> hasChatScheduledMessages(std::shared_ptr<Chat>) override {
    co_return scheduled;
  }
  std::map<QString, std::shared_ptr<Chat>> chats;
  bool starred = false;
  bool scheduled = false;
};

// Gives each test a fresh account database, the fakes installed as the stream's services, and
// builders for chats and messages. A derived fixture must call this SetUp before it makes anything
// that reads the database or the services.
class ChatStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Day chips depend on the local day, so the zone is fixed. The C library picks up the new
    // value only with tzset().
    qputenv("TZ", "UTC");
    tzset();
    models.install();
    models.signIn(kMe);
    db = store.openCurrentAccount(newAccountGuid());
    // A fatal failure here ends SetUp early, so the steps below never run without a database.
    ASSERT_TRUE(db);
    MessagesDbProvider::instance().initialize();
    // The services share the fakes with the fixture, so a field that a test changes later is seen
    // by a presenter already open.
    ChatStreamServices::install(services());
  }
  void TearDown() override { ChatStreamServices::install(std::nullopt); }

  ChatStreamServices services() const {
    // Filled by position: the order must match the members of ChatStreamServices.
    return {chats, contacts, servers, settings, states, messages};
  }

  // Without a contact `partner` stays null, so a test that sets its mute date must keep
  // withContact at true.
  std::shared_ptr<PrivateChat> privateChat(bool confirmed = true, bool withContact = true) {
    auto chat = std::make_shared<PrivateChat>(kPartner, confirmed);
    if (withContact) partner = models.addContact(kPartner, QStringLiteral("Partner"));
    addChat(chat);
    return chat;
  }
  std::shared_ptr<Group> group(bool confirmed = true) {
    auto g = std::make_shared<Group>(kGroupGuid, GroupType::regular, QStringLiteral("Team"), kOwner,
                                     QStringList{kMe, kOwner}, QStringList{}, QStringList{},
                                     std::nullopt, std::nullopt);
    g->confirmed = confirmed;
    addChat(g);
    return g;
  }
  // Both maps get the same object, because the presenter asks `chats` while the conversation list
  // model asks `source`. Another chat with the same guid takes the place of the first in both.
  void addChat(const std::shared_ptr<Chat>& chat) {
    chats->chats[chat->guid()] = chat;
    source.chats[chat->guid()] = chat;
  }

  // `count` text messages, the newest sent last.
  void saveMessages(const QString& chatGuid, int count, bool read = true) {
    // Message i has the guid 100:{mi} and the text "message i", so with a count of 5 the newest is
    // 100:{m4}, sent at 09:04.
    for (int i = 0; i < count; ++i) {
      auto m = std::make_shared<ChatMessage>(chatGuid, QStringLiteral("100:{m%1}").arg(i),
                                             ChatMessageType::regularMessage);
      m->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
      m->chatMessageData->content = QStringLiteral("message %1").arg(i).toUtf8();
      // Indices divisible by three are sent by the account: of five messages, m0 and m3 are from
      // kMe, the rest from kPartner.
      m->senderGuid = i % 3 ? kPartner : kMe;
      m->sendDate = DateTime::fromMillisecondsSinceEpoch(
          DateTime::utc(2024, 3, 15, 9).millisecondsSinceEpoch() + i * 60000, true);
      if (read) m->readDate = m->sendDate;
      MessagesDbProvider::instance().saveChatMessage(m);
    }
  }
  // A read text message from the partner, saved.
  static std::shared_ptr<ChatMessage> saveText(const QString& chatGuid, const QString& guid,
                                               const QByteArray& text, DateTime sent) {
    auto m = std::make_shared<ChatMessage>(chatGuid, guid, ChatMessageType::regularMessage);
    m->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
    m->chatMessageData->content = text;
    m->senderGuid = kPartner;
    m->sendDate = sent;
    m->readDate = sent;
    MessagesDbProvider::instance().saveChatMessage(m);
    return m;
  }
  // Being loaded is not enough: a provider that is dirty or loading again still shows rows of its
  // previous query.
  static bool loaded(const ChatMessageProvider& provider) {
    return provider.isLoaded() && !provider.isDirty() && !provider.isLoading();
  }
  bool waitLoaded(const ChatMessageProvider& provider) {
    return waitUntil([&] { return loaded(provider); });
  }

  // Members are destroyed in reverse order, so the chat source goes before the store and the
  // models, and the clock goes last.
  FakeClock clock;
  FakeModelServices models;
  StoreEnvironment store;
  std::shared_ptr<AccountDatabaseInstance> db;
  StreamChatSource source;
  std::shared_ptr<FakeStreamChats> chats = std::make_shared<FakeStreamChats>();
  std::shared_ptr<FakeStreamContacts> contacts = std::make_shared<FakeStreamContacts>();
  std::shared_ptr<FakeStreamServers> servers = std::make_shared<FakeStreamServers>();
  std::shared_ptr<FakeStreamSettings> settings = std::make_shared<FakeStreamSettings>();
  std::shared_ptr<FakeStreamStates> states = std::make_shared<FakeStreamStates>();
  std::shared_ptr<FakeStreamMessages> messages = std::make_shared<FakeStreamMessages>();
  std::shared_ptr<Contact> partner;
};

}  // namespace mervo::test
