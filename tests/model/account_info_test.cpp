/*
 * Checks how account entries are split between two stores and put together again. The guids and
 * account ids lie as one JSON text in the preferences, while an entry's AES key and IV lie in the
 * secure storage under names made from its guid. Saving writes the keys first and the list last;
 * loading reads the list first and then, if asked, checks and loads the keys. The registry keeps
 * its entries in order, and the first one is the primary account, so many tests compare orders of
 * guids. Fakes stand in for both stores, and a fake clock for the waiting.
 */
#include "model/account_info.h"

#include "functions/functions.h"
#include "support/fake_clock.h"
#include "support/fake_identity_services.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"

#include <gtest/gtest.h>

namespace mervo::account_info_test {
namespace {

const QString kA = QStringLiteral("0:{aaaaaaaa-0000-4000-8000-000000000001}");
const QString kB = QStringLiteral("0:{bbbbbbbb-0000-4000-8000-000000000002}");
const QString kC = QStringLiteral("0:{cccccccc-0000-4000-8000-000000000003}");

// Builds an entry whose key and IV repeat the first letter of the account id, so a test can tell
// whose key it got: "B1" gives 32 times 'B' as key and 16 times 'B' as IV. The id must not be
// empty, as at(0) needs a character.
std::shared_ptr<AccountInfo> entry(const QString& guid, const QString& accountId,
                                   bool withCrypto = true) {
  auto info = std::make_shared<AccountInfo>(guid);
  info->setAccountId(accountId);
  if (withCrypto) {
    info->setLocalCrypto(AesCrypto(QByteArray(32, accountId.at(0).toLatin1()),
                                   QByteArray(16, accountId.at(0).toLatin1())));
  }
  return info;
}

// Lists the guids as the map iterates over them, which is the order that decides the primary
// account.
QStringList order(const AccountInfoMap& map) {
  QStringList guids;
  for (const auto& [guid, info] : map) guids << guid;
  return guids;
}

class AccountInfoTest : public ::testing::Test {
 protected:
  // The fake secure storage refuses writes without a storage key, so the tests start with one and
  // take it away where the refusal matters.
  AccountInfoTest() { services.secureStorage->hasStorageKey = true; }

  QString accountInfos() const { return services.preferences->values.value("AccountInfos"); }

  // Declared before the registry, so the fake services are in place when the registry is
  // constructed and are destroyed after it.
  test::IdentityServicesFixture services;
  AccountInfoHandler registry;
};

TEST_F(AccountInfoTest, EntryJsonAndStorageNames) {
  const auto info = entry(kA, QStringLiteral("ABC123"));
  EXPECT_EQ(toJsonText(info->toJson()),
            QStringLiteral(R"({"guid":"0:{aaaaaaaa-0000-4000-8000-000000000001}",)"
                           R"("accountId":"ABC123"})"));
  // An entry without an account id writes null; the field is not left out.
  EXPECT_EQ(
      toJsonText(AccountInfo(kB).toJson()),
      QStringLiteral(R"({"guid":"0:{bbbbbbbb-0000-4000-8000-000000000002}","accountId":null})"));
  const AccountInfo back = AccountInfo::fromJson(info->toJson());
  EXPECT_EQ(back.guid(), kA);
  EXPECT_EQ(back.accountId(), QStringLiteral("ABC123"));
  // The JSON holds no key material, so an entry read from it has no crypto until its keys are
  // loaded.
  EXPECT_FALSE(back.localCrypto());
  // The guid is required: reading an entry without one throws, where a missing account id is
  // accepted.
  EXPECT_THROW(AccountInfo::fromJson(Json{{"accountId", "x"}}), JsonReadError);

  // The "0:" and the braces drop out of the entry names. A guid without them, such as "plain", is
  // used as it stands.
  EXPECT_EQ(info->keyEntryName(),
            QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001._corvalith"));
  EXPECT_EQ(info->ivEntryName(), QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001._lunebrace"));
  EXPECT_EQ(AccountInfo(QStringLiteral("plain")).keyEntryName(),
            QStringLiteral("plain._corvalith"));
}

TEST_F(AccountInfoTest, SaveAndLoadKeys) {
  const auto info = entry(kA, QStringLiteral("A1"));
  ASSERT_TRUE(*test::runTask(info->saveMyCrypto()));
  EXPECT_EQ(services.secureStorage->values.value(info->keyEntryName()),
            ovByteListToBase64String(QByteArray(32, 'A')));
  EXPECT_EQ(services.secureStorage->values.value(info->ivEntryName()),
            ovByteListToBase64String(QByteArray(16, 'A')));
  // The key is written before the IV, and both go in as Base64 text.
  EXPECT_EQ(services.secureStorage->log,
            (QStringList{"set " + info->keyEntryName(), "set " + info->ivEntryName()}));

  AccountInfo loaded(kA);
  ASSERT_TRUE(*test::runTask(loaded.loadMyCrypto()));
  EXPECT_EQ(loaded.localCrypto()->key(), QByteArray(32, 'A'));
  EXPECT_EQ(loaded.localCrypto()->iv(), QByteArray(16, 'A'));

  test::LogCapture logs;
  // With the IV gone only half of the pair is left. Loading then fails as a whole and keeps the
  // crypto that the entry had before.
  services.secureStorage->values.remove(info->ivEntryName());
  AccountInfo missing(kA);
  missing.setLocalCrypto(AesCrypto(QByteArray(32, 'z'), QByteArray(16, 'z')));
  EXPECT_FALSE(*test::runTask(missing.loadMyCrypto()));
  EXPECT_EQ(missing.localCrypto()->key(), QByteArray(32, 'z'));  // unchanged
  EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("loadMyCrypto: no local crypto!")), 1);

  // No IV: nothing is written.
  services.secureStorage->log.clear();
  AccountInfo noIv(kB);
  noIv.setLocalCrypto(AesCrypto(QByteArray(32, 'k'), std::nullopt));
  EXPECT_FALSE(*test::runTask(noIv.saveMyCrypto()));
  EXPECT_TRUE(services.secureStorage->log.isEmpty());

  // Without a storage key the secure storage refuses the writes, and that is a failure.
  services.secureStorage->hasStorageKey = false;
  EXPECT_FALSE(*test::runTask(info->saveMyCrypto()));
}

TEST_F(AccountInfoTest, FailingIvWriteIsAFailure) {
  const auto info = entry(kA, QStringLiteral("A1"));
  // The key goes in before the IV is refused; half a pair still counts as a failure.
  services.secureStorage->failingWrites << info->ivEntryName();
  EXPECT_FALSE(*test::runTask(info->saveMyCrypto()));
}

TEST_F(AccountInfoTest, LoadMergesIntoTheRegistryInOrder) {
  registry.addAccount(entry(kA, QStringLiteral("A-old")));
  registry.addAccount(entry(kC, QStringLiteral("C1")));
  // The text replaces A, adds B and does not mention C. B carries an unknown field, which is
  // ignored.
  services.preferences->values["AccountInfos"] =
      QStringLiteral(R"({"accountInfoMap":{"%1":{"guid":"%1","accountId":"A-new"},)"
                     R"("%2":{"guid":"%2","accountId":"B1","extra":true}}})")
          .arg(kA, kB);
  const AccountInfoMap result = *test::runTask(registry.loadAccountInfoMap(false));
  // A keeps its place though its entry is replaced, C stays without being in the text, and B is
  // appended.
  EXPECT_EQ(order(result), (QStringList{kA, kC, kB}));
  EXPECT_EQ(registry.accountInfoWithGuid(kA)->accountId(), QStringLiteral("A-new"));
  EXPECT_FALSE(registry.accountInfoWithGuid(kA)->localCrypto());  // the loaded entry
  EXPECT_EQ(registry.firstAccountGuid(), kA);
  EXPECT_EQ(registry.primaryAccountId(), QStringLiteral("A-new"));
  EXPECT_TRUE(services.secureStorage->log.isEmpty());

  // The order survives a save and a load into a fresh registry.
  for (const auto& [guid, info] : registry.accountInfoMap()) {
    // The entries that came from the text have no keys, and a save stops at an entry without them,
    // so they get some here.
    info->setLocalCrypto(AesCrypto(QByteArray(32, 'k'), QByteArray(16, 'i')));
  }
  ASSERT_TRUE(*test::runTask(registry.saveAccountInfoMap()));
  AccountInfoHandler fresh;
  EXPECT_EQ(order(*test::runTask(fresh.loadAccountInfoMap(false))), (QStringList{kA, kC, kB}));
}

// The guids stand in the text as C, A, B on purpose: a reader that sorted the keys of the JSON
// object would give A, B, C and make another account the primary one.
TEST_F(AccountInfoTest, FreshRegistryTakesTheDocumentOrder) {
  services.preferences->values["AccountInfos"] =
      QStringLiteral(
          R"({"accountInfoMap":{"%1":{"guid":"%1"},"%2":{"guid":"%2"},"%3":{"guid":"%3"}}})")
          .arg(kC, kA, kB);
  EXPECT_EQ(order(*test::runTask(registry.loadAccountInfoMap(false))), (QStringList{kC, kA, kB}));
}

TEST_F(AccountInfoTest, ReplacingAnEntryKeepsItsPosition) {
  registry.addAccount(entry(kA, QStringLiteral("A1")));
  registry.addAccount(entry(kB, QStringLiteral("B1")));
  const auto replacement = entry(kA, QStringLiteral("A2"));
  // addAccount gives back the entry that is now registered, not the one it replaced.
  EXPECT_EQ(registry.addAccount(replacement), replacement);
  EXPECT_EQ(order(registry.accountInfoMap()), (QStringList{kA, kB}));
  EXPECT_EQ(registry.primaryAccountId(), QStringLiteral("A2"));
  EXPECT_EQ(registry.removeAccountWithGuid(kA), replacement);
  // Removing an unknown guid is no error and gives a null pointer.
  EXPECT_EQ(registry.removeAccountWithGuid(kA), nullptr);
  EXPECT_FALSE(registry.hasAccountWithGuid(kA));
  EXPECT_EQ(registry.firstAccountGuid(), kB);
  registry.removeAccountWithGuid(kB);
  EXPECT_FALSE(registry.firstAccountGuid());
  EXPECT_FALSE(registry.primaryAccountId());
}

TEST_F(AccountInfoTest, BrokenOrMissingTextLeavesTheRegistry) {
  registry.addAccount(entry(kA, QStringLiteral("A1")));
  // No text is stored yet: the load leaves the registry as it is and returns it.
  EXPECT_EQ(order(*test::runTask(registry.loadAccountInfoMap(true))), QStringList{kA});
  EXPECT_TRUE(services.secureStorage->log.isEmpty());  // no key work without a text

  // The texts fail at different depths: no map, no JSON, an array in place of the map, and a
  // second entry without a guid. In the last one "x" could be read, yet it is not added: a text is
  // merged as a whole or not at all. The stored text stays untouched too.
  for (const char* text : {"{}", "not json", R"({"accountInfoMap":[]})",
                           R"({"accountInfoMap":{"x":{"guid":"x"},"y":{"accountId":"1"}}})"}) {
    SCOPED_TRACE(text);
    test::LogCapture logs;
    services.preferences->values["AccountInfos"] = QString::fromLatin1(text);
    EXPECT_EQ(order(*test::runTask(registry.loadAccountInfoMap(true))), QStringList{kA});
    EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("initAccountInfoMap: error: ")), 1);
    EXPECT_TRUE(services.secureStorage->log.isEmpty());
    EXPECT_EQ(services.preferences->values["AccountInfos"], QString::fromLatin1(text));
  }
}

TEST_F(AccountInfoTest, SaveWritesKeysBeforeTheList) {
  AccountInfoHandler empty;
  // An empty registry is saved as an empty map, and checking or loading the keys of no accounts
  // succeeds.
  ASSERT_TRUE(*test::runTask(empty.saveAccountInfoMap()));
  EXPECT_EQ(accountInfos(), QStringLiteral(R"({"accountInfoMap":{}})"));
  EXPECT_TRUE(*test::runTask(empty.checkAllAccountsKeys()));
  EXPECT_TRUE(*test::runTask(empty.loadAllAccountsKeys()));

  registry.addAccount(entry(kA, QStringLiteral("A1")));
  registry.addAccount(entry(kB, QStringLiteral("B1")));
  ASSERT_TRUE(*test::runTask(registry.saveAccountInfoMap()));
  EXPECT_EQ(accountInfos(),
            QStringLiteral(R"({"accountInfoMap":{"%1":{"guid":"%1","accountId":"A1"},)"
                           R"("%2":{"guid":"%2","accountId":"B1"}}})")
                .arg(kA, kB));
  // Two accounts with a key and an IV each make four entries.
  EXPECT_EQ(services.secureStorage->values.size(), 4);
}

TEST_F(AccountInfoTest, SaveStopsAtTheFirstEntryWithoutKeys) {
  services.preferences->values["AccountInfos"] = QStringLiteral("previous");
  // A comes first and has no keys, so the save ends before it reaches B, and the list in the
  // preferences stays as it was.
  registry.addAccount(entry(kA, QStringLiteral("A1"), /*withCrypto=*/false));
  registry.addAccount(entry(kB, QStringLiteral("B1")));
  test::LogCapture logs;
  EXPECT_FALSE(*test::runTask(registry.saveAccountInfoMap()));
  EXPECT_EQ(accountInfos(), QStringLiteral("previous"));
  EXPECT_TRUE(services.secureStorage->values.isEmpty());  // B was not written either
  EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("saveLocalCrypto: no local crypto!")), 1);
  EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("\tFAILED!!")), 1);
  EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("saveAccountInfoMap: could not save keys")),
            1);
}

TEST_F(AccountInfoTest, FailingSecureStorageWriteKeepsThePreference) {
  services.preferences->values["AccountInfos"] = QStringLiteral("previous");
  registry.addAccount(entry(kA, QStringLiteral("A1")));
  services.secureStorage->failingWrites << registry.accountInfoWithGuid(kA)->keyEntryName();
  // The list is written only after the keys of its accounts, so it never names an account whose
  // keys were refused.
  EXPECT_FALSE(*test::runTask(registry.saveAccountInfoMap()));
  EXPECT_EQ(accountInfos(), QStringLiteral("previous"));

  // Before the application password is given, no write succeeds.
  services.secureStorage->failingWrites.clear();
  services.secureStorage->hasStorageKey = false;
  EXPECT_FALSE(*test::runTask(registry.saveAccountInfoMap()));
  EXPECT_EQ(accountInfos(), QStringLiteral("previous"));
}

TEST_F(AccountInfoTest, MissingIvMakesCheckTakeTenAttempts) {
  test::FakeClock clock;
  const auto info = entry(kA, QStringLiteral("A1"));
  // The key entry exists and the IV entry does not, so the check cannot succeed however long it
  // waits.
  services.secureStorage->values[info->keyEntryName()] = QStringLiteral("a2V5");

  test::LogCapture logs;
  std::optional<bool> result;
  // The coroutine gets its data as parameters, not as captures: the shared pointer is copied into
  // its frame and keeps the entry alive while it waits. The result it writes to is declared before
  // the task.
  auto run = [](std::shared_ptr<AccountInfo> info, std::optional<bool>* out) -> QCoro::Task<> {
    *out = co_await info->checkMyKeys();
  };
  auto task = run(info, &result);
  int seconds = 0;
  // Each step lets one pause of the check run out. The bound of 20 makes a check that does not end
  // fail at the ASSERT below; the loop could otherwise run forever.
  while (!result && seconds < 20) {
    clock.advance(std::chrono::seconds(1));
    ++seconds;
  }
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
  EXPECT_EQ(seconds, 10);  // the pause follows the tenth attempt too
  EXPECT_EQ(logs.count(LogLevel::Info, QStringLiteral("checkMyKeys: Next try (")), 10);
  EXPECT_TRUE(logs.contains(QStringLiteral("checkMyKeys: Next try (9) ...")));
  // Only the IV entry is asked: the key entry is looked at once the IV is there.
  EXPECT_EQ(services.secureStorage->log.count("has " + info->ivEntryName()), 10);
  EXPECT_EQ(services.secureStorage->log.count("has " + info->keyEntryName()), 0);
}

TEST_F(AccountInfoTest, LoadWithKeysChecksAndLoadsEveryAccount) {
  test::FakeClock clock;
  const auto a = entry(kA, QStringLiteral("A1"));
  const auto b = entry(kB, QStringLiteral("B1"));
  ASSERT_TRUE(*test::runTask(a->saveMyCrypto()));
  ASSERT_TRUE(*test::runTask(b->saveMyCrypto()));
  // Removed after both saves, so A has just a key while B is complete.
  services.secureStorage->values.remove(a->ivEntryName());  // A is broken
  services.preferences->values["AccountInfos"] =
      QStringLiteral(R"({"accountInfoMap":{"%1":{"guid":"%1"},"%2":{"guid":"%2"}}})").arg(kA, kB);

  test::LogCapture logs;
  std::optional<AccountInfoMap> result;
  auto run = [](AccountInfoHandler* registry, std::optional<AccountInfoMap>* out) -> QCoro::Task<> {
    *out = co_await registry->loadAccountInfoMap(true);
  };
  auto task = run(&registry, &result);
  // The check of A uses up its ten attempts before the load goes on, so the clock has to be moved
  // by hand; 20 steps leave room for that.
  for (int i = 0; i < 20 && !result; ++i) clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(result);
  EXPECT_EQ(logs.count(LogLevel::Warning, QStringLiteral("checkAccountsKeys: Failed for ") + kA),
            1);
  EXPECT_EQ(logs.count(LogLevel::Warning,
                       QStringLiteral("initAccountInfoMap: checkAccountsKeys failed for at least 1 "
                                      "account!")),
            1);
  EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("loadAccountsKeys: Loading crypto for ") +
                                             kA + QStringLiteral(" failed!")),
            1);
  EXPECT_EQ(
      logs.count(LogLevel::Warning, QStringLiteral("initAccountInfoMap: loadAccountsKeys failed!")),
      1);
  // The failed check is just a warning, and loading is tried all the same. A ends without crypto,
  // and its failure does not keep B from getting its keys.
  EXPECT_FALSE(registry.accountInfoWithGuid(kA)->localCrypto());
  EXPECT_EQ(registry.accountInfoWithGuid(kB)->localCrypto()->key(), QByteArray(32, 'B'));
}

TEST_F(AccountInfoTest, DeleteKeysRemovesBothEntriesOfEveryAccount) {
  registry.addAccount(entry(kA, QStringLiteral("A1")));
  registry.addAccount(entry(kB, QStringLiteral("B1")));
  ASSERT_TRUE(*test::runTask(registry.saveAccountKeys()));
  ASSERT_TRUE(test::runVoidTask(registry.deleteAccountKeys()));
  EXPECT_TRUE(services.secureStorage->values.isEmpty());
  const auto a = registry.accountInfoWithGuid(kA);
  // The log is not cleared after the save, whose four writes take the positions 0 to 3. The
  // deletions start at 4, with the key and the IV of the first account.
  EXPECT_EQ(services.secureStorage->log.mid(4, 2),
            (QStringList{"delete " + a->keyEntryName(), "delete " + a->ivEntryName()}));
}

}  // namespace
}  // namespace mervo::account_info_test
