// The process-wide state machine of the application: its phase and the screen for it, the lock
// screen, the lifecycle (foreground, background, sleep), the background heartbeat and whether
// the backend can be used right now.
#pragma once

#include "functions/change_notifier.h"
#include "functions/clock.h"
#include "functions/enum_names.h"
#include "platform/app_lifecycle.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>

namespace mervo {

class SleepEventSource;

enum class AppState {
  none,
  configurationRequired,
  accountRequired,
  noDatabase,
  authRequired,
  couplingDevice,
  backupRestore,
  ready,
};

template <>
struct EnumInfo<AppState> {
  static constexpr std::string_view typeName = "AppState";
  static constexpr auto entries = std::to_array<std::pair<AppState, std::string_view>>({
      {AppState::none, "none"},
      {AppState::configurationRequired, "configurationRequired"},
      {AppState::accountRequired, "accountRequired"},
      {AppState::noDatabase, "noDatabase"},
      {AppState::authRequired, "authRequired"},
      {AppState::couplingDevice, "couplingDevice"},
      {AppState::backupRestore, "backupRestore"},
      {AppState::ready, "ready"},
  });
};

// "AppState.ready" and so on, as phases appear in logs and reasons.
QString appStateText(AppState state);

// The answer before a remote call: whether an interceptor exists (the configuration is
// complete) and whether the backend is reachable with a valid token.
struct BackendAccess {
  bool hasInterceptor = false;
  bool reachable = false;
};

// The state machine's waits: the heartbeat period and the tries of the backend check. Runs
// against the local backend in real time install shorter ones.
struct StateTimes {
  std::chrono::milliseconds heartbeatInterval{330'000};
  std::chrono::milliseconds backendRetryWait{2'000};
  int backendTries = 3;

  // A hundredth of each wait, with the same number of tries.
  static StateTimes testProfile();
};

class ApplicationState : public QObject, public ChangeNotifier {
  Q_OBJECT

 public:
  static ApplicationState& instance();
  // A fresh instance replaces the process one; for tests.
  static void resetForTests();

  static const StateTimes& times();
  // Replaces the waits; none restores the standard ones.
  static void setTimes(std::optional<StateTimes> times);

  AppState applicationState() const { return _applicationState; }
  void setApplicationState(AppState requested);
  void applicationStateChanged(const QString& reason);

  QCoro::Task<> refreshScreen(bool recallHomePage = false);
  void lockScreen();
  void unlockScreen();
  QCoro::Task<> authenticated();

  QCoro::Task<> didChangeAppLifecycleState(AppLifecycleState state);
  QCoro::Task<> desktopWindowBlurred();
  QCoro::Task<> handleSleepStatus(QString status);
  void deviceStateChanged();

  QCoro::Task<BackendAccess> backendAccess();
  QCoro::Task<bool> backendAccessible();
  QCoro::Task<bool> initAuthenticationInterceptor();

  QCoro::Task<> appResumed(bool withBackendService = true);
  QCoro::Task<> heartbeat(bool updateLastHeartbeat = true);
  QCoro::Task<bool> checkFrozenState();

  // Start-up steps and account flows, driven by the home page.
  QCoro::Task<> initApp();
  QCoro::Task<> initAccount();
  QCoro::Task<> applicationConfigurationChanged();
  QCoro::Task<bool> switchToAccountWithGuid(QString accountGuid);
  // After start-up (an account switch, a restore) it also starts the account's backend
  // services, unless another initState began meanwhile.
  QCoro::Task<> initState(bool recallHomePage = false);
  QCoro::Task<> finishInit();
  QCoro::Task<> initChats();
  void refreshTheme();
  QCoro::Task<> letsEnjoyOrvano();
  QCoro::Task<> gotoChatWithContactGuid(QString guid);
  QCoro::Task<> processIncomingAppLink(QString link);
  void checkForIncomingShares();
  bool haveNewSharedFiles();
  QCoro::Task<bool> deleteCurrentAccount();
  // The server answered GONE; `caller` names the operation, and the name decides what follows
  // (other subsystems rely on these names).
  QCoro::Task<> deviceOrAccountWasDeleted(QString caller);

  // Follows these platform sources (the process's lifecycle and sleep events).
  void attach(AppLifecycleSource* lifecycle, SleepEventSource* sleep);

  bool heartbeatArmed() const { return _heartbeatTimer && _heartbeatTimer->isActive(); }
  // The foreground heartbeat: on the heartbeat's period, restarts a long poll that ended (a
  // stop request after UNAVAILABLE or UNAUTHORIZED) once the backend answers again.
  void armForegroundHeartbeat();
  bool foregroundHeartbeatArmed() const { return _foregroundTimer && _foregroundTimer->isActive(); }
  QCoro::Task<> foregroundHeartbeat();

  // Time of the last heartbeat, ms since the epoch.
  qint64 lastHeartbeat() const { return _lastHeartbeat; }

  // The chat the user has open, and a selection the home page has still to carry out.
  const std::optional<QString>& currentChatGuid() const { return _currentChatGuid; }
  bool chatSelectionPending() const { return _chatSelectionPending; }
  const std::optional<QString>& messageGuidToShow() const { return _messageGuidToShow; }
  // Opens `chatGuid` (and scrolls to `messageGuid` when given) once the home page runs its
  // selection; notifies with `reason`.
  void selectChat(const QString& chatGuid, const QString& reason,
                  std::optional<QString> messageGuid = std::nullopt);
  // The open chat went away (deleted): notifies as an application state change.
  void clearCurrentChat(const QString& reason);
  // The pending selection, cleared: the open chat's GUID, or none when nothing is pending. The
  // home page calls it from its listener, so it does not notify.
  std::optional<QString> takeChatSelection();
  std::optional<QString> takeMessageGuidToShow() {
    return std::exchange(_messageGuidToShow, std::nullopt);
  }

  // The item selected in the home page's list column (a chat, contact, settings item...). The
  // home page keeps it while it builds, so it does not notify.
  const std::optional<QString>& detailColumnItemId() const { return _detailColumnItemId; }
  void setDetailColumnItemId(std::optional<QString> itemId) {
    _detailColumnItemId = std::move(itemId);
  }

  bool appIsInForeground() const { return _appIsInForeground; }
  bool appIsActive() const { return _appIsActive; }
  bool appIsPassive() const { return _appIsPassive; }
  bool appIsPausing() const { return _appIsPausing; }
  // Each notifies when the value changes.
  void setAppIsInForeground(bool value);
  void setAppIsPassive(bool value);
  void setAppIsPausing(bool value);

  // The start-up steps done for the current account; they run again for the account that
  // opens next once restarted (called from the home page's listener, so it does not notify).
  bool didInitApp() const { return _didInitApp; }
  bool didInitAccount() const { return _didInitAccount; }
  bool didFinishInit() const { return _didFinishInit; }
  void restartAccountInit() { _didInitAccount = _didFinishInit = false; }

  bool hasLoadedMainWindow() const { return _hasLoadedMainWindow; }
  // The home page found no account ready while it built: it shows the start-up view.
  void mainWindowUnloaded() { _hasLoadedMainWindow = false; }

  // True while any LockScreenHold lives.
  bool lockScreenSuppressed() const { return _lockScreenHolds > 0; }
  bool showingLockScreen() const { return _showingLockScreen; }
  // The lock screen's own end (biometrics passed); notifies when the value changes.
  void setShowingLockScreen(bool value);
  bool showingPasswordScreen() const { return _showingPasswordScreen; }
  // Notifies with `reason` when the value changes.
  void setShowingPasswordScreen(bool value, const QString& reason);

  // A call is under way.
  bool performingAvc() const { return _performingAvc; }
  void setPerformingAvc(bool value);

  bool haveBackendAccess() const { return _haveBackendAccess; }
  bool wasFrozen() const { return _wasFrozen; }
  // Notifies when the value changes.
  void setWasFrozen(bool value);

  // For tests that start from a state the flows reach only through the platform.
  void setHaveBackendAccessForTests(bool value) { _haveBackendAccess = value; }
  void setHasLoadedMainWindowForTests(bool value) { _hasLoadedMainWindow = value; }
  void setStartupDoneForTests() { _didInitAccount = _didFinishInit = true; }

 private:
  ApplicationState();

  QCoro::Task<> appInactive();
  QCoro::Task<> appPaused();
  QCoro::Task<bool> onlineAuthValid(QString caller);
  QCoro::Task<bool> authValid(QString caller);
  QString timesText() const;
  QCoro::Task<> wipeAfterGone();
  bool hasPasscode() const;

  friend class LockScreenHold;
  // Announces a changed flag as "<name> => <value>".
  void notifyFlag(const char* name, bool value);

  AppState _applicationState = AppState::none;
  // Times of the last lifecycle changes, ms since the epoch.
  qint64 _lastResumed, _lastHidden, _lastPaused, _lastInactive, _lastHeartbeat;
  std::optional<QString> _currentChatGuid;
  std::optional<QString> _messageGuidToShow;
  std::optional<QString> _detailColumnItemId;
  // Files handed over by another application (nothing fills it on this platform).
  std::optional<QStringList> _sharedFiles;
  bool _chatSelectionPending = false;
  bool _appIsInForeground = true;
  bool _appIsActive = true;
  bool _appIsPassive = false;
  bool _appIsPausing = false;
  bool _didInitApp = false;
  bool _didInitAccount = false;
  bool _didFinishInit = false;
  // Counts the initState runs: only the latest starts the backend services.
  int _initStateRuns = 0;
  bool _hasLoadedMainWindow = false;
  int _lockScreenHolds = 0;
  bool _showingLockScreen = false;
  bool _showingPasswordScreen = false;
  bool _performingAvc = false;
  bool _haveBackendAccess = false;
  bool _wasFrozen = false;
  std::unique_ptr<ClockTimer> _heartbeatTimer;
  std::unique_ptr<ClockTimer> _foregroundTimer;
  QPointer<AppLifecycleSource> _lifecycle;
  QPointer<SleepEventSource> _sleep;
};

// Keeps the lock screen off while it lives: the user is in a dialog or an outside activity that
// blurs the window (a file share, the in-app browser). Holds nest; the last one released lets
// the lock screen come again, also when the held section ends by an exception. A hold that
// outlives the state it was taken on (a test's reset) releases nothing.
class [[nodiscard]] LockScreenHold {
 public:
  LockScreenHold();
  ~LockScreenHold() { release(); }
  LockScreenHold(LockScreenHold&& other) noexcept
      : _state(std::exchange(other._state, nullptr)), _lifetime(std::move(other._lifetime)) {}
  LockScreenHold& operator=(LockScreenHold&& other) noexcept;
  LockScreenHold(const LockScreenHold&) = delete;
  LockScreenHold& operator=(const LockScreenHold&) = delete;

  void release();

 private:
  ApplicationState* _state;
  std::weak_ptr<const void> _lifetime;
};

}  // namespace mervo
