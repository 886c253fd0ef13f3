/*
 * Answers the identity model's questions about the running client from the configuration, the
 * package information, the device state and the locale settings. The object holds no data, so a
 * change in one of these sources can show in the next answer.
 */
#include "application/client_environment.h"

#include "config/application_configuration.h"
#include "config/settings_hooks.h"
#include "functions/locale_texts.h"
#include "functions/package_info.h"
#include "state/device_state.h"
#include "state/locale_controller.h"

#include <QHostInfo>

namespace mervo {
namespace {

// The pointer to member selects the field, so three getters share one check. With
// &PackageInfo::version, a stored "2.1" comes back as "2.1", while "" or missing package
// information gives nullopt.
std::optional<QString> packageField(QString PackageInfo::*field) {
  const auto& info = currentPackageInfo();
  // An empty field counts as absent, as when the platform reports none.
  if (!info || ((*info).*field).isEmpty()) return std::nullopt;
  return (*info).*field;
}

class ApplicationClientEnvironment final : public ClientEnvironment {
 public:
  QString appName() const override { return ApplicationConfiguration::instance().appName(); }
  std::optional<QString> packageName() const override {
    return packageField(&PackageInfo::packageName);
  }
  std::optional<QString> packageVersion() const override {
    return packageField(&PackageInfo::version);
  }
  std::optional<QString> packageBuildNumber() const override {
    return packageField(&PackageInfo::buildNumber);
  }
  QString platformFull() const override { return DeviceState::platformFull(); }
  // Missing device information and an empty name both give nullopt, so a caller never receives an
  // empty computer name.
  std::optional<QString> computerName() const override {
    const auto& info = DeviceState::deviceInfo();
    if (!info || info->name.isEmpty()) return std::nullopt;
    return info->name;
  }
  QString hostName() const override { return QHostInfo::localHostName(); }
  QString currentLocale() const override { return AppLocale::current(); }
  std::optional<QString> userSelectedLocale() const override {
    return LocaleSettingsSource::instance().userSelectedLocale();
  }
  // The mervo:: qualifier is needed: without it the name would find this member first and the
  // method would call itself without end.
  QString primaryDeviceLocale() const override { return mervo::primaryDeviceLocale(); }
  // A language outside the catalogue reads English (loadS).
  QCoro::Task<QString> localizedText(QString locale, QString key) override {
    const auto catalogue = co_await loadS(locale);
    co_return catalogue ? catalogue->text(key) : TextCatalogue::english(key);
  }
};

}  // namespace

std::shared_ptr<ClientEnvironment> createApplicationClientEnvironment() {
  return std::make_shared<ApplicationClientEnvironment>();
}

}  // namespace mervo
