#include "config/globals.h"

#include "api/grpc/grpc_channel.h"
#include "app_test_env.h"
#include "application/client_environment.h"
#include "config/day_log.h"
#include "functions/file_functions.h"
#include "functions/trusted_roots.h"
#include "generated/l10n/l10n.h"
#include "model/identity_services.h"
#include "support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSysInfo>

#include <grpc/grpc.h>

#include <map>

namespace mervo::globals_test {
namespace {

class GlobalsTest : public test::AppTestEnv {
 protected:
  void SetUp() override {
    test::AppTestEnv::SetUp();
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY", "mervoId",
                             "mervoGuid", "mervoPw", "mervoDebugAppId"}) {
      qunsetenv(name);
    }
  }

  // The channel arguments every gRPC channel gets, as text.
  static std::map<std::string, std::string> channelArguments() {
    GrpcChannelOptions options;
    Globals::applyChannelArguments(options);
    std::map<std::string, std::string> out = options.stringArguments;
    for (const auto& [name, value] : options.intArguments) out[name] = std::to_string(value);
    return out;
  }
};

TEST_F(GlobalsTest, ProxyFromTheEnvironment) {
  struct Case {
    const char* name;
    const char* variable;
    const char* value;
    const char* noProxy;
    QString setting;
    std::optional<ChannelProxy> grpcProxy;
    QNetworkProxy httpProxy;
    const char* grpcArgument;  // grpc.http_proxy, or null for "gRPC's own proxy reading is off"
    const char* logged;
  };
  const std::vector<Case> cases = {
      {"port 8080", "https_proxy", "http://proxy.example:8080", nullptr,
       QStringLiteral("PROXY proxy.example:8080"),
       ChannelProxy{QStringLiteral("proxy.example"), 8080, {}},
       QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.example"), 8080),
       "http://proxy.example:8080", "setupEnvironment: Using proxy PROXY proxy.example:8080"},
      {"upper-case variable, no scheme", "HTTPS_PROXY", "proxy.example:3128/", nullptr,
       QStringLiteral("PROXY proxy.example:3128"),
       ChannelProxy{QStringLiteral("proxy.example"), 3128, {}},
       QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.example"), 3128),
       "http://proxy.example:3128", "setupEnvironment: Using proxy PROXY proxy.example:3128"},
      {"a port that is not a number", "https_proxy", "proxy.example:web", nullptr,
       QStringLiteral("PROXY proxy.example:web"), std::nullopt,
       QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.example"), 0), nullptr,
       "setupEnvironment: Incorrect proxy settings PROXY proxy.example:web"},
      {"no port", "https_proxy", "proxy.example", nullptr, QStringLiteral("PROXY proxy.example"),
       std::nullopt, QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.example"), 0),
       nullptr, "setupEnvironment: Incorrect proxy settings PROXY proxy.example"},
      {"no_proxy names the host", "https_proxy", "proxy.example:8080", "localhost, 127.0.0.1",
       QStringLiteral("DIRECT"), std::nullopt, QNetworkProxy(QNetworkProxy::NoProxy), nullptr,
       "getProxySettings: proxy env for https://127.0.0.1 = DIRECT"},
      {"no variable", nullptr, nullptr, nullptr, QStringLiteral("DIRECT"), std::nullopt,
       QNetworkProxy(QNetworkProxy::NoProxy), nullptr,
       "getProxySettings: proxy env for https://127.0.0.1 = DIRECT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Globals::resetForTests();
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) qunsetenv(name);
    if (c.variable) qputenv(c.variable, c.value);
    if (c.noProxy) qputenv("no_proxy", c.noProxy);
    test::LogCapture logs;
    ASSERT_TRUE(test::runTask(Globals::setupEnvironment()).value_or(false));
    EXPECT_EQ(Globals::proxySetting(), c.setting);
    EXPECT_EQ(Globals::channelProxy(), c.grpcProxy);
    const QNetworkProxy http = ProxyHttpOverrides().queryProxy(QNetworkProxyQuery()).value(0);
    EXPECT_EQ(http.type(), c.httpProxy.type());
    EXPECT_EQ(http.hostName(), c.httpProxy.hostName());
    EXPECT_EQ(http.port(), c.httpProxy.port());
    const auto arguments = channelArguments();
    if (c.grpcArgument) {
      EXPECT_EQ(arguments.count(GRPC_ARG_HTTP_PROXY) ? arguments.at(GRPC_ARG_HTTP_PROXY) : "",
                c.grpcArgument);
      EXPECT_EQ(arguments.count(GRPC_ARG_ENABLE_HTTP_PROXY), 0u);
    } else {
      EXPECT_EQ(arguments.count(GRPC_ARG_HTTP_PROXY), 0u);
      EXPECT_EQ(arguments.count(GRPC_ARG_ENABLE_HTTP_PROXY)
                    ? arguments.at(GRPC_ARG_ENABLE_HTTP_PROXY)
                    : "",
                "0");
    }
    EXPECT_TRUE(logs.contains(QString::fromLatin1(c.logged)));
    Globals::dayLogFiles();
  }
}

TEST_F(GlobalsTest, AStartRemovesTheWorkingFoldersOfABackupThatWasKilled) {
  ASSERT_TRUE(test::runTask(Globals::setupEnvironment()).value_or(false));
  const QDir cache(*ovGetCacheDirectory());
  ASSERT_TRUE(cache.mkpath(QStringLiteral("mervo-backup-Ab12Cd")));
  QFile plain(cache.filePath(QStringLiteral("mervo-backup-Ab12Cd/db.data")));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.write("rows in plain form");
  plain.close();
  ASSERT_TRUE(cache.mkpath(QStringLiteral("other-folder")));

  Globals::resetForTests();
  test::LogCapture logs;
  ASSERT_TRUE(test::runTask(Globals::setupEnvironment()).value_or(false));
  EXPECT_FALSE(cache.exists(QStringLiteral("mervo-backup-Ab12Cd")));
  EXPECT_TRUE(cache.exists(QStringLiteral("other-folder")));
  EXPECT_TRUE(
      logs.contains(QStringLiteral("setupEnvironment: removed 1 stale backup working folders")));
}

TEST_F(GlobalsTest, ProxyCredentialsNeverReachTheLog) {
  qputenv("https_proxy", "http://alice:s3cr3t@proxy.example:3128");
  test::LogCapture logs;
  ASSERT_TRUE(test::runTask(Globals::setupEnvironment()).value_or(false));
  EXPECT_EQ(Globals::proxySetting(), QStringLiteral("PROXY alice:s3cr3t@proxy.example:3128"));
  EXPECT_EQ(Globals::channelProxy(),
            (ChannelProxy{QStringLiteral("proxy.example"), 3128, QStringLiteral("alice:s3cr3t")}));
  EXPECT_EQ(channelArguments().at(GRPC_ARG_HTTP_PROXY), "http://alice:s3cr3t@proxy.example:3128");
  const QNetworkProxy http = ProxyHttpOverrides().queryProxy(QNetworkProxyQuery()).value(0);
  EXPECT_EQ(http.user(), QStringLiteral("alice"));
  EXPECT_EQ(http.password(), QStringLiteral("s3cr3t"));
  EXPECT_TRUE(
      logs.contains(QStringLiteral("setupEnvironment: Using proxy PROXY ***@proxy.example:3128")));
  for (const QString& message : logs.messages()) {
    EXPECT_FALSE(message.contains(QStringLiteral("s3cr3t"))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("alice"))) << message.toStdString();
  }
  // Nor the day file.
  QFile file(Globals::dayLogFiles().activeLogfileName());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_FALSE(file.readAll().contains("s3cr3t"));
}

TEST_F(GlobalsTest, FindProxyAnswersAsTheSettingSays) {
  EXPECT_EQ(ProxyHttpOverrides::findProxy(QStringLiteral("DIRECT")), QStringLiteral("DIRECT"));
  EXPECT_EQ(ProxyHttpOverrides::findProxy(QStringLiteral("PROXY h:1")),
            QStringLiteral("PROXY h:1"));
  EXPECT_EQ(ProxyHttpOverrides::findProxy(QStringLiteral("h:1")), QStringLiteral("PROXY h:1"));
}

TEST_F(GlobalsTest, SetupFailsWhenTheFileFunctionsFail) {
  // No support directory from the platform: the platform call fails.
  setPlatformDirectoriesForTests(PlatformDirectories{});
  EXPECT_FALSE(test::runTask(Globals::setupEnvironment()).value_or(true));
  EXPECT_FALSE(fileFunctionsAreInitialized());
}

TEST_F(GlobalsTest, WithoutPackageInformationThePackageFolderIsUnknown) {
  packageSource->info.reset();
  ASSERT_TRUE(test::runTask(Globals::setupEnvironment()).value_or(false));
  EXPECT_TRUE(Globals::dayLogFiles().activeLogfileName().startsWith(
      directories.support + QStringLiteral("/unknown/logs/")));
  EXPECT_TRUE(Globals::userAgent().startsWith(QStringLiteral("null/null+null/windows/")));
}

TEST_F(GlobalsTest, PresetsMaskThePasswordAndTheMsiMarkerSetsTheAppId) {
  qputenv("mervoId", "id-1");
  qputenv("mervoPw", "hunter2");
  test::LogCapture logs;
  ASSERT_TRUE(test::runVoidTask(Globals::userPresets()));
  EXPECT_EQ(Globals::envId(), QStringLiteral("id-1"));
  EXPECT_EQ(Globals::envPw(), QStringLiteral("hunter2"));
  EXPECT_FALSE(qEnvironmentVariableIsSet("mervoPw"));
  EXPECT_FALSE(Globals::appId().has_value());
  EXPECT_TRUE(logs.contains(
      QStringLiteral("userPresets: envId = id-1, envGuid = , envPw = ***, appId = null, ")));
  EXPECT_TRUE(logs.contains(QStringLiteral("userPresets: not fromMsi")));
  for (const QString& message : logs.messages())
    EXPECT_FALSE(message.contains(QStringLiteral("hunter2")));
  EXPECT_EQ(Globals::takeEnvPw(), QStringLiteral("hunter2"));
  EXPECT_EQ(Globals::envPw(), QString());

  QTemporaryDir assets;
  QDir().mkpath(assets.filePath(QStringLiteral("rsrc/ca")));
  QFile marker(assets.filePath(QStringLiteral("rsrc/ca/msi")));
  ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  marker.close();
  setAssetOverrideDirectoryForTests(assets.path());
  ASSERT_TRUE(test::runVoidTask(Globals::userPresets()));
  EXPECT_EQ(Globals::appId(), QStringLiteral("Mervo"));
  qputenv("mervoDebugAppId", "debug-app");
  ASSERT_TRUE(test::runVoidTask(Globals::userPresets()));
  EXPECT_EQ(Globals::appId(), QStringLiteral("debug-app"));
}

TEST_F(GlobalsTest, RootCertificateAndUserAgent) {
  auto icons = std::make_shared<test::FakePlatformIcons>();
  PlatformIconsHook::setInstance(icons);
  ASSERT_TRUE(test::runTask(Globals::setupEnvironment()).value_or(false));
  EXPECT_EQ(icons->calls, 1);
  PlatformIconsHook::setInstance(nullptr);
  const auto pem = Globals::rootCertificateBytes();
  ASSERT_TRUE(pem.has_value());
  EXPECT_TRUE(pem->startsWith("-----BEGIN CERTIFICATE-----"));
  EXPECT_NE(Globals::channelCredentials(), nullptr);
  // The HTTP clients trust the asset root in addition to the system's roots, not instead.
  waitForTrustedRoots();  // the update runs in a worker
  const QList<QSslCertificate> trusted = QSslConfiguration::defaultConfiguration().caCertificates();
  const QSet<QSslCertificate> trustedSet(trusted.cbegin(), trusted.cend());
  EXPECT_TRUE(trustedSet.contains(QSslCertificate::fromData(*pem).value(0)));
  int missingSystemRoots = 0;
  for (const QSslCertificate& system : QSslConfiguration::systemCaCertificates())
    missingSystemRoots += trustedSet.contains(system) ? 0 : 1;
  EXPECT_EQ(missingSystemRoots, 0);

  const QString agent = Globals::userAgent();
  EXPECT_TRUE(agent.startsWith(QStringLiteral("Mervo/2.1.0+517/windows/"))) << agent.toStdString();
  EXPECT_FALSE(agent.contains(QLatin1Char(' ')));
  EXPECT_TRUE(agent.endsWith(
      QString(Globals::grpcDefaultUserAgent()).replace(QLatin1Char(' '), QLatin1Char('_'))));
  EXPECT_EQ(Globals::userAgent(), agent);  // kept
}

}  // namespace
}  // namespace mervo::globals_test

namespace mervo::globals_test {
namespace {

TEST_F(GlobalsTest, TheClientEnvironmentAnswersFromTheApplicationCore) {
  // Installed for the identity model by the environment set-up.
  ASSERT_TRUE(test::runTask(Globals::setupEnvironment()).value_or(false));
  EXPECT_EQ(clientEnvironment().packageName(), QStringLiteral("net.mervo.app"));
  EXPECT_EQ(clientEnvironment().appName(), QStringLiteral("Mervo"));

  const auto environment = createApplicationClientEnvironment();
  EXPECT_EQ(environment->appName(), QStringLiteral("Mervo"));
  EXPECT_EQ(environment->packageName(), QStringLiteral("net.mervo.app"));
  EXPECT_EQ(environment->packageBuildNumber(), QStringLiteral("517"));
  EXPECT_TRUE(environment->platformFull().startsWith(QSysInfo::kernelType() + QLatin1Char(' ')));
  EXPECT_EQ(environment->currentLocale(), QStringLiteral("en"));
  const auto german = l10n::lookupS(intl::Locale::fromName(u"de"));
  EXPECT_EQ(test::runTask(environment->localizedText(QStringLiteral("de"), QStringLiteral("you"))),
            german->you());
  EXPECT_EQ(test::runTask(
                environment->localizedText(QStringLiteral("de_AT"), QStringLiteral("thisDevice"))),
            german->thisDevice());
  // A language without catalogue reads English, not an error or an empty device name.
  EXPECT_EQ(
      test::runTask(environment->localizedText(QStringLiteral("nl"), QStringLiteral("thisDevice"))),
      QStringLiteral("This device"));
  setCurrentPackageInfo(std::nullopt);
  EXPECT_FALSE(environment->packageName());
}

}  // namespace
}  // namespace mervo::globals_test
