// The configuration fetch against the local backend over TLS.
#include "app_test_env.h"
#include "build_settings.h"
#include "config/application_configuration.h"
#include "config/configuration_transport.h"
#include "local_backend.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"

namespace mervo::configuration_backend_test {
namespace {

namespace pb = ::net::mervo::pb;
const std::string kMethod = "/net.mervo.pb.ConfigurationService/GetConfiguration";

pb::Server wireServer(const std::string& host, int port) {
  pb::Server s;
  s.set_host(host);
  s.set_port(port);
  s.set_protocol_version(1);
  return s;
}

class ConfigurationBackendTest : public test::AppTestEnv {
 protected:
  void SetUp() override {
    test::AppTestEnv::SetUp();
    backend::BackendOptions options;
    options.clients = {{build_settings::kClientSecret, build_settings::kServerSecret},
                       {build_settings::kDefaultClientSecret, "a server we do not know"}};
    server = std::make_unique<backend::LocalBackend>(options);
    ASSERT_TRUE(server->start());
    Globals::setRootCertificateBytesForTests(QByteArray::fromStdString(server->caCertificatePem()));
    ApplicationConfiguration::setConfigServerPortForTests(server->port());
    ApplicationConfiguration::instance().setConfigurator(std::make_shared<Mervo2Config>());
  }
  void TearDown() override {
    server->stop();
    ApplicationConfiguration::setConfigServerPortForTests(std::nullopt);
    test::AppTestEnv::TearDown();
  }

  static RetrieveConfigurationResult fetch() {
    return test::runTask(ApplicationConfiguration::instance().updateConfiguration(false))
        .value_or(RetrieveConfigurationResult::notNeeded);
  }
  static std::optional<QString> stored() {
    return PreferencesManager::instance().getString(
        QString::fromLatin1(ApplicationConfiguration::kClientConfigurationKey));
  }
  // An answer with the product's server secret (or the given one) and a main server.
  static std::shared_ptr<pb::ConfigurationResponse> answer(
      const std::optional<std::string>& secret) {
    auto r = std::make_shared<pb::ConfigurationResponse>();
    r->set_response_status(pb::RESPONSE_STATUS_OK);
    if (secret) r->mutable_client_configuration()->set_server_secret(*secret);
    *r->mutable_client_configuration()->mutable_main_server() = wireServer("main.example", 443);
    return r;
  }

  std::unique_ptr<backend::LocalBackend> server;
};

TEST_F(ConfigurationBackendTest, AnAcceptedFetchIsStored) {
  auto& c = ApplicationConfiguration::instance();
  EXPECT_EQ(fetch(), RetrieveConfigurationResult::success);
  EXPECT_TRUE(c.configurationComplete());
  EXPECT_EQ(c.server(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(c.configurationData().mainServer.port, server->port());
  ASSERT_TRUE(stored().has_value());
  EXPECT_EQ(ConfigurationData::fromJson(parseJson(*stored())), c.configurationData());

  const auto calls = server->journal(kMethod);
  ASSERT_EQ(calls.size(), 1u);
  const auto* request = calls[0].request<pb::ConfigurationRequest>();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->application_secret(), build_settings::kClientSecret);
  EXPECT_EQ(request->platform(), "windows");
  EXPECT_EQ(request->bundle_id(), "net.mervo.app");
  EXPECT_EQ(request->runtime_environment(), pb::RUNTIME_ENVIRONMENT_PRODUCTION);
  EXPECT_FALSE(calls[0].metadataValue("authorization"));
  EXPECT_NE(calls[0].metadataValue("user-agent").value_or("").find("/windows/"), std::string::npos);
}

TEST_F(ConfigurationBackendTest, RefusedAnswersChangeNothing) {
  struct Case {
    const char* name;
    backend::Answer answer;
    RetrieveConfigurationResult result;
  };
  const std::vector<Case> cases = {
      {"401", backend::Answer::responseStatus(kMethod, pb::RESPONSE_STATUS_UNAUTHORIZED),
       RetrieveConfigurationResult::unauthorized},
      {"another status",
       backend::Answer::responseStatus(kMethod, pb::RESPONSE_STATUS_INTERNAL_ERROR),
       RetrieveConfigurationResult::unspecified},
      {"no server secret", backend::Answer::reply(answer(std::nullopt)),
       RetrieveConfigurationResult::illegalServer},
      {"a wrong server secret", backend::Answer::reply(answer("not the one")),
       RetrieveConfigurationResult::illegalServer},
      {"a failed call", backend::Answer::failure(grpc::StatusCode::UNAVAILABLE, "down"),
       RetrieveConfigurationResult::grpcError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->scriptOnce(kMethod, c.answer);
    EXPECT_EQ(fetch(), c.result);
    EXPECT_FALSE(ApplicationConfiguration::instance().configurationComplete());
    EXPECT_FALSE(stored().has_value());
  }
  // The default configurator accepts only its own client secret as the server secret.
  ApplicationConfiguration::instance().setConfigurator(std::make_shared<DefaultConfigurator>());
  ApplicationConfiguration::setConfigServerPortForTests(server->port());
  EXPECT_EQ(fetch(), RetrieveConfigurationResult::illegalServer);
}

TEST_F(ConfigurationBackendTest, PartialEndpointsKeepTheEarlierOnes) {
  auto& c = ApplicationConfiguration::instance();
  auto first = answer(build_settings::kServerSecret);
  *first->mutable_client_configuration()->mutable_message_server() =
      wireServer("messages.example", 8443);
  *first->mutable_client_configuration()->mutable_user_server() = wireServer("users.example", 8443);
  server->scriptOnce(kMethod, backend::Answer::reply(first));
  ASSERT_EQ(fetch(), RetrieveConfigurationResult::success);
  auto second = answer(build_settings::kServerSecret);
  *second->mutable_client_configuration()->mutable_user_server() =
      wireServer("users2.example", 9443);
  server->scriptOnce(kMethod, backend::Answer::reply(second));
  ASSERT_EQ(fetch(), RetrieveConfigurationResult::success);
  EXPECT_EQ(c.messageServer(), (Server{QStringLiteral("messages.example"), 8443, 1}));
  EXPECT_EQ(c.userServer(), (Server{QStringLiteral("users2.example"), 9443, 1}));
  EXPECT_EQ(c.groupServer(), (Server{QStringLiteral("main.example"), 443, 1}));
}

TEST_F(ConfigurationBackendTest, HungFetchesAreCutOffByTheirOwnWatchdogs) {
  test::FakeClock clock;
  server->script(kMethod, backend::Answer::reply(answer(build_settings::kServerSecret),
                                                 std::chrono::seconds(30)));
  test::LogCapture logs;
  std::optional<RetrieveConfigurationResult> first;
  std::optional<RetrieveConfigurationResult> second;
  auto run = [](std::optional<RetrieveConfigurationResult>* out) -> QCoro::Task<> {
    *out = co_await ApplicationConfiguration::instance().updateConfiguration(true);
  };
  auto a = run(&first);
  auto b = run(&second);
  ASSERT_TRUE(test::waitUntil([&] { return server->journal(kMethod).size() == 2; }));
  clock.advance(std::chrono::seconds(14));
  EXPECT_FALSE(first || second);
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(test::waitUntil([&] { return first && second; }));
  EXPECT_EQ(first, RetrieveConfigurationResult::grpcError);
  EXPECT_EQ(second, RetrieveConfigurationResult::grpcError);
  EXPECT_EQ(
      logs.count(LogLevel::Warning,
                 QStringLiteral("updateConfiguration: Timer triggered - something is wrong here!")),
      2);
  EXPECT_EQ(logs.count(LogLevel::Warning, QStringLiteral("updateConfiguration: Caught CANCELLED")),
            2);
  EXPECT_FALSE(stored().has_value());
  server->clearScripts();
}

}  // namespace
}  // namespace mervo::configuration_backend_test
