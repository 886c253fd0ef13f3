/*
 * Carries out the application state's requests by forwarding them to the managers, controllers and
 * API services. Constructing AppStateServices installs the adapters through which lower layers
 * reach those singletons: identity stores, model, engine, managers and messaging, in that order;
 * its destructor removes the manager services. The account-bound operations look the open account
 * up at each call and do nothing, or return an empty result, when there is none. Opening an
 * account starts its chat load, which refreshChatList() later joins instead of querying again.
 */
#include "application/app_state_services.h"

#include "api/account_service.h"
#include "api/authentication_interceptor.h"
#include "api/grpc/grpc_call.h"
#include "api/message_service.h"
#include "api/user_status_service.h"
#include "application/account_list_loads.h"
#include "application/account_wiring.h"
#include "application/attachment_wiring.h"
#include "application/company_wiring.h"
#include "application/contact_wiring.h"
#include "application/engine_wiring.h"
#include "application/messaging_wiring.h"
#include "application/settings_wiring.h"
#include "build_settings.h"
#include "config/application_configuration.h"
#include "config/mdm_controller.h"
#include "config/settings_hooks.h"
#include "controller/chat_controller.h"
#include "controller/incoming_controller.h"
#include "controller/job_controller.h"
#include "controller/job_functions.h"
#include "controller/notification_manager.h"
#include "controller/outgoing_controller.h"
#include "database/account_directories.h"
#include "database/account_generation.h"
#include "database/database_manager.h"
#include "database/providers/chat_list_rep_builder.h"
#include "database/store_paths.h"
#include "functions/file_functions.h"
#include "functions/locale_texts.h"
#include "functions/logger.h"
#include "middleware/account_manager.h"
#include "middleware/attachment_manager.h"
#include "middleware/company_functions.h"
#include "middleware/contact_manager.h"
#include "middleware/coupling_functions.h"
#include "middleware/device_manager.h"
#include "middleware/feed_manager.h"
#include "middleware/preferences/preferences_manager.h"
#include "middleware/secure_storage.h"
#include "middleware/settings/settings_manager.h"
#include "middleware/take_over_journal.h"
#include "model/account.h"
#include "model/company_info.h"
#include "model/device.h"
#include "model/identity_services.h"
#include "model/model_services.h"
#include "model/private_chat.h"
#include "platform/system_tray.h"
#include "state/application_state.h"
#include "state/device_state.h"
#include "state/locale_controller.h"
#include "ui/shared/bottom_bar_state.h"
#include "ui/shared/tray_service.h"
#include "ui/theme/mervo_theme.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/navigator.h"

#include <QDir>
#include <QUrl>

namespace mervo {

namespace {
// Writes under the name "AccountManager", so look for this code's log lines there.
const Logger appStateServicesLogger("AccountManager");
// Looks the manager up at each call and keeps nothing itself, so it can be installed before the
// preferences are initialized.
class PreferencesStoreAdapter : public PreferenceStore {
 public:
  QCoro::Task<> initialize() override { co_await PreferencesManager::instance().initialize(); }
  std::optional<QString> getString(const QString& key) const override {
    return PreferencesManager::instance().getString(key);
  }
  QCoro::Task<bool> setString(QString key, QString value) override {
    // `key` and `value` are by-value parameters, so they live in this coroutine's frame until the
    // awaited call has finished. As references they could dangle once the caller's temporaries are
    // gone.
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
// The settings store's choices as the application core and the themes read them.
class SettingsLocaleSource final : public LocaleSettingsSource {
 public:
  std::optional<QString> userSelectedLocale() const override {
    const auto selected = SettingsManager::instance().userSelectedLocale();
    // A stored locale without a language code counts as no choice, the same as none stored.
    if (!selected || selected->languageCode.isEmpty()) return std::nullopt;
    return selected->text();
  }
};

class SettingsThemeModeStore final : public ThemeModeStore {
 public:
  ThemeMode themeMode() const override { return SettingsManager::instance().themeMode(); }
  void setThemeMode(ThemeMode mode) override { SettingsManager::instance().setThemeMode(mode); }
  QCoro::Task<> flushSettings(bool shouldNotify) override {
    co_await SettingsManager::instance().flushSettings(shouldNotify);
  }
};

// The account service, the outgoing queue and the registration flow, as the account manager
// reaches them.
class AccountServiceCalls final : public AccountServerCalls {
 public:
  QCoro::Task<bool> updateAccount(std::shared_ptr<Account> account,
                                  bool profileImageChanged) override {
    auto updating =
        AccountService::updateAccount(std::move(account), profileImageChanged, std::nullopt);
    const bool updated = co_await std::move(updating);
    co_return updated;
  }
  QCoro::Task<bool> deleteAccount() override {
    auto deleting = AccountService::deleteAccount();
    const bool deleted = co_await std::move(deleting);
    co_return deleted;
  }
};

class OutgoingProfileQueue final : public ProfileUpdateQueue {
 public:
  QCoro::Task<bool> addOutgoingUpdateProfileMessage(bool profileImageChanged) override {
    const bool queued = co_await OutgoingController::instance().addOutgoingUpdateProfileMessage(
        profileImageChanged);
    co_return queued;
  }
  QCoro::Task<bool> addOutgoingDeleteProfileImageMessage() override {
    const bool queued =
        co_await OutgoingController::instance().addOutgoingDeleteProfileImageMessage();
    co_return queued;
  }
};

class ManagerAccountRegistry final : public NewAccountRegistry {
 public:
  QCoro::Task<std::optional<AccountInfo>> createAccountInfoFromAccount(
      std::shared_ptr<Account> account, std::shared_ptr<Device> device) override {
    // The qualification is needed: the bare name would find this member function, which takes the
    // same arguments, and it would call itself without end.
    auto creating = mervo::createAccountInfoFromAccount(std::move(account), std::move(device));
    std::optional<AccountInfo> info = co_await std::move(creating);
    co_return info;
  }
  QCoro::Task<bool> addNewAccount(AccountInfo info) override {
    const bool added = co_await AccountManager::instance().addNewAccount(std::move(info));
    co_return added;
  }
};

// Carries over just two values of the current styles, the font family and the size of the medium
// body text.
TextTheme settingsTextTheme() {
  const TextThemeStyles styles = font_functions::currentTextTheme();
  return TextTheme{styles.fontFamily, styles.bodyMedium.fontSize};
}

// Returned by value: the caller's copy keeps the account alive across a suspension, even if the
// manager switches or clears its own meanwhile.
std::shared_ptr<Account> openAccount() {
  return AccountManager::instance().currentAccount();
}

// The model reads the texts of the installed catalogue; an unknown key gives nothing.
class InstalledCatalogueTexts : public CatalogueTexts {
 public:
  std::optional<QString> text(const QString& key) const override {
    QString value = TextCatalogue::current().text(key);
    // The catalogue answers an unknown key with an empty string, so an entry whose text really is
    // empty also reads as missing.
    if (value.isEmpty()) return std::nullopt;
    return value;
  }
};

// The account directories follow the GUID passed in, not the current account, so they can be asked
// for an account that is not open.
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

void installModelServices() {
  // Starts from the installed bundle and replaces three members. The `accounts` member, which
  // installAccountServices() sets, is kept whichever of the two runs first.
  ModelServices services = modelServices();
  services.texts = std::make_shared<InstalledCatalogueTexts>();
  services.directories = std::make_shared<StoreDirectories>();
  services.configuration = makeConfigurationSource();
  setModelServices(std::move(services));
  TenantConfiguration::setInstance(makeConfiguredTenant());
  installFileServices();
  installChatListRepBuilder();
}

std::shared_ptr<AccountServerCalls> makeAccountServiceCalls() {
  return std::make_shared<AccountServiceCalls>();
}

std::shared_ptr<NewAccountRegistry> makeNewAccountRegistry() {
  return std::make_shared<ManagerAccountRegistry>();
}

// Each service set globally here has its counterpart in uninstallManagerServices(); a new one
// needs an entry in both.
void installManagerServices() {
  installAccountServices();
  installContactServices();
  installCompanyServices();
  CouplingFunctions::setInstance(makeCouplingFunctions());
  AccountManager& accounts = AccountManager::instance();
  accounts.setServerCalls(makeAccountServiceCalls());
  accounts.setProfileUpdateQueue(std::make_shared<OutgoingProfileQueue>());
  NewAccountRegistry::setInstance(makeNewAccountRegistry());
  installSettingsServices();
  LocaleSettingsSource::setInstance(std::make_shared<SettingsLocaleSource>());
  ThemeModeStore::setInstance(std::make_shared<SettingsThemeModeStore>());
  setTextThemeProvider(settingsTextTheme);
  // Captures nothing and looks ApplicationState up only when a setting changes state, so
  // installing the hook does not touch the application state.
  SettingsManagerBase::setApplicationStateHook(
      [](const QString& reason) { ApplicationState::instance().applicationStateChanged(reason); });
}

// Starts with the hooks and ends with the account services, which were installed first, so the
// account sources are still in place while the others are taken down. The server calls and the
// profile queue given to the account manager stay set.
void uninstallManagerServices() {
  SettingsManagerBase::setApplicationStateHook(nullptr);
  setTextThemeProvider(nullptr);
  ThemeModeStore::setInstance(nullptr);
  LocaleSettingsSource::setInstance(nullptr);
  uninstallSettingsServices();
  NewAccountRegistry::setInstance(nullptr);
  uninstallCompanyServices();
  CouplingFunctions::setInstance(nullptr);
  uninstallContactServices();
  uninstallAccountServices();
}

void installIdentityStores() {
  // Only the two stores are filled in here; installAccountServices() later adds the directory to
  // the same bundle.
  IdentityServices services = identityServices();
  services.preferences = std::make_shared<PreferencesStoreAdapter>();
  services.secureStorage = std::make_shared<SecureStorageAdapter>();
  setIdentityServices(std::move(services));
}

// ---- AppStateServices

AppStateServices::AppStateServices() {
  installIdentityStores();
  installModelServices();
  installEngineServices();
  installManagerServices();
  installMessagingServices();
}

AppStateServices::~AppStateServices() {
  uninstallManagerServices();
}

// Account settings ("kHasPasscode", "kShouldShowOnlineStatus", "kScreenLockEnabled").
bool AppStateServices::boolSetting(const QString& key, bool defaultValue) const {
  return SettingsManager::instance().boolSetting(key, defaultValue);
}

QCoro::Task<> AppStateServices::setBoolSetting(QString key, bool value) {
  // Hands the value to the settings manager and ends; no flush is awaited, so completion does not
  // mean that the value is on disk.
  SettingsManager::instance().putSetting(key, value);
  co_return;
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
  // An empty host asks for the default online check; any other host is used as given.
  if (host.isEmpty()) host = DeviceState::defaultOnlineCheckHost();
  const bool online =
      co_await DeviceState::instance().checkConnectivity(host, killAutoUpdate, withAutoUpdate);
  co_return online;
}

QCoro::Task<> AppStateServices::clearPlatformNotifications() {
  co_await NotificationManager::instance().clearNotifications();
}

bool AppStateServices::deviceOnline() const {
  return DeviceState::instance().online();
}

bool AppStateServices::hasCurrentAccount() const {
  return openAccount() != nullptr;
}

std::optional<QString> AppStateServices::currentAccountGuid() const {
  const auto account = openAccount();
  if (!account) return std::nullopt;
  return account->guid();
}

QCoro::Task<> AppStateServices::loadAccountInfos() {
  co_await AccountManager::instance().loadAccountInfos(true);
  // A restore or coupling cut short by a kill is undone before any account opens.
  const int rolledBack = co_await take_over_journal::rollBackUnfinished();
  // The first load read the registry before the rollback, so it is read again if anything was
  // undone. With 0 rolled back there is one load, with 1 or more there are two.
  if (rolledBack > 0) co_await AccountManager::instance().loadAccountInfos(true);
}

bool AppStateServices::hasAccounts() const {
  return AccountManager::instance().hasAccounts();
}

QString AppStateServices::lastUsedAccountGuid() const {
  // No last account becomes an empty string, so callers test for emptiness.
  return AccountManager::instance().lastUsedAccountGuid().value_or(QString());
}

bool AppStateServices::registryKnows(const QString& guid) const {
  return AccountManager::instance().couldSwitchToAccountWithGuid(guid);
}

QCoro::Task<bool> AppStateServices::switchAccount(QString accountGuid) {
  // Taking this route rather than calling the account manager directly also starts the load of the
  // account's chats once the switch has succeeded. refreshChatList() relies on that to avoid a
  // second query.
  auto opening = openAccountWithLists(std::move(accountGuid));
  const bool switched = co_await std::move(opening);
  co_return switched;
}

QCoro::Task<> AppStateServices::loadCompanyInfoIntoMdm() {
  // None for an account without company information: no earlier account's policies remain.
  const auto account = openAccount();
  // The local `account` keeps the account alive while the raw pointer is in use. Null is passed
  // without an account as well as without company information.
  MdmController::instance().loadStoredCompanyConfig(account ? account->companyInfo().get()
                                                            : nullptr);
  co_return;
}

void AppStateServices::selectChatsTab() {
  BottomBarState::instance().setSelectedBottomBarItem(BottomBarItem::chats);
}

void AppStateServices::applyAccountTheme() {
  // The colours come first: a reload placed before this line would still run with the previous
  // account's colours set.
  CustomColors::instance().setTheme(AccountManager::instance().themeForCurrentAccount());
  ThemeController::instance().reload();
}

bool AppStateServices::interceptorAvailable() const {
  // The interceptor serves as soon as the configuration names the servers.
  return configurationComplete();
}

bool AppStateServices::haveValidToken() const {
  auto& interceptor = AuthenticationInterceptor::instance();
  // Both tests are needed, since a token can be held and yet have expired.
  return interceptor.haveToken(QStringLiteral("_authValid")) && !interceptor.tokenExpired();
}

bool AppStateServices::tokenExpired() const {
  return AuthenticationInterceptor::instance().tokenExpired();
}

bool AppStateServices::refreshFailed() const {
  return AuthenticationInterceptor::instance().refreshFailed();
}

QCoro::Task<bool> AppStateServices::restartInterceptor(QString caller) {
  // Restarting suspends, so the interceptor is held by a shared pointer until it ends. The members
  // that use instance() finish within one call and need no such hold.
  auto interceptor = AuthenticationInterceptor::shared();
  auto restarting = interceptor->restart(caller);
  const bool restarted = co_await std::move(restarting);
  co_return restarted;
}

QCoro::Task<bool> AppStateServices::initializeInterceptor() {
  const std::shared_ptr<Account> account = currentAccount();
  // Stays null both without an account and for an account without its own device; either way the
  // interceptor is left as it is and the result is false.
  const std::shared_ptr<Device> device = account ? account->ownDevice() : nullptr;
  if (!account || !device) co_return false;
  // True means only that the credentials were handed over; nothing is awaited here, so it says
  // nothing about a valid token. A device without a pass token is passed on with an empty one.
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
  // Both calls detach their signal, so awaiting them waits for its start and not for the server's
  // answer.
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

bool AppStateServices::longPollIdle() const {
  // After the quit nothing may start the poll again: its refused calls would spin.
  if (detail::allCallsRefused()) return false;
  // With no message service there is no poll at all, which counts as idle. Otherwise a poll that
  // is still starting counts as busy, like a running one, so that a caller does not start a
  // second.
  if (!MessageService::exists()) return true;
  const MessageService& service = MessageService::instance();
  return !service.polling() && !service.startPolling();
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
  // Ends once the call has been started, as setShowOnline() detaches it; a failure does not come
  // back to the caller.
  auto publishing = UserStatusService::setShowOnline(show);
  co_await std::move(publishing);
}

QCoro::Task<> AppStateServices::refreshChatList() {
  // Joining succeeds once per load: it must be for this account, not yet joined by the start, and
  // have ended well. A second refresh for the same account finds its mark already set and loads
  // afresh below, as does a refresh whose load ahead failed.
  if (const auto account = currentAccountGuid()) {
    auto joining = AccountListLoads::instance().joinChatsForStart(*account);
    // Returning before the notifier is set below loses nothing, because the load ahead has already
    // set it in loadEngineChats().
    if (co_await std::move(joining)) co_return;
  }
  // The controller is made here for the account: the search fields redraw on its changes.
  setSearchFieldChatNotifier(&ChatController::instance());
  co_await ChatController::instance().refreshChatList();
}

QCoro::Task<> AppStateServices::refreshCompanyData() {
  co_await company_functions::refreshCompanyData();
}

void AppStateServices::startFeedManager() {
  // Runs detached, so the feed manager may still be initializing when this returns.
  runDetached(FeedManager::instance().initialize(), QStringLiteral("FeedManager.initialize"));
}

QCoro::Task<int> AppStateServices::totalUnreadCount() {
  // Reports 0 without a chat controller instead of creating one, which would otherwise happen
  // before refreshChatList() makes it for the account.
  if (!ChatController::exists()) co_return 0;
  const qint64 count =
      co_await ChatController::instance().recalculateTotalUnreadCount(std::nullopt);
  co_return int(count);
}

bool AppStateServices::haveChatWithGuid(const QString& guid) const {
  // The order matters: exists() is tested first so that a mere question does not create the
  // controller.
  return ChatController::exists() && ChatController::instance().chatWithGuid(guid) != nullptr;
}

QCoro::Task<bool> AppStateServices::addConfirmedPrivateChat(QString contactGuid) {
  auto chat = co_await ChatController::instance().addNewPrivateChat(contactGuid, true);
  if (!chat) co_return false;
  // Set before saveChat(), so that the saved chat carries the date. It is the current time in UTC,
  // not the time of a real message.
  chat->lastMessageDate = DateTime::nowUtc();
  ChatController::instance().saveChat(chat);
  co_return true;
}

QCoro::Task<> AppStateServices::updateBadgeCount(int count) {
  // The two flags are always opposite and the number itself is not passed on: 3 gives true and
  // false, 0 gives false and true.
  co_await TrayService::instance().setTrayIcon(count != 0, count == 0);
}

// A failed load is logged and gives a null pointer instead of an exception, so the caller has to
// test the result before using it.
QCoro::Task<std::shared_ptr<const TextCatalogue>> AppStateServices::loadActiveCatalogue() {
  try {
    auto catalogue = co_await loadS(LocaleController::instance().locale());
    co_return catalogue;
  } catch (const std::exception& e) {
    appStateServicesLogger.warning(QStringLiteral("loadS: ") + QString::fromUtf8(e.what()));
  }
  co_return std::shared_ptr<const TextCatalogue>();
}

QString AppStateServices::deviceName() const {
  return DeviceManager::instance().currentDeviceName();
}

std::optional<QString> AppStateServices::deviceGuid() const {
  const auto account = openAccount();
  // An account without its own device gives nothing, just like no account.
  if (!account || !account->ownDevice()) return std::nullopt;
  return account->ownDevice()->guid();
}

QCoro::Task<bool> AppStateServices::deleteAccountOnServer() {
  // Goes through the account manager, which was given its server calls by
  // installManagerServices(), rather than calling the account service directly.
  const bool deleted = co_await AccountManager::instance().deleteCurrentAccount();
  co_return deleted;
}

QCoro::Task<> AppStateServices::destroyCurrentDatabase() {
  const auto account = openAccount();
  // The target is found through the current account, so this has to run before
  // clearCurrentAccount(); afterwards it would find no database and do nothing. The local pointer
  // keeps the instance alive while it is being destroyed.
  auto database = account ? account->database() : nullptr;
  if (database) co_await DatabaseManager::instance().destroyDatabaseInstance(database);
}

QCoro::Task<> AppStateServices::deleteAttachmentsOfCurrentAccount() {
  const auto account = openAccount();
  if (!account) co_return;
  // Also depends on the account still being current. The local copy keeps it alive until the
  // deletion has ended.
  co_await AttachmentManager::instance().deleteAttachmentsOfAccount(account);
}

QCoro::Task<bool> AppStateServices::removeAccountFromRegistry(QString accountGuid) {
  const bool removed = co_await AccountManager::instance().removeAccountWithGuid(accountGuid);
  co_return removed;
}

QCoro::Task<> AppStateServices::removeLastUsedAccountPreference() {
  // Removes only the remembered choice; the account's registry entry is removed by
  // removeAccountFromRegistry().
  co_await PreferencesManager::instance().removeEntry(
      QString::fromLatin1(AccountManager::kLastUsedAccount));
}

void AppStateServices::clearCurrentAccount() {
  AccountManager::instance().clearCurrentAccount();
}

QCoro::Task<bool> AppStateServices::showAlert(QString title, QString message, QString buttonTitle) {
  // Shared with the callback, so the flag stays valid however long the dialog keeps that callback.
  // It starts as false: the result is true when a button was pressed, and false when the dialog
  // ends without one.
  auto pressed = std::make_shared<bool>(false);
  // The dialog takes the button title first and the title after the callback, unlike this method.
  // All of them are strings, so a mix-up would still compile.
  auto shown = showAlertDialog(
      buttonTitle, message, [pressed](AlertDialogButton) { *pressed = true; }, title,
      AlertOptions{.ctx = Navigator::root()});
  co_await std::move(shown);
  co_return *pressed;
}

QCoro::Task<> AppStateServices::processInvitation(QString link) {
  co_await ContactManager::instance().processInvitation(std::move(link));
}

QString AppStateServices::invitationLinkBase() const {
  // Scheme and host (with a port, if any) of the invitation host.
  const QUrl url(QString::fromLatin1(build_settings::kInvitationLinkBase));
  // An unusable base gives an empty string, which callers can test for.
  if (!url.isValid() || url.host().isEmpty()) return {};
  // Path, query and fragment are dropped while scheme, host and port stay: a base with port 8443
  // and path /join keeps the port and loses /join. The result has no trailing slash, so a path can
  // be appended with its own.
  return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
      .toString(QUrl::StripTrailingSlash);
}

}  // namespace mervo
