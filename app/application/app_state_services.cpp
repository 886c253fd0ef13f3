#include "application/app_state_services.h"

#include "api/account_service.h"
#include "api/authentication_interceptor.h"
#include "api/message_service.h"
#include "api/user_status_service.h"
#include "application/application_configuration.h"
#include "application/engine_wiring.h"
#include "application/locale_controller.h"
#include "application/mdm_controller.h"
#include "application/tray_service.h"
#include "build_settings.h"
#include "controller/chat_controller.h"
#include "controller/incoming_controller.h"
#include "controller/job_controller.h"
#include "controller/job_functions.h"
#include "controller/outgoing_controller.h"
#include "database/account_generation.h"
#include "database/database_manager.h"
#include "database/providers/chat_list_rep_builder.h"
#include "database/store_paths.h"
#include "functions/file_functions.h"
#include "functions/locale_texts.h"
#include "functions/logger.h"
#include "middleware/preferences/preferences_manager.h"
#include "middleware/secure_storage.h"
#include "model/account.h"
#include "model/device.h"
#include "model/identity_services.h"
#include "model/model_services.h"
#include "model/private_chat.h"
#include "platform/system_tray.h"
#include "state/device_state.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/navigator.h"

#include <QDir>
#include <QUrl>

namespace mervo {

namespace {
const Logger logger("AccountManager");
const QString kLastUsedAccount = QStringLiteral("LastUsedAccount");
class PreferencesStoreAdapter : public PreferenceStore {
 public:
  QCoro::Task<> initialize() override { co_await PreferencesManager::instance().initialize(); }
  std::optional<QString> getString(const QString& key) const override {
    return PreferencesManager::instance().getString(key);
  }
  QCoro::Task<bool> setString(QString key, QString value) override {
    const bool stored = co_await PreferencesManager::instance().setString(key, value);
    co_return stored;
  }
  QCoro::Task<bool> removeEntry(QString key) override {
    const bool removed = co_await PreferencesManager::instance().removeEntry(key);
    co_return removed;
  }
};

class SecureStorageAdapter : public SecureStringStorage {
 public:
  QCoro::Task<bool> setString(QString name, QString value) override {
    const bool stored = co_await SecureStorage::instance().setString(name, value);
    co_return stored;
  }
  QCoro::Task<std::optional<QString>> getString(QString name) override {
    auto value = co_await SecureStorage::instance().getString(name);
    co_return value;
  }
  QCoro::Task<bool> hasString(QString name) override {
    const bool has = co_await SecureStorage::instance().hasString(name);
    co_return has;
  }
  QCoro::Task<bool> deleteString(QString name) override {
    const bool deleted = co_await SecureStorage::instance().deleteString(name);
    co_return deleted;
  }
};
// The local key of the current account's registry entry.
class LocalAccountCrypto : public AccountSource {
 public:
  explicit LocalAccountCrypto(const LocalAccounts* accounts) : _accounts(accounts) {}
  std::optional<AesCrypto> currentAccountCrypto() const override {
    return _accounts->currentAccountCrypto();
  }

 private:
  const LocalAccounts* _accounts;
};

// The model reads the texts of the installed catalogue; an unknown key gives nothing.
class InstalledCatalogueTexts : public CatalogueTexts {
 public:
  std::optional<QString> text(const QString& key) const override {
    QString value = TextCatalogue::current().text(key);
    if (value.isEmpty()) return std::nullopt;
    return value;
  }
};

class StoreDirectories : public DirectoryProvider {
 public:
  std::optional<QString> cacheDirectory() const override { return ovGetCacheDirectory(); }
  std::optional<QString> attachmentsDirectory(const QString& accountGuid) override {
    return store_paths::attachmentsDirectoryForAccount(accountGuid);
  }
  std::optional<QString> userDataDirectory(const QString& accountGuid) override {
    return store_paths::accountDirectory(accountGuid, QStringLiteral("ORVUSERDATA"));
  }
};
}  // namespace

void installModelServices(const LocalAccounts* accounts) {
  ModelServices services = modelServices();
  services.accounts = std::make_shared<LocalAccountCrypto>(accounts);
  services.texts = std::make_shared<InstalledCatalogueTexts>();
  services.directories = std::make_shared<StoreDirectories>();
  setModelServices(std::move(services));
  installChatListRepBuilder();
}

void installIdentityStores() {
  IdentityServices services = identityServices();
  services.preferences = std::make_shared<PreferencesStoreAdapter>();
  services.secureStorage = std::make_shared<SecureStorageAdapter>();
  setIdentityServices(std::move(services));
}

// ---- LocalAccounts

QCoro::Task<> LocalAccounts::loadAccountInfos(bool loadKeys) {
  const AccountInfoMap map = co_await _registry.loadAccountInfoMap(loadKeys);
  _hasAccounts = !map.empty();
}

bool LocalAccounts::registryKnows(const QString& guid) const {
  return !guid.isEmpty() && _registry.hasAccountWithGuid(guid);
}

QString LocalAccounts::lastUsedAccountGuid() const {
  if (auto stored = PreferencesManager::instance().getString(kLastUsedAccount)) return *stored;
  return _registry.firstAccountGuid().value_or(QString());
}

std::optional<AesCrypto> LocalAccounts::currentAccountCrypto() const {
  if (!_current) return std::nullopt;
  return _current->localCrypto();
}

std::optional<QString> LocalAccounts::currentAccountGuid() const {
  if (!_current) return std::nullopt;
  return _current->guid();
}

QCoro::Task<bool> LocalAccounts::switchToAccountWithGuid(QString guid) {
  std::shared_ptr<AccountInfo> info = _registry.accountInfoWithGuid(guid);
  if (!info) {
    logger.severe(QStringLiteral("switchToAccountWithGuid: unknown account"));
    co_return false;
  }
  if (_currentDatabase) co_await _currentDatabase->closeDatabase();
  clearCurrentAccount();
  bool haveCrypto = info->localCrypto().has_value();
  if (!haveCrypto) haveCrypto = co_await info->loadMyCrypto();
  if (!haveCrypto) {
    logger.severe(QStringLiteral("switchToAccountWithGuid: no local key for ") + guid);
    co_return false;
  }
  auto database = co_await DatabaseManager::instance().databaseForAccount(*info);
  if (!database) {
    logger.severe(QStringLiteral("switchToAccountWithGuid: database not opened for ") + guid);
    co_return false;
  }
  _current = info;
  _currentDatabase = database;
  co_await PreferencesManager::instance().setString(kLastUsedAccount, guid);
  DatabaseManager::instance().reInitDatabaseProviders();
  co_return true;
}

QCoro::Task<bool> LocalAccounts::removeAccountWithGuid(QString guid) {
  _registry.removeAccountWithGuid(guid);
  _hasAccounts = !_registry.accountInfoMap().empty();
  const bool saved = co_await _registry.saveAccountInfoMap();
  co_return saved;
}

void LocalAccounts::clearCurrentAccount() {
  AccountGeneration::advance();
  _current.reset();
  _currentDatabase.reset();
}

// ---- AppStateServices

AppStateServices::AppStateServices() {
  installIdentityStores();
  installModelServices(&_accounts);
  installEngineServices();
  CurrentAccountSource::setInstance(&_accounts);
}

AppStateServices::~AppStateServices() {
  if (&CurrentAccountSource::instance() == &_accounts) CurrentAccountSource::setInstance(nullptr);
  ModelServices services = modelServices();
  services.accounts.reset();
  setModelServices(std::move(services));
}

bool AppStateServices::boolSetting(const QString& key, bool defaultValue) const {
  return PreferencesManager::instance().getBool(key).value_or(defaultValue);
}

QCoro::Task<> AppStateServices::setBoolSetting(QString key, bool value) {
  co_await PreferencesManager::instance().setBool(key, value);
}

bool AppStateServices::configurationComplete() const {
  return ApplicationConfiguration::instance().configurationComplete();
}

QString AppStateServices::mainServerHost() const {
  return ApplicationConfiguration::instance().server();
}

bool AppStateServices::isBusinessTenant() const {
  return ApplicationConfiguration::instance().tenant().type() == TenantType::business;
}

QCoro::Task<bool> AppStateServices::loadConfigFromConfigServer() {
  const bool loaded = co_await ApplicationConfiguration::instance().loadConfigFromConfigServer();
  co_return loaded;
}

QCoro::Task<bool> AppStateServices::checkConnectivity(QString host, bool killAutoUpdate,
                                                      bool withAutoUpdate) {
  if (host.isEmpty()) host = DeviceState::defaultOnlineCheckHost();
  const bool online =
      co_await DeviceState::instance().checkConnectivity(host, killAutoUpdate, withAutoUpdate);
  co_return online;
}

bool AppStateServices::deviceOnline() const {
  return DeviceState::instance().online();
}

QCoro::Task<> AppStateServices::loadAccountInfos() {
  co_await _accounts.loadAccountInfos(false);
}

QCoro::Task<bool> AppStateServices::switchAccount(QString accountGuid) {
  const bool switched = co_await _accounts.switchToAccountWithGuid(accountGuid);
  co_return switched;
}

QCoro::Task<> AppStateServices::loadCompanyInfoIntoMdm() {
  // The stored company information comes with the account object; until the account is read
  // from its database there is none, and no earlier account's policies may remain.
  MdmController::instance().loadStoredCompanyConfig(nullptr);
  co_return;
}

bool AppStateServices::interceptorAvailable() const {
  // The interceptor serves as soon as the configuration names the servers.
  return configurationComplete();
}

bool AppStateServices::haveValidToken() const {
  auto& interceptor = AuthenticationInterceptor::instance();
  return interceptor.haveToken(QStringLiteral("_authValid")) && !interceptor.tokenExpired();
}

bool AppStateServices::tokenExpired() const {
  return AuthenticationInterceptor::instance().tokenExpired();
}

bool AppStateServices::refreshFailed() const {
  return AuthenticationInterceptor::instance().refreshFailed();
}

QCoro::Task<bool> AppStateServices::restartInterceptor(QString caller) {
  auto interceptor = AuthenticationInterceptor::shared();
  auto restarting = interceptor->restart(caller);
  const bool restarted = co_await std::move(restarting);
  co_return restarted;
}

QCoro::Task<bool> AppStateServices::initializeInterceptor() {
  const std::shared_ptr<Account> account = currentAccount();
  const std::shared_ptr<Device> device = account ? account->ownDevice() : nullptr;
  if (!account || !device) co_return false;
  AuthenticationInterceptor::instance().initialize(
      account->guid(), ApplicationConfiguration::instance().clientSecret(), device->guid(),
      device->passtoken().value_or(QString()));
  co_return true;
}

void AppStateServices::suspendInterceptor() {
  AuthenticationInterceptor::instance().suspend();
}

void AppStateServices::haltQueuesAndInterceptor() {
  JobController::instance().halt();
  OutgoingController::instance().halt();
  IncomingController::instance().halt();
  AuthenticationInterceptor::instance().suspend();
  // A poll held for the previous account must not store or confirm into the next one.
  if (MessageService::exists()) MessageService::instance().accountSwitched();
}

QCoro::Task<> AppStateServices::reportOnlineStatus(bool online) {
  // Without the current account no token can be had: the call would only wait out the
  // backend-access tries.
  if (!currentAccount()) co_return;
  auto reporting = online ? UserStatusService::setIsOnline() : UserStatusService::setIsOffline();
  co_await std::move(reporting);
}

void AppStateServices::initializeQueueRunners() {
  JobController::instance().initialize();
  IncomingController::instance().initialize();
  OutgoingController::instance().initialize();
}

QCoro::Task<> AppStateServices::queueStartupJobs() {
  co_await job_functions::localizeFileTypeDescriptions();
  co_await job_functions::refreshBlockedUserList();
}

QCoro::Task<> AppStateServices::queueStartBackendServices() {
  co_await job_functions::startBackendMessageServices();
}

QCoro::Task<> AppStateServices::queueProcessOutgoing() {
  co_await job_functions::processOutgoingMessages();
}

QCoro::Task<> AppStateServices::queueConfigurationUpdate() {
  co_await job_functions::updateConfiguration();
}

void AppStateServices::restartJobQueue() {
  JobController::instance().restart();
}

void AppStateServices::haltJobQueue() {
  JobController::instance().halt();
}

QCoro::Task<> AppStateServices::publishOnlineStatus(bool show) {
  auto publishing = UserStatusService::setShowOnline(show);
  co_await std::move(publishing);
}

QCoro::Task<> AppStateServices::refreshChatList() {
  co_await ChatController::instance().refreshChatList();
}

QCoro::Task<int> AppStateServices::totalUnreadCount() {
  if (!ChatController::exists()) co_return 0;
  const qint64 count =
      co_await ChatController::instance().recalculateTotalUnreadCount(std::nullopt);
  co_return int(count);
}

bool AppStateServices::haveChatWithGuid(const QString& guid) const {
  return ChatController::exists() && ChatController::instance().chatWithGuid(guid) != nullptr;
}

QCoro::Task<bool> AppStateServices::addConfirmedPrivateChat(QString contactGuid) {
  auto chat = co_await ChatController::instance().addNewPrivateChat(contactGuid, true);
  if (!chat) co_return false;
  chat->lastMessageDate = DateTime::nowUtc();
  ChatController::instance().saveChat(chat);
  co_return true;
}

QCoro::Task<> AppStateServices::updateBadgeCount(int count) {
  co_await TrayService::instance().setTrayIcon(count != 0, count == 0);
}

QCoro::Task<std::shared_ptr<const TextCatalogue>> AppStateServices::loadActiveCatalogue() {
  try {
    auto catalogue = co_await loadS(LocaleController::instance().locale());
    co_return catalogue;
  } catch (const std::exception& e) {
    logger.warning(QStringLiteral("loadS: ") + QString::fromUtf8(e.what()));
  }
  co_return std::shared_ptr<const TextCatalogue>();
}

QString AppStateServices::deviceName() const {
  const auto& info = DeviceState::deviceInfo();
  if (info && !info->name.isEmpty()) return info->name;
  return QStringLiteral("??");
}

QCoro::Task<bool> AppStateServices::deleteAccountOnServer() {
  if (!_accounts.hasCurrentAccount()) co_return false;
  auto deleting = AccountService::deleteAccount();
  const bool deleted = co_await std::move(deleting);
  co_return deleted;
}

QCoro::Task<> AppStateServices::destroyCurrentDatabase() {
  auto database = _accounts.currentAccountDatabase();
  if (database) co_await DatabaseManager::instance().destroyDatabaseInstance(database);
}

QCoro::Task<> AppStateServices::deleteAttachmentsOfCurrentAccount() {
  const auto guid = _accounts.currentAccountGuid();
  if (!guid) co_return;
  if (const auto directory = store_paths::attachmentsDirectoryForAccount(*guid)) {
    if (!QDir(*directory).removeRecursively()) {
      logger.warning(QStringLiteral("deleteAttachmentsOfAccount: could not delete ") + *directory);
    }
  }
}

QCoro::Task<bool> AppStateServices::removeAccountFromRegistry(QString accountGuid) {
  const bool removed = co_await _accounts.removeAccountWithGuid(accountGuid);
  co_return removed;
}

QCoro::Task<> AppStateServices::removeLastUsedAccountPreference() {
  co_await PreferencesManager::instance().removeEntry(kLastUsedAccount);
}

QCoro::Task<bool> AppStateServices::showAlert(QString title, QString message, QString buttonTitle) {
  auto pressed = std::make_shared<bool>(false);
  auto shown = showAlertDialog(
      buttonTitle, message, [pressed](AlertDialogButton) { *pressed = true; }, title,
      AlertOptions{.ctx = Navigator::root()});
  co_await std::move(shown);
  co_return *pressed;
}

QString AppStateServices::invitationLinkBase() const {
  // Scheme and host (with a port, if any) of the invitation host.
  const QUrl url(QString::fromLatin1(build_settings::kInvitationLinkBase));
  if (!url.isValid() || url.host().isEmpty()) return {};
  return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
      .toString(QUrl::StripTrailingSlash);
}

}  // namespace mervo
