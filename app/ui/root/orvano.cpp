/*
 * Puts together the application's main window and navigator, then connects them to the
 * process-wide services. The constructor fills `_builders`, hands its entries to the navigator and
 * announces the still hidden window; nothing is pushed until `start()` makes the navigator the
 * root one. From then on the layout provider, the frame scheduler, the theme subscription and the
 * app links feed the running interface. The destructor undoes the process-wide registrations
 * before the members go.
 */
#include "ui/root/orvano.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/preferences/preferences_manager.h"
#include "platform/app_links.h"
#include "platform/web_view_runtime.h"
#include "state/application_state.h"
#include "state/device_state.h"
#include "state/locale_controller.h"
#include "ui/home/configuration_widget.h"
#include "ui/home/home_page.h"
#include "ui/home/lock_screen.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/root/main_window.h"
#include "ui/root/window_listener.h"
#include "ui/setup/setup_entry.h"
#include "ui/shared/permission_and_advice_functions.h"
#include "ui/theme/bundled_fonts.h"
#include "ui/theme/platform_theme.h"
#include "ui/theme/theme_controller.h"
#include "ui/trellan/trellan_routes.h"
#include "ui/widgets/alert_dialog.h"

namespace mervo {

namespace {
const Logger orvanoLogger("Application");
}  // namespace

QStringList supportedLocales() {
  return {"cs", "de", "el", "en", "es", "fr", "hu", "it", "pl", "pt", "ru", "sk", "sv", "tr", "uk"};
}

// The order of the members in the header matters: `_window` comes before `_handle`, which is built
// from its pointer. Destruction runs the other way, so the navigator, the listener and the handle
// are gone before `WindowOwner` deletes the window.
Orvano::Orvano(DoublePreferences* preferences, QObject* parent)
    : QObject(parent),
      _window{new MainWindow()},
      _handle(std::make_unique<MainWindowHandle>(_window.window.data())),
      _listener(std::make_unique<WindowListener>(preferences)) {
  MainWindow* window = _window.window.data();
  // Created hidden; the start-up sizes, places and shows it when it is ready.
  window->setWindowTitle(QStringLiteral("mervo2"));
  window->setGeometry(kMainWindowRequest);
  _navigator.setHost(window->pageStack());
  WindowListener* listener = _listener.get();
  // The window's handler is a plain callback that cannot await, so the listener's coroutine is
  // started detached.
  window->setEventHandler([listener](const QString& event) {
    runDetached(listener->onWindowEvent(event), QStringLiteral("onWindowEvent"));
  });
  // A builder makes a new page for each request. The hook belongs to that one `HomePage`, and the
  // permission check waits until its presenter reports the main view as shown.
  _builders[kRouteHome] = [](const QVariant&) -> QWidget* {
    auto* home = new HomePage();
    home->presenter()->setMainViewShownHook([] {
      runDetached(permission_and_advice_functions::checkWindowsPermissions(),
                  QStringLiteral("checkWindowsPermissions"));
    });
    return home;
  };
  _builders[kRouteConfiguration] = [](const QVariant&) -> QWidget* {
    return new ConfigurationWidget();
  };
  _builders[kRouteIntroduction] = [](const QVariant&) -> QWidget* {
    return new IntroductionWidget();
  };
  _builders[kRouteAuthentication] = [](const QVariant&) -> QWidget* { return new AuthScreen(); };
  _builders[kRouteLockScreen] = [](const QVariant&) -> QWidget* { return new LockScreen(false); };
  // Must come before `registerRoutes()`, which hands over only what `_builders` holds by then. A
  // route that is already in the map would have its builder replaced here.
  for (auto& [route, builder] : trellan::trellanRoutes()) _builders[route] = std::move(builder);
  registerRoutes();
  announceMainWindow(window);
}

// If the window was destroyed elsewhere, the pointer reads null and the delete does nothing.
Orvano::WindowOwner::~WindowOwner() {
  delete window.data();
}

MainWindow* Orvano::window() const {
  return _window.window.data();
}

Orvano::~Orvano() {
  _themeListener.stop();
  // The provider and the scheduler flag are shared by the process. They are cleared only while
  // this navigator is still the root, so destroying an older instance leaves a newer one's
  // registrations in place.
  if (Navigator::root() == &_navigator) {
    DeviceState::setRootLayoutContextProvider(nullptr);
    FrameScheduler::instance().setRootAttached(false);
  }
  if (Navigator::root() == &_navigator) Navigator::setRoot(nullptr);
}

void Orvano::registerRoutes() {
  for (const auto& [route, builder] : _builders) {
    // The two lock pages sit in a scope that refuses the user's back action.
    const bool refuses = route == kRouteAuthentication || route == kRouteLockScreen;
    _navigator.addRoute(route, builder, RouteOptions{RouteKind::page, refuses});
  }
}

// The root navigator, the layout provider, the fonts and the theme are set before the home route
// is pushed, so its page finds them in place. A second call subscribes neither to the theme nor to
// the links again, but it does push the home route once more.
void Orvano::start() {
  orvanoLogger.fine(QStringLiteral("initState: called (") +
                    QString::number(reinterpret_cast<quintptr>(this), 16) + QLatin1Char(')'));
  Navigator::setRoot(&_navigator);
  QPointer<MainWindow> window = _window.window;
  // Captures a `QPointer` instead of `this`: once the window is destroyed the provider answers
  // with no layout, not with a stale width.
  DeviceState::setRootLayoutContextProvider([window]() -> std::optional<LayoutContext> {
    if (!window) return std::nullopt;
    return LayoutContext{static_cast<double>(window->width())};
  });
  FrameScheduler::instance().setRootAttached(true);
  // The application is rebuilt with the theme whenever the controller notifies.
  loadBundledFonts();
  applyThemeToApplication();
  if (!_themeListener.listening()) {
    _themeListener.listen(&ThemeController::instance(), [] { applyThemeToApplication(); });
  }
  // The user's language, else the device's; not awaited.
  const std::optional<QString> selected =
      PreferencesManager::instance().getString(QStringLiteral("kSelectedLocale"));
  runDetached(LocaleController::instance().setLocale(selected.value_or(primaryDeviceLocale())),
              QStringLiteral("setLocale"));
  if (!_linksConnected) {
    _linksConnected = true;
    connect(&AppLinks::instance(), &AppLinks::linkReceived, this, [](const QString& link) {
      orvanoLogger.fine(QStringLiteral("appLinks: uri = ") + link);
      runDetached(ApplicationState::instance().processIncomingAppLink(link),
                  QStringLiteral("processIncomingAppLink"));
    });
  }
  runDetached(_navigator.pushNamed(kRouteHome), QStringLiteral("home"));
  // Queued, so the check begins only after `start()` has returned to the event loop. With `this`
  // as the context object, Qt drops the call if this object is destroyed first.
  QMetaObject::invokeMethod(
      this, [this] { runDetached(performPostBuildAction(), QStringLiteral("postBuild")); },
      Qt::QueuedConnection);
}

// With a runtime present this ends without a trace. The texts are fetched after the wait, so they
// follow the language current at that moment, and the callback ignores which button it is given:
// every answer exits with code 0.
QCoro::Task<> Orvano::performPostBuildAction() {
  orvanoLogger.info(QStringLiteral("performPostBuildAction: Called."));
  const bool available = co_await isWebViewRuntimeAvailable();
  if (available) co_return;
  const auto s = l10n::S::current();
  AlertOptions options{.ctx = &_navigator};
  co_await showAlertDialog(
      s->quitMervo(), s->installWebviewMessage(), [](AlertDialogButton) { exitApplication(0); },
      s->installWebviewTitle(), std::move(options));
}

}  // namespace mervo
