// The change of the application password: the growing lock after wrong attempts under the
// fake clock, the new password's rules, and the endings with their dialogs.
#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "state/application_state.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"
#include "support/ui/ui_fixture.h"
#include "ui/setup/change_desktop_password_widget.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/editable_field_widget.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace mervo::change_password_test {
namespace {

class FakePasswordStore : public DesktopPasswordStore {
 public:
  QString current = QStringLiteral("old secret");
  bool cryptoReadable = true;
  bool writes = true;
  QStringList calls;
  QCoro::Task<bool> verifyApplicationPassword(QString password) override {
    calls << "verify " + password;
    co_return password == current;
  }
  QCoro::Task<bool> currentAccountCryptoReadable() override {
    calls << "read";
    co_return cryptoReadable;
  }
  QCoro::Task<bool> changeApplicationPassword(QString password) override {
    calls << "change " + password;
    if (writes) current = password;
    co_return writes;
  }
};

class ChangePasswordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ApplicationState::resetForTests();
    ui = std::make_unique<test::UiFixture>(Brightness::light, 1000, 800);
    ui->navigator.addRoute(test::kHomeRoute, [](const QVariant&) { return new QWidget; });
    ui->navigator.showRoute(test::kHomeRoute);
    open();
  }
  void TearDown() override {
    ui.reset();
    test::UiFixture::processEvents();
    ApplicationState::resetForTests();
  }
  void open() {
    auto fake = store;
    runDetached(ui->navigator.push("ChangeDesktopPasswordWidget",
                                   [fake](const QVariant&) {
                                     return new ChangeDesktopPasswordWidget(fake);
                                   },
                                   {}),
                QStringLiteral("push"));
    test::UiFixture::processEvents();
    page = qobject_cast<ChangeDesktopPasswordWidget*>(ui->navigator.currentWidget());
    ASSERT_TRUE(page);
  }
  void typeOld(const QString& text) {
    page->oldPasswordField()->lineEdit()->clear();
    QTest::keyClicks(page->oldPasswordField()->lineEdit(), text);
    test::UiFixture::processEvents();
  }
  bool verifyShown() const { return page->verifyButton()->isVisible(); }
  void verify() {
    QTest::mouseClick(page->verifyButton(), Qt::LeftButton);
    test::UiFixture::processEvents();
  }

  std::shared_ptr<FakePasswordStore> store = std::make_shared<FakePasswordStore>();
  std::unique_ptr<test::UiFixture> ui;
  ChangeDesktopPasswordWidget* page = nullptr;
};

TEST_F(ChangePasswordTest, EachWrongAttemptLocksLongerAndANewVisitStartsAtThreeSeconds) {
  test::LogCapture log;
  const int locks[] = {3, 5, 8, 13, 21, 35, 58, 96, 160, 266};
  for (int seconds : locks) {
    SCOPED_TRACE(seconds);
    typeOld("wrong");
    ASSERT_TRUE(verifyShown());
    ASSERT_TRUE(page->verifyButton()->isEnabled());
    verify();
    EXPECT_TRUE(page->wrongPasswordText()->isVisible());
    EXPECT_FALSE(verifyShown());
    // The field keeps the text, the entry is gone.
    EXPECT_EQ(page->oldPasswordField()->lineEdit()->text(), "wrong");
    EXPECT_TRUE(page->presenter()->oldPassword().isEmpty());
    ui->advance(std::chrono::milliseconds(seconds * 1000 - 10));
    EXPECT_FALSE(verifyShown());
    ui->advance(std::chrono::milliseconds(10));
    EXPECT_TRUE(verifyShown());
    EXPECT_FALSE(page->verifyButton()->isEnabled());
    EXPECT_FALSE(page->wrongPasswordText()->isVisible());
  }
  EXPECT_EQ(store->calls.size(), 10);
  EXPECT_TRUE(log.contains("_verifyOldPassword: Retry waitTime = 5 seconds"));
  // Enter while "Wrong password!" is shown does nothing.
  typeOld("wrong");
  verify();
  QTest::keyClick(page->oldPasswordField()->lineEdit(), Qt::Key_Return);
  test::UiFixture::processEvents();
  EXPECT_EQ(store->calls.size(), 11);
  ui->navigator.pop();
  test::UiFixture::processEvents();
  open();
  EXPECT_EQ(page->presenter()->waitTime(), 3);
}

TEST_F(ChangePasswordTest, TheNewPasswordTwiceIsStoredAndDismissReportsTheChange) {
  typeOld("old secret");
  page->presenter()->oldPasswordSubmitted("old secret");
  test::UiFixture::processEvents();
  ASSERT_TRUE(page->presenter()->oldPasswordVerified());
  ASSERT_TRUE(page->newPasswordField()->isVisible());
  QTest::keyClicks(page->newPasswordField()->lineEdit(), "x");
  test::UiFixture::processEvents();
  EXPECT_TRUE(page->mismatchText()->isVisible());
  EXPECT_FALSE(page->setButton()->isEnabled());
  QTest::keyClicks(page->newPasswordCopyField()->lineEdit(), "x");
  test::UiFixture::processEvents();
  EXPECT_FALSE(page->mismatchText()->isVisible());
  // No minimum length.
  ASSERT_TRUE(page->setButton()->isEnabled());
  test::LogCapture log;
  QTest::mouseClick(page->setButton(), Qt::LeftButton);
  test::UiFixture::processEvents();
  const auto alert = AlertDialogService::instance().topAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->message, l10n::S::current()->passwordChangedMessage());
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  test::UiFixture::processEvents();
  EXPECT_EQ(store->current, "x");
  EXPECT_TRUE(log.contains("ChangeDesktopPassword"));
  EXPECT_EQ(ui->navigator.currentRouteName(), test::kHomeRoute);
}

TEST_F(ChangePasswordTest, TheEndingsWithoutAChange) {
  struct Case {
    const char* name;
    QString newPassword;
    bool readable;
    bool writes;
    QStringList calls;
    QString log;
  };
  const Case cases[] = {
      {"the old password again", "old secret", true, true, {"verify old secret"},
       "_setNewPassword: Password unchanged"},
      {"no readable key", "new", false, true, {"verify old secret", "read"},
       "_setNewPassword: No valid accountInfo/Crypto!"},
      {"a failed write", "new", true, false, {"verify old secret", "read", "change new"},
       "_setNewPassword: Could not save to SecureStorage!"},
  };
  ui->navigator.pop();
  test::UiFixture::processEvents();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    store->calls.clear();
    store->current = "old secret";
    store->cryptoReadable = c.readable;
    store->writes = c.writes;
    open();
    typeOld("old secret");
    verify();
    ASSERT_TRUE(page->presenter()->oldPasswordVerified());
    QTest::keyClicks(page->newPasswordField()->lineEdit(), c.newPassword);
    QTest::keyClicks(page->newPasswordCopyField()->lineEdit(), c.newPassword);
    QTest::keyClick(page->newPasswordCopyField()->lineEdit(), Qt::Key_Return);
    test::UiFixture::processEvents();
    const auto alert = AlertDialogService::instance().topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message, l10n::S::current()->passwordNotChangedMessage());
    ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
    test::UiFixture::processEvents();
    EXPECT_EQ(store->calls, c.calls);
    EXPECT_EQ(store->current, "old secret");
    EXPECT_TRUE(log.contains(c.log));
    EXPECT_EQ(ui->navigator.currentRouteName(), test::kHomeRoute);
  }
}

}  // namespace
}  // namespace mervo::change_password_test
