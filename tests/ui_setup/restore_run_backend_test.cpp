// The wizard's restore pages over the real backup manager and the local backend, with an archive
// that the manager wrote: a wrong password and then the right one, the backend unreachable during
// the device job, and an attachments archive that does not unpack.
#include "../middleware/restore_fixture.h"
#include "setup_window.h"

#include "generated/l10n/l10n.h"
#include "support/fake_file_platform.h"
#include "support/ui/ui_fixture.h"
#include "ui/setup/restore_from_backup_widget.h"
#include "ui/widgets/editable_field_widget.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace mervo::restore_test {
namespace {

// Drives the restore pages in a window and judges each run by its row statuses, by the account
// state left behind and, in two tests, by the balance of wake lock calls. enterPassword() fills
// the password page, whose Next puts a DoRestoreWidget on top; runToEnd() then polls that widget
// until its presenter reports done or failed. The third test shows DoRestoreWidget directly,
// because its constructor is where other RestoreOperations can be handed in. The window stands on
// the state of RestoreTest, so it opens after that state and goes before it.
const std::string kCouplingStart = "/net.mervo.pb.CouplingService/InitializeCoupling";
const std::string kMessageCalls = "/net.mervo.pb.MessageService/";

// The manager's operations, with the attachments archive broken just before its job.
class BrokenAttachments : public RestoreOperations {
 public:
  std::shared_ptr<RestoreOperations> real = RestoreOperations::manager();
  QCoro::Task<bool> unpackArchive(QString path, QString password) override {
    return real->unpackArchive(std::move(path), std::move(password));
  }
  QCoro::Task<bool> restoreAccount() override { return real->restoreAccount(); }
  QCoro::Task<bool> prepareNewDevice(QString name) override {
    return real->prepareNewDevice(std::move(name));
  }
  QCoro::Task<bool> restoreAttachments() override {
    // backupFilePath() must hold a value by now, so the path is read when this job runs and not
    // earlier. WriteOnly truncates an existing att.zip, which leaves the real job with 14 bytes of
    // plain text.
    QFile broken(*BackupRestoreManager::instance().backupFilePath() + QStringLiteral("/att.zip"));
    if (broken.open(QIODevice::WriteOnly)) broken.write("not a zip file");
    broken.close();
    return real->restoreAttachments();
  }
  bool attachmentsWarning() const override { return real->attachmentsWarning(); }
  QCoro::Task<> finalize() override { return real->finalize(); }
};

class RestoreRunBackendTest : public RestoreTest, protected test::SetupWindow {
 protected:
  void SetUp() override {
    RestoreTest::SetUp();
    openWindow(Brightness::light, 1000, 900);
  }
  void TearDown() override {
    // The window goes first and its queued events get a turn while the base's server and account
    // state still exist.
    ui.reset();
    test::UiFixture::processEvents();
    RestoreTest::TearDown();
  }
  // Waits for the run on top to end, stepping the window's clock while the coupling pauses.
  DoRestoreWidget* runToEnd() {
    DoRestoreWidget* run = nullptr;
    const bool ended = test::waitUntil(
        [&] {
          // A coupling pause ends by advancing the window's clock, so each poll that finds a sleep
          // pending moves it on: a pause of 2 s takes four polls. Without this the device job
          // would sit there until the 60 s run out.
          if (Clock::pendingSleeps() > 0) ui->clock.advance(500ms);
          run = qobject_cast<DoRestoreWidget*>(ui->navigator.currentWidget());
          // A failed run ends the wait as well, so a non-null result says nothing about success;
          // callers compare rowStatuses(). Null means that no run on top ended in time.
          return run && (run->presenter()->workStatus() == JobRunStatus::done ||
                         run->presenter()->workStatus() == JobRunStatus::failed);
        },
        60s);
    test::UiFixture::processEvents();
    return ended ? run : nullptr;
  }
  // The password page for the picked archive, the password typed, Next.
  void enterPassword(const QString& password) {
    auto* page = show<EnterBackupPasswordWidget>("EnterBackupPasswordWidget", [this] {
      return new EnterBackupPasswordWidget(archive, QStringLiteral("New PC"));
    });
    // A failed assertion leaves only this helper, not the calling test.
    ASSERT_TRUE(page);
    QTest::keyClicks(page->passwordField()->lineEdit(), password);
    test::UiFixture::processEvents();
    page->_onNext();
    test::UiFixture::processEvents();
  }
  bool messageFetched() const {
    for (const auto& call : server->journal()) {
      // rfind() from position 0 can match only at the start, which makes this a prefix test over
      // the service's methods.
      if (call.method.rfind(kMessageCalls, 0) == 0) return true;
    }
    return false;
  }
};

TEST_F(RestoreRunBackendTest, AWrongPasswordFailsTheUnpackThenTheRightOneRestoresAll) {
  test::CountingWakeLock lock;
  const auto s = l10n::S::current();
  enterPassword(QStringLiteral("wrong"));
  DoRestoreWidget* run = runToEnd();
  ASSERT_TRUE(run);
  // The unpack is the first job to need the password, so its row fails and the four jobs behind it
  // are not started.
  EXPECT_EQ(rowStatuses(), (std::vector<QString>{"failed", "none", "none", "none", "none"}));
  EXPECT_EQ(head(), s->backupRestoreFailedMessage());
  EXPECT_EQ(ui->navigator.currentWidget(), run);
  ASSERT_EQ(all("backArrow").size(), 1);
  QTest::mouseClick(all("backArrow")[0], Qt::LeftButton);
  test::UiFixture::processEvents();
  EXPECT_FALSE(qobject_cast<DoRestoreWidget*>(ui->navigator.currentWidget()));

  // The failed attempt has left the archive in place, so the same path serves again; it is gone
  // only after Finish.
  enterPassword(QString::fromLatin1(kPassword));
  run = runToEnd();
  ASSERT_TRUE(run);
  EXPECT_EQ(rowStatuses(), (std::vector<QString>(5, "done")));
  EXPECT_TRUE(all("backArrow").isEmpty());
  EXPECT_TRUE(all<QLabel>("jobWarning").isEmpty());
  auto* finish = all("finishRestoreEntry").value(0);
  ASSERT_TRUE(finish && finish->isEnabled());
  EXPECT_FALSE(messageFetched()) << "no message fetch while the restore holds the state";
  QTest::mouseClick(finish, Qt::LeftButton);
  // The click merely starts the finishing. The manager letting go of its backup is the sign to
  // wait for before the final state is checked.
  ASSERT_TRUE(test::waitUntil([] { return !BackupRestoreManager::instance().backup(); }));
  EXPECT_TRUE(registered());
  EXPECT_NE(ApplicationState::instance().applicationState(), AppState::backupRestore);
  EXPECT_FALSE(QFile::exists(archive));
  // One hold for each of the two runs, the failed one included.
  EXPECT_EQ(lock.enabled, 2);
  EXPECT_EQ(lock.disabled, lock.enabled);
}

TEST_F(RestoreRunBackendTest,
       TheBackendUnreachableDuringTheDeviceJobFailsItsRowAndUndoesTheAccount) {
  test::CountingWakeLock lock;
  server->script(kCouplingStart, backend::Answer::failure(grpc::StatusCode::UNAVAILABLE, "down"));
  enterPassword(QString::fromLatin1(kPassword));
  DoRestoreWidget* run = runToEnd();
  ASSERT_TRUE(run);
  // The first two rows keep their done status even though the account they restored is taken back.
  EXPECT_EQ(rowStatuses(), (std::vector<QString>{"done", "done", "failed", "none", "none"}));
  EXPECT_FALSE(registered()) << "the restored account is undone";
  EXPECT_FALSE(AccountManager::instance().currentAccount());
  EXPECT_EQ(ui->navigator.currentWidget(), run) << "the failed run stays on top";
  EXPECT_EQ(lock.disabled, lock.enabled);
}

TEST_F(RestoreRunBackendTest, AnAttachmentsArchiveThatDoesNotUnpackEndsDoneWithTheWarning) {
  auto operations = std::make_shared<BrokenAttachments>();
  show<DoRestoreWidget>("DoRestoreWidget", [this, operations] {
    return new DoRestoreWidget(archive, QStringLiteral("New PC"), QString::fromLatin1(kPassword),
                               operations);
  });
  ASSERT_TRUE(runToEnd());
  // The broken archive does not fail its row: all five end done, and the warning label alone tells
  // of it.
  EXPECT_EQ(rowStatuses(), (std::vector<QString>(5, "done")));
  ASSERT_EQ(all<QLabel>("jobWarning").size(), 1);
  EXPECT_EQ(all<QLabel>("jobWarning")[0]->text(),
            l10n::S::current()->backupRestoreAttachmentsWarning());
}

}  // namespace
}  // namespace mervo::restore_test
