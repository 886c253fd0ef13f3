// The environment set-up of the start: it installs what the layers below read of the running
// client (package, store paths, identity environment, the partner module's login) before the
// first log line, so it lives above all of them.
#include "config/globals.h"

#include "api/trellan/api_client.h"
#include "api/trellan/trellan_auth_state.h"
#include "application/client_environment.h"
#include "config/application_configuration.h"
#include "config/day_log.h"
#include "database/store_paths.h"
#include "functions/async.h"
#include "functions/file_functions.h"
#include "functions/logger.h"
#include "middleware/backup.h"
#include "middleware/secure_storage.h"
#include "model/identity_services.h"
#include "platform/package_info_source.h"
#include "security/aes_crypto.h"
#include "state/device_state.h"
#include "ui/theme/platform_icons_hook.h"

#include <QCoreApplication>
#include <QDir>
#include <QThreadPool>

#include <cstdio>

namespace mervo {
namespace {

// The set-up logs under the globals' module name.
const Logger environmentSetupLogger(QStringLiteral("Globals"));

void printSetupLine(const QString& line) {
  std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
  std::fflush(stdout);
}

}  // namespace

QCoro::Task<bool> Globals::setupEnvironment() {
  // The password's check is the first to use a cipher: OpenSSL's set-up (its configuration and
  // providers, about 4 ms) is done meanwhile, not after the keys are there.
  workerPool().start(prepareCipherImplementations);
  // The icon table; the bundled fonts are registered in a worker meanwhile, beside the rest of
  // the set-up, until the theme first needs them.
  if (auto* icons = PlatformIconsHook::instance()) icons->initIcons();
  setCurrentPackageInfo(co_await PackageInfoSource::instance().packageInfo());

  try {
    const bool initialised = co_await ovInitFileFunctions();
    if (!initialised) {
      printSetupLine(QStringLiteral("setupEnvironment: ovInitFileFunctions failed."));
      co_return false;
    }
  } catch (const std::exception& e) {
    printSetupLine(QStringLiteral("setupEnvironment: Fatal! ovInitFileFunctions failed with ") +
                   QString::fromUtf8(e.what()));
    co_return false;
  }
  // The store keeps its account folders under the same support directory and package.
  if (const auto support = ovApplicationSupportDirectory())
    store_paths::setSupportDirectory(*support);
  if (packageInfo()) store_paths::setPackageName(packageInfo()->packageName);
  // The identity model reads the running client's facts from here on.
  IdentityServices services = identityServices();
  services.environment = createApplicationClientEnvironment();
  setIdentityServices(std::move(services));
  // The partner module's transport sends our user agent and reads the module's one login.
  trellan::ApiClient::setUserAgentSource(&Globals::userAgent);
  DeviceState::setUserAgentSource(&Globals::userAgent);
  trellan::TrellanAuthState::instance();

  initLogging();
  environmentSetupLogger.info(QStringLiteral(">>STARTUP >> INIT LOGGING SYSTEM, NO LOG-FILE YET"));
  environmentSetupLogger.info(QStringLiteral("setupEnvironment: initLogging done."));

  environmentSetupLogger.info(QStringLiteral("setupEnvironment: Qt version = ") +
                              QString::fromLatin1(qVersion()));
  environmentSetupLogger.info(QStringLiteral("setupEnvironment: simpleAppName = ") +
                              ApplicationConfiguration::instance().simpleAppName());
  environmentSetupLogger.info(QStringLiteral("setupEnvironment: Us = ") +
                              QCoreApplication::applicationFilePath());
  environmentSetupLogger.info(QStringLiteral("setupEnvironment: Current path = ") +
                              QDir::currentPath());
  environmentSetupLogger.info(QStringLiteral("setupEnvironment: appDocumentsDir = ") +
                              ovApplicationDocumentsDirectory().value_or(QString()));
  environmentSetupLogger.info(QStringLiteral("setupEnvironment: appSupportDir = ") +
                              ovApplicationSupportDirectory().value_or(QString()));
  environmentSetupLogger.info(QStringLiteral("setupEnvironment: appCacheDir = ") +
                              ovApplicationCacheDirectory().value_or(QString()));
  environmentSetupLogger.info(QStringLiteral("setupEnvironment: temporaryDir = ") +
                              ovTemporaryDirectory().value_or(QString()) +
                              QStringLiteral(" (not used)"));

  // A backup or restore killed on the way leaves its plain working folder in the cache.
  if (const int stale = Backup::removeStaleWorkFolders(); stale > 0) {
    environmentSetupLogger.info(
        QStringLiteral("setupEnvironment: removed %1 stale backup working folders").arg(stale));
  }

  co_await userPresets();
  // A preset password is checked once the home page starts; its keys are derived in workers
  // meanwhile, beside the fonts and the rest of the start.
  if (!envPw().isEmpty()) prepareApplicationPasswordCrypto(envPw());

  // The product configurator is installed only later: this is the default configurator's host.
  const QString address =
      QStringLiteral("https://") + ApplicationConfiguration::instance().configServerHost();
  const QString proxy = co_await getProxySettings(address);
  applyProxySetting(proxy);
  if (proxy.startsWith(QStringLiteral("PROXY "))) {
    if (channelProxy()) {
      environmentSetupLogger.info(QStringLiteral("setupEnvironment: Using proxy ") +
                                  maskedProxyText(proxy));
    } else {
      environmentSetupLogger.warning(QStringLiteral("setupEnvironment: Incorrect proxy settings ") +
                                     maskedProxyText(proxy));
    }
  }

  dayLogFiles().initializeLogFile();
  environmentSetupLogger.info(QStringLiteral("setupEnvironment: activeLogfileName = ") +
                              dayLogFiles().activeLogfileName());
  environmentSetupLogger.info(QStringLiteral("setupEnvironment: initializeLogFile done."));

  co_await loadValidRootCerts();
  environmentSetupLogger.info(QStringLiteral("setupEnvironment: loadValidRootCerts done."));

  const auto& info = packageInfo();
  environmentSetupLogger.info(QStringLiteral("setupEnvironment: packageInfo = ") +
                              (info ? info->appName + QLatin1Char(' ') + info->version +
                                          QLatin1Char('+') + info->buildNumber
                                    : QStringLiteral("null")));
  co_return true;
}

}  // namespace mervo
