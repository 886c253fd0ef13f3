/*
 * Opens, creates, edits and removes the accounts of this installation. One process-wide manager
 * holds the registry and the current account; it reaches databases, preferences and the own device
 * through a replaceable AccountStore, and the backend through AccountServerCalls. loadAccountInfos
 * has to run before a switch, because a switch looks its account up in the registry. The switch
 * writes and closes the previous database, clears the current account and then builds the new one
 * step by step. A new account first gets its database and key from createAccountInfoFromAccount,
 * and only then does addNewAccountToDb list it.
 */
#include "middleware/account_manager.h"

#include "database/account_generation.h"
#include "database/database_manager.h"
#include "database/providers/devices_db_provider.h"
#include "database/sqlite.h"
#include "functions/async.h"
#include "functions/logger.h"
#include "middleware/contact_manager.h"
#include "middleware/preferences/account_preferences.h"
#include "middleware/preferences/preferences_manager.h"
#include "middleware/settings/settings_manager.h"
#include "model/account.h"
#include "model/company_info.h"
#include "model/device.h"
#include "model/model_services.h"
#include "security/security_manager.h"

#include <map>

namespace mervo {

namespace {

const Logger accountManagerLogger(QStringLiteral("AccountManager"));

// The slot itself is returned by reference, so that instance() can fill it and resetForTests() can
// empty it.
std::unique_ptr<AccountManager>& accountManagerInstalled() {
  static std::unique_ptr<AccountManager> manager;
  return manager;
}

QString lastUsedAccountKey() {
  return QString::fromLatin1(AccountManager::kLastUsedAccount);
}

// Takes the place of a missing account service, so that _serverCalls can be used without a null
// check. Its false makes updateCurrentAccount and deleteCurrentAccount report failure.
class UnavailableServerCalls final : public AccountServerCalls {
 public:
  QCoro::Task<bool> updateAccount(std::shared_ptr<Account>, bool) override {
    accountManagerLogger.warning(QStringLiteral("updateAccount: no account service"));
    co_return false;
  }
  QCoro::Task<bool> deleteAccount() override {
    accountManagerLogger.warning(QStringLiteral("deleteAccount: no account service"));
    co_return false;
  }
};

// A registry save that fails only by returning false.
QCoro::Task<bool> saveRegistry(AccountInfoHandler& registry) {
  // Callers have already changed the registry in memory when they get here. An exception turned
  // into false lets them carry on and undo that change, as addNewAccountToDb does.
  try {
    const bool saved = co_await registry.saveAccountInfoMap();
    co_return saved;
  } catch (const std::exception& error) {
    accountManagerLogger.severe(QStringLiteral("saveAccountInfoMap: ") + exceptionText(error));
  }
  co_return false;
}

}  // namespace

// ---- The store

QCoro::Task<bool> AccountStore::writeAllDirtyObjects() {
  const bool written = co_await DatabaseManager::instance().writeAllDirtyObjects();
  co_return written;
}

// The shared pointer is taken by value and lives in the coroutine frame, so the database object
// outlasts the wait even when the account that held it is dropped.
QCoro::Task<> AccountStore::closeDatabase(std::shared_ptr<AccountDatabaseInstance> database) {
  co_await database->closeDatabase();
}

// The entry is taken by value: a registry entry that is changed or replaced during the wait does
// not alter this request.
QCoro::Task<std::shared_ptr<AccountDatabaseInstance>> AccountStore::databaseForAccount(
    AccountInfo info, bool forceNew) {
  auto database =
      co_await DatabaseManager::instance().databaseForAccount(std::move(info), forceNew);
  co_return database;
}

QCoro::Task<std::shared_ptr<Account>> AccountStore::loadAccount(
    std::shared_ptr<AccountDatabaseInstance> database) {
  auto account = co_await database->loadAccount();
  co_return account;
}

void AccountStore::reInitDatabaseProviders() {
  DatabaseManager::instance().reInitDatabaseProviders();
}

QCoro::Task<std::shared_ptr<AccountPreferences>> AccountStore::accountPreferences(
    AccountInfo info) {
  auto preferences = std::make_shared<AccountPreferences>();
  const bool bound = co_await preferences->initializeWithAccount(std::move(info));
  // Preferences that could not be bound to the account's database are dropped here, so callers
  // need only a null check and never hold an unbound object.
  if (!bound) preferences.reset();
  co_return preferences;
}

QCoro::Task<std::shared_ptr<Device>> AccountStore::loadLocalDevice() {
  auto device = co_await DevicesDbProvider::instance().loadLocalDevice();
  co_return device;
}

QCoro::Task<bool> AccountStore::saveAccount(std::shared_ptr<AccountDatabaseInstance> database,
                                            std::shared_ptr<Account> account, bool notify) {
  const bool saved = co_await database->saveAccount(std::move(account), notify);
  co_return saved;
}

QCoro::Task<bool> AccountStore::saveDevice(std::shared_ptr<AccountDatabaseInstance> database,
                                           std::shared_ptr<Device> device) {
  const bool saved = co_await database->saveDevice(std::move(device));
  co_return saved;
}

// ---- The manager

AccountManager& AccountManager::instance() {
  // Created on first use. A reference kept from before resetForTests points to a destroyed
  // manager, so callers should ask again instead of storing it.
  auto& manager = accountManagerInstalled();
  if (!manager) manager.reset(new AccountManager());
  return *manager;
}

void AccountManager::resetForTests() {
  accountManagerInstalled().reset();
}

AccountManager::AccountManager()
    : _store(std::make_shared<AccountStore>()),
      _serverCalls(std::make_shared<UnavailableServerCalls>()) {}

// Operations copy _store before they wait, so one that is already running finishes with the old
// store and a replacement counts from the next call on.
void AccountManager::setStore(std::shared_ptr<AccountStore> store) {
  _store = store ? std::move(store) : std::make_shared<AccountStore>();
}

void AccountManager::setServerCalls(std::shared_ptr<AccountServerCalls> calls) {
  _serverCalls = calls ? std::move(calls) : std::make_shared<UnavailableServerCalls>();
}

namespace {
// The hooks live outside the manager, so they survive resetForTests and can be registered before
// the first instance() call.
std::map<QString, std::function<void()>>& accountClearedHooks() {
  static std::map<QString, std::function<void()>> hooks;
  return hooks;
}
}  // namespace

void AccountManager::setCurrentAccountClearedHook(const QString& name, std::function<void()> hook) {
  if (hook) {
    accountClearedHooks()[name] = std::move(hook);
  } else {
    accountClearedHooks().erase(name);
  }
}

void AccountManager::clearCurrentAccount() {
  // The generation moves before anything else, so a hook that compares generations already sees
  // the old account as gone. The hooks come last and therefore find no current account.
  AccountGeneration::advance();
  _currentAccount.reset();
  // Over a copy: a hook may change the hooks.
  const auto hooks = accountClearedHooks();
  // Hooks run in the order of their names. One that an earlier hook removes during this pass still
  // runs, since the pass works on the copy. None is null, because setCurrentAccountClearedHook
  // erases instead of storing null.
  for (const auto& [name, hook] : hooks) hook();
}

QCoro::Task<> AccountManager::loadAccountInfos(bool loadKeys) {
  co_await _registry.loadAccountInfoMap(loadKeys);
  _requiresApplicationPasswordVerification = hasAccounts();
  // An empty registry leaves _primaryAccountId as it was. At a first start that means unset, and
  // themeForCurrentAccount then answers with the default theme.
  if (hasAccounts()) _primaryAccountId = _registry.primaryAccountId();
}

std::optional<QString> AccountManager::lastUsedAccountGuid() const {
  if (auto stored = PreferencesManager::instance().getString(lastUsedAccountKey())) return stored;
  return _registry.firstAccountGuid();
}

QCoro::Task<> AccountManager::setLastUsedAccountGuid(QString guid) {
  co_await PreferencesManager::instance().setString(lastUsedAccountKey(), guid);
}

bool AccountManager::couldSwitchToAccountWithGuid(const std::optional<QString>& guid) const {
  return guid && _registry.hasAccountWithGuid(*guid);
}

// The steps depend on each other and must keep their order. A false from the checks or from
// unsaved changes leaves the previous account current; a false while the database or the account
// record is loaded leaves none; a later one leaves the new account current but only partly set up.
// Switching to the account that is already open is no special case: it is written, closed and
// opened again.
QCoro::Task<bool> AccountManager::switchToAccountWithGuid(std::optional<QString> guid) {
  accountManagerLogger.info(QStringLiteral("switchToAccountWithGuid: ") +
                            guid.value_or(QStringLiteral("null")));
  if (!guid) {
    accountManagerLogger.severe(QStringLiteral("switchToAccountWithGuid: No guid!"));
    co_return false;
  }
  const std::shared_ptr<AccountInfo> info = _registry.accountInfoWithGuid(*guid);
  if (!info) {
    accountManagerLogger.severe(QStringLiteral("switchToAccountWithGuid: No accountInfo!"));
    co_return false;
  }
  // The store and the entry stay alive across every wait, whatever is replaced meanwhile.
  const std::shared_ptr<AccountStore> store = _store;
  try {
    // A copy, because _currentAccount may change during the waits below, while the database that
    // is closed must be the one that was checked here.
    const std::shared_ptr<Account> previous = _currentAccount;
    // At a first start, or when the database is closed already, there is nothing to write and the
    // switch goes straight on to clearing.
    if (previous && previous->database() && previous->database()->isOpen()) {
      // A settings page still open holds its changes unwritten; the new account's settings
      // replace them.
      co_await SettingsManager::instance().flushPendingSettings();
      // The caches hold up to five seconds of changes of the previous account: they go into
      // its database before it closes. The re-binding below empties them, so while anything
      // cannot be written the previous account stays open.
      const bool written = co_await store->writeAllDirtyObjects();
      if (!written) {
        accountManagerLogger.severe(
            QStringLiteral("switchToAccountWithGuid: Unsaved changes - not switched!"));
        co_return false;
      }
      // Closing has to follow the write above, which needs the previous database still open.
      co_await store->closeDatabase(previous->database());
    }
    // Cleared before the new database is opened: from here until the new account is set, readers
    // of currentAccount() get null and not an account whose database is closed.
    clearCurrentAccount();

    accountManagerLogger.info(QStringLiteral("switchToAccountWithGuid: getDatabase"));
    // With forceNew false the account's existing database is asked for; only
    // createAccountInfoFromAccount passes true.
    const auto database = co_await store->databaseForAccount(*info, false);
    if (!database) {
      accountManagerLogger.severe(QStringLiteral("switchToAccountWithGuid: No DB!"));
      co_return false;
    }
    const std::shared_ptr<Account> account = co_await store->loadAccount(database);
    if (!account) {
      accountManagerLogger.severe(QStringLiteral("switchToAccountWithGuid: No account!"));
      co_return false;
    }
    // The database is attached before the account becomes current, so whoever reads
    // currentAccount() after this point can save through it, as saveCurrentAccountToDb does.
    account->setDatabase(database);
    _currentAccount = account;

    // Stored before preferences, settings and device are loaded, so a failure in one of those
    // still leaves this GUID as the one used last.
    co_await setLastUsedAccountGuid(*guid);
    accountManagerLogger.info(QStringLiteral("switchToAccountWithGuid: Account ") + *guid);
    // The providers are renewed once the new account is current and before the own device is read
    // through DevicesDbProvider below.
    store->reInitDatabaseProviders();

    accountManagerLogger.info(QStringLiteral("switchToAccountWithGuid: Initialize AccountPrefs"));
    const auto preferences = co_await store->accountPreferences(*info);
    if (!preferences) {
      accountManagerLogger.severe(QStringLiteral("switchToAccountWithGuid: No prefs!"));
      co_return false;
    }
    // The preferences are attached before initializeSettings runs, so the settings are set up with
    // the new account's preferences in place.
    account->setAccountPreferences(preferences);

    accountManagerLogger.info(QStringLiteral("switchToAccountWithGuid: initializeSettings"));
    co_await SettingsManager::instance().initializeSettings();

    const std::shared_ptr<Device> device = co_await store->loadLocalDevice();
    if (!device) {
      accountManagerLogger.severe(QStringLiteral("switchToAccountWithGuid: No device!"));
      co_return false;
    }
    account->setOwnDevice(device);
    accountManagerLogger.info(QStringLiteral("switchToAccountWithGuid: Device ") + device->guid());

    accountManagerLogger.info(QStringLiteral("switchToAccountWithGuid: saveAccountList"));
    // An entry may have been registered before its account ID was known; the loaded record then
    // supplies it. An entry with no ID or an empty one takes the account's and the registry is
    // saved, while an entry that has one is left alone and costs no save.
    if (!info->accountId() || info->accountId()->isEmpty()) {
      info->setAccountId(account->accountId());
      const bool saved = co_await saveRegistry(_registry);
      if (!saved) {
        accountManagerLogger.severe(
            QStringLiteral("switchToAccountWithGuid: Could not saveAccountInfoMap!"));
        co_return false;
      }
    }
    co_return true;
  } catch (const std::exception& error) {
    accountManagerLogger.severe(QStringLiteral("switchToAccountWithGuid: Error: ") +
                                exceptionText(error));
  }
  co_return false;
}

QCoro::Task<bool> AccountManager::addNewAccount(AccountInfo info) {
  _registry.addAccount(std::make_shared<AccountInfo>(std::move(info)));
  const bool saved = co_await saveRegistry(_registry);
  co_return saved;
}

QCoro::Task<std::optional<AccountInfo>> AccountManager::addNewAccountToDb(
    std::shared_ptr<Account> account, std::shared_ptr<Device> device,
    std::optional<AesCrypto> localCrypto) {
  const std::optional<AccountInfo> info =
      co_await createAccountInfoFromAccount(account, device, localCrypto);
  if (!info) co_return std::nullopt;
  // Looked up before addNewAccount, which replaces an entry of the same GUID; afterwards the old
  // one could no longer be found.
  const std::shared_ptr<AccountInfo> replaced = _registry.accountInfoWithGuid(info->guid());
  const bool saved = co_await addNewAccount(*info);
  if (!saved) {
    // An entry that is not stored would be gone at the next start, with its database.
    if (replaced) {
      _registry.addAccount(replaced);
    } else {
      _registry.removeAccountWithGuid(info->guid());
    }
    accountManagerLogger.severe(QStringLiteral("addNewAccountToDb: could not save account list"));
    co_return std::nullopt;
  }
  co_return info;
}

QCoro::Task<bool> AccountManager::removeAccountWithGuid(QString guid) {
  // Only the registry is changed here. The open account stays current even when it is the one
  // removed.
  _registry.removeAccountWithGuid(guid);
  const bool saved = co_await saveRegistry(_registry);
  co_return saved;
}

QCoro::Task<bool> AccountManager::deleteCurrentAccount() {
  if (!_currentAccount) co_return false;
  // The copy keeps the service alive until it has answered, even if setServerCalls replaces it
  // meanwhile.
  const std::shared_ptr<AccountServerCalls> calls = _serverCalls;
  const bool deleted = co_await calls->deleteAccount();
  co_return deleted;
}

QCoro::Task<bool> AccountManager::deleteLocalAccountList() {
  // The entries are copied out first, since the registry may change during the waits below and
  // that would invalidate an iteration over its map.
  std::vector<std::shared_ptr<AccountInfo>> entries;
  for (const auto& [guid, info] : _registry.accountInfoMap()) entries.push_back(info);
  // May be null, in which case the backup password entries are skipped.
  SecureStringStorage* secure = identityServices().secureStorage.get();
  for (const auto& info : entries) {
    co_await info->deleteMyCrypto();
    if (secure)
      co_await secure->deleteString(
          DataAndStorageSettingsManager::backupPasswordEntryName(info->guid()));
  }
  auto& preferences = PreferencesManager::instance();
  co_await preferences.removeEntry(lastUsedAccountKey());
  // Called through a copy, so that replacing the cleaner during the wait cannot destroy the
  // function that is running. Without a cleaner the application data stays.
  if (const auto cleaner = _emptyApplicationDataDirectory) co_await cleaner();
  // The registry's own store.
  const QString registryKey = QString::fromLatin1(AccountInfoHandler::kPreferenceKey);
  // The registry is removed from the identity services' preference store if there is one, else
  // from the general preferences. This last removal alone decides the result; the steps before it
  // do not enter into it.
  if (const std::shared_ptr<PreferenceStore> registryStore = identityServices().preferences) {
    const bool removed = co_await registryStore->removeEntry(registryKey);
    co_return removed;
  }
  const bool removed = co_await preferences.removeEntry(registryKey);
  co_return removed;
}

QCoro::Task<bool> AccountManager::saveCurrentAccountToDb(bool notify) {
  const std::shared_ptr<Account> account = _currentAccount;
  if (!account) {
    accountManagerLogger.severe(QStringLiteral("No Current Account"));
    co_return false;
  }
  // An account set through setCurrentAccountForTests may have no database; that is a plain false
  // without a log line.
  const std::shared_ptr<AccountDatabaseInstance> database = account->database();
  if (!database) co_return false;
  const std::shared_ptr<AccountStore> store = _store;
  try {
    const bool saved = co_await store->saveAccount(database, account, notify);
    co_return saved;
  } catch (const std::exception& error) {
    // SqliteError, or DatabaseError for a closed database.
    accountManagerLogger.severe(QStringLiteral("saveCurrentAccountToDb: ") + exceptionText(error));
  }
  co_return false;
}

// Works in the order save, send, index, notify, and stops at the first failure. False therefore
// does not mean that nothing happened: after a failed send the edited data is already in the
// database and in the open account.
QCoro::Task<bool> AccountManager::updateCurrentAccount(std::shared_ptr<Account> edited,
                                                       bool profileImageChanged,
                                                       bool profileImageDeleted) {
  const std::shared_ptr<Account> account = _currentAccount;
  if (!account) {
    accountManagerLogger.severe(QStringLiteral("updateCurrentAccount: No Current account"));
    co_return false;
  }
  // An empty nickname is ignored, so a nickname can be changed but not cleared. The encrypted form
  // belongs to the old value and has to go with it.
  if (edited->nickname() && !edited->nickname()->isEmpty()) {
    account->setNickname(edited->nickname());
    account->setNicknameEncrypted(std::nullopt);
  }
  // An image of zero or one byte counts as no image: the old one and its encrypted form then stay.
  if (edited->profileImage() && edited->profileImage()->size() > 1) {
    account->setProfileImage(edited->profileImage());
    account->setProfileImageEncrypted(std::nullopt);
  }
  // For these four fields absent means unchanged, while an empty string is a value: an edited
  // lastname of "" clears it, unlike an empty nickname above.
  if (edited->firstname()) account->setFirstname(edited->firstname());
  if (edited->lastname()) account->setLastname(edited->lastname());
  if (edited->phone()) account->setPhone(edited->phone());
  if (edited->email()) account->setEmail(edited->email());

  const std::shared_ptr<OwnContactEntries> contacts = _contacts;
  // Looked up before the save, so that the GUID is stored with the account record. One already
  // known is not asked for again.
  if (!account->cieGuid() && contacts) {
    const QString guid = account->guid();
    std::optional<QString> entryGuid = co_await contacts->getCieForContactGuid(guid);
    account->setCieGuid(std::move(entryGuid));
  }

  // Unsaved data is never published: the account record is the source of the index entry and
  // of the profile messages.
  const bool saved = co_await saveCurrentAccountToDb(true);
  if (!saved) {
    accountManagerLogger.severe(QStringLiteral("updateCurrentAccount: Could not save account!"));
    co_return false;
  }
  const std::shared_ptr<AccountServerCalls> calls = _serverCalls;
  const bool sent = co_await calls->updateAccount(account, profileImageChanged);
  if (!sent) {
    accountManagerLogger.severe(
        QStringLiteral("updateCurrentAccount: Could not send account data!"));
    co_return false;
  }

  // Without installed contact entries this stays false, and the update ends as failed although it
  // has been saved and sent.
  bool indexed = false;
  if (contacts) indexed = co_await contacts->updateLocalContactEntry(account, true, true, true);
  if (!indexed) {
    accountManagerLogger.severe(QStringLiteral("updateCurrentAccount: Could not update PIE!"));
    co_return false;
  }

  // The queue is optional: without it the update still succeeds. What the two calls return does
  // not affect the result either.
  if (const std::shared_ptr<ProfileUpdateQueue> queue = _profileQueue) {
    co_await queue->addOutgoingUpdateProfileMessage(profileImageChanged);
    if (profileImageDeleted) co_await queue->addOutgoingDeleteProfileImageMessage();
  } else {
    accountManagerLogger.warning(QStringLiteral("updateCurrentAccount: no outgoing queue"));
  }
  co_return true;
}

// The key is kept in the registry entry and not in the account, so an open account without an
// entry has no key here.
std::optional<AesCrypto> AccountManager::currentAccountCrypto() const {
  if (!_currentAccount) return std::nullopt;
  const auto info = _registry.accountInfoWithGuid(_currentAccount->guid());
  if (!info) return std::nullopt;
  return info->localCrypto();
}

AppTheme AccountManager::defaultTheme() {
  return AppTheme::defaultTheme();
}

AppTheme AccountManager::themeForCurrentAccount() const {
  if (!_primaryAccountId) return defaultTheme();
  if (_currentAccount && _currentAccount->companyInfo() &&
      _currentAccount->companyInfo()->appTheme()) {
    return *_currentAccount->companyInfo()->appTheme();
  }
  return defaultTheme();
}

// ---- Creating an account

QCoro::Task<std::optional<AccountInfo>> createAccountInfoFromAccount(
    std::shared_ptr<Account> account, std::shared_ptr<Device> device,
    std::optional<AesCrypto> localCrypto) {
  const std::shared_ptr<AccountStore> store = AccountManager::instance().store();
  AccountInfo info(account->guid());
  info.setAccountId(account->accountId());
  // Must be read before the key is generated below, as localCrypto is set from then on. Called
  // without a key this is true and a new database is made; called with one it is false.
  const bool forceNew = !localCrypto;
  if (!localCrypto) {
    QByteArray iv = AesCrypto::generateNewIV();
    if (iv.isEmpty()) iv = QByteArray(16, '\0');
    localCrypto = AesCrypto(AesCrypto::generateNewAesKey(), iv);
  }
  info.setLocalCrypto(localCrypto);

  try {
    const auto database = co_await store->databaseForAccount(info, forceNew);
    if (!database) {
      accountManagerLogger.severe(QStringLiteral("CAIFA: Could not create Account DB"));
      co_return std::nullopt;
    }
    accountManagerLogger.fine(QStringLiteral("createAccountInfoFromAccount: saveAccount"));
    bool accountSaved = false;
    // The inner try turns a thrown database error into accountSaved = false, so a throw and a
    // plain false leave through the same exit below.
    try {
      accountSaved = co_await store->saveAccount(database, account, true);
    } catch (const std::exception& error) {
      accountManagerLogger.warning(QStringLiteral("createAccountInfoFromAccount: ") +
                                   exceptionText(error));
    }
    if (!accountSaved) {
      accountManagerLogger.severe(QStringLiteral("CAIFA: could not save account"));
      co_return std::nullopt;
    }
    account->setDatabase(database);

    accountManagerLogger.fine(QStringLiteral("createAccountInfoFromAccount: initialize Prefs"));
    const auto preferences = co_await store->accountPreferences(info);
    if (!preferences) {
      accountManagerLogger.severe(QStringLiteral("CAIFA: could not initialize prefs"));
      co_return std::nullopt;
    }
    account->setAccountPreferences(preferences);

    accountManagerLogger.fine(QStringLiteral("createAccountInfoFromAccount: saveDevice"));
    // Set before the save, so that the stored record carries the mark of this device.
    device->setIsThisDevice(true);
    bool deviceSaved = false;
    try {
      deviceSaved = co_await store->saveDevice(database, device);
    } catch (const std::exception& error) {
      accountManagerLogger.warning(QStringLiteral("createAccountInfoFromAccount: ") +
                                   exceptionText(error));
    }
    if (!deviceSaved) {
      accountManagerLogger.severe(QStringLiteral("CAIFA: could not save device"));
      co_return std::nullopt;
    }
    account->setOwnDevice(device);
  } catch (const std::exception& error) {
    accountManagerLogger.severe(QStringLiteral("CAIFA: ") + exceptionText(error));
    co_return std::nullopt;
  }

  accountManagerLogger.fine(QStringLiteral("createAccountInfoFromAccount: save Local Crypto"));
  // Without its key stored, the new database could never be opened again.
  const bool keySaved = co_await info.saveMyCrypto();
  if (!keySaved) {
    accountManagerLogger.severe(QStringLiteral("CAIFA: could not save local crypto"));
    co_return std::nullopt;
  }
  co_return info;
}

}  // namespace mervo
