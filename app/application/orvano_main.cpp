#include "application/orvano_main.h"

#include "api/authentication_interceptor.h"
#include "api/grpc/grpc_channel.h"
#include "api/grpc/network_module.h"
#include "api/message_service.h"
#include "application/account_list_loads.h"

#include "application/app_state_services.h"
#include "application/screen_wiring.h"
#include "cache/cache_sync_registry.h"
#include "config/application_configuration.h"
#include "config/globals.h"
#include "controller/notification_manager_functions.h"
#include "database/database_factory.h"
#include "database/database_instance.h"
#include "database/sqlite.h"
#include "database/store_hooks.h"
#include "functions/async.h"
#include "functions/file_functions.h"
#include "functions/locale_texts.h"
#include "functions/logger.h"
#include "functions/phone_number_module.h"
#include "functions/private_files.h"
#include "middleware/account_manager.h"
#include "middleware/preferences/preferences_manager.h"
#include "middleware/settings/settings_manager.h"
#include "platform/app_lifecycle.h"
#include "platform/biometric_functions.h"
#include "platform/desktop_window.h"
#include "platform/sleep_events.h"
#include "platform/system_tray.h"
#include "state/application_state.h"
#include "state/device_state.h"
#include "state/locale_controller.h"
#include "state/root_navigation.h"
#include "ui/chat_stream/chat_stream_widget.h"
#include "ui/media/media_player_functions.h"
#include "ui/root/home_page_driver.h"
#include "ui/root/main_window.h"
#include "ui/root/messaging_presenters.h"
#include "ui/root/orvano.h"
#include "ui/root/window_geometry.h"
#include "ui/shared/tray_service.h"
#include "ui/theme/bundled_fonts.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/theme/theme_controller.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>

namespace mervo {
namespace {
const Logger orvanoMainLogger(QStringLiteral("Application"));

const QString kUseFirebase = QStringLiteral("useFirebase");
const QString kUseBackgroundService = QStringLiteral("useBackgroundService");

bool& useFirebaseFlag() {
  static bool flag = false;
  return flag;
}
bool& useBackgroundServiceFlag() {
  static bool flag = false;
  return flag;
}

std::function<QCoro::Task<bool>()>& setupStep() {
  static std::function<QCoro::Task<bool>()> step;
  return step;
}

std::function<std::optional<QString>()>& passwordSource() {
  static std::function<std::optional<QString>()> source;
  return source;
}

void orvanoMainPrintLine(const char* line) {
  std::fputs(line, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

QString nullableBool(const std::optional<bool>& value) {
  if (!value) return QStringLiteral("null");
  return *value ? QStringLiteral("true") : QStringLiteral("false");
}

QString orvanoMainBoolText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

struct Runtime {
  std::unique_ptr<AppStateServices> services;
  std::unique_ptr<SystemTray> tray;
  std::unique_ptr<AppLifecycleSource> lifecycle;
  std::unique_ptr<SleepEventSource> sleep;
  std::unique_ptr<Orvano> root;
  std::unique_ptr<HomePageDriver> homePage;
  bool shown = false;
};

Runtime& runtime() {
  static auto* instance = new Runtime();  // lives until the process ends
  return *instance;
}

void setDatabaseFactory() {
  try {
    // Loads the native library once before the first account database opens.
    auto probe = SqliteDatabase::open(QStringLiteral(":memory:"));
    probe.reset();
  } catch (const std::exception& e) {
    orvanoMainLogger.warning(QStringLiteral("initOrvano: _setDatabaseFactory: ") +
                             QString::fromUtf8(e.what()));
  }
}

// Starts loading the network and phone number modules once the window's first frame is painted,
// so that neither their loading nor their initialisers hold up that frame.
class LateModulesPreload final : public QObject {
 public:
  explicit LateModulesPreload(QWidget* window) : QObject(window) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      watched->removeEventFilter(this);
      // Queued: after the delivery that paints and flushes the frame.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [] {
            preloadNetworkModule();
            preloadPhoneNumberModule();
          },
          Qt::QueuedConnection);
      deleteLater();
    }
    return false;
  }
};

QCoro::Task<> windowReady(WindowOptions options) {
  Runtime& rt = runtime();
  MainWindowHandle* window = rt.root->windowHandle();
  if (!rt.root->window()) co_return;  // destroyed meanwhile; the host is ending the process
  if (options.position) placeWindowOnScreen(rt.root->window(), options);
  setWindowVisible(true);
  co_await window->setPreventClose(true);
  if (MainWindow* shown = rt.root->window()) new LateModulesPreload(shown);
  co_await window->show();
  rt.shown = true;
}

QCoro::Task<> initDesktop() {
  // The network module loads after the window's first frame (LateModulesPreload), a call that
  // comes earlier waits for it; a window that never paints holds them this long at most.
  holdNetworkModuleLoad(std::chrono::seconds(2));
  // The window's pages lay out their texts in the bundled fonts, registered in a worker since
  // the set-up.
  loadBundledFonts();
  warmUpFirstFrameInWorkers();
  Runtime& rt = runtime();
  DoublePreferences& preferences = applicationDoublePreferences();
  rt.root = std::make_unique<Orvano>(&preferences);
  installMessagingPresenters();
  installScreenPorts();
  installAccountScreens();
  installSetupScreens();
  installChatStreamScreen();
  const WindowOptions options = windowOptionsFrom(preferences);
  // The stored or default geometry, fitted into the screen: controls off the screen are lost.
  placeWindowOnScreen(rt.root->window(), options);
  // The window manager shows the window when it is ready, beside the steps below.
  QMetaObject::invokeMethod(
      rt.root.get(), [options] { runDetached(windowReady(options), QStringLiteral("ready")); },
      Qt::QueuedConnection);
  rt.tray = createPlatformSystemTray();
  TrayService::instance().setTray(rt.tray.get());
  // A named local: g++ 12 destroys a conditional's temporary inside co_await twice.
  const QString appName = Globals::packageInfo() ? Globals::packageInfo()->appName : QString();
  co_await TrayService::instance().init(appName);
  ApplicationState& state = ApplicationState::instance();
  rt.lifecycle = std::make_unique<AppLifecycleSource>();
  rt.sleep = createPlatformSleepEventSource();
  state.attach(rt.lifecycle.get(), rt.sleep.get());
}
}  // namespace

bool useFirebase() {
  return useFirebaseFlag();
}
bool useBackgroundService() {
  return useBackgroundServiceFlag();
}

void setSetupEnvironmentStep(std::function<QCoro::Task<bool>()> step) {
  setupStep() = std::move(step);
}

void setApplicationPasswordSource(std::function<std::optional<QString>()> source) {
  passwordSource() = std::move(source);
}

Orvano* rootComponent() {
  return runtime().root.get();
}
AppStateServices* appStateServices() {
  return runtime().services.get();
}
bool windowShown() {
  return runtime().shown;
}

QCoro::Task<bool> initOrvano() {
  orvanoMainPrintLine("isSelfPublishedClient = false");
  // The environment set-up fills the icon table through this hook.
  installPlatformIcons();
  bool environmentReady = false;
  if (setupStep()) {
    environmentReady = co_await setupStep()();
  } else {
    environmentReady = co_await Globals::setupEnvironment();
  }
  if (!environmentReady) {
    orvanoMainPrintLine("initOrvano: setupEnvironment failed - cannot continue!");
    co_return false;
  }
  ProxyHttpOverrides::install();

  PreferencesManager& preferences = PreferencesManager::instance();
  co_await preferences.initialize();
  orvanoMainLogger.info(QStringLiteral("initOrvano: PreferencesManager done."));
  // Beside the key derivation that the set-up started, or the password page's wait.
  readLastAccountChatsAhead();

  const std::optional<bool> uf = preferences.getBool(kUseFirebase);
  const std::optional<bool> ub = preferences.getBool(kUseBackgroundService);
  const bool bothPresent =
      preferences.containsKey(kUseFirebase) && preferences.containsKey(kUseBackgroundService);
  orvanoMainLogger.info(QStringLiteral("initOrvano: uf = ") + nullableBool(uf) +
                        QStringLiteral(", ub = ") + nullableBool(ub) + QStringLiteral(", pers = ") +
                        orvanoMainBoolText(bothPresent));
  useFirebaseFlag() = false;
  useBackgroundServiceFlag() = false;
  if (bothPresent) {
    co_await preferences.removeEntry(kUseFirebase);
    co_await preferences.removeEntry(kUseBackgroundService);
    orvanoMainLogger.info(
        QStringLiteral("initOrvano: Persistent PlayServices/BG settings removed"));
  }
  orvanoMainLogger.info(QStringLiteral("initOrvano: useFirebase => ") +
                        orvanoMainBoolText(useFirebaseFlag()) +
                        QStringLiteral(", useBackgroundService => ") +
                        orvanoMainBoolText(useBackgroundServiceFlag()));

  setDatabaseFactory();
  orvanoMainLogger.info(QStringLiteral("initOrvano: setDatabaseFactory done"));
  orvanoMainLogger.info(QStringLiteral("initOrvano: initFirebase omitted"));
  co_return true;
}

namespace {
// The steps of runOrvano before the desktop.
QCoro::Task<> startServices(QStringList arguments,
                            std::shared_ptr<const AppConfigurator> configurator,
                            std::function<void()> registerMediaPlugins) {
  orvanoMainLogger.info(QStringLiteral("runOrvano: with args = [") +
                        arguments.join(QStringLiteral(", ")) + QLatin1Char(']'));
  Runtime& rt = runtime();
  ApplicationConfiguration::instance().setConfigurator(std::move(configurator));
  orvanoMainLogger.info(QStringLiteral("runOrvano: set configurator done"));
  LocaleController::instance();
  ThemeController::instance();

  rt.services = std::make_unique<AppStateServices>();
  StateServices::setInstance(rt.services.get());
  // Quit writes the caches only while an account database is open.
  CacheSyncRegistry::instance().setDatabaseOpenCheck([] {
    auto database = CurrentAccountSource::instance().currentAccountDatabase();
    return database && database->isOpen();
  });

  co_await DeviceState::initializeDeviceInfo();
  orvanoMainLogger.info(QStringLiteral("runOrvano: initializeDeviceInfo done"));
  try {
    co_await notification_manager_functions::initializeLocalNotifications();
  } catch (const std::exception& error) {
    orvanoMainLogger.warning(QStringLiteral("runOrvano: initializeLocalNotifications: ") +
                             QString::fromUtf8(error.what()));
  }
  orvanoMainLogger.info(QStringLiteral("runOrvano: Local Notifications setup done."));
  // Deleting the local accounts also empties the application data; the lock screen's prompt
  // reads the device's biometric facts and the catalogue.
  AccountManager::instance().setApplicationDataCleaner(&emptyApplicationDataDirectory);
  setBiometricPromptSources(BiometricPromptSources{
      DeviceState::instance().biometricFacts(),
      [](QObject*, const QString& key) { return TextCatalogue::current().text(key); }});
  co_await AccountManager::instance().loadAccountInfos(false);
  orvanoMainLogger.info(QStringLiteral("runOrvano: loadAccountInfo done."));
  co_await media_player_functions::setAudioConfiguration(false);
  if (registerMediaPlugins) registerMediaPlugins();
}

void startHomePage() {
  Runtime& rt = runtime();
  auto source = passwordSource();
  if (!source) {
    source = []() -> std::optional<QString> {
      const QString preset = Globals::takeEnvPw();
      if (preset.isEmpty()) return std::nullopt;
      return preset;
    };
  }
  rt.homePage = std::make_unique<HomePageDriver>(std::move(source));
  rt.homePage->start();
}
}  // namespace

QCoro::Task<> runOrvano(QStringList arguments, std::shared_ptr<const AppConfigurator> configurator,
                        std::function<void()> registerMediaPlugins) {
  co_await startServices(std::move(arguments), std::move(configurator),
                         std::move(registerMediaPlugins));
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) co_return;
  co_await initDesktop();
  orvanoMainLogger.info(QStringLiteral("runOrvano: _initDesktop done"));
  orvanoMainLogger.info(QStringLiteral("runOrvano: runWebViewTitleBarWidget"));
  orvanoMainLogger.info(QStringLiteral("runOrvano: runApp"));
  // The home page drives the start-up from here; the root's window and navigator serve the
  // lower layers from its start on (the process keeps the root until it ends).
  Orvano& root = *runtime().root;
  DesktopWindow::setInstance(root.windowHandle());
  RootNavigation::setInstance(&root.navigator());
  root.start();
}

QCoro::Task<> runOrvanoWithoutScreens(QStringList arguments,
                                      std::shared_ptr<const AppConfigurator> configurator) {
  co_await startServices(std::move(arguments), std::move(configurator), {});
  orvanoMainLogger.info(QStringLiteral("runOrvano: without screens"));
  startHomePage();
}

QCoro::Task<> startOrvano(QStringList arguments) {
  const bool ready = co_await initOrvano();
  if (!ready) {
    // Nothing else starts; the process ends with a failure code.
    exitApplication(1);
    co_return;
  }
  co_await runOrvano(std::move(arguments), std::make_shared<Mervo2Config>());
}

namespace {
QCoro::Task<> flushCaches(std::shared_ptr<bool> done) {
  // A change on a settings page still open is written when the page closes, which it no longer
  // will.
  co_await SettingsManager::instance().flushPendingSettings();
  co_await CacheSyncRegistry::instance().syncAllBeforeExit();
  *done = true;
}

// However the event loop ended (a termination signal, the window's end, the tray's Quit, which
// has flushed already), the caches' unwritten changes go before anything is torn down.
void flushCachesBeforeExit() {
  auto done = std::make_shared<bool>(false);
  runDetached(flushCaches(done), QStringLiteral("shutdownOrvano"));
  if (!QCoreApplication::instance()) return;
  // The flush bounds itself on the clock; Qt's deadline holds whatever clock is installed.
  QTimer tick;
  tick.start(5);
  const QDeadlineTimer deadline(CacheSyncRegistry::kExitSyncBound + std::chrono::seconds(1));
  while (!*done && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
}
}  // namespace

bool shutdownOrvano(std::chrono::milliseconds bound) {
  flushCachesBeforeExit();
  // First the poll loop's stop request: otherwise it retries each refused poll until the bound.
  MessageService::shutdownInstance();
  const std::size_t cancelled = refuseAndCancelAllCalls();
  Clock::endSleeps();
  const auto settled = [] { return callsInFlight() == 0 && Clock::pendingSleeps() == 0; };
  if (QCoreApplication::instance()) {
    // Qt's own timer and deadline, not the clock's: the bound must hold whatever clock is
    // installed.
    QTimer tick;  // wakes the wait below when nothing else arrives
    tick.start(5);
    const QDeadlineTimer deadline(bound);
    while (!settled() && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
  }
  const bool ended = settled();
  // What the last resumptions posted (log lines, saves already started).
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
  // The connections stay open to the end; the next start's open would read their logs whole.
  if (!DatabaseFactory::instance().truncateLogs(std::chrono::milliseconds(250))) {
    orvanoMainLogger.info(QStringLiteral("shutdownOrvano: a database log stays"));
  }
  orvanoMainLogger.fine(QStringLiteral("shutdownOrvano: cancelled %1 calls, ended = %2")
                            .arg(cancelled)
                            .arg(orvanoMainBoolText(ended)));
  // A coroutine resumed above may have made them again.
  MessageService::shutdownInstance();
  AuthenticationInterceptor::shutdownInstance();
  // A QObject with a libmpv handle: gone before the application object is.
  media_player_functions::releaseSharedPlayer();
  return ended;
}

void orvanoMain(const QStringList& arguments) {
  // Before anything is written: the client's files are the user's alone.
  restrictFileCreationMask();
  // Inside the event loop, so that a failed start can end it.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [arguments] { runDetached(startOrvano(arguments), QStringLiteral("orvanoMain")); },
      Qt::QueuedConnection);
}

}  // namespace mervo
