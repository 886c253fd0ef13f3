// A recording stand-in for the subsystems the application state machine calls.
#pragma once

#include "state/state_services.h"
#include "ui/widgets/alert_dialog.h"

#include <QSet>

#include <QMap>
#include <QStringList>

namespace mervo::test {

class FakeStateServices : public StateServices {
 public:
  FakeStateServices() { StateServices::setInstance(this); }
  ~FakeStateServices() override { StateServices::setInstance(nullptr); }

  QMap<QString, bool> settings;
  bool complete = true;
  bool online = true;
  bool account = true;
  bool validToken = true;
  bool expired = false;
  bool failedRefresh = false;
  bool restartSucceeds = false;
  bool initSucceeds = false;
  QStringList calls;
  int connectivityChecks = 0;

  bool boolSetting(const QString& key, bool defaultValue) const override {
    return settings.value(key, defaultValue);
  }
  bool configurationComplete() const override { return complete; }
  QString mainServerHost() const override { return QStringLiteral("main.example"); }
  QCoro::Task<bool> checkConnectivity(QString host, bool kill, bool withAuto) override {
    ++connectivityChecks;
    calls << QStringLiteral("check %1 kill=%2 auto=%3").arg(host).arg(kill).arg(withAuto);
    co_return online;
  }
  bool deviceOnline() const override { return online; }
  bool hasCurrentAccount() const override { return account; }
  bool interceptorAvailable() const override { return complete; }
  bool haveValidToken() const override { return validToken; }
  bool tokenExpired() const override { return expired; }
  bool refreshFailed() const override { return failedRefresh; }
  QCoro::Task<bool> restartInterceptor(QString caller) override {
    calls << "restart " + caller;
    co_return restartSucceeds;
  }
  QCoro::Task<bool> initializeInterceptor() override {
    calls << "initInterceptor";
    co_return initSucceeds;
  }
  QCoro::Task<> reportOnlineStatus(bool isOnline) override {
    calls << (isOnline ? "online" : "offline");
    co_return;
  }
  QCoro::Task<> publishOnlineStatus(bool show) override {
    calls << (show ? "showOnline" : "hideOnline");
    co_return;
  }
  QCoro::Task<> queueStartBackendServices() override {
    calls << "startBackendServices";
    co_return;
  }
  bool pollIdle = false;
  bool longPollIdle() const override { return pollIdle; }
  QCoro::Task<> queueProcessOutgoing() override {
    calls << "processOutgoing";
    co_return;
  }
  QCoro::Task<> queueConfigurationUpdate() override {
    calls << "configurationUpdate";
    co_return;
  }
  void restartJobQueue() override { calls << "restartJobs"; }
  QCoro::Task<> clearPlatformNotifications() override {
    calls << "clearNotifications";
    co_return;
  }
  QCoro::Task<> updateBadgeCount(int count) override {
    calls << QStringLiteral("badge %1").arg(count);
    co_return;
  }
  void startFeedManager() override { calls << "feeds"; }

  bool configLoads = true;
  bool accounts = true;
  bool switchSucceeds = true;
  QCoro::Task<bool> loadConfigFromConfigServer() override { co_return configLoads; }
  bool hasAccounts() const override { return accounts; }
  QString lastUsedAccountGuid() const override { return lastUsedGuid; }
  bool registryKnows(const QString& guid) const override { return accounts && !guid.isEmpty(); }
  QCoro::Task<bool> switchAccount(QString guid) override {
    calls << "switch " + guid;
    co_return switchSucceeds;
  }
  QCoro::Task<> loadCompanyInfoIntoMdm() override {
    calls << "mdm";
    co_return;
  }
  QCoro::Task<> loadAccountInfos() override {
    calls << "loadAccountInfos";
    co_return;
  }

  // GONE handling, account deletion, links and chats.
  QString lastUsedGuid = QStringLiteral("0:acc");
  bool serverDeletes = true;
  QSet<QString> chats;
  bool contactFound = true;
  void suspendInterceptor() override { calls << "suspendInterceptor"; }
  void haltJobQueue() override { calls << "haltJobs"; }
  QString deviceName() const override { return QStringLiteral("desk"); }
  std::optional<QString> deviceGuid() const override { return QStringLiteral("2:dev"); }
  std::optional<QString> currentAccountGuid() const override {
    if (!account) return std::nullopt;
    return QStringLiteral("0:acc");
  }
  QCoro::Task<bool> deleteAccountOnServer() override {
    calls << "deleteOnServer";
    co_return serverDeletes;
  }
  QCoro::Task<> destroyCurrentDatabase() override {
    calls << "destroyDatabase";
    co_return;
  }
  QCoro::Task<> deleteAttachmentsOfCurrentAccount() override {
    calls << "deleteAttachments";
    co_return;
  }
  QCoro::Task<bool> removeAccountFromRegistry(QString guid) override {
    calls << "removeFromRegistry " + guid;
    accounts = false;
    co_return true;
  }
  QCoro::Task<> removeLastUsedAccountPreference() override {
    calls << "removeLastUsed";
    co_return;
  }
  void clearCurrentAccount() override {
    calls << "clearCurrent";
    account = false;
  }
  // On the root navigator through the alert service, as the application shows it.
  QCoro::Task<bool> showAlert(QString title, QString message, QString button) override {
    calls << "alert " + title;
    auto pressed = std::make_shared<bool>(false);
    auto shown = showAlertDialog(
        button, message, [pressed](AlertDialogButton) { *pressed = true; }, title);
    co_await std::move(shown);
    co_return *pressed;
  }
  QString invitationLinkBase() const override { return QStringLiteral("https://inv.example"); }
  QCoro::Task<> processInvitation(QString link) override {
    calls << "invitation " + link;
    co_return;
  }
  bool haveChatWithGuid(const QString& guid) const override { return chats.contains(guid); }
  QCoro::Task<bool> addConfirmedPrivateChat(QString guid) override {
    calls << "addChat " + guid;
    co_return contactFound;
  }
  void selectChatsTab() override { calls << "chatsTab"; }
};

}  // namespace mervo::test
