// Every state of both sides of coupling drawn over the realistic account in both themes, each
// checked for what it shows: the new device's look-up, code, request and take-over pages, the
// existing device's code, fingerprint, progress and endings, and the devices page with its rename
// sheet.
#include "../ui_setup/realistic_current_account.h"
#include "coupling_page_fixture.h"
#include "scripted_coupling_operations.h"

#include "config/application_configuration.h"
#include "generated/l10n/l10n.h"
#include "model/device.h"
#include "model/group.h"
#include "platform/device_info_source.h"
#include "support/fake_core_platform.h"
#include "ui/account/contact_avatar_widget.h"
#include "ui/account/edit_account_widget.h"
#include "ui/coupling/devices_pages.h"
#include "ui/coupling/new_device_pages.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/editable_field_widget.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace mervo::coupling_screenshots_test {
namespace {

using test::DriverScript;
using test::ScriptedOperations;

// Draws the coupling pages of both devices in the light and the dark theme, checks their texts and
// entries, and writes a picture of each state. A test loops over the themes: openTheme makes a new
// window and device state, show puts a page on the navigator, and grab saves it. Scripted gates,
// drivers and operations stand in for the other side, so a page can be held in a passing state
// until its picture is taken. Pages are popped while the scripts and locals they refer to are
// still alive. The existing device's tests share this fixture and add a scripted driver to it.
const Brightness kThemes[] = {Brightness::light, Brightness::dark};

// Visibility is judged relative to the page, so a label counts unless it or a parent below the
// page is hidden. Callers use contains() on the list, which compares whole texts: an expected text
// must be the full text of one label, not a part of it.
QStringList textsOf(const QWidget* page) {
  QStringList texts;
  for (const QLabel* label : page->findChildren<QLabel*>()) {
    if (label->isVisibleTo(page) && !label->text().isEmpty()) texts << label->text();
  }
  return texts;
}

class CouplingScreenshotsTest : public test::CouplingPageTest {
 protected:
  // The fake source has to be in place before openTheme, because initializeDeviceInfo runs there
  // and the pages take their proposed name from its result.
  void SetUp() override {
    test::CouplingPageTest::SetUp();
    // The computer's name as the start-up reads it, for the device name the pages propose.
    auto source = std::make_shared<test::FakeDeviceInfoSource>();
    source->info.computerName = realistic.deviceName();
    source->info.systemName = QStringLiteral("linux");
    source->info.productName = QStringLiteral("Debian GNU/Linux 12");
    DeviceInfoSource::setInstanceForTests(source);
  }
  // A window in `theme`, with a device state on its clock (the state's timers run on the clock
  // of the window it was made with).
  void openTheme(Brightness theme) {
    // The window comes first: the new device state runs on its clock, and the provider below reads
    // its width.
    openUi(theme);
    DeviceState::resetForTests();
    // The width is read through ui at each call, so a later resize of the window is seen as well.
    DeviceState::setRootLayoutContextProvider([this]() -> std::optional<LayoutContext> {
      return LayoutContext{double(ui->window.width())};
    });
    // Run to its end here, so that the computer's name is known before a page is opened.
    test::runVoidTask(DeviceState::initializeDeviceInfo());
  }
  // The base closes down first, while the fake source is still installed; only then is the source
  // removed.
  void TearDown() override {
    test::CouplingPageTest::TearDown();
    DeviceInfoSource::setInstanceForTests(nullptr);
  }
  // Pending events are handled first so that the picture shows the finished layout. An empty
  // result from writeGrab fails the test but lets it go on to the next picture.
  void grab(QWidget* page, const QString& name) {
    test::UiFixture::processEvents();
    EXPECT_FALSE(test::writeGrab(page, shot("coupling/" + name)).isEmpty()) << name.toStdString();
  }
  // Without a title label this gives an empty text, so a comparison with the expected title fails
  // instead of crashing the test.
  QString appBarTitle() const {
    auto* title = find<QLabel>("appBarTitle");
    return title ? title->text() : QString();
  }
  // The new device's own record, with keys, as the code page makes it.
  static std::shared_ptr<Device> newDevice() {
    // The static runs the key generation once per process, with up to 60 seconds allowed, and
    // every later call shares that one device. The names below are set again at each call, which
    // overwrites whatever an earlier page may have changed.
    static std::shared_ptr<Device> made = [] {
      const auto device =
          test::runTask(Device::newDevice(QStringLiteral("0:{eva}")), std::chrono::seconds(60));
      return device ? *device : nullptr;
    }();
    made->setName(test::RealisticAccount::instance().deviceName());
    made->setClientName(QStringLiteral("mervo2"));
    made->setClientVersion(test::RealisticAccount::instance().versionText());
    made->setClientOs(QStringLiteral("linux Debian GNU/Linux 12"));
    return made;
  }
  // Starts from the common test data and replaces just the account and the device. The other
  // fields keep their test values unless the caller sets them, as the take-over test does with the
  // groups.
  SyncData realisticSyncData() const {
    SyncData data = test::syncData();
    data.account = realistic.account;
    data.device = newDevice();
    return data;
  }

  test::ScopedRealisticAccount scoped;
  const test::RealisticAccount& realistic = test::RealisticAccount::instance();
};

// ---- the new device

TEST_F(CouplingScreenshotsTest, TheLookUpEnteringSearchingAndOffline) {
  const auto s = l10n::S::current();
  for (Brightness theme : kThemes) {
    openTheme(theme);
    // The look-up stops at this gate until answer() is called, which keeps the page in its
    // searching state for as long as the checks and the picture need.
    auto gate = std::make_shared<test::AnswerGate<std::optional<ServerAccountInfo>>>();
    auto* page = show<AddDeviceWidget>("AddDeviceWidget", [gate] {
      return new AddDeviceWidget(
          [gate](QString,
                 AccountIdentificationType) -> QCoro::Task<std::optional<ServerAccountInfo>> {
            auto answer = co_await *gate;
            co_return answer;
          });
    });
    ASSERT_TRUE(page);
    EXPECT_EQ(appBarTitle(), s->couplingAddNewDeviceAccount());
    EXPECT_EQ(page->deviceNameField()->lineEdit()->text(), realistic.deviceName());
    // The id field is found by exclusion: it is the line edit that does not lie inside the device
    // name field. Should the page get a third line edit, this search would have to become more
    // exact, since the last match wins.
    QLineEdit* id = nullptr;
    for (QLineEdit* edit : page->findChildren<QLineEdit*>()) {
      if (!page->deviceNameField()->isAncestorOf(edit)) id = edit;
    }
    ASSERT_TRUE(id);
    id->setFocus();
    // The id is typed in lower case and must appear as the account has it, so this also checks
    // that the field changes the case while typing.
    QTest::keyClicks(id, realistic.account->accountId().toLower());
    test::UiFixture::processEvents();
    EXPECT_EQ(id->text(), realistic.account->accountId());
    auto* next = find<ProceedEntry>("nextEntry");
    ASSERT_TRUE(next && next->enabledEntry());
    EXPECT_TRUE(find("backButton"));
    grab(page, "lookup_entering");

    next->tap();
    // Lets the tap's handler run up to the gate, where it waits.
    test::UiFixture::processEvents();
    EXPECT_TRUE(page->presenter()->state().isSearching);
    EXPECT_FALSE(id->isVisible());
    grab(page, "lookup_searching");
    // An empty answer means that no account was found. The page reports that with an alert, which
    // has to be pressed away before the page can be popped.
    gate->answer(std::nullopt);
    test::UiFixture::processEvents();
    ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));

    // Offline, a page drawn afresh shows the no-network card only.
    ui->navigator.pop();
    hostLookup->standing = test::FakeHostLookup::failure();
    // Moves the clock on by the throttle time, so that the check below really looks the host up
    // and is not held back by an earlier check.
    ui->clock.advance(DeviceState::kThrottle);
    test::runTask(
        DeviceState::instance().checkConnectivity(QStringLiteral("main.example"), true, false));
    // No look-up is passed in, as the offline page has no entry that could start one.
    page = show<AddDeviceWidget>("AddDeviceWidget", [] { return new AddDeviceWidget; });
    ASSERT_TRUE(page);
    EXPECT_TRUE(find("noNetworkRow"));
    EXPECT_FALSE(find("nextEntry"));
    EXPECT_TRUE(textsOf(page).contains(s->noNetwork()));
    grab(page, "lookup_offline");
    // The fake look-up is not remade by openTheme, so it is put back online here; otherwise the
    // second theme would begin offline.
    hostLookup->standing = test::FakeHostLookup::online();
    ui->clock.advance(DeviceState::kThrottle);
    test::runTask(
        DeviceState::instance().checkConnectivity(QStringLiteral("main.example"), true, false));
  }
}

TEST_F(CouplingScreenshotsTest, TheCodeAndTheRequestPages) {
  const auto s = l10n::S::current();
  const ServerAccountInfo info{realistic.account->guid(), QString(), QStringLiteral("k")};
  for (Brightness theme : kThemes) {
    openTheme(theme);
    // The next entry is checked but not tapped here. The request page is opened directly further
    // down, so no device maker is needed.
    auto* code = show<EnterTanWidget>("EnterTanWidget", [info, this] {
      return new EnterTanWidget(info, realistic.deviceName());
    });
    ASSERT_TRUE(code);
    EXPECT_EQ(appBarTitle(), s->couplingAddNewDeviceEnterCode());
    EXPECT_EQ(find("registrationImage")->height(), 120);
    // Each field takes three characters, and tanState joins them in field order with their case
    // kept: "cvr", "Ts2" and "WRv" give "cvrTs2WRv".
    for (int i = 0; i < 3; ++i) {
      code->field(i)->lineEdit()->setFocus();
      QTest::keyClicks(code->field(i)->lineEdit(), QStringList{"cvr", "Ts2", "WRv"}[i]);
    }
    test::UiFixture::processEvents();
    EXPECT_EQ(code->tanState().tan(), "cvrTs2WRv");
    ASSERT_TRUE(find<ProceedEntry>("nextEntry")->enabledEntry());
    grab(code, "enter_code");

    // Holds the request open, so the page stays in its waiting state while it is checked.
    auto gate = std::make_shared<test::AnswerGate<SyncData>>();
    std::shared_ptr<Device> device = newDevice();
    auto* request = show<RequestCouplingWidget>("RequestCouplingWidget", [info, gate, device] {
      return new RequestCouplingWidget(
          info, QStringLiteral("cvrTs2WRv"), device,
          [gate](std::shared_ptr<Device>, ServerAccountInfo, QString) -> QCoro::Task<SyncData> {
            SyncData data = co_await *gate;
            co_return data;
          });
    });
    ASSERT_TRUE(request);
    EXPECT_EQ(appBarTitle(), s->couplingAddNewDeviceConfirmDevice());
    EXPECT_TRUE(textsOf(request).contains(realistic.deviceName()));
    // The line joins client name, version and system with single spaces, using the values that
    // newDevice() set.
    EXPECT_EQ(find<QLabel>("thisDeviceClient")->text(),
              "mervo2 " + realistic.versionText() + " linux Debian GNU/Linux 12");
    // Joining the groups without a separator must give back the whole fingerprint, which shows
    // that the grid cuts the text but drops and adds nothing.
    EXPECT_EQ(find<FingerprintGrid>("fingerprintGrid")->groups().join(QString()),
              request->deviceFingerPrint());
    grab(request, "request_coupling");
    // The page is popped before the gate is answered, so the answer can no longer lead to another
    // page or an alert. Answering it still lets the waiting request finish.
    ui->navigator.pop();
    test::UiFixture::processEvents();
    gate->answer(SyncData{});
  }
}

// The take-over run: failed at the device job (the image and the failure text in the head), and
// done, drawn also while a group is fetched (the account's avatar in the head from the account job
// on).
TEST_F(CouplingScreenshotsTest, TheTakeOverWorkingFailedAndDone) {
  const auto s = l10n::S::current();
  for (Brightness theme : kThemes) {
    openTheme(theme);
    // One way for the run to end: the picture's name, whether the device job gets a guid, and the
    // status expected at the end.
    struct Run {
      const char* name;
      bool deviceAdded;
      JobRunStatus ends;
    };
    for (const Run& run : {Run{"finish_coupling_failed", false, JobRunStatus::failed},
                           Run{"finish_coupling_done", true, JobRunStatus::done}}) {
      SCOPED_TRACE(run.name);
      // Holds the current account for one run only. It is empty until the account job switches,
      // and its end with the loop body lets the next run start again without a current account.
      std::unique_ptr<test::RealisticCurrentAccount> current;
      auto ops = std::make_shared<ScriptedOperations>();
      // Without a guid the device job has no result, and the run ends as failed before any account
      // is made current.
      if (!run.deviceAdded) ops->deviceGuid.reset();
      // The account job makes the account current.
      ops->onSwitch = [&current] { current = std::make_unique<test::RealisticCurrentAccount>(); };
      SyncData data = realisticSyncData();
      // The realistic groups, drawn while the second one is fetched.
      std::vector<Json> groups;
      // One entry per realistic group; only the guid differs between them.
      for (const auto& group : realistic.groups) {
        groups.push_back(Json::parse(
            QStringLiteral(R"({"guid":"%1","aesKey":"Z2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2c=",
                "iv":"ivDummy","messages":[{"GM":{"guid":"1:{gm}"}}]})")
                .arg(group->guid())
                .toStdString()));
      }
      data.groupChatEntries = groups;
      // The text expected at the second group: with five groups it would be "2/5".
      const QString counter = QStringLiteral("2/%1").arg(groups.size());
      QPointer<FinishCouplingWidget> page;
      bool grabbedWorking = false;
      int refreshed = 0;
      // The failed run never gets as far as the groups, so the hook is set for the successful run
      // alone.
      if (run.ends == JobRunStatus::done) {
        // The run may have started before show() hands the page back.
        ops->onRefreshGroup = [&] {
          auto* running = qobject_cast<FinishCouplingWidget*>(ui->navigator.currentWidget());
          // The count goes up only when the page is already on top, because the left side of the
          // condition is tested first. The first refresh makes it 1 and returns, the second makes
          // it 2 and takes the picture, and a third makes it 3 and returns.
          if (!running || ++refreshed != 2) return;
          EXPECT_EQ(find<QLabel>("currentJobTitle")->text(), s->couplingGroupChatsStatus());
          EXPECT_EQ(find<QLabel>("jobCounter")->text(), counter);
          EXPECT_TRUE(find<AccountAvatarWidget>("couplingAccountAvatar"));
          grab(running, "finish_coupling_working");
          grabbedWorking = true;
        };
      }
      page = show<FinishCouplingWidget>(
          "FinishCouplingWidget", [data, ops] { return new FinishCouplingWidget(data, ops); });
      ASSERT_TRUE(page);
      // Waits for the expected ending itself, so a run that ends the other way fails here by
      // running out of time.
      ASSERT_TRUE(test::waitUntil([&] { return page->runner()->workStatus() == run.ends; }));
      test::UiFixture::processEvents();
      EXPECT_EQ(appBarTitle(), s->couplingAddNewDeviceSyncAccount());
      // The row keeps this object name in both endings; its text tells them apart.
      auto* row = find<CouplingActionRow>("letsEnjoyEntry");
      ASSERT_TRUE(row);
      if (run.ends == JobRunStatus::done) {
        // Without this check a hook that was never called would leave its expectations untested
        // and the test would still pass.
        EXPECT_TRUE(grabbedWorking);
        EXPECT_EQ(row->text(), s->letsEnjoyOrvano());
        EXPECT_FALSE(find("backArrow"));
      } else {
        EXPECT_EQ(row->text(), s->couplingAddingNewDevice());
        EXPECT_TRUE(find("backArrow"));
      }
      // The head: the image and the failure text until an account is current, then its avatar.
      auto* head = find<QLabel>("couplingHeadMessage");
      // deviceAdded also tells whether an account is current here, since only the run with a
      // device reaches the switch.
      if (run.deviceAdded) {
        EXPECT_FALSE(head);
        ASSERT_TRUE(find<AccountAvatarWidget>("couplingAccountAvatar"));
        // textsOf leaves out empty texts, so an account without a nickname fails here instead of
        // matching an empty label.
        EXPECT_TRUE(textsOf(page).contains(realistic.account->nickname().value_or(QString())));
      } else {
        ASSERT_TRUE(head);
        EXPECT_EQ(head->text(), s->couplingSyncFailedMessage());
      }
      grab(page, run.name);
      // Popped inside the loop body, while the locals that the hooks hold by reference still
      // exist.
      ui->navigator.pop();
      test::UiFixture::processEvents();
    }
  }
}

// ---- the existing device

class ExistingDeviceScreenshotsTest : public CouplingScreenshotsTest {
 protected:
  // The page's driver factory gets its own copy of the script pointer, so a page keeps the script
  // it was opened with even after the test sets a new one for the next round.
  AddNewDeviceWidget* open() {
    auto s = script;
    return show<AddNewDeviceWidget>("AddNewDeviceWidget", [s] {
      return new AddNewDeviceWidget(
          true, false, [] {},
          [s](CouplingDriver::Listener listener, QObject* parent) -> CouplingDriver* {
            return new test::ScriptedCouplingDriver(s, std::move(listener), parent);
          });
    });
  }
  // Has to be set before open(), which copies it.
  std::shared_ptr<DriverScript> script;
};

TEST_F(ExistingDeviceScreenshotsTest, TheCodeTheFingerprintTheProgressAndTheEndings) {
  const auto s = l10n::S::current();
  // The existing device is signed in, so the account stays current for the whole test and in both
  // themes.
  test::RealisticCurrentAccount signedIn;
  struct Ending {
    const char* name;
    QList<AcceptCouplingStatus> statuses;
    bool answer;
    QString text;
  };
  // Each row gives the statuses the driver reports after the confirmation, the answer it ends
  // with, and the text the page must then show. The last status in a row decides what is drawn.
  const QList<Ending> endings{
      {"add_new_device_progress",
       {AcceptCouplingStatus::started, AcceptCouplingStatus::preparingAccount},
       false,
       s->couplingAddingNewDevice()},
      {"add_new_device_preparing_chats",
       {AcceptCouplingStatus::started, AcceptCouplingStatus::preparingChats},
       false,
       s->couplingPreparingChatsMessage()},
      {"add_new_device_done",
       {AcceptCouplingStatus::started, AcceptCouplingStatus::done},
       true,
       s->couplingSuccessMessageOldDevice()},
      {"add_new_device_failed",
       {AcceptCouplingStatus::started, AcceptCouplingStatus::failed},
       false,
       s->couplingSyncFailedMessage()},
  };
  for (Brightness theme : kThemes) {
    openTheme(theme);
    for (int i = 0; i < endings.size(); ++i) {
      const Ending& ending = endings[i];
      SCOPED_TRACE(ending.name);
      // A new script for each ending brings a new gate, since the one before has already been
      // answered.
      script = std::make_shared<DriverScript>();
      script->acceptStatuses = ending.statuses;
      script->acceptAnswer = ending.answer;
      auto* page = open();
      ASSERT_TRUE(page);
      // The code and the fingerprint come before the endings differ, so they are checked and drawn
      // in the first round only.
      if (i == 0) {
        const QString tan = script->tans.value(0);
        EXPECT_EQ(find<CustomListTile>("accountIdTile")->titleLabel()->text(),
                  realistic.account->accountId());
        QStringList groups;
        for (QLabel* group : page->findChildren<QLabel*>("tanGroup")) groups << group->text();
        // The nine characters are shown as three groups, cut at 0, 3 and 6: "cvrTs2WRv" would read
        // "cvr", "Ts2", "WRv".
        EXPECT_EQ(groups, (QStringList{tan.mid(0, 3), tan.mid(3, 3), tan.mid(6, 3)}));
        // The test does not move the window's clock, so the countdown still stands at its start.
        EXPECT_EQ(find<QLabel>("tanCountdown")->text(), "5:00");
        // Cancel as wide as the cards above it.
        EXPECT_EQ(find("cancelEntry")->width(), find("accountIdTile")->width());
        grab(page, "add_new_device_tan");
      }
      // Plays the new device's request, which takes the page from the code to the fingerprint.
      script->gate.answer(test::requestOf(CouplingResponseType::accepted));
      test::UiFixture::processEvents();
      if (i == 0) {
        EXPECT_TRUE(textsOf(page).contains(s->couplingConfirmCouplingMessage()));
        EXPECT_EQ(find("confirmEntry")->width(), find("fingerprintGrid")->width());
        EXPECT_EQ(find("cancelConfirmationEntry")->width(), find("fingerprintGrid")->width());
        grab(page, "add_new_device_fingerprint");
      }
      // The confirmation makes the driver report its scripted statuses.
      find<CouplingActionRow>("confirmEntry")->tap();
      test::UiFixture::processEvents();
      EXPECT_EQ(page->view().status(), ending.statuses.last());
      EXPECT_TRUE(textsOf(page).contains(ending.text));
      // The arrow belongs to the finished coupling and the back entry to the failed one. In the
      // two rows that stop midway neither may be there.
      EXPECT_EQ(static_cast<bool>(find("backArrow")), ending.answer);
      EXPECT_EQ(static_cast<bool>(find("backEntry")),
                ending.statuses.last() == AcceptCouplingStatus::failed);
      grab(page, ending.name);
      ui->navigator.pop();
      test::UiFixture::processEvents();
    }
  }
}

TEST_F(ExistingDeviceScreenshotsTest, TheDevicesPageByNumberOfDevicesAndTheRenameSheet) {
  const auto s = l10n::S::current();
  test::RealisticCurrentAccount signedIn;
  const DateTime now = realistic.now();
  // Makes a new device at each call, while the phone and the tablet below are shared by both
  // themes.
  const auto own = [&] {
    auto d = test::device("3:{own}", "", "linux Debian GNU/Linux 12", true);
    d->setName(realistic.deviceName());
    d->setClientVersion(realistic.versionText());
    return d;
  };
  const auto phone = test::device("3:{phone}", "Pixel 8", "Android 14", false);
  phone->setLastSeenOnline(now.addSeconds(-25 * 60));
  const auto tablet = test::device("3:{tablet}", "Eva's iPad", "iPadOS 17.1", false);
  tablet->setLastSeenOnline(now.addSeconds(-3 * 24 * 3600));
  // Taken from the configuration, so the full list and the expected texts follow a changed limit.
  const int maximum = ApplicationConfiguration::instance().numAllowedDevices();
  for (Brightness theme : kThemes) {
    openTheme(theme);
    struct Case {
      const char* name;
      std::vector<std::shared_ptr<Device>> devices;
    };
    std::vector<std::shared_ptr<Device>> full{own(), phone, tablet};
    // Fills the list up to the limit. The first filler has i = 3 and was last seen (3 + 1) * 7 =
    // 28 days ago, the next one 35 days ago. With a limit of three or less nothing is added.
    for (int i = static_cast<int>(full.size()); i < maximum; ++i) {
      auto more = test::device("3:{more}", "Work laptop", "Windows 11", false);
      more->setLastSeenOnline(now.addSeconds(-(i + 1) * 7 * 24 * 3600));
      full.push_back(more);
    }
    for (const Case& c : {Case{"devices_one", {own()}}, Case{"devices", {own(), phone, tablet}},
                          Case{"devices_limit_reached", full}}) {
      SCOPED_TRACE(c.name);
      // Has to be filled before the page is shown and has to outlive it, so each case has its own
      // list and pops its page before the loop body ends.
      test::ScriptedDeviceList list;
      list.devices = c.devices;
      // Tall enough for the last row of a full list.
      ui->window.resize(1000, static_cast<int>(c.devices.size()) >= maximum ? 1700 : 1000);
      auto* settings = show<DevicesSettings>("devices", [] { return new DevicesSettings; });
      ASSERT_TRUE(settings);
      test::UiFixture::processEvents();
      auto* thisDevice = find<GroupedWidget>("thisDeviceCard");
      ASSERT_TRUE(thisDevice);
      const bool one = c.devices.size() == 1;
      // The footer sits under this device's card only while it is the sole device; with more
      // devices it must be missing or hidden.
      EXPECT_EQ(thisDevice->footerLabel() && thisDevice->footerLabel()->isVisible(), one);
      if (one) {
        EXPECT_EQ(thisDevice->footerLabel()->text(),
                  QString(s->oneDeviceOfAllowedUsed()).replace("%d", QString::number(maximum)));
      }
      EXPECT_EQ(static_cast<bool>(find("linkedDevicesCard")), !one);
      EXPECT_TRUE(textsOf(settings).contains(realistic.deviceName()));
      auto* add = find<CustomListTile>("addNewDeviceEntry");
      ASSERT_TRUE(add);
      // The comparison is with the limit, not with a case's name: at a limit of five, three
      // devices still offer the adding and five show that the limit is reached.
      EXPECT_EQ(add->titleLabel()->text(), static_cast<int>(c.devices.size()) >= maximum
                                               ? s->deviceLimitReached()
                                               : s->addNewDevice());
      grab(settings, c.name);
      if (c.devices.size() == 3) {
        // Index 1 is the phone, since the own device comes first in the list.
        const auto [sheet, field] = test::openRenameSheet(*settings, list.devices[1]);
        ASSERT_TRUE(sheet);
        QTest::keyClicks(field, "Eva's Pixel");
        ASSERT_TRUE(sheet->saveShown());
        grab(ui->navigator.currentWidget(), "rename_device");
        auto* close = sheet->findChild<QWidget*>("closeButton");
        ASSERT_TRUE(close);
        QTest::mouseClick(close, Qt::LeftButton);
        test::UiFixture::processEvents();
        // Closing the sheet must drop the typed name, so no rename may have reached the list.
        EXPECT_EQ(list.renamed, QStringList());
      }
      ui->navigator.pop();
      test::UiFixture::processEvents();
    }
  }
}

}  // namespace
}  // namespace mervo::coupling_screenshots_test
