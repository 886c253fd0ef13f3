// The device and company services against the local backend: the device list, the states and
// name fallbacks of updateDevice, answers handed over whatever their status, and no GONE handling.
#include "api/company_service.h"
#include "api/device_service.h"
#include "api/grpc/device_service_client.h"
#include "api/service_fixture.h"
#include "model/device.h"
#include "platform/device_info_source.h"

namespace mervo::device_company_service_test {
namespace {

using backend::Answer;

// The paths are the keys under which answers are scripted and calls are journalled, so they have
// to match the methods the services call.
const std::string kGetDevices = "/net.mervo.pb.DeviceService/GetDevices";
const std::string kUpdateDevice = "/net.mervo.pb.DeviceService/UpdateDevice";
const std::string kSetName = "/net.mervo.pb.DeviceService/SetDeviceName";
const std::string kDeleteDevice = "/net.mervo.pb.DeviceService/DeleteDevice";
const std::string kCompanyInfo = "/net.mervo.pb.CompanyService/GetCompanyInfo";
const std::string kCompanyContacts = "/net.mervo.pb.CompanyService/GetCompanyContacts";
const std::string kEncryption = "/net.mervo.pb.CompanyService/RequestCompanyEncryptionInfo";

// Swaps the platform's device information for a fake, so that the computer name used as a fallback
// is set by the test and not by the machine it runs on.
class DeviceCompanyServiceTest : public test::ServiceTest {
 protected:
  void SetUp() override {
    test::ServiceTest::SetUp();
    deviceInfo = std::make_shared<test::FakeDeviceInfoSource>();
    DeviceInfoSource::setInstanceForTests(deviceInfo);
    signIn();
  }
  void TearDown() override {
    // The source is a global instance. Clearing it keeps the fake from reaching later tests.
    DeviceInfoSource::setInstanceForTests(nullptr);
    test::ServiceTest::TearDown();
  }

  // The platform's device information with this computer name.
  void computerNamed(const QString& name) {
    deviceInfo->info.computerName = name;
    // Setting the name on the fake alone is not enough: the device state takes it over when it is
    // initialised, so this has to run again after each change.
    ASSERT_TRUE(test::runVoidTask(DeviceState::initializeDeviceInfo()));
  }

  // With no name given, setName is not called at all, which leaves the name absent. That is the
  // condition for the fallbacks of updateDevice.
  static std::shared_ptr<Device> device(std::optional<QString> name) {
    auto d = std::make_shared<Device>(QStringLiteral("2:{d}"));
    if (name) d->setName(*name);
    d->setLanguage(QStringLiteral("de"));
    d->setClientName(QStringLiteral("Mervo"));
    d->setClientVersion(QStringLiteral("2.1.0 (517)"));
    d->setClientOs(QStringLiteral("windows"));
    return d;
  }

  std::shared_ptr<test::FakeDeviceInfoSource> deviceInfo;
};

TEST_F(DeviceCompanyServiceTest, TheDeviceListIsEmptyOrAbsentByStatusAndGoesToTheAccountServer) {
  auto listed = std::make_shared<pb::GetDevicesResponse>();
  listed->set_response_status(pb::RESPONSE_STATUS_OK);
  listed->add_device_infos()->set_guid("2:{one}");
  listed->add_device_infos()->set_guid("2:{two}");
  server->scriptOnce(kGetDevices, Answer::reply(listed));
  // value() unwraps what runTask gives, and the optional that remains is the service's own result.
  // This keeps an empty list, as an OK without devices gives, apart from no list, as a refusal or
  // a failed call gives.
  const auto devices = test::runTask(DeviceService::getDeviceList()).value();
  ASSERT_TRUE(devices);
  ASSERT_EQ(devices->size(), 2u);
  EXPECT_EQ(devices->at(1)->guid(), QStringLiteral("2:{two}"));

  server->scriptOnce(kGetDevices, Answer::responseStatus(kGetDevices, pb::RESPONSE_STATUS_OK));
  const auto none = test::runTask(DeviceService::getDeviceList()).value();
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  test::LogCapture log;
  for (const auto status : {pb::RESPONSE_STATUS_INTERNAL_ERROR, pb::RESPONSE_STATUS_GONE}) {
    server->scriptOnce(kGetDevices, Answer::responseStatus(kGetDevices, status));
    EXPECT_FALSE(test::runTask(DeviceService::getDeviceList()).value());
  }
  // This must run before the UNAVAILABLE answer below, since that failure does write a log line.
  // The two refused statuses are expected to leave nothing under the service's logger.
  for (const auto& record : log.records())
    EXPECT_NE(record.loggerName, QStringLiteral("DeviceService"));
  EXPECT_TRUE(goneNames(log).isEmpty());

  server->scriptOnce(kGetDevices, Answer::failure(grpc::StatusCode::UNAVAILABLE, "down"));
  EXPECT_FALSE(test::runTask(DeviceService::getDeviceList()).value());
  EXPECT_EQ(log.count(LogLevel::Info, QStringLiteral("getDevices:-> Error UNAVAILABLE")), 1);
}

TEST_F(DeviceCompanyServiceTest, UpdateDeviceActsOnlyWhenReadyAndFallsBackForTheName) {
  // Scripted for repeated use, because each of the name cases further down sends its own update.
  server->script(kUpdateDevice, Answer::responseStatus(kUpdateDevice, pb::RESPONSE_STATUS_OK));
  auto& state = ApplicationState::instance();
  for (const AppState refused : {AppState::couplingDevice, AppState::backupRestore, AppState::none,
                                 AppState::accountRequired}) {
    SCOPED_TRACE(appStateText(refused).toStdString());
    state.setApplicationState(refused);
    // Access is taken away as well, to show the order of the checks: with a state that refuses the
    // update, the log must not mention backendAccess, so the state is looked at first.
    services.complete = false;
    test::LogCapture log;
    EXPECT_EQ(test::runTask(DeviceService::updateDevice(device(QStringLiteral("Desk")))), false);
    EXPECT_FALSE(log.contains(QStringLiteral("backendAccess")));
  }
  EXPECT_TRUE(server->journal().empty());
  services.complete = true;

  struct Case {
    const char* name;
    std::optional<QString> deviceName;
    QString computerName;
    const char* sent;
  };
  // The first case also sets a computer name, which shows that the device's own name wins. The
  // second falls back to "DESK-1", and with neither name the text "unnamed" is sent.
  const Case cases[] = {
      {"its own name", QStringLiteral("Laptop"), QStringLiteral("DESK-1"), "Laptop"},
      {"the computer's name", std::nullopt, QStringLiteral("DESK-1"), "DESK-1"},
      {"no name anywhere", std::nullopt, QString(), "unnamed"},
  };
  state.setApplicationState(AppState::ready);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    computerNamed(c.computerName);
    const auto sent = device(c.deviceName);
    EXPECT_EQ(test::runTask(DeviceService::updateDevice(sent)), true);
    const auto* request = server->journal(kUpdateDevice).back().request<pb::UpdateDeviceRequest>();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->device_name(), c.sent);
    EXPECT_EQ(request->language(), "de");
    EXPECT_EQ(request->client_name(), "Mervo");
    EXPECT_EQ(request->client_version(), "2.1.0 (517)");
    EXPECT_EQ(request->client_os(), "windows");
    // Without a push token the package name alone.
    EXPECT_EQ(request->apn_identifier(), sent->apnIdentifier().toStdString());
    // The colon is searched for separately, so the check does not rest only on the device's own
    // apnIdentifier(), which the line before compares with.
    EXPECT_EQ(request->apn_identifier().find(':'), std::string::npos);
  }
}

TEST_F(DeviceCompanyServiceTest, RenamingAndDeletingGiveTrueOnlyOnOkAndHandNoGoneOver) {
  server->scriptOnce(kSetName, Answer::responseStatus(kSetName, pb::RESPONSE_STATUS_OK));
  EXPECT_EQ(
      test::runTask(DeviceService::setDeviceName(QStringLiteral("2:{d}"), QStringLiteral("Neu"))),
      true);
  const auto* rename = server->journal(kSetName).back().request<pb::SetDeviceNameRequest>();
  EXPECT_EQ(rename->device_guid(), "2:{d}");
  EXPECT_EQ(rename->name(), "Neu");
  server->scriptOnce(kDeleteDevice, Answer::responseStatus(kDeleteDevice, pb::RESPONSE_STATUS_OK));
  EXPECT_EQ(test::runTask(DeviceService::deleteDevice(QStringLiteral("2:{d}"))), true);
  EXPECT_EQ(server->journal(kDeleteDevice).back().request<pb::DeleteDeviceRequest>()->device_guid(),
            "2:{d}");

  // The capture starts after the two successful calls, so the counts below concern only the
  // failing ones.
  test::LogCapture log;
  server->scriptOnce(kDeleteDevice,
                     Answer::responseStatus(kDeleteDevice, pb::RESPONSE_STATUS_GONE));
  // GONE is treated like any other status that is not OK: the result is false, and nothing is
  // recorded for goneNames to find.
  EXPECT_EQ(test::runTask(DeviceService::deleteDevice(QStringLiteral("2:{d}"))), false);
  server->scriptOnce(kSetName, Answer::failure(grpc::StatusCode::UNAVAILABLE, "down"));
  EXPECT_EQ(
      test::runTask(DeviceService::setDeviceName(QStringLiteral("2:{d}"), QStringLiteral("x"))),
      false);
  EXPECT_TRUE(goneNames(log).isEmpty());
  EXPECT_EQ(log.count(LogLevel::Info, QStringLiteral("setDeviceName:-> Error UNAVAILABLE")), 1);
}

TEST_F(DeviceCompanyServiceTest, CompanyReadsHandTheAnswerOverWhateverItsStatus) {
  test::LogCapture log;
  server->scriptOnce(kCompanyInfo, Answer::responseStatus(kCompanyInfo, pb::RESPONSE_STATUS_GONE));
  // The answer is handed over even though its status is GONE, so a caller has to check the status
  // itself. Only a failed call gives no answer, as the INTERNAL case below shows.
  const auto info = test::runTask(CompanyService::getCompanyInfo()).value();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->response_status(), pb::RESPONSE_STATUS_GONE);
  EXPECT_TRUE(goneNames(log).isEmpty());
  server->scriptOnce(kCompanyInfo, Answer::failure(grpc::StatusCode::INTERNAL, "boom"));
  EXPECT_FALSE(test::runTask(CompanyService::getCompanyInfo()).value());
  EXPECT_EQ(log.count(LogLevel::Severe, QStringLiteral("getCompany: grpcError = INTERNAL")), 1);

  auto directory = std::make_shared<pb::CompanyContactsResponse>();
  directory->set_response_status(pb::RESPONSE_STATUS_NOT_FOUND);
  directory->add_deleted_entry_guids("0:{gone}");
  // Stays in place for both reads that follow, the full one without a time and the one since a
  // given time.
  server->script(kCompanyContacts, Answer::reply(directory));
  const auto full = test::runTask(CompanyService::getCompanyContacts(std::nullopt)).value();
  ASSERT_TRUE(full);
  EXPECT_EQ(full->response_status(), pb::RESPONSE_STATUS_NOT_FOUND);
  EXPECT_EQ(full->deleted_entry_guids(0), "0:{gone}");
  EXPECT_FALSE(server->journal(kCompanyContacts)
                   .back()
                   .request<pb::CompanyContactsRequest>()
                   ->has_last_check());
  // The epoch is the edge case: its seconds are 0, the same as the default of an unset field. Only
  // has_last_check() can tell a time of 0 from a missing time, so the client must set the field
  // even then.
  const DateTime since = DateTime::utc(1970, 1, 1);
  EXPECT_TRUE(test::runTask(CompanyService::getCompanyContacts(since)).value());
  const auto* withTime =
      server->journal(kCompanyContacts).back().request<pb::CompanyContactsRequest>();
  ASSERT_TRUE(withTime->has_last_check());
  EXPECT_EQ(withTime->last_check().seconds(), 0);
}

TEST_F(DeviceCompanyServiceTest, TheEncryptionRequestIsTrueOnlyOnOkAfterBothLines) {
  for (const auto status : {pb::RESPONSE_STATUS_OK, pb::RESPONSE_STATUS_FORBIDDEN}) {
    // Created anew for each status, so the two expected lines are counted per call. Both are
    // written for FORBIDDEN too, although the result is then false.
    test::LogCapture log;
    server->scriptOnce(kEncryption, Answer::responseStatus(kEncryption, status));
    EXPECT_EQ(test::runTask(CompanyService::requestCompanyEncryptionInfo()),
              status == pb::RESPONSE_STATUS_OK);
    EXPECT_EQ(
        log.messagesAfter(LogLevel::Fine, QStringLiteral("requestCompanyEncryptionInfo: ")).size(),
        2);
  }
}

TEST_F(DeviceCompanyServiceTest, WithoutBackendAccessNothingIsCalled) {
  services.complete = false;
  // The state is set to ready so that updateDevice gets past its state check and is refused for
  // the missing access alone.
  ApplicationState::instance().setApplicationState(AppState::ready);
  EXPECT_FALSE(test::runTask(DeviceService::getDeviceList()).value());
  EXPECT_EQ(test::runTask(DeviceService::updateDevice(device(std::nullopt))), false);
  EXPECT_EQ(test::runTask(DeviceService::deleteDevice(QStringLiteral("2:{d}"))), false);
  EXPECT_FALSE(test::runTask(CompanyService::getCompanyInfo()).value());
  EXPECT_FALSE(test::runTask(CompanyService::getCompanyContacts(std::nullopt)).value());
  EXPECT_EQ(test::runTask(CompanyService::requestCompanyEncryptionInfo()), false);
  // One check for all the calls above: each gave its negative result, no value or false, without
  // sending anything.
  EXPECT_TRUE(server->journal().empty());
}

}  // namespace
}  // namespace mervo::device_company_service_test
