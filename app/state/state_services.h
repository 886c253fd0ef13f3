// What the application state machine needs of the subsystems above and beside it (settings,
// configuration, device state, the authentication interceptor, the job queue, the user-status
// service). Those install an implementation; until then, and in tests, the defaults or fakes
// answer. The defaults do nothing and report "nothing there".
#pragma once

#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace mervo {

class TextCatalogue;

class StateServices {
 public:
  virtual ~StateServices() = default;

  // Settings (boolean keys such as "kHasPasscode", "kShouldShowOnlineStatus").
  virtual bool boolSetting(const QString& /*key*/, bool defaultValue) const { return defaultValue; }

  // Client configuration.
  virtual bool configurationComplete() const { return false; }
  virtual QString mainServerHost() const { return {}; }

  // Device state: the online flag after a check of the host.
  virtual QCoro::Task<bool> checkConnectivity(QString /*host*/, bool /*killAutoUpdate*/,
                                              bool /*withAutoUpdate*/) {
    co_return false;
  }
  // The online flag of the last check.
  virtual bool deviceOnline() const { return false; }

  // The current account.
  virtual bool hasCurrentAccount() const { return false; }

  // The authentication interceptor.
  virtual bool interceptorAvailable() const { return false; }
  virtual bool haveValidToken() const { return false; }
  virtual bool tokenExpired() const { return false; }
  virtual bool refreshFailed() const { return false; }
  virtual QCoro::Task<bool> restartInterceptor(QString /*caller*/) { co_return false; }
  // Gives the interceptor the current account's credentials; false without an account or
  // device.
  virtual QCoro::Task<bool> initializeInterceptor() { co_return false; }

  // User status, jobs, notifications.
  // Presence on resume and pause.
  virtual QCoro::Task<> reportOnlineStatus(bool /*online*/) { co_return; }
  // Publishes the own status as online or offline, as the user's setting says.
  virtual QCoro::Task<> publishOnlineStatus(bool /*show*/) { co_return; }
  virtual QCoro::Task<> queueStartBackendServices() { co_return; }
  // Whether the message long poll is neither running nor about to start.
  virtual bool longPollIdle() const { return false; }
  virtual QCoro::Task<> queueProcessOutgoing() { co_return; }
  virtual QCoro::Task<> queueConfigurationUpdate() { co_return; }
  virtual void restartJobQueue() {}
  virtual QCoro::Task<> clearPlatformNotifications() { co_return; }
  virtual QCoro::Task<> updateBadgeCount(int /*count*/) { co_return; }
  virtual void startFeedManager() {}

  // Start-up and account flows.
  virtual QCoro::Task<> setBoolSetting(QString /*key*/, bool /*value*/) { co_return; }
  virtual bool isBusinessTenant() const { return false; }
  virtual QCoro::Task<bool> loadConfigFromConfigServer() { co_return false; }
  virtual QCoro::Task<> loadAccountInfos() { co_return; }
  virtual bool hasAccounts() const { return false; }
  virtual QString lastUsedAccountGuid() const { return {}; }
  virtual bool registryKnows(const QString& /*accountGuid*/) const { return false; }
  // Halts the job, outgoing and incoming queues and suspends the interceptor.
  virtual void haltQueuesAndInterceptor() {}
  virtual QCoro::Task<bool> switchAccount(QString /*accountGuid*/) { co_return false; }
  // Loads the account's stored company information into the MDM controller.
  virtual QCoro::Task<> loadCompanyInfoIntoMdm() { co_return; }
  virtual void initializeQueueRunners() {}
  virtual QCoro::Task<> queueStartupJobs() { co_return; }
  virtual QCoro::Task<> refreshChatList() { co_return; }
  virtual QCoro::Task<> refreshCompanyData() { co_return; }
  virtual void applyAccountTheme() {}
  virtual void selectChatsTab() {}
  // The unread received messages of all chats, counted in the store.
  virtual QCoro::Task<int> totalUnreadCount() { co_return 0; }

  // GONE handling and account deletion.
  // The catalogue of the user's active locale; null gives the English texts.
  virtual QCoro::Task<std::shared_ptr<const TextCatalogue>> loadActiveCatalogue() {
    co_return std::shared_ptr<const TextCatalogue>();
  }
  virtual void suspendInterceptor() {}
  virtual void haltJobQueue() {}
  // The current account's device name, else the computer's name, else "??".
  virtual QString deviceName() const { return QStringLiteral("??"); }
  virtual std::optional<QString> deviceGuid() const { return std::nullopt; }
  virtual std::optional<QString> currentAccountGuid() const { return std::nullopt; }
  // The backend's account deletion; false without a current account.
  virtual QCoro::Task<bool> deleteAccountOnServer() { co_return false; }
  // The wipe's steps for the current account.
  virtual QCoro::Task<> destroyCurrentDatabase() { co_return; }
  virtual QCoro::Task<> deleteAttachmentsOfCurrentAccount() { co_return; }
  virtual QCoro::Task<bool> removeAccountFromRegistry(QString /*accountGuid*/) { co_return false; }
  virtual QCoro::Task<> removeLastUsedAccountPreference() { co_return; }
  virtual void clearCurrentAccount() {}

  // A modal alert with one button on the root navigator; ends when it is pressed and answers
  // true, or at once with false when there is no navigator to show it on.
  virtual QCoro::Task<bool> showAlert(QString /*title*/, QString /*message*/,
                                      QString /*buttonTitle*/) {
    co_return false;
  }

  // Invitation links and chats.
  virtual QString invitationLinkBase() const { return {}; }
  virtual QCoro::Task<> processInvitation(QString /*link*/) { co_return; }
  virtual bool haveChatWithGuid(const QString& /*guid*/) const { return false; }
  // A new confirmed private chat with the contact, its last-message date now; false when the
  // contact is neither stored nor found.
  virtual QCoro::Task<bool> addConfirmedPrivateChat(QString /*contactGuid*/) { co_return false; }

  static StateServices& instance();
  // Installs the services (nullptr restores the defaults); not owned.
  static void setInstance(StateServices* services);
};

}  // namespace mervo
