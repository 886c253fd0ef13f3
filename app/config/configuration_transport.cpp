/*
 * Fetches the client configuration over gRPC, with a channel of its own for each call. start()
 * builds a call that keeps the request and the channel options; response() then waits for the
 * network module, opens the channel and awaits the answer. cancel() may come at any point of this:
 * before the channel exists it only leaves a flag, afterwards it also closes the channel. Failures
 * seen here are thrown as MervoError.
 */
#include "config/configuration_transport.h"

#include "api/grpc/configuration_service_client.h"
#include "api/grpc/grpc_channel.h"
#include "api/grpc/grpc_status.h"
#include "api/grpc/network_module.h"
#include "config/globals.h"
#include "functions/errors.h"

#include <grpc/grpc.h>

#include <chrono>

namespace mervo {
namespace {

namespace pb = ::net::mervo::pb;

// Backs up the fetch's own watchdog: no call may outlive this, whatever happens to the timer.
constexpr auto kConfigurationTransportBackstopDeadline = std::chrono::seconds(60);

// One call on its own channel to the configuration server; cancel() closes the channel, which
// ends the call.
class GrpcConfigurationCall final : public ConfigurationCall {
 public:
  GrpcConfigurationCall(const QString& host, int port, pb::ConfigurationRequest request)
      : _request(std::move(request)) {
    GrpcChannelOptions options;
    options.host = host.toStdString();
    options.port = port;
    if (const auto pem = Globals::rootCertificateBytes())
      options.rootCertificatesPem = pem->toStdString();
    // The user agent and the proxy are read now, at start(); a proxy setting applied while the
    // call waits for the module no longer reaches it.
    Globals::applyChannelArguments(options);
    options.intArguments[GRPC_ARG_CLIENT_IDLE_TIMEOUT_MS] = 5000;
    options.intArguments[GRPC_ARG_MIN_RECONNECT_BACKOFF_MS] = 10000;
    _options = std::move(options);
  }

  QCoro::Task<pb::ConfigurationResponse> response() override {
    // The channel waits for the network module, which loads after the first frame.
    const bool network = co_await loadNetworkModule();
    if (!network) throw MervoError(QStringLiteral("UNAVAILABLE: no network module"));
    // A cancel() during the wait above found no channel to close, so only the flag can stop the
    // call. Without this check the request would still go out.
    if (_cancelled) throw MervoError(QStringLiteral("CANCELLED: Channel closed"));
    _channel = std::make_unique<GrpcChannel>(_options);
    const auto client = makeClient<ConfigurationServiceClient>(*_channel);
    const auto result =
        co_await client->getConfiguration(_request, [](grpc::ClientContext& context) {
          // The 60 seconds count from here, so the time spent loading the network module is not
          // part of them.
          setCallDeadline(
              context, std::chrono::system_clock::now() + kConfigurationTransportBackstopDeadline);
        });
    if (!result.ok()) throw MervoError(grpcStatusText(result.status));
    co_return result.response;
  }

  void cancel() override {
    _cancelled = true;
    if (_channel) _channel->close();
  }

 private:
  pb::ConfigurationRequest _request;
  GrpcChannelOptions _options;
  bool _cancelled = false;
  std::unique_ptr<GrpcChannel> _channel;
};

class GrpcConfigurationTransport final : public ConfigurationTransport {
 public:
  std::shared_ptr<ConfigurationCall> start(const QString& host, int port,
                                           pb::ConfigurationRequest request) override {
    return std::make_shared<GrpcConfigurationCall>(host, port, std::move(request));
  }
};

std::shared_ptr<ConfigurationTransport>& overrideTransport() {
  static std::shared_ptr<ConfigurationTransport> transport;
  return transport;
}

}  // namespace

ConfigurationTransport& ConfigurationTransport::instance() {
  static GrpcConfigurationTransport grpcTransport;
  // Looked up on each call, so a transport set by a test takes effect from the next instance() on.
  if (overrideTransport()) return *overrideTransport();
  return grpcTransport;
}

void ConfigurationTransport::setInstanceForTests(
    std::shared_ptr<ConfigurationTransport> transport) {
  overrideTransport() = std::move(transport);
}

}  // namespace mervo
