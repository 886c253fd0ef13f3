// The restore branch: archive names, the default device name, the archive picked, copied and
// handed on, and the run of the five jobs over fake backup operations, with screenshots.
#include "config/app_test_env.h"
#include "setup_window.h"
#include "functions/async.h"
#include "functions/file_functions.h"
#include "ui/account/edit_account_widget.h"
#include "generated/l10n/l10n.h"
#include "support/fake_file_platform.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"
#include "support/ui/ui_fixture.h"
#include "ui/setup/restore_from_backup_widget.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/editable_field_widget.h"

#include <QFile>
#include <QLabel>
#include <QTest>

namespace mervo::restore_pages_test {
namespace {

TEST(RestoreRulesTest, TheArchivesBaseName) {
  for (const char* path :
       {"C:\\Users\\x\\backup.zip", "/home/x/backup.zip", "/backup.zip", "backup.zip"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(archiveBaseName(QString::fromUtf8(path)), "backup.zip");
  }
}

TEST(RestoreRulesTest, TheDefaultDeviceNameStartsUpperCase) {
  const auto s = l10n::S::current();
  EXPECT_EQ(defaultRestoreDeviceName(QString("laptop")), "Laptop");
  EXPECT_EQ(defaultRestoreDeviceName(QString("l")), "L");
  EXPECT_EQ(defaultRestoreDeviceName(std::nullopt), s->defaultDeviceName());
  EXPECT_EQ(defaultRestoreDeviceName(QString()), s->defaultDeviceName());
  // A surrogate pair is never split.
  EXPECT_EQ(defaultRestoreDeviceName(QStringLiteral("😀pc")), QStringLiteral("😀pc"));
}

class QueuedPicker : public BackupArchivePicker {
 public:
  QueuedPicker() { BackupArchivePicker::setInstanceForTests(this); }
  ~QueuedPicker() override { BackupArchivePicker::setInstanceForTests(nullptr); }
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
  QString rightPassword = QStringLiteral("P");
  bool device = true;
  bool warning = false;
  QCoro::Task<bool> unpackArchive(QString path, QString password) override {
    calls << "unpack " + QFileInfo(path).fileName();
    co_return password == rightPassword;
  }
  QCoro::Task<bool> restoreAccount() override {
    calls << "account";
    co_return true;
  }
  QCoro::Task<bool> prepareNewDevice(QString name) override {
    calls << "device " + name;
    co_return device;
  }
  QCoro::Task<bool> restoreAttachments() override {
    calls << "attachments";
    co_return true;
  }
  bool attachmentsWarning() const override { return warning; }
  QCoro::Task<> finalize() override {
    calls << "finalize";
    co_return;
  }
};

class RestorePagesTest : public test::AppTestEnv, protected test::SetupWindow {
 protected:
  void SetUp() override {
    test::AppTestEnv::SetUp();
    ASSERT_EQ(test::runTask(ovInitFileFunctions()), true);
    openWindow(Brightness::light, 1000, 900);
  }
  void TearDown() override {
    ui.reset();
    test::UiFixture::processEvents();
    test::AppTestEnv::TearDown();
  }
  QString archiveCaption() const {
    auto* card = ui->navigator.currentWidget()->findChild<GroupedWidget*>("archiveCard");
    return card && card->titleLabel() ? card->titleLabel()->text() : QString();
  }
  bool nextEnabled() const {
    auto* next = ui->navigator.currentWidget()->findChild<ProceedEntry*>("nextEntry");
    return next && next->enabledEntry();
  }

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
  EXPECT_EQ(archiveCaption().toUpper(), l10n::S::current()->tooltipBackupArchive().toUpper());
  EXPECT_FALSE(nextEnabled());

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
  test::runVoidTask(page->presenter()->_pickFileBackup());

  // An emptied device name is passed on empty.
  page->deviceNameField()->lineEdit()->clear();
  const QString target = *ovGetCacheDirectory() + "/backup.zip";
  QFile::remove(target);
  test::runVoidTask(page->presenter()->_onNext());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return ui->navigator.currentRouteName() == "EnterBackupPasswordWidget"; }, 5000));
  EXPECT_TRUE(log.contains("initState: backupFile = " + QDir::toNativeSeparators(target)) ||
              log.contains("initState: backupFile = " + target));
  QFile copy(target);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), "zip bytes");
  EXPECT_TRUE(QFile::exists(source));
}

TEST_F(RestorePagesTest, AWrongPasswordFailsTheUnpackAndTheRightOneRestoresAll) {
  test::CountingWakeLock lock;
  auto operations = std::make_shared<FakeOperations>();
  auto* run = show<DoRestoreWidget>("DoRestoreWidget", [operations] {
    return new DoRestoreWidget("/cache/backup.zip", "Laptop", "wrong", operations);
  });
  ASSERT_TRUE(run);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return run->presenter()->workStatus() == JobRunStatus::failed; }, 5000));
  test::UiFixture::processEvents();
  EXPECT_EQ(rowStatuses(), (std::vector<QString>{"failed", "none", "none", "none", "none"}));
  EXPECT_EQ(head(), l10n::S::current()->backupRestoreFailedMessage());
  EXPECT_EQ(all("backArrow").size(), 1);
  auto* finish = all("finishRestoreEntry").value(0);
  ASSERT_TRUE(finish);
  QTest::mouseClick(finish, Qt::LeftButton);
  EXPECT_EQ(operations->calls, QStringList{"unpack backup.zip"});
  EXPECT_EQ(lock.enabled, 1);
  EXPECT_EQ(lock.disabled, 1);

  QTest::mouseClick(all("backArrow")[0], Qt::LeftButton);
  test::UiFixture::processEvents();
  EXPECT_EQ(ui->navigator.currentRouteName(), test::kHomeRoute);
  operations->calls.clear();
  operations->warning = true;
  run = show<DoRestoreWidget>("DoRestoreWidget", [operations] {
    return new DoRestoreWidget("/cache/backup.zip", "Laptop", "P", operations);
  });
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return run->presenter()->workStatus() == JobRunStatus::done; }, 5000));
  test::UiFixture::processEvents();
  EXPECT_EQ(rowStatuses(), (std::vector<QString>(5, "done")));
  EXPECT_EQ(head(), l10n::S::current()->backupRestoreSuccessMessage());
  EXPECT_TRUE(all("backArrow").isEmpty());
  ASSERT_EQ(all<QLabel>("jobWarning").size(), 1);
  EXPECT_EQ(all<QLabel>("jobWarning")[0]->text(),
            l10n::S::current()->backupRestoreAttachmentsWarning());
  for (Brightness brightness : {Brightness::light, Brightness::dark}) {
    ui->useTheme(brightness);
    run->redrawNow();
    test::UiFixture::processEvents();
    test::writeGrab(run, QStringLiteral("setup/restore_done_") +
                             (brightness == Brightness::dark ? "dark" : "light"));
  }
  finish = all("finishRestoreEntry").value(0);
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
  EXPECT_EQ(rowStatuses(), (std::vector<QString>{"done", "done", "failed", "none", "none"}));
  EXPECT_TRUE(log.contains("_failJob: _Job.device"));
  EXPECT_EQ(lock.disabled, lock.enabled);

  operations->calls.clear();
  run = show<DoRestoreWidget>("DoRestoreWidget", [operations] {
    return new DoRestoreWidget(QString(), "Laptop", "P", operations);
  });
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return run->presenter()->workStatus() == JobRunStatus::failed; }, 5000));
  EXPECT_TRUE(operations->calls.isEmpty());
  EXPECT_TRUE(log.contains("<=====> 1.Unpack archive"));
  EXPECT_EQ(lock.disabled, lock.enabled);
}

}  // namespace
}  // namespace mervo::restore_pages_test
