// The one unary call of every client operation. Included by the clients' .cpp files only.
#pragma once

#include "api/grpc/grpc_call.h"
#include "api/grpc/grpc_client.h"

#include <grpcpp/channel.h>
#include <grpcpp/support/client_callback.h>

namespace mervo {

namespace detail {

// Request and response stay here until gRPC's completion, whatever becomes of the caller.
template <class Request, class Response>
class UnaryCall final : public GrpcCall {
 public:
  using GrpcCall::GrpcCall;
  Request request;
  Response response;
};

template <class Request, class Response>
QCoro::Task<GrpcResult<Response>> awaitUnary(std::shared_ptr<UnaryCall<Request, Response>> call) {
  auto awaiter = call->untilFinished();
  co_await awaiter;
  co_return GrpcResult<Response>{call->status(), std::move(call->response)};
}

}  // namespace detail

template <class Service, class Async, class Request, class Response>
QCoro::Task<GrpcResult<Response>> GrpcClient::unary(
    void (Async::*start)(grpc::ClientContext*, const Request*, Response*,
                         std::function<void(grpc::Status)>),
    const char* procedure, std::type_identity_t<Request> request, const GrpcCallHook& hook) const {
  auto call = std::make_shared<detail::UnaryCall<Request, Response>>(
      _channel, detail::methodPath(Service::service_full_name(), procedure));
  call->request = std::move(request);
  if (setUp(call, hook)) {
    (stub<typename Service::Stub>()->async()->*start)(
        &call->context(), &call->request, &call->response, detail::unaryCompletion(call));
  }
  return detail::awaitUnary(std::move(call));
}

}  // namespace mervo
