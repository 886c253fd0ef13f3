/*
 * Sends messages through the NotificationManager singleton and checks which toasts, tray blinks
 * and sounds reach a recording presenter. The fixture plugs in the settings, the presenter, a name
 * source and a tap handler, and a case can change the settings and the presenter between two
 * messages. Each notify call is run to its end, so its effects can be read right after it. The
 * manager carries a count of recent notifications from call to call and drops it after a quiet
 * period on the test clock, so the order of messages and clock steps matters.
 */
#include "controller/notification_manager.h"

#include "engine_fixture.h"
#include "functions/name_directory.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "model/contact.h"
#include "model/control_message_data.h"
#include "model/group.h"
#include "model/private_chat.h"
#include "state/application_state.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <map>

namespace mervo::notification_manager_test {
namespace {

using namespace std::chrono_literals;

// Also the sender of the messages built below, those to the group included.
const QString kPartner = QStringLiteral("0:{22222222-2222-4222-8222-222222222222}");
const QString kGroup = QStringLiteral("1:{44444444-4444-4444-8444-444444444444}");

// A key that was not stored gives nullopt rather than false or an empty string, which leaves the
// choice to the manager's default. A case therefore sets only the values it is about.
class FakeNotificationSettings : public NotificationSettingsSource {
 public:
  bool enabled = true;
  std::map<QString, bool> bools;
  std::map<QString, QString> strings;
  bool notificationsEnabled() const override { return enabled; }
  std::optional<bool> boolValue(const QString& key) const override {
    auto it = bools.find(key);
    return it == bools.end() ? std::nullopt : std::optional<bool>(it->second);
  }
  std::optional<QString> stringValue(const QString& key) const override {
    auto it = strings.find(key);
    return it == strings.end() ? std::nullopt : std::optional<QString>(it->second);
  }
};

class MeDirectory : public NameDirectory {
 public:
  std::optional<PersonNames> currentAccount() const override {
    PersonNames names;
    // The mention case relies on this name: "@Me" in a text addresses the current account.
    names.nickname = QStringLiteral("Me");
    return names;
  }
  std::optional<PersonNames> contactFromMemoryMap(const QString&) const override {
    // No names for contacts from here, so "Partner" in a toast has to come from the contact added
    // in SetUp.
    return std::nullopt;
  }
};

struct Shown {
  QString title;
  QString text;
  std::function<void()> onTap;
};

class FakePresenter : public NotificationPresenter {
 public:
  bool context = true;
  std::vector<Shown> toasts;
  int blinks = 0;
  QStringList sounds;
  bool hasScreenContext() const override { return context; }
  void showToast(const QString& title, const QString& text, std::function<void()> onTap) override {
    toasts.push_back({title, text, std::move(onTap)});
  }
  void blinkTray() override { ++blinks; }
  void playAudioAsset(const QString& asset) override { sounds << asset; }
  QCoro::Task<> clearPlatformNotifications() override { co_return; }
};

class NotificationManagerTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The manager outlives the single case, so a count left by an earlier one has to go before the
    // fakes are plugged in.
    NotificationManager::resetForTests();
    NameDirectory::setInstance(std::make_shared<MeDirectory>());
    manager().setSettings(settings);
    manager().setPresenter(presenter);
    // The handler captures the fixture, so the manager must not keep it beyond the case; TearDown
    // resets the manager while the fixture still exists.
    manager().setTapHandler([this](QString guid) { tapped << guid; });
    // Without this contact private messages raise nothing, as the refusals case shows.
    models.addContact(kPartner, QStringLiteral("Partner"));
    chat = std::make_shared<PrivateChat>(kPartner, true);
    group = std::make_shared<Group>(kGroup, GroupType::regular, QStringLiteral("Team"), kPartner,
                                    QStringList{kPartner, QString::fromLatin1(kMe)},
                                    QStringList{kPartner}, QStringList{}, QByteArray(32, 'g'),
                                    QByteArray(16, 'i'));
    group->confirmed = true;
  }
  void TearDown() override {
    NotificationManager::resetForTests();
    NameDirectory::setInstance(nullptr);
    EngineTest::TearDown();
  }
  static NotificationManager& manager() { return NotificationManager::instance(); }

  std::shared_ptr<ChatMessage> message(const QString& chatGuid, const char* text = "hello",
                                       MessageContentType type = MessageContentType::plainText) {
    // The counter gives each message its own id within a case, m1, m2 and so on, so that none
    // looks like a repeat of another.
    auto m = std::make_shared<ChatMessage>(chatGuid, QStringLiteral("m%1").arg(++count),
                                           ChatMessageType::regularMessage);
    m->senderGuid = kPartner;
    // Differs from the contact's stored name "Partner" on purpose, so that a toast reveals which
    // of the two was used.
    m->senderNickname = QStringLiteral("Pat");
    m->chatMessageData = std::make_shared<ChatMessageData>(type);
    m->chatMessageData->content = QByteArray(text);
    m->sendDate = DateTime::nowUtc();
    return m;
  }
  void notifyPrivate(const char* text = "hello") {
    test::runVoidTask(manager().notifyRegularMessage(message(kPartner, text), chat));
  }
  void notifyGroup(const char* text = "hello") {
    test::runVoidTask(manager().notifyRegularMessage(message(kGroup, text), group));
  }

  std::shared_ptr<FakeNotificationSettings> settings = std::make_shared<FakeNotificationSettings>();
  std::shared_ptr<FakePresenter> presenter = std::make_shared<FakePresenter>();
  std::shared_ptr<PrivateChat> chat;
  std::shared_ptr<Group> group;
  QStringList tapped;
  int count = 0;
};

TEST_F(NotificationManagerTest, PrivateBurstInFrontGivesThreeToastsUntilTheReset) {
  // All five arrive at the same clock time, so no reset can fall between them: three get through
  // and two are held back.
  for (int i = 0; i < 5; ++i) notifyPrivate();
  EXPECT_EQ(presenter->toasts.size(), 3u);
  ASSERT_EQ(presenter->sounds.size(), 3);
  EXPECT_EQ(presenter->sounds[0], "rsrc/sounds/notifications/classic/ukulele.mp3");
  EXPECT_EQ(presenter->toasts[0].text, "hello");
  // Thirty quiet seconds bring the count back to zero, and the next message is shown again.
  clock.advance(30s);
  EXPECT_EQ(manager().inAppNotificationCounter(), 0);
  notifyPrivate();
  EXPECT_EQ(presenter->toasts.size(), 4u);
}

TEST_F(NotificationManagerTest, GroupBurstInFrontGivesFourToastsAndEachRestartsTheReset) {
  // Toasts appear at 0, 10, 20 and 30 s, and the clock then stands at 40 s. Had the first toast's
  // 30 s not been restarted, the count would have dropped on the way and the fifth message would
  // be shown.
  for (int i = 0; i < 4; ++i) {
    notifyGroup();
    clock.advance(10s);
  }
  notifyGroup();
  EXPECT_EQ(presenter->toasts.size(), 4u);
  // 40 s after the first, but only 10 s after the last toast: still held back.
  notifyGroup();
  EXPECT_EQ(presenter->toasts.size(), 4u);
  // Moves the clock to 60 s, which is 30 s after the last toast. The messages held back at 40 s
  // must not restart the period, or the count would last until 70 s.
  clock.advance(20s);
  EXPECT_EQ(manager().inAppNotificationCounter(), 0);
  notifyGroup();
  EXPECT_EQ(presenter->toasts.size(), 5u);
  EXPECT_EQ(presenter->toasts.back().title, "Team");
  // The stored contact's name, not the nickname the sender put into the message.
  EXPECT_EQ(presenter->toasts.back().text, "Partner: \"hello\"");
  // Groups have a default sound of their own, different from the one for private chats.
  EXPECT_EQ(presenter->sounds.back(), "rsrc/sounds/notifications/classic/strings.mp3");
}

TEST_F(NotificationManagerTest, BackgroundBlinksAndCountsPrivateNotifications) {
  ApplicationState::instance().setAppIsInForeground(false);
  for (int i = 0; i < 4; ++i) notifyPrivate();
  EXPECT_TRUE(presenter->toasts.empty());
  // The limit of three applies to toasts and not to blinking, so all four messages blink.
  EXPECT_EQ(presenter->blinks, 4);
  EXPECT_EQ(manager().inAppNotificationCounter(), 4);
  ApplicationState::instance().setAppIsInForeground(true);
  // The count of four gathered in the background is still there, as the clock has not moved, and
  // it already exceeds the limit for private toasts.
  notifyPrivate();
  EXPECT_TRUE(presenter->toasts.empty());
}

TEST_F(NotificationManagerTest, GroupWithoutShowSenderHasNoSenderInTheText) {
  // The guid and "->" in front of the key make this a setting for one chat; the mention case uses
  // the bare keys instead.
  settings->bools[kGroup + "->kGmnShowSender"] = false;
  notifyGroup();
  ASSERT_EQ(presenter->toasts.size(), 1u);
  EXPECT_EQ(presenter->toasts[0].text, "hello");
  // Switching the sender off affects the title as well, which then no longer is the group's name.
  EXPECT_NE(presenter->toasts[0].title, "Team");
}

TEST_F(NotificationManagerTest, OnlyWhenMentionedLooksAtTheMessageEvenWithThePreviewOff) {
  settings->bools["kGmnOnlyWhenMentioned"] = true;
  settings->bools["kGmnShowPreview"] = false;
  notifyGroup("no mention here");
  EXPECT_TRUE(presenter->toasts.empty());
  EXPECT_EQ(manager().inAppNotificationCounter(), 1);  // the refusal keeps the count
  // The mention has to be found in the message itself, because with the preview off the toast's
  // text does not contain it.
  notifyGroup("hi @Me, look");
  ASSERT_EQ(presenter->toasts.size(), 1u);
  EXPECT_EQ(presenter->toasts[0].text.contains("@Me"), false);
}

TEST_F(NotificationManagerTest, RefusalsRaiseNothing) {
  // Set at the start but proved only at the end, since a refused message makes no sound anyway.
  settings->strings["kPmnSound"] = "-";
  test::runVoidTask(manager().notifyRegularMessage(
      message(kPartner, "x", MessageContentType::editMessage), chat));
  // With the partner's chat open, a message from it needs no toast.
  ApplicationState::instance().selectChat(kPartner, QStringLiteral("test"));
  notifyPrivate();
  ApplicationState::instance().clearCurrentChat(QStringLiteral("test"));
  // Empties the contacts, so that the sender is unknown; the contact is added again before the
  // next refusal is tried.
  models.contacts->memory.clear();
  notifyPrivate();
  EXPECT_TRUE(presenter->toasts.empty());
  models.addContact(kPartner, QStringLiteral("Partner"));
  settings->enabled = false;
  notifyPrivate();
  EXPECT_TRUE(presenter->toasts.empty());
  settings->enabled = true;
  presenter->context = false;
  notifyPrivate();
  EXPECT_TRUE(presenter->toasts.empty());
  presenter->context = true;
  // With every switch restored the same message gets through, which shows that the switches caused
  // the silence. Five messages were refused before it without a clock step; if all of them counted
  // towards the limit of three, this one would be held back too.
  notifyPrivate();
  ASSERT_EQ(presenter->toasts.size(), 1u);
  EXPECT_TRUE(presenter->sounds.isEmpty());  // "-" means no sound
}

TEST_F(NotificationManagerTest, TapOpensThePrivateChatButNotAnInvitation) {
  notifyPrivate();
  ASSERT_EQ(presenter->toasts.size(), 1u);
  presenter->toasts[0].onTap();
  EXPECT_EQ(tapped, QStringList{kPartner});

  // Built by hand because message() makes regular messages only, while an invitation is a control
  // message with its data in controlMessageData.
  auto invitation =
      std::make_shared<ChatMessage>(kGroup, QStringLiteral("inv"), ChatMessageType::controlMessage);
  invitation->senderGuid = kPartner;
  invitation->controlMessageData =
      std::make_shared<ControlMessageData>(ControlMessageType::groupInvited);
  GroupInvitation data;
  data.senderGuid = kPartner;
  data.groupGuid = kGroup;
  data.groupName = QStringLiteral("Team");
  data.senderNickname = QStringLiteral("Pat");
  invitation->controlMessageData->invitation = data;
  test::runVoidTask(manager().groupInvitationNotification(invitation, group));
  ASSERT_EQ(presenter->toasts.size(), 2u);
  // "Pat" is not contained in "Partner", so this name can only come from the nickname in the
  // invitation and not from the stored contact.
  EXPECT_TRUE(presenter->toasts[1].text.contains("Pat"));
  EXPECT_TRUE(presenter->toasts[1].text.contains("Team"));
  presenter->toasts[1].onTap();
  // Still the one entry from the private toast: tapping the invitation must not reach the handler.
  EXPECT_EQ(tapped.size(), 1);
  // Only the private message counts here; the invitation is shown without using up any of the
  // limit.
  EXPECT_EQ(manager().inAppNotificationCounter(), 1);
}

}  // namespace
}  // namespace mervo::notification_manager_test
