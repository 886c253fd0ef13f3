// The call frame of every wrapper. Included by the services' .cpp files only.
#pragma once

#include "api/call_frame.h"
#include "api/grpc/grpc_status.h"
#include "api/pb/response_status.h"
#include "application/application_configuration.h"
#include "net/mervo/pb/util.pb.h"

#include <functional>
#include <optional>

namespace mervo {

template <class Response>
QString CallOutcome<Response>::errorText() const {
  return grpcStatusText(status);
}

template <class Response>
int CallOutcome<Response>::responseStatus() const {
  return answered() ? static_cast<int>(wire::responseStatusOf(response)) : 0;
}

template <class Response>
bool CallOutcome<Response>::isOk() const {
  return answered() && wire::isOk(response);
}

template <class Response>
bool CallOutcome<Response>::isGone() const {
  return responseStatus() == pb::RESPONSE_STATUS_GONE;
}

// An operation of a service client, `&UserServiceClient::blockUser`.
template <class Client, class Request, class Response>
using ClientProcedure = QCoro::Task<GrpcResult<Response>> (Client::*)(Request, GrpcCallHook) const;

// Builds a request once access is granted; none makes the call fail without a channel.
template <class Request>
using RequestBuilder = std::function<QCoro::Task<std::optional<Request>>()>;

// Steps 1 to 9 of a remote call: access, endpoint, request, a channel of the variant, the client
// with or without the token, the call with the backstop deadline, the failure line, and the end
// of the channel in every path. The answer's response status is the wrapper's to read.
template <class Client, class Request, class Response>
QCoro::Task<CallOutcome<Response>> runBuiltCall(
    CallSpec spec, RequestBuilder<Request> build,
    ClientProcedure<Client, Request, Response> procedure) {
  CallOutcome<Response> outcome;
  const bool access = co_await detail::haveCallAccess(spec.access);
  if (!access) co_return outcome;
  const Server endpoint = ApplicationConfiguration::instance().endpointOrMain(spec.endpoint);
  std::optional<Request> request;
  if (build) {
    auto built = build();
    request = co_await std::move(built);
  }
  if (!request) {
    outcome.state = CallState::noRequest;
    co_return outcome;
  }
  const auto channel = std::make_shared<ServiceChannel>(spec.variant, endpoint);
  GrpcChannel& grpcChannel = channel->channelForCall();
  outcome.channelId = reinterpret_cast<quintptr>(&grpcChannel);
  if (spec.onChannel) {
    auto handing = spec.onChannel(channel);
    co_await std::move(handing);
  }
  const bool withToken = spec.withToken.value_or(channelVariantSettings(spec.variant).withToken);
  const Client client(grpcChannel, detail::callInterceptors(withToken));
  auto call = (client.*procedure)(*request, backstopHook());
  GrpcResult<Response> result = co_await std::move(call);
  if (withToken) {
    auto renewing = detail::renewedTokenAfter(result.status.error_code(), QStringLiteral("runCall"));
    const bool renewed = co_await std::move(renewing);
    if (renewed) {
      const Client again(grpcChannel, detail::callInterceptors(true));
      auto retry = (again.*procedure)(std::move(*request), backstopHook());
      result = co_await std::move(retry);
    }
  }
  outcome.status = result.status;
  if (!result.ok()) {
    outcome.state = CallState::failed;
    if (spec.logger) spec.logger->log(spec.failureLevel, spec.failureLine + outcome.errorText());
    co_return outcome;
  }
  outcome.state = CallState::answered;
  outcome.response = std::move(result.response);
  co_return outcome;
}

namespace detail {
template <class Request>
QCoro::Task<std::optional<Request>> readyRequest(Request request) {
  co_return std::optional<Request>(std::move(request));
}
}  // namespace detail

// The frame for a request that is ready before the call.
template <class Client, class Request, class Response>
QCoro::Task<CallOutcome<Response>> runCall(CallSpec spec, Request request,
                                           ClientProcedure<Client, Request, Response> procedure) {
  RequestBuilder<Request> build = [request = std::move(request)]() {
    return detail::readyRequest<Request>(request);
  };
  auto call = runBuiltCall<Client, Request, Response>(std::move(spec), std::move(build), procedure);
  CallOutcome<Response> outcome = co_await std::move(call);
  co_return outcome;
}

// The end of a wrapper whose result is a flag: the answer logged at INFO as "<operation>:
// response = ...", GONE handed over under the operation's name, true on OK.
template <class Response>
QCoro::Task<bool> answeredOk(const Logger* logger, CallOutcome<Response> outcome,
                             QString operation) {
  if (!outcome.answered()) co_return false;
  logger->info(operation + QStringLiteral(": response = ") + messageText(outcome.response));
  if (outcome.isGone()) {
    co_await handOverGone(operation);
    co_return false;
  }
  co_return outcome.isOk();
}

}  // namespace mervo
