// The channel object of the library: the gRPC work itself is the network module's
// (network_module.h), so that the library links no part of gRPC.
#include "api/grpc/grpc_channel.h"

#include "api/grpc/grpc_call.h"
#include "api/grpc/network_module.h"
#include "functions/logger.h"

namespace mervo {

namespace {
const Logger grpcChannelLogger("GrpcChannel");

std::string targetOf(const std::string& host, int port) {
  // An IPv6 literal needs brackets before the port.
  const bool bareIpv6 = host.find(':') != std::string::npos && host.front() != '[';
  return (bareIpv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool& callsRefused() {
  static bool refused = false;
  return refused;
}

}  // namespace

namespace detail {
bool allCallsRefused() {
  return callsRefused();
}
}  // namespace detail

std::size_t refuseAndCancelAllCalls() {
  callsRefused() = true;
  // Without the module no call was ever made.
  const NetworkModule* module = loadedNetworkModule();
  return module ? module->cancelAllCalls() : 0;
}

void allowCallsAgainForTests() {
  callsRefused() = false;
}

std::size_t callsInFlight() {
  const NetworkModule* module = loadedNetworkModule();
  return module ? module->callsInFlight() : 0;
}

GrpcChannel::GrpcChannel(const GrpcChannelOptions& options)
    : _target(targetOf(options.host, options.port)),
      _core(std::make_shared<detail::ChannelCore>()) {
  QString error;
  if (const NetworkModule* module = networkModule(&error)) {
    _core->channel = module->openChannel(_target, options);
  } else {
    // A channel without the module is a closed one: its calls end with CANCELLED.
    grpcChannelLogger.severe(QStringLiteral("no network: ") + error);
    _core->closed = true;
  }
}

GrpcChannel::~GrpcChannel() {
  close();
}

void GrpcChannel::close() {
  if (_core->closed) return;
  const NetworkModule* module = loadedNetworkModule();
  const std::size_t cancelled = module ? module->closeChannel(*_core) : 0;
  _core->closed = true;
  _core->channel.reset();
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

std::optional<int> GrpcChannel::connectivityState(bool tryToConnect) const {
  const NetworkModule* module = loadedNetworkModule();
  if (!_core->channel || !module) return std::nullopt;
  return module->channelState(*_core->channel, tryToConnect);
}

}  // namespace mervo
