// Coupling this process as a new device through its real pages and managers: the existing device
// is a client process (registered, offering a TAN), the backend a program both talk to. The
// program starts here as it does for a user without accounts; the wizard leads to the account
// lookup, the TAN is typed into its three fields, the request page's grid is checked against the
// fingerprint the existing device shows, and after its confirmation the six jobs take over its
// contact and chat until the backend lists this device. A TAN in the wrong case returns to the
// TAN page with the groups as typed, and so does the existing device's cancel. The backend is
// the program rather than an in-process server: a call to a client process holds this event
// loop until it answers.
#include "e2e/client_processes.h"

#include "application/orvano_main.h"
#include "config/application_configuration.h"
#include "controller/chat_controller.h"
#include "functions/assets.h"
#include "functions/async.h"
#include "functions/file_functions.h"
#include "generated/l10n/l10n.h"
#include "middleware/account_manager.h"
#include "middleware/contact_manager.h"
#include "middleware/device_manager.h"
#include "model/account.h"
#include "model/contact.h"
#include "model/device.h"
#include "platform/desktop_window.h"
#include "platform/package_info_source.h"
#include "platform/web_view_runtime.h"
#include "state/application_state.h"
#include "support/fake_core_platform.h"
#include "support/task_helpers.h"
#include "ui/account/edit_account_widget.h"
#include "ui/coupling/new_device_pages.h"
#include "ui/root/orvano.h"
#include "ui/setup/set_application_password_widget.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/editable_field_widget.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <map>

namespace mervo::coupling_pages_e2e_test {
namespace {

using namespace std::chrono_literals;

class CouplingPagesE2eTest : public test::ClientProcessesTest {
 protected:
  void SetUp() override {
    test::ClientProcessesTest::SetUp();
    if (HasFatalFailure()) return;
    const QDir ui(root.filePath("ui"));
    ASSERT_TRUE(ui.mkpath("assets/rsrc/ca"));
    setPlatformDirectoriesForTests(
        PlatformDirectories{ui.filePath("support"), ui.filePath("cache"), ui.filePath("tmp")});
    packageSource = std::make_shared<test::FakePackageInfoSource>();
    PackageInfoSource::setInstanceForTests(packageSource);
    setWebViewRuntimeAvailableForTests(true);
    setExitApplicationForTests([](int) {});
    // The backend's CA as the root this process trusts, as the driver installs it.
    ASSERT_TRUE(QFile::copy(backend.caFile(), ui.filePath("assets/rsrc/ca/isrgrootx1.pem")));
    setAssetOverrideDirectoryForTests(ui.filePath("assets"));
    ApplicationConfiguration::setConfigServerPortForTests(backend.port());
  }
  void TearDown() override {
    // While the backend still answers.
    EXPECT_TRUE(shutdownOrvano(20s));
    ApplicationConfiguration::setConfigServerPortForTests(std::nullopt);
    setExitApplicationForTests(nullptr);
    test::ClientProcessesTest::TearDown();
  }

  static Navigator& navigator() { return rootComponent()->navigator(); }
  template <class W = QWidget>
  static W* named(const QString& name) {
    QWidget* top = navigator().currentWidget();
    return top ? top->findChild<W*>(name) : nullptr;
  }
  template <class W>
  static W* onTop(std::chrono::milliseconds bound = 20s) {
    test::waitUntil([] { return qobject_cast<W*>(navigator().currentWidget()) != nullptr; }, bound);
    return qobject_cast<W*>(navigator().currentWidget());
  }
  static void settle() {
    for (int i = 0; i < 3; ++i) {
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QApplication::processEvents();
    }
  }
  static void click(QWidget* widget) {
    ASSERT_TRUE(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    settle();
  }
  static void type(EditableFieldWidget* field, const QString& text) {
    ASSERT_TRUE(field);
    field->lineEdit()->setFocus();
    field->lineEdit()->selectAll();
    QTest::keyClicks(field->lineEdit(), text);
    settle();
  }
  // The existing device's coupling state once `done` holds for it; this process's event loop
  // runs between the polls.
  static QJsonObject existingWhen(test::ClientProcess& existing,
                                  const std::function<bool(const QJsonObject&)>& done) {
    QJsonObject state;
    QElapsedTimer sinceAsked;
    test::waitUntil(
        [&] {
          // A poll every 100 ms; the loop turns in between.
          if (sinceAsked.isValid() && sinceAsked.elapsed() < 100) return false;
          sinceAsked.start();
          state = existing.call("couplingState");
          return done(state);
        },
        60s);
    return state;
  }

  // The existing device registered and offering; the offer with its TAN and account ID.
  static QJsonObject offered(test::ClientProcess& existing) {
    EXPECT_TRUE(existing.call("register").value("ok").toBool());
    const QJsonObject offer = existing.call("offerCoupling");
    EXPECT_TRUE(offer.value("ok").toBool()) << QJsonDocument(offer).toJson().toStdString();
    EXPECT_EQ(offer.value("tan").toString().size(), 9);
    return offer;
  }
  static bool sawFingerprint(const QJsonObject& state) {
    return state.value("events").toArray().contains(QJsonValue("fingerprint"));
  }
  // The alert with `message` once it shows, dismissed; then the page on top is the TAN page.
  static void dismissedBackToTanPage(const QString& message) {
    ASSERT_TRUE(test::waitUntil(
        [&] {
          const std::optional<AlertRequest> top = AlertDialogService::instance().topAlert();
          return top && top->message == message;
        },
        60s))
        << navigator().routeNames().join(",").toStdString();
    ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
    ASSERT_TRUE(onTop<EnterTanWidget>()) << navigator().routeNames().join(",").toStdString();
  }

  // The program started as for a user without accounts, the wizard up to the lookup, the
  // account ID and `tan` typed, and Next on the TAN page.
  void openedRequestPage(const QString& accountId, const QString& tan) {
    runDetached(startOrvano({"--e2e"}), "startOrvano");
    ASSERT_TRUE(test::waitUntil([] { return windowShown(); }, 30s));
    ASSERT_TRUE(
        test::waitUntil([] { return navigator().currentRouteName() == "/introduction"; }, 40s))
        << navigator().currentRouteName().toStdString();
    click(named("letsGetStartedButton"));
    ASSERT_TRUE(test::waitUntil([] { return named("acceptButton") != nullptr; }, 10s));
    click(named("acceptButton"));
    auto* password = onTop<SetApplicationPasswordWidget>();
    ASSERT_TRUE(password);
    QTest::keyClicks(password->passwordField()->lineEdit(), "geheim1");
    QTest::keyClicks(password->passwordCopyField()->lineEdit(), "geheim1");
    ASSERT_TRUE(test::waitUntil([&] { return password->setButton()->isEnabled(); }, 5s));
    click(password->setButton());
    ASSERT_TRUE(test::waitUntil([] { return named("addNewDeviceEntry") != nullptr; }, 10s));
    click(named("addNewDeviceEntry"));

    // 1. The account: the name as typed, the ID upper-cased as typed.
    auto* lookup = onTop<AddDeviceWidget>();
    ASSERT_TRUE(lookup);
    type(lookup->deviceNameField(), "E2E desk");
    auto* idEntry = named("accountIdEntry");
    ASSERT_TRUE(idEntry);
    auto* idField = idEntry->findChild<EditableFieldWidget*>();
    type(idField, accountId.toLower());
    EXPECT_EQ(idField->lineEdit()->text(), accountId);
    ASSERT_TRUE(test::waitUntil(
        [] {
          auto* next = named<ProceedEntry>("nextEntry");
          return next && next->enabledEntry();
        },
        10s));
    click(named("nextEntry"));

    // 2. The code in its three groups, exactly as given.
    auto* tanPage = onTop<EnterTanWidget>();
    ASSERT_TRUE(tanPage) << navigator().routeNames().join(",").toStdString();
    for (int group = 0; group < 3; ++group) {
      type(named<EditableFieldWidget>(QStringLiteral("tanField%1").arg(group + 1)),
           tan.mid(group * 3, 3));
      EXPECT_EQ(tanPage->field(group)->lineEdit()->text(), tan.mid(group * 3, 3));
    }
    ASSERT_TRUE(test::waitUntil(
        [] {
          auto* next = named<ProceedEntry>("nextEntry");
          return next && next->enabledEntry();
        },
        10s));
    click(named("nextEntry"));
  }

  std::shared_ptr<test::FakePackageInfoSource> packageSource;
};

TEST_F(CouplingPagesE2eTest, TypedAccountAndTanCoupleThisDeviceAfterTheExistingOneConfirms) {
  QElapsedTimer took;
  took.start();
  test::ClientProcess& existing = started("existing");
  const QJsonObject offer = offered(existing);
  ASSERT_FALSE(HasFailure());
  const QString accountId = offer.value("accountId").toString();
  const QString tan = offer.value("tan").toString();
  const QString existingDevice = existing.call("status").value("device").toString();
  ASSERT_FALSE(existingDevice.isEmpty());
  // Something to take over: a contact with a private chat and a sent text, delivered.
  test::ClientProcess& friendly = started("friend");
  const QJsonObject friendAccount = friendly.call("register");
  ASSERT_TRUE(friendAccount.value("ok").toBool());
  const QString friendGuid = friendAccount.value("guid").toString();
  ASSERT_TRUE(existing.call("find", {{"accountId", friendAccount.value("accountId")}})
                  .value("ok")
                  .toBool());
  ASSERT_TRUE(existing.call("send", {{"to", friendGuid}, {"text", "before the coupling"}})
                  .value("ok")
                  .toBool());
  const auto received = test::messagesWithText(friendly.dumpUntil([](const QJsonObject& dump) {
    return !test::messagesWithText(dump, "before the coupling").isEmpty();
  }),
                                               "before the coupling");
  ASSERT_EQ(received.size(), 1);
  const QString sentGuid = received[0].value("guid").toString();
  // The sender's copy under the server's GUID, as the coupling hands it over.
  const QJsonObject sentDump = existing.dumpUntil(
      [&](const QJsonObject& dump) { return !test::messageWithGuid(dump, sentGuid).isEmpty(); });
  ASSERT_FALSE(test::messageWithGuid(sentDump, sentGuid).isEmpty());

  openedRequestPage(accountId, tan);
  if (HasFatalFailure()) return;

  // 3. The grid on screen is the fingerprint the existing device was sent.
  auto* request = onTop<RequestCouplingWidget>(60s);
  ASSERT_TRUE(request) << navigator().routeNames().join(",").toStdString();
  auto* grid = named<FingerprintGrid>("fingerprintGrid");
  ASSERT_TRUE(grid);
  const QStringList groups = grid->groups();
  ASSERT_EQ(groups.size(), 16);
  EXPECT_FALSE(groups.contains("ERR"));
  EXPECT_EQ(named<QLabel>("thisDeviceName")->text(), "E2E desk");
  const QJsonObject seen = existingWhen(existing, sawFingerprint);
  ASSERT_TRUE(sawFingerprint(seen)) << QJsonDocument(seen).toJson().toStdString();
  EXPECT_EQ(seen.value("fingerprint").toString().split(' '), groups);

  // 4. After the confirmation the six jobs run to done.
  ASSERT_TRUE(existing.call("confirmCoupling").value("delivered").toBool());
  auto* finish = onTop<FinishCouplingWidget>(60s);
  ASSERT_TRUE(finish) << navigator().routeNames().join(",").toStdString();
  CouplingRunner* runner = finish->runner();
  // The run starts on the next turn of the event loop: wait for its end, not for "not working".
  ASSERT_TRUE(test::waitUntil(
      [&] {
        return runner->workStatus() == JobRunStatus::done ||
               runner->workStatus() == JobRunStatus::failed;
      },
      120s));
  ASSERT_EQ(runner->workStatus(), JobRunStatus::done);
  ASSERT_EQ(runner->model().jobCount(), 6);
  for (int job = 0; job < 6; ++job) {
    EXPECT_EQ(runner->model().status(job), JobRunStatus::done) << "job " << job;
  }
  EXPECT_FALSE(runner->holdsWakeLock());
  // The contact and the chat came over, the chat with its message.
  EXPECT_FALSE(runner->privateChatErrors());
  EXPECT_TRUE(ChatController::instance().chatWithGuid(friendGuid));
  const auto contacts = ContactManager::instance().privateContacts();
  EXPECT_TRUE(std::any_of(contacts.begin(), contacts.end(),
                          [&](const auto& contact) { return contact->guid() == friendGuid; }));
  EXPECT_EQ(existingWhen(
                existing,
                [](const QJsonObject& state) { return state.value("status").toString() == "done"; })
                .value("status")
                .toString(),
            "done");

  // The backend lists this device beside the existing one, with the name typed.
  const auto account = AccountManager::instance().currentAccount();
  ASSERT_TRUE(account && account->ownDevice());
  EXPECT_EQ(account->accountId(), accountId);
  const QString ownDevice = account->ownDevice()->guid();
  ASSERT_TRUE(test::runTask(DeviceManager::instance().loadDevices(), 20s).value_or(false));
  std::map<QString, QString> listed;
  for (const auto& device : DeviceManager::instance().getDevices()) {
    listed[device->guid()] = device->name().value_or(QString());
  }
  EXPECT_EQ(listed.size(), 2u);
  EXPECT_TRUE(listed.contains(existingDevice));
  ASSERT_TRUE(listed.contains(ownDevice));
  EXPECT_EQ(listed[ownDevice], "E2E desk");

  // The last row leads home.
  click(named("letsEnjoyEntry"));
  ASSERT_TRUE(test::waitUntil(
      [] { return navigator().routeNames() == QStringList{QStringLiteral("/")}; }, 30s))
      << navigator().routeNames().join(",").toStdString();
  std::cerr << "coupling through the pages took " << took.elapsed() << " ms\n";
}

TEST_F(CouplingPagesE2eTest, ATanWithOneLetterInTheWrongCaseReturnsToTheTanPageWithTheGroups) {
  test::ClientProcess& existing = started("existing");
  const QJsonObject offer = offered(existing);
  ASSERT_FALSE(HasFailure());
  QString tan = offer.value("tan").toString();
  const auto letter = std::find_if(tan.begin(), tan.end(), [](QChar c) { return c.isLetter(); });
  if (letter == tan.end()) GTEST_SKIP() << "a TAN without letters";
  *letter = letter->isUpper() ? letter->toLower() : letter->toUpper();

  openedRequestPage(offer.value("accountId").toString(), tan);
  if (HasFatalFailure()) return;
  dismissedBackToTanPage(l10n::S::current()->couplingErrorInvalidTan());
  if (HasFatalFailure()) return;
  auto* tanPage = qobject_cast<EnterTanWidget*>(navigator().currentWidget());
  for (int group = 0; group < 3; ++group) {
    EXPECT_EQ(tanPage->field(group)->lineEdit()->text(), tan.mid(group * 3, 3));
  }
  // The existing device never saw a request.
  EXPECT_FALSE(sawFingerprint(existing.call("couplingState")));
}

TEST_F(CouplingPagesE2eTest, TheExistingDevicesCancelShowsTheCanceledTextAndReturns) {
  test::ClientProcess& existing = started("existing");
  const QJsonObject offer = offered(existing);
  ASSERT_FALSE(HasFailure());
  openedRequestPage(offer.value("accountId").toString(), offer.value("tan").toString());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(onTop<RequestCouplingWidget>(60s));
  ASSERT_TRUE(sawFingerprint(existingWhen(existing, sawFingerprint)));
  ASSERT_TRUE(existing.call("cancelCoupling").value("ok").toBool());
  dismissedBackToTanPage(l10n::S::current()->couplingErrorCanceled());
  EXPECT_FALSE(navigator().routeNames().contains(kRouteFinishCoupling));
}

}  // namespace
}  // namespace mervo::coupling_pages_e2e_test
