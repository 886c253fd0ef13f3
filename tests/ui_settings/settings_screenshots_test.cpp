// Screenshots of the settings pages in both themes over the realistic account, for a person to
// look at (build/ci/tests/screenshots/settings/); each asserts what its state shows.
#include "settings_screens_fixture.h"

#include "functions/async.h"
#include "model/chat.h"
#include "support/ui/ui_fixture.h"
#include "ui/settings/appearance_settings_page.h"
#include "ui/settings/chat_bubble_settings.h"
#include "ui/settings/data_and_storage_settings.h"
#include "ui/settings/messaging_settings.h"
#include "ui/settings/notification_settings.h"
#include "ui/settings/settings_page.h"
#include "ui/widgets/navigator.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

namespace mervo::settings_screenshots_test {
namespace {

using test::RealisticSettingsScreensTest;

// Shows the settings pages in a light and a dark window and writes a picture of what the window
// holds, after checks on the live page. The tests set preferences in the settings store, then give
// shoot a page builder and a check; shoot pushes the page as a route, checks it, grabs the window
// and pops the route. The store outlives the window, so a value left by the light pass is still
// there in the dark one. That is why values are set afresh or toggled back. The theme's name ends
// the picture's name and keeps the two passes apart.
struct Theme {
  Brightness brightness;
  const char* name;
};
constexpr Theme kThemes[] = {{Brightness::light, "light"}, {Brightness::dark, "dark"}};

// Gives an empty string for a page of another class or one without a title label, so the
// comparison with the expected title fails instead of crashing.
QString titleOf(QWidget* page) {
  auto* settingsPage = qobject_cast<SettingsPage*>(page);
  return settingsPage && settingsPage->titleLabel() ? settingsPage->titleLabel()->text()
                                                    : QString();
}

// A missing widget counts as not shown. isVisible also needs the parents to be shown, so this
// works only once the page is in the open window; a row scrolled out of view still counts.
bool shows(QWidget* page, const QString& name) {
  QWidget* widget = page->findChild<QWidget*>(name);
  return widget && widget->isVisible();
}

// The built-in background pictures are photographs, one of them dark: their tiles show them
// as they are in either theme.
test::GrabOptions pictureTiles() {
  // A waiver holds a rule, the object name it applies to and a reason. shoot passes both waivers
  // for whatever page it grabs.
  test::GrabOptions options;
  options.waivers << test::LookWaiver{test::LookRule::themeBand, QStringLiteral("backgroundTile"),
                                      QStringLiteral("a built-in background picture")};
  // The rich-text sample is at most 120 high: the rest of its Markdown is cut on purpose.
  options.waivers << test::LookWaiver{test::LookRule::cutText, QStringLiteral("sampleBubbleText"),
                                      QStringLiteral("a rich-text sample is at most 120 high")};
  return options;
}

// The sideways rows and the slider are as wide as the page less 50 and scroll sideways only.
void expectPageWideRows(QWidget* page, bool fontCard) {
  auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("settingsScroll"));
  ASSERT_TRUE(scroll);
  // Measured on the viewport, which leaves out the room a scroll bar takes: a viewport of 1000
  // gives rows of 950.
  const int expected = scroll->viewport()->width() - 50;
  // Guards the comparisons below: in a page that was not laid out, tiny rows could match a tiny
  // viewport.
  EXPECT_GT(expected, 900);
  QStringList names{QStringLiteral("bubbleTypeRow"), QStringLiteral("bubbleColorRow"),
                    QStringLiteral("textColorRow"), QStringLiteral("backgroundImageRow")};
  if (fontCard) names << QStringLiteral("fontRow");
  for (const QString& name : names) {
    auto* row = page->findChild<QScrollArea*>(name);
    // A failed assertion leaves this helper only; the check that called it and shoot carry on.
    ASSERT_TRUE(row) << name.toStdString();
    EXPECT_EQ(row->width(), expected) << name.toStdString();
    EXPECT_FALSE(row->verticalScrollBar()->isVisible()) << name.toStdString();
  }
  if (fontCard) {
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("fontSizeSlider"))->width(), expected);
  }
}

// Shows the page as the window's route, runs `check` on it and writes what the window shows.
void shoot(test::UiFixture& ui, const std::function<QWidget*()>& build, const QString& name,
           const std::function<void(QWidget*)>& check) {
  // Stays null if the route's builder does not run and turns null if the page is deleted, so the
  // assertion below catches both.
  QPointer<QWidget> page;
  // Started without waiting, because the route stays open until the pop below. The builder refers
  // to the local pointer, so it has to run before this function returns.
  runDetached(ui.navigator.push(
                  QStringLiteral("settingsPage"),
                  [&page, build](const QVariant&) {
                    page = build();
                    return page.data();
                  },
                  RouteOptions{}),
              QStringLiteral("screenshot"));
  // Lets pending layout and show events run; the check reads widths and visibility that depend on
  // them.
  test::UiFixture::processEvents();
  ASSERT_TRUE(page);
  check(page);
  EXPECT_FALSE(
      test::writeGrab(&ui.window, QStringLiteral("settings/") + name, pictureTiles()).isEmpty());
  // Clears the way for the next shot in the same window, before the caller changes the settings
  // again.
  ui.navigator.pop();
  test::UiFixture::processEvents();
}

class SettingsScreenshots : public RealisticSettingsScreensTest {
 protected:
  std::shared_ptr<Chat> annasChat() const {
    return data().chat(data().contact(QStringLiteral("Anna Berg"))->guid());
  }
};

TEST_F(SettingsScreenshots, AppearancePageWithAndWithoutBackgroundImage) {
  for (const Theme& theme : kThemes) {
    test::UiFixture ui(theme.brightness, 1000, 2600);
    // Needed for the dark pass: the light one leaves 003.jpg in the store, and the page would open
    // with a picture.
    settings().setBackgroundImageTypeForChat(BackgroundImageType::none);
    settings().setBackgroundImageForChat(std::nullopt);
    shoot(
        ui, [] { return new AppearanceSettings; }, QStringLiteral("appearance_%1").arg(theme.name),
        [](QWidget* page) {
          EXPECT_EQ(titleOf(page), QStringLiteral("Appearance"));
          // No step here changes the stored theme mode. The brightness is given to the window, so
          // the system row is expected to be checked in the dark pass as well.
          EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("themeRow_system"))
                          ->property("checked")
                          .toBool());
          for (const char* row :
               {"bubbleTypeRow", "bubbleColorRow", "textColorRow", "backgroundImageRow", "fontRow",
                "shiftToSendRow", "resetAppearanceRow"}) {
            EXPECT_TRUE(shows(page, QString::fromLatin1(row))) << row;
          }
          EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("chatBubblePreview"))
                           ->property("hasImage")
                           .toBool());
        });
    settings().setBackgroundImageTypeForChat(BackgroundImageType::system);
    settings().setBackgroundImageForChat(QStringLiteral("003.jpg"));
    // A toggle flips whatever is stored. The second call after the shot restores the value;
    // without it the dark pass would be drawn with the opposite one.
    settings().toggleDarkenBackgroundImageInDarkModeForChat();
    shoot(
        ui, [] { return new AppearanceSettings; },
        QStringLiteral("appearance_image_%1").arg(theme.name),
        [](QWidget* page) {
          EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("chatBubblePreview"))
                          ->property("hasImage")
                          .toBool());
          EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("noImageTile"))
                          ->property("halfOpacity")
                          .toBool());
        });
    settings().toggleDarkenBackgroundImageInDarkModeForChat();
  }
}

TEST_F(SettingsScreenshots, NotificationsMessagingStorageAndTheChatPage) {
  const auto chat = annasChat();
  ASSERT_TRUE(chat);
  for (const Theme& theme : kThemes) {
    test::UiFixture ui(theme.brightness, 1000, 1300);
    shoot(
        ui, [] { return new NotificationsAndSoundsSettings; },
        QStringLiteral("notifications_%1").arg(theme.name),
        [](QWidget* page) { EXPECT_EQ(titleOf(page), QStringLiteral("Notifications & Sounds")); });
    shoot(
        ui, [] { return new MessagingSettings(nullptr); },
        QStringLiteral("messaging_%1").arg(theme.name),
        [](QWidget* page) { EXPECT_EQ(titleOf(page), QStringLiteral("Messaging")); });
    shoot(
        ui, [] { return new DataAndStorageSettings; },
        QStringLiteral("data_and_storage_%1").arg(theme.name),
        [](QWidget* page) { EXPECT_EQ(titleOf(page), QStringLiteral("Data & Storage")); });
    // With a chat given, the choice is for that chat rather than for chats in general, which the
    // appearance test sets by leaving the argument out.
    settings().setBackgroundImageTypeForChat(BackgroundImageType::system, chat.get());
    settings().setBackgroundImageForChat(QStringLiteral("001.jpg"), chat.get());
    settings().toggleBlurBackgroundImageForChat(chat.get());
    shoot(
        ui, [chat] { return new ChatBubbleSettingsDialog(chat, nullptr); },
        QStringLiteral("chat_appearance_%1").arg(theme.name),
        [](QWidget* page) {
          EXPECT_EQ(titleOf(page), QStringLiteral("Appearance: Anna Berg"));
          EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("chatBubblePreview"))
                          ->property("hasImage")
                          .toBool());
          EXPECT_TRUE(shows(page, QStringLiteral("blurRow")));
          expectPageWideRows(page, false);
        });
    // Undoes the toggle for the next pass. The picture's type and name may stay, as the next pass
    // sets the same ones.
    settings().toggleBlurBackgroundImageForChat(chat.get());
  }
}

}  // namespace
}  // namespace mervo::settings_screenshots_test
