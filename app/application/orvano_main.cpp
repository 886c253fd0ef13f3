#include "application/orvano_main.h"

#include "application/desktop_window.h"
#include "application/tray_service.h"
#include "application/window_geometry.h"
#include "functions/async.h"
#include "functions/logger.h"
#include "platform/app_lifecycle.h"
#include "platform/sleep_events.h"
#include "platform/system_tray.h"
#include "state/application_state.h"
#include "ui/root/main_window.h"
#include "ui/root/orvano.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>

#include <cstdio>

namespace mervo {
namespace {
const Logger logger(QStringLiteral("Main"));

std::function<QCoro::Task<bool>()>& setupStep() {
  static std::function<QCoro::Task<bool>()> step;
  return step;
}

// Holds the geometry for this run until the preference store is wired in.
class MemoryDoublePreferences : public DoublePreferences {
 public:
  std::optional<double> getDouble(const QString& key) const override {
    auto it = _values.find(key);
    if (it == _values.end()) return std::nullopt;
    return *it;
  }
  QCoro::Task<bool> setDouble(QString key, double value) override {
    _values.insert(key, value);
    co_return true;
  }

 private:
  QHash<QString, double> _values;
};

struct Runtime {
  MemoryDoublePreferences preferences;
  std::unique_ptr<SystemTray> tray;
  std::unique_ptr<AppLifecycleSource> lifecycle;
  std::unique_ptr<SleepEventSource> sleep;
  std::unique_ptr<Orvano> root;
};

Runtime& runtime() {
  static auto* instance = new Runtime();  // lives until the process ends
  return *instance;
}

QCoro::Task<> initDesktop() {
  Runtime& rt = runtime();
  rt.root = std::make_unique<Orvano>(&rt.preferences);
  const WindowOptions options = windowOptionsFrom(rt.preferences);
  MainWindow* window = rt.root->window();
  window->setMinimumSize(options.minimumSize.toSize());
  window->resize(options.size.toSize());
  if (options.position) {
    window->move(options.position->toPoint());
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(), options.size.toSize());
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
  }
  rt.tray = createPlatformSystemTray();
  TrayService::instance().setTray(rt.tray.get());
  co_await TrayService::instance().init(QCoreApplication::applicationName());
  ApplicationState& state = ApplicationState::instance();
  rt.lifecycle = std::make_unique<AppLifecycleSource>();
  rt.sleep = createPlatformSleepEventSource();
  state.attach(rt.lifecycle.get(), rt.sleep.get());
  // The ready step: visible, close prevention on, shown.
  setWindowVisible(true);
  co_await rt.root->windowHandle()->setPreventClose(true);
  co_await rt.root->windowHandle()->show();
  rt.root->start();
}

QCoro::Task<> startApplication(QStringList arguments) {
  const bool ready = co_await initOrvano();
  if (!ready) {
    // Nothing else starts; the process ends with a failure code.
    QCoreApplication::exit(1);
    co_return;
  }
  co_await runOrvano(arguments);
}
}  // namespace

void setSetupEnvironmentStep(std::function<QCoro::Task<bool>()> step) {
  setupStep() = std::move(step);
}

QCoro::Task<bool> initOrvano() {
  std::fputs("isSelfPublishedClient = false\n", stdout);
  std::fflush(stdout);
  bool environmentReady = true;
  if (setupStep()) environmentReady = co_await setupStep()();
  if (!environmentReady) {
    std::fputs("initOrvano: setupEnvironment failed - cannot continue!\n", stdout);
    std::fflush(stdout);
    co_return false;
  }
  logger.info(QStringLiteral("initOrvano: useFirebase => false, useBackgroundService => false"));
  logger.info(QStringLiteral("initOrvano: initFirebase omitted"));
  co_return true;
}

QCoro::Task<> runOrvano(QStringList arguments) {
  logger.info(QStringLiteral("runOrvano: with args = [") + arguments.join(QStringLiteral(", ")) +
              QLatin1Char(']'));
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) co_return;
  co_await initDesktop();
  logger.info(QStringLiteral("runOrvano: _initDesktop done"));
  logger.info(QStringLiteral("runOrvano: runApp"));
}

void orvanoMain(const QStringList& arguments) {
  runDetached(startApplication(arguments), QStringLiteral("orvanoMain"));
}

}  // namespace mervo
