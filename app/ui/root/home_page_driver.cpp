/*
 * Runs the start-up as passes of one coroutine: initialise the application, get past the password,
 * initialise the account, then open a requested chat. Each state notification asks for a pass, and
 * a flag merges those that arrive while one is running into a single further pass. A pass that
 * cannot go on, for want of a configuration or password, simply ends, and a later notification
 * tries again.
 */
#include "ui/root/home_page_driver.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "middleware/secure_storage.h"
#include "state/application_state.h"
#include "state/state_services.h"

namespace mervo {

namespace {
const Logger homePageDriverLogger("HomePage");
}

HomePageDriver::HomePageDriver(PasswordSource passwordSource, QObject* parent)
    : QObject(parent), _passwordSource(std::move(passwordSource)) {}

HomePageDriver::~HomePageDriver() = default;

void HomePageDriver::start() {
  ApplicationState& state = ApplicationState::instance();
  // Subscribes once; a repeated start only asks for another pass.
  if (!_listenerId.listening()) _listenerId.listen(&state, [this] { onStateChanged(); });
  onStateChanged();
}

void HomePageDriver::onStateChanged() {
  if (_running) {
    // One pass at a time: a notification during a pass gets a pass of its own afterwards.
    _again = true;
    return;
  }
  runDetached(run(QPointer<HomePageDriver>(this)), QStringLiteral("HomePage"));
}

// True at once when no password is needed or it has been verified already. Otherwise the password
// screen is flagged first and stays flagged on both failure paths, until a later pass verifies a
// password. After the await it uses no members, as the driver may be gone by then.
QCoro::Task<bool> HomePageDriver::passwordEntered() {
  SecureStorage& storage = SecureStorage::instance();
  if (!storage.requiresApplicationPasswordVerification() || storage.isVerified()) co_return true;
  ApplicationState& state = ApplicationState::instance();
  state.setShowingPasswordScreen(true, QStringLiteral("passwordEntered"));
  const std::optional<QString> password = _passwordSource ? _passwordSource() : std::nullopt;
  if (!password) {
    homePageDriverLogger.info(QStringLiteral("build: application password required"));
    co_return false;
  }
  const bool verified = co_await storage.verifyApplicationPassword(*password, true);
  if (!verified) {
    homePageDriverLogger.warning(QStringLiteral("build: application password not verified"));
    co_return false;
  }
  state.setShowingPasswordScreen(false, QStringLiteral("passwordEntered"));
  co_return true;
}

// Static with a guarded pointer, because the driver can be destroyed while an await is pending;
// self is tested after each await before it is used.
QCoro::Task<> HomePageDriver::run(QPointer<HomePageDriver> self) {
  ApplicationState& state = ApplicationState::instance();
  do {
    if (!self) co_return;
    self->_running = true;
    self->_again = false;
    if (!state.didInitApp()) co_await state.initApp();
    if (!self) co_return;
    // Without a configuration the configuration screen opens the account once it has one.
    if (state.applicationState() == AppState::configurationRequired) {
      self->_running = false;
      // In a do-while loop this jumps to the condition, so a notification received during the pass
      // still gets its turn.
      continue;
    }
    const bool entered = co_await self->passwordEntered();
    if (!self) co_return;
    if (entered) {
      const bool hadAccount = self->_hadAccount;
      // An account was open after an earlier pass and has since disappeared.
      if (hadAccount && !StateServices::instance().hasCurrentAccount()) {
        // The account that opens next must finish its start-up too.
        state.restartAccountInit();
      }
      co_await state.initAccount();
      if (!self) co_return;
      const bool hasAccount = StateServices::instance().hasCurrentAccount();
      self->_hadAccount = hasAccount;
      if (hasAccount) co_await state.finishInit();
      if (!self) co_return;
      if (state.chatSelectionPending() && state.currentChatGuid()) {
        // Takes the selection out of the state, so that later passes do not open the same chat
        // again.
        const QString guid = state.takeChatSelection().value_or(QString());
        homePageDriverLogger.info(QStringLiteral("build: open chat ") + guid);
        self->_openedChats << guid;
        Q_EMIT self->chatOpened(guid);
      }
    }
    self->_running = false;
  } while (self && self->_again);
}

}  // namespace mervo
