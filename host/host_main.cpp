#include "host_main.h"

#include "application/orvano_main.h"
#include "command_line_arguments.h"
#include "functions/heap_arenas.h"
#include "functions/logger.h"
#include "functions/private_files.h"
#include "platform/app_links.h"
#include "platform/method_channel.h"
#include "platform/package_info_source.h"
#include "plugin_registry.h"
#include "single_instance.h"
#include "ui/root/main_window.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QStandardPaths>

#include <cstdio>

#ifdef _WIN32
#include "console_win.h"
#include "title_bar_theme_win.h"

#include <windows.h>
#include <QAbstractNativeEventFilter>
#else
#include "signal_quit.h"
#endif

namespace mervo {
namespace {

const QString kApplicationName = QStringLiteral("mervo2");

QString packageSupportFolder() {
  const QString support = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return QDir(support).filePath(
      packageNameFrom(kApplicationName, QStringLiteral(MERVO_ORGANIZATION_DOMAIN)));
}

void setIdentity() {
  QApplication::setApplicationName(kApplicationName);
  QApplication::setApplicationVersion(QStringLiteral(MERVO_VERSION "+" MERVO_BUILD_NUMBER));
  QApplication::setOrganizationDomain(QStringLiteral(MERVO_ORGANIZATION_DOMAIN));
#ifndef _WIN32
  // The desktop matches the window to its menu entry (icon, name) by this; Windows takes the
  // icon from the program's resources.
  QGuiApplication::setDesktopFileName(QStringLiteral(MERVO_APP_ID));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/rsrc/images/appIcons/app_icon.png")));
#endif
}

#ifdef _WIN32
// The title bar follows the app theme again whenever the colourisation changes.
class TitleBarThemeFilter : public QAbstractNativeEventFilter {
 public:
  explicit TitleBarThemeFilter(HWND window) : _window(window) {}
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    const MSG* msg = static_cast<const MSG*>(message);
    if (type == "windows_generic_MSG" && msg->hwnd == _window &&
        msg->message == WM_DWMCOLORIZATIONCOLORCHANGED) {
      ApplyTitleBarTheme(_window);
    }
    return false;
  }

 private:
  HWND _window;
};
#endif

}  // namespace

int hostMain(int argc, char** argv, const HostHooks& hooks) {
  boundHeapArenas();
  // 0. Before the first folder or file: the lock's folder is made next, and must be the user's.
  restrictFileCreationMask();

  // 1. Before any console, COM, "data" or application object: one instance per user.
  SingleInstanceLock lock(packageSupportFolder());
  const SingleInstanceLock::Outcome locked = lock.tryAcquire();
  if (locked == SingleInstanceLock::Outcome::unavailable) {
    // The start goes on: refusing would leave the user without the program.
    std::fprintf(stderr, "mervo2: cannot write %s; the single-instance check is off\n",
                 qPrintable(QDir::toNativeSeparators(lock.filePath())));
  } else if (locked == SingleInstanceLock::Outcome::heldByAnother) {
#ifdef _WIN32
    if (const qint64 holder = lock.holderProcessId()) allowForegroundFor(holder);
#endif
    QStringList arguments;
    for (const std::string& argument : commandLineArgumentsUtf8(argc, argv)) {
      arguments << QString::fromStdString(argument);
    }
    askRunningInstanceToShow(lock.serverName(), AppLinks::linksIn(arguments));
    return 1;  // also when the holder did not take the request in time
  }

#ifdef _WIN32
  // 2. A console where one is wanted, and COM for the main thread.
  attachConsole();
  initializeCom();
#endif

  // 3. The arguments, before Qt takes its own out of argv.
  const std::vector<std::string> utf8Arguments = commandLineArgumentsUtf8(argc, argv);
  QStringList arguments;
  for (const std::string& argument : utf8Arguments) arguments << QString::fromStdString(argument);

  // 4. The application object. The web views load with the media module after it exists; the
  // shared OpenGL contexts they need must be asked for before it (their library does that itself
  // only when it is loaded first).
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  setIdentity();
  // Closing the window only hides it; the process ends when the window is destroyed.
  QApplication::setQuitOnLastWindowClosed(false);
#ifndef _WIN32
  quitOnTerminationSignals(application);
#endif
  Logger::addSink(std::make_shared<ConsoleLogSink>());

  ShowRequestServer showRequests(lock.serverName());
  // Kept by the links' layer until the application listens.
  QObject::connect(&showRequests, &ShowRequestServer::linkReceived, &application,
                   [](const QString& link) {
                     if (AppLinks::isLink(link)) AppLinks::instance().deliver(link);
                   });
  showRequests.listen();
  for (const QString& link : AppLinks::linksIn(arguments)) AppLinks::instance().deliver(link);
#ifdef _WIN32
  std::unique_ptr<TitleBarThemeFilter> titleBarFilter;
#endif
  setMainWindowCreatedHandler([&](MainWindow* window) {
    QObject::connect(window, &QObject::destroyed, &application, [] { QCoreApplication::exit(0); });
#ifdef _WIN32
    const HWND handle = reinterpret_cast<HWND>(window->winId());
    ApplyTitleBarTheme(handle);
    titleBarFilter = std::make_unique<TitleBarThemeFilter>(handle);
    application.installNativeEventFilter(titleBarFilter.get());
#endif
    if (hooks.mainWindowCreated) hooks.mainWindowCreated(window);
    showRequests.setWindow(window);  // a request that came before the window is acted on now
  });

  // 5. The plug-ins, once, before the application's entry uses any of them.
  PluginRegistry plugins(MethodChannelRegistry::instance());
  registerAllPlugins(plugins);

  // 6. The application's entry; it shows the hidden main window once it is ready.
  const auto start = [arguments] { orvanoMain(arguments); };
  if (hooks.beforeStart) {
    hooks.beforeStart(application, start);
  } else {
    start();
  }

  // 7. The event loop.
  const int code = QApplication::exec();
  setMainWindowCreatedHandler(nullptr);
  // Before the application object goes: calls in flight, sleeps and services end here.
  shutdownOrvano();

#ifdef _WIN32
  // 8. Only after the loop, not on the early returns above.
  uninitializeCom();
#endif
  return code;
}

}  // namespace mervo
