/*
 * Exercises the application configuration from choosing a build's settings to fetching, checking,
 * storing and reloading the server's answer, and also the check for a newer build. A fake
 * transport plays back scripted answers, one for each fetch, and records the requests. An accepted
 * answer changes the data in memory and is written to the preferences as JSON, which a later load
 * can fall back on when the server fails. Both the configuration and the preferences are shared
 * instances, so the fixture resets them around each test and scripts must be queued before the
 * fetch that uses them.
 */
#include "config/application_configuration.h"

#include "app_test_env.h"
#include "build_settings.h"
#include "support/fake_clock.h"
#include "support/fake_configuration_transport.h"
#include "support/http_test_server.h"
#include "support/log_capture.h"

namespace mervo::application_configuration_test {
namespace {

namespace pb = ::net::mervo::pb;
using test::FakeConfigurationTransport;

pb::Server wireServer(const char* host, int port, int version = 1) {
  pb::Server s;
  s.set_host(host);
  s.set_port(port);
  s.set_protocol_version(version);
  return s;
}

class ApplicationConfigurationTest : public test::AppTestEnv {
 protected:
  void SetUp() override {
    test::AppTestEnv::SetUp();
    // Kept in the fixture as well as installed globally, so tests can queue answers and read the
    // recorded requests.
    transport = std::make_shared<FakeConfigurationTransport>();
    ConfigurationTransport::setInstanceForTests(transport);
  }
  void TearDown() override {
    // Calls that a test left hanging are ended while the transport is still installed and the
    // configuration still exists; the base class resets the configuration only afterwards.
    transport->cancelAll();
    ConfigurationTransport::setInstanceForTests(nullptr);
    ApplicationConfiguration::setConfigServerPortForTests(std::nullopt);
    ApplicationConfiguration::setHelpBaseUrlForTests(std::nullopt);
    test::AppTestEnv::TearDown();
  }

  static ApplicationConfiguration& configuration() { return ApplicationConfiguration::instance(); }

  // An OK answer with the product's server secret and the given endpoints.
  static pb::ConfigurationResponse answer(bool withSecret = true) {
    pb::ConfigurationResponse r;
    r.set_response_status(pb::RESPONSE_STATUS_OK);
    auto* c = r.mutable_client_configuration();
    // Without the flag the secret stays unset. Tests that keep the default configurator use that
    // form and fill in its client secret themselves, because it does not accept kServerSecret.
    if (withSecret) c->set_server_secret(build_settings::kServerSecret);
    *c->mutable_main_server() = wireServer("main.example", 7443);
    return r;
  }

  static QString stored() {
    // A missing key and a stored empty string both come back as an empty string, so comparing with
    // QString() means that nothing was stored.
    return PreferencesManager::instance()
        .getString(QString::fromLatin1(ApplicationConfiguration::kClientConfigurationKey))
        .value_or(QString());
  }

  RetrieveConfigurationResult fetch(bool force = false) {
    // If the task yields no value, notNeeded is returned. No test here expects that result, so an
    // unfinished fetch fails its comparison instead of passing unnoticed.
    return test::runTask(configuration().updateConfiguration(force))
        .value_or(RetrieveConfigurationResult::notNeeded);
  }

  std::shared_ptr<FakeConfigurationTransport> transport;
};

TEST_F(ApplicationConfigurationTest, ConfiguratorsSelectTheBuildsValues) {
  // The first block describes the default configurator, before setConfigurator() is called. Its
  // attachment limit of 10485760 bytes is 10 * 1024 * 1024, while Mervo2Config below allows ten
  // times as much, 104857600.
  auto& c = configuration();
  EXPECT_FALSE(c.isProductBuild());
  EXPECT_EQ(c.configServerHost(), QString::fromLatin1(build_settings::kDefaultConfigHost));
  EXPECT_EQ(c.clientSecret().size(), 156);
  EXPECT_EQ(c.runtimeEnvironment(), RunTimeEnvironment::unspecified);
  EXPECT_EQ(c.maxAttachmentSize(), 10485760);
  EXPECT_EQ(c.numAllowedDevices(), 10);
  // The default configurator takes its own client secret as the valid server secret and rejects
  // kServerSecret. Under Mervo2Config, further down, it is exactly the other way round.
  EXPECT_TRUE(c.isValidServerSecret(c.clientSecret()));
  EXPECT_FALSE(c.isValidServerSecret(QString::fromLatin1(build_settings::kServerSecret)));

  // The capture has to start before setConfigurator(), since that call writes the tenant line.
  test::LogCapture logs;
  c.setConfigurator(std::make_shared<Mervo2Config>());
  EXPECT_EQ(logs.count(LogLevel::Fine, QStringLiteral("AppConfigurator: tenant = ")), 1);
  EXPECT_FALSE(logs.contains(c.tenant().salt()));  // the search hashes' salt stays out of the log
  EXPECT_TRUE(c.isProductBuild());
  EXPECT_EQ(c.configServerHost(), QString::fromLatin1(build_settings::kConfigHost));
  EXPECT_EQ(c.configServerPort(), build_settings::kConfigPort);
  EXPECT_EQ(c.clientSecret().size(), 256);
  // The range 0x20 to 0x7e is printable ASCII, so the secret survives the conversions between
  // QString and std::string unchanged.
  for (const QChar ch : c.clientSecret()) EXPECT_TRUE(ch.unicode() >= 0x20 && ch.unicode() < 0x7f);
  EXPECT_EQ(QString::fromLatin1(build_settings::kServerSecret).size(), 256);
  EXPECT_TRUE(c.isProduction());
  EXPECT_EQ(c.maxAttachmentSize(), 104857600);
  EXPECT_EQ(c.numAllowedDevices(), 5);
  EXPECT_EQ(c.minimumBuildNumberRequired(), 500);
  EXPECT_TRUE(c.isValidServerSecret(QString::fromLatin1(build_settings::kServerSecret)));
  EXPECT_FALSE(c.isValidServerSecret(c.clientSecret()));
  EXPECT_EQ(c.tenantIdent(), QStringLiteral("default"));
}

TEST_F(ApplicationConfigurationTest, PackageDerivedValues) {
  auto& c = configuration();
  struct Case {
    std::optional<PackageInfo> info;
    QString simple;
    int build;
    QString appName;
  };
  // Each row drives one fallback. Build "12a" is not a whole number and gives 1, whereas "42"
  // gives 42. The simple name is the part after the last dot, so "net.mervo.app" gives "app", and
  // a name without a dot is used whole. Empty strings and absent package information give the same
  // defaults.
  const std::vector<Case> cases = {
      {PackageInfo{QStringLiteral("Mervo"), QStringLiteral("net.mervo.app"), QStringLiteral("2.0"),
                   QStringLiteral("12a")},
       QStringLiteral("app"), 1, QStringLiteral("Mervo")},
      {PackageInfo{QString(), QStringLiteral("mervoapp"), QString(), QStringLiteral("42")},
       QStringLiteral("mervoapp"), 42, QStringLiteral("mervo")},
      {PackageInfo{QString(), QString(), QString(), QString()}, QStringLiteral("mervo"), 1,
       QStringLiteral("mervo")},
      {std::nullopt, QStringLiteral("mervo"), 1, QStringLiteral("mervo")},
  };
  for (const Case& k : cases) {
    // The configuration object stays the same while the package information changes, so these
    // values must be worked out on each call and not kept from the first one.
    setCurrentPackageInfo(k.info);
    EXPECT_EQ(c.simpleAppName(), k.simple);
    EXPECT_EQ(c.myBuildNumber(), k.build);
    EXPECT_EQ(c.appName(), k.appName);
  }
  c.setConfigurator(std::make_shared<Mervo2Config>());
  // The last row left no package information, so this is the fallback name again, and it now comes
  // from the new configurator.
  EXPECT_EQ(c.appName(), QStringLiteral("mervo2"));
}

TEST_F(ApplicationConfigurationTest, Tenants) {
  auto& c = configuration();
  const auto tenants = c.availableTenants();
  ASSERT_EQ(tenants.size(), 2);
  EXPECT_EQ(tenants[0].ident(), QStringLiteral("default"));
  EXPECT_EQ(tenants[1].ident(), QStringLiteral("ba"));
  EXPECT_EQ(c.tenantFromIdent(QStringLiteral("ba")).type(), TenantType::business);
  // The lookup is case-sensitive and falls back to the default tenant, so "BA" does not find "ba".
  // isMyTenant() nevertheless accepts "DEFAULT" for "default".
  EXPECT_EQ(c.tenantFromIdent(QStringLiteral("BA")).ident(), QStringLiteral("default"));
  EXPECT_TRUE(c.isMyTenant(QStringLiteral("DEFAULT")));
  EXPECT_FALSE(c.isMyTenant(QStringLiteral("ba")));
  EXPECT_EQ(c.messageRetentionDays(), 30);
  EXPECT_TRUE(c.allowAnonymousRegistration());
  EXPECT_FALSE(c.allowFeeds());
  EXPECT_EQ(TenantConfiguration::instance().tenant().ident(), QStringLiteral("default"));
  EXPECT_EQ(ApplicationConfiguration::maxAllowedMembersForGroupType(QStringLiteral("channel")), 10);
  EXPECT_EQ(ApplicationConfiguration::maxAllowedMembersForGroupType(QStringLiteral("largeGroup")),
            500);
  EXPECT_EQ(ApplicationConfiguration::maxAllowedMembersForGroupType(QStringLiteral("managed")),
            100);
}

TEST_F(ApplicationConfigurationTest, FetchOutcomes) {
  auto& c = configuration();
  // With this configurator the only accepted server secret is kServerSecret, which decides the two
  // illegalServer rows below.
  c.setConfigurator(std::make_shared<Mervo2Config>());
  pb::ConfigurationResponse unauthorized;
  unauthorized.set_response_status(pb::RESPONSE_STATUS_UNAUTHORIZED);
  pb::ConfigurationResponse other;
  other.set_response_status(pb::RESPONSE_STATUS_INTERNAL_ERROR);
  pb::ConfigurationResponse wrongSecret = answer(false);
  wrongSecret.mutable_client_configuration()->set_server_secret("not the secret");
  struct Case {
    const char* name;
    FakeConfigurationTransport::Answer answer;
    RetrieveConfigurationResult result;
    const char* warning;
  };
  const std::vector<Case> cases = {
      {"401", FakeConfigurationTransport::reply(unauthorized),
       RetrieveConfigurationResult::unauthorized, "updateConfiguration: Unauthorized"},
      {"other status", FakeConfigurationTransport::reply(other),
       RetrieveConfigurationResult::unspecified,
       "updateConfiguration: Unspecified response RESPONSE_STATUS_INTERNAL_ERROR"},
      {"no server secret", FakeConfigurationTransport::reply(answer(false)),
       RetrieveConfigurationResult::illegalServer, "updateConfiguration: illegalServer"},
      {"wrong server secret", FakeConfigurationTransport::reply(wrongSecret),
       RetrieveConfigurationResult::illegalServer, "updateConfiguration: illegalServer"},
      {"call fails", FakeConfigurationTransport::fail(QStringLiteral("UNAVAILABLE: refused")),
       RetrieveConfigurationResult::grpcError, "updateConfiguration: Caught UNAVAILABLE: refused"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Exactly one answer is queued for each fetch, so a second request within one pass would find
    // no script.
    transport->script.push_back(k.answer);
    test::LogCapture logs;
    EXPECT_EQ(fetch(), k.result);
    EXPECT_TRUE(logs.contains(QString::fromLatin1(k.warning)));
    // A refused or failed fetch must leave no trace: the configuration stays incomplete and
    // nothing reaches the preferences, where a later start could pick it up.
    EXPECT_FALSE(c.configurationComplete());
    EXPECT_EQ(stored(), QString());
  }
  // This is the request of the last row, the failing call. The fake records it even though no
  // answer came back.
  const auto& request = transport->requests.back().request;
  EXPECT_EQ(request.application_secret(), build_settings::kClientSecret);
  EXPECT_EQ(request.platform(), "windows");
  EXPECT_EQ(request.bundle_id(), "net.mervo.app");
  EXPECT_EQ(request.runtime_environment(), pb::RUNTIME_ENVIRONMENT_PRODUCTION);
  EXPECT_EQ(transport->requests.back().host, QString::fromLatin1(build_settings::kConfigHost));
  EXPECT_EQ(transport->requests.back().port, 443);
}

TEST_F(ApplicationConfigurationTest, AcceptedFetchesUpdateInPlaceAndStore) {
  auto& c = configuration();
  // The date exists before any fetch. It is copied here to show further down that an accepted
  // answer leaves it alone.
  const DateTime created = *c.configurationData().configDateTime;
  // Never fetched: the main server's defaults for every endpoint.
  EXPECT_EQ(c.accountServer(), (Server{QString(), 443, 1}));

  pb::ConfigurationResponse first = answer(false);
  // The default configurator is active, so the answer has to carry that configurator's client
  // secret to be accepted.
  first.mutable_client_configuration()->set_server_secret(c.clientSecret().toStdString());
  auto* fc = first.mutable_client_configuration();
  *fc->mutable_message_server() = wireServer("messages.example", 8443, 2);
  *fc->mutable_auth_server() = wireServer("auth.example", 9443);
  fc->mutable_av_call_config()->set_enabled(true);
  *fc->mutable_av_call_config()->mutable_server() = wireServer("calls.example", 443);
  fc->mutable_av_call_config()->set_max_participants(8);
  fc->mutable_features_config()->set_create_channels_enabled(true);
  transport->script.push_back(FakeConfigurationTransport::reply(first));
  // A minute-old last check and no force: it still fetches.
  test::FakeClock clock;
  ASSERT_TRUE(test::runTask(PreferencesManager::instance().setInt(
      QString::fromLatin1(ApplicationConfiguration::kLastCheckedKey),
      clock.nowMsSinceEpoch() - 60000)));
  EXPECT_EQ(fetch(), RetrieveConfigurationResult::success);
  EXPECT_TRUE(c.configurationComplete());
  EXPECT_EQ(c.messageServer(), (Server{QStringLiteral("messages.example"), 8443, 2}));
  // The answer named no user server, so the main server's host, port and version are used for it.
  EXPECT_EQ(c.userServer(), (Server{QStringLiteral("main.example"), 7443, 1}));
  EXPECT_EQ(c.server(), QStringLiteral("main.example"));
  EXPECT_EQ(c.configurationData().avCallConfig->maxParticipants, 8);
  EXPECT_EQ(c.configurationData().configDateTime, created);
  // Nobody has advanced the fake clock, so the time of the check must match to the millisecond;
  // the value set above, 60000 ms older, would fail.
  EXPECT_EQ(PreferencesManager::instance().getInt(
                QString::fromLatin1(ApplicationConfiguration::kLastCheckedKey)),
            clock.nowMsSinceEpoch());

  // Only some endpoints, no call or feature settings: the others stay, the call settings reset.
  pb::ConfigurationResponse second = answer(false);
  second.mutable_client_configuration()->set_server_secret(c.clientSecret().toStdString());
  // The main server is overwritten even when the answer has none. An unset protobuf message reads
  // as an empty host with port 0 and version 0, and userServer, which has no entry of its own,
  // follows it to these values. The message server from the first answer stays.
  second.mutable_client_configuration()->clear_main_server();
  *second.mutable_client_configuration()->mutable_auth_server() = wireServer("auth2.example", 443);
  transport->script.push_back(FakeConfigurationTransport::reply(second));
  EXPECT_EQ(fetch(true), RetrieveConfigurationResult::success);
  EXPECT_EQ(c.authServer(), (Server{QStringLiteral("auth2.example"), 443, 1}));
  EXPECT_EQ(c.messageServer(), (Server{QStringLiteral("messages.example"), 8443, 2}));
  EXPECT_EQ(c.userServer(), (Server{QString(), 0, 0}));
  // An answer without call settings also reads as protobuf defaults, so enabled goes from true to
  // false and maxParticipants from 8 to 0.
  EXPECT_EQ(c.configurationData().avCallConfig,
            (AvCallConfig{false, Server{QString(), 0, 0}, false, false, 0, {}, {}}));
  EXPECT_TRUE(c.configurationData().featuresConfig->createChannelsEnabled);

  const Json document = parseJson(stored());
  EXPECT_EQ(document["messageServer"]["host"], "messages.example");
  // An endpoint that was never sent is stored as null, not as the main server's values, so after a
  // reload it still follows the main server.
  EXPECT_TRUE(document["userServer"].is_null());
  std::vector<std::string> keys;
  for (auto it = document.begin(); it != document.end(); ++it) keys.push_back(it.key());
  // The comparison includes the order, which is not alphabetical. It holds only while the JSON
  // type keeps insertion order and the fields are written in this sequence.
  EXPECT_EQ(keys,
            (std::vector<std::string>{
                "valid",         "configDateTime",     "configServerHost", "configServerPort",
                "mainServer",    "accountServer",      "attachmentServer", "authServer",
                "companyServer", "confirmationServer", "couplingServer",   "feedServer",
                "groupServer",   "localizationServer", "messageServer",    "shoutServer",
                "userServer",    "userStatusServer",   "avCallConfig",     "featuresConfig"}));
  // The time is written as local time without a UTC marker, even though the local zone of the test
  // is UTC.
  EXPECT_FALSE(document["configDateTime"].get<std::string>().ends_with("Z"));
}

TEST_F(ApplicationConfigurationTest, EachFetchHasItsOwnWatchdog) {
  test::FakeClock clock;
  transport->script.push_back(FakeConfigurationTransport::hanging());
  transport->script.push_back(FakeConfigurationTransport::hanging());
  test::LogCapture logs;
  std::optional<RetrieveConfigurationResult> first;
  std::optional<RetrieveConfigurationResult> second;
  // The target is passed as a parameter and not captured, because a coroutine copies its
  // parameters into its frame, while captures stay in the lambda object.
  auto run = [](std::optional<RetrieveConfigurationResult>* out) -> QCoro::Task<> {
    *out = co_await ApplicationConfiguration::instance().updateConfiguration(false);
  };
  // The task starts at once and runs to its first suspension, so this call's time counts from 0 s
  // and the second one's from 5 s.
  auto a = run(&first);
  clock.advance(std::chrono::seconds(5));
  auto b = run(&second);
  EXPECT_FALSE(first || second);
  // Now at 15 s: the first fetch has used up its 15 seconds, the second only 10. It ends at 20 s,
  // five seconds further on. A single shared timer would end both together or put off the first.
  clock.advance(std::chrono::seconds(10));
  EXPECT_EQ(first, RetrieveConfigurationResult::grpcError);
  EXPECT_FALSE(second);
  clock.advance(std::chrono::seconds(5));
  EXPECT_EQ(second, RetrieveConfigurationResult::grpcError);
  EXPECT_EQ(
      logs.count(LogLevel::Warning,
                 QStringLiteral("updateConfiguration: Timer triggered - something is wrong here!")),
      2);
  // Each timeout leaves two warnings, one from the timer and one from the cancelled call, whose
  // error is then reported as grpcError.
  EXPECT_EQ(logs.count(LogLevel::Warning, QStringLiteral("updateConfiguration: Caught CANCELLED")),
            2);
  EXPECT_EQ(transport->cancelled, 2);
  // A finished fetch must not leave its timer behind, or it would fire later with no call to end.
  EXPECT_EQ(clock.activeTimerCount(), 0u);
}

TEST_F(ApplicationConfigurationTest, StoredDocumentReloads) {
  auto& prefs = PreferencesManager::instance();
  const QString key = QString::fromLatin1(ApplicationConfiguration::kClientConfigurationKey);
  struct Case {
    const char* name;
    const char* document;
    bool loads;
  };
  // The second row omits several keys that the first one gives as null, and both load. The last
  // three rows show what cannot be left out: valid, mainServer, and the port of a server.
  const std::vector<Case> cases = {
      {"local time without offset",
       R"({"valid":true,"configDateTime":"2026-03-04T17:05:09.042","configServerHost":null,"configServerPort":null,"mainServer":{"host":"m","port":443.9,"protocolVersion":1},"accountServer":{"host":"a","port":1,"protocolVersion":1},"avCallConfig":{"enabled":true,"server":{"host":"c","port":1,"protocolVersion":1},"groupCallsEnabled":false,"videoCallsEnabled":true,"maxParticipants":4,"groupCallServer":null,"singleCallServer":null},"featuresConfig":null})",
       true},
      {"with offset and fraction",
       R"({"valid":true,"configDateTime":"2026-03-04T17:05:09.042117+01:00","mainServer":{"host":"m","port":443,"protocolVersion":1}})",
       true},
      {"corrupt", R"({"valid":true,"mainServer":{)", false},
      {"without valid", R"({"mainServer":{"host":"m","port":443,"protocolVersion":1}})", false},
      {"without mainServer", R"({"valid":true})", false},
      {"server without port", R"({"valid":true,"mainServer":{"host":"m","protocolVersion":1}})",
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Each pass starts with nothing loaded, otherwise a success in an earlier row could hide a
    // failure in this one. For the same reason configuration() is called anew and no reference is
    // held across the reset.
    ApplicationConfiguration::resetForTests();
    ASSERT_TRUE(test::runTask(prefs.setString(key, QString::fromLatin1(k.document))));
    test::LogCapture logs;
    // The server cannot be reached; the stored document stands in.
    EXPECT_EQ(test::runTask(configuration().loadConfigFromConfigServer()).value_or(!k.loads),
              k.loads);
    EXPECT_TRUE(
        logs.contains(QStringLiteral("loadConfigFromConfigServer: Retrieving from server failed - "
                                     "trying to use last available config")));
    EXPECT_EQ(configuration().configurationComplete(), k.loads);
    if (k.loads) {
      EXPECT_EQ(configuration().server(), QStringLiteral("m"));
      // The first row stores the port as 443.9. The fraction is cut off and not rounded, which
      // would give 444.
      EXPECT_EQ(configuration().configurationData().mainServer.port, 443);
      ASSERT_TRUE(configuration().configurationData().configDateTime.has_value());
      // Only the year is compared, which suits both forms of the time: 17:05:09 at +01:00 is
      // 16:05:09 in UTC, still in 2026.
      EXPECT_EQ(configuration().configurationData().configDateTime->toUtc().year(), 2026);
    } else {
      EXPECT_EQ(
          logs.count(LogLevel::Warning, QStringLiteral("loadConfigFromConfigServer: Caught ")), 1);
      // After a failed load the endpoints keep the values they have before any fetch: no host,
      // port 443, version 1.
      EXPECT_EQ(configuration().accountServer(), (Server{QString(), 443, 1}));
    }
  }
  // The stored form reads back as it was written.
  const ConfigurationData data =
      ConfigurationData::fromJson(parseJson(QString::fromLatin1(cases[0].document)));
  // The comparison is between parsed values and not between texts, since the first parse has
  // already turned 443.9 into 443.
  EXPECT_EQ(ConfigurationData::fromJson(data.toJson()), data);
}

TEST_F(ApplicationConfigurationTest, WithoutServerOrStoredDocument) {
  test::LogCapture logs;
  // The optional is compared directly with false, so a task that yields no value fails here
  // instead of counting as false.
  EXPECT_EQ(test::runTask(configuration().loadConfigFromConfigServer()), false);
  EXPECT_TRUE(
      logs.contains(QStringLiteral("loadConfigFromConfigServer: No configuration available!")));
  EXPECT_FALSE(configuration().configurationComplete());
  EXPECT_EQ(configuration().messageServer(), (Server{QString(), 443, 1}));
}

TEST_F(ApplicationConfigurationTest, AFetchReplacesItsResultByTheStoredDocument) {
  auto& c = configuration();
  pb::ConfigurationResponse ok = answer(false);
  ok.mutable_client_configuration()->set_server_secret(c.clientSecret().toStdString());
  transport->script.push_back(FakeConfigurationTransport::reply(ok));
  EXPECT_EQ(test::runTask(c.loadConfigFromConfigServer()), true);
  EXPECT_EQ(c.server(), QStringLiteral("main.example"));
  // The data in use must equal the stored text read back, so a field that gets lost in writing or
  // parsing shows up now and not at the next start.
  EXPECT_EQ(c.configurationData(), ConfigurationData::fromJson(parseJson(stored())));
}

TEST_F(ApplicationConfigurationTest, UpdateCheck) {
  test::HttpTestServer server;
  ApplicationConfiguration::setHelpBaseUrlForTests(server.baseUrl() + QStringLiteral("/help"));
  auto& c = configuration();
  // The path is made of the topic, the package name, the locale, and the version and build joined
  // by an underscore. Build 517 is thus the running one, against which the rows below are
  // measured.
  EXPECT_EQ(c.appHelpUrl(QStringLiteral("update")),
            server.baseUrl() + QStringLiteral("/help/update/net.mervo.app/en_US/2.1.0_517"));
  struct Case {
    const char* name;
    int status;
    QByteArray body;
    bool stored;
    const char* warning;
  };
  const QByteArray newer =
      R"({"version":"2.2.0","build":600,"description":"New","updateDate":"2026-03-01T10:00:00Z"})";
  const QByteArray same =
      R"({"version":"2.1.0","build":517,"description":"Same","updateDate":"2026-03-01T10:00:00Z"})";
  // The order matters, because the update information stays in the same object from row to row:
  // the rows that must store nothing come before the one that does. The row with missing keys
  // claims build 900, above 517, so only the missing keys can be what rejects it.
  const std::vector<Case> cases = {
      {"404", 404, "not here", false, nullptr},
      {"same build", 200, same, false, nullptr},
      {"bad JSON", 200, "{oops", false, "checkForUpdates: "},
      {"missing key", 200, R"({"version":"3","build":900})", false, "checkForUpdates: "},
      {"newer build", 200, newer, true, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    server.status = k.status;
    server.body = k.body;
    test::LogCapture logs;
    // A bad answer ends in a warning at most; the task itself must still run to completion.
    ASSERT_TRUE(test::runVoidTask(c.checkForUpdates()));
    EXPECT_EQ(c.updateInfo().has_value(), k.stored);
    const QStringList messages = logs.messages();
    const auto ours = std::count_if(messages.begin(), messages.end(), [](const QString& m) {
      return m.startsWith(QStringLiteral("checkForUpdates: "));
    });
    if (k.warning) {
      // The "Open url" line has the same prefix, so a count of exactly one also requires that line
      // to be logged at a level other than Warning.
      EXPECT_EQ(logs.count(LogLevel::Warning, QString::fromLatin1(k.warning)), 1);
    } else if (k.status == 404) {
      EXPECT_EQ(ours, 1);  // only the "Open url" line
    }
  }
  ASSERT_TRUE(c.updateInfo().has_value());
  // 600 comes from the last row, which was accepted because it is greater than the running build
  // 517.
  EXPECT_EQ(c.updateInfo()->build, 600);
  EXPECT_TRUE(server.requestLines.last().startsWith("GET /help/update/net.mervo.app/"));
}

}  // namespace
}  // namespace mervo::application_configuration_test
