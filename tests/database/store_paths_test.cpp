/*
 * Checks that an account guid yields a path below the support directory and package name only in
 * its canonical form, and that refused guids leave no folder behind.
 */
#include "database/store_paths.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mervo::store_paths_test {
namespace {

TEST(StorePathsTest, OnlyACanonicalAccountGuidNamesAFolder) {
  const QTemporaryDir support;
  store_paths::setSupportDirectory(support.path());
  store_paths::setPackageName(QStringLiteral("net.mervo.test"));
  const QString account = QStringLiteral("0:{11111111-1111-4111-8111-111111111111}");
  EXPECT_EQ(
      store_paths::attachmentsDirectoryForAccount(account),
      support.path() +
          QStringLiteral("/net.mervo.test/11111111-1111-4111-8111-111111111111/ORVATTCHMNTS"));
  // Covers parent and absolute paths, a guid too short, another number before the colon, no prefix
  // or braces, and empty braces.
  for (const char* guid : {"0:{../../escaped}", "0:{..}", "0:{/tmp/x}", "0:{a}",
                           "6:{11111111-1111-4111-8111-111111111111}",
                           "11111111-1111-4111-8111-111111111111", "0:{}"}) {
    EXPECT_FALSE(store_paths::databasePathForAccount(QString::fromLatin1(guid))) << guid;
  }
  // The accepted account's package folder is the sole entry, so no refused guid added one beside
  // it.
  EXPECT_EQ(QDir(support.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("net.mervo.test")});
  EXPECT_FALSE(QDir(support.path() + QStringLiteral("/../escaped")).exists());
  // Both settings outlast this test, while the temporary directory does not, so they are cleared
  // for whatever runs next.
  store_paths::setSupportDirectory({});
  store_paths::setPackageName({});
}

}  // namespace
}  // namespace mervo::store_paths_test
