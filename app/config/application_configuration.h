// Everything the client must know before it talks to the backend: the build's configurator
// (configuration server, client secret, limits), the configured tenant, and the client
// configuration fetched from the configuration server and kept in the preferences.
#pragma once

#include "config/configuration_data.h"
#include "functions/enum_names.h"
#include "model/tenant.h"

#include <QImage>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace mervo {

class AppConfigurator {
 public:
  virtual ~AppConfigurator() = default;
};
// The configurator until start-up installs the product's.
class DefaultConfigurator final : public AppConfigurator {};
// The product build.
class Mervo2Config final : public AppConfigurator {};

enum class RunTimeEnvironment { unspecified, development, staging, production };

template <>
struct EnumInfo<RunTimeEnvironment> {
  static constexpr std::string_view typeName = "RunTimeEnvironment";
  static constexpr auto entries = std::to_array<std::pair<RunTimeEnvironment, std::string_view>>({
      {RunTimeEnvironment::unspecified, "unspecified"},
      {RunTimeEnvironment::development, "development"},
      {RunTimeEnvironment::staging, "staging"},
      {RunTimeEnvironment::production, "production"},
  });
};

enum class RetrieveConfigurationResult {
  unspecified,
  unauthorized,
  grpcError,
  notNeeded,
  illegalServer,
  success,
};

template <>
struct EnumInfo<RetrieveConfigurationResult> {
  static constexpr std::string_view typeName = "RetrieveConfigurationResult";
  static constexpr auto entries =
      std::to_array<std::pair<RetrieveConfigurationResult, std::string_view>>({
          {RetrieveConfigurationResult::unspecified, "unspecified"},
          {RetrieveConfigurationResult::unauthorized, "unauthorized"},
          {RetrieveConfigurationResult::grpcError, "grpcError"},
          {RetrieveConfigurationResult::notNeeded, "notNeeded"},
          {RetrieveConfigurationResult::illegalServer, "illegalServer"},
          {RetrieveConfigurationResult::success, "success"},
      });
};

class ApplicationConfiguration {
 public:
  static constexpr char kClientConfigurationKey[] = "CLIENT_CONFIGURATION";
  static constexpr char kLastCheckedKey[] = "CLIENT_CONFIG_LAST_CHECKED";
  static constexpr std::chrono::seconds kFetchWatchdog{15};

  static ApplicationConfiguration& instance();

  // Selects the build's values; start-up installs a Mervo2Config once, before any fetch.
  void setConfigurator(std::shared_ptr<const AppConfigurator> configurator);
  const AppConfigurator& configurator() const { return *_configurator; }
  bool isProductBuild() const;

  const ConfigurationData& configurationData() const { return _configurationData; }
  bool configurationComplete() const { return _configurationData.valid; }
  std::chrono::seconds refreshConfigInterval() const { return std::chrono::hours(1); }

  const QString& configServerHost() const { return _configServerHost; }
  int configServerPort() const { return _configServerPort; }
  const QString& clientSecret() const { return _clientSecret; }
  RunTimeEnvironment runtimeEnvironment() const { return _runtimeEnvironment; }
  const QString& tenantIdent() const { return _tenantIdent; }
  const Tenant& tenant() const { return _tenant; }

  // The host of the main server.
  QString server() const { return _configurationData.mainServer.host; }
  // The named endpoint, else the main server.
  Server endpointOrMain(Endpoint endpoint) const;
  Server accountServer() const { return endpointOrMain(Endpoint::accountServer); }
  Server attachmentServer() const { return endpointOrMain(Endpoint::attachmentServer); }
  Server authServer() const { return endpointOrMain(Endpoint::authServer); }
  Server companyServer() const { return endpointOrMain(Endpoint::companyServer); }
  Server confirmationServer() const { return endpointOrMain(Endpoint::confirmationServer); }
  Server couplingServer() const { return endpointOrMain(Endpoint::couplingServer); }
  Server groupServer() const { return endpointOrMain(Endpoint::groupServer); }
  Server messageServer() const { return endpointOrMain(Endpoint::messageServer); }
  Server userServer() const { return endpointOrMain(Endpoint::userServer); }
  Server userStatusServer() const { return endpointOrMain(Endpoint::userStatusServer); }

  // Fetches and, when accepted, stores the configuration. Every call fetches; each fetch has
  // its own watchdog. Never throws.
  QCoro::Task<RetrieveConfigurationResult> updateConfiguration(bool force);
  QCoro::Task<> saveConfiguration(DateTime fetchTime);
  // True when a configuration is available, fetched or stored.
  QCoro::Task<bool> loadConfigFromConfigServer();
  bool isValidServerSecret(const QString& secret) const;

  QCoro::Task<> checkForUpdates();
  const std::optional<UpdateInfo>& updateInfo() const { return _updateInfo; }
  QString appHelpUrl(const QString& topic) const;

  QList<Tenant> availableTenants() const;
  Tenant tenantFromIdent(const QString& ident) const;
  bool isMyTenant(const QString& ident) const;
  QString tenantApplicationNameForIdent(const QString& ident) const;
  QString tenantUsername() const { return _tenant.username(); }
  int messageRetentionDays() const { return _tenant.mrd(); }
  QImage tenantLogo() const;
  bool allowAccountCreationWithInvitation() const { return _tenant.type() == TenantType::economy; }
  bool allowAnonymousRegistration() const { return _tenant.type() == TenantType::economy; }
  bool allowFeeds() const { return false; }
  bool isProduction() const { return _runtimeEnvironment == RunTimeEnvironment::production; }

  QString appName() const;
  QString simpleAppName() const;
  int myBuildNumber() const;
  qint64 maxAttachmentSize() const;
  int numAllowedDevices() const;
  int minimumBuildNumberRequired() const;
  // By the group type's name ("regular", "channel", "largeGroup", ...).
  static int maxAllowedMembersForGroupType(const QString& groupTypeName);

  // For tests: the port the configurator selects, the help base, and a fresh instance.
  static void setConfigServerPortForTests(std::optional<int> port);
  static void setHelpBaseUrlForTests(std::optional<QString> base);
  static void resetForTests();
  // Tests only: this installation's tenant by its identifier ("ba" is the business tenant), as
  // no configurator of this build selects another; resetForTests or setConfigurator undoes it.
  void setTenantForTests(const QString& ident);
  void setUpdateInfoForTests(std::optional<UpdateInfo> info) { _updateInfo = std::move(info); }

 private:
  ApplicationConfiguration();

  std::shared_ptr<const AppConfigurator> _configurator;
  ConfigurationData _configurationData;
  std::optional<UpdateInfo> _updateInfo;
  QString _configServerHost;
  int _configServerPort = 443;
  QString _clientSecret;
  QString _tenantIdent;
  Tenant _tenant = Tenant::defaultTenant();
  RunTimeEnvironment _runtimeEnvironment = RunTimeEnvironment::unspecified;
};

// The model's tenant read from the current configuration (application/ installs it).
std::shared_ptr<const TenantConfiguration> makeConfiguredTenant();

}  // namespace mervo
