/*
 * Prepares each call of a service client before it starts: a closed channel or a quitting
 * application refuses it, otherwise the interceptors and then the hook fill its context and the
 * channel registers it. A refused call is finished on the spot, so whoever awaits it gets a status
 * without waiting.
 */
#include "api/grpc/grpc_client.h"

#include "api/grpc/grpc_call.h"
#include "functions/logger.h"

#include <grpcpp/channel.h>

#include <exception>

namespace mervo {

namespace {
const Logger grpcClientLogger("GrpcClient");
}

GrpcClient::GrpcClient(GrpcChannel& channel, GrpcInterceptors interceptors)
    : _channel(channel.core()), _interceptors(std::move(interceptors)) {}

GrpcClient::~GrpcClient() = default;

std::shared_ptr<grpc::Channel> GrpcClient::grpcChannel() const {
  return _channel->channel;
}

bool GrpcClient::setUp(const std::shared_ptr<detail::GrpcCall>& call,
                       const GrpcCallHook& hook) const {
  if (_channel->closed || !_stub) {
    call->finish(grpc::Status(grpc::StatusCode::CANCELLED, "Channel closed"));
    return false;
  }
  if (detail::allCallsRefused()) {
    call->finish(grpc::Status(grpc::StatusCode::CANCELLED, "Application quits"));
    return false;
  }
  try {
    for (const auto& interceptor : _interceptors) {
      if (interceptor) interceptor->intercept(call->context(), call->method());
    }
    // Runs last, so a deadline set here replaces one set by an interceptor.
    if (hook) hook(call->context());
  } catch (const std::exception& error) {
    grpcClientLogger.warning(
        QStringLiteral("setUp: %1 failed: %2")
            .arg(QString::fromStdString(call->method()), QString::fromUtf8(error.what())));
    call->finish(grpc::Status(grpc::StatusCode::INTERNAL, "Call set-up failed"));
    return false;
  }
  // Only a call whose set-up succeeded is registered; finish() takes it out again.
  _channel->add(call);
  return true;
}

}  // namespace mervo
