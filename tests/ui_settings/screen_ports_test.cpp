// The ports installed at start: the per-chat appearance entry opens the settings page of its
// chat and its reset card resets that chat only; the log export reaches the save dialog.
#include "settings_screens_fixture.h"

#include "application/screen_wiring.h"
#include "controller/chat_controller.h"
#include "functions/async.h"
#include "functions/date_time.h"
#include "support/fake_file_platform.h"
#include "support/ui/ui_fixture.h"
#include "ui/messages/media_and_documents_widget.h"
#include "ui/root/screen_ports.h"
#include "ui/settings/chat_bubble_settings.h"
#include "ui/settings/messaging_settings.h"
#include "ui/settings/notification_settings.h"
#include "ui/shared/display_functions.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/containers.h"

#include <QFile>
#include <QLabel>

namespace mervo::screen_ports_test {
namespace {

using test::SettingsScreensTest;

// The chat controller's lookup, answered from one chat.
class OneChatLookup : public ChatLookup {
 public:
  explicit OneChatLookup(std::shared_ptr<Chat> chat) : _chat(std::move(chat)) {}
  std::shared_ptr<Chat> chatWithGuid(const QString& guid) const override {
    return _chat && _chat->guid() == guid ? _chat : nullptr;
  }

 private:
  std::shared_ptr<Chat> _chat;
};

using ScreenPortsTest = SettingsScreensTest;

TEST_F(ScreenPortsTest, AppearanceEntryOpensTheChatsPageAndItsResetActsOnThatChatOnly) {
  test::UiFixture ui(Brightness::light, 1000, 800);
  installScreenPorts();
  auto chatA = sharedChat();
  OneChatLookup lookup(chatA);
  ChatLookup::install(&lookup);  // the engine's chat cache is not running here
  settings().setChatBubbleTypeForChat(5, &chat);
  settings().setChatBubbleTypeForChat(2);
  int changes = 0;
  QWidget* entry =
      ui_functions::chatBubbleAndColorsSettingsWidget(chatA, &ui.window, [&changes] { ++changes; });
  entry->setParent(&ui.window);
  tap(entry->findChild<QWidget*>(QStringLiteral("chatAppearanceEntry")));
  test::UiFixture::processEvents();
  auto* dialog = ui.navigator.currentWidget()->findChild<ChatBubbleSettingsDialog*>();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("Appearance: "));
  tap(dialog->findChild<QWidget*>(QStringLiteral("resetAppearanceEntry")));
  const auto alert = AlertDialogService::instance().topAlert();
  ASSERT_TRUE(alert.has_value());
  EXPECT_EQ(alert->buttons.size(), 2);
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::alternateButton));
  test::UiFixture::processEvents();
  EXPECT_EQ(settings().chatBubbleTypeForChat(&chat), 2);  // follows the global value again
  EXPECT_EQ(settings().chatBubbleTypeForChat(), 2);
  EXPECT_EQ(changes, 1);
  ui.navigator.pop();
  test::UiFixture::processEvents();
  reloadFromDisk();
  EXPECT_EQ(settings().chatBubbleTypeForChat(&chat), 2);
  uninstallScreenPorts();
}

TEST_F(ScreenPortsTest, LogExportReachesTheSaveDialog) {
  test::UiFixture ui(Brightness::light, 1000, 800);
  installScreenPorts();
  test::FixedSaveDialog dialog;
  const QString target = files.filePath(QStringLiteral("exported.zip"));
  dialog.answer = target;
  // Today's day log, as the logger names it.
  QFile day(*ovGetLogDirectory() +
            QStringLiteral("/%1.log").arg(DateTime::now().day(), 2, 10, QLatin1Char('0')));
  ASSERT_TRUE(day.open(QIODevice::WriteOnly));
  day.write("line\n");
  day.close();
  EXPECT_TRUE(test::runVoidTask(ui_functions::exportLog()));
  ASSERT_EQ(dialog.suggested.size(), 1);
  EXPECT_TRUE(QFile::exists(target));
  // The lookup installed is the chat controller's.
  EXPECT_EQ(ChatLookup::current()->chatWithGuid(QStringLiteral("0:{nothing}")), nullptr);
  // The contact page's notification card is the settings screens' own.
  std::unique_ptr<QWidget> card(ChatNotificationPages::current()->notificationSettings(
      sharedChat(), NotificationChatType::private_));
  EXPECT_TRUE(qobject_cast<NotificationSettings*>(card.get()));
  EXPECT_TRUE(dynamic_cast<StreamContactMuteActions*>(ContactMuteActions::current()));
  uninstallScreenPorts();
  EXPECT_FALSE(ChatNotificationPages::current());
  EXPECT_FALSE(ContactMuteActions::current());
}

// The media-and-messages card's messaging entry opens the chat's messaging settings in a sheet.
TEST_F(ScreenPortsTest, MessagingEntryOpensTheChatsMessagingSettings) {
  test::UiFixture ui(Brightness::light, 1000, 800);
  installScreenPorts();
  ui_functions::mediaAndMessagesSelected(&ui.window, sharedChat(), {},
                                         MediaAndMessages::messagingSettings);
  test::UiFixture::processEvents();
  ASSERT_TRUE(ui.navigator.currentWidget());
  EXPECT_TRUE(ui.navigator.currentWidget()->findChild<MessagingSettings*>());
  ui.navigator.pop();
  test::UiFixture::processEvents();
  uninstallScreenPorts();
  const int depth = ui.navigator.depth();
  ui_functions::mediaAndMessagesSelected(&ui.window, sharedChat(), {},
                                         MediaAndMessages::messagingSettings);
  test::UiFixture::processEvents();
  EXPECT_EQ(ui.navigator.depth(), depth);
}

}  // namespace
}  // namespace mervo::screen_ports_test
