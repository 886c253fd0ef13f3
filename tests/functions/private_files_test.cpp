/*
 * Checks on a real temporary folder that private folders get mode 0700 and private files 0600, and
 * that a file's content is replaced as a whole or not at all. The modes are read back from the
 * file system, and each test holds a PermissiveUmask while it runs.
 */
#include "functions/private_files.h"

#include "support/file_modes.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mervo::private_files_test {
namespace {

using test::fileMode;

TEST(PrivateFilesTest, FoldersAreMadeOwnerOnlyAndExistingOnesKeepTheirModes) {
  const test::PermissiveUmask umask;
  const QTemporaryDir dir;
  // QTemporaryDir makes its folder owner-only, so it is widened first; otherwise the later check
  // for 0755 could not show that an existing parent is left alone.
  ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755)));
  const QString deep = dir.filePath(QStringLiteral("a/b/c"));
  ASSERT_TRUE(makePrivateDirectory(deep));
  for (const char* made : {"a", "a/b", "a/b/c"}) {
    EXPECT_EQ(fileMode(dir.filePath(QString::fromLatin1(made))), 0700) << made;
  }
  EXPECT_EQ(fileMode(dir.path()), 0755);
  EXPECT_TRUE(makePrivateDirectory(deep));  // exists: true, unchanged

  const QString file = dir.filePath(QStringLiteral("plain"));
  QFile(file).open(QIODevice::WriteOnly);
  // A plain file in the way, at the end of the path or within it, is a failure, as is an empty
  // path.
  EXPECT_FALSE(makePrivateDirectory(file));
  EXPECT_FALSE(makePrivateDirectory(file + QStringLiteral("/below")));
  EXPECT_FALSE(makePrivateDirectory(QString()));
}

TEST(PrivateFilesTest, FilesAppearOwnerOnlyAndOnlyWhenComplete) {
  const test::PermissiveUmask umask;
  const QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("secret.json"));
  ASSERT_TRUE(writePrivateFileAtomically(path, "first"));
  EXPECT_EQ(fileMode(path), 0600);
  // A wider file is replaced by an owner-only one.
  ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions(0x6644)));
  ASSERT_TRUE(writePrivateFileAtomically(path, "second"));
  EXPECT_EQ(fileMode(path), 0600);

  {
    // Leaving the block without commit() discards the new content, so "second" must survive and no
    // temporary file may remain, hidden ones included.
    QSaveFile unfinished(path);
    ASSERT_TRUE(openPrivateSaveFile(unfinished));
    unfinished.write("half");
  }
  QFile kept(path);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("second"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("secret.json")});

  QString error;
  // Missing parent folders are not created here; the write fails and fills in the error text.
  EXPECT_FALSE(writePrivateFileAtomically(dir.filePath(QStringLiteral("no/such/x")), "x", &error));
  EXPECT_FALSE(error.isEmpty());
}

TEST(PrivateFilesTest, TheMaskMakesLibraryFilesOwnerOnly) {
  const test::PermissiveUmask restoresTheMask;
  restrictFileCreationMask();
  const QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("made-by-a-library"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));  // 0666 less the mask
  EXPECT_EQ(fileMode(path), 0600);
}

}  // namespace
}  // namespace mervo::private_files_test
