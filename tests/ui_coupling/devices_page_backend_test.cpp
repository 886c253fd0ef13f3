// The devices page over the real device manager against the in-process backend: three devices,
// the footers, a rename the backend records, a removal after the alert and the reload.
#include "coupling_page_fixture.h"

#include "api/grpc/device_service_client.h"
#include "api/service_fixture.h"
#include "database/providers/devices_db_provider.h"
#include "middleware/device_manager.h"
#include "model/account.h"
#include "model/device.h"
#include "support/fake_identity_services.h"
#include "support/store_fixture.h"
#include "support/ui/ui_fixture.h"
#include "ui/coupling/devices_pages.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/editable_field_widget.h"

#include "net/mervo/pb/device_service.pb.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace mervo::devices_page_backend_test {
namespace {

using backend::Answer;
namespace pb = ::net::mervo::pb;

// Runs the devices page on the real device manager, with an in-process server giving scripted
// answers. The fixture opens a store, signs an account in with its own device and shows a window
// with a home route. The test then loads three devices, renames one and removes another, and reads
// the server's journal to see which requests arrived. An answer has to be scripted before the step
// that asks for it, and since the calls are asynchronous the test waits for their effect before it
// checks.
const std::string kGetDevices = "/net.mervo.pb.DeviceService/GetDevices";
// Scripted answers and journal entries are looked up by this full gRPC path, so it has to match
// the service definition exactly.
const std::string kSetName = "/net.mervo.pb.DeviceService/SetDeviceName";
const std::string kDeleteDevice = "/net.mervo.pb.DeviceService/DeleteDevice";
constexpr char kPhone[] = "2:{11111111-aaaa-4aaa-8aaa-111111111111}";
constexpr char kTablet[] = "2:{22222222-bbbb-4bbb-8bbb-222222222222}";

class DevicesPageBackendTest : public test::ServiceTest {
 protected:
  // The order matters: the store is opened before the database provider is initialised, the
  // account gets its own device before it goes into the directory, and the device manager is reset
  // after the sign-in so that it starts without a list from an earlier test.
  void SetUp() override {
    test::ServiceTest::SetUp();
    const QString accountGuid = test::newAccountGuid();
    // A failed assertion leaves SetUp at once, and TearDown still runs. Its ui.reset() copes with
    // a window that was never made.
    ASSERT_TRUE(storeEnv.openCurrentAccount(accountGuid));
    DevicesDbProvider::instance().initialize();
    account = std::make_shared<Account>(accountGuid, OVKeyPairMap{});
    own = std::make_shared<Device>(QString::fromLatin1(kDevice));
    own->setName(QStringLiteral("My PC"));
    own->setIsThisDevice(true);
    account->setOwnDevice(own);
    identity.directory->account = account;
    services.complete = true;
    ApplicationState::instance().setApplicationState(AppState::ready);
    signIn();
    DeviceManager::resetForTests();
    ui = std::make_unique<test::UiFixture>(Brightness::light, 1000, 900);
    // An empty home page lies below, so the devices page is pushed on top of a route as in the
    // application.
    ui->navigator.addRoute(test::kHomeRoute, [](const QVariant&) { return new QWidget; });
    ui->navigator.showRoute(test::kHomeRoute);
  }
  void TearDown() override {
    // The window goes first and its queued events are handled, so no page still uses the manager
    // when that is reset or the server when the base closes it.
    ui.reset();
    test::UiFixture::processEvents();
    DeviceManager::resetForTests();
    test::ServiceTest::TearDown();
  }
  // Queues the answer to one list request, so each load needs its own call. The order given here
  // is the order in which the test later picks devices by index.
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
  // Searches the page on top only and gives null when nothing matches. A route has to be showing.
  template <class W>
  W* find(const QString& name) const {
    return ui->navigator.currentWidget()->findChild<W*>(name);
  }

  test::IdentityServicesFixture identity;
  test::StoreEnvironment storeEnv;
  std::shared_ptr<Account> account;
  std::shared_ptr<Device> own;
  std::unique_ptr<test::UiFixture> ui;
};

TEST_F(DevicesPageBackendTest, ThreeDevicesARenameTheBackendRecordsAndARemovalWithReload) {
  serverLists({{kDevice, "My PC"}, {kPhone, "Phone"}, {kTablet, "Tablet"}});
  // The push is not awaited; the wait below watches the page's model instead.
  runDetached(
      ui->navigator.push("devices", [](const QVariant&) { return new DevicesSettings; }, {}),
      "push");
  // While the home page is still on top the cast gives null, so the wait covers both the page's
  // opening and its loading.
  ASSERT_TRUE(test::waitUntil([&] {
    auto* page = qobject_cast<DevicesSettings*>(ui->navigator.currentWidget());
    return page && !page->model().isLoading();
  }));
  test::UiFixture::processEvents();
  auto* page = qobject_cast<DevicesSettings*>(ui->navigator.currentWidget());
  ASSERT_EQ(page->model().devices().size(), 3u);
  auto* linked = find<GroupedWidget>("linkedDevicesCard");
  ASSERT_TRUE(linked);
  // The footer counts the own device too: one own and two linked devices make 3.
  EXPECT_EQ(linked->footerLabel()->text(),
            QStringLiteral("3 out of a maximum of %1 allowed devices used.")
                .arg(page->model().maxDevices()));

  server->script(kSetName, Answer::responseStatus(kSetName, pb::RESPONSE_STATUS_OK));
  const auto [sheet, field] = test::openRenameSheet(*page, page->model().devices()[1]);
  ASSERT_TRUE(sheet);
  QTest::keyClicks(field, "Work phone");
  test::UiFixture::processEvents();
  sheet->findChild<QPushButton*>("saveDeviceName")->click();
  // The click only starts the call, so the test waits until the server has recorded it.
  ASSERT_TRUE(test::waitUntil([&] { return server->journal(kSetName).size() == 1u; }));
  const auto* renamed = server->journal(kSetName).back().request<pb::SetDeviceNameRequest>();
  ASSERT_TRUE(renamed);
  // The recorded name is just the typed text, with nothing left of the old name "Phone".
  EXPECT_EQ(renamed->name(), "Work phone");

  server->script(kDeleteDevice, Answer::responseStatus(kDeleteDevice, pb::RESPONSE_STATUS_OK));
  // The list for the reload is queued before the removal starts, because the page asks for it as
  // soon as the deletion is through.
  serverLists({{kDevice, "My PC"}, {kPhone, "Work phone"}});
  // Run detached because it waits for the alert: awaiting it here would keep the test from ever
  // pressing the button. Index 2 is the tablet.
  runDetached(page->_removeDevice(page->model().devices()[2]), "remove");
  test::UiFixture::processEvents();
  ASSERT_TRUE(AlertDialogService::instance().topAlert());
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::alternateButton));
  // The count falls to two when the reloaded list has arrived, so this wait covers the deletion
  // and the reload.
  ASSERT_TRUE(test::waitUntil([&] { return page->model().devices().size() == 2u; }));
  EXPECT_EQ(server->journal(kDeleteDevice).size(), 1u);
  test::UiFixture::processEvents();
  // One linked device is left, so the card stays and its footer counts down to 2.
  EXPECT_FALSE(find<GroupedWidget>("linkedDevicesCard") == nullptr);
  EXPECT_EQ(find<GroupedWidget>("linkedDevicesCard")->footerLabel()->text(),
            QStringLiteral("2 out of a maximum of %1 allowed devices used.")
                .arg(page->model().maxDevices()));
}

}  // namespace
}  // namespace mervo::devices_page_backend_test
