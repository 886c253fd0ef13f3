/*
 * Checks how an account is read from and written to JSON, how a new one is created and turned into
 * its registration record, and how its keys are put to use. The JSON tests work on one golden
 * file, where the order of the keys counts as much as their content. Methods that return tasks are
 * run to their end through the helpers in test, and the result is unwrapped before it is looked
 * at. The tests on additional info share a fixture whose account encrypts records for itself and
 * takes them back in, so every receive call builds on the state left by the calls before it.
 */
#include "model/account.h"

#include "functions/guid_functions.h"
#include "model/company_info.h"
#include "model/identity_test_util.h"
#include "security/aes_crypto.h"
#include "security/crypto_error.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"

#include "net/mervo/pb/account.pb.h"
#include "net/mervo/pb/key.pb.h"
#include "net/mervo/pb/tenant.pb.h"

#include <gtest/gtest.h>

namespace mervo::account_test {
namespace {

namespace pb = net::mervo::pb;

// Both carry the 0:{ prefix that NewAccount expects of an account GUID. They differ so that the
// two sides of a key agreement can be told apart.
const QString kMe = QStringLiteral("0:{11111111-1111-4111-8111-111111111111}");
const QString kPeer = QStringLiteral("0:{22222222-2222-4222-8222-222222222222}");

// The keys come out in the iteration order of the object and are not sorted, so comparing two
// results checks the order as well as the presence of the keys.
std::vector<std::string> keysOf(const Json& json) {
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(AccountJsonTest, GoldenHasContactKeysThenTheFourOfAccount) {
  const Json golden = test::readModelGolden("account_full.json");
  const auto account = Account::fromJson(golden);
  // Both sides go through toJsonBytes, so whitespace in the golden file does not matter, while key
  // order and the written form of the values do.
  EXPECT_EQ(toJsonBytes(account->toJson()), toJsonBytes(golden));
  EXPECT_EQ(account->managementStatus(), AccountManagementStatus::managed);
  EXPECT_EQ(account->backupPasstoken(), QStringLiteral("bp-7f3a"));
  EXPECT_EQ(account->companyInfo()->name(), QStringLiteral("ACME"));
  EXPECT_EQ(account->keyPairMap().begin()->first, OVKeyType::rsa);

  const Json contactJson = Contact(kMe).toJson();
  std::vector<std::string> expected = keysOf(contactJson);
  // The contact part is taken from a live Contact, so a contact field added or dropped stops the
  // test here, before the longer list comparisons. With the four keys appended below, the expected
  // list has 43 + 4 = 47 entries.
  ASSERT_EQ(expected.size(), 43u);
  for (const char* key : {"keyPairMap", "managementStatus", "backupPasstoken", "companyInfo"}) {
    expected.push_back(key);
  }
  EXPECT_EQ(keysOf(golden), expected);

  // A bare account writes every key, null included.
  const Account bare(kMe, OVKeyPairMap());
  const Json bareJson = bare.toJson();
  EXPECT_EQ(keysOf(bareJson), expected);
  // An empty key map has to be written as {} and not as null, because the account reader rejects a
  // null keyPairMap.
  EXPECT_EQ(bareJson["keyPairMap"], Json::object());
  EXPECT_TRUE(bareJson["managementStatus"].is_null());
  EXPECT_TRUE(bareJson["companyInfo"].is_null());
}

TEST(AccountJsonTest, ReaderIsStricterThanContacts) {
  const Json golden = test::readModelGolden("account_full.json");
  // Each key is tried twice, once erased and once set to null. Both tries start from a fresh copy
  // of the golden JSON, so exactly one thing is wrong at a time.
  for (const char* key :
       {"accountId", "systemAccount", "isFavorite", "blocked", "deleted", "contactStatus",
        "trustStatus", "contactType", "onlineStatus", "keyPairMap", "guid"}) {
    SCOPED_TRACE(key);
    Json missing = golden;
    missing.erase(key);
    EXPECT_THROW(Account::fromJson(missing), JsonReadError);
    Json null = golden;
    null[key] = nullptr;
    EXPECT_THROW(Account::fromJson(null), JsonReadError);
  }
  Json noSystemAccount = golden;
  noSystemAccount.erase("systemAccount");
  // The same gap is no error for a plain Contact, so the strictness tested above belongs to the
  // account reader and not to the shared fields.
  EXPECT_FALSE(Contact::fromJson(noSystemAccount)->systemAccount());

  // These values are present but wrong: an unknown status word, an unknown key type, a string
  // where the map belongs, and a company that has nothing but a name.
  for (const auto& [key, value] :
       std::vector<std::pair<const char*, Json>>{{"managementStatus", "archived"},
                                                 {"keyPairMap", Json{{"dsa", Json::object()}}},
                                                 {"keyPairMap", "rsa"},
                                                 {"companyInfo", Json{{"name", "x"}}}}) {
    SCOPED_TRACE(key);
    Json bad = golden;
    bad[key] = value;
    EXPECT_THROW(Account::fromJson(bad), JsonReadError);
  }

  // Unlike in the loops above, the erasures add up in one copy, because these keys may all be
  // missing together.
  Json optional = golden;
  for (const char* key : {"managementStatus", "backupPasstoken", "companyInfo", "localInfo",
                          "localNickname", "localProfileImage", "localNotes"}) {
    optional.erase(key);
  }
  const auto account = Account::fromJson(optional);
  EXPECT_FALSE(account->managementStatus());
  EXPECT_FALSE(account->companyInfo());
  EXPECT_TRUE(account->localInfo());  // always there after reading
}

TEST(AccountTest, NewAccount) {
  // Generating an RSA pair can take a varying and long time, so this call gets 60 seconds in place
  // of the default wait of runTask.
  const auto account =
      *test::runTask(Account::newAccount(QStringLiteral("+4915112345678"), std::nullopt),
                     std::chrono::seconds(60));
  ASSERT_TRUE(account);
  EXPECT_TRUE(account->guid().startsWith(QStringLiteral("0:{")));
  EXPECT_EQ(guidType(account->guid()), GuidType::account);
  ASSERT_EQ(account->keyPairMap().size(), 2u);
  EXPECT_EQ(account->keyPairMap().begin()->first, OVKeyType::rsa);
  EXPECT_EQ(std::next(account->keyPairMap().begin())->first, OVKeyType::ecc);
  EXPECT_EQ(account->contactType(), ContactType::own);
  EXPECT_EQ(account->nickname(), QString());
  // Empty and absent are two different things here: the nickname exists and is an empty string,
  // while email() below holds nothing.
  EXPECT_TRUE(account->nickname());
  EXPECT_EQ(account->profileKey()->size(), 32);
  EXPECT_EQ(account->accountId(), QString());
  EXPECT_EQ(account->tenant(), QStringLiteral("default"));
  EXPECT_EQ(account->phone(), QStringLiteral("+4915112345678"));
  EXPECT_FALSE(account->email());

  // The registration record: no e-mail, no account ID, public keys rsa then ecc.
  const pb::Account wire = account->toPb();
  EXPECT_EQ(wire.guid(), account->guid().toStdString());
  EXPECT_EQ(wire.phone(), "+4915112345678");
  EXPECT_FALSE(wire.has_email());
  // The model holds the account ID as an empty string, and the record leaves the field out rather
  // than carrying empty text.
  EXPECT_FALSE(wire.has_account_id());
  EXPECT_EQ(wire.tenant().label(), "default");
  ASSERT_EQ(wire.public_keys_size(), 2);
  EXPECT_EQ(wire.public_keys(0).type(), pb::Key::KEY_TYPE_RSA);
  EXPECT_EQ(QByteArray::fromStdString(wire.public_keys(0).data()),
            account->keyPairMap().find(OVKeyType::rsa)->publicKey().data());
  EXPECT_EQ(wire.public_keys(1).type(), pb::Key::KEY_TYPE_ECC);
  // 32 bytes is the length of a raw X25519 public key, so the ecc key goes out without any
  // wrapping.
  EXPECT_EQ(wire.public_keys(1).data().size(), 32u);

  // The account's RSA holder is built once and signs with the pair.
  const auto rsa = account->rsaCrypto();
  ASSERT_TRUE(rsa);
  EXPECT_EQ(account->rsaCrypto(), rsa);
  EXPECT_TRUE(account->rsaPublicKeyXml()->startsWith(QStringLiteral("<RSAKeyValue><Modulus>")));
  const auto cipher = account->encryptAsym("secret");
  EXPECT_EQ(account->decryptAsym(*cipher), QByteArray("secret"));
  EXPECT_EQ(test::runTask(account->getRsaPublicKeySignature())->value().size(), 32);
}

TEST(AccountTest, BrokenRsaKeyIsNotKeptAndRetried) {
  // The modulus !! is not valid Base64, so the text has the shape of a key but cannot be turned
  // into one. Storing it in the account works; the error first shows when rsaCrypto() builds the
  // holder.
  OVKeyPairMap keys;
  keys.insert(OVKeyType::rsa,
              OVKeyPair(OVKey(OVKeyType::rsa, "<RSAKeyValue><Modulus>!!</Modulus></RSAKeyValue>"),
                        OVKey(OVKeyType::rsa,
                              "<RSAKeyValue><Modulus>!!</Modulus><Exponent>AQAB</Exponent>"
                              "</RSAKeyValue>")));
  Account account(kMe, keys);
  test::LogCapture logs;
  EXPECT_EQ(account.rsaCrypto(), nullptr);
  EXPECT_EQ(account.rsaCrypto(), nullptr);
  // The count of 2 proves the retry: had the failure been remembered, the second call would have
  // returned null without logging again.
  EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("RsaKeyError: ")), 2);

  // Having no RSA pair at all gives empty results from both calls, not an exception.
  const Account withoutRsa(kMe, OVKeyPairMap());
  EXPECT_FALSE(withoutRsa.rsaPublicKeyXml());
  EXPECT_FALSE(*test::runTask(const_cast<Account&>(withoutRsa).getRsaPublicKeySignature()));
}

TEST(AccountKeyAgreementTest, TwoAccountsDeriveTheSameKeyFromEachOther) {
  // The last flag asks for an ecc pair and the one before it for an RSA pair, which the agreement
  // does not need.
  const auto me = test::makeAccount(kMe, false, true);
  const auto peer = test::makeAccount(kPeer, false, true);
  // Each side is handed only the public keys of the other, so the private halves stay inside the
  // two accounts.
  auto peerContact =
      std::make_shared<Contact>(kPeer, ContactFields{.publicKeyMap = test::publicKeysOf(*peer)});
  auto meContact =
      std::make_shared<Contact>(kMe, ContactFields{.publicKeyMap = test::publicKeysOf(*me)});

  const auto mine = *test::runTask(me->sharedSecretWithContact(peerContact));
  const auto theirs = *test::runTask(peer->sharedSecretWithContact(meContact));
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->size(), 32);
  // Each side combines its own private key with the public key of the other. X25519 gives the same
  // value both ways, so the secret itself never has to be sent.
  EXPECT_EQ(mine, theirs);
  // The raw X25519 output, no key derivation.
  EXPECT_EQ(*mine, x25519SharedSecret(me->keyPairMap().find(OVKeyType::ecc)->privateKey().data(),
                                      peer->keyPairMap().find(OVKeyType::ecc)->publicKey().data()));
  // Usable as the AES-256 key.
  const AesCrypto aes(*mine, AesCrypto::generateNewIV());
  // Only the IV is taken over from the encrypting side; the key used to decrypt comes from the
  // peer's own derivation.
  EXPECT_EQ(AesCrypto(*theirs, aes.iv()).decryptBytes(aes.encryptBytes("hi")), QByteArray("hi"));
}

TEST(AccountKeyAgreementTest, StoredSecretThenEccThenRandom) {
  const auto me = test::makeAccount(kMe, false, true);
  const auto peer = test::makeAccount(kPeer, false, true);

  auto stored =
      std::make_shared<Contact>(kPeer, ContactFields{.publicKeyMap = test::publicKeysOf(*peer),
                                                     .sharedSecret = QByteArray(32, '\x5a')});
  // The contact has an ecc key as well, so getting the 0x5a bytes back shows that a stored secret
  // wins over an agreement.
  EXPECT_EQ(*test::runTask(me->sharedSecretWithContact(stored)), QByteArray(32, '\x5a'));

  // A contact without a key map and one with an empty map are treated alike: there is no secret,
  // not even a random one.
  EXPECT_FALSE(*test::runTask(me->sharedSecretWithContact(std::make_shared<Contact>(kPeer))));
  EXPECT_FALSE(*test::runTask(me->sharedSecretWithContact(
      std::make_shared<Contact>(kPeer, ContactFields{.publicKeyMap = OVPublicKeyMap()}))));

  OVPublicKeyMap rsaOnly;
  rsaOnly.insert(OVKeyType::rsa, OVKey(OVKeyType::rsa, "<RSAKeyValue/>"));
  auto rsaContact = std::make_shared<Contact>(kPeer, ContactFields{.publicKeyMap = rsaOnly});
  const auto first = *test::runTask(me->sharedSecretWithContact(rsaContact));
  const auto second = *test::runTask(me->sharedSecretWithContact(rsaContact));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->size(), 32);
  // With keys but no ecc key among them, every call makes fresh random bytes. A caller that needs
  // the same secret again has to keep the first result.
  EXPECT_NE(first, second);
  EXPECT_FALSE(rsaContact->sharedSecret());  // not stored

  // Without an own ecc pair there is nothing to agree.
  const auto noEcc = test::makeAccount(kMe, false, false);
  // This goes straight to the agreement step with a valid peer key, so the missing own pair is the
  // only reason for the empty result.
  EXPECT_FALSE(*test::runTask(noEcc->eccSharedSecretWithRemotePublicKey(
      peer->keyPairMap().find(OVKeyType::ecc)->publicKey())));

  OVPublicKeyMap shortKey;
  // 31 bytes is one short of what X25519 needs. The bad length has to surface as a CryptoError and
  // must not fall back to a random secret as for the rsa-only contact.
  shortKey.insert(OVKeyType::ecc, OVKey(OVKeyType::ecc, QByteArray(31, '\x09')));
  auto shortContact = std::make_shared<Contact>(kPeer, ContactFields{.publicKeyMap = shortKey});
  EXPECT_THROW(test::runTask(me->sharedSecretWithContact(shortContact)), CryptoError);
}

// The account gets an RSA pair because additional info arrives encrypted for it. Members are set
// up in the order of their declaration, so the fake clock exists before the account is made and
// outlives it.
class AdditionalInfoTest : public ::testing::Test {
 protected:
  AdditionalInfoTest() : account(test::makeAccount(kMe, true, false)) {}

  // Plays the sending side: the record is written as JSON and encrypted with the account's own RSA
  // pair, so the account can open it again.
  QByteArray wrapped(const AdditionalInfo& info) {
    return *account->encryptAsym(toJsonBytes(info.toJson()));
  }
  // A failed ASSERT_TRUE leaves only this helper, not the test that called it. Undecryptable bytes
  // are expected to pass it too, so a test has to look at the account to learn whether a record
  // was taken.
  void receive(const std::optional<QByteArray>& bytes) {
    ASSERT_TRUE(test::runVoidTask(account->setEncryptedAdditionalInfo(bytes)));
  }

  test::FakeClock clock;
  std::shared_ptr<Account> account;
};

TEST_F(AdditionalInfoTest, TakesOverOnlyNewerRecords) {
  const QByteArray oldKey(32, 'o');
  const QByteArray newKey(32, 'n');
  const DateTime march = DateTime::utc(2024, 3, 5);
  account->setAdditionalInfo(AdditionalInfo{oldKey, march});
  receive(wrapped(AdditionalInfo{newKey, march.addDays(-1)}));
  // The record of 4 March is older than the one of 5 March, so it is dropped as a whole and its
  // key with it.
  EXPECT_EQ(account->additionalInfo()->profileKey, oldKey);

  receive(wrapped(AdditionalInfo{newKey, march.addSeconds(1)}));
  // One second is enough to count as newer, and the key of the accepted record becomes the profile
  // key as well.
  EXPECT_EQ(account->additionalInfo()->profileKey, newKey);
  EXPECT_EQ(account->profileKey(), newKey);
  EXPECT_FALSE(account->additionalInfoEncrypted());  // the bytes are not stored

  // An undated record is taken only while the account has none.
  receive(wrapped(AdditionalInfo{oldKey, std::nullopt}));
  EXPECT_EQ(account->profileKey(), newKey);
  account->setAdditionalInfo(std::nullopt);
  receive(wrapped(AdditionalInfo{oldKey, std::nullopt}));
  EXPECT_EQ(account->profileKey(), oldKey);
  EXPECT_FALSE(account->additionalInfo()->lastUpdated);

  // A dated record beats a current record without a date (1970, local time).
  receive(wrapped(AdditionalInfo{std::nullopt, DateTime::local(1970, 1, 2)}));
  // 2 January is one day past the date that a missing one stands for. Both are local times, so the
  // comparison does not depend on the time zone of the machine.
  EXPECT_TRUE(account->additionalInfo()->lastUpdated);
  EXPECT_EQ(account->profileKey(), oldKey);  // a record without key keeps the profile key
}

TEST_F(AdditionalInfoTest, UndecryptableBytesChangeNothing) {
  account->setAdditionalInfo(AdditionalInfo{QByteArray(32, 'o'), std::nullopt});
  test::LogCapture logs;
  receive(std::nullopt);
  receive(QByteArray(256, '\x01'));
  receive(*account->encryptAsym("not json"));
  EXPECT_EQ(account->additionalInfo()->profileKey, QByteArray(32, 'o'));
  // Three inputs but two warnings, as the null one is not logged with this text. The encrypted
  // "not json" is 256 bytes long just like the garbage, so both entries match the same prefix,
  // although one fails to decrypt and the other decrypts to something that cannot be parsed.
  EXPECT_EQ(
      logs.count(LogLevel::Warning,
                 QStringLiteral("Received additional info, but could not decrypt it, len= 256, "
                                "error = ")),
      2);
}

}  // namespace
}  // namespace mervo::account_test
