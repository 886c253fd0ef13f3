/*
 * Runs a remote call from the access check to its outcome and supplies the channel it goes out on.
 * The variant table feeds the channel options, and the channel object builds gRPC channels from
 * them, replacing one that has aged when the next call starts. The frame checks access, builds the
 * request, opens a channel, makes the call and repeats it once if a refused token could be
 * renewed. Test overrides sit in process-wide slots, where an empty slot means the built-in value
 * applies.
 */
#include "api/call_frame.h"

#include "api/authentication_interceptor.h"
#include "api/grpc/grpc_status.h"
#include "api/grpc/network_module.h"
#include "config/application_configuration.h"
#include "config/globals.h"
#include "functions/clock.h"
#include "state/application_state.h"
#include "state/device_state.h"

#include <google/protobuf/message.h>
#include <grpc/grpc.h>

#include <algorithm>
#include <climits>

namespace mervo {

namespace {

using namespace std::chrono_literals;

const Logger callFrameLogger(QStringLiteral("CallFrame"));

constexpr auto kBackstopDeadline = std::chrono::milliseconds(15min);

std::optional<std::chrono::milliseconds>& connectionTimeoutOverride() {
  static std::optional<std::chrono::milliseconds> value;
  return value;
}

std::optional<std::chrono::milliseconds>& connectTimeoutOverride() {
  static std::optional<std::chrono::milliseconds> value;
  return value;
}

std::optional<std::chrono::milliseconds>& backstopOverride() {
  static std::optional<std::chrono::milliseconds> value;
  return value;
}

// gRPC takes these arguments as int, so a longer duration is cut to INT_MAX: 30 days is 2592000000
// ms and becomes 2147483647, where a plain cast would not keep the value.
int clampedMs(std::chrono::milliseconds duration) {
  return static_cast<int>(std::min<qint64>(duration.count(), INT_MAX));
}

}  // namespace

// The values are positional, in the order of the struct's fields: idle time, connection age,
// connect time-out, port default, token. The two flags at the end are easy to swap unnoticed.
ChannelVariantSettings channelVariantSettings(ChannelVariant variant) {
  constexpr std::chrono::milliseconds kLongAge = 3000s;
  switch (variant) {
    case ChannelVariant::ordinary:
      return {5s, kLongAge, std::nullopt, false, true};
    case ChannelVariant::writingStatus:
      return {5s, kLongAge, 5s, false, true};
    case ChannelVariant::token:
      return {5s, kLongAge, 10s, true, false};
    case ChannelVariant::noTokenAccount:
      return {5s, kLongAge, std::nullopt, false, false};
    case ChannelVariant::messageChannel:
      return {600s, 10s, 5s, true, true};
    case ChannelVariant::attachmentUpload:
      return {5s, kLongAge, std::nullopt, true, true};
    case ChannelVariant::attachmentDownload:
      return {10s, kLongAge, std::nullopt, true, true};
    case ChannelVariant::coupling:
      return {300s, kLongAge, std::nullopt, false, true};
    case ChannelVariant::couplingAddDevice:
      return {60s, kLongAge, std::nullopt, false, false};
  }
  // Reached only by a value outside the enum, which gets the ordinary settings.
  return {5s, kLongAge, std::nullopt, false, true};
}

int channelPort(ChannelVariant variant, const Server& endpoint) {
  // With port 0, a token channel dials 443, while an ordinary channel keeps the 0.
  if (endpoint.port < 1 && channelVariantSettings(variant).defaultPortWhenUnset) return 443;
  return static_cast<int>(endpoint.port);
}

GrpcChannelOptions channelOptions(ChannelVariant variant, const Server& endpoint) {
  ChannelVariantSettings settings = channelVariantSettings(variant);
  // The override replaces a bound but does not add one: a variant without a connect time-out stays
  // without it.
  if (settings.connectTimeout && connectTimeoutOverride()) {
    settings.connectTimeout = connectTimeoutOverride();
  }
  GrpcChannelOptions options;
  options.host = endpoint.host.toStdString();
  options.port = channelPort(variant, endpoint);
  if (const auto pem = Globals::rootCertificateBytes()) {
    options.rootCertificatesPem = pem->toStdString();
  }
  Globals::applyChannelArguments(options);
  // Set after the shared arguments, so the variant's value wins if both use the same key.
  options.intArguments[GRPC_ARG_CLIENT_IDLE_TIMEOUT_MS] = clampedMs(settings.idleTimeout);
  // gRPC gives each connection attempt (TCP and TLS handshake) at least this long, and fails
  // the calls waiting for it when the attempt does not complete in time.
  if (settings.connectTimeout) {
    options.intArguments[GRPC_ARG_MIN_RECONNECT_BACKOFF_MS] = clampedMs(*settings.connectTimeout);
  }
  return options;
}

void setConnectTimeoutForTests(std::optional<std::chrono::milliseconds> timeout) {
  connectTimeoutOverride() = timeout;
}

ServiceChannel::ServiceChannel(ChannelVariant variant, Server endpoint)
    : _variant(variant), _endpoint(std::move(endpoint)) {}

ServiceChannel::~ServiceChannel() {
  close();
}

GrpcChannel& ServiceChannel::channelForCall() {
  // Replaced channels are dropped here once their calls have ended, so an idle one may stay held
  // until the next call or close().
  dropIdleRetired();
  const qint64 now = Clock::instance().monotonicMs();
  const auto age =
      connectionTimeoutOverride().value_or(channelVariantSettings(_variant).connectionTimeout);
  // Age is checked only when a call starts. With a limit of 10000 ms, a channel made at 1000 is
  // still used at 11000 and replaced at 11001. A closed channel skips this step and is replaced
  // below.
  if (_current && !_current->isClosed() && now - _madeAtMs > age.count()) {
    // The calls still running on the old channel run on; it goes once they have ended.
    if (_current->inFlightCount() > 0) _retired.push_back(std::move(_current));
    _current.reset();
  }
  if (!_current || _current->isClosed()) {
    _current = std::make_unique<GrpcChannel>(channelOptions(_variant, _endpoint));
    _madeAtMs = now;
  }
  return *_current;
}

void ServiceChannel::close() {
  for (auto& channel : _retired) channel->close();
  _retired.clear();
  // Kept, closed: a call that is about to start on it is cancelled instead of going out.
  if (_current) _current->close();
}

std::size_t ServiceChannel::inFlightCount() const {
  std::size_t count = _current ? _current->inFlightCount() : 0;
  for (const auto& channel : _retired) count += channel->inFlightCount();
  return count;
}

std::size_t ServiceChannel::channelCount() const {
  std::size_t count = _current && !_current->isClosed() ? 1 : 0;
  for (const auto& channel : _retired) count += channel->inFlightCount() > 0 ? 1 : 0;
  return count;
}

void ServiceChannel::dropIdleRetired() {
  std::erase_if(_retired, [](const std::unique_ptr<GrpcChannel>& channel) {
    return channel->inFlightCount() == 0;
  });
}

void ServiceChannel::setConnectionTimeoutForTests(
    std::optional<std::chrono::milliseconds> timeout) {
  connectionTimeoutOverride() = timeout;
}

std::chrono::milliseconds backstopDeadline() {
  return backstopOverride().value_or(kBackstopDeadline);
}

void setBackstopDeadlineForTests(std::optional<std::chrono::milliseconds> deadline) {
  backstopOverride() = deadline;
}

GrpcCallHook backstopHook() {
  const auto deadline = backstopDeadline();
  // The hook captures the duration, not a point in time. The deadline is counted from when the
  // hook runs on a context, so time spent before that does not shorten it.
  return [deadline](grpc::ClientContext& context) {
    setCallDeadline(context, std::chrono::system_clock::now() + deadline);
  };
}

CallSpec ordinaryCall(const Logger& callFrameLogger, Endpoint endpoint, QString failureLine,
                      LogLevel failureLevel) {
  CallSpec spec;
  // The parameter hides this file's logger of the same name, so failures go to the caller's
  // logger. Only its address is kept, so it must outlive the call.
  spec.logger = &callFrameLogger;
  spec.endpoint = endpoint;
  spec.failureLine = std::move(failureLine);
  spec.failureLevel = failureLevel;
  return spec;
}

QCoro::Task<> handOverGone(QString operation) {
  auto handing = ApplicationState::instance().deviceOrAccountWasDeleted(std::move(operation));
  co_await std::move(handing);
}

QString messageText(const google::protobuf::Message& message) {
  return QString::fromStdString(message.ShortDebugString());
}

namespace detail {

QCoro::Task<bool> haveCallAccess(CallAccess access) {
  // A call before the network module is loaded waits for it, not the event loop.
  const bool network = co_await loadNetworkModule();
  if (!network) co_return false;
  switch (access) {
    case CallAccess::backend: {
      const BackendAccess granted = co_await ApplicationState::instance().backendAccess();
      co_return granted.hasInterceptor&& granted.reachable;
    }
    case CallAccess::online:
      co_return DeviceState::instance().online();
    case CallAccess::none:
      co_return true;
  }
  co_return false;
}

GrpcInterceptors callInterceptors(bool withToken) {
  if (!withToken) return {};
  return {AuthenticationInterceptor::shared()};
}

QCoro::Task<bool> FrameCall::build() {
  co_return true;
}

QCoro::Task<FrameResult> runFrame(CallSpec spec, std::shared_ptr<FrameCall> call) {
  FrameResult outcome;
  const bool access = co_await haveCallAccess(spec.access);
  if (!access) co_return outcome;
  const Server endpoint = ApplicationConfiguration::instance().endpointOrMain(spec.endpoint);
  // The request is built before any channel exists, so a failed build leaves nothing to close.
  auto building = call->build();
  const bool built = co_await std::move(building);
  if (!built) {
    outcome.state = CallState::noRequest;
    co_return outcome;
  }
  // The frame holds the owning pointer and the hook below gets a weak one. Unless someone locks
  // that for longer, the channel closes when this coroutine ends, whichever return it takes.
  const auto channel = std::make_shared<ServiceChannel>(spec.variant, endpoint);
  GrpcChannel& grpcChannel = channel->channelForCall();
  // The address serves as the number; it may be reused by a later channel once this one is gone.
  outcome.channelId = reinterpret_cast<quintptr>(&grpcChannel);
  if (spec.onChannel) {
    auto handing = spec.onChannel(channel);
    co_await std::move(handing);
  }
  // A value in the spec beats the variant: a coupling call with false goes out without the token
  // although its variant says true.
  const bool withToken = spec.withToken.value_or(channelVariantSettings(spec.variant).withToken);
  auto calling = call->call(grpcChannel, callInterceptors(withToken));
  grpc::Status status = co_await std::move(calling);
  if (withToken) {
    auto renewing = renewedTokenAfter(status.error_code(), QStringLiteral("runCall"));
    const bool renewed = co_await std::move(renewing);
    // There is no loop, so a second UNAUTHENTICATED is final. If the refresh fails, the first
    // status is the one reported.
    if (renewed) {
      auto retry = call->call(grpcChannel, callInterceptors(true));
      status = co_await std::move(retry);
    }
  }
  outcome.status = status;
  if (!status.ok()) {
    outcome.state = CallState::failed;
    if (spec.logger) spec.logger->log(spec.failureLevel, spec.failureLine + grpcStatusText(status));
    co_return outcome;
  }
  outcome.state = CallState::answered;
  co_return outcome;
}

QCoro::Task<bool> settleAnswer(const Logger* logger, bool answered, QString responseText, bool gone,
                               bool ok, QString operation) {
  // Returns before the logger is used, so the logger may be null only for an unanswered call.
  if (!answered) co_return false;
  logger->info(operation + QStringLiteral(": response = ") + responseText);
  // Checked before `ok`, so a GONE answer yields false whatever `ok` says.
  if (gone) {
    co_await handOverGone(operation);
    co_return false;
  }
  co_return ok;
}

QCoro::Task<bool> renewedTokenAfter(grpc::StatusCode code, QString caller) {
  if (code != grpc::StatusCode::UNAUTHENTICATED) co_return false;
  callFrameLogger.info(caller + QStringLiteral(": UNAUTHENTICATED - refreshing the token once"));
  // The local pointer keeps the interceptor alive during the refresh, even if the process instance
  // is dropped meanwhile.
  auto interceptor = AuthenticationInterceptor::shared();
  auto restarting = interceptor->restart(caller);
  const bool restarted = co_await std::move(restarting);
  co_return restarted;
}

}  // namespace detail

}  // namespace mervo
