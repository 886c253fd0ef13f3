// The call frame of every wrapper. Included by the services' .cpp files only.
#pragma once

#include "api/call_frame.h"
#include "api/grpc/grpc_status.h"
#include "api/grpc/network_module.h"
#include "api/pb/response_status.h"
#include "config/application_configuration.h"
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

namespace detail {

template <class Request>
QCoro::Task<std::optional<Request>> readyRequest(Request request) {
  co_return std::optional<Request>(std::move(request));
}

// The request is ready before the call.
template <class Client, class Request, class Response>
class TypedFrameCall : public FrameCall {
 public:
  TypedFrameCall(std::optional<Request> request,
                 ClientProcedure<Client, Request, Response> procedure)
      : _request(std::move(request)), _procedure(procedure) {}

  QCoro::Task<grpc::Status> call(GrpcChannel& channel, GrpcInterceptors interceptors) override {
    const std::unique_ptr<Client> client = makeClient<Client>(channel, std::move(interceptors));
    if (!client) co_return grpc::Status(grpc::StatusCode::UNAVAILABLE, "No network module");
    auto calling = ((*client).*_procedure)(*_request, backstopHook());
    GrpcResult<Response> result = co_await std::move(calling);
    response = std::move(result.response);
    const grpc::Status status = result.status;
    co_return status;
  }

  Response response;

 protected:
  std::optional<Request> _request;

 private:
  ClientProcedure<Client, Request, Response> _procedure;
};

// The request is built once access is granted.
template <class Client, class Request, class Response>
class BuiltFrameCall final : public TypedFrameCall<Client, Request, Response> {
 public:
  BuiltFrameCall(RequestBuilder<Request> build,
                 ClientProcedure<Client, Request, Response> procedure)
      : TypedFrameCall<Client, Request, Response>(std::nullopt, procedure),
        _build(std::move(build)) {}

  QCoro::Task<bool> build() override {
    if (!_build) co_return false;
    auto building = _build();
    this->_request = co_await std::move(building);
    const bool built = this->_request.has_value();
    co_return built;
  }

 private:
  RequestBuilder<Request> _build;
};

template <class Response, class Call>
QCoro::Task<CallOutcome<Response>> typedOutcome(CallSpec spec, std::shared_ptr<Call> call) {
  auto running = runFrame(std::move(spec), call);
  FrameResult result = co_await std::move(running);
  CallOutcome<Response> outcome;
  outcome.state = result.state;
  outcome.status = std::move(result.status);
  outcome.channelId = result.channelId;
  if (outcome.state == CallState::answered) outcome.response = std::move(call->response);
  co_return outcome;
}

}  // namespace detail

// Runs the frame (detail::runFrame) for a request built once access is granted. The answer's
// response status is the wrapper's to read.
template <class Client, class Request, class Response>
QCoro::Task<CallOutcome<Response>> runBuiltCall(
    CallSpec spec, RequestBuilder<Request> build,
    ClientProcedure<Client, Request, Response> procedure) {
  auto call = std::make_shared<detail::BuiltFrameCall<Client, Request, Response>>(std::move(build),
                                                                                  procedure);
  return detail::typedOutcome<Response>(std::move(spec), std::move(call));
}

// The frame for a request that is ready before the call.
template <class Client, class Request, class Response>
QCoro::Task<CallOutcome<Response>> runCall(CallSpec spec, Request request,
                                           ClientProcedure<Client, Request, Response> procedure) {
  auto call = std::make_shared<detail::TypedFrameCall<Client, Request, Response>>(
      std::optional<Request>(std::move(request)), procedure);
  return detail::typedOutcome<Response>(std::move(spec), std::move(call));
}

// The end of a wrapper whose result is a flag: the answer logged at INFO as "<operation>:
// response = ...", GONE handed over under the operation's name, true on OK.
template <class Response>
QCoro::Task<bool> answeredOk(const Logger* logger, const CallOutcome<Response>& outcome,
                             QString operation) {
  const bool answered = outcome.answered();
  QString responseText;
  if (answered) responseText = messageText(outcome.response);
  return detail::settleAnswer(logger, answered, std::move(responseText), outcome.isGone(),
                              outcome.isOk(), std::move(operation));
}

}  // namespace mervo
