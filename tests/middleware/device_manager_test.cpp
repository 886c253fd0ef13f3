// The device list against the local backend: reconciliation of the table with the backend's
// list, offline behaviour, renaming, removal and the own device's record.
#include "middleware/device_manager.h"

#include "api/grpc/device_service_client.h"
#include "api/service_fixture.h"
#include "database/providers/devices_db_provider.h"
#include "model/account.h"
#include "model/device.h"
#include "support/fake_identity_services.h"
#include "support/store_fixture.h"

namespace mervo::device_manager_test {
namespace {

using backend::Answer;
using test::runTask;
using test::runVoidTask;

namespace pb = ::net::mervo::pb;

// Full gRPC method paths. The backend's scripts and its journal are both looked up by them, so the
// same constant serves for planting an answer and for counting calls.
const std::string kGetDevices = "/net.mervo.pb.DeviceService/GetDevices";
const std::string kUpdateDevice = "/net.mervo.pb.DeviceService/UpdateDevice";
const std::string kSetName = "/net.mervo.pb.DeviceService/SetDeviceName";
const std::string kDeleteDevice = "/net.mervo.pb.DeviceService/DeleteDevice";

// Gives each case a ready, signed-in application whose account, table and manager start fresh. The
// tests plant rows and backend answers, run the manager, then compare its list, the table and the
// journal of calls.
class DeviceManagerTest : public test::ServiceTest {
 protected:
  void SetUp() override {
    test::ServiceTest::SetUp();
    // A database of its own for every case (the store keeps instances by account GUID).
    const QString accountGuid = test::newAccountGuid();
    ASSERT_TRUE(storeEnv.openCurrentAccount(accountGuid));
    // The provider works on the current account's database, so the account has to be opened first.
    DevicesDbProvider::instance().initialize();
    account = std::make_shared<Account>(accountGuid, OVKeyPairMap{});
    // The test keeps this pointer as well as handing it to the account, so changes the manager
    // makes to the own device can be read from it directly.
    own = device(kDevice, "My PC", true);
    // Deliberately unlike a real version: one case expects a list load to leave it alone, another
    // expects a refresh to replace it with the running client's.
    own->setClientVersion(QStringLiteral("9.9.9 (99)"));
    account->setOwnDevice(own);
    identity.directory->account = account;
    services.complete = true;
    ApplicationState::instance().setApplicationState(AppState::ready);
    signIn();
    // The manager is a process-wide singleton, so devices listed by an earlier case would
    // otherwise still be there.
    DeviceManager::resetForTests();
  }
  void TearDown() override {
    DeviceManager::resetForTests();
    test::ServiceTest::TearDown();
  }

  static std::shared_ptr<Device> device(const char* guid, const char* name, bool mine = false) {
    auto d = std::make_shared<Device>(QString::fromLatin1(guid));
    d->setName(QString::fromUtf8(name));
    d->setIsThisDevice(mine);
    return d;
  }
  // Writes a row past the manager, so its list doesn't change. The assertion ends only this
  // helper, not the calling test, which goes on after a failure here.
  void store(std::shared_ptr<Device> d) {
    ASSERT_TRUE(*runTask(DevicesDbProvider::instance().saveDevice(std::move(d))));
  }
  // Scripts one answer for the next GetDevices call, listing the devices in the given order. An
  // empty argument gives an OK status with no devices, which is not the same as an error.
  void serverLists(std::vector<std::pair<const char*, const char*>> devices) {
    auto answer = std::make_shared<pb::GetDevicesResponse>();
    answer->set_response_status(pb::RESPONSE_STATUS_OK);
    for (const auto& [guid, name] : devices) {
      auto* info = answer->add_device_infos();
      info->set_guid(guid);
      info->set_device_name(name);
    }
    server->scriptOnce(kGetDevices, Answer::reply(answer));
  }
  // Shows the manager's list in its own order as guid=name, with "-" for a device without a name.
  static QStringList listed() {
    QStringList out;
    for (const auto& d : DeviceManager::instance().getDevices())
      out << d->guid() + "=" + d->name().value_or("-");
    return out;
  }
  // Reads the table itself rather than the manager's list. The guids are sorted so that
  // comparisons don't depend on row order; a failed load gives an empty list, just as an empty
  // table does.
  static QStringList tableGuids() {
    QStringList out;
    const auto devices = *runTask(DevicesDbProvider::instance().loadDevices());
    if (devices) {
      for (const auto& d : *devices) out << d->guid();
    }
    out.sort();
    return out;
  }
  DeviceManager& manager() { return DeviceManager::instance(); }

  test::IdentityServicesFixture identity;
  test::StoreEnvironment storeEnv;
  std::shared_ptr<Account> account;
  std::shared_ptr<Device> own;
};

constexpr char kOther[] = "2:{11111111-aaaa-4aaa-8aaa-111111111111}";
constexpr char kGone[] = "2:{22222222-bbbb-4bbb-8bbb-222222222222}";
constexpr char kNew[] = "2:{33333333-cccc-4ccc-8ccc-333333333333}";

TEST_F(DeviceManagerTest, TheBackendsListReplacesTheTableInItsOrderAndUpdatesTheOwnDevice) {
  store(own);
  store(device(kGone, "Old laptop"));
  // Saving rows does not fill the manager's list; that takes a load.
  EXPECT_TRUE(manager().getDevices().empty());
  serverLists({{kNew, "Phone"}, {kDevice, "Renamed PC"}, {kOther, "Tablet"}});
  EXPECT_TRUE(*runTask(manager().loadDevices()));
  EXPECT_EQ(listed(), (QStringList{QString(kNew) + "=Phone", QString(kDevice) + "=Renamed PC",
                                   QString(kOther) + "=Tablet"}));
  // The own device object takes the backend's name and keeps its client version.
  EXPECT_EQ(manager().getDevices()[1], own);
  EXPECT_EQ(own->name(), "Renamed PC");
  EXPECT_EQ(own->clientVersion(), "9.9.9 (99)");
  EXPECT_TRUE(own->isThisDevice());
  // The row of kGone is dropped because the backend no longer names it, while kOther and kNew gain
  // rows. Sorted to match tableGuids().
  QStringList expected{kDevice, kOther, kNew};
  expected.sort();
  EXPECT_EQ(tableGuids(), expected);
  EXPECT_EQ(manager().currentDeviceName(), "Renamed PC");
}

TEST_F(DeviceManagerTest, OfflineAnEmptyOrFailedAnswerLeavesTheTablesDevices) {
  store(own);
  store(device(kOther, "Tablet"));
  // An OK answer without devices must not be taken as an order to empty the table: both rows stay
  // listed and the load still succeeds.
  serverLists({});
  EXPECT_TRUE(*runTask(manager().loadDevices()));
  EXPECT_EQ(listed().size(), 2);
  server->scriptOnce(kGetDevices,
                     Answer::responseStatus(kGetDevices, pb::RESPONSE_STATUS_INTERNAL_ERROR));
  EXPECT_TRUE(*runTask(manager().loadDevices()));
  EXPECT_EQ(listed().size(), 2);

  setDeviceOnline(false);
  // Forgets the two online loads above, so that the checks below see offline calls only.
  server->clearJournal();
  EXPECT_TRUE(*runTask(manager().loadDevices()));
  EXPECT_EQ(listed().size(), 2);
  EXPECT_TRUE(server->journal(kGetDevices).empty());
  // Offline a rename is local only and a removal is refused.
  auto tablet = manager().getDevices()[0]->guid() == kOther ? manager().getDevices()[0]
                                                            : manager().getDevices()[1];
  tablet->setName(QStringLiteral("Kitchen"));
  EXPECT_TRUE(*runTask(manager().updateDeviceName(tablet)));
  EXPECT_FALSE(*runTask(manager().deleteDevice(tablet)));
  // The whole journal is checked, not one method, so neither the rename nor the refused removal
  // may have sent anything.
  EXPECT_TRUE(server->journal().empty());
  EXPECT_EQ(tableGuids().size(), 2);
}

TEST_F(DeviceManagerTest, RemovalAsksTheBackendFirstAndNeverDeletesTheOwnRow) {
  store(own);
  store(device(kOther, "Tablet"));
  // The first removal fails at the backend, so the local row has to survive it.
  server->scriptOnce(kDeleteDevice,
                     Answer::responseStatus(kDeleteDevice, pb::RESPONSE_STATUS_INTERNAL_ERROR));
  // A new object with the same guid: removal goes by the guid, not by the object the list holds.
  EXPECT_FALSE(*runTask(manager().deleteDevice(device(kOther, "Tablet"))));
  EXPECT_EQ(tableGuids().size(), 2);
  server->script(kDeleteDevice, Answer::responseStatus(kDeleteDevice, pb::RESPONSE_STATUS_OK));
  EXPECT_TRUE(*runTask(manager().deleteDevice(device(kOther, "Tablet"))));
  EXPECT_EQ(tableGuids(), QStringList{kDevice});
  // The own device's removal is sent and reports success, yet its row stays.
  EXPECT_TRUE(*runTask(manager().deleteDevice(own)));
  // The refused removal, the accepted one and the own device's make three.
  EXPECT_EQ(server->journal(kDeleteDevice).size(), 3u);
  EXPECT_EQ(tableGuids(), QStringList{kDevice});

  server->script(kSetName, Answer::responseStatus(kSetName, pb::RESPONSE_STATUS_OK));
  // The caller sets the new name on the object first; updateDeviceName() then sends what the
  // object holds.
  own->setName(QStringLiteral("Desk"));
  EXPECT_TRUE(*runTask(manager().updateDeviceName(own)));
  ASSERT_EQ(server->journal(kSetName).size(), 1u);
  const auto* request = server->journal(kSetName).back().request<pb::SetDeviceNameRequest>();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->name(), "Desk");
}

TEST_F(DeviceManagerTest, TheOwnDevicesRecordIsRefreshedStoredAndReported) {
  server->script(kUpdateDevice, Answer::responseStatus(kUpdateDevice, pb::RESPONSE_STATUS_OK));
  ASSERT_TRUE(runVoidTask(manager().initialize()));
  // No row was stored and no list scripted, so this entry comes from the account's own device.
  EXPECT_EQ(listed(), QStringList{QString(kDevice) + "=My PC"});
  ASSERT_TRUE(runVoidTask(manager().refreshAndUpdateCurrentDevice()));
  EXPECT_EQ(tableGuids(), QStringList{kDevice});
  EXPECT_EQ(server->journal(kUpdateDevice).size(), 1u);
  // The made-up version from SetUp has given way to the running client's.
  EXPECT_EQ(own->clientVersion(), clientVersionText());

  // Without an account there is no own device to name, so the placeholder is returned.
  identity.directory->account.reset();
  EXPECT_EQ(manager().currentDeviceName(), "??");
  // The list shows the previous account's devices until the next load.
  EXPECT_EQ(listed().size(), 1);
}

}  // namespace
}  // namespace mervo::device_manager_test
