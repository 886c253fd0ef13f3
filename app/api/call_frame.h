// What every remote-call wrapper shares: the channel variants with their options, the channel
// object that renews an aged connection, the backstop deadline, and the outcome of one call.
// The frame itself (call_frame_impl.h) is included by the services' .cpp files only.
#pragma once

#include "api/grpc/grpc_channel.h"
#include "api/grpc/grpc_client.h"
#include "config/configuration_data.h"
#include "functions/logger.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace google::protobuf {
class Message;
}

namespace mervo {

// The only kinds of channel the service layer builds.
enum class ChannelVariant {
  ordinary,
  writingStatus,
  token,
  noTokenAccount,
  messageChannel,
  attachmentUpload,
  attachmentDownload,
  coupling,
  couplingAddDevice,
};

struct ChannelVariantSettings {
  // A connection that carried no call for this long is closed; the next call reconnects.
  std::chrono::milliseconds idleTimeout;
  // A call that starts on a channel older than this goes out on a new channel.
  std::chrono::milliseconds connectionTimeout;
  // Bound on opening the connection; none leaves gRPC's own limit.
  std::optional<std::chrono::milliseconds> connectTimeout;
  // Port 443 in place of a configured port below 1.
  bool defaultPortWhenUnset;
  // Whether its calls carry the access token (the coupling roles decide per call).
  bool withToken;
};

ChannelVariantSettings channelVariantSettings(ChannelVariant variant);
// The port a channel of the variant dials for the endpoint.
int channelPort(ChannelVariant variant, const Server& endpoint);
// Host, port, trusted root, proxy, user agent and the variant's time-outs.
GrpcChannelOptions channelOptions(ChannelVariant variant, const Server& endpoint);
// Replaces the connect time-out of the variants that have one (none restores them).
void setConnectTimeoutForTests(std::optional<std::chrono::milliseconds> timeout);

// A channel object: the current gRPC channel to one endpoint, renewed when a call starts after
// the variant's connection time-out. A replaced channel is kept while calls run on it; closing
// (or destroying) the object cancels the calls on every channel it holds.
class ServiceChannel {
 public:
  ServiceChannel(ChannelVariant variant, Server endpoint);
  ServiceChannel(const ServiceChannel&) = delete;
  ServiceChannel& operator=(const ServiceChannel&) = delete;
  ~ServiceChannel();

  // The channel for the next call; a new one when the current one has aged or was closed.
  GrpcChannel& channelForCall();
  // Cancels every call on every channel held; the next call opens a new channel. A channel
  // handed out before stays valid (and closed).
  void close();
  // Calls in flight on all channels held.
  std::size_t inFlightCount() const;
  // The channels held: the current one and the replaced ones that still carry calls.
  std::size_t channelCount() const;
  // The current channel without renewing it; null before the first call and after close().
  const GrpcChannel* currentChannel() const { return _current.get(); }

  ChannelVariant variant() const { return _variant; }
  const Server& endpoint() const { return _endpoint; }

  // Replaces the connection time-out of every variant (none restores them).
  static void setConnectionTimeoutForTests(std::optional<std::chrono::milliseconds> timeout);

 private:
  void dropIdleRetired();

  ChannelVariant _variant;
  Server _endpoint;
  std::unique_ptr<GrpcChannel> _current;
  qint64 _madeAtMs = 0;
  std::vector<std::unique_ptr<GrpcChannel>> _retired;
};

// Every call carries this deadline on top of the operations' own time-outs, so that no call hangs
// forever. It is longer than any wait the design allows, the held calls included.
std::chrono::milliseconds backstopDeadline();
void setBackstopDeadlineForTests(std::optional<std::chrono::milliseconds> deadline);
// Sets the backstop deadline on a call's context.
GrpcCallHook backstopHook();

// What a call needs before it may go out.
enum class CallAccess {
  // `ApplicationState.backendAccess`: a reachable backend with a valid token.
  backend,
  // Only the device's online flag (the calls that carry no token).
  online,
  // Nothing (the token refresh itself).
  none,
};

// The wrapper's part of the frame: where its call goes and how a failure is logged.
struct CallSpec {
  const Logger* logger = nullptr;
  Endpoint endpoint = Endpoint::userServer;
  ChannelVariant variant = ChannelVariant::ordinary;
  CallAccess access = CallAccess::backend;
  // None: as the variant says.
  std::optional<bool> withToken;
  // The failure line's text before the error ("blockUser failed, error = ").
  QString failureLine;
  LogLevel failureLevel = LogLevel::Warning;
  // Awaited with the call's channel before the call goes out; closing the channel ends the call.
  std::function<QCoro::Task<>(std::weak_ptr<ServiceChannel>)> onChannel;
};

// An ordinary call with the token to `endpoint`, its failure logged on `logger`.
CallSpec ordinaryCall(const Logger& logger, Endpoint endpoint, QString failureLine = QString(),
                      LogLevel failureLevel = LogLevel::Warning);

enum class CallState {
  // No access: no call, nothing logged.
  noAccess,
  // The request could not be built: no channel, nothing logged by the frame.
  noRequest,
  // The call failed (a non-OK gRPC status, an answer that did not decode); logged.
  failed,
  // The server answered; `response` holds the answer.
  answered,
};

template <class Response>
struct CallOutcome {
  CallState state = CallState::noAccess;
  grpc::Status status;
  Response response;
  // A number that names the call's channel in log lines.
  quintptr channelId = 0;

  bool answered() const { return state == CallState::answered; }
  bool failed() const { return state == CallState::failed; }
  // Field 1 of the answer; RESPONSE_STATUS_UNSPECIFIED without one.
  int responseStatus() const;
  // Answered with RESPONSE_STATUS_OK, or with RESPONSE_STATUS_GONE.
  bool isOk() const;
  bool isGone() const;
  // "UNAVAILABLE: <message>"; meaningful when failed().
  QString errorText() const;
};

// Hands a RESPONSE_STATUS_GONE answer to the application state under the operation's name.
QCoro::Task<> handOverGone(QString operation);

// The text form of an outgoing or received message in log lines.
QString messageText(const google::protobuf::Message& message);

namespace detail {
// The typed half of one call (call_frame_impl.h): its request, its answer and the client
// procedure. The frame's steps run untyped in runFrame, compiled once for every wrapper.
class FrameCall {
 public:
  virtual ~FrameCall() = default;
  // Makes the request once access is granted; false makes the call end without a channel.
  virtual QCoro::Task<bool> build();
  // One call on a client of the channel; the answer stays in the object.
  virtual QCoro::Task<grpc::Status> call(GrpcChannel& channel, GrpcInterceptors interceptors) = 0;
};

struct FrameResult {
  CallState state = CallState::noAccess;
  grpc::Status status;
  quintptr channelId = 0;
};

// Steps 1 to 9 of a remote call: access, endpoint, request, a channel of the variant, the client
// with or without the token, the call with the backstop deadline, the failure line, and the end
// of the channel in every path.
QCoro::Task<FrameResult> runFrame(CallSpec spec, std::shared_ptr<FrameCall> call);

// The end of a flag wrapper, untyped: see answeredOk.
QCoro::Task<bool> settleAnswer(const Logger* logger, bool answered, QString responseText, bool gone,
                               bool ok, QString operation);

// Step 1 of the frame.
QCoro::Task<bool> haveCallAccess(CallAccess access);
// The interceptors of a client that carries (or does not carry) the token.
GrpcInterceptors callInterceptors(bool withToken);
// A call with the token that raced its expiry fails UNAUTHENTICATED: true when `code` is that
// and a new token was obtained, so that the caller makes the call once more.
QCoro::Task<bool> renewedTokenAfter(grpc::StatusCode code, QString caller);
}  // namespace detail

}  // namespace mervo
