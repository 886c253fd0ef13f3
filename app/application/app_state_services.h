// The application state machine's services as this program provides them: settings,
// configuration, device state, the MDM controller, the store and the tray from their real
// modules; the account registry and switch over the store until the account manager exists;
// the authentication interceptor; the queue runners, chats and invitations answer "nothing
// there" until their subsystems exist.
#pragma once

#include "database/store_hooks.h"
#include "model/account_info.h"
#include "state/state_services.h"

#include <memory>

namespace mervo {

// Makes the preference store and the secure storage the ones the account model uses (its
// registry and keys); the other identity services stay as installed.
void installIdentityStores();

class LocalAccounts;
// Installs what the chat and message model reads from here: the current account's local key,
// the installed text catalogue, the account directories and the chat-list texts of the store.
void installModelServices(const LocalAccounts* accounts);

// The local account registry and the current account, over the registry of the model and the
// database manager.
class LocalAccounts : public CurrentAccountSource {
 public:
  QCoro::Task<> loadAccountInfos(bool loadKeys);
  bool registryKnows(const QString& guid) const;
  // "LastUsedAccount", else the registry's first GUID.
  QString lastUsedAccountGuid() const;
  // Closes the current database, opens the account's (its key from the secure storage) and
  // makes it current; false when it cannot be opened.
  QCoro::Task<bool> switchToAccountWithGuid(QString guid);
  QCoro::Task<bool> removeAccountWithGuid(QString guid);
  void clearCurrentAccount();
  std::optional<AesCrypto> currentAccountCrypto() const;

  bool hasCurrentAccount() const override { return _current != nullptr; }
  std::optional<QString> currentAccountGuid() const override;
  std::shared_ptr<AccountDatabaseInstance> currentAccountDatabase() const override {
    return _currentDatabase;
  }
  bool hasAccounts() const override { return _hasAccounts; }

 private:
  AccountInfoHandler _registry;
  bool _hasAccounts = false;
  std::shared_ptr<AccountInfo> _current;
  std::shared_ptr<AccountDatabaseInstance> _currentDatabase;
};

class AppStateServices : public StateServices {
 public:
  AppStateServices();
  ~AppStateServices() override;

  LocalAccounts& accounts() { return _accounts; }

  bool boolSetting(const QString& key, bool defaultValue) const override;
  QCoro::Task<> setBoolSetting(QString key, bool value) override;

  bool configurationComplete() const override;
  QString mainServerHost() const override;
  bool isBusinessTenant() const override;
  QCoro::Task<bool> loadConfigFromConfigServer() override;

  QCoro::Task<bool> checkConnectivity(QString host, bool killAutoUpdate,
                                      bool withAutoUpdate) override;
  bool deviceOnline() const override;

  bool hasCurrentAccount() const override { return _accounts.hasCurrentAccount(); }
  std::optional<QString> currentAccountGuid() const override {
    return _accounts.currentAccountGuid();
  }
  QCoro::Task<> loadAccountInfos() override;
  bool hasAccounts() const override { return _accounts.hasAccounts(); }
  QString lastUsedAccountGuid() const override { return _accounts.lastUsedAccountGuid(); }
  bool registryKnows(const QString& guid) const override { return _accounts.registryKnows(guid); }
  QCoro::Task<bool> switchAccount(QString accountGuid) override;
  QCoro::Task<> loadCompanyInfoIntoMdm() override;

  bool interceptorAvailable() const override;
  bool haveValidToken() const override;
  bool tokenExpired() const override;
  bool refreshFailed() const override;
  QCoro::Task<bool> restartInterceptor(QString caller) override;
  // The current account's GUID and device, with the configurator's client secret.
  QCoro::Task<bool> initializeInterceptor() override;
  void suspendInterceptor() override;
  void haltQueuesAndInterceptor() override;
  // Presence on resume and pause through the user-status service.
  QCoro::Task<> reportOnlineStatus(bool online) override;
  // The own status through the user-status service, once an account is ready.
  QCoro::Task<> publishOnlineStatus(bool show) override;

  // The job queue and its spoolers.
  void initializeQueueRunners() override;
  QCoro::Task<> queueStartupJobs() override;
  QCoro::Task<> queueStartBackendServices() override;
  QCoro::Task<> queueProcessOutgoing() override;
  QCoro::Task<> queueConfigurationUpdate() override;
  void restartJobQueue() override;
  void haltJobQueue() override;

  // The chat controller.
  QCoro::Task<> refreshChatList() override;
  QCoro::Task<int> totalUnreadCount() override;
  bool haveChatWithGuid(const QString& guid) const override;
  QCoro::Task<bool> addConfirmedPrivateChat(QString contactGuid) override;

  QCoro::Task<> updateBadgeCount(int count) override;
  QCoro::Task<std::shared_ptr<const TextCatalogue>> loadActiveCatalogue() override;
  QString deviceName() const override;
  // The backend's deletion of the current account; false without one.
  QCoro::Task<bool> deleteAccountOnServer() override;
  QCoro::Task<> destroyCurrentDatabase() override;
  QCoro::Task<> deleteAttachmentsOfCurrentAccount() override;
  QCoro::Task<bool> removeAccountFromRegistry(QString accountGuid) override;
  QCoro::Task<> removeLastUsedAccountPreference() override;
  void clearCurrentAccount() override { _accounts.clearCurrentAccount(); }
  QCoro::Task<bool> showAlert(QString title, QString message, QString buttonTitle) override;
  QString invitationLinkBase() const override;

 private:
  LocalAccounts _accounts;
};

}  // namespace mervo
