// Screenshots of the settings pages in both themes for a person to look at
// (build/ci/tests/screenshots/settings/); nothing asserts on their pixels.
#include "settings_screens_fixture.h"

#include "functions/async.h"
#include "support/ui/ui_fixture.h"
#include "ui/settings/appearance_settings_page.h"
#include "ui/settings/chat_bubble_settings.h"
#include "ui/settings/data_and_storage_settings.h"
#include "ui/settings/messaging_settings.h"
#include "ui/settings/notification_settings.h"
#include "ui/widgets/navigator.h"

#include <QPointer>

namespace mervo::settings_screenshots_test {
namespace {

using test::SettingsScreensTest;

struct Theme {
  Brightness brightness;
  const char* name;
};
constexpr Theme kThemes[] = {{Brightness::light, "light"}, {Brightness::dark, "dark"}};

// Shows the page as the window's route and writes what the window shows.
void shoot(test::UiFixture& ui, std::function<QWidget*()> build, const QString& name) {
  QPointer<QWidget> page;
  runDetached(ui.navigator.push(QStringLiteral("settingsPage"),
                                [&page, build](const QVariant&) {
                                  page = build();
                                  return page.data();
                                },
                                RouteOptions{}),
              QStringLiteral("screenshot"));
  test::UiFixture::processEvents();
  ASSERT_TRUE(page);
  EXPECT_FALSE(test::writeGrab(&ui.window, QStringLiteral("settings/") + name).isEmpty());
  ui.navigator.pop();
  test::UiFixture::processEvents();
}

using SettingsScreenshots = SettingsScreensTest;

TEST_F(SettingsScreenshots, AppearancePageWithAndWithoutBackgroundImage) {
  for (const Theme& theme : kThemes) {
    test::UiFixture ui(theme.brightness, 1000, 2600);
    settings().setBackgroundImageTypeForChat(BackgroundImageType::none);
    settings().setBackgroundImageForChat(std::nullopt);
    shoot(ui, [] { return new AppearanceSettings; },
          QStringLiteral("appearance_%1").arg(theme.name));
    settings().setBackgroundImageTypeForChat(BackgroundImageType::system);
    settings().setBackgroundImageForChat(QStringLiteral("003.jpg"));
    settings().toggleDarkenBackgroundImageInDarkModeForChat();
    shoot(ui, [] { return new AppearanceSettings; },
          QStringLiteral("appearance_image_%1").arg(theme.name));
    settings().toggleDarkenBackgroundImageInDarkModeForChat();
  }
}

TEST_F(SettingsScreenshots, NotificationsMessagingStorageAndTheChatPage) {
  for (const Theme& theme : kThemes) {
    test::UiFixture ui(theme.brightness, 1000, 1300);
    shoot(ui, [] { return new NotificationsAndSoundsSettings; },
          QStringLiteral("notifications_%1").arg(theme.name));
    shoot(ui, [] { return new MessagingSettings(nullptr); },
          QStringLiteral("messaging_%1").arg(theme.name));
    shoot(ui, [] { return new DataAndStorageSettings; },
          QStringLiteral("data_and_storage_%1").arg(theme.name));
    auto chatA = sharedChat();
    settings().setBackgroundImageTypeForChat(BackgroundImageType::system, chatA.get());
    settings().setBackgroundImageForChat(QStringLiteral("001.jpg"), chatA.get());
    settings().toggleBlurBackgroundImageForChat(chatA.get());
    shoot(ui, [chatA] { return new ChatBubbleSettingsDialog(chatA, nullptr); },
          QStringLiteral("chat_appearance_%1").arg(theme.name));
    settings().toggleBlurBackgroundImageForChat(chatA.get());
  }
}

}  // namespace
}  // namespace mervo::settings_screenshots_test
