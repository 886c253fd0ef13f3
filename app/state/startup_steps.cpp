// The start-up steps and account flows of the application state.
#include "functions/async.h"
#include "functions/locale_texts.h"
#include "functions/logger.h"
#include "state/application_state.h"
#include "state/root_navigation.h"
#include "state/state_services.h"

#include <utility>

namespace mervo {

namespace {
const Logger logger("ApplicationState");
StateServices& services() {
  return StateServices::instance();
}
}  // namespace

QCoro::Task<> ApplicationState::initApp() {
  // Set before the first await: a second call while this runs returns at once.
  if (didInitApp) co_return;
  didInitApp = true;
  logger.info(QStringLiteral("initApp"));
  co_await services().setBoolSetting(QStringLiteral("kScreenLockEnabled"), false);
  if (services().isBusinessTenant()) {
    co_await services().setBoolSetting(QStringLiteral("kShouldShowOnlineStatus"), true);
  }
  const bool loaded = co_await services().loadConfigFromConfigServer();
  if (!loaded) {
    logger.info(QStringLiteral("initApp: conf not complete"));
    setApplicationState(AppState::configurationRequired);
  }
  if (services().configurationComplete()) logger.info(QStringLiteral("initApp: conf complete"));
  notifyListeners(QStringLiteral("initApp"));
  logger.info(QStringLiteral("initApp: Done"));
}

QCoro::Task<> ApplicationState::initAccount() {
  if (didInitAccount) co_return;
  didInitAccount = true;
  logger.info(QStringLiteral("initAccount"));
  co_await applicationConfigurationChanged();
  if (_applicationState != AppState::authRequired && _applicationState != AppState::ready) {
    logger.warning(QStringLiteral("initAccount: Not yet ready"));
    co_await refreshScreen();
  }
  logger.info(QStringLiteral("initAccount: Done"));
}

QCoro::Task<> ApplicationState::applicationConfigurationChanged() {
  co_await services().loadAccountInfos();
  if (services().hasAccounts()) {
    const bool switched = co_await switchToAccountWithGuid(services().lastUsedAccountGuid());
    if (switched) {
      setApplicationState(AppState::authRequired);
    } else {
      setApplicationState(AppState::noDatabase);
      logger.warning(QStringLiteral("applicationConfigurationChanged: Cannot switch to account"));
    }
  } else {
    logger.warning(QStringLiteral("applicationConfigurationChanged: No accounts"));
    setApplicationState(AppState::accountRequired);
    notifyListeners(QStringLiteral("applicationConfigurationChanged"));
  }
}

QCoro::Task<bool> ApplicationState::switchToAccountWithGuid(QString accountGuid) {
  setApplicationState(AppState::none);
  logger.info(QStringLiteral("switchToAccountWithGuid = ") + accountGuid);
  if (accountGuid.isEmpty() || !services().registryKnows(accountGuid)) {
    logger.shout(QStringLiteral("switchToAccountWithGuid: ERROR: No ACCOUNT!"));
    co_return false;
  }
  services().haltQueuesAndInterceptor();
  const bool switched = co_await services().switchAccount(accountGuid);
  if (!switched) {
    logger.severe(QStringLiteral("switchToAccountWithGuid: Cannot switch to ") + accountGuid +
                  QStringLiteral("!"));
    co_return false;
  }
  // The new account's MDM settings must be in place before its controllers start.
  co_await services().loadCompanyInfoIntoMdm();
  co_await initState();
  logger.info(QStringLiteral("switchToAccountWithGuid: Done => ") + accountGuid);
  co_return true;
}

QCoro::Task<> ApplicationState::initState(bool recallHomePage) {
  const bool accountReady = services().hasCurrentAccount();
  logger.info(QStringLiteral("initState with accountReady = ") +
              (accountReady ? QStringLiteral("true") : QStringLiteral("false")));
  if (!accountReady) {
    runDetached(applicationConfigurationChanged(),
                QStringLiteral("applicationConfigurationChanged"));
    notifyListeners(QStringLiteral("initState"));
    co_return;
  }
  setApplicationState(AppState::authRequired);
  co_await initAuthenticationInterceptor();
  services().initializeQueueRunners();
  co_await services().queueStartupJobs();
  co_await services().refreshChatList();
  co_await services().refreshCompanyData();
  co_await appResumed(false);
  refreshTheme();
  co_await refreshScreen(recallHomePage);
  co_await services().publishOnlineStatus(
      services().boolSetting(QStringLiteral("kShouldShowOnlineStatus"), true));
  notifyListeners(QStringLiteral("initState"));
}

QCoro::Task<> ApplicationState::finishInit() {
  if (didFinishInit) co_return;
  didFinishInit = true;
  logger.info(QStringLiteral("finishInit"));
  services().selectChatsTab();
  if (services().boolSetting(QStringLiteral("kHasPasscode"), false)) lockScreen();
  co_await initChats();
  hasLoadedMainWindow = true;
  logger.info(QStringLiteral("finishInit: Done"));
  runDetached(services().queueStartBackendServices(), QStringLiteral("finishInit"));
  armForegroundHeartbeat();
}

QCoro::Task<> ApplicationState::initChats() {
  logger.info(QStringLiteral("initChats"));
  const int unread = co_await services().totalUnreadCount();
  co_await services().updateBadgeCount(unread);
  logger.info(QStringLiteral("initChats: Done"));
}

void ApplicationState::refreshTheme() {
  logger.info(QStringLiteral("refreshTheme: called"));
  if (RootNavigation::instance()) services().applyAccountTheme();
}

QCoro::Task<> ApplicationState::letsEnjoyOrvano() {
  co_await initState(true);
}

QCoro::Task<> ApplicationState::gotoChatWithContactGuid(QString guid) {
  logger.fine(QStringLiteral("gotoChatWithContactGuid: called for ") + guid);
  // Only an account GUID (kind 0) can start a private chat; groups must exist already.
  if (!services().haveChatWithGuid(guid) && guid.startsWith(QStringLiteral("0:"))) {
    co_await services().addConfirmedPrivateChat(guid);
  }
  currentChatGuid = guid;
  chatSelectionPending = true;
  services().selectChatsTab();
  notifyListeners(QStringLiteral("gotoChatWithContactGuid"));
}

QCoro::Task<> ApplicationState::processIncomingAppLink(QString link) {
  const QString base = services().invitationLinkBase();
  if (base.isEmpty() || !link.startsWith(base)) co_return;
  logger.info(QStringLiteral("processIncomingAppLink: Called for ") + link);
  const QString rest = link.mid(base.size());
  static const QStringList prefixes{QStringLiteral("/invite?"), QStringLiteral("/mervo2ps?"),
                                    QStringLiteral("/business2s?"), QStringLiteral("/mervo2?"),
                                    QStringLiteral("/business2?")};
  for (const QString& prefix : prefixes) {
    if (rest.startsWith(prefix)) {
      logger.fine(QStringLiteral("processIncomingAppLink: Match"));
      co_await services().processInvitation(link);
      co_return;
    }
  }
}

void ApplicationState::checkForIncomingShares() {
  if (!hasLoadedMainWindow || showingLockScreen) {
    logger.info(QStringLiteral("checkForIncomingShares: Called by ChatListWidget - app not ready"));
    return;
  }
  logger.info(QStringLiteral("checkForIncomingShares: Called by ChatListWidget"));
  // The hand-over of shared files has nothing to do on this platform.
  haveNewSharedFiles();
}

bool ApplicationState::haveNewSharedFiles() {
  std::optional<QStringList> taken = std::exchange(sharedFiles, std::nullopt);
  if (taken && !taken->isEmpty()) {
    sharedFiles = *taken;
    return true;
  }
  return false;
}

QCoro::Task<bool> ApplicationState::deleteCurrentAccount() {
  if (!services().hasCurrentAccount()) co_return false;
  const bool deleted = co_await services().deleteAccountOnServer();
  if (deleted) co_await deviceOrAccountWasDeleted(QStringLiteral("deleteCurrentAccount"));
  co_return deleted;
}

namespace {
QString nullable(const std::optional<QString>& text) {
  return text.value_or(QStringLiteral("null"));
}

// Without a loaded catalogue the installed (or English) one answers.
QString catalogueText(const std::shared_ptr<const TextCatalogue>& catalogue, QStringView key) {
  return catalogue ? catalogue->text(key) : TextCatalogue::current().text(key);
}
}  // namespace

QCoro::Task<> ApplicationState::deviceOrAccountWasDeleted(QString caller) {
  try {
    const std::shared_ptr<const TextCatalogue> s = co_await services().loadActiveCatalogue();
    const QString device =
        services().deviceName() + QStringLiteral(" (") + nullable(services().deviceGuid());
    const QString account = nullable(services().currentAccountGuid());
    static const QStringList fatalCallers{
        QStringLiteral("deleteAccount"), QStringLiteral("deleteCurrentAccount"),
        QStringLiteral("_processDeviceDeleted"), QStringLiteral("updateCompanyInfo"),
        QStringLiteral("_longPollMessages")};
    const QString ok = catalogueText(s, u"ok");
    if (fatalCallers.contains(caller)) {
      services().suspendInterceptor();
      services().haltJobQueue();
      logger.severe(QStringLiteral("Fatal: Device ") + device + QStringLiteral(") or account ") +
                    account + QStringLiteral(" received GONE status (from ") + caller +
                    QStringLiteral(")!"));
      const QString title = catalogueText(s, u"deviceDeleted");
      const QString message = catalogueText(s, u"deviceDeletedMessage");
      const bool pressed = co_await services().showAlert(title, message, ok);
      if (pressed) co_await wipeAfterGone();
    } else if (caller == QLatin1String("downloadAttachmentFile")) {
      logger.warning(QStringLiteral("Device ") + device + QStringLiteral(")or account ") + account +
                     QStringLiteral(" received GONE status for ") + caller + QStringLiteral("!"));
    } else {
      services().suspendInterceptor();
      services().haltJobQueue();
      logger.severe(QStringLiteral("Device ") + device + QStringLiteral(") or account ") + account +
                    QStringLiteral(" received GONE status (from ") + caller + QStringLiteral(")!"));
      const bool pressed = co_await services().showAlert(
          QStringLiteral("ERROR"),
          QStringLiteral("Something went seriously wrong while talking to the server!"), ok);
      if (pressed) notifyListeners(QStringLiteral("deviceOrAccountWasDeleted"));
    }
  } catch (const std::exception& e) {
    // Callers are remote-call wrappers in the middle of their own error handling.
    logger.severe(QStringLiteral("deviceOrAccountWasDeleted: ") + QString::fromUtf8(e.what()));
  }
}

QCoro::Task<> ApplicationState::wipeAfterGone() {
  co_await services().updateBadgeCount(0);
  if (services().hasCurrentAccount()) {
    const std::optional<QString> guid = services().currentAccountGuid();
    co_await services().destroyCurrentDatabase();
    co_await services().deleteAttachmentsOfCurrentAccount();
    if (guid) {
      co_await services().removeAccountFromRegistry(*guid);
      if (services().lastUsedAccountGuid() == *guid) {
        co_await services().removeLastUsedAccountPreference();
      }
    }
  }
  services().clearCurrentAccount();
  co_await applicationConfigurationChanged();
  notifyListeners(QStringLiteral("deviceOrAccountWasDeleted"));
}

}  // namespace mervo
