// The backup, diagnostics and help pages over a temporary account: the backup through the real
// manager and its archive, the export's lock suppression, the measured sizes, the permission
// rows, the running actions, and the help page's links and footer.
#include "settings_screens_fixture.h"

#include "application/screen_wiring.h"
#include "build_settings.h"
#include "database/account_directories.h"
#include "database/store_paths.h"
#include "functions/file_functions.h"
#include "generated/l10n/l10n.h"
#include "middleware/backup.h"
#include "middleware/backup_restore_manager.h"
#include "middleware/contact_manager.h"
#include "middleware/coupling_functions.h"
#include "middleware/preferences/preferences_manager.h"
#include "middleware/secure_storage.h"
#include "model/device.h"
#include "model/identity_test_util.h"
#include "state/application_state.h"
#include "support/fake_file_platform.h"
#include "support/log_capture.h"
#include "support/process_helpers.h"
#include "support/ui/ui_fixture.h"
#include "support/zip_helpers.h"
#include "ui/settings/backup_restore_settings.h"
#include "ui/settings/doctor_widget.h"
#include "ui/settings/help_and_support_settings.h"
#include "ui/widgets/containers.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>

namespace mervo::maintenance_pages_test {
namespace {

using test::runTask;
using test::SettingsScreensTest;
// Pages are built in a window, their rows tapped by object name, and the results read back from
// labels, stored settings and files on disk. Much of the work behind a tap ends later, so a test
// runs one coroutine with runTask and uses waitFor for a state the page reaches by itself,
// asserting after the wait. The backup fixture first prepares an unlocked store and an account
// with keys, because the real manager packs them. Several managers are process-wide singletons, so
// the fixtures put back what they changed before the base fixture tears down.
constexpr auto kBackupWait = std::chrono::seconds(60);

// Runs the event loop until `done` or the bound.
template <typename F>
bool waitFor(F done, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
  // The condition is tested before the time, so a state reached in the last turn still counts as
  // success. The events handled up front let work that is already queued finish before the first
  // look.
  QElapsedTimer timer;
  timer.start();
  test::UiFixture::processEvents();
  while (!done()) {
    if (timer.elapsed() > bound.count()) return false;
    // A nested loop of 5 ms lets timers and asynchronous results arrive without spinning the
    // processor. A bound of 5 s therefore allows at most about 1000 looks.
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
    test::UiFixture::processEvents();
  }
  return true;
}

QString labelText(QWidget* root, const QString& name) {
  auto* label = root->findChild<QLabel*>(name);
  return label ? label->text() : QStringLiteral("<none>");
}

QString tileTitle(QWidget* tile) {
  auto* list = qobject_cast<CustomListTile*>(tile);
  return list && list->titleLabel() ? list->titleLabel()->text() : QStringLiteral("<none>");
}

// Here a missing row or label reads as empty text, unlike in labelText: a permission without a
// mark may have no trailing label at all.
QString trailingText(QWidget* row) {
  auto* label =
      row ? row->findChild<QLabel*>(QStringLiteral("customListTileTrailingText")) : nullptr;
  return label ? label->text() : QString();
}

// Missing parent directories are made first. The file is closed when the function returns, so its
// full size can be measured from then on. A failed ASSERT leaves this helper but not the calling
// test.
void writeFile(const QString& path, qint64 size) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(size, 'x'));
}

// A save dialog that notes whether the screen lock was suppressed while it was open.
class LockNotingSaveDialog : public test::FixedSaveDialog {
 public:
  // The lock state is noted before the base class answers, that is, while the caller is still
  // waiting for the chosen path.
  QCoro::Task<std::optional<QString>> chooseTarget(QString suggestedName) override {
    suppressedWhileOpen << ApplicationState::instance().lockScreenSuppressed();
    auto choosing = test::FixedSaveDialog::chooseTarget(std::move(suggestedName));
    const std::optional<QString> chosen = co_await std::move(choosing);
    co_return chosen;
  }
  // One entry per opening. A list equal to {true} therefore proves two things: the dialog opened
  // exactly once, and the lock was suppressed then.
  QList<bool> suppressedWhileOpen;
};

class BackupPageTest : public SettingsScreensTest {
 protected:
  void SetUp() override {
    SettingsScreensTest::SetUp();
    // Working files go below the test's temporary directory. The root is a global setting, which
    // is why TearDown empties it again.
    Backup::setWorkRoot(files.filePath(QStringLiteral("work")));
    BackupRestoreManager::resetForTests();
    SecureStorage::instance().resetForTests();
    // The password is set after the reset, so it belongs to this test's store, and before the
    // account keys are saved below. It gets the 60 s bound instead of runTask's default.
    ASSERT_TRUE(*runTask(SecureStorage::instance().setNewApplicationPassword(QStringLiteral("app")),
                         kBackupWait));
    // An account with keys and an own device, as acc.data needs.
    full = test::makeAccount(guid, true, true, ContactFields{.profileKey = QByteArray(32, 'p')});
    auto device = std::make_shared<Device>(QStringLiteral("3:{device}"));
    device->setIsThisDevice(true);
    full->setOwnDevice(device);
    full->setAccountPreferences(preferences);
    // From here on the directory hands out the account with keys, so it has to be in place before
    // a page opens.
    identity.directory->account = full;
    ASSERT_TRUE(*runTask(SecureStorage::instance().saveAccountCrypto(guid, test::testCrypto())));
    // The two raw strings enclose the guid to make a minimal JSON document: a guid of abc gives
    // {"guid":"abc"}.
    ASSERT_TRUE(*runTask(env.accounts.currentDatabase->saveAccountJson(
        guid, QStringLiteral(R"({"guid":")") + guid + QStringLiteral(R"("})"))));
  }
  // The manager is reset before its work root is emptied, and both happen before the base fixture
  // removes what they were built on.
  void TearDown() override {
    BackupRestoreManager::resetForTests();
    Backup::setWorkRoot({});
    SettingsScreensTest::TearDown();
  }

  // The file name is fixed, so a later backup of the account is found at the same path. The
  // dereference requires that the account has a backup directory.
  QString archive() const {
    return *store_paths::backupDirectoryForAccount(guid) + QStringLiteral("/mervo-backup.zip");
  }
  // The password arrives after the page is shown. Waiting for it here lets callers read password()
  // at once. EXPECT is used because a function that returns a value cannot contain ASSERT.
  static std::unique_ptr<BackupRestoreSettings> openPage(test::UiFixture& ui) {
    auto page = std::make_unique<BackupRestoreSettings>(&ui.window);
    page->resize(1000, 1400);
    page->show();
    EXPECT_TRUE(waitFor([&page] { return page->password().has_value(); }));
    return page;
  }
  // The three rows together stand for the idle page; one missing row is enough to make this false.
  static bool rowsShown(BackupRestoreSettings* page) {
    return page->findChild<QWidget*>(QStringLiteral("dicePasswordRow")) &&
           page->findChild<QWidget*>(QStringLiteral("includeAttachmentsRow")) &&
           page->findChild<QWidget*>(QStringLiteral("backupFileRow"));
  }

  // Shared with the identity directory, which receives the same pointer in SetUp.
  std::shared_ptr<Account> full;
  test::CountingWakeLock wakeLock;
};

// Follows a password through three openings of the page. A proposal that was never used is not
// kept, so the second page proposes another one; the password a backup was made with is stored, so
// the third page shows it again.
TEST_F(BackupPageTest, ProposesARandomPasswordBacksUpWithAttachmentsAndProposesItAgain) {
  test::UiFixture ui(1000, 1400);
  QString first;
  {
    auto page = openPage(ui);
    first = page->password().value_or(QString());
    // The proposal has nine characters from the alphabet and is shown as the placeholder. The
    // field's own text stays empty, which keeps a proposal apart from something typed.
    EXPECT_EQ(first.size(), 9);
    for (QChar c : first) EXPECT_TRUE(QString::fromLatin1(kTanAlphabet).contains(c));
    EXPECT_EQ(page->passwordField()->lineEdit()->placeholderText(), first);
    EXPECT_TRUE(page->passwordField()->lineEdit()->text().isEmpty());
    // No archive yet: no export row, "-" for the time.
    EXPECT_EQ(labelText(page.get(), QStringLiteral("backupLastLine")),
              l10n::S::current()->backupCurrentBackup() + QStringLiteral(" -"));
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("exportBackupRow")));
  }
  // Lets work left over from the closed page run before the next page opens.
  test::UiFixture::processEvents();
  auto page = openPage(ui);
  const QString second = page->password().value_or(QString());
  EXPECT_NE(second, first);

  // A typed password, then a diced one: the dice decides, the field keeps the typed text.
  page->passwordField()->lineEdit()->setText(QStringLiteral("typed"));
  // Setting the text from code does not send Qt's textEdited signal, so the edit is handed to the
  // page directly.
  page->_onPasswordEdited(QStringLiteral("typed"));
  tap(page->findChild<QWidget*>(QStringLiteral("dicePasswordRow")));
  const QString diced = page->password().value_or(QString());
  EXPECT_NE(diced, QStringLiteral("typed"));
  EXPECT_EQ(page->passwordField()->lineEdit()->text(), QStringLiteral("typed"));

  EXPECT_FALSE(settings().getBackupIncludeAttachments());
  tap(page->findChild<QWidget*>(QStringLiteral("includeAttachmentsRow")));
  EXPECT_TRUE(settings().getBackupIncludeAttachments());
  // Gives the attachments part of the archive something to pack.
  writeFile(*store_paths::attachmentsDirectoryForAccount(guid) + QStringLiteral("/a.bin"), 10);

  tap(page->findChild<QWidget*>(QStringLiteral("backupFileRow")));
  // A small backup may end between two looks: the running state is checked while it lasts.
  ASSERT_TRUE(waitFor([&] { return page->isBackupRunning() || QFileInfo::exists(archive()); },
                      std::chrono::seconds(5)));
  if (page->isBackupRunning()) {
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("backupProgress")));
    EXPECT_FALSE(rowsShown(page.get()));
  }
  // The start has been seen above. Without that, this wait could succeed at once, before the tap
  // had any effect.
  ASSERT_TRUE(waitFor([&page] { return !page->isBackupRunning(); }, kBackupWait));
  // The rows return with a redraw, which may come after the running flag falls, so they get a wait
  // of their own.
  ASSERT_TRUE(waitFor([&page] { return rowsShown(page.get()); }));
  EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("backupProgress")));

  ASSERT_TRUE(QFileInfo::exists(archive()));
  const QString line = labelText(page.get(), QStringLiteral("backupLastLine"));
  const QString size = QString::number(QFileInfo(archive()).size());
  // The expected line is built from the archive itself: caption, modification time to the minute,
  // then the size. A file of 2048 bytes must end the line with " (2048 bytes)".
  EXPECT_TRUE(line.startsWith(
      l10n::S::current()->backupCurrentBackup() + QStringLiteral(" ") +
      QFileInfo(archive()).lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm"))))
      << line.toStdString();
  EXPECT_TRUE(line.endsWith(QStringLiteral(" (") + size + QStringLiteral(" bytes)")))
      << line.toStdString();
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("exportBackupRow")));

  // The contents are checked where the 7z program is installed. Listing with the diced password
  // ties the archive to the password shown on the page, and the comparison also fixes the order of
  // the entries.
  if (test::haveProgram(QStringLiteral("7z"))) {
    QStringList names;
    for (const auto& entry : test::list7z(archive(), diced)) names << entry.first;
    EXPECT_EQ(names, (QStringList{"db.data", "att.zip", "acc.data"}));
  }

  page.reset();
  test::UiFixture::processEvents();
  auto again = openPage(ui);
  // The backup stored the password it used, so the new page offers that one instead of drawing
  // another.
  EXPECT_EQ(again->password(), diced);
}

// Makes one good archive, exports it, then starts a backup with an empty password. The second
// backup must be refused and leave the first archive as it was.
TEST_F(BackupPageTest, AnEmptyPasswordWritesNoArchiveAndExportSuppressesTheLock) {
  test::UiFixture ui(1000, 1400);
  auto page = openPage(ui);
  // A first archive, to export and to keep.
  const QString password = page->password().value_or(QString());
  tap(page->findChild<QWidget*>(QStringLiteral("backupFileRow")));
  // Two waits, because the manager's flag tells that the work is over, while the page still has to
  // redraw its rows.
  ASSERT_TRUE(
      waitFor([] { return !BackupRestoreManager::instance().backupActive(); }, kBackupWait));
  ASSERT_TRUE(waitFor([&page] { return !page->isBackupRunning() && rowsShown(page.get()); }));
  ASSERT_TRUE(QFileInfo::exists(archive()));
  // The line holds the archive's time and size, so comparing it at the end shows whether the
  // archive was replaced.
  const QString kept = labelText(page.get(), QStringLiteral("backupLastLine"));

  LockNotingSaveDialog dialog;
  // This is the path the dialog will return, so the export has to create a copy there.
  dialog.answer = files.filePath(QStringLiteral("copy.zip"));
  tap(page->findChild<QWidget*>(QStringLiteral("exportBackupRow")));
  ASSERT_TRUE(
      waitFor([this] { return QFileInfo::exists(files.filePath(QStringLiteral("copy.zip"))); }));
  EXPECT_EQ(dialog.suppressedWhileOpen, QList<bool>{true});
  // The suppression ends after the dialog has closed, at a later turn of the event loop, hence the
  // wait.
  EXPECT_TRUE(waitFor([] { return !ApplicationState::instance().lockScreenSuppressed(); }));

  // Typed and emptied: the stored password comes back; then the empty password of a fresh store.
  page->_onPasswordEdited(QStringLiteral("x"));
  // Emptying the field falls back to the stored password, which the first backup saved.
  page->_onPasswordEdited(QString());
  EXPECT_EQ(page->password(), password);
  // Removes the stored password, so emptying the field has nothing left to fall back to. The page
  // is then opened anew over the changed store.
  ASSERT_TRUE(*runTask(settings().setCurrentBackupPassword(std::nullopt)));
  page.reset();
  test::UiFixture::processEvents();
  page = openPage(ui);
  page->_onPasswordEdited(QStringLiteral("x"));
  page->_onPasswordEdited(QString());
  // The result is an empty string, not an absent value. The rest of the test depends on it, so the
  // test stops here if it differs.
  ASSERT_EQ(page->password(), QString());

  // Capturing starts just before the tap, so messages from the earlier steps do not enter the
  // counts.
  test::LogCapture log;
  tap(page->findChild<QWidget*>(QStringLiteral("backupFileRow")));
  ASSERT_TRUE(waitFor([&page] { return !page->isBackupRunning() && rowsShown(page.get()); }));
  // The refusal must be logged exactly once as severe, and the failed outcome exactly once as a
  // warning.
  EXPECT_EQ(log.messagesAfter(LogLevel::Severe, QStringLiteral("doFullBackup: No backup password!"))
                .size(),
            1);
  EXPECT_EQ(log.messagesAfter(LogLevel::Warning, QStringLiteral("_initiateBackup: Backup failed!"))
                .size(),
            1);
  EXPECT_EQ(labelText(page.get(), QStringLiteral("backupLastLine")), kept);
}

class DoctorPageTest : public SettingsScreensTest {
 protected:
  void TearDown() override {
    // The flag lives in a singleton. Clearing it here covers a test that a failed ASSERT ended
    // early.
    ContactManager::instance().isDeduplicating = false;
    SettingsScreensTest::TearDown();
  }
  // Does not wait for the measurements; a test that needs a size waits for it itself.
  static std::unique_ptr<DoctorWidget> openPage(test::UiFixture& ui) {
    auto page = std::make_unique<DoctorWidget>(&ui.window);
    page->resize(1000, 2000);
    page->show();
    test::UiFixture::processEvents();
    return page;
  }
  // Waits call this on each look instead of keeping the pointer, so a row rebuilt by a redraw is
  // still found.
  static QWidget* row(DoctorWidget* page, const QString& name) {
    return page->findChild<QWidget*>(name);
  }
};

TEST_F(DoctorPageTest, SizesPermissionsAndTheVacuum) {
  test::UiFixture ui(1000, 2000);
  // The cache and the download file add up to 12999999 + 1 = 13000000 bytes, which is 13 MB. The
  // cache file alone would be cut down to 12, so 13 proves that both directories are counted
  // before dividing.
  writeFile(*ovGetCacheDirectory() + QStringLiteral("/big.bin"), 12999999);
  writeFile(*ovGetDownloadDirectory(guid) + QStringLiteral("/one.bin"), 1);
  // 999 bytes are less than one KB, so the log size must come out as 0.
  writeFile(*ovGetLogDirectory() + QStringLiteral("/01.log"), 999);
  // Permission states are stored before the page opens: camera granted, microphone denied, and
  // contacts left without an entry as the third case.
  ASSERT_TRUE(*runTask(PreferencesManager::instance().setBool(
      QStringLiteral("PermStatus.Permission.camera"), true)));
  ASSERT_TRUE(*runTask(PreferencesManager::instance().setBool(
      QStringLiteral("PermStatus.Permission.microphone"), false)));
  auto page = openPage(ui);
  ASSERT_TRUE(waitFor([&page] { return page->cacheSize() == 13; }));
  EXPECT_EQ(page->logSize(), 0);
  // The title follows the measured number with a redraw, so the text is waited for separately.
  ASSERT_TRUE(waitFor([&page] {
    return tileTitle(row(page.get(), QStringLiteral("clearCacheRow")))
        .endsWith(QStringLiteral(" (13 MB)"));
  }));
  EXPECT_TRUE(tileTitle(row(page.get(), QStringLiteral("clearLogsRow")))
                  .endsWith(QStringLiteral(" (0 KB)")));
  // Megabytes are whole and cut off, not rounded: 1999999 bytes would count as 1.
  const qint64 databaseBytes = QFileInfo(*env.accounts.currentDatabase->path()).size();
  EXPECT_EQ(page->databaseSize(), databaseBytes / 1000000);

  EXPECT_EQ(trailingText(row(page.get(), QStringLiteral("permissionRow_Permission.camera"))),
            QStringLiteral("✅"));
  EXPECT_EQ(trailingText(row(page.get(), QStringLiteral("permissionRow_Permission.microphone"))),
            QStringLiteral("🚫"));
  // Nothing stored means no mark and nothing to tap, which differs from a stored denial.
  QWidget* unstored = row(page.get(), QStringLiteral("permissionRow_Permission.contacts"));
  EXPECT_EQ(trailingText(unstored), QString());
  EXPECT_EQ(unstored->property("tappable"), QVariant(false));
  // Tapping a stored permission removes its entry and then its mark. The microphone entry must
  // survive, so the removal is limited to the tapped one.
  tap(row(page.get(), QStringLiteral("permissionRow_Permission.camera")));
  ASSERT_TRUE(waitFor([] {
    return !PreferencesManager::instance().containsKey(
        QStringLiteral("PermStatus.Permission.camera"));
  }));
  ASSERT_TRUE(waitFor([&page] {
    return trailingText(row(page.get(), QStringLiteral("permissionRow_Permission.camera")))
        .isEmpty();
  }));
  EXPECT_TRUE(PreferencesManager::instance().containsKey(
      QStringLiteral("PermStatus.Permission.microphone")));

  test::LogCapture log;
  tap(row(page.get(), QStringLiteral("vacuumRow")));
  ASSERT_TRUE(waitFor([&page] { return !page->isVacuuming(); }));
  // A vacuum that fails would show as a severe message with this prefix, so an empty list stands
  // for success.
  EXPECT_TRUE(
      log.messagesAfter(LogLevel::Severe, QStringLiteral("_startVacuumDatabase")).isEmpty());
  // The progress circle goes with a redraw after the flag has fallen. The null check covers a look
  // at which the row is not there.
  ASSERT_TRUE(waitFor([&page] {
    return row(page.get(), QStringLiteral("vacuumRow")) &&
           !row(page.get(), QStringLiteral("vacuumRow"))
                ->findChild<QWidget*>(QStringLiteral("doctorProgress"));
  }));

  // Clearing the logs: the next measurements show 0 KB... and the cache 0 MB.
  writeFile(*ovGetLogDirectory() + QStringLiteral("/02.log"), 5000);
  tap(row(page.get(), QStringLiteral("clearCacheRow")));
  // Each look asks for new measurements, because the size shown is the last one measured and would
  // otherwise stay at 13 after the files are gone.
  ASSERT_TRUE(waitFor([&page] {
    page->_refreshAllData();
    return page->cacheSize() == 0;
  }));
}

TEST_F(DoctorPageTest, ADeduplicationStartedElsewhereShowsItsCircleAndNoAccountMeasuresZero) {
  test::UiFixture ui(1000, 2000);
  // Set before the page is built, so the page finds a run it did not start and has to show it from
  // its first drawing.
  ContactManager::instance().isDeduplicating = true;
  {
    auto page = openPage(ui);
    QWidget* dedup = row(page.get(), QStringLiteral("deduplicateRow"));
    ASSERT_TRUE(dedup);
    EXPECT_TRUE(dedup->findChild<QWidget*>(QStringLiteral("doctorProgress")));
    EXPECT_EQ(dedup->property("tappable"), QVariant(false));
  }
  ContactManager::instance().isDeduplicating = false;

  // With an account these files would count as 3 MB and 5 KB, so the zeros below come from the
  // missing account and not from empty directories.
  writeFile(*ovGetCacheDirectory() + QStringLiteral("/big.bin"), 3000000);
  writeFile(*ovGetLogDirectory() + QStringLiteral("/01.log"), 5000);
  identity.directory->account.reset();
  test::LogCapture log;
  auto page = openPage(ui);
  // A fixed number of turns instead of waitFor: no change is expected, so there is no condition to
  // wait for, but a wrong measurement gets time to arrive.
  for (int i = 0; i < 10; ++i) test::UiFixture::processEvents();
  EXPECT_EQ(page->cacheSize(), 0);
  EXPECT_EQ(page->logSize(), 0);
  tap(row(page.get(), QStringLiteral("clearCacheRow")));
  tap(row(page.get(), QStringLiteral("clearLogsRow")));
  for (int i = 0; i < 10; ++i) test::UiFixture::processEvents();
  // Without an account the two clearing rows must do nothing, so both files are still on disk.
  EXPECT_TRUE(QFileInfo::exists(*ovGetCacheDirectory() + QStringLiteral("/big.bin")));
  EXPECT_TRUE(QFileInfo::exists(*ovGetLogDirectory() + QStringLiteral("/01.log")));
}

using HelpPageTest = SettingsScreensTest;

TEST_F(HelpPageTest, FooterOnlyWithTheProductAndLinksOpenOutside) {
  test::UiFixture ui(1000, 1400);
  // Takes the place of the system's opener and records each request in order, with "external " in
  // front of links forced outside.
  test::RecordingLauncher launcher;
  {
    HelpAndSupportSettingsWidget page(&ui.window);
    page.resize(1000, 1400);
    page.show();
    test::UiFixture::processEvents();
    auto* card = page.findChild<GroupedWidget*>(QStringLiteral("supportCard"));
    ASSERT_TRUE(card && card->footerLabel());
    EXPECT_EQ(card->footerLabel()->text(),
              QStringLiteral("You can reach our customer service at ") +
                  QString::fromUtf8(build_settings::kSupportEmail) + QStringLiteral("."));
    // Links open inside the application by default; these three are forced outside.
    tap(page.findChild<QWidget*>(QStringLiteral("faqRow")));
    tap(page.findChild<QWidget*>(QStringLiteral("customerSupportRow")));
    tap(page.findChild<QWidget*>(QStringLiteral("manualRow")));
  }
  const QString support = HelpAndSupportSettingsWidget::supportUrl();
  EXPECT_TRUE(support.startsWith(QStringLiteral("https://")));
  // Stops the test here on another count, because the entries are read by index below.
  ASSERT_EQ(launcher.opened.size(), 3);
  // The build's own pages, never a host of the machine's own name (the local run's backend
  // serves them on 127.0.0.1).
  for (const QString& opened :
       launcher.opened + QStringList{QString::fromUtf8(build_settings::kSupportEmail)}) {
    EXPECT_FALSE(opened.contains(QStringLiteral("localhost"))) << opened.toStdString();
  }
  // The first two rows lead to the same address.
  EXPECT_EQ(launcher.opened[0], QStringLiteral("external ") + support);
  EXPECT_EQ(launcher.opened[1], QStringLiteral("external ") + support);
  // The expected address goes through QUrl as well, so both sides are compared in the form QUrl
  // writes.
  EXPECT_EQ(launcher.opened[2],
            QStringLiteral("external ") +
                QUrl(ApplicationConfiguration::instance().appHelpUrl(QStringLiteral("manual")))
                    .toString());

  // The default configuration is set before the second page is built. The support card is still
  // there, but without its footer.
  ApplicationConfiguration::instance().setConfigurator(std::make_shared<DefaultConfigurator>());
  HelpAndSupportSettingsWidget plain;
  auto* card = plain.findChild<GroupedWidget*>(QStringLiteral("supportCard"));
  ASSERT_TRUE(card);
  EXPECT_FALSE(card->footerLabel());
}

TEST_F(HelpPageTest, TheLogExportSuppressesTheLockWhileTheDialogIsOpen) {
  test::UiFixture ui(1000, 1400);
  // The export shares as the application does: through the save dialog.
  installScreenPorts();
  // Runs even when an ASSERT leaves the test early. As it is declared before the dialog and the
  // page, it runs after both are destroyed.
  const auto ports = qScopeGuard([] { uninstallScreenPorts(); });
  // A log for every day, whichever day the clock reads.
  for (int day = 1; day <= 31; ++day) {
    // The day is padded to two digits: 7 gives 07.log and 31 gives 31.log.
    writeFile(*ovGetLogDirectory() + QStringLiteral("/%1.log").arg(day, 2, 10, QLatin1Char('0')),
              10);
  }
  LockNotingSaveDialog dialog;
  dialog.answer = files.filePath(QStringLiteral("exported.log"));
  HelpAndSupportSettingsWidget page(&ui.window);
  page.resize(1000, 1400);
  page.show();
  test::UiFixture::processEvents();
  tap(page.findChild<QWidget*>(QStringLiteral("exportLogRow")));
  // The dialog may open some turns after the tap; its first note shows that it did.
  ASSERT_TRUE(waitFor([&dialog] { return !dialog.suppressedWhileOpen.isEmpty(); }));
  EXPECT_EQ(dialog.suppressedWhileOpen, QList<bool>{true});
  EXPECT_TRUE(waitFor([] { return !ApplicationState::instance().lockScreenSuppressed(); }));
  EXPECT_TRUE(waitFor(
      [this] { return QFileInfo::exists(files.filePath(QStringLiteral("exported.log"))); }));
}

}  // namespace
}  // namespace mervo::maintenance_pages_test
