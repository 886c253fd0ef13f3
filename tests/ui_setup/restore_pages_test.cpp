// The restore branch: archive names, the default device name, the archive picked, copied and
// handed on, the run of the five jobs over fake backup operations, and screenshots of both steps
// and of the run in each state over the realistic account.
#include "config/app_test_env.h"
#include "functions/async.h"
#include "functions/file_functions.h"
#include "generated/l10n/l10n.h"
#include "platform/device_info_source.h"
#include "realistic_current_account.h"
#include "setup_window.h"
#include "state/device_state.h"
#include "support/fake_core_platform.h"
#include "support/fake_file_platform.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"
#include "support/ui/ui_fixture.h"
#include "ui/account/contact_avatar_widget.h"
#include "ui/account/edit_account_widget.h"
#include "ui/setup/restore_from_backup_widget.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/editable_field_widget.h"

#include <QFile>
#include <QLabel>
#include <QTest>

namespace mervo::restore_pages_test {
namespace {

// Checks the restore from a backup, from two small naming rules up to the pages in a window. The
// archive page gets its files from a picker fed by a queue, and the run page works on scripted
// operations that record their calls, so a test decides where a run stops and can read how far it
// came. Tests of the run wait for the presenter's work status and then compare rows, head, warning
// and calls. The last test walks the pages in both themes and writes an image of each state.
TEST(RestoreRulesTest, TheArchivesBaseName) {
  // Both kinds of separator count whatever the platform, and a bare name comes back unchanged:
  // "C:\Users\x\backup.zip" and "backup.zip" both give "backup.zip".
  for (const char* path :
       {"C:\\Users\\x\\backup.zip", "/home/x/backup.zip", "/backup.zip", "backup.zip"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(archiveBaseName(QString::fromUtf8(path)), "backup.zip");
  }
}

TEST(RestoreRulesTest, TheDefaultDeviceNameStartsUpperCase) {
  const auto s = l10n::S::current();
  EXPECT_EQ(defaultRestoreDeviceName(QString("laptop")), "Laptop");
  // A name of one character has no rest to append after the raised letter.
  EXPECT_EQ(defaultRestoreDeviceName(QString("l")), "L");
  EXPECT_EQ(defaultRestoreDeviceName(std::nullopt), s->defaultDeviceName());
  // An empty name is treated like a missing one: both fall back to the localized default.
  EXPECT_EQ(defaultRestoreDeviceName(QString()), s->defaultDeviceName());
  // A surrogate pair is never split.
  EXPECT_EQ(defaultRestoreDeviceName(QStringLiteral("😀pc")), QStringLiteral("😀pc"));
}

// Stands in for the file dialog. It registers itself as the global picker for as long as it lives,
// so it must outlive any pick a page starts, and two of them must not overlap.
class QueuedPicker : public BackupArchivePicker {
 public:
  QueuedPicker() { BackupArchivePicker::setInstanceForTests(this); }
  ~QueuedPicker() override { BackupArchivePicker::setInstanceForTests(nullptr); }
  // Takes the front answer and removes it. A queued nullopt plays a cancelled dialog, and an empty
  // queue gives the same result.
  QCoro::Task<std::optional<QString>> pickArchive() override {
    std::optional<QString> next = answers.empty() ? std::nullopt : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    co_return next;
  }
  std::vector<std::optional<QString>> answers;
};

// Answers as told; records the calls.
class FakeOperations : public RestoreOperations {
 public:
  QStringList calls;
  // An unpack with another password returns false, which ends the run at its first job.
  QString rightPassword = QStringLiteral("P");
  // False makes the third job fail, after the unpack and the account have succeeded.
  bool device = true;
  // Reported beside a successful job: a run with the warning still ends as done.
  bool warning = false;
  // While the account job runs (it makes the restored account current), and while the
  // attachments are restored.
  std::function<void()> onAccount;
  std::function<void()> onAttachments;
  // Records the file name without its directory, so the expected calls do not depend on where the
  // archive lies.
  QCoro::Task<bool> unpackArchive(QString path, QString password) override {
    calls << "unpack " + QFileInfo(path).fileName();
    co_return password == rightPassword;
  }
  // The hook runs before the job reports success, so the account it makes current is already there
  // when the page moves on.
  QCoro::Task<bool> restoreAccount() override {
    calls << "account";
    if (onAccount) onAccount();
    co_return true;
  }
  QCoro::Task<bool> prepareNewDevice(QString name) override {
    calls << "device " + name;
    co_return device;
  }
  // The hook runs inside the job, which lets a test look at the page while the fourth job is still
  // working.
  QCoro::Task<bool> restoreAttachments() override {
    calls << "attachments";
    if (onAttachments) onAttachments();
    co_return true;
  }
  bool attachmentsWarning() const override { return warning; }
  // Not part of the automatic run in these tests: it is recorded once the finish entry has been
  // clicked after a successful run.
  QCoro::Task<> finalize() override {
    calls << "finalize";
    co_return;
  }
};

class RestorePagesTest : public test::AppTestEnv, protected test::SetupWindow {
 protected:
  void SetUp() override {
    test::AppTestEnv::SetUp();
    // Prepared before a page opens, because the archive is copied into the directory that
    // ovGetCacheDirectory names.
    ASSERT_EQ(test::runTask(ovInitFileFunctions()), true);
    openWindow(Brightness::light, 1000, 900);
  }
  // The window and its pages are destroyed while the environment they were built in still stands.
  void TearDown() override {
    ui.reset();
    test::UiFixture::processEvents();
    test::AppTestEnv::TearDown();
  }
  // A missing card or title gives an empty caption, so the comparison fails instead of reading
  // through a null pointer.
  QString archiveCaption() const {
    auto* card = ui->navigator.currentWidget()->findChild<GroupedWidget*>("archiveCard");
    return card && card->titleLabel() ? card->titleLabel()->text() : QString();
  }
  // A page without the entry counts as not enabled.
  bool nextEnabled() const {
    auto* next = ui->navigator.currentWidget()->findChild<ProceedEntry*>("nextEntry");
    return next && next->enabledEntry();
  }

  // As a member it is registered before SetUp opens the window and removed after TearDown has
  // closed it.
  QueuedPicker picker;
};

TEST_F(RestorePagesTest, AnArchiveIsPickedCopiedIntoTheCacheAndHandedOnWithTheDeviceName) {
  test::LogCapture log;
  const QString source = root.filePath("backup.zip");
  {
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("zip bytes");
  }
  auto* page = show<RestoreFromBackupWidget>("RestoreFromBackupWidget",
                                             [] { return new RestoreFromBackupWidget; });
  ASSERT_TRUE(page);
  // Compared in upper case on both sides, because the card may show its title in capitals, as it
  // does with "BACKUP.ZIP" below.
  EXPECT_EQ(archiveCaption().toUpper(), l10n::S::current()->tooltipBackupArchive().toUpper());
  EXPECT_FALSE(nextEnabled());

  // One answer for each of the three picks below: the file, a cancelled dialog, and the file
  // again.
  picker.answers = {source, std::nullopt, source};
  test::runVoidTask(page->presenter()->_pickFileBackup());
  test::UiFixture::processEvents();
  EXPECT_EQ(archiveCaption(), "BACKUP.ZIP");
  EXPECT_TRUE(nextEnabled());
  // A cancelled second pick forgets the first.
  test::runVoidTask(page->presenter()->_pickFileBackup());
  test::UiFixture::processEvents();
  EXPECT_EQ(archiveCaption().toUpper(), l10n::S::current()->tooltipBackupArchive().toUpper());
  EXPECT_FALSE(nextEnabled());
  EXPECT_TRUE(log.contains("_pickFileBackup: No backup file."));
  // Picks the file again, since the cancelled dialog has left nothing to hand on.
  test::runVoidTask(page->presenter()->_pickFileBackup());

  // An emptied device name is passed on empty.
  page->deviceNameField()->lineEdit()->clear();
  const QString target = *ovGetCacheDirectory() + "/backup.zip";
  // Removes a copy left by an earlier run, so the bytes read below must come from this one.
  QFile::remove(target);
  test::runVoidTask(page->presenter()->_onNext());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return ui->navigator.currentRouteName() == "EnterBackupPasswordWidget"; }, 5000));
  // The path may be logged with native or with forward slashes; where the two are the same, both
  // checks are equal.
  EXPECT_TRUE(log.contains("initState: backupFile = " + QDir::toNativeSeparators(target)) ||
              log.contains("initState: backupFile = " + target));
  QFile copy(target);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), "zip bytes");
  // The archive is copied, not moved: the user's own file has to stay.
  EXPECT_TRUE(QFile::exists(source));
}

TEST_F(RestorePagesTest, AWrongPasswordFailsTheUnpackAndTheRightOneRestoresAll) {
  // Counts over both runs of the test, so one run ends at 1 and 1 and the second at 2 and 2.
  test::CountingWakeLock lock;
  auto operations = std::make_shared<FakeOperations>();
  auto* run = show<DoRestoreWidget>("DoRestoreWidget", [operations] {
    return new DoRestoreWidget("/cache/backup.zip", "Laptop", "wrong", operations);
  });
  ASSERT_TRUE(run);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return run->presenter()->workStatus() == JobRunStatus::failed; }, 5000));
  test::UiFixture::processEvents();
  // The first failure stops the run: the four later jobs are never started and stay at "none".
  EXPECT_EQ(rowStatuses(), (std::vector<QString>{"failed", "none", "none", "none", "none"}));
  EXPECT_EQ(head(), l10n::S::current()->backupRestoreFailedMessage());
  EXPECT_EQ(all("backArrow").size(), 1);
  auto* finish = all("finishRestoreEntry").value(0);
  ASSERT_TRUE(finish);
  // After a failed run the finish entry must do nothing. The recorded calls still hold the unpack
  // alone, without "finalize".
  QTest::mouseClick(finish, Qt::LeftButton);
  EXPECT_EQ(operations->calls, QStringList{"unpack backup.zip"});
  // The wake lock is taken once and given back once, also when the run fails.
  EXPECT_EQ(lock.enabled, 1);
  EXPECT_EQ(lock.disabled, 1);

  QTest::mouseClick(all("backArrow")[0], Qt::LeftButton);
  test::UiFixture::processEvents();
  EXPECT_EQ(ui->navigator.currentRouteName(), test::kHomeRoute);
  // The second run uses the same operations, so the first run's unpack must not remain in the
  // list.
  operations->calls.clear();
  operations->warning = true;
  run = show<DoRestoreWidget>("DoRestoreWidget", [operations] {
    return new DoRestoreWidget("/cache/backup.zip", "Laptop", "P", operations);
  });
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return run->presenter()->workStatus() == JobRunStatus::done; }, 5000));
  test::UiFixture::processEvents();
  EXPECT_EQ(rowStatuses(), (std::vector<QString>(5, "done")));
  EXPECT_EQ(head(), l10n::S::current()->backupRestoreSuccessMessage());
  // The way back is offered after a failure but not after a success, where the finish entry is the
  // way on.
  EXPECT_TRUE(all("backArrow").isEmpty());
  ASSERT_EQ(all<QLabel>("jobWarning").size(), 1);
  EXPECT_EQ(all<QLabel>("jobWarning")[0]->text(),
            l10n::S::current()->backupRestoreAttachmentsWarning());
  finish = all("finishRestoreEntry").value(0);
  // Two clicks in a row must finalize once; the list below ends with a single "finalize".
  QTest::mouseClick(finish, Qt::LeftButton);
  QTest::mouseClick(finish, Qt::LeftButton);
  EXPECT_EQ(operations->calls, (QStringList{"unpack backup.zip", "account", "device Laptop",
                                            "attachments", "finalize"}));
  EXPECT_EQ(lock.enabled, 2);
  EXPECT_EQ(lock.disabled, 2);
}

TEST_F(RestorePagesTest, AFailedDeviceJobEndsTheRunAndAnEmptyArchivePathFailsAtOnce) {
  test::CountingWakeLock lock;
  test::LogCapture log;
  auto operations = std::make_shared<FakeOperations>();
  operations->device = false;
  auto* run = show<DoRestoreWidget>("DoRestoreWidget", [operations] {
    return new DoRestoreWidget("/cache/backup.zip", "Laptop", "P", operations);
  });
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return run->presenter()->workStatus() == JobRunStatus::failed; }, 5000));
  test::UiFixture::processEvents();
  // The failure sits in the middle: jobs one and two keep "done", the third is "failed", and the
  // attachments are not touched.
  EXPECT_EQ(rowStatuses(), (std::vector<QString>{"done", "done", "failed", "none", "none"}));
  EXPECT_TRUE(log.contains("_failJob: _Job.device"));
  EXPECT_EQ(lock.disabled, lock.enabled);

  operations->calls.clear();
  run = show<DoRestoreWidget>("DoRestoreWidget", [operations] {
    // With no path the first job fails by itself before the operations are asked, so no call is
    // recorded although the job's heading is logged.
    return new DoRestoreWidget(QString(), "Laptop", "P", operations);
  });
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return run->presenter()->workStatus() == JobRunStatus::failed; }, 5000));
  EXPECT_TRUE(operations->calls.isEmpty());
  EXPECT_TRUE(log.contains("<=====> 1.Unpack archive"));
  EXPECT_EQ(lock.disabled, lock.enabled);
}

// Both steps and the run: working, failed at the archive (the image and the failure text) and
// at the device (the restored account's avatar), and done, also with attachments missing.
TEST_F(RestorePagesTest, ScreenshotsOfBothStepsAndTheRunInEachState) {
  const auto s = l10n::S::current();
  test::ScopedRealisticAccount realistic;
  const test::RealisticAccount& account = realistic.account;
  // The fake source has to be installed before the device info is initialized, because the name
  // that the archive page offers is taken from there.
  auto source = std::make_shared<test::FakeDeviceInfoSource>();
  source->info.computerName = account.deviceName();
  DeviceInfoSource::setInstanceForTests(source);
  test::runVoidTask(DeviceState::initializeDeviceInfo());
  const QString archive = root.filePath("mervo2-backup-2023-11-14.zip");
  {
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("zip bytes");
  }
  // Lets pending events run first so the image shows the settled page. The theme ends the name, as
  // in "setup/restore_done_dark", which keeps the two rounds from overwriting each other.
  const auto grab = [this](QWidget* page, const QString& name) {
    test::UiFixture::processEvents();
    const QString theme = ui->theme.brightness() == Brightness::dark ? "_dark" : "_light";
    EXPECT_FALSE(test::writeGrab(page, "setup/" + name + theme).isEmpty()) << name.toStdString();
  };
  // Requires the visible cards to share one left edge and one width, and returns their number so
  // the caller can check that none is missing. Positions are mapped to the page, since cards may
  // have different parents.
  const auto cardsLineUp = [](QWidget* page) {
    QList<QRect> cards;
    for (GroupedWidget* group : page->findChildren<GroupedWidget*>()) {
      if (group->isVisibleTo(page)) {
        cards << QRect(group->card()->mapTo(page, QPoint()), group->card()->size());
      }
    }
    for (const QRect& card : cards) {
      EXPECT_EQ(card.left(), cards.value(0).left());
      EXPECT_EQ(card.width(), cards.value(0).width());
    }
    return cards.size();
  };
  for (Brightness theme : {Brightness::light, Brightness::dark}) {
    // Each theme starts with a new window, which also replaces the one that SetUp opened.
    openWindow(theme, 1000, 900);
    auto* choose = show<RestoreFromBackupWidget>("RestoreFromBackupWidget",
                                                 [] { return new RestoreFromBackupWidget; });
    ASSERT_TRUE(choose);
    // The field is prefilled from the device info installed above.
    EXPECT_EQ(choose->deviceNameField()->lineEdit()->text(), account.deviceName());
    EXPECT_FALSE(nextEnabled());
    EXPECT_EQ(all("backButton").size(), 1);
    grab(choose, "restore_choose_archive");
    // Filled again in each round, because the pick takes the answer out of the queue.
    picker.answers = {archive};
    test::runVoidTask(choose->presenter()->_pickFileBackup());
    test::UiFixture::processEvents();
    EXPECT_EQ(archiveCaption(), "MERVO2-BACKUP-2023-11-14.ZIP");
    EXPECT_TRUE(nextEnabled());
    EXPECT_EQ(cardsLineUp(choose), 3);
    grab(choose, "restore_archive_chosen");

    const QString deviceName = account.deviceName();
    auto* password = show<EnterBackupPasswordWidget>("EnterBackupPasswordWidget", [deviceName] {
      return new EnterBackupPasswordWidget("/cache/mervo2-backup-2023-11-14.zip", deviceName);
    });
    ASSERT_TRUE(password);
    EXPECT_EQ(all("backButton").size(), 1);
    QTest::keyClicks(password->passwordField()->lineEdit(), "Wanderlust 2023");
    EXPECT_EQ(password->password(), "Wanderlust 2023");
    EXPECT_EQ(cardsLineUp(password), 2);
    grab(password, "restore_enter_password");
    // Two pages lie over the home route, the archive page and the password page, so two pops are
    // needed before the runs.
    ui->navigator.pop();
    ui->navigator.pop();
    test::UiFixture::processEvents();

    struct Run {
      const char* name;
      QString password;
      bool device;
      bool warning;
    };
    // Password and device decide where a run ends: "wrong" stops it at the first job, a false
    // device at the third, and "P" with a working device lets it reach the end.
    for (const Run& r :
         {Run{"restore_failed", "wrong", true, false},
          Run{"restore_failed_device", "P", false, false}, Run{"restore_done", "P", true, false},
          Run{"restore_done_attachments_missing", "P", true, true}}) {
      SCOPED_TRACE(r.name);
      // Empty until the account job fills it, as in a real restore. It dies with the round, which
      // leaves no current account, so the next run starts without an avatar.
      std::unique_ptr<test::RealisticCurrentAccount> current;
      auto operations = std::make_shared<FakeOperations>();
      operations->device = r.device;
      operations->warning = r.warning;
      operations->onAccount = [&current] {
        current = std::make_unique<test::RealisticCurrentAccount>();
      };
      bool grabbedWorking = false;
      // One of the two successful runs is enough for the picture of a run in progress.
      if (QString(r.name) == "restore_done") {
        operations->onAttachments = [&] {
          auto* running = qobject_cast<DoRestoreWidget*>(ui->navigator.currentWidget());
          if (!running) return;
          // The job has not returned yet, so the page is brought up to date by hand before its
          // title, arrow and avatar are checked.
          running->redrawNow();
          EXPECT_EQ(all<QLabel>("currentJobTitle").value(0)->text(), s->backupRestoreAttachments());
          EXPECT_TRUE(all("backArrow").isEmpty());
          EXPECT_EQ(all("restoredAccountAvatar").size(), 1);
          grab(running, "restore_working");
          grabbedWorking = true;
        };
      }
      const QString pass = r.password;
      auto* run = show<DoRestoreWidget>("DoRestoreWidget", [operations, pass] {
        return new DoRestoreWidget("/cache/backup.zip", "Laptop", pass, operations);
      });
      ASSERT_TRUE(run);
      // Gives failed, failed, done and done for the four rows of the table.
      const JobRunStatus ends =
          r.device && r.password == "P" ? JobRunStatus::done : JobRunStatus::failed;
      ASSERT_TRUE(QTest::qWaitFor([&] { return run->presenter()->workStatus() == ends; }, 5000));
      test::UiFixture::processEvents();
      // The head: the image and its text until the account job has made the account current.
      const bool accountCurrent = r.password == "P";
      EXPECT_EQ(all("restoredAccountAvatar").size(), accountCurrent ? 1 : 0);
      if (!accountCurrent) {
        EXPECT_EQ(head(), s->backupRestoreFailedMessage());
      }
      EXPECT_EQ(all("backArrow").size(), ends == JobRunStatus::failed ? 1 : 0);
      EXPECT_EQ(all<QLabel>("jobWarning").size(), r.warning ? 1 : 0);
      EXPECT_EQ(cardsLineUp(run), 2);
      if (QString(r.name) == "restore_done") {
        // Proves that the hook ran to its end; if it had left early, its checks and the picture
        // would be missing without notice.
        EXPECT_TRUE(grabbedWorking);
      }
      grab(run, r.name);
      // The page is closed while the round's operations and current account still exist, as both
      // go at the end of the round.
      ui->navigator.pop();
      test::UiFixture::processEvents();
    }
  }
  // The source is global, so it is taken out again for the tests that follow.
  DeviceInfoSource::setInstanceForTests(nullptr);
}

}  // namespace
}  // namespace mervo::restore_pages_test
