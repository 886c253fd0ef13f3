/*
 * Keeps the application's phase, lock screen, lifecycle flags and backend access in one object and
 * notifies its listeners. Signals connected by attach lead to didChangeAppLifecycleState, which
 * runs appInactive, appPaused or appResumed; a blurred window counts as paused. Backend checks go
 * from backendAccess through onlineAuthValid to authValid, which revives the token through
 * StateServices, and their result is kept in _haveBackendAccess. setApplicationState changes the
 * phase and lets refreshScreen move the routes. The coroutines can interleave wherever they wait,
 * so a flag read before a co_await may differ after it.
 */
#include "state/application_state.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "platform/sleep_events.h"
#include "state/root_navigation.h"
#include "state/state_services.h"

#include <QDateTime>

namespace mervo {

namespace {
const Logger applicationStateLogger("ApplicationState");

const QString kHasPasscode = QStringLiteral("kHasPasscode");
const QString kShouldShowOnlineStatus = QStringLiteral("kShouldShowOnlineStatus");

std::unique_ptr<ApplicationState>& slot() {
  static std::unique_ptr<ApplicationState> instance;
  return instance;
}

// Reads the same Clock that supplies the timers and the waits here, so stamps and waits follow one
// time.
qint64 nowMs() {
  return Clock::instance().nowMsSinceEpoch();
}

QString localTime(qint64 ms) {
  return QDateTime::fromMSecsSinceEpoch(ms).toString(Qt::ISODateWithMs);
}

QString boolText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

StateServices& services() {
  return StateServices::instance();
}
}  // namespace

QString appStateText(AppState state) {
  return QStringLiteral("AppState.") + enumName(state);
}

ApplicationState& ApplicationState::instance() {
  // The slot is filled only after the constructor returns. The constructor must therefore not call
  // instance(), which would find the slot empty and build another state without end.
  if (!slot()) slot().reset(new ApplicationState());
  return *slot();
}

void ApplicationState::resetForTests() {
  // The new state is built before the old one is destroyed. References to the old one dangle
  // afterwards; LockScreenHold guards against that with its lifetime pointer.
  slot().reset(new ApplicationState());
}

namespace {
// Kept outside the instance, so resetForTests leaves installed waits in place.
StateTimes& stateTimes() {
  static StateTimes times;
  return times;
}
}  // namespace

// From the standard values this gives a heartbeat every 3300 ms and 20 ms between backend tries.
StateTimes StateTimes::testProfile() {
  StateTimes times;
  times.heartbeatInterval /= 100;
  times.backendRetryWait /= 100;
  return times;
}

const StateTimes& ApplicationState::times() {
  return stateTimes();
}

void ApplicationState::setTimes(std::optional<StateTimes> times) {
  stateTimes() = times.value_or(StateTimes());
}

ApplicationState::ApplicationState() : ChangeNotifier(&applicationStateLogger) {
  const qint64 now = nowMs();
  // These members have no initialisers of their own. Until the first event of each kind, timesText
  // shows the time of construction.
  _lastResumed = _lastHidden = _lastPaused = _lastInactive = _lastHeartbeat = now;
  applicationStateLogger.fine(QStringLiteral("Init"));
}

// Either source may be null, which only detaches the earlier one. The old connections go first;
// otherwise attaching the same source again would handle each of its events twice.
void ApplicationState::attach(AppLifecycleSource* lifecycle, SleepEventSource* sleep) {
  if (_lifecycle) disconnect(_lifecycle, nullptr, this, nullptr);
  if (_sleep) disconnect(_sleep, nullptr, this, nullptr);
  _lifecycle = lifecycle;
  _sleep = sleep;
  if (lifecycle) {
    connect(lifecycle, &AppLifecycleSource::lifecycleChanged, this, [this](AppLifecycleState s) {
      runDetached(didChangeAppLifecycleState(s), QStringLiteral("didChangeAppLifecycleState"));
    });
    connect(lifecycle, &AppLifecycleSource::windowBlurred, this, [this] {
      runDetached(desktopWindowBlurred(), QStringLiteral("desktopWindowBlurred"));
    });
  }
  if (sleep) {
    connect(sleep, &SleepEventSource::statusReceived, this, [this](const QString& status) {
      // The coroutine takes the status by value, because it may still be running after the
      // signal's argument is gone.
      runDetached(handleSleepStatus(status), QStringLiteral("handleSleepStatus"));
    });
  }
}

// Read from the settings on each call, so a passcode set or removed meanwhile counts at once. A
// missing setting means no passcode.
bool ApplicationState::hasPasscode() const {
  return services().boolSetting(kHasPasscode, false);
}

void ApplicationState::applicationStateChanged(const QString& reason) {
  notifyListeners(QStringLiteral("applicationStateChanged - ") + reason);
}

void ApplicationState::notifyFlag(const char* name, bool value) {
  notifyListeners(QString::fromLatin1(name) + QStringLiteral(" => ") + boolText(value));
}

void ApplicationState::selectChat(const QString& chatGuid, const QString& reason,
                                  std::optional<QString> messageGuid) {
  _currentChatGuid = chatGuid;
  if (messageGuid) _messageGuidToShow = std::move(messageGuid);
  // Set before the notification, because the home page takes the selection from inside its
  // listener.
  _chatSelectionPending = true;
  notifyListeners(reason);
}

// Leaves a pending selection flagged; takeChatSelection then clears the flag and returns none, as
// there is no open chat.
void ApplicationState::clearCurrentChat(const QString& reason) {
  _currentChatGuid.reset();
  applicationStateChanged(reason);
}

std::optional<QString> ApplicationState::takeChatSelection() {
  // The flag is cleared as it is read, so a second call for the same selection returns none.
  if (!std::exchange(_chatSelectionPending, false)) return std::nullopt;
  return _currentChatGuid;
}

void ApplicationState::setAppIsInForeground(bool value) {
  // Compared before the assignment, since both flags move together and a difference in either one
  // counts as a change.
  const bool changed = value != _appIsInForeground || value != _appIsActive;
  _appIsInForeground = _appIsActive = value;
  if (changed) notifyFlag("appIsInForeground", value);
}

void ApplicationState::setAppIsPassive(bool value) {
  // The exchange stores the new value before anyone is notified, so listeners already read it.
  // Setting the same value again is silent, which keeps a listener that calls the setter back from
  // looping.
  if (std::exchange(_appIsPassive, value) != value) notifyFlag("appIsPassive", value);
}

void ApplicationState::setAppIsPausing(bool value) {
  if (std::exchange(_appIsPausing, value) != value) notifyFlag("appIsPausing", value);
}

void ApplicationState::setShowingLockScreen(bool value) {
  if (std::exchange(_showingLockScreen, value) != value) notifyFlag("showingLockScreen", value);
}

void ApplicationState::setShowingPasswordScreen(bool value, const QString& reason) {
  if (std::exchange(_showingPasswordScreen, value) != value) notifyListeners(reason);
}

void ApplicationState::setPerformingAvc(bool value) {
  if (std::exchange(_performingAvc, value) != value) notifyFlag("performingAvc", value);
}

void ApplicationState::setWasFrozen(bool value) {
  if (std::exchange(_wasFrozen, value) != value) notifyFlag("wasFrozen", value);
}

// Remembers the state it counted on as well as that state's lifetime, so that release lowers the
// same counter and not that of a later instance.
LockScreenHold::LockScreenHold()
    : _state(&ApplicationState::instance()), _lifetime(_state->lifetime()) {
  ++_state->_lockScreenHolds;
}

LockScreenHold& LockScreenHold::operator=(LockScreenHold&& other) noexcept {
  if (this != &other) {
    // The hold owned so far must be given back before it is overwritten, or its count would never
    // drop. Taking over the other hold leaves the counter alone: it was counted once and is
    // released once.
    release();
    _state = std::exchange(other._state, nullptr);
    _lifetime = std::move(other._lifetime);
  }
  return *this;
}

void LockScreenHold::release() {
  // Clearing the pointer first makes a second release, such as the destructor's after an explicit
  // call, do nothing. With two holds the count goes 2, 1, 0, and only at 0 may the lock screen
  // come again.
  ApplicationState* state = std::exchange(_state, nullptr);
  if (state && !_lifetime.expired()) --state->_lockScreenHolds;
}

void ApplicationState::setApplicationState(AppState requested) {
  applicationStateLogger.info(QStringLiteral("applicationState: Requesting newState = ") +
                              appStateText(requested));
  AppState next = requested;
  // Without a passcode there is nothing to ask for, so the request is turned into ready before the
  // comparison below. Asking for authRequired while already ready then changes nothing.
  if (requested == AppState::authRequired && !hasPasscode()) next = AppState::ready;
  applicationStateLogger.info(QStringLiteral("applicationState: Change state ") +
                              appStateText(_applicationState) + QStringLiteral(" => ") +
                              appStateText(next));
  if (next == _applicationState) return;
  _applicationState = next;
  // QCoro tasks start at once and refreshScreen waits for nothing, so the routes are moved and the
  // listeners notified before this returns.
  runDetached(refreshScreen(), QStringLiteral("refreshScreen"));
}

// Brings the routes in line with the phase, then notifies even when the phase moves none. Without
// a navigator only the notification remains. The ready phase leaves open routes alone unless
// recallHomePage is set, and setApplicationState does not set it.
QCoro::Task<> ApplicationState::refreshScreen(bool recallHomePage) {
  applicationStateLogger.fine(QStringLiteral("refreshScreen called "));
  RootNavigation* navigator = RootNavigation::instance();
  switch (_applicationState) {
    case AppState::configurationRequired:
      if (navigator)
        navigator->replaceRoutesAbove(QStringLiteral("/configuration"), QStringLiteral("/"));
      break;
    case AppState::accountRequired:
    case AppState::noDatabase:
      // A wizard already under way stays as it is (a restore that undid its account).
      if (navigator && !navigator->holdsRoute(QStringLiteral("/introduction")))
        navigator->replaceRoutesAbove(QStringLiteral("/introduction"), QStringLiteral("/"));
      break;
    case AppState::authRequired:
      // Covers a passcode removed while the phase was waiting for it. The nested call refreshes
      // for ready first, so listeners are notified twice.
      if (!hasPasscode()) setApplicationState(AppState::ready);
      break;
    case AppState::ready:
      if (recallHomePage && navigator) navigator->popRoutesUntil(QStringLiteral("/"));
      break;
    case AppState::none:
    case AppState::couplingDevice:
    case AppState::backupRestore:
      break;
  }
  notifyListeners(QStringLiteral("refreshScreen"));
  co_return;
}

void ApplicationState::lockScreen() {
  // A hold or a lock screen already up prevents a second push, but listeners are notified either
  // way. The flag is set even without a navigator.
  if (!_showingLockScreen && !lockScreenSuppressed()) {
    _showingLockScreen = true;
    if (RootNavigation* navigator = RootNavigation::instance()) {
      applicationStateLogger.fine(QStringLiteral("lockScreen: Navigator push"));
      navigator->showRoute(QStringLiteral("/lockscreen"));
    }
  }
  notifyListeners(QStringLiteral("lockScreen"));
}

// Pops one route without looking at which it is, so it must be called while the lock screen is the
// top route.
void ApplicationState::unlockScreen() {
  _showingLockScreen = false;
  if (RootNavigation* navigator = RootNavigation::instance()) {
    applicationStateLogger.fine(QStringLiteral("unlockScreen: Navigator pop"));
    navigator->popRoute();
  }
  notifyListeners(QStringLiteral("unlockScreen"));
}

QCoro::Task<> ApplicationState::authenticated() {
  applicationStateLogger.info(QStringLiteral("authenticated: state = ") +
                              appStateText(_applicationState));
  setApplicationState(AppState::ready);
  co_return;
}

QCoro::Task<> ApplicationState::didChangeAppLifecycleState(AppLifecycleState state) {
  applicationStateLogger.info(QStringLiteral("didChangeAppLifecycleState"));
  // Not waited for, as it may go online. It starts before the switch stamps the new event, so the
  // times it logs first are those of the earlier events.
  runDetached(checkFrozenState(), QStringLiteral("_checkFrozenState"));
  switch (state) {
    case AppLifecycleState::resumed:
      applicationStateLogger.info(QStringLiteral(" => RESUMED / DEFAULT"));
      _lastResumed = nowMs();
      // Before the main window is loaded or an account is open, a resume only records its time: no
      // services start and listeners hear nothing.
      if (!_hasLoadedMainWindow) {
        applicationStateLogger.warning(
            QStringLiteral("didChangeAppLifecycleState: hasLoadedMainWindow = false"));
        co_return;
      }
      if (!services().hasCurrentAccount()) {
        applicationStateLogger.warning(
            QStringLiteral("didChangeAppLifecycleState: accountReady = false"));
        co_return;
      }
      co_await appResumed();
      notifyListeners(QStringLiteral("AppLifecycleState.resumed"));
      break;
    case AppLifecycleState::inactive:
      _lastInactive = nowMs();
      applicationStateLogger.info(QStringLiteral(" => INACTIVE"));
      // Already passive means an earlier inactive or pause has been handled, so the heartbeat is
      // not started again from here.
      if (!_appIsPassive) co_await appInactive();
      notifyListeners(QStringLiteral("AppLifecycleState.inactive"));
      break;
    case AppLifecycleState::hidden:
      applicationStateLogger.info(QStringLiteral(" => HIDDEN"));
      _lastHidden = nowMs();
      // The flag is up only while appPaused waits for its status report. A paused event arriving
      // in that time sends no second report; one arriving later runs appPaused again.
      if (!_appIsPausing) co_await appPaused();
      notifyListeners(QStringLiteral("AppLifecycleState.hidden"));
      break;
    case AppLifecycleState::paused:
      applicationStateLogger.info(QStringLiteral(" => PAUSED"));
      _lastPaused = nowMs();
      if (!_appIsPausing) co_await appPaused();
      notifyListeners(QStringLiteral("AppLifecycleState.paused"));
      break;
    case AppLifecycleState::detached:
      applicationStateLogger.info(QStringLiteral(" => DETACHED"));
      if (!_appIsPausing) co_await appPaused();
      notifyListeners(QStringLiteral("AppLifecycleState.detached"));
      break;
  }
}

QCoro::Task<> ApplicationState::appInactive() {
  // Must come before the heartbeat, which returns at once unless the application is passive.
  _appIsPassive = true;
  applicationStateLogger.info(QStringLiteral("_appInactive: Application is inactive"));
  co_await heartbeat(false);
}

QCoro::Task<> ApplicationState::appPaused() {
  _appIsPausing = true;
  _appIsPassive = true;
  // Users who hide their online status send no report in either direction; an absent setting
  // counts as showing it.
  if (services().boolSetting(kShouldShowOnlineStatus, true)) {
    co_await services().reportOnlineStatus(false);
  }
  _appIsActive = false;
  _appIsPausing = false;
  _appIsInForeground = false;
  // Comes after the status report, so the lock screen waits for it. lockScreen itself still
  // declines while a LockScreenHold lives.
  if (hasPasscode()) lockScreen();
}

QCoro::Task<> ApplicationState::appResumed(bool withBackendService) {
  _appIsPassive = false;
  _appIsPausing = false;
  applicationStateLogger.info(QStringLiteral("_appResumed: Application is active"));
  // Destroying the timer ends the background heartbeat; the next passive heartbeat creates a new
  // one.
  _heartbeatTimer.reset();
  co_await services().checkConnectivity(services().mainServerHost(), false, true);
  // Raised only after the connectivity check, so a foreground heartbeat that fires during the
  // check does nothing. These writes do not notify; on the lifecycle path the resumed notification
  // follows.
  _appIsActive = true;
  _appIsInForeground = true;
  // The account may have been closed during the check, and everything below needs one.
  if (!services().hasCurrentAccount()) co_return;
  co_await services().updateBadgeCount(0);
  if (withBackendService) {
    co_await services().queueStartBackendServices();
    // Left to run by itself, so a long outgoing queue does not delay the rest of the resume.
    runDetached(services().queueProcessOutgoing(), QStringLiteral("queueProcessOutgoing"));
  }
  co_await services().queueConfigurationUpdate();
  services().restartJobQueue();
  co_await services().clearPlatformNotifications();
  if (services().boolSetting(kShouldShowOnlineStatus, true)) {
    co_await services().reportOnlineStatus(true);
  }
  services().startFeedManager();
}

QCoro::Task<> ApplicationState::heartbeat(bool updateLastHeartbeat) {
  // Beats only in the background and never beside a timer already running, so repeated calls do
  // not multiply the heartbeat.
  if (!_appIsPassive || heartbeatArmed()) co_return;
  if (!_heartbeatTimer) _heartbeatTimer = Clock::instance().createTimer();
  // Armed before the first wait, so a failed or slow check does not end the rhythm, and a call
  // made meanwhile stops at the guard above. Each beat arms the next one, until a resume drops the
  // timer or clears the passive flag.
  _heartbeatTimer->start(times().heartbeatInterval,
                         [this] { runDetached(heartbeat(true), QStringLiteral("_heartbeat")); });
  applicationStateLogger.info(QStringLiteral("💚"));
  const bool online =
      co_await services().checkConnectivity(services().mainServerHost(), true, false);
  if (online && services().hasCurrentAccount()) {
    const bool valid = co_await authValid(QStringLiteral("heartbeat"));
    if (valid) {
      co_await services().queueStartBackendServices();
      if (!_haveBackendAccess) {
        _haveBackendAccess = true;
        notifyListeners(QStringLiteral("haveBackendAccess => true"));
      }
      services().restartJobQueue();
    }
  } else {
    applicationStateLogger.info(QStringLiteral("No connectivity or no account"));
    _haveBackendAccess = false;
    notifyListeners(QStringLiteral("haveBackendAccess => false"));
  }
  // appInactive passes false, so the beat that begins a passive period leaves the recorded time
  // alone; beats from the timer pass true.
  if (updateLastHeartbeat) _lastHeartbeat = nowMs();
}

void ApplicationState::armForegroundHeartbeat() {
  // A further call leaves the running period as it is. The timer may stay armed in the background,
  // because each tick decides for itself whether there is work.
  if (foregroundHeartbeatArmed()) return;
  if (!_foregroundTimer) _foregroundTimer = Clock::instance().createTimer();
  _foregroundTimer->start(
      times().heartbeatInterval,
      [this] { runDetached(foregroundHeartbeat(), QStringLiteral("_foregroundHeartbeat")); }, true);
}

QCoro::Task<> ApplicationState::foregroundHeartbeat() {
  // In the background the passive heartbeat starts the services itself.
  if (_appIsPassive || !_appIsInForeground) co_return;
  // The cheap local checks come first: a long poll still running needs no restart, and the backend
  // check below can take several tries with waits between them.
  if (!services().hasCurrentAccount() || !services().longPollIdle()) co_return;
  const bool access = co_await backendAccessible();
  if (!access) co_return;
  applicationStateLogger.info(
      QStringLiteral("heartbeat: long poll idle - restarting the backend services"));
  co_await services().queueStartBackendServices();
}

QString ApplicationState::timesText() const {
  return QStringLiteral(" (lastResumed = ") + localTime(_lastResumed) +
         QStringLiteral(", lastPaused = ") + localTime(_lastPaused) +
         QStringLiteral(", lastInactive = ") + localTime(_lastInactive) +
         QStringLiteral(", lastHidden = ") + localTime(_lastHidden) +
         QStringLiteral(", lastHeartbeat = ") + localTime(_lastHeartbeat) + QStringLiteral(")");
}

// Takes an expired token as the sign that the process was frozen. The change is announced before
// the online check, so listeners do not wait for the network to hear of it.
QCoro::Task<bool> ApplicationState::checkFrozenState() {
  bool answer = services().tokenExpired();
  if (answer != _wasFrozen) {
    applicationStateLogger.info(QStringLiteral("==> wasFrozen = ") + boolText(answer) +
                                timesText());
    _wasFrozen = answer;
    notifyListeners(QStringLiteral("wasFrozen => ") + boolText(answer));
  }
  if (answer) {
    applicationStateLogger.info(QStringLiteral("🥶"));
    _lastHeartbeat = nowMs();
    // Cleared without a notification. If the online check then succeeds, onlineAuthValid sees a
    // change from false to true and announces it.
    _haveBackendAccess = false;
    answer = co_await onlineAuthValid(QStringLiteral("_checkFrozenState"));
  }
  if (answer != _wasFrozen) {
    _wasFrozen = answer;
    notifyListeners(QStringLiteral("wasFrozen => ") + boolText(answer));
  }
  co_return answer;
}

QCoro::Task<> ApplicationState::handleSleepStatus(QString status) {
  applicationStateLogger.fine(QStringLiteral("ApplicationState: WindowsSleepHandler status = ") +
                              status);
  if (status == QLatin1String("sleep")) {
    // Sleep takes the ordinary pause path, so it also reports the user offline and locks the
    // screen when there is a passcode.
    co_await didChangeAppLifecycleState(AppLifecycleState::paused);
  } else if (status == QLatin1String("wake_up")) {
    co_await didChangeAppLifecycleState(AppLifecycleState::resumed);
  } else if (status == QLatin1String("terminate_app")) {
    // Nothing: the end of the session closes the process.
  } else {
    applicationStateLogger.warning(
        QStringLiteral("ApplicationState: status = unknown/not handled!"));
  }
}

// Losing the focus counts as a pause, so with a passcode it brings up the lock screen. Code that
// opens a dialog or another program keeps a LockScreenHold to prevent that.
QCoro::Task<> ApplicationState::desktopWindowBlurred() {
  runDetached(didChangeAppLifecycleState(AppLifecycleState::paused),
              QStringLiteral("didChangeAppLifecycleState"));
  co_return;
}

void ApplicationState::deviceStateChanged() {
  applicationStateLogger.fine(QStringLiteral("_deviceStateChanged called"));
  // Only ever withdraws access. Being online again says nothing about the token, so the flag
  // returns through heartbeat, onlineAuthValid or backendAccess.
  if (!services().deviceOnline() && _haveBackendAccess) {
    _haveBackendAccess = false;
    applicationStateLogger.warning(QStringLiteral("haveBackendAccess => false"));
  }
}

QCoro::Task<BackendAccess> ApplicationState::backendAccess() {
  // With an incomplete configuration both answers are false at once, without a try, and
  // _haveBackendAccess stays as it was.
  if (!services().configurationComplete()) {
    applicationStateLogger.warning(QStringLiteral("backendAccess: configurationComplete = false!"));
    co_return BackendAccess{};
  }
  bool outcome = false;
  for (int attempt = 0; attempt < times().backendTries; ++attempt) {
    outcome = co_await onlineAuthValid(QStringLiteral("backendAccess"));
    if (outcome) break;
    applicationStateLogger.info(
        QStringLiteral("backendAccess: Waiting for the backend to become available ..."));
    // Each failed try is followed by this wait: with the standard values, three failures add 6000
    // ms before the answer is false.
    co_await Clock::instance().sleep(times().backendRetryWait);
  }
  // onlineAuthValid has already stored its outcome, so the two usually agree here. They differ
  // when something else changed the flag during the wait.
  if (outcome != _haveBackendAccess) {
    _haveBackendAccess = outcome;
    notifyListeners(QStringLiteral("backendAccess => ") + boolText(outcome));
  }
  co_return BackendAccess{services().interceptorAvailable(), outcome};
}

QCoro::Task<bool> ApplicationState::backendAccessible() {
  const BackendAccess access = co_await backendAccess();
  co_return access.hasInterceptor&& access.reachable;
}

// Without connectivity the answer is false and the token is not tried. The outcome is stored and
// announced only when it differs from the last known one.
QCoro::Task<bool> ApplicationState::onlineAuthValid(QString caller) {
  applicationStateLogger.fine(QStringLiteral("_onlineAuthValid: Requested by ") + caller);
  const bool online =
      co_await services().checkConnectivity(services().mainServerHost(), false, false);
  bool outcome = false;
  if (!online) {
    applicationStateLogger.info(QStringLiteral("_onlineAuthValid: No internet"));
  } else {
    outcome = co_await authValid(QStringLiteral("_onlineAuthValid"));
  }
  if (outcome != _haveBackendAccess) {
    _haveBackendAccess = outcome;
    notifyListeners(QStringLiteral("_onlineAuthValid => ") + boolText(outcome));
  }
  co_return outcome;
}

// Goes from the cheapest step to the dearest: the token at hand, then a restart of the
// interceptor, then setting it up anew. After a successful restart the token is still asked for,
// as the restart alone does not prove there is one.
QCoro::Task<bool> ApplicationState::authValid(QString caller) {
  applicationStateLogger.fine(QStringLiteral("_authValid: Requested by ") + caller);
  if (services().haveValidToken()) co_return true;
  const bool restarted = co_await services().restartInterceptor(QStringLiteral("_authValid"));
  if (restarted) {
    co_return services().haveValidToken();
  }
  // A refresh known to have failed ends the attempt here, without setting up the interceptor
  // again.
  if (services().refreshFailed()) co_return false;
  applicationStateLogger.warning(QStringLiteral("_authValid: Failed! Re-init interception"));
  const bool reinitialised = co_await initAuthenticationInterceptor();
  if (reinitialised) co_return services().haveValidToken();
  applicationStateLogger.severe(QStringLiteral("_authValid: Finally failed!"));
  co_return false;
}

// Needs an open account. Initialising alone is not enough: the result is that of the restart that
// follows, and authValid then checks the token itself.
QCoro::Task<bool> ApplicationState::initAuthenticationInterceptor() {
  if (!services().hasCurrentAccount()) {
    applicationStateLogger.warning(
        QStringLiteral("initAuthenticationInterceptor: No current account"));
    co_return false;
  }
  const bool initialized = co_await services().initializeInterceptor();
  if (!initialized) {
    applicationStateLogger.warning(
        QStringLiteral("initAuthenticationInterceptor: No current account"));
    co_return false;
  }
  const bool restarted =
      co_await services().restartInterceptor(QStringLiteral("initAuthenticationInterceptor"));
  co_return restarted;
}

}  // namespace mervo
