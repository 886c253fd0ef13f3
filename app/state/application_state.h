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

  void setAppIsInForeground(bool value) {
    appIsInForeground = value;
    appIsActive = value;
  }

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
  bool foregroundHeartbeatArmed() const {
    return _foregroundTimer && _foregroundTimer->isActive();
  }
  QCoro::Task<> foregroundHeartbeat();

  // Times of the last lifecycle changes, ms since the epoch.
  qint64 lastResumed, lastHidden, lastPaused, lastInactive, lastHeartbeat;

  std::optional<QString> currentChatGuid;
  std::optional<QString> messageGuidToShow;
  // The item selected in the home page's list column (a chat, contact, settings item...).
  std::optional<QString> detailColumnItemId;
  // Files handed over by another application (nothing fills it on this platform).
  std::optional<QStringList> sharedFiles;
  bool chatSelectionPending = false;
  bool appIsInForeground = true;
  bool appIsActive = true;
  bool appIsPassive = false;
  bool appIsPausing = false;
  bool didInitApp = false;
  bool didInitAccount = false;
  bool didFinishInit = false;
  // Counts the initState runs: only the latest starts the backend services.
  int initStateRuns = 0;
  bool hasLoadedMainWindow = false;
  bool suppressLockScreen = false;
  bool showingLockScreen = false;
  bool showingPasswordScreen = false;
  bool performingAvc = false;
  bool haveBackendAccess = false;
  bool wasFrozen = false;

 private:
  ApplicationState();

  QCoro::Task<> appInactive();
  QCoro::Task<> appPaused();
  QCoro::Task<bool> onlineAuthValid(QString caller);
  QCoro::Task<bool> authValid(QString caller);
  QString timesText() const;
  QCoro::Task<> wipeAfterGone();
  bool hasPasscode() const;

  AppState _applicationState = AppState::none;
  std::unique_ptr<ClockTimer> _heartbeatTimer;
  std::unique_ptr<ClockTimer> _foregroundTimer;
  QPointer<AppLifecycleSource> _lifecycle;
  QPointer<SleepEventSource> _sleep;
};

}  // namespace mervo
