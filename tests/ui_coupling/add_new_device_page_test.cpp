// The existing device's coupling page with a scripted driver under the stepped clock (expiry,
// waiting again, the backend's and the user's cancel, errors, closing during a wait, a request
// without a key), and the devices page over a scripted device list, with screenshots.
#include "../ui_setup/realistic_current_account.h"
#include "coupling_page_fixture.h"

#include "api/grpc/grpc_channel.h"
#include "application/screen_wiring.h"
#include "config/application_configuration.h"
#include "generated/l10n/l10n.h"
#include "model/device.h"
#include "ui/coupling/devices_pages.h"
#include "ui/coupling/new_device_pages.h"
#include "ui/root/screen_ports.h"
#include "ui/setup/setup_entry_presenter.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/editable_field_widget.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace mervo::add_new_device_page_test {
namespace {

using namespace std::chrono_literals;

// Runs the page against a script shared with a fake driver. A test answers the driver's open wait
// through script->gate and reads back the codes it waited with, withdrew or accepted. Since the
// clock moves only in steps, a test can look at the state before and after the driver's pause.
class AddNewDevicePageTest : public test::CouplingPageTest {
 protected:
  // Shows the page with a driver factory that builds the scripted driver. The lambdas capture
  // copies of the script pointer and of the counter's address, not the fixture. After closing, use
  // the page member and not the returned pointer, which then dangles.
  AddNewDeviceWidget* open() {
    auto s = script;
    auto* coupled = &coupledCalls;
    page = show<AddNewDeviceWidget>("AddNewDeviceWidget", [s, coupled] {
      return new AddNewDeviceWidget(
          true, false, [coupled] { ++*coupled; },
          [s](CouplingDriver::Listener listener, QObject* parent) -> CouplingDriver* {
            return new test::ScriptedCouplingDriver(s, std::move(listener), parent);
          });
    });
    test::UiFixture::processEvents();
    return page;
  }
  // Returns an empty string when the label is missing, so a comparison fails instead of the test
  // crashing.
  QString countdown() const {
    auto* label = find<QLabel>("tanCountdown");
    return label ? label->text() : QString();
  }
  // Steps the clock a second at a time, so that the driver's pause and the countdown run.
  void advanceSeconds(int seconds) {
    for (int i = 0; i < seconds; ++i) ui->advance(1s);
  }

  // Shared with the driver, so a test can still read it and answer its gate after the page has
  // been closed.
  std::shared_ptr<test::DriverScript> script = std::make_shared<test::DriverScript>();
  // Turns null when the page is deleted, which is how the tests see that it has closed.
  QPointer<AddNewDeviceWidget> page;
  // Counts the calls of the page's callback for a completed coupling.
  int coupledCalls = 0;
};

// The code lasts five minutes. After 1 + 305 = 306 s it has run out, yet the alert must wait until
// the open wait is answered and the driver's pause of a second is over.
TEST_F(AddNewDevicePageTest, NoRequestEndsWithTheExpiryAlertOnlyAfterThePendingWaitAnswered) {
  open();
  ASSERT_TRUE(page);
  EXPECT_EQ(script->tans.size(), 1);
  EXPECT_EQ(script->tans[0].size(), 9);
  // Both values are accepted, because the first tick may already have come while the page was
  // opening.
  EXPECT_TRUE(countdown() == "5:00" || countdown() == "4:59") << countdown().toStdString();
  ui->advance(1s);
  EXPECT_EQ(countdown(), "4:59");
  advanceSeconds(305);
  // The countdown stops at zero, although six seconds more than its 300 have passed.
  EXPECT_EQ(countdown(), "0:00");
  EXPECT_FALSE(alert());
  script->gate.answer(test::requestOf(CouplingResponseType::unspecified));
  test::UiFixture::processEvents();
  EXPECT_FALSE(alert());
  ui->advance(1s);
  ASSERT_TRUE(alert());
  EXPECT_EQ(alert()->title, l10n::S::current()->couplingExpiredTitle());
  // Still one wait: an expired code is neither waited for again nor replaced by a new one.
  EXPECT_EQ(script->tans.size(), 1);
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  test::UiFixture::processEvents();
  EXPECT_EQ(ui->navigator.routeNames(), QStringList{test::kHomeRoute});
}

TEST_F(AddNewDevicePageTest,
       AnUnspecifiedAnswerWaitsAgainWithTheSameTanAndTheBackendCancelAfterAPause) {
  open();
  script->gate.answer(test::requestOf(CouplingResponseType::unspecified));
  test::UiFixture::processEvents();
  // The second wait does not start at once; it follows after the pause of one second.
  EXPECT_EQ(script->tans.size(), 1);
  ui->advance(1s);
  ASSERT_EQ(script->tans.size(), 2);
  EXPECT_EQ(script->tans[1], script->tans[0]);
  // The time recorded with the code is repeated too, so waiting again does not start a new period.
  EXPECT_EQ(script->times[1], script->times[0]);
  script->gate.answer(test::requestOf(CouplingResponseType::canceled));
  test::UiFixture::processEvents();
  EXPECT_FALSE(alert());
  // The backend's cancel goes through the same pause before its alert, unlike a network error,
  // which is shown without one.
  ui->advance(1s);
  ASSERT_TRUE(alert());
  EXPECT_EQ(alert()->title, l10n::S::current()->couplingCanceledTitle());
  EXPECT_EQ(script->tans.size(), 2);
}

TEST_F(AddNewDevicePageTest, CancelWithdrawsTheTanThenShowsTheCanceledAlertThenPops) {
  open();
  auto* cancel = find<CouplingActionRow>("cancelEntry");
  ASSERT_TRUE(cancel);
  cancel->tap();
  test::UiFixture::processEvents();
  // The withdrawal and the end of the countdown come at once, while the alert holds back until the
  // open wait returns.
  EXPECT_EQ(script->withdrawn, QStringList{script->tans[0]});
  EXPECT_FALSE(page->timerRunning());
  EXPECT_FALSE(alert());
  // The wait answers once the backend has been told.
  script->gate.answer(test::requestOf(CouplingResponseType::networkError));
  test::UiFixture::processEvents();
  ASSERT_TRUE(alert());
  // The wait ended with a network error, but the user's cancel takes precedence and decides which
  // alert is shown.
  EXPECT_EQ(alert()->title, l10n::S::current()->couplingCanceledTitle());
  EXPECT_EQ(alert()->message, l10n::S::current()->couplingCanceledMessage());
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  test::UiFixture::processEvents();
  EXPECT_FALSE(page);
  // A cancelled coupling must not report a new device to the page's owner.
  EXPECT_EQ(coupledCalls, 0);
}

TEST_F(AddNewDevicePageTest, ANetworkErrorNamesTheError) {
  open();
  CouplingRequest failed = test::requestOf(CouplingResponseType::networkError);
  failed.exception = QStringLiteral("UNAVAILABLE: connection refused");
  script->gate.answer(failed);
  // No clock step is needed here: the error ends the wait and raises the alert directly.
  test::UiFixture::processEvents();
  ASSERT_TRUE(alert());
  EXPECT_EQ(alert()->title, l10n::S::current()->couplingError());
  // The message carries the driver's error text in single quotes.
  EXPECT_TRUE(alert()->message.contains("'UNAVAILABLE: connection refused'"));
  EXPECT_FALSE(page->timerRunning());
}

TEST_F(AddNewDevicePageTest, ClosingDuringAWaitShutsTheChannelAndDropsTheLateAnswer) {
  open();
  // Opens a channel first, so that closing the page has one to shut.
  script->channel->channelForCall();
  ASSERT_TRUE(script->channel->currentChannel());
  EXPECT_FALSE(script->channel->currentChannel()->isClosed());
  ui->navigator.pop();
  test::UiFixture::processEvents();
  EXPECT_FALSE(page);
  EXPECT_TRUE(script->channel->currentChannel()->isClosed());
  // The answer arrives after the page was deleted, so it must reach neither the page nor a new
  // wait.
  script->gate.answer(test::requestOf(CouplingResponseType::unspecified));
  test::UiFixture::processEvents();
  // Two seconds outlast the pause of one second after which an unspecified answer would otherwise
  // start another wait.
  advanceSeconds(2);
  EXPECT_FALSE(alert());
  EXPECT_EQ(script->tans.size(), 1);
}

TEST_F(AddNewDevicePageTest, ARequestIsConfirmedAndABackFromDoneRefreshesTheList) {
  // Signed in, as a user who opens this page always is.
  test::RealisticCurrentAccount signedIn;
  open();
  const QString id = signedIn.account().account->accountId();
  auto* tile = find<CustomListTile>("accountIdTile");
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->titleLabel()->text(), id);
  auto* qr = find<QLabel>("tanQrCode");
  ASSERT_TRUE(qr);
  // The QR code holds the account id and the code with a bar between them, so the id must match
  // the one in the tile above.
  EXPECT_EQ(qr->property("qrText").toString(), id + "|" + script->tans[0]);

  script->gate.answer(test::requestOf(CouplingResponseType::accepted));
  test::UiFixture::processEvents();
  // An accepted answer does not finish the coupling. It stops the countdown and shows the
  // fingerprint, and the user still has to confirm.
  EXPECT_EQ(page->view().status(), AcceptCouplingStatus::initiated);
  EXPECT_FALSE(page->timerRunning());
  auto* grid = find<FingerprintGrid>("fingerprintGrid");
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->groups().size(), 16);
  // The cancel row has gone once the request is in.
  EXPECT_FALSE(find("cancelEntry"));
  find<CouplingActionRow>("confirmEntry")->tap();
  test::UiFixture::processEvents();
  EXPECT_EQ(script->accepted, 1);
  EXPECT_EQ(page->view().status(), AcceptCouplingStatus::done);
  EXPECT_TRUE(find<QLabel>("couplingDoneText"));
  auto* back = find<QToolButton>("backArrow");
  ASSERT_TRUE(back);
  back->click();
  test::UiFixture::processEvents();
  // The callback runs when the user goes back from the finished page, so the owner can refresh its
  // list.
  EXPECT_EQ(coupledCalls, 1);
}

TEST_F(AddNewDevicePageTest, AnAcceptedRequestWithoutAKeyFailsWithABackRow) {
  open();
  // The second argument is the key, empty here. The response type says accepted, but without a key
  // there is no fingerprint to compare, so the page goes to failed and not to initiated.
  script->gate.answer(test::requestOf(CouplingResponseType::accepted, QString()));
  test::UiFixture::processEvents();
  EXPECT_EQ(page->view().status(), AcceptCouplingStatus::failed);
  EXPECT_TRUE(find<QLabel>("couplingFailedText"));
  auto* back = find<CustomListTile>("backEntry");
  ASSERT_TRUE(back);
  EXPECT_FALSE(find("fingerprintGrid"));
}

// ---- the devices page

using test::device;
using test::ScriptedDeviceList;

TEST_F(AddNewDevicePageTest, TheDevicesPageListsRenamesAndRemoves) {
  // The product's configuration, which allows 5 devices, as the shipped program has it.
  ApplicationConfiguration::instance().setConfigurator(std::make_shared<Mervo2Config>());
  // Asserted first because the footer text checked below contains this number.
  ASSERT_EQ(ApplicationConfiguration::instance().numAllowedDevices(), 5);
  ScriptedDeviceList list;
  list.devices = {device("3:{a}", "Desk", "Linux", true),
                  device("3:{b}", "Phone", "Android 14", false),
                  device("3:{c}", "Tablet", "iPadOS 17", false)};
  auto* settings = show<DevicesSettings>("devices", [] { return new DevicesSettings; });
  ASSERT_TRUE(settings);
  test::UiFixture::processEvents();
  EXPECT_EQ(list.loads, 1);
  auto* linked = find<GroupedWidget>("linkedDevicesCard");
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->footerLabel()->text(),
            QStringLiteral("3 out of a maximum of 5 allowed devices used."));
  // A missing footer and a hidden one both count as no footer.
  EXPECT_FALSE(find<GroupedWidget>("thisDeviceCard")->footerLabel() &&
               find<GroupedWidget>("thisDeviceCard")->footerLabel()->isVisible());
  QStringList icons;
  for (QWidget* icon : settings->findChildren<QWidget*>("deviceIcon")) {
    icons << icon->property("iconName").toString();
  }
  // The icons follow the order of the list and come from each device's system: Linux, Android and
  // iPadOS.
  EXPECT_EQ(icons, (QStringList{"device_laptop", "device_phone", "device_tablet_mac"}));

  // Rename through the sheet: Save shows only for a changed name of three characters.
  const auto [sheet, field] = test::openRenameSheet(*settings, list.devices[1]);
  ASSERT_TRUE(sheet);
  // Two characters are too few, so Save stays hidden. With the next two the name is "Pho ", and
  // Save appears.
  QTest::keyClicks(field, "Ph");
  EXPECT_FALSE(sheet->saveShown());
  QTest::keyClicks(field, "o ");
  ASSERT_TRUE(sheet->saveShown());
  auto* save = sheet->findChild<QPushButton*>("saveDeviceName");
  ASSERT_TRUE(save);
  save->click();
  test::UiFixture::processEvents();
  // The name is passed on as typed, with its trailing space. The old name is not part of it, so
  // the typed text has replaced it.
  EXPECT_EQ(list.renamed, QStringList{"Pho "});
  EXPECT_EQ(ui->navigator.currentWidget(), settings);

  // Remove: Cancel keeps it, Remove drops it and reloads.
  runDetached(settings->_removeDevice(list.devices[2]), "remove");
  // The removal waits for the alert's answer. It therefore runs detached, and the test presses the
  // button itself.
  test::UiFixture::processEvents();
  ASSERT_TRUE(alert());
  EXPECT_EQ(alert()->message, "Are you sure you want to remove the device 'Tablet'?");
  // The default button is Cancel and the alternate one, pressed further down, is Remove.
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  test::UiFixture::processEvents();
  EXPECT_EQ(list.devices.size(), 3u);
  runDetached(settings->_removeDevice(list.devices[2]), "remove");
  test::UiFixture::processEvents();
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::alternateButton));
  test::UiFixture::processEvents();
  EXPECT_EQ(list.devices.size(), 2u);
  // One load at opening and one after the removal; the rename and the cancelled removal caused
  // none.
  EXPECT_EQ(list.loads, 2);
  EXPECT_EQ(settings->model().devices().size(), 2u);
}

TEST_F(AddNewDevicePageTest, AtTheMaximumTheAddRowReadsDeviceLimitReached) {
  ScriptedDeviceList list;
  // Read from the configuration and not fixed to 5, so the test holds for whichever configurator
  // is installed.
  const int maximum = ApplicationConfiguration::instance().numAllowedDevices();
  for (int i = 0; i < maximum; ++i) {
    // All entries share one id because only their number matters here; the first one is marked as
    // this device.
    list.devices.push_back(device("3:{x}", "D", "Windows", i == 0));
  }
  auto* settings = show<DevicesSettings>("devices", [] { return new DevicesSettings; });
  test::UiFixture::processEvents();
  auto* add = settings->findChild<CustomListTile*>("addNewDeviceEntry");
  ASSERT_TRUE(add);
  EXPECT_EQ(add->titleLabel()->text(), l10n::S::current()->deviceLimitReached());
}

}  // namespace
}  // namespace mervo::add_new_device_page_test

namespace mervo::add_new_device_page_test {
namespace {

TEST_F(AddNewDevicePageTest, TheInstalledScreensShowTheDevicesPageAndTheWizardsCouplingPage) {
  ScriptedDeviceList list;
  InstalledHomeScreens screens;
  // The local page hides the fixture's member of the same name. The widget has no parent to delete
  // it, so the unique_ptr owns it.
  std::unique_ptr<QWidget> page(screens.settingsPage(QStringLiteral("devices")));
  EXPECT_TRUE(qobject_cast<DevicesSettings*>(page.get()));
  installScreenPorts();
  const AccountOptionPageBuilder build = accountOptionPage(AccountOptionType::addNewDevice);
  ASSERT_TRUE(build);
  std::unique_ptr<QWidget> coupling(build());
  // The wizard's option leads to AddDeviceWidget, the page of the device being added, and not to
  // the AddNewDeviceWidget that open() shows.
  EXPECT_TRUE(qobject_cast<AddDeviceWidget*>(coupling.get()));
  uninstallScreenPorts();
  // Uninstalling has to clear the builder again, or the ports would stay in place for later tests.
  EXPECT_FALSE(accountOptionPage(AccountOptionType::addNewDevice));
}

}  // namespace
}  // namespace mervo::add_new_device_page_test
