/*
 * Keeps the one set of installed identity services and answers for those that are not there. The
 * setter replaces the whole set, and the shorthands look into it anew on each call, so they follow
 * a later replacement. The default environment takes its facts from Qt, the application locale and
 * the English catalogue.
 */
#include "model/identity_services.h"

#include "functions/locale_texts.h"
#include "model/account.h"
#include "model/device.h"

#include <QHostInfo>
#include <QLocale>
#include <QSysInfo>

namespace mervo {
namespace {

IdentityServices& installedIdentityServices() {
  static IdentityServices services;
  return services;
}

}  // namespace

QString DefaultClientEnvironment::appName() const {
  // The product configurator's name when no package information names the application.
  return QStringLiteral("mervo2");
}

QString DefaultClientEnvironment::platformFull() const {
#ifdef _WIN32
  const QString platform = QStringLiteral("windows");
#else
  const QString platform = QSysInfo::kernelType();
#endif
  // For example "windows 11", or "linux 22.04" where the kernel type is "linux".
  return platform + QLatin1Char(' ') + QSysInfo::productVersion();
}

QString DefaultClientEnvironment::hostName() const {
  return QHostInfo::localHostName();
}

QString DefaultClientEnvironment::currentLocale() const {
  return AppLocale::current();
}

QString DefaultClientEnvironment::primaryDeviceLocale() const {
  const QString name = QLocale::system().name();
  // "C" is Qt's name for the neutral locale and names no language, so it becomes "en"; "de_CH" is
  // returned unchanged.
  return name.isEmpty() || name == QLatin1String("C") ? QStringLiteral("en") : name;
}

QCoro::Task<QString> DefaultClientEnvironment::localizedText(QString /*locale*/, QString key) {
  co_return TextCatalogue::english(key);
}

std::optional<QString> IdentityDirectory::currentOwnDeviceGuid() const {
  // Calls this directory's own member, not the free function of the same name, so it works for a
  // directory that is not installed.
  const auto account = currentAccount();
  if (!account || !account->ownDevice()) return std::nullopt;
  return account->ownDevice()->guid();
}

void setIdentityServices(IdentityServices services) {
  installedIdentityServices() = std::move(services);
}

const IdentityServices& identityServices() {
  return installedIdentityServices();
}

ClientEnvironment& clientEnvironment() {
  static DefaultClientEnvironment fallback;
  const auto& environment = installedIdentityServices().environment;
  // The reference is valid while that environment stays installed, so fetch it anew instead of
  // keeping it across setIdentityServices.
  return environment ? *environment : static_cast<ClientEnvironment&>(fallback);
}

std::shared_ptr<Account> currentAccount() {
  const auto& directory = installedIdentityServices().directory;
  return directory ? directory->currentAccount() : nullptr;
}

}  // namespace mervo
