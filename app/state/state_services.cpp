/*
 * Supplies the answers the application state gets while no subsystem has installed its own
 * services: nothing is online, no account exists, the unread count is 0, and the coroutines finish
 * without waiting. The static instance() hands out the installed object, or else a default one
 * that lives here. With these defaults the start-up flow comes to rest early, as the configuration
 * load reports failure and no account is found. An implementation overrides what it can answer and
 * inherits the rest.
 */
#include "state/state_services.h"

namespace mervo {

namespace {
StateServices*& installed() {
  static StateServices* services = nullptr;
  return services;
}
}  // namespace

// Asks the slot on each call, so a change by setInstance shows at the next call, while a reference
// kept from before still names the earlier object.
StateServices& StateServices::instance() {
  static StateServices defaults;
  return installed() ? *installed() : defaults;
}

// Only the pointer is stored: the installed object must outlive its use, and its owner has to pass
// nullptr before destroying it.
void StateServices::setInstance(StateServices* services) {
  installed() = services;
}

// Out of line: the defaults and the table of virtual functions compile here once, not in every
// source that implements the services.
StateServices::~StateServices() = default;

// The caller's default comes back, so the answer depends on who asks: finishInit passes false for
// kHasPasscode and raises no lock screen, while initState passes true for kShouldShowOnlineStatus.
bool StateServices::boolSetting(const QString& /*key*/, bool defaultValue) const {
  return defaultValue;
}

bool StateServices::configurationComplete() const {
  return false;
}

QString StateServices::mainServerHost() const {
  return {};
}

QCoro::Task<bool> StateServices::checkConnectivity(QString /*host*/, bool /*killAutoUpdate*/,
                                                   bool /*withAutoUpdate*/) {
  co_return false;
}

bool StateServices::deviceOnline() const {
  return false;
}

bool StateServices::hasCurrentAccount() const {
  return false;
}

bool StateServices::interceptorAvailable() const {
  return false;
}

bool StateServices::haveValidToken() const {
  return false;
}

// As haveValidToken is false too, the defaults describe a token neither valid nor expired; one
// answer cannot be taken as the opposite of the other.
bool StateServices::tokenExpired() const {
  return false;
}

bool StateServices::refreshFailed() const {
  return false;
}

QCoro::Task<bool> StateServices::restartInterceptor(QString /*caller*/) {
  co_return false;
}

QCoro::Task<bool> StateServices::initializeInterceptor() {
  co_return false;
}

QCoro::Task<> StateServices::reportOnlineStatus(bool /*online*/) {
  co_return;
}

QCoro::Task<> StateServices::publishOnlineStatus(bool /*show*/) {
  co_return;
}

QCoro::Task<> StateServices::queueStartBackendServices() {
  co_return;
}

bool StateServices::longPollIdle() const {
  return false;
}

QCoro::Task<> StateServices::queueProcessOutgoing() {
  co_return;
}

QCoro::Task<> StateServices::queueConfigurationUpdate() {
  co_return;
}

void StateServices::restartJobQueue() {}

QCoro::Task<> StateServices::clearPlatformNotifications() {
  co_return;
}

QCoro::Task<> StateServices::updateBadgeCount(int /*count*/) {
  co_return;
}

void StateServices::startFeedManager() {}

QCoro::Task<> StateServices::setBoolSetting(QString /*key*/, bool /*value*/) {
  co_return;
}

bool StateServices::isBusinessTenant() const {
  return false;
}

// Reports failure, which sends initApp to AppState::configurationRequired.
QCoro::Task<bool> StateServices::loadConfigFromConfigServer() {
  co_return false;
}

QCoro::Task<> StateServices::loadAccountInfos() {
  co_return;
}

bool StateServices::hasAccounts() const {
  return false;
}

QString StateServices::lastUsedAccountGuid() const {
  return {};
}

bool StateServices::registryKnows(const QString& /*accountGuid*/) const {
  return false;
}

void StateServices::haltQueuesAndInterceptor() {}

QCoro::Task<bool> StateServices::switchAccount(QString /*accountGuid*/) {
  co_return false;
}

QCoro::Task<> StateServices::loadCompanyInfoIntoMdm() {
  co_return;
}

void StateServices::initializeQueueRunners() {}

QCoro::Task<> StateServices::queueStartupJobs() {
  co_return;
}

QCoro::Task<> StateServices::refreshChatList() {
  co_return;
}

QCoro::Task<> StateServices::refreshCompanyData() {
  co_return;
}

void StateServices::applyAccountTheme() {}

void StateServices::selectChatsTab() {}

QCoro::Task<int> StateServices::totalUnreadCount() {
  co_return 0;
}

// The null pointer is a valid answer: catalogueText then takes the text from
// TextCatalogue::current().
QCoro::Task<std::shared_ptr<const TextCatalogue>> StateServices::loadActiveCatalogue() {
  co_return std::shared_ptr<const TextCatalogue>();
}

void StateServices::suspendInterceptor() {}

void StateServices::haltJobQueue() {}

QString StateServices::deviceName() const {
  return QStringLiteral("??");
}

std::optional<QString> StateServices::deviceGuid() const {
  return std::nullopt;
}

std::optional<QString> StateServices::currentAccountGuid() const {
  return std::nullopt;
}

QCoro::Task<bool> StateServices::deleteAccountOnServer() {
  co_return false;
}

QCoro::Task<> StateServices::destroyCurrentDatabase() {
  co_return;
}

QCoro::Task<> StateServices::deleteAttachmentsOfCurrentAccount() {
  co_return;
}

QCoro::Task<bool> StateServices::removeAccountFromRegistry(QString /*accountGuid*/) {
  co_return false;
}

QCoro::Task<> StateServices::removeLastUsedAccountPreference() {
  co_return;
}

void StateServices::clearCurrentAccount() {}

// Here false stands for an alert nobody pressed, so deviceOrAccountWasDeleted does not go on to
// wipeAfterGone.
QCoro::Task<bool> StateServices::showAlert(QString /*title*/, QString /*message*/,
                                           QString /*buttonTitle*/) {
  co_return false;
}

// An empty base makes processIncomingAppLink drop every link.
QString StateServices::invitationLinkBase() const {
  return {};
}

QCoro::Task<> StateServices::processInvitation(QString /*link*/) {
  co_return;
}

bool StateServices::haveChatWithGuid(const QString& /*guid*/) const {
  return false;
}

QCoro::Task<bool> StateServices::addConfirmedPrivateChat(QString /*contactGuid*/) {
  co_return false;
}

}  // namespace mervo
