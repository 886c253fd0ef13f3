/*
 * Holds the one process-wide set of model services and offers shortcuts that read from it.
 * Installation replaces the whole set, and each shortcut looks its port up again at every call, so
 * a later installation takes effect at once. Where a port is missing, the shortcut returns a fixed
 * fallback instead of dereferencing null.
 */
#include "model/model_services.h"

#include "model/tenant.h"

namespace mervo {

namespace {
// A function-local static is built on first use, so callers do not depend on the initialisation
// order of other globals.
ModelServices& installedModelServices() {
  static ModelServices services;
  return services;
}
}  // namespace

void setModelServices(ModelServices services) {
  installedModelServices() = std::move(services);
}

const ModelServices& modelServices() {
  return installedModelServices();
}

namespace services {

std::optional<AesCrypto> currentAccountCrypto() {
  const auto& accounts = installedModelServices().accounts;
  return accounts ? accounts->currentAccountCrypto() : std::nullopt;
}

std::shared_ptr<Contact> contactFromMemoryMap(const QString& guid) {
  const auto& contacts = installedModelServices().contacts;
  return contacts ? contacts->contactFromMemoryMap(guid) : nullptr;
}

QCoro::Task<std::shared_ptr<Contact>> getContactFromDb(QString guid) {
  // Copies the shared pointer, unlike the synchronous shortcuts: the coroutine may suspend, and
  // the copy keeps this source alive if the services are replaced meanwhile.
  const auto contacts = installedModelServices().contacts;
  if (!contacts) co_return std::shared_ptr<Contact>();
  co_return co_await contacts->getContactFromDb(std::move(guid));
}

bool showAuthorNameInChat(const QString& chatGuid) {
  const auto& settings = installedModelServices().settings;
  return settings ? settings->showAuthorNameInChat(chatGuid) : true;
}

bool shouldShowDisplayNameForChat(const QString& chatGuid) {
  const auto& settings = installedModelServices().settings;
  return settings ? settings->shouldShowDisplayNameForChat(chatGuid) : true;
}

bool isBusinessTenant() {
  // Tenant data comes from its own singleton, so it does not depend on setModelServices.
  return TenantConfiguration::instance().tenant().type() == TenantType::business;
}

QString tenantUsername() {
  return TenantConfiguration::instance().tenant().username();
}

int minimumBuildNumberRequired() {
  const auto& configuration = installedModelServices().configuration;
  return configuration ? configuration->minimumBuildNumberRequired() : 0;
}

std::optional<QString> catalogueText(const QString& key) {
  const auto& texts = installedModelServices().texts;
  return texts ? texts->text(key) : std::nullopt;
}

std::optional<QString> attachmentsDirectory(const QString& accountGuid) {
  const auto& directories = installedModelServices().directories;
  return directories ? directories->attachmentsDirectory(accountGuid) : std::nullopt;
}

}  // namespace services

}  // namespace mervo
