// The README's registration against the backend program as the run script starts it (random
// codes, printed on its standard output): from an empty data directory through the wizard to
// the new account at "/", the code taken from the program's line for the account.
#include "../e2e/client_processes.h"
#include "../ui_account/account_fixture.h"

#include "api/authentication_interceptor.h"
#include "application/app_state_services.h"
#include "config/app_test_env.h"
#include "middleware/secure_storage.h"
#include "state/application_state.h"
#include "state/device_state.h"
#include "support/fake_state_services.h"
#include "support/ui/ui_fixture.h"
#include "ui/account/edit_account_widget.h"
#include "ui/setup/confirm_account_widget.h"
#include "ui/setup/registration_widget.h"
#include "ui/setup/set_application_password_widget.h"
#include "ui/setup/setup_entry.h"
#include "ui/shared/identity_fields.h"
#include "ui/shared/tan_widget.h"
#include "ui/widgets/editable_field_widget.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace mervo::setup_run_backend_test {
namespace {

// Each test gets its own backend process, with the configuration, the account calls and the
// navigator set up against it in that order. The test then drives the real pages by clicks and
// keys and waits for each route before touching its page.
class SetupRunBackendTest : public test::AppTestEnv {
 protected:
  void SetUp() override {
    test::AppTestEnv::SetUp();
    // Port 0 leaves the choice to the start, so the port is read back from the backend below.
    ASSERT_TRUE(
        backend.start(root.filePath("."), 0, {"--confirmation-code", "", "--email-code", ""}))
        << backend.log();
    // The certificate and the port must be in place before updateConfiguration(), which already
    // talks to this backend.
    QFile ca(backend.caFile());
    ASSERT_TRUE(ca.open(QIODevice::ReadOnly));
    Globals::setRootCertificateBytesForTests(ca.readAll());
    ApplicationConfiguration::setConfigServerPortForTests(backend.port());
    ApplicationConfiguration::instance().setConfigurator(std::make_shared<Mervo2Config>());
    ASSERT_EQ(test::runTask(ApplicationConfiguration::instance().updateConfiguration(true)),
              RetrieveConfigurationResult::success);
    // The states are reset before the account fixture and the pages exist, so none of them holds
    // on to an earlier state.
    ApplicationState::resetForTests();
    AuthenticationInterceptor::resetForTests();
    accounts = std::make_unique<test::AccountFixture>();
    test::AccountFixture::manager().setServerCalls(makeAccountServiceCalls());
    NewAccountRegistry::setInstance(makeNewAccountRegistry());
    ui = std::make_unique<test::UiFixture>(1000, 900);
    // Home is a bare widget: only the arrival at its route counts.
    ui->navigator.addRoute(test::kHomeRoute, [](const QVariant&) { return new QWidget; });
    ui->navigator.addRoute(QStringLiteral("/introduction"),
                           [](const QVariant&) { return new IntroductionWidget(); });
    ui->navigator.showRoute(test::kHomeRoute);
    // The introduction lies above home, so a wizard that clears its own pages leaves home as the
    // only route.
    ui->navigator.replaceRoutesAbove(QStringLiteral("/introduction"), test::kHomeRoute);
    test::UiFixture::processEvents();
  }
  void TearDown() override {
    // The window goes first, and its pending events run while the registry, accounts and states
    // its pages use are still there. The backend stops only after those are gone.
    ui.reset();
    test::UiFixture::processEvents();
    NewAccountRegistry::setInstance(nullptr);
    accounts.reset();
    AuthenticationInterceptor::resetForTests();
    ApplicationState::resetForTests();
    DeviceState::resetForTests();
    backend.stop();
    ApplicationConfiguration::setConfigServerPortForTests(std::nullopt);
    test::AppTestEnv::TearDown();
  }
  // Polls with the event loop running and returns as soon as the route matches; 15 seconds is only
  // the upper limit.
  bool onTop(const QString& route) const {
    return QTest::qWaitFor([&] { return ui->navigator.currentRouteName() == route; }, 15000);
  }
  // Searches the current page only, so a widget of the same name on a covered page is not found.
  // The result is null when there is no page or no match.
  QWidget* named(const QString& name) const {
    QWidget* current = ui->navigator.currentWidget();
    return current ? current->findChild<QWidget*>(name) : nullptr;
  }
  // Gives null when the current page is of another type, so the callers wait for the route with
  // onTop() first.
  template <class W>
  W* top() const {
    return qobject_cast<W*>(ui->navigator.currentWidget());
  }
  // A failed ASSERT leaves only this function, not the calling test; the wait that follows the
  // click then ends the test.
  static void click(QWidget* widget) {
    ASSERT_TRUE(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
  }

  test::BackendProcess backend;
  // Grants the calls backend access, as the program's state does once configured.
  test::FakeStateServices services;
  // Members are destroyed in reverse order, so the window goes before the accounts, and both
  // before the services and the backend.
  std::unique_ptr<test::AccountFixture> accounts;
  std::unique_ptr<test::UiFixture> ui;
};

TEST_F(SetupRunBackendTest, AnEmailRegistrationWithTheCodeThePrintedLineCarries) {
  click(named("letsGetStartedButton"));
  ASSERT_TRUE(onTop("AcceptTacWidget"));
  click(named("acceptButton"));
  ASSERT_TRUE(onTop("SetApplicationPasswordWidget"));
  auto* password = top<SetApplicationPasswordWidget>();
  // Real key events go through the field, so its own signals feed the presenter. "geheim1" has
  // seven characters, one more than the rule needs.
  QTest::keyClicks(password->passwordField()->lineEdit(), "geheim1");
  QTest::keyClicks(password->passwordCopyField()->lineEdit(), "geheim1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return password->setButton()->isEnabled(); }, 5000));
  click(password->setButton());
  ASSERT_TRUE(onTop("AccountOptionsWidget"));
  click(named("createNewAccountEntry"));
  ASSERT_TRUE(onTop("RegistrationWidget"));
  auto* registration = top<RegistrationWidget>();
  // The option is set on the presenter and the page builds the matching entry afterwards, hence
  // the wait for a non-null pointer.
  registration->presenter()->_accountOptionSelected(AccountIdentificationOption::email);
  ASSERT_TRUE(QTest::qWaitFor([&] { return registration->emailEntry() != nullptr; }, 5000));
  QTest::keyClicks(registration->emailEntry()->field()->lineEdit(), "run@example.org");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return registration->registrationEntry()->enabledEntry(); }, 5000));
  registration->registrationEntry()->tap();
  ASSERT_TRUE(onTop("ConfirmAccountWidget")) << backend.log();

  auto* confirm = top<ConfirmAccountWidget>();
  // The guid is copied now because the confirmation page is gone by the time it is compared at the
  // end.
  const QString guid = confirm->presenter()->service()->account()->guid();
  // The code is looked up by account, so a line printed for another account cannot be taken for
  // this one.
  const QByteArray code = backend.confirmationCode(guid.toUtf8());
  ASSERT_EQ(code.size(), 4) << backend.log();
  TanWidget* tan = confirm->tanWidget();
  // The wrong code has to differ from the real one, whatever that is: "0000" is typed unless it is
  // the code, and then "1111".
  QTest::keyClicks(tan->field()->lineEdit(), code == "0000" ? "1111" : "0000");
  tan->verify();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tan->field()->hasError(); }, 10000));
  // The rejected characters are removed first, or the right code would be typed behind them.
  tan->field()->lineEdit()->clear();
  QTest::keyClicks(tan->field()->lineEdit(), QString::fromLatin1(code));
  tan->verify();
  // The button appears on the confirmation page itself once the code is accepted; no route changes
  // here.
  ASSERT_TRUE(QTest::qWaitFor([&] { return named("customizeAccountButton") != nullptr; }, 10000));
  click(named("customizeAccountButton"));
  ASSERT_TRUE(onTop("EditAccountWidget"));
  auto* edit = top<EditAccountWidget>();
  QTest::keyClicks(edit->nicknameField()->lineEdit(), "Run");
  ASSERT_TRUE(edit->saveButton());
  click(edit->saveButton());
  // Compares the whole stack, so a wizard page left anywhere below or above home fails the test.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return ui->navigator.routeNames() == QStringList{test::kHomeRoute}; }, 15000));
  const auto account = test::AccountFixture::manager().currentAccount();
  ASSERT_TRUE(account);
  // The account in use must be the one the code was confirmed for, and the info handler must know
  // it as well.
  EXPECT_EQ(account->guid(), guid);
  EXPECT_TRUE(test::AccountFixture::manager().accountInfoHandler().hasAccountWithGuid(guid));
}

}  // namespace
}  // namespace mervo::setup_run_backend_test
