/*
 * Holds the settings the whole process shares and hands them to logging, HTTP and gRPC. They live
 * in one State object behind state(), which initLogging(), userPresets(), applyProxySetting() and
 * loadValidRootCerts() fill and the accessors read. The proxy setting is a text, "DIRECT" or
 * "PROXY ..."; gRPC channels use its parsed form through applyChannelArguments(), while Qt's HTTP
 * clients get theirs from ProxyHttpOverrides. The root certificate also goes two ways, as bytes to
 * gRPC and into Qt's default TLS configuration.
 */
#include "config/globals.h"

#include "api/grpc/grpc_channel.h"
#include "api/grpc/network_module.h"
#include "config/day_log.h"
#include "functions/assets.h"
#include "functions/date_time.h"
#include "functions/file_functions.h"
#include "functions/logger.h"
#include "functions/trusted_roots.h"
#include "state/device_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <grpc/grpc.h>
#include <grpcpp/version_info.h>

#include <chrono>
#include <cstdlib>

namespace mervo {
namespace {

const Logger globalsLogger(QStringLiteral("Globals"));

// When the trusted roots are read if no HTTP client asked for them first: after the start.
constexpr std::chrono::seconds kTrustedRootsDelay{3};

struct State {
  QString envId;
  QString envGuid;
  QString envPw;
  std::optional<QString> appId;
  QString proxySetting = QStringLiteral("DIRECT");
  std::optional<ChannelProxy> channelProxy;
  std::optional<QByteArray> rootCertificateBytes;
  std::optional<QString> userAgent;
  std::shared_ptr<DayLogFiles> dayLogFiles;
  bool loggingInitialised = false;
};

State& state() {
  static State s;
  return s;
}

QString environment(const char* name) {
  return qEnvironmentVariable(name);
}

QString environmentEitherCase(const char* lower, const char* upper) {
  // A lower-case variable that is set but empty still wins: an empty https_proxy hides HTTPS_PROXY
  // and so means no proxy.
  if (qEnvironmentVariableIsSet(lower)) return qEnvironmentVariable(lower);
  return qEnvironmentVariable(upper);
}

// A no_proxy entry names the host itself or a domain above it ("example.com" and
// ".example.com" both cover "a.example.com"); "*" covers every host.
bool noProxyCovers(const QString& noProxy, const QString& host) {
  const QString lowerHost = host.toLower();
  for (QString entry : noProxy.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    entry = entry.trimmed().toLower();
    if (entry.isEmpty()) continue;
    if (entry == QStringLiteral("*")) return true;
    // An IPv6 address may be listed in brackets, while QUrl::host() gives it without them, so
    // "[::1]" has to match "::1".
    if (entry.startsWith(QLatin1Char('[')) && entry.endsWith(QLatin1Char(']'))) {
      if (entry.mid(1, entry.size() - 2) == lowerHost) return true;
      continue;
    }
    if (entry.startsWith(QLatin1Char('.'))) entry.remove(0, 1);
    // The added dot keeps the match on whole labels: "example.com" covers "a.example.com" but not
    // "badexample.com".
    if (lowerHost == entry || lowerHost.endsWith(QLatin1Char('.') + entry)) return true;
  }
  return false;
}

// "PROXY " and the proxy's authority ("user:password@host:port" or less); "DIRECT" when none.
QString proxyAnswer(QString value) {
  value = value.trimmed();
  if (value.isEmpty()) return QStringLiteral("DIRECT");
  const qsizetype scheme = value.indexOf(QStringLiteral("://"));
  if (scheme >= 0) value = value.mid(scheme + 3);
  const qsizetype path = value.indexOf(QLatin1Char('/'));
  if (path >= 0) value.truncate(path);
  if (value.isEmpty()) return QStringLiteral("DIRECT");
  return QStringLiteral("PROXY ") + value;
}

// Splits "[user info@]host[:port]".
void splitAuthority(const QString& authority, QString* userInfo, QString* hostPort) {
  // The last "@" divides, so one inside the password stays with the user information:
  // "u:p@q@host:80" gives "u:p@q" and "host:80".
  const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
  *userInfo = at >= 0 ? authority.left(at) : QString();
  *hostPort = at >= 0 ? authority.mid(at + 1) : authority;
}

}  // namespace

// ---- environment set-up (Globals::setupEnvironment lives with the start-up)

void Globals::applyProxySetting(const QString& proxySetting) {
  State& s = state();
  s.proxySetting = proxySetting;
  if (proxySetting.startsWith(QStringLiteral("PROXY ")))
    s.channelProxy = channelProxyFromSetting(proxySetting);
}

void Globals::initLogging() {
  State& s = state();
  Logger::setLevel(LogLevel::Finest);
  if (s.loggingInitialised) return;
  s.loggingInitialised = true;
  // dayLogFiles() may have made the object already; reusing it keeps its held lines and lets
  // callers and the logger share one sink.
  if (!s.dayLogFiles) s.dayLogFiles = std::make_shared<DayLogFiles>();
  Logger::addSink(s.dayLogFiles);
}

DayLogFiles& Globals::dayLogFiles() {
  State& s = state();
  if (!s.dayLogFiles) s.dayLogFiles = std::make_shared<DayLogFiles>();
  return *s.dayLogFiles;
}

// ---- export

QCoro::Task<std::optional<QString>> Globals::collectLogForExport() {
  if (!fileFunctionsAreInitialized()) {
    globalsLogger.warning(QStringLiteral("collectLogForExport: Could not prepare log collection!"));
    co_return std::nullopt;
  }
  const auto dir = ovGetCacheDirectory();
  globalsLogger.info(QStringLiteral("collectLogForExport: => ") +
                     dir.value_or(QStringLiteral("null")));
  if (!dir) {
    globalsLogger.severe(QStringLiteral("exportChat: We have no directory for exports!"));
    co_return std::nullopt;
  }
  // The ISO time contains colons, which Windows does not allow in file names.
  const QString name = sanitizeFilename(packageNameOrUnknown() + QLatin1Char('_') +
                                        DateTime::now().toIso8601String() + QStringLiteral(".log"));
  const QString path = QDir(*dir).filePath(name);
  // The day files are joined onto this path one by one, so it has to start out empty.
  ovSafeDeleteFileSync(path);

  const QString logDir = ovGetLogDirectory().value_or(QStringLiteral("logs"));
  QStringList listed;
  int count = 0;
  int day = DateTime::now().day();
  // Walks back from today and wraps from 1 to 31, so on the 3rd the order is 3, 2, 1, 31, 30. Days
  // a month lacks merely fail the exists check. 32 probes can go round all 31 names and reach
  // today again, which is why a file already listed is not added twice.
  for (int probe = 0; probe < 32 && count < 10; ++probe) {
    const QString file = logDir + QStringLiteral("/%1.log").arg(day, 2, 10, QLatin1Char('0'));
    if (QFileInfo::exists(file)) {
      ++count;
      if (!listed.contains(file)) listed.append(file);
    }
    day = day == 1 ? 31 : day - 1;
  }
  globalsLogger.fine(QStringLiteral("collectLogForExport: %1 log days in list.").arg(count));
  // The list runs from newest to oldest; reading it backwards puts the lines in order of time. A
  // failed copy is logged and the export goes on with the next day.
  for (auto it = listed.crbegin(); it != listed.crend(); ++it) {
    globalsLogger.fine(QStringLiteral("collectLogForExport: Adding ") + *it);
    const bool copied = co_await ovCopyFile(*it, path, true);
    if (!copied) {
      globalsLogger.warning(QStringLiteral("collectLogForExport: Failed!"));
    }
  }
  co_return path;
}

// ---- presets

QCoro::Task<> Globals::userPresets() {
  State& s = state();
  s.envId = environment("mervoId");
  s.envGuid = environment("mervoGuid");
  // Has to be read before the variable is removed below; a second call in the same process finds
  // it gone and leaves envPw empty.
  s.envPw = environment("mervoPw");
  // Child processes (the web view's helpers) inherit the environment: the password leaves it.
  qunsetenv("mervoPw");
  // The debug variable wins whenever it is set. Otherwise the mere presence of the asset decides:
  // with it the id is the package's name, or "mervo" when that is missing or empty, and without it
  // there is no id.
  if (qEnvironmentVariableIsSet("mervoDebugAppId")) {
    s.appId = environment("mervoDebugAppId");
  } else if (loadAssetBytes(QStringLiteral("rsrc/ca/msi"))) {
    globalsLogger.info(QStringLiteral("userPresets: fromMsi"));
    const auto& info = packageInfo();
    s.appId = info && !info->appName.isEmpty() ? info->appName : QStringLiteral("mervo");
  } else {
    globalsLogger.info(QStringLiteral("userPresets: not fromMsi"));
    s.appId.reset();
  }
  globalsLogger.fine(QStringLiteral("userPresets: envId = ") + s.envId +
                     QStringLiteral(", envGuid = ") + s.envGuid + QStringLiteral(", envPw = ") +
                     (s.envPw.isEmpty() ? QString() : QStringLiteral("***")) +
                     QStringLiteral(", appId = ") + s.appId.value_or(QStringLiteral("null")) +
                     QStringLiteral(", "));
  co_return;
}

// ---- proxy

QCoro::Task<QString> Globals::getProxySettings(QString address) {
  const QUrl url(address);
  const QString scheme = url.scheme().toLower();
  const QString host = url.host();
  // Only https addresses use the https variables; any other scheme, or none, falls to the http
  // ones.
  QString value = scheme == QStringLiteral("https")
                      ? environmentEitherCase("https_proxy", "HTTPS_PROXY")
                      : environmentEitherCase("http_proxy", "HTTP_PROXY");
  QString answer = QStringLiteral("DIRECT");
  if (!value.trimmed().isEmpty() &&
      !noProxyCovers(environmentEitherCase("no_proxy", "NO_PROXY"), host)) {
    answer = proxyAnswer(value);
  }
  // The answer can carry "user:password@", so it is masked before it is logged.
  globalsLogger.info(QStringLiteral("getProxySettings: proxy env for ") + address +
                     QStringLiteral(" = ") + maskedProxyText(answer));
  co_return answer;
}

std::optional<ChannelProxy> Globals::channelProxyFromSetting(const QString& proxySetting) {
  if (!proxySetting.startsWith(QStringLiteral("PROXY "))) return std::nullopt;
  QString userInfo;
  QString hostPort;
  splitAuthority(proxySetting.mid(6), &userInfo, &hostPort);
  if (!hostPort.contains(QLatin1Char(':'))) return std::nullopt;
  const QString host = hostPort.section(QLatin1Char(':'), 0, 0);
  bool ok = false;
  // From "PROXY u:p@proxy:3128" come host "proxy", port 3128 and user information "u:p". "PROXY
  // proxy" has no colon and "PROXY proxy:0" no usable port, so both give none.
  const int port = hostPort.section(QLatin1Char(':'), 1, 1).toInt(&ok, 10);
  if (!ok || port <= 0 || port > 65535) return std::nullopt;
  return ChannelProxy{host, port, userInfo};
}

QString Globals::maskedProxyText(const QString& proxySetting) {
  if (!proxySetting.startsWith(QStringLiteral("PROXY "))) return proxySetting;
  QString userInfo;
  QString hostPort;
  splitAuthority(proxySetting.mid(6), &userInfo, &hostPort);
  if (!proxySetting.mid(6).contains(QLatin1Char('@'))) return proxySetting;
  return QStringLiteral("PROXY ***@") + hostPort;
}

QString Globals::proxySetting() {
  return state().proxySetting;
}
std::optional<ChannelProxy> Globals::channelProxy() {
  return state().channelProxy;
}
std::optional<QByteArray> Globals::rootCertificateBytes() {
  return state().rootCertificateBytes;
}
QString Globals::envId() {
  return state().envId;
}
QString Globals::envGuid() {
  return state().envGuid;
}
QString Globals::envPw() {
  return state().envPw;
}
QString Globals::takeEnvPw() {
  // Reading empties the stored value: afterwards envPw() and a second takeEnvPw() return an empty
  // string.
  return std::exchange(state().envPw, QString());
}
std::optional<QString> Globals::appId() {
  return state().appId;
}

// ---- trust and channels

QCoro::Task<> Globals::loadValidRootCerts() {
  State& s = state();
  QString error;
  const auto pem = loadAssetBytes(QStringLiteral("rsrc/ca/isrgrootx1.pem"), &error);
  if (!pem) {
    globalsLogger.warning(QStringLiteral("_addRootCa: Cert issue: ") + error);
    co_return;
  }
  // Reading the system's roots takes a good part of the start and no screen needs them: a
  // worker does it after the start or on the first HTTP client's wait (functions/trusted_roots.h).
  // Parsing our own goes there too: it loads the TLS backend.
  setTrustedRootsUpdate([pem = *pem] {
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(pem, QSsl::Pem);
    if (certificates.isEmpty()) {
      globalsLogger.warning(
          QStringLiteral("_addRootCa: Cert issue: no certificate in the PEM data"));
      return;
    }
    // Qt loads the system roots on demand only while the default list is untouched (it is
    // empty then): a list of our own must name them itself, or they are no longer trusted.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> trusted = configuration.caCertificates();
    QSet<QSslCertificate> seen(trusted.cbegin(), trusted.cend());
    for (const QList<QSslCertificate>& more :
         {QSslConfiguration::systemCaCertificates(), certificates}) {
      for (const QSslCertificate& certificate : more) {
        if (!seen.contains(certificate)) {
          seen.insert(certificate);
          trusted.append(certificate);
        }
      }
    }
    configuration.setCaCertificates(trusted);
    QSslConfiguration::setDefaultConfiguration(configuration);
  });
  // The timer is tied to the application object; without one the update is left to the first HTTP
  // client.
  if (QCoreApplication::instance()) {
    QTimer::singleShot(kTrustedRootsDelay, QCoreApplication::instance(),
                       [] { startTrustedRootsUpdate(); });
  }
  // gRPC gets the bytes right away and does not depend on the worker above.
  s.rootCertificateBytes = *pem;
  co_return;
}

std::shared_ptr<grpc::ChannelCredentials> Globals::channelCredentials() {
  const NetworkModule* module = networkModule();
  // Null as long as the network module is not loaded, so callers have to load it first or handle
  // the null.
  if (!module) return nullptr;
  const auto& pem = state().rootCertificateBytes;
  return module->sslCredentials(pem ? pem->toStdString() : std::string());
}

void Globals::applyChannelArguments(GrpcChannelOptions& options) {
  options.stringArguments[GRPC_ARG_PRIMARY_USER_AGENT_STRING] = userAgent().toStdString();
  if (const auto& proxy = state().channelProxy) {
    QString uri = QStringLiteral("http://");
    if (!proxy->userInfo.isEmpty()) uri += proxy->userInfo + QLatin1Char('@');
    uri += proxy->host + QLatin1Char(':') + QString::number(proxy->port);
    options.stringArguments[GRPC_ARG_HTTP_PROXY] = uri.toStdString();
  } else {
    options.intArguments[GRPC_ARG_ENABLE_HTTP_PROXY] = 0;
  }
}

// The version the program was built with: asking the library would load the network module.
QString Globals::grpcDefaultUserAgent() {
  return QStringLiteral("grpc-c++/" GRPC_CPP_VERSION_STRING " (Qt ") +
         QString::fromLatin1(qVersion()) + QLatin1Char(')');
}

QString Globals::userAgent() {
  State& s = state();
  // The first call fixes the text for the process, so the package information has to be known by
  // then; otherwise its "null" parts stay.
  if (!s.userAgent) {
    const auto& info = packageInfo();
    // A missing or empty value prints as null.
    const auto orNull = [&info](QString PackageInfo::*field) {
      return info && !((*info).*field).isEmpty() ? (*info).*field : QStringLiteral("null");
    };
    // The server may key on "/windows/": it stays on every platform.
    const QString text = orNull(&PackageInfo::appName) + QLatin1Char('/') +
                         orNull(&PackageInfo::version) + QLatin1Char('+') +
                         orNull(&PackageInfo::buildNumber) + QStringLiteral("/windows/") +
                         DeviceState::platformVersion() + QLatin1Char('/') + grpcDefaultUserAgent();
    // For "My App", version 1.2 and build 34 the text starts with "My_App/1.2+34/windows/"; the
    // blanks around "(Qt" at the end are replaced as well.
    s.userAgent = QString(text).replace(QLatin1Char(' '), QLatin1Char('_'));
  }
  return *s.userAgent;
}

void Globals::setRootCertificateBytesForTests(std::optional<QByteArray> pem) {
  state().rootCertificateBytes = std::move(pem);
}

void Globals::resetForTests() {
  State& s = state();
  // The logger has to let go of the old sink before the state is replaced, or the next
  // initLogging() would add a second one beside it and lines would be written twice.
  if (s.dayLogFiles && s.loggingInitialised) Logger::removeSink(s.dayLogFiles);
  s = State{};
}

// ---- HTTP clients

QString ProxyHttpOverrides::findProxy(const QString& proxySetting) {
  if (proxySetting == QStringLiteral("DIRECT")) return proxySetting;
  if (proxySetting.startsWith(QStringLiteral("PROXY "))) return proxySetting;
  return QStringLiteral("PROXY ") + proxySetting;
}

QNetworkProxy ProxyHttpOverrides::toNetworkProxy(const QString& answer) {
  if (!answer.startsWith(QStringLiteral("PROXY "))) return QNetworkProxy(QNetworkProxy::NoProxy);
  QString userInfo;
  QString hostPort;
  splitAuthority(answer.mid(6).trimmed(), &userInfo, &hostPort);
  const QString host = hostPort.section(QLatin1Char(':'), 0, 0);
  bool ok = false;
  int port = hostPort.section(QLatin1Char(':'), 1, 1).toInt(&ok, 10);
  // Unlike in channelProxyFromSetting(), a bad port does not mean no proxy here: the result is
  // still an HTTP proxy, with port 0, so requests do not fall back to a direct connection.
  if (!ok || port < 0 || port > 65535) port = 0;
  QNetworkProxy proxy(QNetworkProxy::HttpProxy, host, static_cast<quint16>(port));
  if (!userInfo.isEmpty()) {
    // Splits before decoding, so an encoded colon stays in the user name: "a%3Ab:p:q" gives user
    // "a:b" and password "p:q", since the password runs from the first colon to the end.
    proxy.setUser(QUrl::fromPercentEncoding(userInfo.section(QLatin1Char(':'), 0, 0).toUtf8()));
    proxy.setPassword(QUrl::fromPercentEncoding(userInfo.section(QLatin1Char(':'), 1).toUtf8()));
  }
  return proxy;
}

void ProxyHttpOverrides::install() {
  // Qt takes ownership of the factory, so it is not deleted here.
  QNetworkProxyFactory::setApplicationProxyFactory(new ProxyHttpOverrides());
}

QList<QNetworkProxy> ProxyHttpOverrides::queryProxy(const QNetworkProxyQuery&) {
  // The setting is read on each query, so a later applyProxySetting() reaches the queries that
  // follow. Qt expects at least one entry, and "DIRECT" gives NoProxy rather than an empty list.
  return {toNetworkProxy(findProxy(Globals::proxySetting()))};
}

}  // namespace mervo
