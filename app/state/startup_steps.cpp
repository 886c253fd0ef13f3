// The start-up steps and account flows of the application state.
#include "functions/async.h"
#include "functions/logger.h"
#include "state/application_state.h"
#include "state/root_navigation.h"
#include "state/state_services.h"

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
  co_await services().reportOnlineStatus(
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
}

QCoro::Task<> ApplicationState::initChats() {
  logger.info(QStringLiteral("initChats"));
  co_await services().updateBadgeCount(services().totalUnreadCount());
  logger.info(QStringLiteral("initChats: Done"));
}

void ApplicationState::refreshTheme() {
  logger.info(QStringLiteral("refreshTheme: called"));
  if (RootNavigation::instance()) services().applyAccountTheme();
}

QCoro::Task<> ApplicationState::letsEnjoyOrvano() {
  co_await initState(true);
}

}  // namespace mervo
