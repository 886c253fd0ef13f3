/*
 * Supplies the transport for configuration requests: the override if one is set, otherwise a
 * fallback whose calls start normally and fail when their response is awaited.
 */
#include "application/configuration_transport.h"

#include "functions/errors.h"

namespace mervo {
namespace {

// Stands in until the gRPC client of the configuration service is linked in.
class UnavailableCall final : public ConfigurationCall {
 public:
  QCoro::Task<::net::mervo::pb::ConfigurationResponse> response() override {
    throw MervoError(QStringLiteral("no configuration transport"));
    // Never reached, but it makes the function a coroutine. The exception is thus held in the task
    // and rethrown at co_await; without this line it would leave response() directly.
    co_return {};
  }
  void cancel() override {}
};

class UnavailableTransport final : public ConfigurationTransport {
 public:
  std::shared_ptr<ConfigurationCall> start(const QString&, int,
                                           ::net::mervo::pb::ConfigurationRequest) override {
    return std::make_shared<UnavailableCall>();
  }
};

std::shared_ptr<ConfigurationTransport>& overrideTransport() {
  static std::shared_ptr<ConfigurationTransport> transport;
  return transport;
}

}  // namespace

ConfigurationTransport& ConfigurationTransport::instance() {
  static UnavailableTransport fallback;
  // Checked at each call, so setting an override works even after the fallback has been used, and
  // setting null brings the fallback back.
  if (overrideTransport()) return *overrideTransport();
  return fallback;
}

void ConfigurationTransport::setInstanceForTests(
    std::shared_ptr<ConfigurationTransport> transport) {
  overrideTransport() = std::move(transport);
}

}  // namespace mervo
