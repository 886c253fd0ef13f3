/*
 * Checks replaceFile(source, target) on real files in a temporary directory: the target takes over
 * the source's content, the source path is gone afterwards, and a missing source makes the call
 * fail with the target unchanged.
 */
#include "functions/replace_file.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mervo::replace_file_test {
namespace {

void writeFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return file.readAll();
}

TEST(ReplaceFileTest, ReplacesAnExistingTargetInOneStep) {
  QTemporaryDir dir;
  const QString source = dir.filePath(QStringLiteral("new.tmp"));
  const QString target = dir.filePath(QStringLiteral("file ü.bin"));
  writeFile(target, "old");
  writeFile(source, "new");
  ASSERT_TRUE(replaceFile(source, target));
  EXPECT_EQ(readFile(target), QByteArray("new"));
  EXPECT_FALSE(QFile::exists(source));

  // The call above consumed source, so it is written again; this time the target does not exist
  // yet, and the call must still succeed.
  writeFile(source, "again");
  EXPECT_TRUE(replaceFile(source, dir.filePath(QStringLiteral("fresh"))));
  EXPECT_FALSE(replaceFile(dir.filePath(QStringLiteral("missing")), target));
  EXPECT_EQ(readFile(target), QByteArray("new"));
}

}  // namespace
}  // namespace mervo::replace_file_test
