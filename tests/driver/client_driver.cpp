// A headless client for multi-process tests: the application library without screens, one data
// directory per process, driven over standard input and output.
//
//   mervo_client_driver --data DIR --ca FILE --port N [--timing standard|test] [--password PW]
//
// Each input line is a JSON object {"cmd": NAME, ...}; each answer is one output line
// "@@ " + a JSON object with "cmd", "ok" and the command's fields ("error" when not ok). Log
// lines go to standard error. The end of the input quits like the tray's Quit.
#include "application/app_state_services.h"
#include "application/orvano_main.h"
#include "application/timing_profile.h"
#include "config/application_configuration.h"
#include "driver_commands.h"
#include "functions/assets.h"
#include "functions/async.h"
#include "functions/file_functions.h"
#include "functions/logger.h"
#include "functions/private_files.h"
#include "platform/desktop_window.h"
#include "platform/package_info_source.h"
#include "support/fake_core_platform.h"
#include "support/fake_file_platform.h"
#include "support/fake_media_player.h"
#include "support/rsa_pool.h"

#ifndef _WIN32
#include "signal_quit.h"
#endif

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

namespace mervo::driver {
namespace {

int usage() {
  std::fputs(
      "usage: mervo_client_driver --data DIR --ca FILE --port N [--timing standard|test] "
      "[--password PW]\n",
      stderr);
  return 2;
}

struct Options {
  QString data;
  QString ca;
  int port = 0;
  TimingProfile timing = TimingProfile::standard;
  QString password;
};

std::optional<Options> parse(const QStringList& arguments) {
  Options options;
  for (int i = 1; i < arguments.size(); ++i) {
    const QString& name = arguments[i];
    if (i + 1 >= arguments.size()) return std::nullopt;
    const QString value = arguments[++i];
    if (name == QLatin1String("--data")) {
      options.data = value;
    } else if (name == QLatin1String("--ca")) {
      options.ca = value;
    } else if (name == QLatin1String("--port")) {
      bool ok = false;
      options.port = value.toInt(&ok);
      if (!ok || options.port <= 0 || options.port > 65535) return std::nullopt;
    } else if (name == QLatin1String("--timing")) {
      const auto profile = timingProfileFromName(value);
      if (!profile) return std::nullopt;
      options.timing = *profile;
    } else if (name == QLatin1String("--password")) {
      options.password = value;
    } else {
      return std::nullopt;
    }
  }
  if (options.data.isEmpty() || options.ca.isEmpty() || options.port == 0) return std::nullopt;
  return options;
}

// The backend's CA as the trusted root the client reads from its assets.
bool installTrustedRoot(const Options& options) {
  const QDir data(options.data);
  if (!data.mkpath(QStringLiteral("assets/rsrc/ca"))) return false;
  const QString target = data.filePath(QStringLiteral("assets/rsrc/ca/isrgrootx1.pem"));
  QFile::remove(target);
  if (!QFile::copy(options.ca, target)) return false;
  setAssetOverrideDirectoryForTests(data.filePath(QStringLiteral("assets")));
  return true;
}

QCoro::Task<> start(QStringList arguments) {
  const bool ready = co_await initOrvano();
  if (!ready) {
    exitApplication(1);
    co_return;
  }
  co_await runOrvanoWithoutScreens(std::move(arguments), std::make_shared<Mervo2Config>());
}

}  // namespace
}  // namespace mervo::driver

int main(int argc, char** argv) {
  using namespace mervo;
  using namespace mervo::driver;
  // Fonts and images need the GUI application; no window is ever made.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const auto options = parse(QCoreApplication::arguments());
  if (!options) return usage();

  Logger::addSink(std::make_shared<ConsoleLogSink>());
#ifndef _WIN32
  quitOnTerminationSignals(application);
#endif
  const QDir data(options->data);
  if (!data.mkpath(QStringLiteral("support")) || !data.mkpath(QStringLiteral("cache")) ||
      !data.mkpath(QStringLiteral("tmp")) || !installTrustedRoot(*options)) {
    std::fputs("cannot prepare the data directory\n", stderr);
    return 1;
  }
  setPlatformDirectoriesForTests(PlatformDirectories{data.filePath(QStringLiteral("support")),
                                                     data.filePath(QStringLiteral("cache")),
                                                     data.filePath(QStringLiteral("tmp"))});
  PackageInfoSource::setInstanceForTests(std::make_shared<test::FakePackageInfoSource>());
  test::installRsaPool();
  // No sound device in a headless client: the tones go to a player that plays nothing, and the
  // media module's libraries are not loaded for them.
  setSoundPlayerFactoryForTests([log = std::make_shared<test::SoundPlayerLog>()] {
    return std::make_unique<test::FakeSoundPlayer>(log);
  });
  // A wired desktop, whatever the machine's interfaces: received files download on their own.
  static test::FakeConnectivity connectivity;
  ApplicationConfiguration::setConfigServerPortForTests(options->port);
  applyTimingProfile(options->timing);
  restrictFileCreationMask();

  int exitCode = 0;
  setExitApplicationForTests([&exitCode](int code) {
    exitCode = code;
    QCoreApplication::exit(code);
  });

  Commands& commands = Commands::instance();
  commands.setPassword(options->password);
  // Lines are read on a thread of their own and handed to the event loop in order.
  std::thread reader([&application] {
    std::string line;
    while (std::getline(std::cin, line)) {
      const QString text = QString::fromStdString(line);
      QMetaObject::invokeMethod(
          &application, [text] { Commands::instance().enqueue(text); }, Qt::QueuedConnection);
    }
    QMetaObject::invokeMethod(
        &application,
        [] { Commands::instance().enqueue(QStringLiteral("{\"cmd\":\"quit\",\"eof\":true}")); },
        Qt::QueuedConnection);
  });
  reader.detach();  // blocked in a read at exit; the process end takes it

  // The home page's password screen: the password given, once the accounts need one.
  setApplicationPasswordSource([] {
    const QString& password = Commands::instance().password();
    return password.isEmpty() ? std::nullopt : std::optional<QString>(password);
  });
  QMetaObject::invokeMethod(
      &application,
      [] { runDetached(start({QStringLiteral("--driver")}), QStringLiteral("driver")); },
      Qt::QueuedConnection);
  const int code = QCoreApplication::exec();
  // Ended by a signal: the program's own end, its flush of the caches included.
  if (!commands.hasShutDown()) shutdownOrvano(std::chrono::seconds(10));
  std::fflush(stdout);
  // The reader thread may still block in a read: end without running static destructors.
  std::_Exit(code != 0 ? code : exitCode);
}
