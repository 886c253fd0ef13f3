/*
 * Picks the client's server address, secret and tenant from the installed configurator, then
 * fetches the client configuration, checks it, merges it into memory and stores it in the
 * preferences. One lazily created instance holds this state; test overrides live outside it and
 * feed setConfigurator and appHelpUrl. loadConfigFromConfigServer runs updateConfiguration first
 * and then reads the stored document back, so a failed fetch can still end with a usable
 * configuration. The configurator must be in place before a fetch, because it decides the host,
 * the client secret and the server secret expected in the answer.
 */
#include "config/application_configuration.h"

#include "build_settings.h"
#include "config/configuration_transport.h"
#include "config/globals.h"
#include "functions/assets.h"
#include "functions/clock.h"
#include "functions/errors.h"
#include "functions/http_get.h"
#include "functions/logger.h"
#include "functions/package_info.h"
#include "middleware/preferences/preferences_manager.h"
#include "state/locale_controller.h"

#include <QStringDecoder>
#include <QUrl>

namespace mervo {
namespace {

const Logger applicationConfigurationLogger(QStringLiteral("ApplicationConfiguration"));

namespace pb = ::net::mervo::pb;

// An empty field leaves the build setting in force; a set one wins over it.
struct TestOverrides {
  std::optional<int> port;
  std::optional<QString> host;
  std::optional<QString> helpBase;
};

// Kept in a function static rather than in the instance, so the overrides survive resetForTests
// and apply to the next instance as well.
TestOverrides& overrides() {
  static TestOverrides o;
  return o;
}

// Owns the single instance. It stays null until instance() is called and becomes null again after
// resetForTests, so code that goes through holder() directly must check it.
std::unique_ptr<ApplicationConfiguration>& holder() {
  static std::unique_ptr<ApplicationConfiguration> instance;
  return instance;
}

// The configured tenant for the model's tenant questions.
class ConfiguredTenant final : public TenantConfiguration {
 public:
  // Looks the tenant up on each call instead of keeping a copy, so a later setConfigurator or a
  // fresh instance is seen by holders of this object.
  Tenant tenant() const override { return ApplicationConfiguration::instance().tenant(); }
};

// The switch has no default label, so a compiler can warn when an enumerator is added without a
// mapping; a value with no case of its own ends as UNSPECIFIED.
pb::RuntimeEnvironment wireEnvironment(RunTimeEnvironment environment) {
  switch (environment) {
    case RunTimeEnvironment::production:
      return pb::RUNTIME_ENVIRONMENT_PRODUCTION;
    case RunTimeEnvironment::staging:
      return pb::RUNTIME_ENVIRONMENT_STAGING;
    case RunTimeEnvironment::development:
      return pb::RUNTIME_ENVIRONMENT_DEVELOPMENT;
    case RunTimeEnvironment::unspecified:
      break;
  }
  return pb::RUNTIME_ENVIRONMENT_UNSPECIFIED;
}

// Server is filled by position: host, port, protocol version. The two numbers share one type, so
// swapping them would still compile.
Server serverFromWire(const pb::Server& server) {
  return Server{QString::fromStdString(server.host()), static_cast<qint64>(server.port()),
                static_cast<qint64>(server.protocol_version())};
}

QString applicationConfigurationBoolText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The wire field of each optional endpoint.
const pb::Server* wireEndpoint(const pb::ClientConfiguration& c, Endpoint e) {
  // A protobuf getter returns a default message for an unset field, so presence is tested first
  // and null stands for "not sent". The pointer refers into c and is valid only while c lives
  // unchanged. A new Endpoint needs a case here, or its server is never taken from the answer.
  switch (e) {
    case Endpoint::accountServer:
      return c.has_account_server() ? &c.account_server() : nullptr;
    case Endpoint::attachmentServer:
      return c.has_attachment_server() ? &c.attachment_server() : nullptr;
    case Endpoint::authServer:
      return c.has_auth_server() ? &c.auth_server() : nullptr;
    case Endpoint::companyServer:
      return c.has_company_server() ? &c.company_server() : nullptr;
    case Endpoint::confirmationServer:
      return c.has_confirmation_server() ? &c.confirmation_server() : nullptr;
    case Endpoint::couplingServer:
      return c.has_coupling_server() ? &c.coupling_server() : nullptr;
    case Endpoint::feedServer:
      return c.has_feed_server() ? &c.feed_server() : nullptr;
    case Endpoint::groupServer:
      return c.has_group_server() ? &c.group_server() : nullptr;
    case Endpoint::localizationServer:
      return c.has_localization_server() ? &c.localization_server() : nullptr;
    case Endpoint::messageServer:
      return c.has_message_server() ? &c.message_server() : nullptr;
    case Endpoint::shoutServer:
      return c.has_shout_server() ? &c.shout_server() : nullptr;
    case Endpoint::userServer:
      return c.has_user_server() ? &c.user_server() : nullptr;
    case Endpoint::userStatusServer:
      return c.has_user_status_server() ? &c.user_status_server() : nullptr;
  }
  return nullptr;
}

QString localTimeText(qint64 msSinceEpoch) {
  return DateTime::fromMillisecondsSinceEpoch(msSinceEpoch, false).toIso8601String();
}

// Decodes with the charset named in the content type and falls back to UTF-8 when none is named or
// Qt has no decoder for it. For "text/html; charset="latin1"" the second part is trimmed, its
// first 8 characters ("charset=") are cut and the quotes removed, which leaves latin1.
QString decodeBody(const QByteArray& body, const QString& contentType) {
  QString charset;
  for (const QString& part : contentType.split(QLatin1Char(';'))) {
    const QString p = part.trimmed();
    if (p.startsWith(QStringLiteral("charset="), Qt::CaseInsensitive)) {
      charset = p.mid(8).remove(QLatin1Char('"'));
    }
  }
  if (!charset.isEmpty()) {
    QStringDecoder decoder(charset.toLatin1().constData());
    if (decoder.isValid()) return decoder.decode(body);
  }
  return QString::fromUtf8(body);
}

}  // namespace

// Creates the instance on first use. The returned reference dangles after resetForTests, so tests
// must ask again instead of keeping it.
ApplicationConfiguration& ApplicationConfiguration::instance() {
  auto& instance = holder();
  if (!instance) instance.reset(new ApplicationConfiguration());
  return *instance;
}

// Installs the default configurator so that host, secret and tenant have values before start-up
// selects the product's. Nothing called from here may use instance(): holder() is still null until
// the constructor returns, and the call would construct a second object.
ApplicationConfiguration::ApplicationConfiguration() {
  _configurationData.configDateTime = DateTime::now();
  setConfigurator(std::make_shared<DefaultConfigurator>());
}

// The configurator's dynamic type is the whole test; its classes carry no data. A null
// configurator counts as not the product build.
bool ApplicationConfiguration::isProductBuild() const {
  return dynamic_cast<const Mervo2Config*>(_configurator.get()) != nullptr;
}

void ApplicationConfiguration::setConfigurator(
    std::shared_ptr<const AppConfigurator> configurator) {
  // Must come first: isProductBuild() reads _configurator, and the values below depend on its
  // answer.
  _configurator = std::move(configurator);
  const bool product = isProductBuild();
  // Host and port honour the overrides, while the secret, environment and tenant follow the build
  // alone.
  _configServerHost = overrides().host.value_or(QString::fromLatin1(
      product ? build_settings::kConfigHost : build_settings::kDefaultConfigHost));
  _configServerPort = overrides().port.value_or(build_settings::kConfigPort);
  _clientSecret = QString::fromLatin1(product ? build_settings::kClientSecret
                                              : build_settings::kDefaultClientSecret);
  _runtimeEnvironment = product ? RunTimeEnvironment::production : RunTimeEnvironment::unspecified;
  // Puts the tenant back to the default, which also undoes setTenantForTests.
  _tenantIdent = QStringLiteral("default");
  _tenant = Tenant::defaultTenant();
  applicationConfigurationLogger.fine(QStringLiteral("AppConfigurator: configServerHost = ") +
                                      _configServerHost);
  applicationConfigurationLogger.fine(QStringLiteral("AppConfigurator: runtimeEnvironment = ") +
                                      enumLogText(_runtimeEnvironment));
  // Searched phone numbers and e-mail addresses are hashed with the salt: it stays out of the log.
  Json tenantForLog = _tenant.toJson();
  if (tenantForLog.contains("salt")) tenantForLog["salt"] = "***";
  applicationConfigurationLogger.fine(QStringLiteral("AppConfigurator: tenant = ") +
                                      toJsonText(tenantForLog));
}

// Most lookups by server kind end here: an endpoint the configuration does not name is served by
// the main server.
Server ApplicationConfiguration::endpointOrMain(Endpoint endpoint) const {
  return _configurationData.endpoint(endpoint).value_or(_configurationData.mainServer);
}

// ---- fetching

QCoro::Task<RetrieveConfigurationResult> ApplicationConfiguration::updateConfiguration(bool force) {
  // The try spans the whole fetch, so a failed start, a broken call and a failed save alike are
  // logged and reported as grpcError instead of reaching the caller.
  try {
    // With nothing stored, last is 0 and the next sync is logged as one hour after the epoch: 0 +
    // 3600000 ms.
    const qint64 last =
        PreferencesManager::instance().getInt(QString::fromLatin1(kLastCheckedKey)).value_or(0);
    const qint64 due =
        last +
        std::chrono::duration_cast<std::chrono::milliseconds>(refreshConfigInterval()).count();
    applicationConfigurationLogger.fine(QStringLiteral("updateConfiguration: Was updated at ") +
                                        localTimeText(last) + QStringLiteral(" - next sync: ") +
                                        localTimeText(due) + QStringLiteral(", force = ") +
                                        applicationConfigurationBoolText(force));

    const QString host = _configServerHost;
    const int port = _configServerPort;
    applicationConfigurationLogger.fine(QStringLiteral("updateConfiguration: from ") + host +
                                        QLatin1Char(':') + QString::number(port));
    pb::ConfigurationRequest request;
    request.set_application_secret(_clientSecret.toStdString());
    // The server may key on the platform: this client presents itself as it always has.
    request.set_platform("windows");
    request.set_bundle_id(packageNameOrUnknown().toStdString());
    request.set_runtime_environment(wireEnvironment(_runtimeEnvironment));

    const std::shared_ptr<ConfigurationCall> call =
        ConfigurationTransport::instance().start(host, port, std::move(request));
    // Every fetch has its own watchdog, so overlapping fetches are each bounded.
    const auto watchdog = Clock::instance().createTimer();
    // The callback holds a raw pointer, which is valid because the coroutine keeps the shared_ptr
    // in call. The timer is declared after call and so is destroyed before it; keep that order.
    watchdog->start(kFetchWatchdog, [raw = call.get()] {
      applicationConfigurationLogger.warning(
          QStringLiteral("updateConfiguration: Timer triggered - something is wrong here!"));
      // Requests cancellation and nothing more. The result of the fetch is still decided by the
      // co_await below.
      raw->cancel();
    });
    pb::ConfigurationResponse response;
    try {
      response = co_await call->response();
    } catch (...) {
      // The timer is stopped on the failure path too, before the exception travels on to the outer
      // handler.
      watchdog->stop();
      throw;
    }
    watchdog->stop();

    // The status is judged before the payload is looked at. Each early return from here to the
    // secret check leaves _configurationData and the preferences as they were.
    if (response.response_status() != pb::RESPONSE_STATUS_OK) {
      if (response.response_status() == pb::RESPONSE_STATUS_UNAUTHORIZED) {
        applicationConfigurationLogger.warning(QStringLiteral("updateConfiguration: Unauthorized"));
        co_return RetrieveConfigurationResult::unauthorized;
      }
      applicationConfigurationLogger.warning(
          QStringLiteral("updateConfiguration: Unspecified response ") +
          QString::fromStdString(pb::ResponseStatus_Name(response.response_status())));
      co_return RetrieveConfigurationResult::unspecified;
    }

    const pb::ClientConfiguration& wire = response.client_configuration();
    // The answer must carry the secret this build expects; a missing one is treated like a wrong
    // one. This has to stay ahead of the first write to _configurationData.
    if (!wire.has_server_secret() ||
        !isValidServerSecret(QString::fromStdString(wire.server_secret()))) {
      applicationConfigurationLogger.warning(QStringLiteral("updateConfiguration: illegalServer"));
      co_return RetrieveConfigurationResult::illegalServer;
    }

    // A reference to the live configuration, so from here on the values are merged in place and
    // getters see them even before they are saved.
    ConfigurationData& data = _configurationData;
    data.mainServer = serverFromWire(wire.main_server());
    const pb::AVCallConfig& av = wire.av_call_config();
    // Starts from the existing call settings because groupCallServer and singleCallServer are not
    // set from the answer; starting from an empty AvCallConfig would drop them.
    AvCallConfig calls = data.avCallConfig.value_or(AvCallConfig{});
    calls.enabled = av.enabled();
    calls.server = serverFromWire(av.server());
    calls.groupCallsEnabled = av.group_calls_enabled();
    calls.videoCallsEnabled = av.video_calls_enabled();
    calls.maxParticipants = av.max_participants();
    data.avCallConfig = calls;
    // An endpoint absent from the answer keeps its earlier value. If the last configuration named
    // a feedServer and this one does not, the old feedServer remains.
    for (const Endpoint e : enumValues<Endpoint>()) {
      if (const pb::Server* s = wireEndpoint(wire, e)) data.endpoint(e) = serverFromWire(*s);
    }
    if (wire.has_features_config()) {
      const pb::FeaturesConfig& f = wire.features_config();
      // Three booleans filled by position: announcement groups, large groups, channels. A changed
      // order would compile and silently switch the features.
      data.featuresConfig =
          FeaturesConfig{f.create_announcement_groups_enabled(), f.create_large_groups_enabled(),
                         f.create_channels_enabled()};
    }
    // Set before saving, because the flag is part of the stored document and is read back by
    // loadConfigFromConfigServer.
    data.valid = true;
    co_await saveConfiguration(DateTime::nowUtc());
    co_return RetrieveConfigurationResult::success;
  } catch (const std::exception& e) {
    applicationConfigurationLogger.warning(QStringLiteral("updateConfiguration: Caught ") +
                                           QString::fromUtf8(e.what()));
  } catch (...) {
    applicationConfigurationLogger.warning(
        QStringLiteral("updateConfiguration: Caught an unknown error"));
  }
  co_return RetrieveConfigurationResult::grpcError;
}

// Serializes the configuration before the first suspension, so the stored text is one consistent
// state. The document is written before the time: if the first write throws, the last-checked time
// does not move.
QCoro::Task<> ApplicationConfiguration::saveConfiguration(DateTime fetchTime) {
  const QString document = toJsonText(_configurationData.toJson());
  applicationConfigurationLogger.fine(QStringLiteral("saveConfiguration: confStr = ") + document);
  auto& preferences = PreferencesManager::instance();
  co_await preferences.setString(QString::fromLatin1(kClientConfigurationKey), document);
  co_await preferences.setInt(QString::fromLatin1(kLastCheckedKey),
                              fetchTime.millisecondsSinceEpoch());
}

// The result starts as the outcome of the fetch, and a readable stored document raises it to true.
// For example, grpcError with a good stored document gives true, while grpcError with nothing
// stored gives false.
QCoro::Task<bool> ApplicationConfiguration::loadConfigFromConfigServer() {
  const RetrieveConfigurationResult fetched = co_await updateConfiguration(false);
  bool result = fetched == RetrieveConfigurationResult::success ||
                fetched == RetrieveConfigurationResult::notNeeded;
  if (!result) {
    applicationConfigurationLogger.warning(
        QStringLiteral("loadConfigFromConfigServer: Retrieving from server failed - trying to use "
                       "last available config"));
  }
  // Also runs after a successful fetch, when it reads back what saveConfiguration has just
  // written.
  const auto stored =
      PreferencesManager::instance().getString(QString::fromLatin1(kClientConfigurationKey));
  if (!stored) {
    applicationConfigurationLogger.severe(
        QStringLiteral("loadConfigFromConfigServer: No configuration available!"));
    co_return result;
  }
  applicationConfigurationLogger.fine(QStringLiteral("loadConfigFromConfigServer: confStr = ") +
                                      *stored);
  try {
    // fromJson builds a separate object, so when parsing throws the assignment never happens: the
    // configuration in memory stays and result keeps the outcome of the fetch.
    _configurationData = ConfigurationData::fromJson(parseJson(*stored));
    result = true;
  } catch (const std::exception& e) {
    applicationConfigurationLogger.warning(QStringLiteral("loadConfigFromConfigServer: Caught ") +
                                           QString::fromUtf8(e.what()));
  }
  co_return result;
}

// The product build compares with its own server secret constant; other builds expect the server
// to return the client secret that was sent in the request.
bool ApplicationConfiguration::isValidServerSecret(const QString& secret) const {
  if (isProductBuild()) return secret == QString::fromLatin1(build_settings::kServerSecret);
  return secret == _clientSecret;
}

// ---- update check and help

QCoro::Task<> ApplicationConfiguration::checkForUpdates() {
  // The update description is served under the help address with the topic "update", so the URL
  // already carries package, locale, version and build.
  const QString address = appHelpUrl(QStringLiteral("update"));
  applicationConfigurationLogger.info(QStringLiteral("checkForUpdates: Open url ") + address);
  try {
    const HttpAnswer answer = co_await httpGet(address);
    if (answer.status != 200) co_return;
    // Parsed before the body is logged, so a malformed answer goes straight to the handler below.
    const UpdateInfo info = UpdateInfo::fromJson(parseJson(answer.body));
    applicationConfigurationLogger.fine(QStringLiteral("checkForUpdates: result = ") +
                                        decodeBody(answer.body, answer.contentType));
    // Strictly newer builds count: with build 41 installed, 42 is kept and 41 is ignored. A build
    // that is not newer leaves an earlier _updateInfo in place.
    if (myBuildNumber() < info.build) _updateInfo = info;
  } catch (const std::exception& e) {
    applicationConfigurationLogger.warning(QStringLiteral("checkForUpdates: ") +
                                           QString::fromUtf8(e.what()));
  }
}

// Builds base/topic/package/locale/version_build. Without package information or a known locale
// the tail reads en_US/1.0.0_1. The parts are joined as they are, without percent-encoding.
QString ApplicationConfiguration::appHelpUrl(const QString& topic) const {
  const auto& info = currentPackageInfo();
  const QString version =
      info && !info->version.isEmpty() ? info->version : QStringLiteral("1.0.0");
  const QString build =
      info && !info->buildNumber.isEmpty() ? info->buildNumber : QStringLiteral("1");
  return overrides().helpBase.value_or(QString::fromLatin1(build_settings::kHelpBaseUrl)) +
         QLatin1Char('/') + topic + QLatin1Char('/') + packageNameOrUnknown() + QLatin1Char('/') +
         LocaleController::lastFormattingLocale().value_or(QStringLiteral("en_US")) +
         QLatin1Char('/') + version + QLatin1Char('_') + build;
}

// ---- tenants

QList<Tenant> ApplicationConfiguration::availableTenants() const {
  return {Tenant::defaultTenant(), Tenant::fromIdent(QString::fromLatin1(Tenant::kBusinessIdent))};
}

// Exact, case-sensitive search; an unknown ident yields the default tenant, so callers cannot tell
// "unknown" from "default" by the result.
Tenant ApplicationConfiguration::tenantFromIdent(const QString& ident) const {
  for (const Tenant& tenant : availableTenants()) {
    if (tenant.ident() == ident) return tenant;
  }
  return Tenant::defaultTenant();
}

// Compares without regard to case, unlike tenantFromIdent: "BA" matches a tenant whose ident is
// "ba".
bool ApplicationConfiguration::isMyTenant(const QString& ident) const {
  return _tenant.ident().toLower() == ident.toLower();
}

QString ApplicationConfiguration::tenantApplicationNameForIdent(const QString& ident) const {
  return tenantFromIdent(ident).appName();
}

// Gives a null QImage when the asset is missing or its bytes cannot be decoded, so callers should
// test isNull().
QImage ApplicationConfiguration::tenantLogo() const {
  const auto bytes = loadAssetBytes(QStringLiteral("logos/") + _tenant.iconName());
  return bytes ? QImage::fromData(*bytes) : QImage();
}

// ---- the build

QString ApplicationConfiguration::appName() const {
  // The packaged name wins; the fixed names stand in when package information is absent or its
  // name is empty.
  const auto& info = currentPackageInfo();
  if (info && !info->appName.isEmpty()) return info->appName;
  return isProductBuild() ? QStringLiteral("mervo2") : QStringLiteral("mervo");
}

QString ApplicationConfiguration::simpleAppName() const {
  const QString package =
      currentPackageInfo() ? currentPackageInfo()->packageName : QStringLiteral("unknown");
  // Takes the text after the last dot: "org.example.chat" gives "chat". A name ending in a dot
  // gives an empty text and so the fallback.
  QString name = package.section(QLatin1Char('.'), -1);
  name.remove(QLatin1Char('.'));
  if (name.isEmpty() || name == QStringLiteral("unknown")) return QStringLiteral("mervo");
  return name;
}

// Falls back to 1 when there is no package information or the text is not a whole decimal number:
// "42" gives 42, "4.2" gives 1. checkForUpdates compares this value with the offered build.
int ApplicationConfiguration::myBuildNumber() const {
  const auto& info = currentPackageInfo();
  if (!info) return 1;
  bool ok = false;
  const int build = info->buildNumber.toInt(&ok, 10);
  return ok ? build : 1;
}

qint64 ApplicationConfiguration::maxAttachmentSize() const {
  // In bytes: 100 * 1024 * 1024 for the product build, 10 * 1024 * 1024 otherwise.
  return isProductBuild() ? 104857600 : 10485760;
}

int ApplicationConfiguration::numAllowedDevices() const {
  return isProductBuild() ? 5 : 10;
}

int ApplicationConfiguration::minimumBuildNumberRequired() const {
  return isProductBuild() ? 500 : 0;
}

// Names without a limit of their own, "regular" among them, get 100. The match is case-sensitive.
int ApplicationConfiguration::maxAllowedMembersForGroupType(const QString& groupTypeName) {
  if (groupTypeName == QStringLiteral("channel")) return 10;
  if (groupTypeName == QStringLiteral("largeGroup")) return 500;
  return 100;
}

// ---- tests

void ApplicationConfiguration::setConfigServerPortForTests(std::optional<int> port) {
  // Stored for instances created later; an existing one is changed directly below, since it read
  // the override when its configurator was set. No instance is created here, and nullopt brings
  // back the build's port.
  overrides().port = port;
  if (holder()) holder()->_configServerPort = port.value_or(build_settings::kConfigPort);
}

// Needs no update of the instance, because appHelpUrl reads the override on each call.
void ApplicationConfiguration::setHelpBaseUrlForTests(std::optional<QString> base) {
  overrides().helpBase = std::move(base);
}

// Changes the tenant alone; host, port, secret and environment stay as the configurator set them.
void ApplicationConfiguration::setTenantForTests(const QString& ident) {
  _tenantIdent = ident;
  _tenant = Tenant::fromIdent(ident);
}

// Drops the configuration in memory and the update info, but neither the overrides nor the stored
// preferences.
void ApplicationConfiguration::resetForTests() {
  holder().reset();
}

std::shared_ptr<const TenantConfiguration> makeConfiguredTenant() {
  return std::make_shared<ConfiguredTenant>();
}

}  // namespace mervo
