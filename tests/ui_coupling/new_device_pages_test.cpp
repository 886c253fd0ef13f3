// The new device's pages with scripted look-up, key generation and coupling request: one page per
// taken tap, the TAN typed as it stands, the request page's fingerprint, its cancel with a late
// acceptance, the invalid-TAN return, and the finished transfer, with screenshots.
#include "coupling_page_fixture.h"

#include "config/application_configuration.h"
#include "generated/l10n/l10n.h"
#include "model/account.h"
#include "model/company_info.h"
#include "model/device.h"
#include "model/tenant.h"
#include "platform/host_lookup.h"
#include "state/device_state.h"
#include "state/state_services.h"
#include "support/fake_core_platform.h"
#include "ui/account/edit_account_widget.h"
#include "ui/coupling/new_device_pages.h"
#include "ui/widgets/editable_field_widget.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace mervo::new_device_pages_test {
namespace {

ServerAccountInfo account() {
  return {QStringLiteral("0:{acc}"), QString(), QStringLiteral("k")};
}

class NewDevicePagesTest : public test::CouplingPageTest {
 protected:
  // Also false when the entry is missing altogether, so a true result means that it can be tapped.
  bool nextEnabled() const {
    auto* next = find<ProceedEntry>("nextEntry");
    return next && next->enabledEntry();
  }
  void tapNext() const { find<ProceedEntry>("nextEntry")->tap(); }
  // Selecting all first makes the typing replace the old text: "gh2x" typed over "gh" does not
  // become "ghgh2x". The events are handled before returning, so the page has already reacted when
  // the caller checks it.
  void type(EditableFieldWidget* field, const QString& text) {
    field->lineEdit()->selectAll();
    QTest::keyClicks(field->lineEdit(), text);
    test::UiFixture::processEvents();
  }
};

TEST_F(NewDevicePagesTest, ASecondTapDuringTheLookupPushesNothingMore) {
  auto gate = std::make_shared<test::AnswerGate<std::optional<ServerAccountInfo>>>();
  // Counts the look-ups that were started, which is what shows that the second tap was ignored.
  int lookups = 0;
  auto* page = show<AddDeviceWidget>("AddDeviceWidget", [gate, &lookups] {
    return new AddDeviceWidget([gate, &lookups](QString text, AccountIdentificationType type)
                                   -> QCoro::Task<std::optional<ServerAccountInfo>> {
      ++lookups;
      // The look-up gets the id in capitals although it is typed in lower case below.
      EXPECT_EQ(text, "AB12CD34");
      EXPECT_EQ(type, AccountIdentificationType::mervoId);
      auto answer = co_await *gate;
      co_return answer;
    });
  });
  ASSERT_TRUE(page);
  type(page->deviceNameField(), "Desk");
  QLineEdit* id = nullptr;
  // The id field is the line edit outside the device name field.
  for (QLineEdit* edit : page->findChildren<QLineEdit*>()) {
    if (!page->deviceNameField()->isAncestorOf(edit)) id = edit;
  }
  ASSERT_TRUE(id);
  id->setFocus();
  QTest::keyClicks(id, "ab12cd34");
  test::UiFixture::processEvents();
  EXPECT_EQ(page->presenter()->state().accountId, "AB12CD34");
  ASSERT_TRUE(nextEnabled());
  tapNext();
  test::UiFixture::processEvents();
  EXPECT_TRUE(page->presenter()->state().isSearching);
  // The first look-up still waits at its gate, so this tap meets a page that is already searching.
  tapNext();
  test::UiFixture::processEvents();
  EXPECT_EQ(lookups, 1);
  gate->answer(account());
  test::UiFixture::processEvents();
  // Exactly one code page lies on top of the look-up page, after two taps and one answer.
  EXPECT_EQ(ui->navigator.routeNames(),
            (QStringList{test::kHomeRoute, "AddDeviceWidget", "EnterTanWidget"}));
  // Back shows the entries as they were.
  ui->navigator.pop();
  test::UiFixture::processEvents();
  EXPECT_EQ(page->presenter()->state().accountId, "AB12CD34");
  EXPECT_EQ(page->deviceNameField()->lineEdit()->text(), "Desk");
}

TEST_F(NewDevicePagesTest, OfflineOnlyTheNoNetworkCardShowsAndTheEntriesComeBackOnline) {
  const std::shared_ptr<test::FakeHostLookup> lookup = hostLookup;
  // Sets what the fake look-up answers, moves the clock past the throttle time so that the check
  // is really made, and lets the page redraw.
  const auto setOnline = [&](bool online) {
    lookup->standing = online ? test::FakeHostLookup::online() : test::FakeHostLookup::failure();
    ui->clock.advance(DeviceState::kThrottle);
    test::runTask(
        DeviceState::instance().checkConnectivity(QStringLiteral("main.example"), true, false));
    test::UiFixture::processEvents();
  };
  auto* page = show<AddDeviceWidget>("AddDeviceWidget", [] { return new AddDeviceWidget; });
  ASSERT_TRUE(page);
  type(page->deviceNameField(), "Desk");
  setOnline(false);
  EXPECT_TRUE(find("noNetworkRow"));
  EXPECT_FALSE(find("nextEntry"));
  EXPECT_FALSE(page->deviceNameField()->isVisible());
  EXPECT_FALSE(page->presenter()->state().canContinue);
  setOnline(true);
  EXPECT_FALSE(find("noNetworkRow"));
  EXPECT_TRUE(page->deviceNameField()->isVisible());
  // The name typed before going offline has to survive the time in which its field was hidden.
  EXPECT_EQ(page->deviceNameField()->lineEdit()->text(), "Desk");
}

TEST_F(NewDevicePagesTest, ASecondTapDuringKeyGenerationPushesOneRequestPage) {
  auto gate = std::make_shared<test::AnswerGate<std::shared_ptr<Device>>>();
  int made = 0;
  QString requestedTan;
  auto* page = show<EnterTanWidget>("EnterTanWidget", [gate, &made] {
    return new EnterTanWidget(account(), QStringLiteral("My desk"),
                              [gate, &made](QString guid) -> QCoro::Task<std::shared_ptr<Device>> {
                                ++made;
                                // The device is made for the guid of the account that was found.
                                EXPECT_EQ(guid, "0:{acc}");
                                auto device = co_await *gate;
                                co_return device;
                              });
  });
  ASSERT_TRUE(page);
  type(page->field(0), "aBc");
  type(page->field(1), "DEF");
  // Two characters leave the code at eight of nine, so the page may not go on yet.
  type(page->field(2), "gh");
  EXPECT_FALSE(nextEnabled());
  type(page->field(2), "gh2x");
  // The fourth character is refused, so "gh2x" stays "gh2" and the code is complete with nine.
  EXPECT_EQ(page->field(2)->lineEdit()->text(), "gh2");
  ASSERT_TRUE(nextEnabled());
  EXPECT_EQ(page->tanState().tan(), "aBcDEFgh2");
  auto requested = std::make_shared<test::AnswerGate<SyncData>>();
  // The code page creates the request page itself, so the test cannot pass a requester to its
  // constructor and sets it for the whole class instead. It has to be set before the tap leads
  // there.
  RequestCouplingWidget::setRequesterForTests(
      [requested, &requestedTan](std::shared_ptr<Device>, ServerAccountInfo,
                                 QString tan) -> QCoro::Task<SyncData> {
        requestedTan = tan;
        SyncData data = co_await *requested;
        co_return data;
      });
  // Two taps with no events handled in between, so the second one comes before the page could
  // redraw its entry.
  tapNext();
  tapNext();
  test::UiFixture::processEvents();
  EXPECT_EQ(made, 1);
  auto device = std::make_shared<Device>(QStringLiteral("3:{new}"));
  device->setName(QStringLiteral("proposed"));
  gate->answer(device);
  test::UiFixture::processEvents();
  EXPECT_EQ(ui->navigator.routeNames(),
            (QStringList{test::kHomeRoute, "EnterTanWidget", "RequestCouplingWidget"}));
  // The name entered on the look-up page replaces the one the new device came with.
  EXPECT_EQ(device->name(), "My desk");
  // The TAN reaches the request as typed, case included.
  EXPECT_EQ(requestedTan, "aBcDEFgh2");
  ui->navigator.pop();
  test::UiFixture::processEvents();
  requested->answer(SyncData{});
  test::UiFixture::processEvents();
  EXPECT_FALSE(alert());
  // The requester is static and refers to a local of this test, so it must not stay set after the
  // test ends.
  RequestCouplingWidget::setRequesterForTests(nullptr);
}

TEST_F(NewDevicePagesTest, TheLookupsAnswersNotFoundOtherTenantEmptyOrDifferentCaseTenant) {
  const auto s = l10n::S::current();
  const QString own = ApplicationConfiguration::instance().tenant().ident();
  // Without a tenant the look-up finds no account. Without an alert title the look-up has to
  // succeed. An empty tenant is accepted, and so is the own tenant in capitals, since case does
  // not count.
  const struct {
    std::optional<QString> tenant;  // none: no account
    std::optional<QString> alertTitle;
  } cases[] = {
      {std::nullopt, s->accountNotFound()},
      {QStringLiteral("someOtherTenant"), s->accountNotOnMyTenantTitle()},
      {QString(), std::nullopt},
      {own.toUpper(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tenant.value_or("absent").toStdString());
    int found = 0;
    AddDevicePresenter presenter(
        QStringLiteral("Desk"),
        [&c](QString, AccountIdentificationType) -> QCoro::Task<std::optional<ServerAccountInfo>> {
          std::optional<ServerAccountInfo> answer;
          if (c.tenant) answer = ServerAccountInfo{QStringLiteral("0:{acc}"), *c.tenant, QString()};
          co_return answer;
        });
    presenter.setOnFound([&found](ServerAccountInfo, QString name) {
      EXPECT_EQ(name, "Desk");
      ++found;
    });
    presenter._onEntryChanged(QStringLiteral("AB12CD34"));
    ASSERT_TRUE(presenter.state().canContinue);
    // The presenter is passed as a parameter because the lambda is a temporary: a capture would be
    // gone once the coroutine is suspended, while a parameter lives in its frame. The task is kept
    // pending because _onNext waits for the alert, which is pressed further down.
    test::PendingTask<bool> next([](AddDevicePresenter* p) -> QCoro::Task<bool> {
      co_await p->_onNext();
      co_return true;
    }(&presenter));
    test::UiFixture::processEvents();
    // Either the account is handed on once or an alert is shown, never both.
    EXPECT_EQ(found, c.alertTitle ? 0 : 1);
    EXPECT_EQ(alert() ? std::optional<QString>(alert()->title) : std::nullopt, c.alertTitle);
    if (alert()) {
      // A placeholder left in the message would mean that its value was not filled in.
      EXPECT_FALSE(alert()->message.contains("%s"));
      AlertDialogService::instance().press(AlertDialogButton::defaultButton);
      test::UiFixture::processEvents();
    }
    // The step can finish only after the alert has been pressed, and the presenter must then have
    // left its searching state.
    ASSERT_TRUE(next.wait());
    EXPECT_FALSE(presenter.state().isSearching);
  }
}

// The application's alert: the coupling error dialog goes through the state services.
class AlertingStateServices : public StateServices {
 public:
  // The callback sets a shared flag, and awaiting the dialog resumes when it is closed. The result
  // is true if a button was pressed and false if the dialog went away without one.
  QCoro::Task<bool> showAlert(QString title, QString message, QString button) override {
    auto pressed = std::make_shared<bool>(false);
    auto shown = showAlertDialog(
        button, message, [pressed](AlertDialogButton) { *pressed = true; }, title);
    co_await std::move(shown);
    co_return *pressed;
  }
};

class RequestPageTest : public NewDevicePagesTest {
 protected:
  void SetUp() override {
    NewDevicePagesTest::SetUp();
    StateServices::setInstance(&services);
    RequestCouplingWidget::setFinishPageForTests([this](SyncData) {
      ++finishPages;
      auto* finish = new QWidget;
      finish->setObjectName("finishStandIn");
      return finish;
    });
    ui->navigator.addRoute("EnterTanWidget", [](const QVariant&) { return new QWidget; });
    runDetached(ui->navigator.pushNamed("EnterTanWidget"), "tan");
    test::UiFixture::processEvents();
  }
  // The page factory captures the fixture, so it is cleared first. The state services stay set
  // until the base has closed its pages, and are unset before the member they point to is
  // destroyed.
  void TearDown() override {
    RequestCouplingWidget::setFinishPageForTests(nullptr);
    NewDevicePagesTest::TearDown();
    StateServices::setInstance(nullptr);
  }
  // The page gets a copy of the current gate pointer, so a test can set a new gate for its next
  // page without touching the one already open.
  RequestCouplingWidget* open(std::shared_ptr<Device> device,
                              QString tan = QStringLiteral("aBcDEFgh2")) {
    auto g = gate;
    return show<RequestCouplingWidget>("RequestCouplingWidget", [g, device, tan] {
      return new RequestCouplingWidget(
          account(), tan, device,
          [g](std::shared_ptr<Device>, ServerAccountInfo, QString) -> QCoro::Task<SyncData> {
            SyncData data = co_await *g;
            co_return data;
          });
    });
  }
  // Only an accepted answer carries an account; the other answers have just the type.
  static SyncData answer(CouplingResponseType type) {
    SyncData data;
    data.response = type;
    if (type == CouplingResponseType::accepted) {
      data.account = std::make_shared<Account>(QStringLiteral("0:{acc}"), OVKeyPairMap{});
    }
    return data;
  }

  std::shared_ptr<test::AnswerGate<SyncData>> gate = std::make_shared<test::AnswerGate<SyncData>>();
  int finishPages = 0;
  AlertingStateServices services;
};

TEST_F(RequestPageTest, CancelWhilePendingReturnsAndALateAcceptanceOpensNothing) {
  auto device = std::make_shared<Device>(QStringLiteral("3:{new}"));
  auto* page = open(device);
  ASSERT_TRUE(page);
  // Without a key every group reads ERR.
  const QStringList groups = page->findChild<FingerprintGrid*>("fingerprintGrid")->groups();
  // With no key there is nothing to hash, yet the grid keeps its sixteen groups.
  EXPECT_EQ(groups, QStringList(16, QStringLiteral("ERR")));
  // The request is sent as the page opens, without a tap, so it is already waiting here.
  EXPECT_TRUE(gate->waiting());
  find<CouplingActionRow>("cancelEntry")->tap();
  test::UiFixture::processEvents();
  EXPECT_EQ(ui->navigator.currentRouteName(), "EnterTanWidget");
  // The acceptance arrives after the cancel and must change nothing: no transfer page, no alert,
  // same route.
  gate->answer(answer(CouplingResponseType::accepted));
  test::UiFixture::processEvents();
  EXPECT_EQ(finishPages, 0);
  EXPECT_FALSE(alert());
  EXPECT_EQ(ui->navigator.currentRouteName(), "EnterTanWidget");
}

TEST_F(RequestPageTest, AnInvalidTanShowsItsTextAndReturns) {
  auto* page = open(std::make_shared<Device>(QStringLiteral("3:{new}")));
  ASSERT_TRUE(page);
  gate->answer(answer(CouplingResponseType::invalidTan));
  test::UiFixture::processEvents();
  ASSERT_TRUE(alert());
  EXPECT_EQ(alert()->message, l10n::S::current()->couplingErrorInvalidTan());
  // The page goes back to the code only after the alert has been pressed.
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  test::UiFixture::processEvents();
  EXPECT_EQ(ui->navigator.currentRouteName(), "EnterTanWidget");
  EXPECT_EQ(finishPages, 0);
}

TEST_F(RequestPageTest, ABusinessInstallationRefusesAnAccountWithoutCompanyInformation) {
  // Set before any page opens, as the check of the accepted account depends on the tenant.
  ApplicationConfiguration::instance().setTenantForTests(
      QString::fromLatin1(Tenant::kBusinessIdent));
  const auto s = l10n::S::current();
  struct Case {
    const char* name;
    bool answerWithAccount;
    bool withCompany;
    bool refused;
  };
  for (const Case& c :
       {Case{"no account", false, false, true}, Case{"no company", true, false, true},
        Case{"company account", true, true, false}}) {
    SCOPED_TRACE(c.name);
    // An answered gate cannot hold the next request, so each case gets its own before open()
    // copies it.
    gate = std::make_shared<test::AnswerGate<SyncData>>();
    finishPages = 0;
    ASSERT_TRUE(open(std::make_shared<Device>(QStringLiteral("3:{new}"))));
    SyncData data = answer(CouplingResponseType::accepted);
    if (!c.answerWithAccount) data.account = nullptr;
    // withCompany may be set only together with answerWithAccount, because the account is null
    // otherwise.
    if (c.withCompany)
      data.account->setCompanyInfo(std::make_shared<CompanyInfo>(QStringLiteral("company-1")));
    gate->answer(data);
    test::UiFixture::processEvents();
    // The permitted case ends with the transfer page on top and does not go back. It is therefore
    // the last one in the list: a case after it would start above that page.
    if (!c.refused) {
      EXPECT_FALSE(alert());
      EXPECT_EQ(finishPages, 1);
      EXPECT_EQ(ui->navigator.currentRouteName(), "FinishCouplingWidget");
      continue;
    }
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title, s->couplingError());
    EXPECT_EQ(alert()->message, s->deviceCouplingStandaloneBusinessAccountNotPermitted());
    ASSERT_EQ(alert()->buttons.size(), 1);
    EXPECT_EQ(alert()->buttons.front().title, s->dismiss());
    EXPECT_EQ(finishPages, 0);
    ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
    test::UiFixture::processEvents();
    // Back on the code page, so the next case starts from the same routes.
    EXPECT_EQ(ui->navigator.currentRouteName(), "EnterTanWidget");
  }
}

TEST_F(RequestPageTest, AnAcceptedAnswerOpensTheTransferAndTheFingerprintIsTheKeysHash) {
  const std::optional<std::shared_ptr<Device>> made =
      test::runTask(Device::newDevice(QStringLiteral("0:{acc}")), std::chrono::seconds(60));
  // Two things can go wrong here: no result within the time, and a result without a device. Both
  // are ruled out before the pointer is used.
  ASSERT_TRUE(made && *made);
  std::shared_ptr<Device> device = *made;
  device->setName(QStringLiteral("My desk"));
  device->setClientName(QStringLiteral("mervo2"));
  device->setClientVersion(QStringLiteral("2.4.1"));
  device->setClientOs(QStringLiteral("Linux"));
  auto* page = open(device);
  ASSERT_TRUE(page);
  const QString hash = page->deviceFingerPrint();
  // The fingerprint of a device with keys has 64 characters, and the grid's groups joined together
  // must give exactly these.
  ASSERT_EQ(hash.size(), 64);
  EXPECT_EQ(page->findChild<FingerprintGrid*>("fingerprintGrid")->groups().join(QString()), hash);
  EXPECT_EQ(page->findChild<QLabel*>("thisDeviceClient")->text(), "mervo2 2.4.1 Linux");
  gate->answer(answer(CouplingResponseType::accepted));
  test::UiFixture::processEvents();
  // One acceptance opens the transfer once.
  EXPECT_EQ(finishPages, 1);
  EXPECT_EQ(ui->navigator.currentRouteName(), "FinishCouplingWidget");
}

}  // namespace
}  // namespace mervo::new_device_pages_test
