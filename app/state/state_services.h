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
  virtual ~StateServices();

  // Settings (boolean keys such as "kHasPasscode", "kShouldShowOnlineStatus").
  virtual bool boolSetting(const QString& /*key*/, bool defaultValue) const;

  // Client configuration.
  virtual bool configurationComplete() const;
  virtual QString mainServerHost() const;

  // Device state: the online flag after a check of the host.
  virtual QCoro::Task<bool> checkConnectivity(QString /*host*/, bool /*killAutoUpdate*/,
                                              bool /*withAutoUpdate*/);
  // The online flag of the last check.
  virtual bool deviceOnline() const;

  // The current account.
  virtual bool hasCurrentAccount() const;

  // The authentication interceptor.
  virtual bool interceptorAvailable() const;
  virtual bool haveValidToken() const;
  virtual bool tokenExpired() const;
  virtual bool refreshFailed() const;
  virtual QCoro::Task<bool> restartInterceptor(QString /*caller*/);
  // Gives the interceptor the current account's credentials; false without an account or
  // device.
  virtual QCoro::Task<bool> initializeInterceptor();

  // User status, jobs, notifications.
  // Presence on resume and pause.
  virtual QCoro::Task<> reportOnlineStatus(bool /*online*/);
  // Publishes the own status as online or offline, as the user's setting says.
  virtual QCoro::Task<> publishOnlineStatus(bool /*show*/);
  virtual QCoro::Task<> queueStartBackendServices();
  // Whether the message long poll is neither running nor about to start.
  virtual bool longPollIdle() const;
  virtual QCoro::Task<> queueProcessOutgoing();
  virtual QCoro::Task<> queueConfigurationUpdate();
  virtual void restartJobQueue();
  virtual QCoro::Task<> clearPlatformNotifications();
  virtual QCoro::Task<> updateBadgeCount(int /*count*/);
  virtual void startFeedManager();

  // Start-up and account flows.
  virtual QCoro::Task<> setBoolSetting(QString /*key*/, bool /*value*/);
  virtual bool isBusinessTenant() const;
  virtual QCoro::Task<bool> loadConfigFromConfigServer();
  virtual QCoro::Task<> loadAccountInfos();
  virtual bool hasAccounts() const;
  virtual QString lastUsedAccountGuid() const;
  virtual bool registryKnows(const QString& /*accountGuid*/) const;
  // Halts the job, outgoing and incoming queues and suspends the interceptor.
  virtual void haltQueuesAndInterceptor();
  virtual QCoro::Task<bool> switchAccount(QString /*accountGuid*/);
  // Loads the account's stored company information into the MDM controller.
  virtual QCoro::Task<> loadCompanyInfoIntoMdm();
  virtual void initializeQueueRunners();
  virtual QCoro::Task<> queueStartupJobs();
  virtual QCoro::Task<> refreshChatList();
  virtual QCoro::Task<> refreshCompanyData();
  virtual void applyAccountTheme();
  virtual void selectChatsTab();
  // The unread received messages of all chats, counted in the store.
  virtual QCoro::Task<int> totalUnreadCount();

  // GONE handling and account deletion.
  // The catalogue of the user's active locale; null gives the English texts.
  virtual QCoro::Task<std::shared_ptr<const TextCatalogue>> loadActiveCatalogue();
  virtual void suspendInterceptor();
  virtual void haltJobQueue();
  // The current account's device name, else the computer's name, else "??".
  virtual QString deviceName() const;
  virtual std::optional<QString> deviceGuid() const;
  virtual std::optional<QString> currentAccountGuid() const;
  // The backend's account deletion; false without a current account.
  virtual QCoro::Task<bool> deleteAccountOnServer();
  // The wipe's steps for the current account.
  virtual QCoro::Task<> destroyCurrentDatabase();
  virtual QCoro::Task<> deleteAttachmentsOfCurrentAccount();
  virtual QCoro::Task<bool> removeAccountFromRegistry(QString /*accountGuid*/);
  virtual QCoro::Task<> removeLastUsedAccountPreference();
  virtual void clearCurrentAccount();

  // A modal alert with one button on the root navigator; ends when it is pressed and answers
  // true, or at once with false when there is no navigator to show it on.
  virtual QCoro::Task<bool> showAlert(QString /*title*/, QString /*message*/,
                                      QString /*buttonTitle*/);

  // Invitation links and chats.
  virtual QString invitationLinkBase() const;
  virtual QCoro::Task<> processInvitation(QString /*link*/);
  virtual bool haveChatWithGuid(const QString& /*guid*/) const;
  // A new confirmed private chat with the contact, its last-message date now; false when the
  // contact is neither stored nor found.
  virtual QCoro::Task<bool> addConfirmedPrivateChat(QString /*contactGuid*/);

  static StateServices& instance();
  // Installs the services (nullptr restores the defaults); not owned.
  static void setInstance(StateServices* services);
};

}  // namespace mervo
