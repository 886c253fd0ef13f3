// The change of the application password: the growing lock after wrong attempts under the
// fake clock, the new password's rules, and the endings with their dialogs; the page over the real
// secure storage with two registered accounts.
#include "../ui_account/account_fixture.h"

#include "application/app_state_services.h"
#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "middleware/preferences/preferences_manager.h"
#include "middleware/secure_storage.h"
#include "state/application_state.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"
#include "support/ui/ui_fixture.h"
#include "ui/setup/change_desktop_password_widget.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/editable_field_widget.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace mervo::change_password_test {
namespace {

using test::runTask;

// Types and clicks through the password change page, first over an in-memory store whose fields
// set its answers, then over the process-wide secure storage and its file. In the first fixture
// the test and the page share one store, so a test sets the answers before it acts and compares
// the recorded calls afterwards. Application state is global, so both fixtures reset it before and
// after a test. Events are processed after a push or a click before results are read, because the
// store answers through coroutines.
class FakePasswordStore : public DesktopPasswordStore {
 public:
  QString current = QStringLiteral("old secret");
  // False plays an account whose key cannot be read; the page then has to stop before it changes
  // anything.
  bool cryptoReadable = true;
  bool writes = true;
  // Kept in call order with the password, as in "verify old secret", so a comparison shows both
  // how far the page came and what it passed on.
  QStringList calls;
  QCoro::Task<bool> verifyApplicationPassword(QString password) override {
    calls << "verify " + password;
    co_return password == current;
  }
  QCoro::Task<bool> currentAccountCryptoReadable() override {
    calls << "read";
    co_return cryptoReadable;
  }
  // The call is recorded even when the write fails. The current password is replaced only if
  // writes is true, so after a failed write the old one still verifies.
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
  // The window goes before the state is reset, with the events processed in between, so that work
  // left over from the page does not meet a fresh state.
  void TearDown() override {
    ui.reset();
    test::UiFixture::processEvents();
    ApplicationState::resetForTests();
  }
  void open() {
    // A member cannot be captured by copy, so the local copy gives the builder its own share in
    // the store instead of the fixture's this pointer.
    auto fake = store;
    runDetached(ui->navigator.push(
                    "ChangeDesktopPasswordWidget",
                    [fake](const QVariant&) { return new ChangeDesktopPasswordWidget(fake); }, {}),
                QStringLiteral("push"));
    test::UiFixture::processEvents();
    page = qobject_cast<ChangeDesktopPasswordWidget*>(ui->navigator.currentWidget());
    ASSERT_TRUE(page);
  }
  // Clears first, because the field keeps its text after a wrong attempt: without it a second
  // "wrong" would make "wrongwrong".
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

  // Outlives the single page: a page opened later in the same test sees the calls and the password
  // left by the one before.
  std::shared_ptr<FakePasswordStore> store = std::make_shared<FakePasswordStore>();
  std::unique_ptr<test::UiFixture> ui;
  // Not owned here. It points at the page opened last and must not be used between a pop and the
  // next open().
  ChangeDesktopPasswordWidget* page = nullptr;
};

TEST_F(ChangePasswordTest, EachWrongAttemptLocksLongerAndANewVisitStartsAtThreeSeconds) {
  test::LogCapture log;
  // Each lock is five thirds of the one before, rounded down: 3 gives 5, 5 gives 8 (8.33), 13
  // gives 21 (21.67) and 160 gives 266 (266.67).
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
    // Tests the edge of the lock: for 3 seconds the clock moves 2990 ms, where the button must
    // still be hidden, and then the last 10 ms to 3000.
    ui->advance(std::chrono::milliseconds(seconds * 1000 - 10));
    EXPECT_FALSE(verifyShown());
    ui->advance(std::chrono::milliseconds(10));
    EXPECT_TRUE(verifyShown());
    // The button comes back disabled although the field still shows "wrong", because the
    // presenter's entry was emptied. Typing again at the start of the next round enables it.
    EXPECT_FALSE(page->verifyButton()->isEnabled());
    EXPECT_FALSE(page->wrongPasswordText()->isVisible());
  }
  // One verification for each of the ten locks, and no read or change among them.
  EXPECT_EQ(store->calls.size(), 10);
  EXPECT_TRUE(log.contains("_verifyOldPassword: Retry waitTime = 5 seconds"));
  // Enter while "Wrong password!" is shown does nothing.
  typeOld("wrong");
  // The eleventh attempt. The clock is not moved after it, so the Return key falls into the lock
  // and the count must stay at 11.
  verify();
  QTest::keyClick(page->oldPasswordField()->lineEdit(), Qt::Key_Return);
  test::UiFixture::processEvents();
  EXPECT_EQ(store->calls.size(), 11);
  // The growing wait belongs to the visit, not to the store: the store stays the same, yet the new
  // page's presenter is back at 3.
  ui->navigator.pop();
  test::UiFixture::processEvents();
  open();
  EXPECT_EQ(page->presenter()->waitTime(), 3);
}

TEST_F(ChangePasswordTest, TheNewPasswordTwiceIsStoredAndDismissReportsTheChange) {
  typeOld("old secret");
  // Goes straight to the presenter's submit handler, so the password is verified here without the
  // button.
  page->presenter()->oldPasswordSubmitted("old secret");
  test::UiFixture::processEvents();
  ASSERT_TRUE(page->presenter()->oldPasswordVerified());
  ASSERT_TRUE(page->newPasswordField()->isVisible());
  // With "x" in the first field and nothing in the second the two differ, so the mismatch text
  // shows and setting is blocked until the copy is typed too.
  QTest::keyClicks(page->newPasswordField()->lineEdit(), "x");
  test::UiFixture::processEvents();
  EXPECT_TRUE(page->mismatchText()->isVisible());
  EXPECT_FALSE(page->setButton()->isEnabled());
  QTest::keyClicks(page->newPasswordCopyField()->lineEdit(), "x");
  test::UiFixture::processEvents();
  EXPECT_FALSE(page->mismatchText()->isVisible());
  // No minimum length.
  ASSERT_TRUE(page->setButton()->isEnabled());
  // Starts after the page was opened and the old password verified, so the name is looked for in
  // what is logged from the setting on.
  test::LogCapture log;
  QTest::mouseClick(page->setButton(), Qt::LeftButton);
  test::UiFixture::processEvents();
  const auto alert = AlertDialogService::instance().topAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->message, l10n::S::current()->passwordChangedMessage());
  // Dismissing the dialog ends the visit: after the press the home route is expected on top again.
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
    // The longer the list, the later the page stopped: an unchanged password ends before the key
    // is read, an unreadable key before the write, and a failed write after it was tried.
    QStringList calls;
    QString log;
  };
  const Case cases[] = {
      {"the old password again",
       "old secret",
       true,
       true,
       {"verify old secret"},
       "_setNewPassword: Password unchanged"},
      {"no readable key",
       "new",
       false,
       true,
       {"verify old secret", "read"},
       "_setNewPassword: No valid accountInfo/Crypto!"},
      {"a failed write",
       "new",
       true,
       false,
       {"verify old secret", "read", "change new"},
       "_setNewPassword: Could not save to SecureStorage!"},
  };
  // SetUp has already opened a page. It is closed so that each case can open its own after the
  // store has been prepared.
  ui->navigator.pop();
  test::UiFixture::processEvents();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, so that a line logged by an earlier case cannot satisfy a later
    // one.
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
    // Submits with Return in the second field, where the test of the successful change clicks the
    // button.
    QTest::keyClick(page->newPasswordCopyField()->lineEdit(), Qt::Key_Return);
    test::UiFixture::processEvents();
    const auto alert = AlertDialogService::instance().topAlert();
    ASSERT_TRUE(alert);
    // The three endings show the user the same message; the recorded calls and the log line tell
    // them apart.
    EXPECT_EQ(alert->message, l10n::S::current()->passwordNotChangedMessage());
    ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
    test::UiFixture::processEvents();
    EXPECT_EQ(store->calls, c.calls);
    EXPECT_EQ(store->current, "old secret");
    EXPECT_TRUE(log.contains(c.log));
    EXPECT_EQ(ui->navigator.currentRouteName(), test::kHomeRoute);
  }
}

// The page over the real secure storage: two registered accounts, one with a backup password.
class ChangePasswordStorageTest : public ::testing::Test {
 protected:
  // The application password is set before the accounts' keys and the backup password are saved,
  // since the tests later expect those entries to open under it.
  void SetUp() override {
    ApplicationState::resetForTests();
    accounts = std::make_unique<test::AccountFixture>();
    installIdentityStores();
    storage().resetForTests();
    ASSERT_TRUE(
        *runTask(storage().setNewApplicationPassword(QStringLiteral("old password")), kBound));
    for (const char* name : {"Ann", "Bea"}) {
      const auto account = accounts->open({.nickname = QString::fromLatin1(name)});
      ASSERT_TRUE(account);
      guids << account->guid();
      const auto info =
          AccountManager::instance().accountInfoHandler().accountInfoWithGuid(account->guid());
      ASSERT_TRUE(info && info->localCrypto());
      // Remembers the key as it is in memory, at the same index as its guid, for the comparison
      // after the storage has been read afresh.
      keys << info->localCrypto()->key();
      ASSERT_TRUE(*runTask(storage().saveAccountCrypto(account->guid(), *info->localCrypto())));
    }
    ASSERT_TRUE(*runTask(storage().setString(SecureStorage::backupPasswordEntry(guids[0]),
                                             QStringLiteral("backup pw")),
                         kBound));
    ui = std::make_unique<test::UiFixture>(Brightness::light, 1000, 800);
    ui->navigator.addRoute(test::kHomeRoute, [](const QVariant&) { return new QWidget; });
    ui->navigator.showRoute(test::kHomeRoute);
  }
  void TearDown() override {
    ui.reset();
    test::UiFixture::processEvents();
    accounts.reset();
    storage().resetForTests();
    ApplicationState::resetForTests();
  }
  static SecureStorage& storage() { return SecureStorage::instance(); }
  // The change through the page; the message of its closing dialog.
  QString change(const QString& oldPassword, const QString& newPassword) {
    // Built without a store argument, the page works on the real storage, unlike the pages of the
    // first fixture.
    runDetached(
        ui->navigator.push("ChangeDesktopPasswordWidget",
                           [](const QVariant&) { return new ChangeDesktopPasswordWidget; }, {}),
        QStringLiteral("push"));
    test::UiFixture::processEvents();
    auto* page = qobject_cast<ChangeDesktopPasswordWidget*>(ui->navigator.currentWidget());
    // A step that fails is returned as text. It matches neither dialog message, so the caller's
    // comparison fails and names the step.
    if (!page) return QStringLiteral("no page");
    QTest::keyClicks(page->oldPasswordField()->lineEdit(), oldPassword);
    QTest::mouseClick(page->verifyButton(), Qt::LeftButton);
    // The real storage need not answer within one round of events, so this polls the presenter
    // instead of processing events once.
    if (!test::waitUntil([&] { return page->presenter()->oldPasswordVerified(); }, kBound)) {
      return QStringLiteral("not verified");
    }
    QTest::keyClicks(page->newPasswordField()->lineEdit(), newPassword);
    QTest::keyClicks(page->newPasswordCopyField()->lineEdit(), newPassword);
    test::UiFixture::processEvents();
    QTest::mouseClick(page->setButton(), Qt::LeftButton);
    if (!test::waitUntil([] { return AlertDialogService::instance().topAlert().has_value(); },
                         kBound)) {
      return QStringLiteral("no dialog");
    }
    // Read before the button is pressed, as the dialog is gone afterwards.
    const QString message = AlertDialogService::instance().topAlert()->message;
    AlertDialogService::instance().press(AlertDialogButton::defaultButton);
    test::UiFixture::processEvents();
    return message;
  }
  // A storage started afresh from the file reads both keys and the backup password.
  bool readableUnder(const QString& password) {
    storage().resetForTests();
    if (!*runTask(storage().verifyApplicationPassword(password, true), kBound)) return false;
    for (int i = 0; i < guids.size(); ++i) {
      // The new object knows nothing but the guid, so a key equal to the remembered one must have
      // come from the storage.
      AccountInfo info(guids[i]);
      if (!*runTask(info.loadMyCrypto()) || info.localCrypto()->key() != keys[i]) return false;
    }
    return *runTask(storage().getString(SecureStorage::backupPasswordEntry(guids[0]))) ==
           QStringLiteral("backup pw");
  }
  // Resets first, so that a password accepted earlier in the test cannot influence the answer.
  bool refused(const QString& password) {
    storage().resetForTests();
    return !*runTask(storage().verifyApplicationPassword(password, false), kBound);
  }

  // An upper limit for a wait, not a delay: a wait ends as soon as its condition holds.
  static constexpr auto kBound = std::chrono::seconds(60);
  std::unique_ptr<test::AccountFixture> accounts;
  std::unique_ptr<test::UiFixture> ui;
  QStringList guids;
  QList<QByteArray> keys;
};

TEST_F(ChangePasswordStorageTest, EveryAccountsKeyAndTheBackupPasswordMoveToTheNewPassword) {
  const auto s = l10n::S::current();
  // The preference file cannot be replaced: nothing changes.
  const QString file = PreferencesManager::instance().storageFile();
  ASSERT_TRUE(QFile::remove(file));
  // A directory that is not empty stands where the file was, so neither writing to that path nor
  // renaming a finished file over it can succeed.
  ASSERT_TRUE(QDir().mkpath(file + QStringLiteral("/blocked")));
  EXPECT_EQ(change(QStringLiteral("old password"), QStringLiteral("new password")),
            s->passwordNotChangedMessage());
  // The obstacle has to go before the checks below, which need the path for the preference file
  // again.
  ASSERT_TRUE(QDir(file).removeRecursively());
  EXPECT_TRUE(readableUnder(QStringLiteral("old password")));

  // Starting from the old password once more also shows that the failed attempt has left it valid
  // on the page.
  EXPECT_EQ(change(QStringLiteral("old password"), QStringLiteral("new password")),
            s->passwordChangedMessage());
  EXPECT_TRUE(refused(QStringLiteral("old password")));
  EXPECT_TRUE(readableUnder(QStringLiteral("new password")));
}

}  // namespace
}  // namespace mervo::change_password_test
