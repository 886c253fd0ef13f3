/*
 * Stands in for the application's subsystems while a test drives the state machine. Queries answer
 * from public fields the test sets, and most actions append a text to `calls`, so a test can check
 * what was asked and in which order. A few actions also change those fields, so that later queries
 * agree with them. The coroutines finish without suspending, except showAlert, which waits for a
 * dialog.
 */
#include "support/fake_state_services.h"

#include "ui/widgets/alert_dialog.h"

namespace mervo::test {

// Code that reaches StateServices through its instance gets this object from here on, so construct
// it before the code under test runs.
FakeStateServices::FakeStateServices() {
  StateServices::setInstance(this);
}

// Clears the instance instead of restoring an earlier one: with two fakes alive, the end of either
// leaves none installed.
FakeStateServices::~FakeStateServices() {
  StateServices::setInstance(nullptr);
}

bool FakeStateServices::boolSetting(const QString& key, bool defaultValue) const {
  return settings.value(key, defaultValue);
}

bool FakeStateServices::configurationComplete() const {
  return complete;
}

QString FakeStateServices::mainServerHost() const {
  return QStringLiteral("main.example");
}

// For ("main.example", true, false) the record is "check main.example kill=1 auto=0". The result
// is the same `online` that deviceOnline reads, so the two cannot disagree unless the test changes
// the field in between.
QCoro::Task<bool> FakeStateServices::checkConnectivity(QString host, bool kill, bool withAuto) {
  ++connectivityChecks;
  calls << QStringLiteral("check %1 kill=%2 auto=%3").arg(host).arg(kill).arg(withAuto);
  co_return online;
}

bool FakeStateServices::deviceOnline() const {
  return online;
}

bool FakeStateServices::hasCurrentAccount() const {
  return account;
}

// Shares `complete` with configurationComplete, so a test cannot set the two apart.
bool FakeStateServices::interceptorAvailable() const {
  return complete;
}

bool FakeStateServices::haveValidToken() const {
  return validToken;
}

bool FakeStateServices::tokenExpired() const {
  return expired;
}

bool FakeStateServices::refreshFailed() const {
  return failedRefresh;
}

QCoro::Task<bool> FakeStateServices::restartInterceptor(QString caller) {
  calls << "restart " + caller;
  co_return restartSucceeds;
}

QCoro::Task<bool> FakeStateServices::initializeInterceptor() {
  calls << "initInterceptor";
  co_return initSucceeds;
}

QCoro::Task<> FakeStateServices::reportOnlineStatus(bool isOnline) {
  calls << (isOnline ? "online" : "offline");
  co_return;
}

QCoro::Task<> FakeStateServices::publishOnlineStatus(bool show) {
  calls << (show ? "showOnline" : "hideOnline");
  co_return;
}

QCoro::Task<> FakeStateServices::queueStartBackendServices() {
  calls << "startBackendServices";
  co_return;
}

bool FakeStateServices::longPollIdle() const {
  return pollIdle;
}

QCoro::Task<> FakeStateServices::queueProcessOutgoing() {
  calls << "processOutgoing";
  co_return;
}

QCoro::Task<> FakeStateServices::queueConfigurationUpdate() {
  calls << "configurationUpdate";
  co_return;
}

void FakeStateServices::restartJobQueue() {
  calls << "restartJobs";
}

QCoro::Task<> FakeStateServices::clearPlatformNotifications() {
  calls << "clearNotifications";
  co_return;
}

QCoro::Task<> FakeStateServices::updateBadgeCount(int count) {
  calls << QStringLiteral("badge %1").arg(count);
  co_return;
}

void FakeStateServices::startFeedManager() {
  calls << "feeds";
}

// Leaves no record in `calls`; a test sees this step only through what follows from its result.
QCoro::Task<bool> FakeStateServices::loadConfigFromConfigServer() {
  co_return configLoads;
}

bool FakeStateServices::hasAccounts() const {
  return accounts;
}

QString FakeStateServices::lastUsedAccountGuid() const {
  return lastUsedGuid;
}

// While `accounts` is true any non-empty guid counts as known; it is not compared with
// lastUsedGuid.
bool FakeStateServices::registryKnows(const QString& guid) const {
  return accounts && !guid.isEmpty();
}

// Gives the scripted outcome and leaves `account` and lastUsedGuid as they were, even on success.
QCoro::Task<bool> FakeStateServices::switchAccount(QString guid) {
  calls << "switch " + guid;
  co_return switchSucceeds;
}

QCoro::Task<> FakeStateServices::loadCompanyInfoIntoMdm() {
  calls << "mdm";
  co_return;
}

QCoro::Task<> FakeStateServices::loadAccountInfos() {
  calls << "loadAccountInfos";
  co_return;
}

void FakeStateServices::suspendInterceptor() {
  calls << "suspendInterceptor";
}

void FakeStateServices::haltJobQueue() {
  calls << "haltJobs";
}

QString FakeStateServices::deviceName() const {
  return QStringLiteral("desk");
}

std::optional<QString> FakeStateServices::deviceGuid() const {
  return QStringLiteral("2:dev");
}

std::optional<QString> FakeStateServices::currentAccountGuid() const {
  if (!account) return std::nullopt;
  return QStringLiteral("0:acc");
}

QCoro::Task<bool> FakeStateServices::deleteAccountOnServer() {
  calls << "deleteOnServer";
  co_return serverDeletes;
}

QCoro::Task<> FakeStateServices::destroyCurrentDatabase() {
  calls << "destroyDatabase";
  co_return;
}

QCoro::Task<> FakeStateServices::deleteAttachmentsOfCurrentAccount() {
  calls << "deleteAttachments";
  co_return;
}

// Whatever the guid, the registry counts as empty afterwards: hasAccounts and registryKnows both
// turn false.
QCoro::Task<bool> FakeStateServices::removeAccountFromRegistry(QString guid) {
  calls << "removeFromRegistry " + guid;
  accounts = false;
  co_return true;
}

QCoro::Task<> FakeStateServices::removeLastUsedAccountPreference() {
  calls << "removeLastUsed";
  co_return;
}

// From here on hasCurrentAccount is false and currentAccountGuid gives nothing, while `accounts`
// is untouched.
void FakeStateServices::clearCurrentAccount() {
  calls << "clearCurrent";
  account = false;
}

QCoro::Task<bool> FakeStateServices::showAlert(QString title, QString message, QString button) {
  calls << "alert " + title;
  // Shared with the callback, so the flag stays valid even if the dialog keeps the callback longer
  // than this coroutine lives.
  auto pressed = std::make_shared<bool>(false);
  auto shown = showAlertDialog(
      button, message, [pressed](AlertDialogButton) { *pressed = true; }, title);
  // The record is already in `calls` while this waits, so a test can see the alert there before it
  // is answered. The result stays false if the callback has not run by the time the task ends.
  co_await std::move(shown);
  co_return *pressed;
}

QString FakeStateServices::invitationLinkBase() const {
  return QStringLiteral("https://inv.example");
}

QCoro::Task<> FakeStateServices::processInvitation(QString link) {
  calls << "invitation " + link;
  co_return;
}

bool FakeStateServices::haveChatWithGuid(const QString& guid) const {
  return chats.contains(guid);
}

// Does not add the guid to `chats`: haveChatWithGuid keeps its answer until the test inserts it.
QCoro::Task<bool> FakeStateServices::addConfirmedPrivateChat(QString guid) {
  calls << "addChat " + guid;
  co_return contactFound;
}

void FakeStateServices::selectChatsTab() {
  calls << "chatsTab";
}

}  // namespace mervo::test
