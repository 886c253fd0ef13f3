// The wizard's registration path against the local backend, from the welcome page over "/" to
// the new account's first-setup editing and back at "/": the real secure storage, account
// manager and services, the codes the backend hands out.
#include "../ui_account/account_fixture.h"

#include "api/account_service.h"
#include "api/service_fixture.h"
#include "application/app_state_services.h"
#include "middleware/secure_storage.h"
#include "support/ui/ui_fixture.h"
#include "ui/account/edit_account_widget.h"
#include "ui/setup/confirm_account_widget.h"
#include "ui/setup/create_account_widget.h"
#include "ui/setup/registration_widget.h"
#include "ui/setup/set_application_password_widget.h"
#include "ui/setup/setup_entry.h"
#include "ui/shared/identity_fields.h"
#include "ui/shared/tan_widget.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/editable_field_widget.h"

#include "net/mervo/pb/account_service.pb.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace mervo::setup_flow_backend_test {
namespace {

// Walks through the wizard as a user would, on one navigator whose route stack is checked along
// the way. reachRegistration() climbs from the welcome page to the registration page, the test
// enters an address or a number, and confirmWithTheBackendsCode() and finishWithANickname() take
// the new account to its end. The helpers rely on that order, since each starts from the page the
// step before has opened. Pages change asynchronously, so the tests wait for a route or a widget
// instead of reading it straight after a click.
const std::string kCreateCall = "/net.mervo.pb.AccountService/CreateAccount";
const std::string kInfoCall = "/net.mervo.pb.AccountService/GetAccountInfo";

bool eventually(const std::function<bool()>& condition) {
  // qWaitFor() keeps the event loop running between checks and returns as soon as the condition
  // holds, so the 10 s are spent only on a failure.
  return QTest::qWaitFor(condition, 10000);
}

class SetupFlowBackendTest : public test::ServiceTest {
 protected:
  void SetUp() override {
    test::ServiceTest::SetUp();
    accounts = std::make_unique<test::AccountFixture>();
    // The manager and the registry are reached through static accessors, so both are wired to the
    // backend before the first page can use them.
    test::AccountFixture::manager().setServerCalls(makeAccountServiceCalls());
    NewAccountRegistry::setInstance(makeNewAccountRegistry());
    ui = std::make_unique<test::UiFixture>(1000, 900);
    // An empty widget is enough for home, as the tests look only at its place at the bottom of the
    // stack.
    ui->navigator.addRoute(test::kHomeRoute, [](const QVariant&) { return new QWidget; });
    ui->navigator.addRoute(QStringLiteral("/introduction"),
                           [](const QVariant&) { return new IntroductionWidget(); });
    ui->navigator.showRoute(test::kHomeRoute);
    // Home has to be on the stack already, because the welcome page is placed above it. The
    // result, home and then "/introduction", is what reachRegistration() checks first.
    ui->navigator.replaceRoutesAbove(QStringLiteral("/introduction"), test::kHomeRoute);
    test::UiFixture::processEvents();
  }
  void TearDown() override {
    // Taken down in the reverse order of SetUp(): the pages, then the registry, then the accounts,
    // and the server's fixture last.
    ui.reset();
    test::UiFixture::processEvents();
    NewAccountRegistry::setInstance(nullptr);
    accounts.reset();
    test::ServiceTest::TearDown();
  }

  QStringList routes() const { return ui->navigator.routeNames(); }
  template <class W>
  W* top() const {
    QWidget* current = ui->navigator.currentWidget();
    auto* page = qobject_cast<W*>(current);
    // The wanted page may be the route's widget or sit inside it, so both are tried; null means
    // neither.
    return page ? page : (current ? current->findChild<W*>() : nullptr);
  }
  bool onTop(const QString& route) const {
    return QTest::qWaitFor([&] { return ui->navigator.currentRouteName() == route; }, 10000);
  }
  static void click(QWidget* widget) {
    // The assertion returns from this function only: a missing widget is recorded as a failure and
    // the caller goes on.
    ASSERT_TRUE(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
  }
  QWidget* named(const QString& name) const {
    QWidget* current = ui->navigator.currentWidget();
    return current ? current->findChild<QWidget*>(name) : nullptr;
  }

  // Welcome, terms, password, the choice page and its registration entry.
  void reachRegistration() {
    const QStringList home{test::kHomeRoute};
    ASSERT_EQ(routes(), home + QStringList{"/introduction"});
    click(named("letsGetStartedButton"));
    ASSERT_TRUE(onTop("AcceptTacWidget"));
    // The terms' back arrow, on this wide window too, returns to the welcome page.
    click(named("backButton"));
    ASSERT_TRUE(onTop("/introduction"));
    click(named("letsGetStartedButton"));
    ASSERT_TRUE(onTop("AcceptTacWidget"));
    EXPECT_EQ(routes(), home + QStringList({"/introduction", "AcceptTacWidget"}));
    click(named("acceptButton"));
    ASSERT_TRUE(onTop("SetApplicationPasswordWidget"));
    // Accepting puts the password page in the place of the terms instead of on top of them, so
    // back from here leads to the welcome page.
    EXPECT_EQ(routes(), home + QStringList({"/introduction", "SetApplicationPasswordWidget"}));
    auto* password = top<SetApplicationPasswordWidget>();
    ASSERT_TRUE(password);
    EXPECT_TRUE(named("backButton"));
    QTest::keyClicks(password->passwordField()->lineEdit(), "geheim1");
    QTest::keyClicks(password->passwordCopyField()->lineEdit(), "geheim1");
    // A click on a disabled button would be lost, so the page gets time to take in both entries.
    ASSERT_TRUE(eventually([&] { return password->setButton()->isEnabled(); }));
    click(password->setButton());
    ASSERT_TRUE(onTop("AccountOptionsWidget"));
    // The password page is replaced in the same way, while the registration page below is pushed
    // on top of the choice page. The back test depends on both.
    EXPECT_EQ(routes(), home + QStringList({"/introduction", "AccountOptionsWidget"}));
    EXPECT_TRUE(SecureStorage::instance().hasCrypto());
    click(named("createNewAccountEntry"));
    ASSERT_TRUE(onTop("RegistrationWidget"));
    EXPECT_EQ(routes(),
              home + QStringList({"/introduction", "AccountOptionsWidget", "RegistrationWidget"}));
  }

  // The code entry takes a wrong code (marked wrong), then the backend's.
  void confirmWithTheBackendsCode(int length) {
    ASSERT_TRUE(onTop("ConfirmAccountWidget"));
    auto* confirm = top<ConfirmAccountWidget>();
    ASSERT_TRUE(confirm && confirm->tanWidget());
    TanWidget* tan = confirm->tanWidget();
    EXPECT_EQ(tan->field()->lineEdit()->maxLength(), length);
    // The code belongs to one account, so the guid is taken from the service behind this very
    // page.
    const QString guid = confirm->presenter()->service()->account()->guid();
    const auto code = server->confirmationCode(guid.toStdString());
    ASSERT_TRUE(code);
    ASSERT_EQ(code->size(), static_cast<std::size_t>(length));
    // Repeating a digit that differs from the code's first character cannot hit the code: for 4071
    // it types 9999, for 9315 it types 8888.
    const QString wrong = QString(length, QLatin1Char(code->front() == '9' ? '8' : '9'));
    // Enter submits; the cells stay marked until the next key, which a full field would
    // otherwise swallow.
    QTest::keyClicks(tan->field()->lineEdit(), wrong);
    QTest::keyClick(tan->field()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return tan->field()->hasError(); }));
    EXPECT_EQ(confirm->tanWidget(), tan);
    // With the field at its maximum length the 1 finds no room, so the text stays as it was, yet
    // the key press takes the error mark away.
    QTest::keyClick(tan->field()->lineEdit(), Qt::Key_1);
    EXPECT_FALSE(tan->field()->hasError());
    EXPECT_EQ(tan->field()->text(), wrong);
    // Without clearing, the full field would accept none of the right code's characters.
    tan->field()->lineEdit()->clear();
    QTest::keyClicks(tan->field()->lineEdit(), QString::fromStdString(*code));
    // The keypad's Enter submits here and Return did above, so both keys are covered.
    QTest::keyClick(tan->field()->lineEdit(), Qt::Key_Enter);
    ASSERT_TRUE(eventually([this] { return named("customizeAccountButton") != nullptr; }));
    click(named("customizeAccountButton"));
    ASSERT_TRUE(onTop("EditAccountWidget")) << log.messages().join("\n").toStdString();
  }

  // A nickname and Save: back at "/" with the new account current and ready.
  void finishWithANickname() {
    auto* edit = top<EditAccountWidget>();
    ASSERT_TRUE(edit);
    // Selecting the text makes the typing replace a nickname already there, so that the result is
    // exactly "Neu".
    edit->nicknameField()->lineEdit()->selectAll();
    QTest::keyClicks(edit->nicknameField()->lineEdit(), "Neu");
    ASSERT_TRUE(edit->saveButton());
    click(edit->saveButton());
    ASSERT_TRUE(eventually([this] { return routes() == QStringList{test::kHomeRoute}; }));
    const auto account = test::AccountFixture::manager().currentAccount();
    ASSERT_TRUE(account);
    EXPECT_EQ(account->nickname(), "Neu");
    // The account must be known on both sides: to the backend and in the local account info.
    EXPECT_TRUE(server->accountId(account->guid().toStdString()));
    EXPECT_TRUE(
        test::AccountFixture::manager().accountInfoHandler().hasAccountWithGuid(account->guid()));
  }

  // As a plain member it records from before SetUp(), so a failed wait can print what was logged
  // up to then.
  test::LogCapture log;
  std::unique_ptr<test::AccountFixture> accounts;
  std::unique_ptr<test::UiFixture> ui;
};

TEST_F(SetupFlowBackendTest, RegistrationByEmailWithTheFourCharacterCode) {
  reachRegistration();
  auto* registration = top<RegistrationWidget>();
  ASSERT_TRUE(registration);
  registration->presenter()->_accountOptionSelected(AccountIdentificationOption::email);
  ASSERT_TRUE(eventually([&] { return registration->emailEntry() != nullptr; }));
  QTest::keyClicks(registration->emailEntry()->field()->lineEdit(), " Foo@Bar.de ");
  ASSERT_TRUE(eventually([&] { return registration->registrationEntry()->enabledEntry(); }));
  registration->registrationEntry()->tap();
  ASSERT_TRUE(onTop("ConfirmAccountWidget"));
  // Asked by the bcrypt text of the trimmed, lower-cased address, then created.
  ASSERT_EQ(server->journal(kInfoCall).size(), 1u);
  ASSERT_EQ(server->journal(kCreateCall).size(), 1u);
  const auto* created = server->journal(kCreateCall)[0].request<pb::CreateAccountRequest>();
  EXPECT_EQ(created->account().email(), "foo@bar.de");
  confirmWithTheBackendsCode(4);
  finishWithANickname();
}

TEST_F(SetupFlowBackendTest, RegistrationByPhoneWithTheSixDigitCode) {
  reachRegistration();
  auto* registration = top<RegistrationWidget>();
  ASSERT_TRUE(registration);
  registration->presenter()->_accountOptionSelected(AccountIdentificationOption::phone);
  ASSERT_TRUE(eventually([&] { return registration->phoneEntry() != nullptr; }));
  registration->phoneEntry()->_countryCodeSelected("+49");
  QTest::keyClicks(registration->phoneEntry()->field()->lineEdit(), "1711234567");
  ASSERT_TRUE(eventually([&] { return registration->registrationEntry()->enabledEntry(); }));
  registration->registrationEntry()->tap();
  // No wait for the page is needed first, because the helper begins by waiting for it.
  confirmWithTheBackendsCode(6);
  finishWithANickname();
}

TEST_F(SetupFlowBackendTest, BackFromTheChoicePageLeadsToTheWelcomePage) {
  reachRegistration();
  // The back arrows a user sees on this wide window.
  click(named("backButton"));
  ASSERT_TRUE(onTop("AccountOptionsWidget"));
  // One step back from the choice page already reaches the welcome page, because the terms and the
  // password page are no longer on the stack.
  click(named("backButton"));
  ASSERT_TRUE(onTop("/introduction"));
  EXPECT_EQ(routes(), (QStringList{test::kHomeRoute, "/introduction"}));
}

}  // namespace
}  // namespace mervo::setup_flow_backend_test
