#include "api/grpc/grpc_channel.h"

#include "api/grpc/grpc_call.h"
#include "functions/logger.h"

#include <grpcpp/channel.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>

namespace mervo {

namespace {
const Logger grpcChannelLogger("GrpcChannel");

std::string targetOf(const std::string& host, int port) {
  // An IPv6 literal needs brackets before the port.
  const bool bareIpv6 = host.find(':') != std::string::npos && host.front() != '[';
  return (bareIpv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace

GrpcChannel::GrpcChannel(const GrpcChannelOptions& options)
    : _target(targetOf(options.host, options.port)),
      _core(std::make_shared<detail::ChannelCore>()) {
  detail::holdCallbackQueue();
  grpc::SslCredentialsOptions ssl;
  ssl.pem_root_certs = options.rootCertificatesPem;
  grpc::ChannelArguments arguments;
  arguments.SetMaxSendMessageSize(options.maxMessageBytes);
  arguments.SetMaxReceiveMessageSize(options.maxMessageBytes);
  if (options.configure) options.configure(arguments);
  _core->channel = grpc::CreateCustomChannel(_target, grpc::SslCredentials(ssl), arguments);
}

GrpcChannel::~GrpcChannel() {
  close();
}

void GrpcChannel::close() {
  if (_core->closed) return;
  const auto cancelled = _core->close();
  if (cancelled > 0)
    grpcChannelLogger.fine(QStringLiteral("close: cancelled %1 calls").arg(cancelled));
}

bool GrpcChannel::isClosed() const {
  return _core->closed;
}

std::size_t GrpcChannel::inFlightCount() const {
  std::size_t count = 0;
  for (const auto& [raw, weak] : _core->inFlight) count += weak.expired() ? 0 : 1;
  return count;
}

std::shared_ptr<grpc::Channel> GrpcChannel::grpcChannel() const {
  return _core->channel;
}

}  // namespace mervo
