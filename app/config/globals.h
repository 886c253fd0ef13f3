// The process-wide environment: package information, logging with the day log files and their
// export, the presets from the environment, the HTTP and gRPC proxy, the trusted root
// certificate with the gRPC channel credentials, the user agent and a few fixed limits.
#pragma once

#include "functions/package_info.h"

#include <QByteArray>
#include <QNetworkProxyFactory>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace grpc {
class ChannelCredentials;
}  // namespace grpc

namespace mervo {

class DayLogFiles;
struct GrpcChannelOptions;

// The proxy of every gRPC channel.
struct ChannelProxy {
  QString host;
  int port = 0;
  // "user:password" from the proxy setting; empty when it names none. Never logged.
  QString userInfo;

  friend bool operator==(const ChannelProxy&, const ChannelProxy&) = default;
};

class Globals {
 public:
  static constexpr qint64 maxInMemoryBuffer = 1048576;
  static constexpr std::chrono::hours maxMessageEditGracePeriod{24};
  static constexpr std::chrono::hours maxMessageDeleteGracePeriod{360 * 24};

  // The first substantial step of the start; false when the file functions could not be
  // initialised (the application then does not start). Defined with the start-up
  // (application/environment_setup.cpp), since it wires the layers above this one.
  static QCoro::Task<bool> setupEnvironment();

  // Installs the day-file sink on the logger (once) with every level passing.
  static void initLogging();
  static DayLogFiles& dayLogFiles();

  // Joins up to ten of the newest day files, oldest first, into one file in the cache
  // directory; its path, or none.
  static QCoro::Task<std::optional<QString>> collectLogForExport();

  static QCoro::Task<> userPresets();
  // "PROXY host:port" or "DIRECT": what the proxy environment variables name for the address.
  static QCoro::Task<QString> getProxySettings(QString address);
  // Reads "PROXY host:port" (user information before an "@" is set aside): a port that is
  // missing, unreadable or out of range counts as 0, and port 0 gives no gRPC proxy.
  static std::optional<ChannelProxy> channelProxyFromSetting(const QString& proxySetting);
  // The setting with any user information replaced by "***", for the log.
  static QString maskedProxyText(const QString& proxySetting);

  static const std::optional<PackageInfo>& packageInfo() { return currentPackageInfo(); }
  static QString proxySetting();
  static std::optional<ChannelProxy> channelProxy();
  static std::optional<QByteArray> rootCertificateBytes();
  static QString envId();
  static QString envGuid();
  static QString envPw();
  // The application-password check takes the preset once.
  static QString takeEnvPw();
  static std::optional<QString> appId();

  // New secure credentials on every call, trusting only the root certificate (the platform's
  // roots when there is none).
  static std::shared_ptr<grpc::ChannelCredentials> channelCredentials();
  // The user agent and the proxy of every gRPC channel: the proxy is always given explicitly,
  // and without one gRPC's own reading of the proxy environment is switched off.
  static void applyChannelArguments(GrpcChannelOptions& options);
  // "<app>/<version>+<build>/windows/<os version>/<gRPC user agent>", blanks as "_"; computed
  // on the first call and kept.
  static QString userAgent();
  static QString grpcDefaultUserAgent();

  // For tests.
  static void setRootCertificateBytesForTests(std::optional<QByteArray> pem);
  static void resetForTests();

 private:
  static QCoro::Task<> loadValidRootCerts();
  // The proxy setting, and the gRPC proxy when it names one.
  static void applyProxySetting(const QString& proxySetting);
};

// HTTP clients ask this factory for their proxy: "DIRECT" when the setting is "DIRECT", the
// setting itself when it begins with "PROXY ", else "PROXY " and the setting. The address does
// not matter.
class ProxyHttpOverrides : public QNetworkProxyFactory {
 public:
  static QString findProxy(const QString& proxySetting);
  // The answer as a Qt proxy (user information included).
  static QNetworkProxy toNetworkProxy(const QString& answer);
  // Makes it the factory of every HTTP client of the process.
  static void install();

  QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override;
};

}  // namespace mervo
