/*
 * Keeps the access token that calls send to the server, and replaces it on request or when the
 * device state changes and the token is no longer usable. initialize() stores the credentials,
 * restart() exchanges them for a token through refreshAuthToken(), and intercept() adds that token
 * to a call's metadata. One shared instance sits in a slot and is created on demand. restart()
 * works under an async lock, and a generation counter tells it whether the credentials changed
 * while it waited for the answer. A server whose secret is not accepted yields no token and raises
 * a delayed alert.
 */
#include "api/authentication_interceptor.h"

#include "api/call_frame_impl.h"
#include "api/grpc/auth_service_client.h"
#include "api/pb/response_status.h"
#include "config/application_configuration.h"
#include "config/settings_hooks.h"
#include "functions/date_time.h"
#include "functions/guid_functions.h"
#include "functions/locale_texts.h"
#include "functions/package_info.h"
#include "state/device_state.h"
#include "state/locale_controller.h"
#include "state/state_services.h"

#include <grpcpp/client_context.h>

namespace mervo {

namespace {

const Logger authenticationInterceptorLogger("AuthenticationInterceptor");

std::shared_ptr<AuthenticationInterceptor>& slot() {
  static std::shared_ptr<AuthenticationInterceptor> instance;
  return instance;
}

// An empty value stays empty, so the log shows that a secret is missing without showing one that
// is present.
QString masked(const QString& value) {
  return value.isEmpty() ? QString() : QStringLiteral("***");
}

QString utcText(qint64 micros) {
  return DateTime::fromMicrosecondsSinceEpoch(micros, true).toIso8601String();
}

}  // namespace

AuthenticationInterceptor& AuthenticationInterceptor::instance() {
  return *shared();
}

// After shutdownInstance() the next call makes a fresh, uninitialised object. Ownership by
// shared_ptr is required, because restart() and deviceStateChanged() obtain pointers to the object
// from itself.
std::shared_ptr<AuthenticationInterceptor> AuthenticationInterceptor::shared() {
  auto& instance = slot();
  if (!instance) instance.reset(new AuthenticationInterceptor());
  return instance;
}

// Clears the timers explicitly, because a running coroutine may hold another shared pointer and
// keep the object alive past the reset.
void AuthenticationInterceptor::shutdownInstance() {
  if (auto& instance = slot()) {
    instance->suspend();
    // Its alert timers are Qt timers.
    instance->_alertTimers.clear();
    instance.reset();
  }
}

void AuthenticationInterceptor::resetForTests() {
  slot().reset();
}

AuthenticationInterceptor::AuthenticationInterceptor() : _guid(ovNewGuid()) {}

AuthenticationInterceptor::~AuthenticationInterceptor() = default;

// Takes over the first complete set of credentials and later any complete set that differs; an
// incomplete one is not stored. Giving the same credentials again changes neither the token nor
// the generation, so the call can be repeated without losing the token.
void AuthenticationInterceptor::initialize(QString accountGuid, QString applicationSecret,
                                           QString deviceGuid, QString deviceToken) {
  const bool complete = !accountGuid.isEmpty() && !applicationSecret.isEmpty() &&
                        !deviceGuid.isEmpty() && !deviceToken.isEmpty();
  Credentials given{accountGuid, applicationSecret, deviceGuid, deviceToken};
  if (!_initialized) {
    if (complete) {
      _credentials = std::move(given);
      ++_credentialsGeneration;
      _initialized = true;
    }
    _suspended = false;
  } else if (complete && (given.accountGuid != _credentials.accountGuid ||
                          given.applicationSecret != _credentials.applicationSecret ||
                          given.deviceGuid != _credentials.deviceGuid ||
                          given.deviceToken != _credentials.deviceToken)) {
    // Another account, or the same account on another device (a restore): the token held is
    // not theirs. Calls go out without one until the next restart.
    _credentials = std::move(given);
    // Lets a refresh that is still under way notice in restart() that its token belongs to the old
    // credentials.
    ++_credentialsGeneration;
    _token.reset();
    _suspended = false;
  }
  if (!_listening) {
    _listening = true;
    _deviceListener.listen(&DeviceState::instance(), [this] { deviceStateChanged(); });
  }
  authenticationInterceptorLogger.fine(
      QStringLiteral("initialize: initialized = ") +
      (_initialized ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", ") +
      _guid + QStringLiteral(", accountGuid = ") + accountGuid +
      QStringLiteral(", applicationSecret = ") + masked(applicationSecret) +
      QStringLiteral(", deviceGuid = ") + deviceGuid + QStringLiteral(", deviceToken = ") +
      masked(deviceToken));
}

// Fetches a new token even if the held one is still valid, and returns true only when that
// succeeded. It uses members after awaiting, so the caller must keep the object alive;
// restartDetached() does so for detached runs.
QCoro::Task<bool> AuthenticationInterceptor::restart(QString caller) {
  _suspended = false;
  if (!_initialized) {
    authenticationInterceptorLogger.warning(QStringLiteral("restart: (") + caller +
                                            QStringLiteral(") Before initialization!"));
    co_return false;
  }
  if (!ApplicationConfiguration::instance().configurationComplete()) {
    authenticationInterceptorLogger.warning(
        QStringLiteral("restart: configurationComplete = false!"));
    co_return false;
  }
  // Held until the coroutine ends, so refreshes run one after another. The time and the generation
  // are read only afterwards, since waiting for the lock could make both stale.
  auto lock = _tokenLock.lock();
  AsyncMutexLocker locker = co_await lock;

  const qint64 nowMicros = Clock::instance().nowMicrosSinceEpoch();
  const bool hadToken = _token.has_value();
  const quint64 generation = _credentialsGeneration;
  std::optional<Token> fetched;
  try {
    auto refresh = refreshAuthToken(weak_from_this(), _credentials, _guid);
    auto limited = callWithTimeout(std::move(refresh), kRefreshTimeout);
    fetched = co_await std::move(limited);
  } catch (const std::exception& error) {
    authenticationInterceptorLogger.warning(QStringLiteral("restart: _refreshAuthToken ") +
                                            QString::fromUtf8(error.what()));
    _refreshFailed = true;
  }
  // An answer for credentials replaced meanwhile is dropped. With generation 3 at the start and 4
  // now, the token belongs to the earlier account or device and must not be sent for the new one.
  if (fetched && generation != _credentialsGeneration) {
    authenticationInterceptorLogger.warning(
        QStringLiteral("restart: (") + caller +
        QStringLiteral(") Credentials changed during the refresh"));
    fetched.reset();
  }
  // Assigned also when nothing was fetched, so a failed refresh leaves no token behind, not even
  // the former one.
  _token = std::move(fetched);
  if (!_token) {
    authenticationInterceptorLogger.warning(QStringLiteral("restart: (") + caller +
                                            QStringLiteral(") accessTokenData = null!"));
    co_return false;
  }
  _refreshFailed = false;
  const qint64 lifetimeMicros =
      std::chrono::duration_cast<std::chrono::microseconds>(kFallbackLifetime).count();
  // A token without an expiry counts as lasting kFallbackLifetime from the moment before the
  // request. Storing that value lets tokenExpired() judge it too.
  const qint64 expiry = _token->expiryMicros.value_or(nowMicros + lifetimeMicros);
  _token->expiryMicros = expiry;
  const qint64 ttlSeconds = (expiry - nowMicros) / 1000000;
  const qint64 fallbackSeconds = kFallbackLifetime.count();
  const qint64 refreshLatestAfter = std::max(ttlSeconds - fallbackSeconds, fallbackSeconds);
  authenticationInterceptorLogger.info(
      QStringLiteral("restart: (") + caller + QStringLiteral(") hadToken = ") +
      (hadToken ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", now = ") +
      utcText(nowMicros) + QStringLiteral(", expires = ") + utcText(expiry) +
      QStringLiteral(", ttl = ") + QString::number(ttlSeconds) +
      QStringLiteral(" s, refreshLatestAfter = ") + QString::number(refreshLatestAfter) +
      QStringLiteral(" s"));
  co_return true;
}

QCoro::Task<std::optional<AuthenticationInterceptor::Token>>
AuthenticationInterceptor::refreshAuthToken(std::weak_ptr<AuthenticationInterceptor> self,
                                            Credentials credentials, QString guid) {
  // Works on copies and a weak pointer, so a refresh in progress neither keeps the interceptor
  // alive nor touches it once it is gone.
  pb::AuthRequest request;
  request.set_application_secret(credentials.applicationSecret.toStdString());
  request.set_account_id(credentials.accountGuid.toStdString());
  request.set_device_id(credentials.deviceGuid.toStdString());
  request.set_device_token(credentials.deviceToken.toStdString());
  request.set_bundle_id(packageNameOrUnknown().toStdString());

  CallSpec spec;
  spec.logger = &authenticationInterceptorLogger;
  spec.endpoint = Endpoint::authServer;
  spec.variant = ChannelVariant::token;
  spec.access = CallAccess::none;
  spec.failureLine = QStringLiteral("_refreshAuthToken: ") + guid + QStringLiteral(" failed ");
  auto call = runCall<AuthServiceClient, pb::AuthRequest, pb::AuthResponse>(
      spec, std::move(request), &AuthServiceClient::authorize);
  const CallOutcome<pb::AuthResponse> outcome = co_await std::move(call);
  if (!outcome.answered() || !wire::isOk(outcome.response)) co_return std::nullopt;
  // The answer must pass this check before its token is read, so a token from an unverified server
  // is not stored.
  if (!ApplicationConfiguration::instance().isValidServerSecret(
          QString::fromStdString(outcome.response.server_secret()))) {
    if (auto alive = self.lock()) alive->serverCheckFailedNow();
    co_return std::nullopt;
  }
  const pb::AccessTokenData& data = outcome.response.access_token_data();
  Token token{data.access_token(), std::nullopt};
  if (data.has_expiration_date()) {
    // Joins seconds and nanoseconds as microseconds: 5 s and 250000000 ns give 5000000 + 250000 =
    // 5250000.
    token.expiryMicros =
        data.expiration_date().seconds() * 1000000 + data.expiration_date().nanos() / 1000;
  }
  co_return token;
}

void AuthenticationInterceptor::serverCheckFailedNow() {
  authenticationInterceptorLogger.severe(QStringLiteral("Possible MITM - stop!"));
  // While this is set, haveToken() answers false even if a token is held.
  _serverCheckFailed = true;
  // Each rejected answer shows the alert again, each after its own delay.
  auto timer = Clock::instance().createTimer();
  ClockTimer* raw = timer.get();
  _alertTimers.push_back(std::move(timer));
  raw->start(kAlertDelay, [this, raw] {
    runDetached(showIllegalServerAlert(), QStringLiteral("_refreshAuthToken"));
    // Last: this destroys the callback that runs.
    std::erase_if(_alertTimers,
                  [raw](const std::unique_ptr<ClockTimer>& timer) { return timer.get() == raw; });
  });
}

QCoro::Task<> AuthenticationInterceptor::showIllegalServerAlert() {
  const QString locale =
      LocaleSettingsSource::instance().userSelectedLocale().value_or(primaryDeviceLocale());
  std::shared_ptr<const TextCatalogue> texts;
  // A failed load is only logged, so that the alert is still shown.
  try {
    texts = co_await loadS(locale);
  } catch (const std::exception& error) {
    authenticationInterceptorLogger.warning(QStringLiteral("loadS: ") +
                                            QString::fromUtf8(error.what()));
  }
  const QString title = catalogueTextOr(texts, u"warning", QStringLiteral("Warning"));
  const QString message = catalogueTextOr(
      texts, u"configurationErrorIllegalServer",
      QStringLiteral("The server could not be verified. The connection was stopped."));
  const QString button = catalogueTextOr(texts, u"dismiss", QStringLiteral("Dismiss"));
  auto shown = StateServices::instance().showAlert(title, message, button);
  co_await std::move(shown);
}

// Says whether a token is held and the server check has not failed, not whether the token is still
// valid in time. deviceStateChanged() pairs it with tokenExpired() for that.
bool AuthenticationInterceptor::haveToken(const QString& caller) const {
  if (!_initialized) {
    authenticationInterceptorLogger.warning(QStringLiteral("tokenValid: Not initialized."));
    return false;
  }
  if (!_token) {
    authenticationInterceptorLogger.warning(QStringLiteral("tokenValid: No token data."));
    return false;
  }
  if (_serverCheckFailed) {
    authenticationInterceptorLogger.warning(QStringLiteral("tokenValid: (") + caller +
                                            QStringLiteral(") mitm?"));
    return false;
  }
  return true;
}

// A missing token counts as not expired, since haveToken() covers that case. A token that expires
// exactly now still counts as valid.
bool AuthenticationInterceptor::tokenExpired() const {
  if (!_token || !_token->expiryMicros) return false;
  if (*_token->expiryMicros < Clock::instance().nowMicrosSinceEpoch()) {
    authenticationInterceptorLogger.warning(QStringLiteral("Token expired!"));
    return true;
  }
  return false;
}

// Only sets a flag: the token is kept and a refresh under way goes on. The flag stops
// deviceStateChanged() from restarting until restart() clears it.
void AuthenticationInterceptor::suspend() {
  _suspended = true;
  authenticationInterceptorLogger.fine(QStringLiteral("suspend: ") + _guid);
}

// Without a token the call gets no authorization entry, but it is not stopped here.
void AuthenticationInterceptor::intercept(grpc::ClientContext& context, const std::string&) {
  if (_token) addCallMetadata(context, "authorization", _token->accessToken);
}

std::optional<std::string> AuthenticationInterceptor::accessToken() const {
  if (!_token) return std::nullopt;
  return _token->accessToken;
}

std::optional<qint64> AuthenticationInterceptor::expiryMicros() const {
  if (!_token) return std::nullopt;
  return _token->expiryMicros;
}

void AuthenticationInterceptor::deviceStateChanged() {
  if (!DeviceState::instance().online()) {
    authenticationInterceptorLogger.warning(
        QStringLiteral("_deviceStateChanged: No connectivity."));
    return;
  }
  if (!tokenExpired() && haveToken(QStringLiteral("deviceStateChanged"))) return;
  // Tested here because restart() clears the flag itself and would end the suspension.
  if (_suspended) {
    authenticationInterceptorLogger.warning(
        QStringLiteral("_deviceStateChanged: We are suspended - override"));
    return;
  }
  runDetached(restartDetached(shared_from_this(), QStringLiteral("_deviceStateChanged")),
              QStringLiteral("_deviceStateChanged"));
}

// Takes the shared pointer by value so that the coroutine frame owns the interceptor until
// restart() has finished.
QCoro::Task<bool> AuthenticationInterceptor::restartDetached(
    std::shared_ptr<AuthenticationInterceptor> self, QString caller) {
  auto restarting = self->restart(std::move(caller));
  const bool restarted = co_await std::move(restarting);
  co_return restarted;
}

}  // namespace mervo
