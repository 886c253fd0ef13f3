// The accounts of this installation and the open one: the local account registry with each
// account's local key, the account used last, the strictly ordered switch that opens an account
// (database, account record, account preferences, settings, own device), registering new
// accounts, publishing profile edits, and deleting accounts.
#pragma once

#include "model/account_info.h"
#include "model/app_theme.h"
#include "security/aes_crypto.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mervo {

class Account;
class AccountDatabaseInstance;
class AccountPreferences;
class Contact;
class Device;

// The store's operations that opening and creating an account use; the default is the store
// itself. Failures are null or false; database errors may be thrown as SqliteError.
class AccountStore {
 public:
  virtual ~AccountStore() = default;
  // Writes what the caches hold dirty into the database they are bound to now.
  virtual QCoro::Task<bool> writeAllDirtyObjects();
  virtual QCoro::Task<> closeDatabase(std::shared_ptr<AccountDatabaseInstance> database);
  virtual QCoro::Task<std::shared_ptr<AccountDatabaseInstance>> databaseForAccount(AccountInfo info,
                                                                                   bool forceNew);
  virtual QCoro::Task<std::shared_ptr<Account>> loadAccount(
      std::shared_ptr<AccountDatabaseInstance> database);
  virtual void reInitDatabaseProviders();
  // Account preferences bound to the account's database; null when not bound.
  virtual QCoro::Task<std::shared_ptr<AccountPreferences>> accountPreferences(AccountInfo info);
  virtual QCoro::Task<std::shared_ptr<Device>> loadLocalDevice();
  virtual QCoro::Task<bool> saveAccount(std::shared_ptr<AccountDatabaseInstance> database,
                                        std::shared_ptr<Account> account, bool notify);
  virtual QCoro::Task<bool> saveDevice(std::shared_ptr<AccountDatabaseInstance> database,
                                       std::shared_ptr<Device> device);
};

// The account service's calls on the own account. Until one is installed both fail.
class AccountServerCalls {
 public:
  virtual ~AccountServerCalls() = default;
  // Publishes the encrypted profile, the image only when it changed.
  virtual QCoro::Task<bool> updateAccount(std::shared_ptr<Account> account,
                                          bool profileImageChanged) = 0;
  virtual QCoro::Task<bool> deleteAccount() = 0;
};

// The contact manager's entry of the own account in the local contacts and the private index.
class OwnContactEntries {
 public:
  virtual ~OwnContactEntries() = default;
  // The GUID of the contact's entry of the private contact index, if there is one.
  virtual QCoro::Task<std::optional<QString>> getCieForContactGuid(QString contactGuid) = 0;
  virtual QCoro::Task<bool> updateLocalContactEntry(std::shared_ptr<Contact> contact,
                                                    bool shouldStoreInPrivateIndex,
                                                    bool shouldNotify, bool shouldUpdateMap) = 0;
};

// The outgoing queue's profile messages, which tell the contacts about a changed profile.
class ProfileUpdateQueue {
 public:
  virtual ~ProfileUpdateQueue() = default;
  virtual QCoro::Task<bool> addOutgoingUpdateProfileMessage(bool profileImageChanged) = 0;
  virtual QCoro::Task<bool> addOutgoingDeleteProfileImageMessage() = 0;
};

class AccountManager {
 public:
  static constexpr char kLastUsedAccount[] = "LastUsedAccount";

  static AccountManager& instance();
  // A fresh instance replaces the process one; for tests.
  static void resetForTests();

  // Reads the registry (with loadKeys also every account's key from the secure storage); sets
  // whether the application password must be entered and the primary account ID.
  QCoro::Task<> loadAccountInfos(bool loadKeys);
  bool hasAccounts() const { return !_registry.accountInfoMap().empty(); }
  // "LastUsedAccount" (even when it names no registered account), else the first entry's GUID.
  std::optional<QString> lastUsedAccountGuid() const;
  QCoro::Task<> setLastUsedAccountGuid(QString guid);
  bool couldSwitchToAccountWithGuid(const std::optional<QString>& guid) const;
  // Opens the account; true when fully opened. Never throws.
  QCoro::Task<bool> switchToAccountWithGuid(std::optional<QString> guid);
  // Adds the entry (replacing one of its GUID) and saves the registry: the save's result.
  QCoro::Task<bool> addNewAccount(AccountInfo info);
  // The account's entry and database, then the registry; nothing when either fails.
  QCoro::Task<std::optional<AccountInfo>> addNewAccountToDb(
      std::shared_ptr<Account> account, std::shared_ptr<Device> device,
      std::optional<AesCrypto> localCrypto = std::nullopt);
  QCoro::Task<bool> removeAccountWithGuid(QString guid);
  // The backend's deletion of the open account; false without one.
  QCoro::Task<bool> deleteCurrentAccount();
  // Deletes every account's secure entries, "LastUsedAccount", the application data and the
  // registry preference; the registry in memory and the open account stay.
  QCoro::Task<bool> deleteLocalAccountList();
  // Applies edited profile data to the open account, saves and publishes it.
  QCoro::Task<bool> updateCurrentAccount(std::shared_ptr<Account> edited, bool profileImageChanged,
                                         bool profileImageDeleted);
  // False without an open account (logged) or database; a database error is false too.
  QCoro::Task<bool> saveCurrentAccountToDb(bool notify = true);
  std::optional<AesCrypto> currentAccountCrypto() const;
  // The default theme until a primary account ID is known; then the company theme, if any.
  AppTheme themeForCurrentAccount() const;
  static AppTheme defaultTheme();

  const std::shared_ptr<Account>& currentAccount() const { return _currentAccount; }
  // Makes `account` current without opening its database, for screens that only read it; for
  // tests.
  void setCurrentAccountForTests(std::shared_ptr<Account> account) {
    _currentAccount = std::move(account);
  }
  // Work that spans awaits sees the change through the account generation.
  void clearCurrentAccount();
  // Called whenever the current account is cleared (switch, wipe), after the generation has
  // moved on. A later hook of the same name replaces the earlier one; null removes it.
  static void setCurrentAccountClearedHook(const QString& name, std::function<void()> hook);
  bool requiresApplicationPasswordVerification() const {
    return _requiresApplicationPasswordVerification;
  }
  const std::optional<QString>& primaryAccountId() const { return _primaryAccountId; }
  AccountInfoHandler& accountInfoHandler() { return _registry; }
  const AccountInfoHandler& accountInfoHandler() const { return _registry; }

  // The neighbours; null restores the default (the store; calls that fail; nothing queued).
  void setStore(std::shared_ptr<AccountStore> store);
  std::shared_ptr<AccountStore> store() const { return _store; }
  void setServerCalls(std::shared_ptr<AccountServerCalls> calls);
  void setOwnContactEntries(std::shared_ptr<OwnContactEntries> contacts) {
    _contacts = std::move(contacts);
  }
  void setProfileUpdateQueue(std::shared_ptr<ProfileUpdateQueue> queue) {
    _profileQueue = std::move(queue);
  }
  void setApplicationDataCleaner(std::function<QCoro::Task<>()> cleaner) {
    _emptyApplicationDataDirectory = std::move(cleaner);
  }

 private:
  AccountManager();

  AccountInfoHandler _registry;
  std::shared_ptr<Account> _currentAccount;
  bool _requiresApplicationPasswordVerification = false;
  std::optional<QString> _primaryAccountId;
  std::shared_ptr<AccountStore> _store;
  std::shared_ptr<AccountServerCalls> _serverCalls;
  std::shared_ptr<OwnContactEntries> _contacts;
  std::shared_ptr<ProfileUpdateQueue> _profileQueue;
  std::function<QCoro::Task<>()> _emptyApplicationDataDirectory;
};

// The registry entry and database of a new account: a new local key unless one is given (a new
// database then replaces any of that GUID), the account, its preferences, its own device and
// its key in the secure storage. Nothing, after one "CAIFA: " line, when a step fails; the
// registry is not changed.
QCoro::Task<std::optional<AccountInfo>> createAccountInfoFromAccount(
    std::shared_ptr<Account> account, std::shared_ptr<Device> device,
    std::optional<AesCrypto> localCrypto = std::nullopt);

}  // namespace mervo
