// A recording stand-in for the subsystems the application state machine calls.
#pragma once

#include "state/state_services.h"

#include <QSet>

#include <QMap>
#include <QStringList>

namespace mervo::test {

// Scripted answers and a call log behind the StateServices interface. The defaults describe a
// signed-in, online application with a valid token, whose interceptor can neither be restarted nor
// initialized until a test says so. Set the fields before the call that reads them; they can be
// changed between calls.
class FakeStateServices : public StateServices {
 public:
  // Out of line: the fake compiles once, not in each test source.
  FakeStateServices();
  ~FakeStateServices() override;

  // Keys missing here give the caller's own default, so a test lists just the settings it cares
  // about.
  QMap<QString, bool> settings;
  // Read by both configurationComplete and interceptorAvailable.
  bool complete = true;
  bool online = true;
  // Whether there is a current account; separate from `accounts`, which is about the registry.
  // clearCurrentAccount sets it to false.
  bool account = true;
  bool validToken = true;
  bool expired = false;
  bool failedRefresh = false;
  // Result of restartInterceptor; the attempt is logged with its caller either way.
  bool restartSucceeds = false;
  bool initSucceeds = false;
  // One entry per recorded action, oldest first: a fixed word, followed by the argument where
  // there is one, such as "switch 0:acc" or "badge 3". Tests compare these texts, so changing a
  // wording breaks them.
  QStringList calls;
  // Counts checkConnectivity calls apart from `calls`, so it keeps its value when a test clears
  // the log.
  int connectivityChecks = 0;

  bool boolSetting(const QString& key, bool defaultValue) const override;
  bool configurationComplete() const override;
  QString mainServerHost() const override;
  QCoro::Task<bool> checkConnectivity(QString host, bool kill, bool withAuto) override;
  bool deviceOnline() const override;
  bool hasCurrentAccount() const override;
  bool interceptorAvailable() const override;
  bool haveValidToken() const override;
  bool tokenExpired() const override;
  bool refreshFailed() const override;
  QCoro::Task<bool> restartInterceptor(QString caller) override;
  QCoro::Task<bool> initializeInterceptor() override;
  QCoro::Task<> reportOnlineStatus(bool isOnline) override;
  QCoro::Task<> publishOnlineStatus(bool show) override;
  QCoro::Task<> queueStartBackendServices() override;
  bool pollIdle = false;
  bool longPollIdle() const override;
  QCoro::Task<> queueProcessOutgoing() override;
  QCoro::Task<> queueConfigurationUpdate() override;
  void restartJobQueue() override;
  QCoro::Task<> clearPlatformNotifications() override;
  QCoro::Task<> updateBadgeCount(int count) override;
  void startFeedManager() override;

  bool configLoads = true;
  // Whether the registry holds accounts; removeAccountFromRegistry sets it to false.
  bool accounts = true;
  bool switchSucceeds = true;
  QCoro::Task<bool> loadConfigFromConfigServer() override;
  bool hasAccounts() const override;
  QString lastUsedAccountGuid() const override;
  bool registryKnows(const QString& guid) const override;
  QCoro::Task<bool> switchAccount(QString guid) override;
  QCoro::Task<> loadCompanyInfoIntoMdm() override;
  QCoro::Task<> loadAccountInfos() override;

  // GONE handling, account deletion, links and chats.
  QString lastUsedGuid = QStringLiteral("0:acc");
  bool serverDeletes = true;
  // Guids for which haveChatWithGuid says yes; filled by the test alone.
  QSet<QString> chats;
  // Result of addConfirmedPrivateChat.
  bool contactFound = true;
  void suspendInterceptor() override;
  void haltJobQueue() override;
  QString deviceName() const override;
  std::optional<QString> deviceGuid() const override;
  std::optional<QString> currentAccountGuid() const override;
  QCoro::Task<bool> deleteAccountOnServer() override;
  QCoro::Task<> destroyCurrentDatabase() override;
  QCoro::Task<> deleteAttachmentsOfCurrentAccount() override;
  QCoro::Task<bool> removeAccountFromRegistry(QString guid) override;
  QCoro::Task<> removeLastUsedAccountPreference() override;
  void clearCurrentAccount() override;
  // On the root navigator through the alert service, as the application shows it.
  QCoro::Task<bool> showAlert(QString title, QString message, QString button) override;
  QString invitationLinkBase() const override;
  QCoro::Task<> processInvitation(QString link) override;
  bool haveChatWithGuid(const QString& guid) const override;
  QCoro::Task<bool> addConfirmedPrivateChat(QString guid) override;
  void selectChatsTab() override;
};

}  // namespace mervo::test
