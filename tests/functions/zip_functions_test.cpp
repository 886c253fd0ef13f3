/*
 * Tests packing and unpacking of zip archives against real files. The tests build an archive,
 * mostly with the functions under test, unpack it into a folder that is new to the test, and
 * compare the files found there with what went in. Refusals are checked twice: by the result,
 * error text or log line, and by what did or did not reach the disk. The zip functions return
 * tasks, which runTask runs to their end; the star in front of it takes out the result. Two tests
 * also need the programs 7z and python3.
 */
#include "functions/zip_functions.h"
#include "support/files_under.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"
#include "support/test_paths.h"
#include "support/zip_helpers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mervo::zip_functions_test {
namespace {

using test::filesUnder;
using test::runTask;

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The test framework builds a new fixture for each test, so each has its own temporary directory,
// and short names such as x or out.zip cannot meet files from another test.
class ZipFunctionsTest : public ::testing::Test {
 protected:
  QString path(const QString& relative) const { return dir.filePath(relative); }
  QTemporaryDir dir;
};

TEST_F(ZipFunctionsTest, EntriesArePackedInOrderWithAes256AndReadBack) {
  ASSERT_TRUE(test::haveProgram(QStringLiteral("7z")));
  writeFile(path(QStringLiteral("in/big.data")), QByteArray(300000, 'b'));
  writeFile(path(QStringLiteral("in/second.zip")), QByteArray("zz"));
  // An entry takes its bytes from the file given second or, where that path is empty, from the
  // byte array given third.
  std::vector<ZipEntrySource> entries{
      {QStringLiteral("first.data"), path(QStringLiteral("in/big.data")), std::nullopt},
      {QStringLiteral("second.zip"), path(QStringLiteral("in/second.zip")), std::nullopt},
      {QStringLiteral("third.data"), QString(), QByteArray("from memory")}};
  const QString archive = path(QStringLiteral("out.zip"));
  ASSERT_TRUE(*runTask(zipEntriesToArchive(entries, archive, QStringLiteral("pw ü"))));

  const auto listed = test::list7z(archive, QStringLiteral("pw ü"));
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].first, QStringLiteral("first.data"));
  EXPECT_EQ(listed[1].first, QStringLiteral("second.zip"));
  EXPECT_EQ(listed[2].first, QStringLiteral("third.data"));
  for (const auto& [name, method] : listed) EXPECT_TRUE(method.contains(QStringLiteral("AES-256")));

  // third.data is named in the last argument, so its bytes come back in result.kept and it is not
  // written to the folder x with the others.
  const auto result = *runTask(unzipArchive(
      path(QStringLiteral("x")), archive, QStringLiteral("pw ü"), {QStringLiteral("third.data")}));
  EXPECT_EQ(result.code, kZipOk);
  EXPECT_EQ(result.kept.value(QStringLiteral("third.data")), QByteArray("from memory"));
  EXPECT_EQ(filesUnder(path(QStringLiteral("x"))),
            (QStringList{QStringLiteral("first.data"), QStringLiteral("second.zip")}));
  EXPECT_EQ(readFile(path(QStringLiteral("x/first.data"))), QByteArray(300000, 'b'));

  // The capture starts only here, so the count covers the call with the wrong password alone: it
  // must give false and log exactly one warning.
  test::LogCapture logs;
  EXPECT_FALSE(*runTask(
      ovUnzipArchiveToDirectory(path(QStringLiteral("y")), archive, QStringLiteral("wrong"))));
  EXPECT_EQ(logs.count(LogLevel::Warning,
                       QStringLiteral("ovUnzipArchiveToDirectory: Could not process archive!")),
            1);
}

TEST_F(ZipFunctionsTest, AnArchiveThatExpandsBeyondTheLimitsIsRefused) {
  // 64 MiB of zeros pack into some 64 KB: a small archive that would fill the disk.
  const QString bomb = path(QStringLiteral("bomb.zip"));
  ASSERT_TRUE(*runTask(zipEntriesToArchive(
      {{QStringLiteral("zeros.bin"), QString(), QByteArray(64 << 20, '\0')}}, bomb, std::nullopt)));
  ASSERT_LT(QFileInfo(bomb).size(), 1 << 20);
  // The ratio's error is the measure of the work: it is raised while the entry expands, past
  // the floor, not after all of it.
  const auto refused = *runTask(unzipArchive(path(QStringLiteral("x")), bomb, std::nullopt, {}));
  EXPECT_EQ(refused.code, kZipError);
  EXPECT_EQ(refused.error, QStringLiteral("entry expands more than 100 times: zeros.bin"));
  EXPECT_TRUE(filesUnder(path(QStringLiteral("x"))).isEmpty());

  // The entry's size and the total, counted as the bytes come, with small limits.
  QByteArray noise(3000, Qt::Uninitialized);
  // These bytes vary and compress far less than zeros do, so that the size limits below stop the
  // unpacking and not the expansion ratio.
  for (qsizetype i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919 + i / 13) & 0xff);
  const QString archive = path(QStringLiteral("two.zip"));
  ASSERT_TRUE(*runTask(zipEntriesToArchive({{QStringLiteral("a"), QString(), noise.left(1500)},
                                            {QStringLiteral("b"), QString(), noise.mid(1500)}},
                                           archive, std::nullopt)));
  UnzipLimits small;
  // Entry a has 1500 bytes, more than the 1000 allowed, so the very first entry fails and y must
  // hold no partly written file.
  small.maxEntryBytes = 1000;
  auto result =
      *runTask(unzipArchive(path(QStringLiteral("y")), archive, std::nullopt, {}, 16 << 20, small));
  EXPECT_EQ(result.error, QStringLiteral("entry too large: a"));
  EXPECT_TRUE(filesUnder(path(QStringLiteral("y"))).isEmpty());
  small = UnzipLimits();
  // Entry a brings the total to 1500 and is kept. Entry b would raise it to 3000, beyond 2000, so
  // unpacking fails there, and a stays in z as the only file.
  small.maxTotalBytes = 2000;
  result =
      *runTask(unzipArchive(path(QStringLiteral("z")), archive, std::nullopt, {}, 16 << 20, small));
  EXPECT_EQ(result.error, QStringLiteral("archive expands beyond 2000 bytes"));
  EXPECT_EQ(filesUnder(path(QStringLiteral("z"))), QStringList{QStringLiteral("a")});
}

TEST_F(ZipFunctionsTest, AnEntryOfAnUnknownEncryptionIsRefusedBeforeItIsOpened) {
  // Found by the fuzzer: libzip leaked the reader of such an entry.
  const QString archive =
      test::sourceDir() + QStringLiteral("/tests/fuzz/corpus/backup_zip/unknown-encryption");
  const auto result =
      *runTask(unzipArchive(path(QStringLiteral("x")), archive, QStringLiteral("pw"), {}));
  EXPECT_EQ(result.code, kZipError);
  EXPECT_EQ(result.error, QStringLiteral("entry encrypted with an unknown method: db.data"));
}

TEST_F(ZipFunctionsTest, FilesKeepTheirBaseNames) {
  writeFile(path(QStringLiteral("a/one.txt")), "1");
  writeFile(path(QStringLiteral("b/two.txt")), "2");
  const QString archive = path(QStringLiteral("files.zip"));
  ASSERT_TRUE(*runTask(
      ovZipFilesToArchive({path(QStringLiteral("a/one.txt")), path(QStringLiteral("b/two.txt"))},
                          archive, QStringLiteral("secret"))));
  ASSERT_TRUE(*runTask(
      ovUnzipArchiveToDirectory(path(QStringLiteral("out")), archive, QStringLiteral("secret"))));
  EXPECT_EQ(filesUnder(path(QStringLiteral("out"))),
            (QStringList{QStringLiteral("one.txt"), QStringLiteral("two.txt")}));
}

TEST_F(ZipFunctionsTest, ADirectoryIsPackedWithRelativePaths) {
  writeFile(path(QStringLiteral("att/x/1.bin")), "1");
  writeFile(path(QStringLiteral("att/2.bin")), "2");
  const QString archive = path(QStringLiteral("att.zip"));
  ASSERT_TRUE(*runTask(ovZipDirectoryToArchive(path(QStringLiteral("att")), archive)));
  // The archive exists by now, so the same call fails; with true as the last argument it replaces
  // the file and succeeds.
  EXPECT_FALSE(*runTask(ovZipDirectoryToArchive(path(QStringLiteral("att")), archive)));
  EXPECT_TRUE(*runTask(ovZipDirectoryToArchive(path(QStringLiteral("att")), archive, true)));
  ASSERT_TRUE(*runTask(ovUnzipArchiveToDirectory(path(QStringLiteral("back")), archive)));
  // The names start below att, so the folder's own name does not appear in them.
  EXPECT_EQ(filesUnder(path(QStringLiteral("back"))),
            (QStringList{QStringLiteral("2.bin"), QStringLiteral("x/1.bin")}));
}

TEST_F(ZipFunctionsTest, AnEntryThatLeavesTheTargetIsRefused) {
  ASSERT_TRUE(test::haveProgram(QStringLiteral("python3")));
  // a..b.txt would stay inside the target, yet it is refused like the others: the expected check
  // is stricter than the resolved path alone requires.
  const QString names[] = {QStringLiteral("../evil.txt"), QStringLiteral("a..b.txt"),
                           QStringLiteral("/tmp/absolute-evil.txt"),
                           QStringLiteral("sub/../../evil.txt")};
  for (const QString& name : names) {
    const QString archive = path(QStringLiteral("crafted.zip"));
    // Each round starts without the archive of the round before, so a refusal belongs to the name
    // under test.
    QFile::remove(archive);
    ASSERT_TRUE(test::writeZipWithNames(archive, {QStringLiteral("good.txt"), name}));
    test::LogCapture logs;
    EXPECT_FALSE(*runTask(ovUnzipArchiveToDirectory(path(QStringLiteral("target")), archive)))
        << name.toStdString();
    EXPECT_EQ(logs.count(LogLevel::Warning,
                         QStringLiteral("ovUnzipArchiveToDirectory: Possible injection attempt!")),
              1)
        << name.toStdString();
    // Seen from target, both ../evil.txt and sub/../../evil.txt would land at this path.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("evil.txt"))));
  }
  EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/absolute-evil.txt")));
}

}  // namespace
}  // namespace mervo::zip_functions_test
