/*
 * Runs the path, size, emptying and copying functions against a real directory tree that lives
 * only as long as one test. The fixture redirects the platform's support, cache and temporary
 * directories into that tree, initialises the functions and sets the package name, from which the
 * expected paths are built. These settings outlive a single test, so they are undone after it. The
 * tests then compare returned paths as text and look at the disk to see what a call created, kept
 * or removed.
 */
#include "functions/file_functions.h"
#include "database/account_directories.h"
#include "database/store_paths.h"
#include "functions/errors.h"
#include "functions/guid_functions.h"
#include "functions/locale_texts.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mervo::file_functions_test {
namespace {

using test::runTask;
using test::runVoidTask;

// Makes the parent directories first, because opening a QFile for writing does not create them.
// The ASSERT leaves only this helper: the failure is recorded, but the calling test goes on. The
// file is closed when it goes out of scope, so sizes read afterwards include all the bytes.
void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

class FileFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    // The directories are replaced before ovInitFileFunctions runs, so that initialisation cannot
    // pick up those of the user running the test.
    setPlatformDirectoriesForTests(PlatformDirectories{root.filePath(QStringLiteral("support")),
                                                       root.filePath(QStringLiteral("cache")),
                                                       root.filePath(QStringLiteral("tmp"))});
    ASSERT_TRUE(runTask(ovInitFileFunctions()).value_or(false));
    store_paths::setSupportDirectory(root.filePath(QStringLiteral("support")));
    store_paths::setPackageName(QStringLiteral("net.mervo.test"));
  }
  // Runs before the fixture's members are destroyed, so the settings stop pointing into root
  // before its directory is deleted. The locale goes back to English because FileSizeTexts leaves
  // it at German.
  void TearDown() override {
    resetFileFunctionsForTests();
    setPlatformDirectoriesForTests(std::nullopt);
    store_paths::setSupportDirectory({});
    store_paths::setPackageName({});
    AppLocale::setCurrent(QStringLiteral("en"));
  }
  // Builds an expected path below the package directory. The name in it must match the one given
  // to setPackageName in SetUp, and cleanPath gives the text one form, since the tests compare
  // strings.
  QString support(const QString& relative) const {
    return QDir::cleanPath(root.filePath(QStringLiteral("support/net.mervo.test/") + relative));
  }

  // Removes its directory when destroyed. Each test has its own fixture object and so starts with
  // an empty tree.
  QTemporaryDir root;
};

// The account's UUID, without prefix and braces, names its directory: "0:{uuid}" leads to
// support/net.mervo.test/uuid/ORVDATABASES/orvano.db.
TEST_F(FileFunctionsTest, AccountLayoutOnlyForAccountGuids) {
  const QString account = ovNewGuid(GuidType::account);
  const QString uuid = ovUuidFromGuid(account);
  EXPECT_EQ(_getAppDataRootPathFor(account, QStringLiteral("ORVDATABASES")),
            support(uuid + QStringLiteral("/ORVDATABASES")));
  EXPECT_FALSE(QFileInfo::exists(support(uuid)));  // the root alone creates nothing
  EXPECT_EQ(ovGetFullPathForDatabase(account),
            support(uuid + QStringLiteral("/ORVDATABASES/orvano.db")));
  EXPECT_EQ(ovGetBackupFileName(account),
            support(uuid + QStringLiteral("/ORVBACKUPS/mervo-backup.zip")));
  EXPECT_EQ(ovGetDownloadDirectory(account), support(uuid + QStringLiteral("/ORVDOWNLOADS")));
  EXPECT_TRUE(QFileInfo(support(uuid + QStringLiteral("/ORVDOWNLOADS"))).isDir());
  const QString attachment = ovNewGuid(GuidType::none);
  EXPECT_EQ(ovNewAttachmentFilename(account, attachment),
            support(uuid + QStringLiteral("/ORVATTCHMNTS/") + ovUuidFromGuid(attachment)));
  // Without package information the package part is "unknown".
  EXPECT_EQ(ovGetLogDirectory(),
            QDir::cleanPath(root.filePath(QStringLiteral("support/unknown/logs"))));

  // A GUID of another kind yields an empty result, not a path and not an exception.
  const QString group = ovNewGuid(GuidType::group);
  EXPECT_FALSE(_getAppDataRootPathFor(group, QStringLiteral("ORVDATABASES")));
  EXPECT_FALSE(ovGetFullPathForDatabase(group));
  EXPECT_FALSE(ovGetAttachmentsDirectory(group));
  // Here the account is valid and the name is refused: from uuid/ORVDOWNLOADS, "../../x" would
  // climb out of the account's own directory.
  EXPECT_FALSE(ovNewDownloadFilename(account, QStringLiteral("../../x")));

  // Without initialisation even a valid account has no path. TearDown resets once more, so a
  // repeated reset has to be harmless.
  resetFileFunctionsForTests();
  EXPECT_FALSE(ovGetAttachmentsDirectory(account));
}

// Unlike the account paths, which come back empty, this function throws MervoError, both for a bad
// name and when nothing is initialised.
TEST_F(FileFunctionsTest, TemporaryFilenameStaysInTheCache) {
  const QString guid = ovNewGuid(GuidType::none);
  EXPECT_EQ(
      ovNewTemporaryFilename(guid),
      QDir::toNativeSeparators(root.filePath(QStringLiteral("cache/")) + ovUuidFromGuid(guid)));
  // The name ".." contains no separator, so looking for slashes alone would not catch it.
  for (const QString& bad : {QStringLiteral("../evil"), QStringLiteral("a/b"),
                             QStringLiteral("/etc/passwd"), QStringLiteral("..")}) {
    EXPECT_THROW(ovNewTemporaryFilename(bad), MervoError) << bad.toStdString();
  }
  resetFileFunctionsForTests();
  EXPECT_THROW(ovNewTemporaryFilename(guid), MervoError);
}

TEST_F(FileFunctionsTest, FileSizeTexts) {
  AppLocale::setCurrent(QStringLiteral("en"));
  const std::vector<std::pair<qint64, QString>> cases = {
      {0, QStringLiteral("0 B")},
      {999, QStringLiteral("999 B")},
      {1'500, QStringLiteral("2 KB")},
      {2'500, QStringLiteral("2 KB")},  // half-even
      {1'000'000, QStringLiteral("1 MB")},
      {1'234'567, QStringLiteral("1.23 MB")},
      {1'500'000, QStringLiteral("1.5 MB")},
      {2'000'000, QStringLiteral("2 MB")},
      {2'000'000'000, QStringLiteral("2 GB")},
      {1'234'000'000'000, QStringLiteral("1.23 TB")},
      {3'000'000'000'000'000, QStringLiteral("3 PB")},
      {1'000'000'000'000'000'000, QStringLiteral("1,000 PB")},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(_filesize(bytes), text) << bytes;
  }
  AppLocale::setCurrent(QStringLiteral("de"));
  EXPECT_EQ(_filesize(1'500'000), QStringLiteral("1,5 MB"));
}

TEST_F(FileFunctionsTest, DirectorySizesAndEmptying) {
  const QString cache = *ovGetCacheDirectory();
  writeFile(cache + QStringLiteral("/a"), QByteArray(10, 'a'));
  writeFile(cache + QStringLiteral("/sub/b"), QByteArray(32, 'b'));
  QFile::link(cache + QStringLiteral("/a"), cache + QStringLiteral("/link"));
  // 10 bytes in a plus 32 in sub/b: subdirectories count, while following the link to a would give
  // 52.
  EXPECT_EQ(runTask(getCacheDirectorySize()), 42);
  EXPECT_EQ(runTask(getDirectorySize(std::nullopt)), 0);

  ASSERT_TRUE(runVoidTask(ovEmptyCacheDirectory()));
  EXPECT_TRUE(QFileInfo(cache).isDir());
  // System is in the filter because QDir otherwise leaves out links whose target is gone, and the
  // link made above could be left behind unnoticed.
  EXPECT_TRUE(
      QDir(cache).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));

  // Emptying the logs removes the directory itself, whereas the cache and download directories
  // stay and lose only their contents. The path returned afterwards is still the same.
  const QString logs = *ovGetLogDirectory();
  writeFile(logs + QStringLiteral("/day.log"), "x");
  ASSERT_TRUE(runVoidTask(ovEmptyLogDirectory()));
  EXPECT_FALSE(QFileInfo::exists(logs));
  EXPECT_EQ(ovGetLogDirectory(), logs);

  const QString account = ovNewGuid(GuidType::account);
  const QString downloads = *ovGetDownloadDirectory(account);
  writeFile(downloads + QStringLiteral("/x"), "12345");
  EXPECT_EQ(runTask(getDownloadDirectorySize(account)), 5);
  ASSERT_TRUE(runVoidTask(ovEmptyDownloadDirectory(account)));
  EXPECT_TRUE(QFileInfo(downloads).isDir());
  EXPECT_TRUE(QDir(downloads).isEmpty());

  const QString attachments = *ovGetAttachmentsDirectory(account);
  writeFile(attachments + QStringLiteral("/y"), "1");
  ASSERT_TRUE(runVoidTask(deleteAttachmentsDirectory(account)));
  EXPECT_FALSE(QFileInfo::exists(attachments));
}

TEST_F(FileFunctionsTest, WritesAndCopiesStreams) {
  const QString cache = *ovGetCacheDirectory();
  const QString path = cache + QStringLiteral("/buffer");
  ASSERT_TRUE(runTask(ovWriteBufferToFile(QByteArray("hello"), path)).value_or(false));
  QFile in(path);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  const auto copy = runTask(ovCopyStreamToTempFile(&in, std::nullopt));
  // The outer optional tells whether the task completed, the inner one whether there is a path;
  // both are needed before the double dereference below.
  ASSERT_TRUE(copy && *copy);
  QFile out(**copy);
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  EXPECT_EQ(out.readAll(), QByteArray("hello"));
  // With true as the last argument the copy is appended: the first call creates the target with 5
  // bytes, the second brings it to 10.
  EXPECT_TRUE(runTask(ovCopyFile(path, path + QStringLiteral("2"), true)).value_or(false));
  EXPECT_TRUE(runTask(ovCopyFile(path, path + QStringLiteral("2"), true)).value_or(false));
  EXPECT_EQ(QFileInfo(path + QStringLiteral("2")).size(), 10);
  // The parent directory "no" does not exist. The default of true makes a task that ends without a
  // value fail here, so the call has to complete and answer false.
  EXPECT_FALSE(runTask(ovWriteBufferToFile(QByteArray("x"), cache + QStringLiteral("/no/such")))
                   .value_or(true));
}

}  // namespace
}  // namespace mervo::file_functions_test
