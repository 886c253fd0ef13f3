// The notification card, the notifications-and-sounds page, the messaging page and the data and
// storage page over the real settings store.
#include "settings_screens_fixture.h"

#include "functions/async.h"
#include "support/log_capture.h"
#include "support/ui/ui_fixture.h"
#include "ui/settings/data_and_storage_settings.h"
#include "ui/settings/messaging_settings.h"
#include "ui/settings/notification_settings.h"
#include "ui/settings/settings_ports.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/navigator.h"

#include <QCheckBox>
#include <QLabel>

namespace mervo::notification_pages_test {
namespace {

using test::SettingsScreensTest;
using K = NotificationChatType;

// Changes settings by tapping rows, then checks the rows shown, their trailing texts and the
// values in the store. Most checks compare a chat's value with the global one, since a chat
// without its own value shows the global one and a reset returns to it. Questions asked in an
// alert are answered through pressAlert. Before reloadFromDisk, a test closes its page and
// processes events, so that what is read back is what was written to disk. Row names come in the
// order of the child widgets, so comparing the lists also checks the order.
QStringList rowNames(QWidget* card) {
  QStringList names;
  for (auto* tile : card->findChildren<CustomListTile*>()) names << tile->objectName();
  return names;
}

QString trailingText(QWidget* row) {
  auto* label = row->findChild<QLabel*>(QStringLiteral("customListTileTrailingText"));
  return label ? label->text() : QStringLiteral("<none>");
}

// The title is checked before the press, so an answer given to the wrong alert is noticed.
// Processing events afterwards lets the code that waits for the answer act on it.
void pressAlert(AlertDialogButton button, const QString& title) {
  const auto alert = AlertDialogService::instance().topAlert();
  ASSERT_TRUE(alert.has_value());
  EXPECT_EQ(alert->title, title);
  EXPECT_TRUE(AlertDialogService::instance().press(button));
  test::UiFixture::processEvents();
}

// The picker page as a button that chooses its sound.
class FakeSoundPickers : public NotificationSoundPickers {
 public:
  QString choice = QStringLiteral("-");
  QStringList opened;
  // Nothing is chosen here. The callback is kept, so the test decides when the choice happens, and
  // the new page is left to the caller.
  QWidget* notificationSoundPicker(const QString& current, const QString& title,
                                   std::function<void(QString)> onSelected) override {
    // Each opening adds one entry of the form current|title, so the list shows both arguments and
    // how often the picker was asked for.
    opened << current + QLatin1Char('|') + title;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("fakeSoundPicker"));
    selected = std::move(onSelected);
    return page;
  }
  // The "T:" in front shows that a title came through this object: a.mp3 becomes T:a.mp3.
  QString notificationSoundDisplayTitle(const QString& fileName) const override {
    return fileName == QStringLiteral("-") ? QStringLiteral("- None -")
                                           : QStringLiteral("T:") + fileName;
  }
  // Empty until a picker page has been requested; a later request replaces it.
  std::function<void(QString)> selected;
};

using NotificationCardTest = SettingsScreensTest;

// Covers three kinds, each with and without a chat, which makes six cards over the same settings
// store. Each round switches notifications off and on again, so the next card starts from the
// enabled state.
TEST_F(NotificationCardTest, RowsFollowTheSwitchAndTheKindForAChatAndGlobally) {
  test::UiFixture ui(Brightness::light, 1000, 800);
  auto chatA = sharedChat();
  for (K kind : {K::private_, K::group, K::feed}) {
    for (bool withChat : {false, true}) {
      auto* card = new NotificationSettings(withChat ? chatA : nullptr, kind, &ui.window);
      const QStringList all = rowNames(card);
      // The sender row is missing for feeds, the mention row is there for groups alone, and the
      // reset row needs a chat.
      EXPECT_EQ(all.contains("showSenderRow"), kind != K::feed);
      EXPECT_EQ(all.contains("onlyWhenMentionedRow"), kind == K::group);
      EXPECT_EQ(all.contains("resetNotificationsRow"), withChat);
      tap(find(card, QStringLiteral("notificationsEnabledRow")));
      QStringList expected{"notificationsEnabledRow"};
      // Switching off hides the rows that depend on the switch. The reset stays, because a chat
      // must be able to return to the global values even while it is off.
      if (withChat) expected << "resetNotificationsRow";
      EXPECT_EQ(rowNames(card), expected) << int(kind) << withChat;
      tap(find(card, QStringLiteral("notificationsEnabledRow")));
      EXPECT_EQ(rowNames(card), all);
      delete card;
    }
  }
}

TEST_F(NotificationCardTest, GroupFooterOnlyWhileEnabledAndMentionedAndTheChatReset) {
  test::UiFixture ui(Brightness::light, 1000, 800);
  auto chatA = sharedChat();
  auto* card = new NotificationSettings(chatA, K::group, &ui.window);
  // Looked up again at each call, because the footer comes and goes with the settings.
  auto footer = [card] { return find<GroupedWidget>(card, "notificationCard")->footerLabel(); };
  EXPECT_FALSE(footer());
  tap(find(card, QStringLiteral("onlyWhenMentionedRow")));
  ASSERT_TRUE(footer());
  tap(find(card, QStringLiteral("notificationsEnabledRow")));
  EXPECT_FALSE(footer());
  // Switching off hides the footer but keeps the mention setting for the chat. The global value
  // was never touched.
  EXPECT_TRUE(settings().getGmnOnlyWhenMentioned(&chat));
  EXPECT_FALSE(settings().getGmnOnlyWhenMentioned());
  // The chat's reset asks; only "Reject last changes" acts.
  tap(find(card, QStringLiteral("resetNotificationsRow")));
  // The default button declines, so the chat must still be switched off afterwards.
  pressAlert(AlertDialogButton::defaultButton, "Reset notification settings to global");
  EXPECT_FALSE(settings().getGmnEnabledForChat(&chat));
  tap(find(card, QStringLiteral("resetNotificationsRow")));
  pressAlert(AlertDialogButton::alternateButton, "Reset notification settings to global");
  // The chat's own values are gone and the global ones apply again: enabled, and not limited to
  // mentions.
  EXPECT_TRUE(settings().getGmnEnabledForChat(&chat));
  EXPECT_FALSE(settings().getGmnOnlyWhenMentioned(&chat));
  EXPECT_TRUE(rowNames(card).contains("soundRow"));
  delete card;
  test::UiFixture::processEvents();
  reloadFromDisk();
  EXPECT_TRUE(settings().getGmnEnabledForChat(&chat));
}

TEST_F(NotificationCardTest, ChoosingNoSoundStoresDashAndTheCardWaitsForTheSheet) {
  test::UiFixture ui(Brightness::light, 1000, 800);
  FakeSoundPickers pickers;
  // The service keeps a pointer to a local object, so it is set back to null before the test ends.
  NotificationSoundPickers::install(&pickers);
  auto chatA = sharedChat();
  auto* card = new NotificationSettings(chatA, K::private_, &ui.window);
  // The chat has no sound of its own yet, so the title of the global sound is shown.
  EXPECT_EQ(trailingText(find(card, "soundRow")), "T:classic/ukulele.mp3");
  tap(find(card, QStringLiteral("soundRow")));
  ASSERT_EQ(pickers.opened, QStringList{"classic/ukulele.mp3|Notification sound"});
  ASSERT_TRUE(pickers.selected);
  pickers.selected(QStringLiteral("-"));
  test::UiFixture::processEvents();
  // The choice is stored for this chat alone; the global sound stays as it was.
  EXPECT_EQ(settings().getPmnSoundForChat(&chat), "-");
  EXPECT_EQ(settings().getPmnSoundForChat(), "classic/ukulele.mp3");
  EXPECT_EQ(trailingText(find(card, "soundRow")), "- None -");
  // Choosing a sound updates the card but does not close the sheet, so the test closes it itself
  // before deleting the card.
  EXPECT_TRUE(ui.navigator.routeNames().contains(QStringLiteral("floatingSheet")));
  ui.navigator.pop();
  test::UiFixture::processEvents();
  delete card;
  NotificationSoundPickers::install(nullptr);
  // Without the playback's picker the stand-in title names no sound as "- None -".
  EXPECT_EQ(notificationSoundTitle(QStringLiteral("-")), QStringLiteral("- None -"));
}

TEST_F(NotificationCardTest, PageResetKeepsTheSentToneAndHasNoFeedCard) {
  test::UiFixture ui(Brightness::light, 1000, 800);
  auto* page = new NotificationsAndSoundsSettings(&ui.window);
  // One card for private chats and one for groups.
  EXPECT_EQ(page->findChildren<NotificationSettings*>().size(), 2);
  tap(find(page, QStringLiteral("sentToneRow")));
  tap(find(page, QStringLiteral("inAppGroupRow")));
  tap(find(page, QStringLiteral("badgeCountRow")));
  // Makes sure the tone is really off before the reset. Otherwise finding it off afterwards would
  // prove nothing.
  ASSERT_FALSE(settings().getPlayMessageSentTone());
  // Switching private notifications off leaves the in-app switch.
  tap(page->findChildren<NotificationSettings*>()[0]->findChild<QWidget*>(
      "notificationsEnabledRow"));
  EXPECT_FALSE(settings().getPmnEnabledForChat());
  EXPECT_TRUE(settings().getInAppPmnEnabledForChat());
  // The reset restores the notification switches, the in-app switch and the badge, but leaves the
  // sent tone off. The reload below shows that the same holds on disk.
  tap(find(page, QStringLiteral("resetNotificationsAndSoundsRow")));
  pressAlert(AlertDialogButton::alternateButton, "Reset settings");
  EXPECT_TRUE(settings().getPmnEnabledForChat());
  EXPECT_TRUE(settings().getInAppGmnEnabledForChat());
  EXPECT_TRUE(settings().getShowBadgeCount());
  EXPECT_FALSE(settings().getPlayMessageSentTone());
  delete page;
  test::UiFixture::processEvents();
  reloadFromDisk();
  EXPECT_FALSE(settings().getPlayMessageSentTone());
  EXPECT_TRUE(settings().getShowBadgeCount());
}

using MessagingPageTest = SettingsScreensTest;

TEST_F(MessagingPageTest, LifetimeRowDialogCallCardAndTheChatReset) {
  test::UiFixture ui(Brightness::light, 1000, 800);
  auto chatA = std::make_shared<Chat>(QStringLiteral("0:{33333333-3333-4333-8333-333333333333}"),
                                      true, ChatType::private_);
  // No chat means the global page, which has the calls card; the page of a chat does not.
  auto* global = new MessagingSettings(nullptr, &ui.window);
  EXPECT_TRUE(find(global, QStringLiteral("callsCard")));
  // While vanishing messages are switched off, the lifetime shows "-" and cannot be tapped.
  // Switching them on brings up the value of 30 s.
  EXPECT_EQ(trailingText(find(global, "ttlRow")), "-");
  EXPECT_FALSE(find(global, QStringLiteral("ttlRow"))->property("tappable").toBool());
  tap(find(global, QStringLiteral("onlyVanishingRow")));
  EXPECT_EQ(trailingText(find(global, "ttlRow")), "30 s");
  delete global;

  auto* page = new MessagingSettings(chatA, &ui.window);
  EXPECT_EQ(page->titleLabel()->text(), QStringLiteral("Messaging"));  // a plain Chat
  EXPECT_FALSE(find(page, QStringLiteral("callsCard")));
  EXPECT_EQ(trailingText(find(page, "ttlRow")), "30 s");  // the global value
  tap(find(page, QStringLiteral("ttlRow")));
  QWidget* dialog = ui.navigator.currentWidget()->findChild<QWidget*>("choiceDialog");
  ASSERT_TRUE(dialog);
  const auto options = dialog->findChildren<QWidget*>("choiceOption");
  // Stops the test here on another count, because options are read by index: 0 is "None" and 4 is
  // "1 minute".
  ASSERT_EQ(options.size(), 7);
  EXPECT_EQ(options[0]->accessibleName(), "None");
  EXPECT_EQ(options[4]->accessibleName(), "1 minute");
  tap(options[0]);
  // "None" is stored as 0, which is a value of the chat's own and hides the global 30. The row
  // then shows empty text, not the "-" of a switched-off setting.
  EXPECT_EQ(settings().getSelfDestructTTLForChat(chatA.get()), 0);
  EXPECT_EQ(settings().getSelfDestructTTLForChat(), 30);
  EXPECT_EQ(trailingText(find(page, "ttlRow")), "");
  tap(find(page, QStringLiteral("prohibitCopyingRow")));
  EXPECT_TRUE(settings().getProhibitCopyingOfMyMessagesForChat(chatA.get()));
  tap(find(page, QStringLiteral("resetMessagingRow")));
  pressAlert(AlertDialogButton::alternateButton, "Reset to defaults");
  EXPECT_FALSE(settings().getProhibitCopyingOfMyMessagesForChat(chatA.get()));
  // The reset removes the chat's 0, so the global 30 applies again.
  EXPECT_EQ(settings().getSelfDestructTTLForChat(chatA.get()), 30);
  EXPECT_TRUE(settings().getSendSelfDestructingMessagesOnlyForChat());  // global kept
  delete page;
  test::UiFixture::processEvents();
  reloadFromDisk();
  EXPECT_TRUE(settings().getSendSelfDestructingMessagesOnlyForChat());
}

using DataAndStorageTest = SettingsScreensTest;

TEST_F(DataAndStorageTest, ChoiceDialogsResetsAndRedrawOnStoreChanges) {
  test::UiFixture ui(Brightness::light, 1000, 800);
  // A text that is none of the known choices is stored before the page opens; the images row must
  // then fall back to "Always".
  settings().putText(QStringLiteral("kAutoDownloadImages"), QStringLiteral("sometimes"));
  // Becomes null when the page is deleted, which the end of the test uses to see that closing
  // destroys it.
  QPointer<DataAndStorageSettings> page;
  // The page is opened as a route, so that closing it later goes through the navigator. The push
  // runs detached, and the test goes on while the page is open.
  runDetached(ui.navigator.push(
                  QStringLiteral("storage"),
                  [&page](const QVariant&) {
                    page = new DataAndStorageSettings;
                    return page.data();
                  },
                  RouteOptions{}),
              QStringLiteral("test"));
  test::UiFixture::processEvents();
  ASSERT_TRUE(page);
  EXPECT_EQ(trailingText(find(page, "imagesRow")), "Always");
  EXPECT_EQ(trailingText(find(page, "videosRow")), "WiFi or better");
  tap(find(page, QStringLiteral("videosRow")));
  QWidget* dialog = ui.navigator.currentWidget()->findChild<QWidget*>("choiceDialog");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->findChild<QLabel*>("simpleDialogTitle")->text(), "Videos");
  // value(3) gives null if there are fewer than four options, where plain indexing would go out of
  // range.
  tap(dialog->findChildren<QWidget*>("choiceOption").value(3));
  EXPECT_EQ(settings().getAutoDownloadVideosForChat(), AutoDownloadAttachment::never);
  EXPECT_EQ(trailingText(find(page, "videosRow")), "Never");

  // A value stored elsewhere (the duration picker) shows at once.
  test::LogCapture logs;
  // Written straight to the store without touching the page, so the new text can come only from
  // the store's change notice.
  settings().setStorageDurationFiles(360);
  test::UiFixture::processEvents();
  // One stored change must lead to exactly one redraw.
  EXPECT_EQ(logs.count(LogLevel::Fine, "----------==========> _stateChanged called for instance "),
            1);
  EXPECT_EQ(trailingText(find(page, "filesDurationRow")), "360 Days");
  EXPECT_EQ(trailingText(find(page, "attachmentsDurationRow")), "Always");

  tap(find(page, QStringLiteral("resetDownloadsRow")));
  // The two resets are independent: this one restores the video choice and leaves the duration of
  // 360, which the next one sets to 0.
  EXPECT_EQ(settings().getAutoDownloadVideosForChat(), AutoDownloadAttachment::wifiOrWiredNetwork);
  EXPECT_EQ(settings().getStorageDurationFiles(), 360);
  tap(find(page, QStringLiteral("resetDurationsRow")));
  EXPECT_EQ(settings().getStorageDurationFiles(), 0);
  EXPECT_EQ(find<CustomListTile>(page, "resetDownloadsRow")->titleLabel()->text(),
            find<CustomListTile>(page, "resetDurationsRow")->titleLabel()->text());
  // Closing writes the document with notification.
  const int before = notifications;
  ui.navigator.pop();
  test::UiFixture::processEvents();
  EXPECT_FALSE(page);
  // The count has to grow through closing alone, as no setting is changed after it was noted.
  EXPECT_GT(notifications, before);
  reloadFromDisk();
  EXPECT_EQ(settings().getStorageDurationFiles(), 0);
}

}  // namespace
}  // namespace mervo::notification_pages_test
