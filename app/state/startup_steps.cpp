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
const Logger startupStepsLogger("ApplicationState");
StateServices& startupStepsServices() {
  return StateServices::instance();
}
}  // namespace

QCoro::Task<> ApplicationState::initApp() {
  // Set before the first await: a second call while this runs returns at once.
  if (_didInitApp) co_return;
  _didInitApp = true;
  startupStepsLogger.info(QStringLiteral("initApp"));
  co_await startupStepsServices().setBoolSetting(QStringLiteral("kScreenLockEnabled"), false);
  if (startupStepsServices().isBusinessTenant()) {
    co_await startupStepsServices().setBoolSetting(QStringLiteral("kShouldShowOnlineStatus"), true);
  }
  const bool loaded = co_await startupStepsServices().loadConfigFromConfigServer();
  // A failed load does not end the run: the state becomes configurationRequired, and the listeners
  // are still notified at the end.
  if (!loaded) {
    startupStepsLogger.info(QStringLiteral("initApp: conf not complete"));
    setApplicationState(AppState::configurationRequired);
  }
  if (startupStepsServices().configurationComplete())
    startupStepsLogger.info(QStringLiteral("initApp: conf complete"));
  notifyListeners(QStringLiteral("initApp"));
  startupStepsLogger.info(QStringLiteral("initApp: Done"));
}

// A second call returns at once. When applicationConfigurationChanged leaves a state other than
// authRequired or ready, for example accountRequired because no account is stored, the screen is
// refreshed here.
QCoro::Task<> ApplicationState::initAccount() {
  if (_didInitAccount) co_return;
  _didInitAccount = true;
  startupStepsLogger.info(QStringLiteral("initAccount"));
  co_await applicationConfigurationChanged();
  if (_applicationState != AppState::authRequired && _applicationState != AppState::ready) {
    startupStepsLogger.warning(QStringLiteral("initAccount: Not yet ready"));
    co_await refreshScreen();
  }
  startupStepsLogger.info(QStringLiteral("initAccount: Done"));
}

// Turns the stored accounts into a state: none gives accountRequired, a successful switch to the
// last used account gives authRequired, a failed one noDatabase.
QCoro::Task<> ApplicationState::applicationConfigurationChanged() {
  co_await startupStepsServices().loadAccountInfos();
  if (startupStepsServices().hasAccounts()) {
    const bool switched =
        co_await switchToAccountWithGuid(startupStepsServices().lastUsedAccountGuid());
    if (switched) {
      setApplicationState(AppState::authRequired);
    } else {
      setApplicationState(AppState::noDatabase);
      startupStepsLogger.warning(
          QStringLiteral("applicationConfigurationChanged: Cannot switch to account"));
    }
  } else {
    startupStepsLogger.warning(QStringLiteral("applicationConfigurationChanged: No accounts"));
    setApplicationState(AppState::accountRequired);
    notifyListeners(QStringLiteral("applicationConfigurationChanged"));
  }
}

// Answers true only after initState has finished for the new account. On false no further state is
// set here; the caller chooses it. The GUID is taken by value because the coroutine still reads it
// after being suspended.
QCoro::Task<bool> ApplicationState::switchToAccountWithGuid(QString accountGuid) {
  setApplicationState(AppState::none);
  startupStepsLogger.info(QStringLiteral("switchToAccountWithGuid = ") + accountGuid);
  if (accountGuid.isEmpty() || !startupStepsServices().registryKnows(accountGuid)) {
    startupStepsLogger.shout(QStringLiteral("switchToAccountWithGuid: ERROR: No ACCOUNT!"));
    co_return false;
  }
  // Comes after the GUID check, so an unknown account halts nothing, and before switchAccount, so
  // that queued work of the old account does not go on while the current account changes.
  startupStepsServices().haltQueuesAndInterceptor();
  const bool switched = co_await startupStepsServices().switchAccount(accountGuid);
  if (!switched) {
    startupStepsLogger.severe(QStringLiteral("switchToAccountWithGuid: Cannot switch to ") +
                              accountGuid + QStringLiteral("!"));
    co_return false;
  }
  // The new account's MDM settings must be in place before its controllers start.
  co_await startupStepsServices().loadCompanyInfoIntoMdm();
  co_await initState();
  startupStepsLogger.info(QStringLiteral("switchToAccountWithGuid: Done => ") + accountGuid);
  co_return true;
}

// Brings up the current account in order: authentication, queues and their jobs, chat and company
// data, then theme, screen and online status. Without an account it only starts the search for
// one.
QCoro::Task<> ApplicationState::initState(bool recallHomePage) {
  // Numbers this run so that the check near the end can tell whether another began during the
  // awaits. If this is run 3 and a fourth starts meanwhile, _initStateRuns is 4, 3 == 4 fails, and
  // run 3 leaves the backend services to the later one.
  const int run = ++_initStateRuns;
  const bool accountReady = startupStepsServices().hasCurrentAccount();
  startupStepsLogger.info(QStringLiteral("initState with accountReady = ") +
                          (accountReady ? QStringLiteral("true") : QStringLiteral("false")));
  if (!accountReady) {
    // Detached rather than awaited, because applicationConfigurationChanged can switch to an
    // account and so come back into initState; this call returns without waiting for that inner
    // run.
    runDetached(applicationConfigurationChanged(),
                QStringLiteral("applicationConfigurationChanged"));
    notifyListeners(QStringLiteral("initState"));
    co_return;
  }
  setApplicationState(AppState::authRequired);
  co_await initAuthenticationInterceptor();
  startupStepsServices().initializeQueueRunners();
  co_await startupStepsServices().queueStartupJobs();
  co_await startupStepsServices().refreshChatList();
  co_await startupStepsServices().refreshCompanyData();
  co_await appResumed(false);
  refreshTheme();
  co_await refreshScreen(recallHomePage);
  co_await startupStepsServices().publishOnlineStatus(
      startupStepsServices().boolSetting(QStringLiteral("kShouldShowOnlineStatus"), true));
  // At start-up finishInit starts them once the main window is there; after that an account
  // switched to would otherwise wait for the heartbeat. A later switch starts its own.
  if (_didFinishInit && run == _initStateRuns && startupStepsServices().hasCurrentAccount()) {
    startupStepsLogger.info(QStringLiteral("initState: starting the backend services"));
    co_await startupStepsServices().queueStartBackendServices();
  }
  notifyListeners(QStringLiteral("initState"));
}

QCoro::Task<> ApplicationState::finishInit() {
  if (_didFinishInit) co_return;
  _didFinishInit = true;
  startupStepsLogger.info(QStringLiteral("finishInit"));
  startupStepsServices().selectChatsTab();
  // Checked before the first await, so the lock screen is asked for before the unread messages are
  // counted.
  if (startupStepsServices().boolSetting(QStringLiteral("kHasPasscode"), false)) lockScreen();
  co_await initChats();
  // Opens the gate in checkForIncomingShares, which turns calls away until initChats has updated
  // the badge.
  _hasLoadedMainWindow = true;
  startupStepsLogger.info(QStringLiteral("finishInit: Done"));
  runDetached(startupStepsServices().queueStartBackendServices(), QStringLiteral("finishInit"));
  armForegroundHeartbeat();
}

QCoro::Task<> ApplicationState::initChats() {
  startupStepsLogger.info(QStringLiteral("initChats"));
  const int unread = co_await startupStepsServices().totalUnreadCount();
  co_await startupStepsServices().updateBadgeCount(unread);
  startupStepsLogger.info(QStringLiteral("initChats: Done"));
}

void ApplicationState::refreshTheme() {
  startupStepsLogger.info(QStringLiteral("refreshTheme: called"));
  if (RootNavigation::instance()) startupStepsServices().applyAccountTheme();
}

QCoro::Task<> ApplicationState::letsEnjoyOrvano() {
  co_await initState(true);
}

QCoro::Task<> ApplicationState::gotoChatWithContactGuid(QString guid) {
  startupStepsLogger.fine(QStringLiteral("gotoChatWithContactGuid: called for ") + guid);
  // Only an account GUID (kind 0) can start a private chat; groups must exist already.
  if (!startupStepsServices().haveChatWithGuid(guid) && guid.startsWith(QStringLiteral("0:"))) {
    co_await startupStepsServices().addConfirmedPrivateChat(guid);
  }
  // Both fields are set before notifyListeners, so a listener that reacts at once finds the GUID
  // together with the pending flag.
  _currentChatGuid = guid;
  _chatSelectionPending = true;
  startupStepsServices().selectChatsTab();
  notifyListeners(QStringLiteral("gotoChatWithContactGuid"));
}

QCoro::Task<> ApplicationState::processIncomingAppLink(QString link) {
  const QString base = startupStepsServices().invitationLinkBase();
  // The test for an empty base is needed because every string starts with the empty one; without
  // it an unset base would let any link through to the prefix test.
  if (base.isEmpty() || !link.startsWith(base)) co_return;
  startupStepsLogger.info(QStringLiteral("processIncomingAppLink: Called for ") + link);
  const QString rest = link.mid(base.size());
  // Each prefix has its only '?' at the end, so none is the beginning of another and their order
  // does not matter: "/mervo2ps?a" fails "/mervo2?" at the eighth character.
  static const QStringList prefixes{QStringLiteral("/invite?"), QStringLiteral("/mervo2ps?"),
                                    QStringLiteral("/business2s?"), QStringLiteral("/mervo2?"),
                                    QStringLiteral("/business2?")};
  for (const QString& prefix : prefixes) {
    if (rest.startsWith(prefix)) {
      startupStepsLogger.fine(QStringLiteral("processIncomingAppLink: Match"));
      co_await startupStepsServices().processInvitation(link);
      co_return;
    }
  }
}

void ApplicationState::checkForIncomingShares() {
  if (!_hasLoadedMainWindow || _showingLockScreen) {
    startupStepsLogger.info(
        QStringLiteral("checkForIncomingShares: Called by ChatListWidget - app not ready"));
    return;
  }
  startupStepsLogger.info(QStringLiteral("checkForIncomingShares: Called by ChatListWidget"));
  // The hand-over of shared files has nothing to do on this platform.
  haveNewSharedFiles();
}

// Tells whether files are waiting without using them up: the list is taken out and a non-empty one
// is put back. Two files give true on each call and stay; an empty list gives false and leaves
// nullopt behind.
bool ApplicationState::haveNewSharedFiles() {
  std::optional<QStringList> taken = std::exchange(_sharedFiles, std::nullopt);
  if (taken && !taken->isEmpty()) {
    _sharedFiles = *taken;
    return true;
  }
  return false;
}

// Local data is touched only after the server has confirmed the deletion. The name passed on is
// one of the fatalCallers, so pressing the alert starts the wipe. The result is the server's
// answer alone, whatever becomes of the alert.
QCoro::Task<bool> ApplicationState::deleteCurrentAccount() {
  if (!startupStepsServices().hasCurrentAccount()) co_return false;
  const bool deleted = co_await startupStepsServices().deleteAccountOnServer();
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

// Sorts a GONE answer by the caller's name: those in fatalCallers lead to an alert and then the
// wipe, downloadAttachmentFile is only logged, and any other name gives a general alert without a
// wipe. A std::exception on the way is logged and does not reach the caller.
QCoro::Task<> ApplicationState::deviceOrAccountWasDeleted(QString caller) {
  try {
    const std::shared_ptr<const TextCatalogue> s =
        co_await startupStepsServices().loadActiveCatalogue();
    const QString device = startupStepsServices().deviceName() + QStringLiteral(" (") +
                           nullable(startupStepsServices().deviceGuid());
    const QString account = nullable(startupStepsServices().currentAccountGuid());
    static const QStringList fatalCallers{
        QStringLiteral("deleteAccount"), QStringLiteral("deleteCurrentAccount"),
        QStringLiteral("_processDeviceDeleted"), QStringLiteral("updateCompanyInfo"),
        QStringLiteral("_longPollMessages")};
    const QString ok = catalogueText(s, u"ok");
    if (fatalCallers.contains(caller)) {
      // Stopped before the alert is awaited, because the alert stays open until it is pressed and
      // jobs would otherwise go on for an account that is gone.
      startupStepsServices().suspendInterceptor();
      startupStepsServices().haltJobQueue();
      startupStepsLogger.severe(
          QStringLiteral("Fatal: Device ") + device + QStringLiteral(") or account ") + account +
          QStringLiteral(" received GONE status (from ") + caller + QStringLiteral(")!"));
      const QString title = catalogueText(s, u"deviceDeleted");
      const QString message = catalogueText(s, u"deviceDeletedMessage");
      const bool pressed = co_await startupStepsServices().showAlert(title, message, ok);
      // Without a press nothing is deleted, which includes the case of no navigator to show the
      // alert on.
      if (pressed) co_await wipeAfterGone();
    } else if (caller == QLatin1String("downloadAttachmentFile")) {
      startupStepsLogger.warning(
          QStringLiteral("Device ") + device + QStringLiteral(")or account ") + account +
          QStringLiteral(" received GONE status for ") + caller + QStringLiteral("!"));
    } else {
      startupStepsServices().suspendInterceptor();
      startupStepsServices().haltJobQueue();
      startupStepsLogger.severe(
          QStringLiteral("Device ") + device + QStringLiteral(") or account ") + account +
          QStringLiteral(" received GONE status (from ") + caller + QStringLiteral(")!"));
      const bool pressed = co_await startupStepsServices().showAlert(
          QStringLiteral("ERROR"),
          QStringLiteral("Something went seriously wrong while talking to the server!"), ok);
      if (pressed) notifyListeners(QStringLiteral("deviceOrAccountWasDeleted"));
    }
  } catch (const std::exception& e) {
    // Callers are remote-call wrappers in the middle of their own error handling.
    startupStepsLogger.severe(QStringLiteral("deviceOrAccountWasDeleted: ") +
                              QString::fromUtf8(e.what()));
  }
}

// Removes the current account from this device, then lets applicationConfigurationChanged find the
// next state. clearCurrentAccount must come after the deletions, since these work on the current
// account. Without one, only the badge, the clearing and the choice of state remain.
QCoro::Task<> ApplicationState::wipeAfterGone() {
  co_await startupStepsServices().updateBadgeCount(0);
  if (startupStepsServices().hasCurrentAccount()) {
    const std::optional<QString> guid = startupStepsServices().currentAccountGuid();
    co_await startupStepsServices().destroyCurrentDatabase();
    co_await startupStepsServices().deleteAttachmentsOfCurrentAccount();
    if (guid) {
      co_await startupStepsServices().removeAccountFromRegistry(*guid);
      // Another account's preference is kept: when "A" is wiped while "B" was last used, "B"
      // remains and applicationConfigurationChanged can switch to it.
      if (startupStepsServices().lastUsedAccountGuid() == *guid) {
        co_await startupStepsServices().removeLastUsedAccountPreference();
      }
    }
  }
  startupStepsServices().clearCurrentAccount();
  co_await applicationConfigurationChanged();
  notifyListeners(QStringLiteral("deviceOrAccountWasDeleted"));
}

}  // namespace mervo
