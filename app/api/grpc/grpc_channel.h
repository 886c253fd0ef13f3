// A TLS channel to one backend endpoint that knows its calls in flight, so that closing it
// cancels them.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace grpc {
class Channel;
}  // namespace grpc

namespace mervo {

namespace detail {
struct ChannelCore;
}

struct GrpcChannelOptions {
  std::string host;
  int port = 443;
  // Trusted root certificates (PEM); empty trusts the system's roots.
  std::string rootCertificatesPem;
  // Send and receive limit of one message: well above the largest element (an upload chunk of
  // 4,000,016 content bytes).
  int maxMessageBytes = 16 * 1024 * 1024;
  // Further channel settings chosen by the caller (time-outs, keep-alive, user agent), by their
  // gRPC argument names (GRPC_ARG_...).
  std::map<std::string, int> intArguments;
  std::map<std::string, std::string> stringArguments;
};

// The quit, across every channel of the process (Qt thread only): from now on every new call ends
// with CANCELLED before it starts, and every call in flight is cancelled; answers how many were
// in flight. Lasts for the rest of the process.
std::size_t refuseAndCancelAllCalls();
// Calls started and not yet finished, on every channel.
std::size_t callsInFlight();
// Lets calls start again after refuseAndCancelAllCalls; for tests that share a process.
void allowCallsAgainForTests();

class GrpcChannel {
 public:
  explicit GrpcChannel(const GrpcChannelOptions& options);
  GrpcChannel(const GrpcChannel&) = delete;
  GrpcChannel& operator=(const GrpcChannel&) = delete;
  // Closes the channel.
  ~GrpcChannel();

  // Cancels every call in flight (they end with CANCELLED) and refuses new ones the same way.
  // Qt thread only, like every call.
  void close();
  bool isClosed() const;
  std::size_t inFlightCount() const;
  // "host:port".
  const std::string& target() const { return _target; }

  // The underlying gRPC channel; null once closed.
  std::shared_ptr<grpc::Channel> grpcChannel() const;
  // Its grpc_connectivity_state, asking it to connect when `tryToConnect`; none once closed.
  std::optional<int> connectivityState(bool tryToConnect) const;
  const std::shared_ptr<detail::ChannelCore>& core() const { return _core; }

 private:
  std::string _target;
  std::shared_ptr<detail::ChannelCore> _core;
};

}  // namespace mervo
