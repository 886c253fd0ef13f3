// The home shell's screens in the light and the dark theme, for a person to look at.
#include "generated/l10n/l10n.h"
#include "middleware/contact_manager.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "platform/color_scheme.h"
#include "state/application_state.h"
#include "state/state_services.h"
#include "support/fake_state_services.h"
#include "support/store_fixture.h"
#include "support/ui/realistic_account.h"
#include "support/ui/ui_fixture.h"
#include "ui/chat_list/chat_list_widget.h"
#include "ui/home/check_application_password_widget.h"
#include "ui/home/configuration_widget.h"
#include "ui/home/dynamic_bottom_bar.h"
#include "ui/home/home_page.h"
#include "ui/home/lock_screen.h"
#include "ui/home/pin_widget.h"
#include "ui/shared/app_bar_state.h"
#include "ui/shared/badges.h"
#include "ui/shared/bottom_bar_state.h"
#include "ui/shared/circular_progress.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/theme/theme_controller.h"
#include "ui_chat_list/chat_list_fakes.h"

#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

#include <gtest/gtest.h>

namespace mervo::home_screenshots_test {
namespace {

class FixedScheme : public SystemColorScheme {
 public:
  explicit FixedScheme(bool dark) : _dark(dark) {}
  bool prefersDark() const override { return _dark; }

 private:
  bool _dark;
};

// The home page's chat list over the realistic account's chats, as the chat list draws them.
class RealisticHomeScreens : public HomeScreenFactory {
 public:
  RealisticHomeScreens() {
    const auto& account = test::RealisticAccount::instance();
    source.chats = test::realisticChatCopies();
    for (const auto& contact : account.contacts) source.contacts[contact->guid()] = contact;
    source.accountGuid = account.account->guid();
    source.chatCount = int(source.chats.size());
  }
  QWidget* chatList(ItemSelection, std::optional<QString> selectedId) override {
    return new ChatListWidget([](QString) {}, std::move(selectedId), &source);
  }
  test::FakeChatListSource source;
};

QCoro::Task<RetrieveConfigurationResult> illegalServer(bool) {
  co_return RetrieveConfigurationResult::illegalServer;
}

QCoro::Task<RetrieveConfigurationResult> noAnswer(bool) {
  co_return RetrieveConfigurationResult::unspecified;
}

QCoro::Task<RetrieveConfigurationResult> grpcError(bool) {
  co_return RetrieveConfigurationResult::grpcError;
}

QCoro::Task<RetrieveConfigurationResult> unauthorized(bool) {
  co_return RetrieveConfigurationResult::unauthorized;
}

QCoro::Task<bool> neverRight(QString) {
  co_return false;
}

// Shows `widget` as the only page at the given size and writes its grab.
void shoot(test::UiFixture& ui, QWidget* widget, int width, const QString& name) {
  ui.window.resize(width, 700);
  ui.pages->addWidget(widget);
  ui.pages->setCurrentWidget(widget);
  test::UiFixture::processEvents();
  EXPECT_FALSE(test::writeGrab(ui.pages, name).isEmpty());
}

TEST(HomeScreenshotsTest, ScreensInBothThemes) {
  for (const bool dark : {false, true}) {
    const QString theme = dark ? "dark" : "light";
    ThemeController::resetForTests();
    SystemColorScheme::setInstance(std::make_shared<FixedScheme>(dark));
    ApplicationState::resetForTests();
    BottomBarState::resetForTests();
    AppBarState::resetForTests();
    test::UiFixture ui(dark ? Brightness::dark : Brightness::light, 1600, 700);
    PlatformIcons::initIcons();
    applyThemeToApplication();

    auto* startUp = new HomePage(nullptr, false);
    shoot(ui, startUp, 1000, "home_startup_" + theme);
    {
      // The theme's bar: its title bold and in the middle.
      auto* bar = startUp->findChild<QWidget*>(QStringLiteral("appBar"));
      auto* title = startUp->findChild<QLabel*>(QStringLiteral("startingUpTitle"));
      ASSERT_TRUE(bar && title);
      EXPECT_TRUE(title->font().bold());
      EXPECT_NEAR(title->mapTo(bar, title->rect().center()).x(), bar->width() / 2, 4);
      EXPECT_EQ(title->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    }
    // Gone before the working view is built: a second home page would answer the same state
    // notifications with its own start-up view and clear the loaded flag.
    delete startUp;
    test::UiFixture::processEvents();

    // The working view as the start-up leaves it, over the realistic account.
    test::ScopedRealisticAccount realistic;
    RealisticHomeScreens screens;
    HomeScreenFactory::setInstance(&screens);
    test::StoreEnvironment store;
    ASSERT_TRUE(store.openCurrentAccount(test::newAccountGuid()));
    test::FakeStateServices services;
    StateServices::setInstance(&services);
    ApplicationState& state = ApplicationState::instance();
    state.setStartupDoneForTests();
    auto* home = new HomePage(nullptr, false);
    home->presenter()->setChatLookup([](const QString&) { return nullptr; });
    // After the page's first build (the start-up view clears the flag).
    state.setHasLoadedMainWindowForTests(true);
    home->presenter()->_stateChanged();
    shoot(ui, home, 1600, "home_working_1600_" + theme);
    ui.window.resize(700, 700);
    test::UiFixture::processEvents();
    EXPECT_FALSE(test::writeGrab(ui.pages, "home_one_column_700_" + theme).isEmpty());
    {
      // Work behind two items at once: the dots blink there, the chats stay the current tab.
      ContactManager& contacts = ContactManager::instance();
      ui.advance(std::chrono::milliseconds(0));  // the badges listen after their first frame
      contacts.isRefreshingCies = true;
      contacts.notifyListeners(QStringLiteral("test"));
      test::UiFixture::processEvents();
      auto* bar = home->findChild<DynamicBottomBar*>();
      ASSERT_TRUE(bar);
      ASSERT_EQ(bar->badges().size(), 3u);
      ActiveBadgeWidget* busy = bar->badges()[0];
      ActiveBadgeWidget* current = bar->badges()[1];
      EXPECT_TRUE(busy->dot()->isVisible());
      for (ActiveBadgeWidget* cell : bar->badges()) {
        EXPECT_GE(cell->width(), 48) << cell->objectName().toStdString();
        EXPECT_GE(cell->height(), 48) << cell->objectName().toStdString();
      }
      // The dot sits in the cell's corner, clear of the icon it marks.
      const auto* icon = busy->findChild<QToolButton*>(QStringLiteral("contacts"));
      ASSERT_TRUE(icon);
      const QRect dot = busy->dot()->geometry();
      const QRect glyph(
          icon->mapTo(busy, QPoint((icon->width() - 32) / 2, (icon->height() - 32) / 2)),
          QSize(32, 32));
      EXPECT_FALSE(dot.intersects(glyph.adjusted(4, 4, -4, -4)))
          << dot.x() << "," << dot.y() << " " << glyph.x() << "," << glyph.y();
      EXPECT_TRUE(current->findChild<QToolButton*>(QStringLiteral("chats"))
                      ->property("highlighted")
                      .toBool());
      // The card backs the icon in the bar's own colour: no second box beside the current tab.
      const QImage grab = bar->grab().toImage();
      const QPoint inCard = busy->mapTo(bar, QPoint(3, 24));
      const QColor barColour = grab.pixelColor(busy->mapTo(bar, QPoint(-8, 24)));
      EXPECT_LE(std::abs(grab.pixelColor(inCard).lightness() - barColour.lightness()), 3)
          << grab.pixelColor(inCard).name().toStdString() << " on "
          << barColour.name().toStdString();
      EXPECT_FALSE(test::writeGrab(bar, "home_bar_busy_" + theme).isEmpty());
      contacts.isRefreshingCies = false;
      contacts.notifyListeners(QStringLiteral("test"));
      ui.advance(std::chrono::milliseconds(1500));
    }
    delete home;
    test::UiFixture::processEvents();
    HomeScreenFactory::setInstance(nullptr);

    LockScreenServices none = LockScreenServices::standard();
    none.canCheckBiometrics = [] { return false; };
    auto* lock = new LockScreen(false, nullptr, none);
    lock->pinWidget()->presenter()->_onCodeClick(4);
    lock->pinWidget()->presenter()->_onCodeClick(2);
    shoot(ui, lock, 600, "lock_screen_" + theme);

    auto* configuration = new ConfigurationPresenter();
    configuration->setUpdater(&illegalServer);
    auto* configurationWidget = new ConfigurationWidget(nullptr, configuration);
    configuration->rebuild();
    shoot(ui, configurationWidget, 800, "configuration_error_" + theme);
    for (const QLabel* label : configurationWidget->findChildren<QLabel*>()) {
      // The company's name ends no sentence with a second full stop.
      EXPECT_FALSE(label->text().contains(QStringLiteral(".."))) << label->text().toStdString();
    }
    // Its alert is closed before the password pages are drawn.
    while (ui.navigator.currentWidget() && ui.navigator.pop()) {
    }
    test::UiFixture::processEvents();

    for (const int width : {749, 750}) {
      auto* check = new CheckApplicationPasswordPresenter();
      check->setVerifier(&neverRight);
      check->setPassword("secret");
      auto* page = new CheckApplicationPasswordWidget(nullptr, check);
      shoot(ui, page, width, QStringLiteral("password_check_%1_").arg(width) + theme);
      // The theme's bar, as on the start-up page.
      auto* bar = page->findChild<QWidget*>(QStringLiteral("appBar"));
      auto* title = page->findChild<QLabel*>(QStringLiteral("appBarTitle"));
      ASSERT_TRUE(bar && title);
      EXPECT_TRUE(title->font().bold());
      EXPECT_EQ(bar->height(), 56);
      EXPECT_NEAR(title->mapTo(bar, title->rect().center()).x(), bar->width() / 2, 4);
    }
    while (QWidget* page = ui.pages->widget(0)) delete page;
    StateServices::setInstance(nullptr);
    test::UiFixture::processEvents();
  }
  qApp->setStyleSheet({});
  QApplication::setPalette(QApplication::style()->standardPalette());
  SystemColorScheme::setInstance(nullptr);
  ThemeController::resetForTests();
  ApplicationState::resetForTests();
}

// The configuration screen while it checks, when it offers a retry and when the application is
// not authorised: each state as it stands once its alert is closed.
TEST(HomeScreenshotsTest, ConfigurationStatesInBothThemes) {
  test::ScopedRealisticAccount realistic;
  const auto s = l10n::S::current();
  struct State {
    const char* name;
    ConfigurationPresenter::Updater updater;
    const char* shown;
    QString title;
  };
  const State states[] = {
      {"checking", &noAnswer, "progress", s->retrievingConfigurationFromServer()},
      {"retry", &grpcError, "configurationRetryButton", s->retrievingConfigurationFromServer()},
      {"not_authorized", &unauthorized, "configurationErrorIcon",
       s->configurationErrorApplicationNotAuthorized()},
  };
  for (const bool dark : {false, true}) {
    const QString theme = dark ? "dark" : "light";
    ThemeController::resetForTests();
    SystemColorScheme::setInstance(std::make_shared<FixedScheme>(dark));
    ApplicationState::resetForTests();
    test::UiFixture ui(dark ? Brightness::dark : Brightness::light, 800, 700);
    PlatformIcons::initIcons();
    applyThemeToApplication();
    for (const State& state : states) {
      auto* presenter = new ConfigurationPresenter();
      presenter->setUpdater(state.updater);
      auto* page = new ConfigurationWidget(nullptr, presenter);
      presenter->rebuild();
      ui.pages->addWidget(page);
      ui.pages->setCurrentWidget(page);
      test::UiFixture::processEvents();
      // The answer's alert closed, the flags it set take effect at the next build.
      while (ui.navigator.currentWidget() && ui.navigator.pop()) {
      }
      presenter->rebuild();
      test::UiFixture::processEvents();
      auto* title = page->findChild<QLabel*>(QStringLiteral("configurationTitle"));
      ASSERT_TRUE(title);
      EXPECT_EQ(title->text(), state.title) << state.name;
      const QWidget* shown = QLatin1String(state.shown) == QLatin1String("progress")
                                 ? page->findChild<CircularProgress*>()
                                 : page->findChild<QWidget*>(QString::fromLatin1(state.shown));
      ASSERT_TRUE(shown) << state.name;
      EXPECT_TRUE(shown->isVisible()) << state.name;
      if (const auto* retry = qobject_cast<const QToolButton*>(shown)) {
        EXPECT_EQ(retry->iconSize(), QSize(48, 48));
      }
      EXPECT_FALSE(test::writeGrab(ui.pages, QStringLiteral("configuration_%1_%2")
                                                 .arg(QString::fromLatin1(state.name), theme))
                       .isEmpty());
      delete page;
      test::UiFixture::processEvents();
    }
  }
  qApp->setStyleSheet({});
  QApplication::setPalette(QApplication::style()->standardPalette());
  SystemColorScheme::setInstance(nullptr);
  ThemeController::resetForTests();
  ApplicationState::resetForTests();
}

}  // namespace
}  // namespace mervo::home_screenshots_test
