// The application state machine's services as this program provides them: settings,
// configuration, device state, the MDM controller, the store and the tray from their real
// modules; the accounts from the account manager; the authentication interceptor; the queue
// runners, chats and invitations answer "nothing there" until their subsystems exist.
#pragma once

#include "state/state_services.h"

#include <memory>

namespace mervo {

// Makes the preference store and the secure storage the ones the account model uses (its
// registry and keys); the other identity services stay as installed.
void installIdentityStores();

// Installs what the chat and message model reads from here: the installed text catalogue, the
// account directories and the chat-list texts of the store.
void installModelServices();

// Makes the account manager and the settings store the sources that the lower layers and the
// application core read (the current account, the settings, the selected locale, the theme
// mode and the text theme).
void installManagerServices();
void uninstallManagerServices();

class AccountServerCalls;
class NewAccountRegistry;
// The account manager's calls to the account service, as installManagerServices installs them.
std::shared_ptr<AccountServerCalls> makeAccountServiceCalls();
// The account manager's registry as a registration uses it.
std::shared_ptr<NewAccountRegistry> makeNewAccountRegistry();

class AppStateServices : public StateServices {
 public:
  AppStateServices();
  ~AppStateServices() override;

  bool boolSetting(const QString& key, bool defaultValue) const override;
  QCoro::Task<> setBoolSetting(QString key, bool value) override;
  QCoro::Task<> clearPlatformNotifications() override;

  bool configurationComplete() const override;
  QString mainServerHost() const override;
  bool isBusinessTenant() const override;
  QCoro::Task<bool> loadConfigFromConfigServer() override;

  QCoro::Task<bool> checkConnectivity(QString host, bool killAutoUpdate,
                                      bool withAutoUpdate) override;
  bool deviceOnline() const override;

  bool hasCurrentAccount() const override;
  std::optional<QString> currentAccountGuid() const override;
  QCoro::Task<> loadAccountInfos() override;
  bool hasAccounts() const override;
  QString lastUsedAccountGuid() const override;
  bool registryKnows(const QString& guid) const override;
  QCoro::Task<bool> switchAccount(QString accountGuid) override;
  // The opened account's stored company information.
  QCoro::Task<> loadCompanyInfoIntoMdm() override;
  void applyAccountTheme() override;
  void selectChatsTab() override;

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
  bool longPollIdle() const override;
  QCoro::Task<> queueProcessOutgoing() override;
  QCoro::Task<> queueConfigurationUpdate() override;
  void restartJobQueue() override;
  void haltJobQueue() override;

  // The chat controller.
  QCoro::Task<> refreshChatList() override;
  QCoro::Task<> refreshCompanyData() override;
  void startFeedManager() override;
  QCoro::Task<int> totalUnreadCount() override;
  bool haveChatWithGuid(const QString& guid) const override;
  QCoro::Task<bool> addConfirmedPrivateChat(QString contactGuid) override;

  QCoro::Task<> updateBadgeCount(int count) override;
  QCoro::Task<std::shared_ptr<const TextCatalogue>> loadActiveCatalogue() override;
  QString deviceName() const override;
  std::optional<QString> deviceGuid() const override;
  // The backend's deletion of the current account; false without one.
  QCoro::Task<bool> deleteAccountOnServer() override;
  QCoro::Task<> destroyCurrentDatabase() override;
  QCoro::Task<> deleteAttachmentsOfCurrentAccount() override;
  QCoro::Task<bool> removeAccountFromRegistry(QString accountGuid) override;
  QCoro::Task<> removeLastUsedAccountPreference() override;
  void clearCurrentAccount() override;
  QCoro::Task<bool> showAlert(QString title, QString message, QString buttonTitle) override;
  QString invitationLinkBase() const override;
  QCoro::Task<> processInvitation(QString link) override;
};

}  // namespace mervo
