/*
 * Derives keys with Argon2id and compares them with the reference library, then runs the secure
 * storage over the preference store: entries, password checks, deletion and password changes. The
 * storage is one shared instance that holds its current crypto in memory, while the entries live
 * in the preferences. Resetting it therefore plays a restart, after which nothing can be written
 * until a password is set or verified with keep. A prepared derivation is shared state too:
 * deriving the same password takes it, so the order of calls matters.
 */
#include "middleware/secure_storage.h"
#include "database/database_manager.h"
#include "functions/functions.h"
#include "middleware/preferences/account_preferences.h"
#include "middleware/preferences/preferences_manager.h"
#include "support/log_capture.h"
#include "support/store_fixture.h"
#include "support/task_helpers.h"

#include <QDir>
#include <QFile>
#include <QThreadPool>

#include <argon2.h>

#include <gtest/gtest.h>

namespace mervo::secure_storage_test {
namespace {

using test::runTask;

constexpr auto kDerivationBound = std::chrono::seconds(60);

// Waits for the task and returns the derivation's own optional, which callers must still check. A
// derivation prepared for the same password is used up by this call.
std::optional<AesCrypto> derive(const QString& password) {
  return *runTask(deriveApplicationPasswordCrypto(password), kDerivationBound);
}

// Reference result: Argon2id with 3 passes, 19000 KiB of memory and 4 lanes. The library refuses
// salts shorter than 8 bytes, and the password's own bytes make up the salt, so shorter passwords
// cannot be compared this way.
QByteArray libargon2(const QByteArray& password, const QByteArray& salt, int length) {
  QByteArray out(length, '\0');
  EXPECT_EQ(argon2id_hash_raw(3, 19000, 4, password.constData(), std::size_t(password.size()),
                              salt.constData(), std::size_t(salt.size()), out.data(),
                              std::size_t(length)),
            ARGON2_OK);
  return out;
}

class SecureStorageTest : public ::testing::Test {
 protected:
  void SetUp() override { storage().resetForTests(); }
  SecureStorage& storage() { return SecureStorage::instance(); }
  bool set(const QString& key, const QString& value) {
    return *runTask(storage().setString(key, value), kDerivationBound);
  }
  // An entry stored as an empty string comes back as an optional holding empty text; a missing
  // entry comes back as no value.
  std::optional<QString> get(const QString& key) { return *runTask(storage().getString(key)); }
  bool setPassword(const QString& password) {
    return *runTask(storage().setNewApplicationPassword(password), kDerivationBound);
  }
  // With keep, a matching password's crypto becomes the storage's current one and marks it
  // verified. Without keep, the check answers yes or no and changes neither. A wrong password
  // leaves the current crypto in place either way.
  bool verify(const QString& password, bool keep) {
    return *runTask(storage().verifyApplicationPassword(password, keep), kDerivationBound);
  }

  test::StoreEnvironment env;
};

TEST(ApplicationPasswordCryptoTest, EqualsLibargon2ForPasswordsOfEightBytesOrMore) {
  const QString password = QStringLiteral("Passwört-42");
  const QByteArray p = password.toUtf8();
  QByteArray s = p;
  // Descending by unsigned value: C3 B6, the two UTF-8 bytes of the umlaut, come first, then w t s
  // s r a P 4 2 and the hyphen. Where char is signed, a plain comparison would put those two last
  // and give another salt.
  std::sort(s.begin(), s.end(), [](char a, char b) { return uchar(a) > uchar(b); });
  const auto crypto = derive(password);
  ASSERT_TRUE(crypto);
  EXPECT_EQ(crypto->key(), libargon2(p, s, 32));
  // The IV comes from a second run with the roles swapped: sorted bytes as password, password
  // bytes as salt, 16 bytes out.
  EXPECT_EQ(*crypto->iv(), libargon2(s, p, 16));
  EXPECT_NE(crypto->key().left(16), *crypto->iv());
}

TEST(ApplicationPasswordCryptoTest, ShortAndEmptyPasswordsDeriveAKeyAndAnIv) {
  // Six bytes and none lie below the library's minimum salt length, so there is no reference value
  // and the output sizes are checked instead.
  for (const QString& password : {QStringLiteral("123456"), QString()}) {
    const auto crypto = derive(password);
    ASSERT_TRUE(crypto) << password.toStdString();
    EXPECT_EQ(crypto->key().size(), 32);
    EXPECT_EQ(crypto->iv()->size(), 16);
  }
  // The salt is the sorted password, but the password input differs.
  EXPECT_NE(derive(QStringLiteral("abcdef"))->key(), derive(QStringLiteral("fedcba"))->key());
}

TEST(ApplicationPasswordCryptoTest, APreparedDerivationServesOnlyThePasswordItWasStartedFor) {
  struct Case {
    QString prepared;
    QString checked;
  };
  const Case cases[] = {
      {QStringLiteral("preset password"), QStringLiteral("preset password")},
      {QStringLiteral("preset password"), QStringLiteral("another one")},
      // Same length, one byte apart; and a prefix.
      {QStringLiteral("preset password"), QStringLiteral("preset passwore")},
      {QStringLiteral("preset password"), QStringLiteral("preset")},
  };
  for (const Case& c : cases) {
    // Derived before the preparation: placed after it, this call would take the prepared
    // derivation and leave none for the check below.
    const auto expected = derive(c.checked);
    ASSERT_TRUE(expected);
    prepareApplicationPasswordCrypto(c.prepared);
    const auto crypto = derive(c.checked);
    ASSERT_TRUE(crypto) << c.checked.toStdString();
    EXPECT_EQ(crypto->key(), expected->key()) << c.checked.toStdString();
    EXPECT_EQ(*crypto->iv(), *expected->iv()) << c.checked.toStdString();
  }
}

TEST(ApplicationPasswordCryptoTest, PreparingTheSamePasswordAgainKeepsTheDerivationUnderWay) {
  const QString preset = QStringLiteral("preset password");
  const QByteArray key(32, 'k');
  const QByteArray iv(16, 'i');
  // A prepared outcome tells the kept derivation from a fresh one.
  prepareDerivedApplicationPasswordCryptoForTests(preset, key, iv);
  // Has no effect for the same password. Starting over would yield the real Argon2id key, and the
  // comparison with the filler bytes would fail.
  prepareApplicationPasswordCrypto(preset);
  const auto kept = derive(preset);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->key(), key);
  EXPECT_EQ(*kept->iv(), iv);
  // Another password replaces it.
  prepareDerivedApplicationPasswordCryptoForTests(preset, key, iv);
  prepareApplicationPasswordCrypto(QStringLiteral("another one"));
  const auto fresh = derive(preset);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->key(), key);
}

TEST(ApplicationPasswordCryptoTest,
     APreparedDerivationsProgressFinishesAndItsCheckTakesItsOutcome) {
  const QString preset = QStringLiteral("preset password");
  const auto expected = derive(preset);
  ASSERT_TRUE(expected);
  // The check took the last one: none is prepared.
  EXPECT_FALSE(preparedApplicationPasswordDerivation());
  prepareApplicationPasswordCrypto(preset);
  auto progress = preparedApplicationPasswordDerivation();
  ASSERT_TRUE(progress);
  EXPECT_GT(progress->startedNs, 0);
  // Waits for the result without claiming it. The derive below claims it, which is why no prepared
  // derivation is left at the end.
  progress->done.waitForFinished();
  EXPECT_TRUE(progress->done.isFinished());
  const auto crypto = derive(preset);
  ASSERT_TRUE(crypto);
  EXPECT_EQ(crypto->key(), expected->key());
  EXPECT_EQ(crypto->iv(), expected->iv());
  EXPECT_FALSE(preparedApplicationPasswordDerivation());
}

TEST(ApplicationPasswordCryptoTest, APreparedDerivationFinishedAheadStillCompletesOnALaterTurn) {
  const auto expected = derive(QStringLiteral("preset password"));
  prepareApplicationPasswordCrypto(QStringLiteral("preset password"));
  ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60'000));
  auto check = deriveApplicationPasswordCrypto(QStringLiteral("preset password"));
  // The result already exists, yet the task must not complete inside the call, so a caller sees
  // the same order of events as with a slow derivation.
  EXPECT_FALSE(check.isReady());
  const auto crypto = *runTask(std::move(check), kDerivationBound);
  ASSERT_TRUE(crypto);
  EXPECT_EQ(crypto->key(), expected->key());
}

TEST_F(SecureStorageTest, NothingIsWrittenBeforeAPasswordIsSet) {
  test::LogCapture logs;
  // Without a password there is no crypto, so the write must fail and be logged once, leaving no
  // entry behind in plain text.
  EXPECT_FALSE(set(QStringLiteral("k"), QStringLiteral("v")));
  EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("_desktopSetString: No crypto!")), 1);
  EXPECT_FALSE(*runTask(storage().hasString(QStringLiteral("k"))));
  EXPECT_FALSE(get(QStringLiteral("k")));
}

TEST_F(SecureStorageTest, EntriesAreBase64OfTheCipherTextAndOnlyTheCheckEntryTellsAWrongPassword) {
  ASSERT_TRUE(setPassword(QStringLiteral("first password")));
  ASSERT_TRUE(set(QStringLiteral("entry"), QStringLiteral("the value")));
  ASSERT_TRUE(set(QStringLiteral("empty"), QString()));
  // Read straight from the preferences: an empty value is stored as an empty string, without
  // encryption, and still counts as present.
  EXPECT_EQ(PreferencesManager::instance().getString(QStringLiteral("empty")), QString());
  EXPECT_EQ(get(QStringLiteral("empty")), QString());
  const QString stored = *PreferencesManager::instance().getString(QStringLiteral("entry"));
  // Key and IV both follow from the password, so a freshly derived crypto reproduces the stored
  // text exactly.
  const auto crypto = derive(QStringLiteral("first password"));
  EXPECT_EQ(stored,
            ovByteListToBase64String(crypto->encryptFromString(QStringLiteral("the value"))));

  EXPECT_TRUE(verify(QStringLiteral("first password"), false));
  EXPECT_FALSE(verify(QStringLiteral("second password"), false));
  EXPECT_FALSE(storage().isVerified());
  // Either way the first password's crypto stayed current.
  EXPECT_EQ(get(QStringLiteral("entry")), QStringLiteral("the value"));

  // Kept, a wrong password is not verified and does not become the crypto: nothing is written
  // under it, and the first password's entries still open.
  EXPECT_FALSE(verify(QStringLiteral("second password"), true));
  EXPECT_FALSE(storage().isVerified());
  ASSERT_TRUE(set(QStringLiteral("later"), QStringLiteral("written after")));
  EXPECT_EQ(get(QStringLiteral("entry")), QStringLiteral("the value"));
  // The entry written after the failed attempt opens below, which shows that it was encrypted
  // under the first password, not the second.
  EXPECT_TRUE(verify(QStringLiteral("first password"), true));
  EXPECT_TRUE(storage().isVerified());
  EXPECT_EQ(get(QStringLiteral("later")), QStringLiteral("written after"));
}

TEST_F(SecureStorageTest, AWrongPasswordAtStartLeavesTheStorageLocked) {
  ASSERT_TRUE(setPassword(QStringLiteral("right")));
  ASSERT_TRUE(set(QStringLiteral("entry"), QStringLiteral("the value")));
  storage().resetForTests();  // a new start: no crypto yet
  // Unlike a wrong password during a session, this one finds no earlier crypto to stay with, so
  // the storage has none afterwards.
  EXPECT_FALSE(verify(QStringLiteral("wrong"), true));
  EXPECT_FALSE(storage().hasCrypto());
  EXPECT_FALSE(set(QStringLiteral("entry"), QStringLiteral("overwritten")));
  EXPECT_TRUE(verify(QStringLiteral("right"), true));
  EXPECT_EQ(get(QStringLiteral("entry")), QStringLiteral("the value"));
}

TEST_F(SecureStorageTest, AfterDeletingThePasswordItNoLongerVerifies) {
  ASSERT_TRUE(setPassword(QStringLiteral("secret")));
  EXPECT_TRUE(*runTask(storage().deleteApplicationPassword()));
  EXPECT_FALSE(verify(QStringLiteral("secret"), true));
  EXPECT_TRUE(*runTask(storage().deleteString(QStringLiteral("never there"))));
}

TEST_F(SecureStorageTest, AChangeOfPasswordReEncryptsEveryGivenAccount) {
  ASSERT_TRUE(setPassword(QStringLiteral("old password")));
  const QString a = test::newAccountGuid();
  const QString b = test::newAccountGuid();
  const AesCrypto cryptoA = test::testCrypto(1);
  const AesCrypto cryptoB = test::testCrypto(2);
  ASSERT_TRUE(*runTask(storage().saveAccountCrypto(a, cryptoA)));
  ASSERT_TRUE(*runTask(storage().saveAccountCrypto(b, cryptoB)));
  EXPECT_TRUE(PreferencesManager::instance()
                  .getString(*ovUuidFromAccountGuid(a) + QStringLiteral("._corvalith"))
                  .has_value());

  // An account whose entries are missing stops the change before anything is written.
  const QString missing = test::newAccountGuid();
  const auto before = PreferencesManager::instance().getString(SecureStorage::accountKeyEntry(a));
  // The account without entries stands between the two good ones. If the change wrote each account
  // in turn, the first would already be encrypted anew when the failure is met, and the comparison
  // below would show it.
  EXPECT_FALSE(
      *runTask(storage().changeApplicationPassword(QStringLiteral("new password"), {a, missing, b}),
               kDerivationBound));
  EXPECT_EQ(PreferencesManager::instance().getString(SecureStorage::accountKeyEntry(a)), before);
  EXPECT_TRUE(verify(QStringLiteral("old password"), true));

  ASSERT_TRUE(*runTask(storage().changeApplicationPassword(QStringLiteral("new password"), {a, b}),
                       kDerivationBound));
  EXPECT_FALSE(verify(QStringLiteral("old password"), false));
  EXPECT_TRUE(verify(QStringLiteral("new password"), true));
  const auto loadedA = *runTask(storage().loadAccountCrypto(a));
  const auto loadedB = *runTask(storage().loadAccountCrypto(b));
  ASSERT_TRUE(loadedA && loadedB);
  EXPECT_EQ(loadedA->key(), cryptoA.key());
  EXPECT_EQ(loadedA->iv(), cryptoA.iv());
  EXPECT_EQ(loadedB->key(), cryptoB.key());
  EXPECT_EQ(loadedB->iv(), cryptoB.iv());
}

// Every secure entry of the accounts, as the preference store holds it.
QMap<QString, std::optional<QString>> storedEntries(const QStringList& guids) {
  // The optional keeps a missing entry apart from an empty one, so an entry that appears during a
  // failed change also breaks equality. Two accounts give 2 * 3 + 1 = 7 entries.
  QMap<QString, std::optional<QString>> entries;
  for (const QString& guid : guids) {
    for (const QString& key :
         {SecureStorage::accountKeyEntry(guid), SecureStorage::accountIvEntry(guid),
          SecureStorage::backupPasswordEntry(guid)}) {
      entries.insert(key, PreferencesManager::instance().getString(key));
    }
  }
  // The check entry belongs to the snapshot: if it alone moved to the new password, that password
  // would verify but not open the account entries.
  entries.insert(QString::fromLatin1(SecureStorage::kVerificationEntry),
                 PreferencesManager::instance().getString(
                     QString::fromLatin1(SecureStorage::kVerificationEntry)));
  return entries;
}

TEST_F(SecureStorageTest, APasswordChangeIsAllOrNothingAndTakesTheBackupPasswordAlong) {
  ASSERT_TRUE(setPassword(QStringLiteral("old password")));
  const QString a = test::newAccountGuid();
  const QString b = test::newAccountGuid();  // no backup password
  ASSERT_TRUE(*runTask(storage().saveAccountCrypto(a, test::testCrypto(1))));
  ASSERT_TRUE(*runTask(storage().saveAccountCrypto(b, test::testCrypto(2))));
  ASSERT_TRUE(set(SecureStorage::backupPasswordEntry(a), QStringLiteral("backup pw")));
  const auto before = storedEntries({a, b});
  // True if the password verifies and the entries open to their original values. It verifies with
  // keep, so a successful call also makes that password's crypto current, which the loads depend
  // on; a failed check returns before them. Account b must still have no backup entry, so the
  // change may not create one.
  auto readableUnder = [&](const QString& password) {
    if (!verify(password, true)) return false;
    const auto loadedA = *runTask(storage().loadAccountCrypto(a));
    const auto loadedB = *runTask(storage().loadAccountCrypto(b));
    return loadedA && loadedA->key() == test::testCrypto(1).key() &&
           loadedA->iv() == test::testCrypto(1).iv() && loadedB &&
           loadedB->key() == test::testCrypto(2).key() &&
           get(SecureStorage::backupPasswordEntry(a)) == QStringLiteral("backup pw") &&
           !PreferencesManager::instance().containsKey(SecureStorage::backupPasswordEntry(b));
  };

  // The preference file cannot be replaced: the one write of the change fails.
  const QString file = PreferencesManager::instance().storageFile();
  ASSERT_TRUE(QFile::remove(file));
  // A directory with a child now occupies the file's path, so the preference file cannot be
  // written there until it is removed.
  ASSERT_TRUE(QDir().mkpath(file + QStringLiteral("/blocked")));
  test::LogCapture logs;
  EXPECT_FALSE(*runTask(storage().changeApplicationPassword(QStringLiteral("new password"), {a, b}),
                        kDerivationBound));
  // With the file gone, the preferences answer from memory, so this shows that the failed change
  // left no new values there either.
  EXPECT_EQ(storedEntries({a, b}), before);
  EXPECT_TRUE(readableUnder(QStringLiteral("old password")));
  EXPECT_FALSE(verify(QStringLiteral("new password"), false));

  // A key written while the file fails is not reported as stored, and leaves the pair as it was.
  EXPECT_FALSE(*runTask(storage().saveAccountCrypto(a, test::testCrypto(3))));
  EXPECT_EQ(storedEntries({a, b}), before);

  ASSERT_TRUE(QDir(file).removeRecursively());
  ASSERT_TRUE(*runTask(storage().changeApplicationPassword(QStringLiteral("new password"), {a, b}),
                       kDerivationBound));
  EXPECT_TRUE(readableUnder(QStringLiteral("new password")));
  EXPECT_FALSE(verify(QStringLiteral("old password"), false));
  // And so after a restart, from the file.
  PreferencesManager::instance().resetForTests(file);
  storage().resetForTests();
  EXPECT_TRUE(readableUnder(QStringLiteral("new password")));
  // The capture spans the failed change, the successful one and the restart; the backup password
  // must not appear in their messages.
  for (const QString& message : logs.messages()) {
    EXPECT_FALSE(message.contains(QStringLiteral("backup pw"))) << message.toStdString();
  }
}

TEST_F(SecureStorageTest, TheCheckIsNeededOnceAccountsExist) {
  EXPECT_FALSE(storage().requiresApplicationPasswordVerification());
  // Neither a password nor a reset comes between the two questions, so the answer follows the
  // presence of accounts at the time of the call.
  env.accounts.accounts = true;
  EXPECT_TRUE(storage().requiresApplicationPasswordVerification());
}

TEST(AccountPreferencesTest, TheDocumentLivesInTheAccountsDatabase) {
  test::StoreEnvironment env;
  // Not yet tied to an account: writing reports failure, while reading simply gives an empty text.
  AccountPreferences unbound;
  EXPECT_FALSE(*runTask(unbound.setString(QStringLiteral("{}"))));
  EXPECT_EQ(*runTask(unbound.getString()), QString());

  AccountPreferences prefs;
  ASSERT_TRUE(*runTask(prefs.initializeWithAccount(test::testAccountInfo(test::newAccountGuid()))));
  EXPECT_EQ(*runTask(prefs.getString()), QString());
  ASSERT_TRUE(*runTask(prefs.setString(QStringLiteral(R"({"kHasPasscode":true})"))));
  EXPECT_EQ(*runTask(prefs.getString()), QStringLiteral(R"({"kHasPasscode":true})"));

  AccountPreferences none;
  EXPECT_FALSE(*runTask(none.initializeWithAccount(AccountInfo(QStringLiteral("not an account")))));
}

}  // namespace
}  // namespace mervo::secure_storage_test
