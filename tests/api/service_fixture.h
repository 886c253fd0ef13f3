// The service layer against the local backend: the application configuration fetched from it
// (every endpoint is the backend), its CA as the trusted root, a fake clock, fake state services
// that grant backend access, and a fresh interceptor, application state and device state.
#pragma once

#include "api/authentication_interceptor.h"
#include "api/call_frame.h"
#include "build_settings.h"
#include "config/app_test_env.h"
#include "local_backend.h"
#include "state/application_state.h"
#include "state/device_state.h"
#include "support/fake_clock.h"
#include "support/fake_core_platform.h"
#include "support/fake_state_services.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"

#include <memory>
#include <string>

namespace mervo::test {

// Records the alerts instead of showing them.
class RecordingStateServices : public FakeStateServices {
 public:
  struct Alert {
    QString title;
    QString message;
    QString button;
  };
  std::vector<Alert> alerts;

  QCoro::Task<bool> showAlert(QString title, QString message, QString button) override {
    alerts.push_back({title, message, button});
    co_return false;
  }
};

// A task started now whose result the test collects later.
template <class T>
struct Started {
  std::optional<T> value;
  bool done = false;
};

namespace detail {
template <class T>
QCoro::Task<> fill(QCoro::Task<T> task, std::shared_ptr<Started<T>> out) {
  out->value.emplace(co_await task);
  out->done = true;
}
}  // namespace detail

template <class T>
std::shared_ptr<Started<T>> start(QCoro::Task<T> task) {
  auto started = std::make_shared<Started<T>>();
  detail::fill<T>(std::move(task), started);
  return started;
}

class ServiceTest : public AppTestEnv {
 protected:
  static constexpr char kAccount[] = "0:{6f1c2a9e-0c43-4b7e-9a51-3d2f8c7b1e01}";
  static constexpr char kDevice[] = "2:{a3d9b0c4-71e2-4f55-8d1a-0b6c5e4f3a22}";
  static constexpr char kPassToken[] = "5b0e4d2a-9c61-47f3-b8a5-2e1d0c9f7b34";

  void SetUp() override {
    AppTestEnv::SetUp();
    backend::BackendOptions options;
    options.clients = {{build_settings::kClientSecret, build_settings::kServerSecret}};
    adjustBackend(options);
    server = std::make_unique<backend::LocalBackend>(options);
    ASSERT_TRUE(server->start());
    server->addDevice(kAccount, kDevice, kPassToken);
    Globals::setRootCertificateBytesForTests(QByteArray::fromStdString(server->caCertificatePem()));
    ApplicationConfiguration::setConfigServerPortForTests(server->port());
    ApplicationConfiguration::instance().setConfigurator(std::make_shared<Mervo2Config>());
    ASSERT_EQ(runTask(ApplicationConfiguration::instance().updateConfiguration(true)),
              RetrieveConfigurationResult::success);
    server->clearJournal();
    hostLookup = std::make_shared<FakeHostLookup>();
    HostLookup::setInstanceForTests(hostLookup);
    clock = std::make_unique<FakeClock>();
    ApplicationState::resetForTests();
    AuthenticationInterceptor::resetForTests();
  }

  void TearDown() override {
    AuthenticationInterceptor::resetForTests();
    ApplicationState::resetForTests();
    DeviceState::resetForTests();
    HostLookup::setInstanceForTests(nullptr);
    setBackstopDeadlineForTests(std::nullopt);
    ServiceChannel::setConnectionTimeoutForTests(std::nullopt);
    clock.reset();
    server->stop();
    ApplicationConfiguration::setConfigServerPortForTests(std::nullopt);
    AppTestEnv::TearDown();
  }

  // The backend's options before it starts.
  virtual void adjustBackend(backend::BackendOptions&) {}

  static AuthenticationInterceptor& interceptor() { return AuthenticationInterceptor::instance(); }

  // The interceptor initialised for the backend's device and holding a token.
  void signIn() {
    interceptor().initialize(kAccount, build_settings::kClientSecret, kDevice, kPassToken);
    ASSERT_EQ(runTask(interceptor().restart(QStringLiteral("test"))), true);
    server->clearJournal();
  }

  static std::string method(const char* service, const char* procedure) {
    return std::string("/net.mervo.pb.") + service + "/" + procedure;
  }

  // The operation names handed to the GONE handling, from its log lines.
  static QStringList goneNames(const LogCapture& log) {
    static const QString marker = QStringLiteral("received GONE status (from ");
    QStringList names;
    for (const QString& message : log.messages(LogLevel::Severe)) {
      const auto at = message.indexOf(marker);
      if (at < 0) continue;
      const auto start = at + marker.size();
      names << message.mid(start, message.indexOf(QLatin1Char(')'), start) - start);
    }
    return names;
  }

  // The device state's online flag after a connectivity check.
  void setDeviceOnline(bool online) {
    hostLookup->standing = online ? FakeHostLookup::online() : FakeHostLookup::failure();
    auto& device = DeviceState::instance();
    clock->advance(DeviceState::kThrottle);
    runTask(device.checkConnectivity(QStringLiteral("main.example"), true, false));
    ASSERT_EQ(device.online(), online);
  }

  std::unique_ptr<backend::LocalBackend> server;
  std::shared_ptr<FakeHostLookup> hostLookup;
  std::unique_ptr<FakeClock> clock;
  RecordingStateServices services;
};

}  // namespace mervo::test
