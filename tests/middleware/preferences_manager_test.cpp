/*
 * Checks a typed key-value store that keeps its entries in a JSON file, using real files in a
 * folder of the fixture's. A restart is imitated by resetting the singleton onto the same path and
 * initializing it again, so whatever is read afterwards must have reached the disk. Other cases
 * delete, block or damage the file between calls and judge by its presence or content whether the
 * store wrote, skipped a write or set the file aside. The setters' tasks are run to completion,
 * and their result tells whether the value was stored.
 */
#include "middleware/preferences/preferences_manager.h"
#include "support/file_modes.h"
#include "support/store_fixture.h"
#include "support/task_helpers.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace mervo::preferences_manager_test {
namespace {

using test::runTask;

class PreferencesManagerTest : public ::testing::Test {
 protected:
  PreferencesManager& prefs() { return PreferencesManager::instance(); }
  // Drops what the manager holds in memory but leaves the file in place, so a second call reads
  // back what was written after the first.
  void reload() {
    prefs().resetForTests(env.path(QStringLiteral("prefs.json")));
    test::runVoidTask(prefs().initialize());
  }
  test::StoreEnvironment env;
};

TEST_F(PreferencesManagerTest, EachKindSurvivesARestartWithItsType) {
  // Held for the whole case, so that the 0600 check at the end can't pass merely because the
  // process has a strict umask.
  const test::PermissiveUmask umask;
  reload();
  EXPECT_TRUE(*runTask(prefs().setBool(QStringLiteral("useFirebase"), true)));
  // Far above 2^53, the limit up to which a double holds every integer. Near this value doubles
  // lie 256 apart, so a detour through one would change the last digits.
  EXPECT_TRUE(*runTask(prefs().setInt(QStringLiteral("LastRefreshDate"), 1700000000123456789)));
  // A whole number on purpose: without a stored type, 1280 could come back as an integer.
  EXPECT_TRUE(*runTask(prefs().setDouble(QStringLiteral("kWindowWidth"), 1280.0)));
  EXPECT_TRUE(*runTask(prefs().setString(QStringLiteral("kAppFont"), QStringLiteral("Grüße ✓"))));
  EXPECT_TRUE(*runTask(prefs().setString(QStringLiteral("empty"), QString())));
  reload();
  EXPECT_EQ(prefs().getBool(QStringLiteral("useFirebase")), true);
  EXPECT_EQ(prefs().getInt(QStringLiteral("LastRefreshDate")), 1700000000123456789);
  EXPECT_EQ(prefs().getDouble(QStringLiteral("kWindowWidth")), 1280.0);
  EXPECT_EQ(prefs().getString(QStringLiteral("kAppFont")), QStringLiteral("Grüße ✓"));
  EXPECT_EQ(prefs().getString(QStringLiteral("empty")), QString());
  // A double stays a double and an integer an integer.
  EXPECT_FALSE(prefs().getInt(QStringLiteral("kWindowWidth")));
  EXPECT_FALSE(prefs().getDouble(QStringLiteral("LastRefreshDate")));
  EXPECT_FALSE(prefs().getString(QStringLiteral("useFirebase")));
  // Keys are case-sensitive.
  EXPECT_FALSE(prefs().getBool(QStringLiteral("usefirebase")));
  EXPECT_EQ(test::fileMode(env.path(QStringLiteral("prefs.json"))), 0600);
}

TEST_F(PreferencesManagerTest, RemovedAndUnsetKeysReadAsAbsent) {
  reload();
  EXPECT_FALSE(prefs().getString(QStringLiteral("never")));
  EXPECT_FALSE(prefs().getBool(QStringLiteral("never")));
  // Removing a key that was never set counts as success.
  EXPECT_TRUE(*runTask(prefs().removeEntry(QStringLiteral("never"))));
  EXPECT_TRUE(*runTask(prefs().setInt(QStringLiteral("k"), 1)));
  EXPECT_TRUE(*runTask(prefs().removeEntry(QStringLiteral("k"))));
  // The key must be gone from the file too, not just from memory.
  reload();
  EXPECT_FALSE(prefs().getInt(QStringLiteral("k")));
}

TEST_F(PreferencesManagerTest, InitializeLoadsOnce) {
  reload();
  EXPECT_TRUE(*runTask(prefs().setString(QStringLiteral("a"), QStringLiteral("1"))));
  // A second initialize does not read the file again.
  QFile::remove(env.path(QStringLiteral("prefs.json")));
  test::runVoidTask(prefs().initialize());
  // With the file deleted, a second read would have found nothing, so the value comes from memory.
  EXPECT_EQ(prefs().getString(QStringLiteral("a")), QStringLiteral("1"));
}

// Every write replaces and syncs the file: a value it already holds is not written again, unless
// an earlier write failed and the file may lack it.
TEST_F(PreferencesManagerTest, AnUnchangedValueIsWrittenAgainOnlyAfterAFailedWrite) {
  reload();
  const QString file = env.path(QStringLiteral("prefs.json"));
  EXPECT_TRUE(*runTask(prefs().setString(QStringLiteral("a"), QStringLiteral("1"))));
  // Deleting the file makes writes visible: it reappears only if the store writes again.
  QFile::remove(file);
  EXPECT_TRUE(*runTask(prefs().setString(QStringLiteral("a"), QStringLiteral("1"))));
  EXPECT_FALSE(QFile::exists(file)) << "the same value again is no write";
  EXPECT_TRUE(*runTask(prefs().setString(QStringLiteral("a"), QStringLiteral("2"))));
  EXPECT_TRUE(QFile::exists(file));

  // A file where the folder should be: the write fails, the value stays in memory only.
  const QString blocker = env.path(QStringLiteral("blocker"));
  {
    QFile blocking(blocker);
    ASSERT_TRUE(blocking.open(QIODevice::WriteOnly));
  }
  // The parent of this path is a regular file, so no folder can be made there and the write has to
  // fail.
  const QString blocked = blocker + QStringLiteral("/prefs.json");
  prefs().resetForTests(blocked);
  test::runVoidTask(prefs().initialize());
  EXPECT_FALSE(*runTask(prefs().setString(QStringLiteral("a"), QStringLiteral("3"))));
  ASSERT_TRUE(QFile::remove(blocker));
  EXPECT_TRUE(*runTask(prefs().setString(QStringLiteral("a"), QStringLiteral("3"))));
  // The folder did not exist either once the blocker was removed, so the store creates it before
  // writing.
  EXPECT_TRUE(QFile::exists(blocked)) << "the value the failed write lost is written now";
}

TEST_F(PreferencesManagerTest, ADamagedFileIsSetAsideNotOverwritten) {
  {
    // The inner scope closes the file, so its content is on disk before the reload reads it.
    QFile file(env.path(QStringLiteral("prefs.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"values\": [broken");
  }
  reload();
  EXPECT_FALSE(prefs().getString(QStringLiteral("a")));
  // This write creates a new file under the usual name; the checks below make sure it left the
  // damaged bytes untouched in the copy.
  EXPECT_TRUE(*runTask(prefs().setString(QStringLiteral("a"), QStringLiteral("1"))));
  const QStringList aside =
      QDir(env.dir.path()).entryList({QStringLiteral("prefs.json.damaged-*")}, QDir::Files);
  ASSERT_EQ(aside.size(), 1);
  QFile kept(env.path(aside.first()));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("{\"values\": [broken"));
}

TEST_F(PreferencesManagerTest, ADeeplyNestedFileIsSetAsideLikeADamagedOne) {
  {
    QFile file(env.path(QStringLiteral("prefs.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The brackets balance, so unlike the broken text above this is complete JSON. What stands out
    // is the depth of 200,000 arrays, which could exhaust the stack of a parser that recurses once
    // per level.
    file.write("{\"values\":{\"a\":{\"type\":\"String\",\"value\":" + QByteArray(200'000, '[') +
               QByteArray(200'000, ']') + "}}}");
  }
  reload();
  EXPECT_FALSE(prefs().getString(QStringLiteral("a")));
  EXPECT_EQ(
      QDir(env.dir.path()).entryList({QStringLiteral("prefs.json.damaged-*")}, QDir::Files).size(),
      1);
}

}  // namespace
}  // namespace mervo::preferences_manager_test
