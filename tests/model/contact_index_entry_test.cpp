/*
 * Checks how a contact and its index entry turn into each other, and how an entry travels as an
 * encrypted, signed wire message. On the way out, `fromContact` builds the entry and
 * `getTransferCie` encrypts its JSON under a new AES key, wraps that key for the own account and
 * signs the ciphertext. On the way back, `fromGrpcPie` undoes this and records in `isAuthentic`
 * whether the signature held, a flag the contact functions need before they take over a trust
 * level. The wire tests share one own account, placed in the fake directory before each test,
 * because neither direction receives an account as an argument. Failing input is checked by its
 * result together with its log line.
 */
#include "model/contact_index_entry.h"

#include "functions/functions.h"
#include "model/account.h"
#include "model/identity_pb_time.h"
#include "model/identity_test_util.h"
#include "security/aes_crypto.h"
#include "security/crypto_error.h"
#include "security/openssl_cli.h"
#include "support/fake_clock.h"
#include "support/fake_identity_services.h"
#include "support/log_capture.h"
#include "support/rsa_pool.h"
#include "support/task_helpers.h"

#include "net/mervo/pb/private_index_service.pb.h"

#include <QFile>
#include <QTemporaryDir>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

namespace mervo::contact_index_entry_test {
namespace {

namespace pb = net::mervo::pb;

// `kMe` is the own account, `kEva` the contact and `kCie` the index entry that describes her. An
// entry therefore carries two GUIDs: its own, and the `accountGuid` that has to equal the
// contact's.
const QString kMe = QStringLiteral("0:{11111111-1111-4111-8111-111111111111}");
const QString kEva = QStringLiteral("0:{33333333-3333-4333-8333-333333333333}");
const QString kCie = QStringLiteral("200:{44444444-4444-4444-8444-444444444444}");
// 2024-03-05T10:15:30.123Z
constexpr qint64 kNow = 1709633730123000;

// Fills in the account ID and entry GUID only where the caller left them out. `fromContact`
// returns null for a contact without an entry GUID, so tests of that case build the `Contact`
// directly instead of using this helper.
std::shared_ptr<Contact> eva(ContactFields fields = {}) {
  if (fields.accountId.isEmpty()) fields.accountId = QStringLiteral("EVA12345");
  if (!fields.cieGuid) fields.cieGuid = kCie;
  auto contact = std::make_shared<Contact>(kEva, std::move(fields));
  return contact;
}

// Copies a transfer into the wire message unchanged: `key` is still RSA-encrypted and `data` still
// AES-encrypted. Signature and ciphertext must stay byte for byte the same, or the check in
// `fromGrpcPie` would no longer match.
pb::PrivateIndexEntry wireOf(const TransferCie& transfer) {
  pb::PrivateIndexEntry wire;
  wire.set_guid(transfer.guid.toStdString());
  wire.set_data(transfer.data.toStdString());
  wire.set_signature(transfer.signature.toStdString());
  identity_pb::setTimestamp(transfer.dateModified, wire.mutable_date_modified());
  wire.set_key(transfer.key.toStdString());
  wire.set_iv(transfer.iv.toStdString());
  wire.set_checksum(transfer.checksum.toStdString());
  return wire;
}

// A wire entry of `json` encrypted to `account`, signed by `signer` (none: unsigned).
pb::PrivateIndexEntry wireEntry(Account& account, const Json& json, Account* signer) {
  // Unlike `getTransferCie`, this helper takes any JSON, so tests can send entries with missing or
  // ill-typed members that a real `ContactIndexEntry` would not produce.
  const QByteArray key = AesCrypto::generateNewAesKey();
  const QByteArray iv = AesCrypto::generateNewIV();
  pb::PrivateIndexEntry wire;
  wire.set_guid(kCie.toStdString());
  const QByteArray data = AesCrypto(key, iv).encryptBytes(toJsonBytes(json));
  wire.set_data(data.toStdString());
  // The AES key is wrapped as base64 text, not as its raw 32 bytes, because the reader decodes
  // base64 after the RSA decryption.
  wire.set_key(account.encryptAsym(ovByteListToBase64String(key).toUtf8())->toStdString());
  wire.set_iv(iv.toStdString());
  // The signature covers the ciphertext, not the JSON, so it has to be made from the very bytes
  // stored in `data`.
  if (signer) wire.set_signature(signer->sign(data)->toStdString());
  return wire;
}

// The mapping loses information: `unspecified` and `untrusted` are both written as "low", and
// "low" reads back as `untrusted`. Reading is case-sensitive, and an unknown or absent text gives
// `unspecified`, so it cannot raise a trust level.
TEST(CieTrustTest, TextsBothWays) {
  EXPECT_EQ(cieTrustFromTrustStatus(TrustStatus::unspecified), QStringLiteral("low"));
  EXPECT_EQ(cieTrustFromTrustStatus(TrustStatus::untrusted), QStringLiteral("low"));
  EXPECT_EQ(cieTrustFromTrustStatus(TrustStatus::messageExchanged), QStringLiteral("medium"));
  EXPECT_EQ(cieTrustFromTrustStatus(TrustStatus::verified), QStringLiteral("high"));
  EXPECT_EQ(cieTrustToTrustStatus(QStringLiteral("low")), TrustStatus::untrusted);
  EXPECT_EQ(cieTrustToTrustStatus(QStringLiteral("medium")), TrustStatus::messageExchanged);
  EXPECT_EQ(cieTrustToTrustStatus(QStringLiteral("high")), TrustStatus::verified);
  EXPECT_EQ(cieTrustToTrustStatus(QStringLiteral("HIGH")), TrustStatus::unspecified);
  EXPECT_EQ(cieTrustToTrustStatus(std::nullopt), TrustStatus::unspecified);
}

TEST(ContactIndexEntryTest, FromContactGolden) {
  // The contact below has no `lastUpdated`, so its modification date comes from the clock. Fixing
  // the clock is what makes the expected "2024-03-05T10:15:30.123Z" repeatable.
  test::FakeClock clock(kNow);
  OVPublicKeyMap keys;
  // Two keys are stored, but the entry's `publicKey` holds just the RSA one.
  keys.insert(OVKeyType::ecc, OVKey(OVKeyType::ecc, "e"));
  keys.insert(OVKeyType::rsa, OVKey(OVKeyType::rsa, "<RSAKeyValue>K</RSAKeyValue>"));
  // The byte fields appear as base64 in the JSON: three bytes of 0x01 become "AQEB", and "img"
  // becomes "aW1n". The `unspecified` trust becomes "low".
  const auto contact = eva(ContactFields{.profileKey = QByteArray(3, '\x01'),
                                         .publicKeyMap = keys,
                                         .tenant = QStringLiteral("ba"),
                                         .nickname = QStringLiteral("Evi"),
                                         .phone = QStringLiteral("+49 1"),
                                         .email = QStringLiteral("eva@example.org"),
                                         .firstname = QStringLiteral("Eva"),
                                         .lastname = QStringLiteral("Berg"),
                                         .department = QStringLiteral("Sales"),
                                         .profileImage = QByteArray("img"),
                                         .contactStatus = ConfirmationStatus::confirmed,
                                         .trustStatus = TrustStatus::unspecified,
                                         .isFavorite = true});
  contact->setLocalNotes(QStringLiteral("note"));
  const auto entry = ContactIndexEntry::fromContact(*contact);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->isAuthentic());
  EXPECT_EQ(entry->fields().localInfo, contact->localInfo());  // shared, not copied
  // Comparing text instead of parsed JSON also pins the order of the members and the fact that
  // absent values are written as explicit nulls.
  EXPECT_EQ(
      toJsonText(entry->toJson()),
      QStringLiteral(R"({"guid":"200:{44444444-4444-4444-8444-444444444444}",)"
                     R"("accountGuid":"0:{33333333-3333-4333-8333-333333333333}","class":null,)"
                     R"("accountID":"EVA12345","firstname":"Eva","name":"Berg","nickname":"Evi",)"
                     R"("trustStatus":"low","profileKey":"AQEB","email":"eva@example.org",)"
                     R"("phone":"+49 1","image":"aW1n","publicKey":"<RSAKeyValue>K</RSAKeyValue>",)"
                     R"("favorite":"","mandant":"ba","systemAccount":null,"department":"Sales",)"
                     R"("localInfo":{"profileImage":null,"nickname":null,"notes":"note"},)"
                     R"("visible":"true","dateModified":null,"dateDeleted":null,)"
                     R"("modificationDate":"2024-03-05T10:15:30.123Z","deletionDate":null,)"
                     R"("confirmed":"unblocked"})"));
  // "low" reads back as untrusted.
  const auto back = ContactIndexEntry::fromJson(entry->toJson());
  EXPECT_EQ(back->toJson(), entry->toJson());
  EXPECT_FALSE(back->isAuthentic());  // only made here or verified
  EXPECT_EQ(cieTrustToTrustStatus(back->fields().trustStatus), TrustStatus::untrusted);

  // The counterpart to the full contact: deleted, without keys and with a `lastUpdated` of its
  // own. That date wins over the clock, which still stands at 2024-03-05, and deletion turns
  // `visible` into "false".
  const auto bare = ContactIndexEntry::fromContact(
      *eva(ContactFields{.trustStatus = TrustStatus::messageExchanged,
                         .deleted = true,
                         .lastUpdated = DateTime::utc(2020, 1, 1)}));
  EXPECT_EQ(bare->fields().visible, QStringLiteral("false"));
  EXPECT_EQ(bare->fields().confirmed, QString());
  EXPECT_EQ(bare->fields().favorite, QString());
  EXPECT_EQ(bare->fields().trustStatus, QStringLiteral("medium"));
  EXPECT_FALSE(bare->fields().publicKey);
  EXPECT_FALSE(bare->fields().profileKey);
  EXPECT_EQ(bare->fields().modificationDate, DateTime::utc(2020, 1, 1));

  // Built without `eva()`, which would have supplied the entry GUID. With no GUID to give the
  // entry, the result is null.
  Contact withoutCie(kEva);
  EXPECT_EQ(ContactIndexEntry::fromContact(withoutCie), nullptr);
}

TEST(ContactIndexEntryTest, ReaderRequirementsAndContactType) {
  // `guid` and `accountGuid` are both mandatory. An optional member may be missing, but one with
  // the wrong JSON type, such as a number for `name` or a string for `localInfo`, also throws.
  EXPECT_THROW(ContactIndexEntry::fromJson(Json{{"guid", "g"}}), JsonReadError);
  EXPECT_THROW(ContactIndexEntry::fromJson(Json{{"accountGuid", "a"}}), JsonReadError);
  EXPECT_THROW(ContactIndexEntry::fromJson(Json{{"guid", "g"}, {"accountGuid", "a"}, {"name", 3}}),
               JsonReadError);
  EXPECT_THROW(
      ContactIndexEntry::fromJson(Json{{"guid", "g"}, {"accountGuid", "a"}, {"localInfo", "x"}}),
      JsonReadError);
  // The smallest readable entry. Having no class, it counts as private.
  const auto entry = ContactIndexEntry::fromJson(Json{{"guid", "g"}, {"accountGuid", "a"}});
  EXPECT_EQ(entry->contactType(), ContactType::private_);
  for (const auto& [name, type] : std::vector<std::pair<const char*, ContactType>>{
           {"PrivateIndexEntry", ContactType::private_},
           {"CompanyIndexEntry", ContactType::company},
           {"Other", ContactType::unspecified}}) {
    // The name is changed on the same entry each time, so the type has to follow the current
    // `className` and not one remembered from reading.
    entry->fields().className = QString::fromLatin1(name);
    EXPECT_EQ(entry->contactType(), type) << name;
  }
}

// Gives each test an own account that the code under test finds through the directory. The fixture
// keeps a second reference, so a test can clear the directory's pointer while `account` itself
// stays valid.
class TransferCieTest : public ::testing::Test {
 protected:
  TransferCieTest() {
    account = test::makeAccount(kMe, true, false);
    services.directory->account = account;
  }

  test::IdentityServicesFixture services;
  std::shared_ptr<Account> account;
};

TEST_F(TransferCieTest, RoundTripWithASignatureTheToolVerifies) {
  OVPublicKeyMap keys;
  keys.insert(OVKeyType::rsa, OVKey(OVKeyType::rsa, "<RSAKeyValue>K</RSAKeyValue>"));
  // The fixed `lastUpdated` keeps the entry's JSON the same throughout the test. The later
  // comparisons of two transfers rely on that.
  const auto contact = eva(ContactFields{.publicKeyMap = keys,
                                         .tenant = QStringLiteral("default"),
                                         .nickname = QStringLiteral("Evi"),
                                         .trustStatus = TrustStatus::verified,
                                         .lastUpdated = DateTime::utc(2024, 1, 2, 3, 4, 5)});
  const auto entry = ContactIndexEntry::fromContact(*contact);
  // The `*` unwraps what `runTask` returns. The transfer inside can still be null, which the next
  // line checks.
  const auto transfer = *test::runTask(entry->getTransferCie());
  ASSERT_TRUE(transfer);
  EXPECT_EQ(transfer->guid, kCie);
  // An RSA ciphertext is as long as the modulus, so 256 bytes means a 2048-bit key. The IV is one
  // AES block of 16 bytes, and the padded data is a whole number of such blocks.
  EXPECT_EQ(transfer->key.size(), 256);
  EXPECT_EQ(transfer->iv.size(), 16);
  EXPECT_EQ(transfer->data.size() % 16, 0);
  EXPECT_EQ(transfer->checksum, QString());
  EXPECT_EQ(transfer->dateModified, DateTime::utc(2024, 1, 2, 3, 4, 5));

  // The key is the base64 text of a 32-byte AES key, the data the entry's compact JSON.
  const QByteArray aesKey =
      *ovByteListFromBase64String(QString::fromUtf8(*account->decryptAsym(transfer->key)));
  EXPECT_EQ(aesKey.size(), 32);
  EXPECT_EQ(AesCrypto(aesKey, transfer->iv).decryptBytes(transfer->data),
            toJsonBytes(entry->toJson()));

  // The openssl tool verifies the signature over `data` with the account's public key.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  {
    // `BIO_free` closes the file and writes out what is buffered, so the PEM is complete before
    // the tool opens it.
    BIO* bio = BIO_new_file(dir.filePath("pub.pem").toLocal8Bit().constData(), "w");
    ASSERT_TRUE(bio);
    EXPECT_EQ(PEM_write_bio_PUBKEY(bio, account->rsaCrypto()->publicKey()->pkey()), 1);
    BIO_free(bio);
  }
  for (const auto& [name, bytes] :
       {std::pair{"data.bin", transfer->data}, std::pair{"sig.bin", transfer->signature}}) {
    // The file is declared inside the loop, so it is closed and flushed at the end of each pass.
    // Both files are therefore on disk before the tool runs.
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  // Checking with a separate program shows that the signature is a standard one and not merely one
  // our own code accepts. For an RSA key and without further options, `dgst` expects PKCS#1 v1.5
  // padding, here over a SHA-256 digest.
  const auto verified =
      test::runOpenssl({"dgst", "-sha256", "-verify", dir.filePath("pub.pem"), "-signature",
                        dir.filePath("sig.bin"), dir.filePath("data.bin")});
  EXPECT_TRUE(verified.ok());
  EXPECT_TRUE(verified.out.contains("Verified OK"));

  // Another call: other key, IV and data.
  const auto again = *test::runTask(entry->getTransferCie());
  // The plaintext is the same in both calls, so the differing `data` shows that the new key and IV
  // were really used for the encryption, not just placed in the message.
  EXPECT_NE(again->key, transfer->key);
  EXPECT_NE(again->iv, transfer->iv);
  EXPECT_NE(again->data, transfer->data);

  // Read back: the same entry, with the wire's modification date, and authentic.
  pb::PrivateIndexEntry wire = wireOf(*transfer);
  // The message's own date replaces the 2024-01-02 inside the encrypted JSON. It can change after
  // signing and leave the entry authentic, because the signature covers `data` alone.
  identity_pb::setTimestamp(DateTime::utc(2024, 6, 1), wire.mutable_date_modified());
  const auto read = *test::runTask(ContactIndexEntry::fromGrpcPie(wire));
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->isAuthentic());
  // Replacing just this one member shows that everything else in the entry survives the round
  // trip.
  Json expected = entry->toJson();
  expected["modificationDate"] = "2024-06-01T00:00:00.000Z";
  EXPECT_EQ(read->toJson(), expected);
}

TEST_F(TransferCieTest, WithoutAccountNothingIsMade) {
  services.directory->account.reset();
  test::LogCapture logs;
  const auto entry = ContactIndexEntry::fromContact(*eva());
  EXPECT_FALSE(*test::runTask(entry->getTransferCie()));
  // An empty message also lacks data, key and IV. The expected "No account!" line shows that the
  // account is looked up before those are examined.
  EXPECT_FALSE(*test::runTask(ContactIndexEntry::fromGrpcPie(pb::PrivateIndexEntry())));
  EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("fromGrpcPie: No account!")), 1);
}

TEST_F(TransferCieTest, UnsignedOrForeignSignedEntriesAreReadButCannotSetTrust) {
  test::FakeClock clock(kNow);
  // A valid key pair, but not that of the own account. Its signature is well formed and still has
  // to fail the check.
  const auto stranger = test::makeAccount(kEva, true, false);
  // The JSON asks for "high" trust and otherwise holds what `fromGrpcPie` insists on: account ID,
  // tenant and public key. The read thus succeeds, and the trust level is what distinguishes the
  // signers.
  Json json{{"guid", kCie.toStdString()},    {"accountGuid", kEva.toStdString()},
            {"accountID", "EVA12345"},       {"mandant", "default"},
            {"publicKey", "<RSAKeyValue/>"}, {"trustStatus", "high"},
            {"nickname", "Forged"}};
  // The cast gives both list elements the type `Account*`; a bare `nullptr` next to a pointer
  // would leave the list's element type undeducible.
  for (Account* signer : {static_cast<Account*>(nullptr), stranger.get()}) {
    SCOPED_TRACE(signer ? "foreign signature" : "no signature");
    const auto read =
        *test::runTask(ContactIndexEntry::fromGrpcPie(wireEntry(*account, json, signer)));
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->isAuthentic());
    // The failed check leaves nothing in OpenSSL's queue for a later error text.
    EXPECT_EQ(ERR_peek_error(), 0u);
    EXPECT_EQ(read->fields().nickname, QStringLiteral("Forged"));  // the data is still applied

    // A new contact starts at `unspecified`, since the "high" of an unauthentic entry is ignored
    // while the nickname is used.
    const auto built = *test::runTask(contactFromContactIndexEntry(read));
    EXPECT_EQ(built->trustStatus(), TrustStatus::unspecified);
    EXPECT_EQ(built->nickname(), QStringLiteral("Forged"));

    // The same rule for a stored contact: it keeps `untrusted`, even though the merge flag is
    // false and other fields are replaced.
    const auto existing = eva(ContactFields{.trustStatus = TrustStatus::untrusted});
    ASSERT_TRUE(updateFromContactIndexEntry(*existing, *read, false));
    EXPECT_EQ(existing->trustStatus(), TrustStatus::untrusted);
    EXPECT_EQ(existing->nickname(), QStringLiteral("Forged"));
  }

  // Signed by the own account: trust is taken.
  const auto signedRead =
      *test::runTask(ContactIndexEntry::fromGrpcPie(wireEntry(*account, json, account.get())));
  EXPECT_TRUE(signedRead->isAuthentic());
  // The same JSON with the right signature now gives `verified`, so the signature alone made the
  // difference above.
  EXPECT_EQ((*test::runTask(contactFromContactIndexEntry(signedRead)))->trustStatus(),
            TrustStatus::verified);
}

TEST_F(TransferCieTest, WireGuidAndDeletionDates) {
  // The JSON has no `guid`, which `fromJson` alone would reject, and it names two deletion dates
  // to show which one wins.
  Json json{{"accountGuid", kEva.toStdString()},
            {"accountID", "EVA12345"},
            {"mandant", "default"},
            {"publicKey", "<RSAKeyValue/>"},
            {"dateDeleted", "2024-02-03T04:05:06.000Z"},
            {"deletionDate", "2020-01-01T00:00:00.000Z"}};
  auto read = *test::runTask(ContactIndexEntry::fromGrpcPie(wireEntry(*account, json, nullptr)));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->guid(), kCie);  // the wire GUID stands in
  // `dateDeleted` takes precedence over `deletionDate`: 2024-02-03 replaces 2020-01-01. The value
  // is moved rather than copied, so `dateDeleted` is empty afterwards.
  EXPECT_EQ(read->fields().deletionDate, DateTime::utc(2024, 2, 3, 4, 5, 6));
  EXPECT_FALSE(read->fields().dateDeleted);

  pb::PrivateIndexEntry wire = wireEntry(*account, json, nullptr);
  // A deletion date in the message outranks both dates in the JSON, so 2024-05-05 wins over
  // 2024-02-03.
  identity_pb::setTimestamp(DateTime::utc(2024, 5, 5), wire.mutable_date_deleted());
  read = *test::runTask(ContactIndexEntry::fromGrpcPie(wire));
  EXPECT_EQ(read->fields().deletionDate, DateTime::utc(2024, 5, 5));

  // With `dateDeleted` gone and no date in the message, the JSON's `deletionDate` stands. Likewise
  // a `guid` in the JSON takes precedence over the one in the message.
  json.erase("dateDeleted");
  json["guid"] = "200:{own}";
  read = *test::runTask(ContactIndexEntry::fromGrpcPie(wireEntry(*account, json, nullptr)));
  EXPECT_EQ(read->guid(), QStringLiteral("200:{own}"));
  EXPECT_EQ(read->fields().deletionDate, DateTime::utc(2020, 1, 1));
}

// Two kinds of failure are kept apart. Unusable content gives a null entry and one log line, while
// a failing RSA decryption throws.
TEST_F(TransferCieTest, ReadFailures) {
  const Json good{{"accountGuid", kEva.toStdString()},
                  {"accountID", "EVA12345"},
                  {"mandant", "default"},
                  {"publicKey", "<RSAKeyValue/>"}};
  {
    test::LogCapture logs;
    pb::PrivateIndexEntry wire = wireEntry(*account, good, nullptr);
    wire.clear_iv();
    EXPECT_FALSE(*test::runTask(ContactIndexEntry::fromGrpcPie(wire)));
    EXPECT_EQ(logs.count(LogLevel::Warning, QStringLiteral("fromGrpcPie: No data, key or iv: ")),
              1);
    // The missing IV is shown as "null" in the log line, so a reader of the log can tell which
    // part was absent.
    EXPECT_TRUE(logs.contains(QStringLiteral(", null")));
  }
  // Removes one mandatory member at a time, so each is shown to be required by itself. The log
  // names the entry by `kCie`, which can come only from the message because `good` has no `guid`.
  for (const char* key : {"accountID", "mandant", "publicKey"}) {
    SCOPED_TRACE(key);
    test::LogCapture logs;
    Json json = good;
    json.erase(key);
    EXPECT_FALSE(
        *test::runTask(ContactIndexEntry::fromGrpcPie(wireEntry(*account, json, nullptr))));
    EXPECT_EQ(logs.count(LogLevel::Warning,
                         QStringLiteral("fromGrpcPie: ") + kCie +
                             QStringLiteral(": No accountId, tenantId or publicKeyXml!")),
              1);
  }
  // Both entries decrypt correctly and fail afterwards, the first at a numeric `guid`, the second
  // at its date. The second carries all mandatory members, so nothing but the date can be the
  // cause. Errors in reading the JSON are logged under the same text as failed decryption.
  for (const Json& json :
       {Json{{"guid", 5}, {"accountGuid", "a"}}, Json{{"accountGuid", "a"},
                                                      {"accountID", "x"},
                                                      {"mandant", "m"},
                                                      {"publicKey", "p"},
                                                      {"dateDeleted", "not a date"}}}) {
    SCOPED_TRACE(json.dump());
    test::LogCapture logs;
    EXPECT_FALSE(
        *test::runTask(ContactIndexEntry::fromGrpcPie(wireEntry(*account, json, nullptr))));
    EXPECT_EQ(
        logs.count(LogLevel::Severe, QStringLiteral("fromGrpcPie: could not decrypt data = ")), 1);
  }
  {
    // Data under another AES key fails at the padding or the JSON.
    test::LogCapture logs;
    pb::PrivateIndexEntry wire = wireEntry(*account, good, nullptr);
    // The replacement is a well-formed 32-byte key, so RSA and base64 both succeed and the failure
    // comes later. A wrong key can by chance, roughly once in 256 times, yield valid padding; the
    // JSON reader then rejects the bytes.
    wire.set_key(account->encryptAsym(ovByteListToBase64String(QByteArray(32, 'x')).toUtf8())
                     ->toStdString());
    EXPECT_FALSE(*test::runTask(ContactIndexEntry::fromGrpcPie(wire)));
    EXPECT_EQ(
        logs.count(LogLevel::Severe, QStringLiteral("fromGrpcPie: could not decrypt data = ")), 1);
  }
  {
    // A decrypted key that is not base64: its length is logged, never its bytes.
    test::LogCapture logs;
    pb::PrivateIndexEntry wire = wireEntry(*account, good, nullptr);
    // RSA decryption succeeds here and returns the four characters, which explains the "4 bytes"
    // in the log line.
    wire.set_key(account->encryptAsym("%%%%")->toStdString());
    EXPECT_FALSE(*test::runTask(ContactIndexEntry::fromGrpcPie(wire)));
    EXPECT_EQ(logs.count(LogLevel::Warning,
                         QStringLiteral("fromGrpcPie: Could not decode decrypted 4 bytes")),
              1);
  }
  // Errors of the RSA decryption reach the caller.
  pb::PrivateIndexEntry wire = wireEntry(*account, good, nullptr);
  // The length is right for the 2048-bit key, so the value passes as present and fails inside the
  // RSA decryption. Callers must be ready for this exception as well as for a null entry.
  wire.set_key(std::string(256, '\x01'));
  EXPECT_THROW(test::runTask(ContactIndexEntry::fromGrpcPie(wire)), CryptoError);
}

// ---- contacts from entries

std::shared_ptr<ContactIndexEntry> authenticEntry(ContactIndexEntryFields fields) {
  // Sets by hand the flag that otherwise comes from `fromContact` or a verified signature. Without
  // it the trust text of the entry would be ignored.
  auto entry = std::make_shared<ContactIndexEntry>(kCie, std::move(fields));
  entry->setAuthentic(true);
  return entry;
}

TEST(ContactFromContactIndexEntryTest, BuildsTheContact) {
  RsaCrypto rsa;
  ASSERT_TRUE(test::takePooledRsaPair(rsa));
  // Another writer's layout of the same key: the contact gets the holder's normal form.
  const QString publicXml = *rsa.encodePublicKeyToXml();
  // A line break between XML elements changes the text but not the key. The contact must end up
  // with `publicXml`, so the key is parsed and written again instead of being copied as text.
  QString otherForm = publicXml;
  otherForm.replace(QStringLiteral("<RSAKeyValue>"), QStringLiteral("<RSAKeyValue>\n  "));

  auto local = std::make_shared<LocalContactInfo>();
  local->nickname = QStringLiteral("Evi");
  auto entry = authenticEntry(
      ContactIndexEntryFields{.accountGuid = kEva,
                              .className = QStringLiteral("CompanyIndexEntry"),
                              .accountID = QStringLiteral("EVA12345"),
                              .firstname = QStringLiteral("Eva"),
                              .name = QStringLiteral("Berg"),
                              .trustStatus = QStringLiteral("medium"),
                              .profileKey = ovByteListToBase64String(QByteArray(32, 'k')),
                              .image = QStringLiteral("aW1n"),
                              .publicKey = otherForm,
                              .mandant = QStringLiteral("ba"),
                              .localInfo = local,
                              .modificationDate = DateTime::utc(2024, 1, 1),
                              .confirmed = QStringLiteral("unblocked")});
  auto contact = *test::runTask(contactFromContactIndexEntry(entry));
  ASSERT_TRUE(contact);
  EXPECT_EQ(contact->guid(), kEva);
  EXPECT_EQ(contact->accountId(), QStringLiteral("EVA12345"));
  EXPECT_EQ(contact->tenant(), QStringLiteral("ba"));
  EXPECT_EQ(contact->contactType(), ContactType::company);
  EXPECT_EQ(contact->trustStatus(), TrustStatus::messageExchanged);
  EXPECT_EQ(contact->contactStatus(), ConfirmationStatus::confirmed);
  EXPECT_EQ(contact->profileKey(), QByteArray(32, 'k'));
  EXPECT_EQ(contact->profileImage(), QByteArray("img"));
  EXPECT_EQ(contact->lastname(), QStringLiteral("Berg"));
  // Compares pointers: contact and entry share one `LocalContactInfo`, so a change through either
  // is seen by both.
  EXPECT_EQ(contact->localInfo(), local);
  EXPECT_EQ(contact->lastUpdated(), DateTime::utc(2024, 1, 1));
  EXPECT_FALSE(contact->deleted());
  // Building a contact does not link it to the entry. `updateFromContactIndexEntry`, by contrast,
  // does set the entry's GUID.
  EXPECT_FALSE(contact->cieGuid());
  EXPECT_EQ(contact->publicKeyMap()->find(OVKeyType::rsa)->data(), publicXml.toLatin1());

  // No class: private; a deletion date: deleted, without lastUpdated; a broken key: no keys.
  entry->fields().className.reset();
  // The modification date from above is still set, yet the deleted contact gets no `lastUpdated`.
  entry->fields().deletionDate = DateTime::utc(2024, 2, 2);
  // "%%" is not base64, so no key can be read. The contact is still built, because the mandatory
  // check asks only that the text be present.
  entry->fields().publicKey = QStringLiteral("<RSAKeyValue><Modulus>%%</Modulus></RSAKeyValue>");
  contact = *test::runTask(contactFromContactIndexEntry(entry));
  EXPECT_EQ(contact->contactType(), ContactType::private_);
  EXPECT_TRUE(contact->deleted());
  EXPECT_FALSE(contact->lastUpdated());
  EXPECT_FALSE(contact->publicKeyMap());

  test::LogCapture logs;
  // A missing tenant, unlike an unreadable key, prevents the contact from being built at all.
  entry->fields().mandant.reset();
  EXPECT_FALSE(*test::runTask(contactFromContactIndexEntry(entry)));
  EXPECT_EQ(logs.count(LogLevel::Warning,
                       QStringLiteral("fromContactIndexEntry: One of mandatory accountId, tenantID "
                                      "or publicKeyXmp are null")),
            1);
}

TEST(UpdateFromContactIndexEntryTest, MergeRules) {
  test::FakeClock clock(kNow);
  // Values a merge must not take over: empty texts, and an email without an "@". Each case below
  // changes just what it is about.
  const ContactIndexEntryFields base{.accountGuid = kEva,
                                     .accountID = QStringLiteral("EVA12345"),
                                     .firstname = QString(),
                                     .name = QString(),
                                     .nickname = QString(),
                                     .email = QStringLiteral("no-at-sign"),
                                     .phone = QString(),
                                     .department = QString()};
  // Returns a new contact on each call, since an update alters the contact in place and would
  // carry over into the next case.
  const auto stored = [] {
    return eva(ContactFields{.profileKey = QByteArray(32, 's'),
                             .nicknameEncrypted = QByteArray("form"),
                             .nickname = QStringLiteral("Stored"),
                             .phone = QStringLiteral("+49 1"),
                             .email = QStringLiteral("stored@example.org"),
                             .firstname = QStringLiteral("Eva"),
                             .lastname = QStringLiteral("Berg"),
                             .department = QStringLiteral("Sales"),
                             .profileImage = QByteArray("stored image")});
  };
  // `entry` adjusts a copy of `base`, `merge` is passed on to the update, and `check` looks at the
  // resulting contact.
  struct Case {
    const char* name;
    std::function<void(ContactIndexEntryFields&)> entry;
    bool merge;
    std::function<void(const Contact&)> check;
  };
  const std::vector<Case> cases = {
      {"merge keeps what the entry lacks", [](auto&) {}, true,
       [](const Contact& c) {
         EXPECT_EQ(c.email(), QStringLiteral("stored@example.org"));
         EXPECT_EQ(c.firstname(), QStringLiteral("Eva"));
         EXPECT_EQ(c.lastname(), QStringLiteral("Berg"));
         EXPECT_EQ(c.phone(), QStringLiteral("+49 1"));
         EXPECT_EQ(c.department(), QStringLiteral("Sales"));
         EXPECT_EQ(c.nickname(), QStringLiteral("Stored"));
         // The encrypted nickname belongs to the stored plain one, so it stays as long as that
         // nickname does.
         EXPECT_EQ(c.nicknameEncrypted(), QByteArray("form"));
         EXPECT_EQ(c.profileImage(), QByteArray("stored image"));
       }},
      {"merge takes usable values",
       [](auto& e) {
         e.email = QStringLiteral("new@example.org");
         e.firstname = QStringLiteral("Evelyn");
         e.nickname = QStringLiteral("Evi");
         // "bmV3" is base64 for "new".
         e.image = QStringLiteral("bmV3");
       },
       true,
       [](const Contact& c) {
         EXPECT_EQ(c.email(), QStringLiteral("new@example.org"));
         EXPECT_EQ(c.firstname(), QStringLiteral("Evelyn"));
         EXPECT_EQ(c.nickname(), QStringLiteral("Evi"));
         // The encrypted form of the old nickname no longer matches the new one and has to go with
         // it. Keeping it would leave two different nicknames on one contact.
         EXPECT_FALSE(c.nicknameEncrypted());
         EXPECT_EQ(c.profileImage(), QByteArray("new"));
         EXPECT_FALSE(c.profileImageEncrypted());
       }},
      {"merge skips a nickname holding the account ID",
       [](auto& e) { e.nickname = QStringLiteral("EVA12345 phone"); }, true,
       [](const Contact& c) { EXPECT_EQ(c.nickname(), QStringLiteral("Stored")); }},
      {"an empty account ID is in no nickname",
       [](auto& e) {
         // Every string contains the empty string, so a plain search for the account ID would
         // reject every nickname here. The empty ID has to be exempt from that test.
         e.accountID = QString();
         e.nickname = QStringLiteral("Evi");
       },
       true,
       [](const Contact& c) {
         EXPECT_EQ(c.accountId(), QString());
         EXPECT_EQ(c.nickname(), QStringLiteral("Evi"));
       }},
      {"replace takes everything, null included", [](auto& e) { e.email.reset(); }, false,
       [](const Contact& c) {
         // With merge off, the entry's values win even when they are null or empty: the email
         // becomes null, the first name empty, and the image and local info are cleared.
         EXPECT_FALSE(c.email());
         EXPECT_EQ(c.firstname(), QString());
         EXPECT_EQ(c.nickname(), QString());
         EXPECT_FALSE(c.profileImage());
         EXPECT_FALSE(c.nicknameEncrypted());
         EXPECT_FALSE(c.localInfo());
       }},
      {"an existing profile key stays",
       [](auto& e) { e.profileKey = ovByteListToBase64String(QByteArray(32, 'n')); }, false,
       [](const Contact& c) { EXPECT_EQ(c.profileKey(), QByteArray(32, 's')); }},
      {"a deletion date marks the contact deleted",
       [](auto& e) { e.deletionDate = DateTime::utc(2024, 1, 1); }, true,
       [](const Contact& c) {
         EXPECT_TRUE(c.deleted());
         EXPECT_FALSE(c.lastUpdated());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto contact = stored();
    ContactIndexEntryFields fields = base;
    c.entry(fields);
    ContactIndexEntry entry(kCie, fields);
    // The flag matters only for trust, which these cases leave alone.
    entry.setAuthentic(true);
    ASSERT_TRUE(updateFromContactIndexEntry(*contact, entry, c.merge));
    c.check(*contact);
    EXPECT_EQ(contact->cieGuid(), kCie);
    // The entry has no `confirmed` text, which reads as `unspecified`.
    EXPECT_EQ(contact->contactStatus(), ConfirmationStatus::unspecified);
    if (!fields.deletionDate) {
      EXPECT_FALSE(contact->deleted());
      // `base` has no modification date, so the update takes the current time. The comparison
      // holds because the fake clock stands still.
      EXPECT_EQ(contact->lastUpdated(), DateTime::nowUtc());
    }
  }

  // Without a stored key, the entry's key is taken; the own account is never deleted.
  auto own = eva(ContactFields{.contactType = ContactType::own});
  ContactIndexEntryFields fields = base;
  fields.profileKey = ovByteListToBase64String(QByteArray(32, 'n'));
  fields.deletionDate = DateTime::utc(2024, 1, 1);
  fields.confirmed = QStringLiteral("unblocked");
  // This temporary entry is not marked authentic, yet its profile key and "unblocked" state are
  // taken over; just the trust level depends on the flag.
  ASSERT_TRUE(updateFromContactIndexEntry(*own, ContactIndexEntry(kCie, fields), true));
  EXPECT_EQ(own->profileKey(), QByteArray(32, 'n'));
  EXPECT_FALSE(own->deleted());
  EXPECT_EQ(own->contactStatus(), ConfirmationStatus::confirmed);

  // Another account's entry changes nothing.
  test::LogCapture logs;
  auto other = stored();
  // The entry now names `kMe` while the contact is `kEva`. The mismatch is found before anything
  // is written, so even with merge off the contact keeps its values.
  fields.accountGuid = kMe;
  EXPECT_FALSE(updateFromContactIndexEntry(*other, ContactIndexEntry(kCie, fields), false));
  EXPECT_EQ(other->cieGuid(), kCie);  // the one it had
  EXPECT_EQ(other->nickname(), QStringLiteral("Stored"));
  EXPECT_EQ(
      logs.count(LogLevel::Warning, QStringLiteral("updateFromCie: no accountGuids don't match")),
      1);
}

// The order is `unspecified`, `untrusted`, `messageExchanged`, `verified`. An update keeps the
// higher of the stored and the entry's level, so "medium" lifts `untrusted`, but "low" leaves
// `messageExchanged` as it is.
TEST(UpdateFromContactIndexEntryTest, TrustOnlyRises) {
  const auto u = TrustStatus::unspecified;
  const auto n = TrustStatus::untrusted;
  const auto m = TrustStatus::messageExchanged;
  const auto v = TrustStatus::verified;
  struct Case {
    TrustStatus stored;
    // Null stands for an entry without a trust text, which must not lower anything either.
    std::optional<QString> text;
    TrustStatus expected;
  };
  // The last row uses an unknown text: it maps to `unspecified`, the lowest level, and so cannot
  // displace `verified`.
  const std::vector<Case> cases = {
      {u, std::nullopt, u},
      {u, QStringLiteral("low"), n},
      {u, QStringLiteral("high"), v},
      {n, std::nullopt, n},
      {n, QStringLiteral("medium"), m},
      {n, QStringLiteral("low"), n},
      {m, QStringLiteral("low"), m},
      {m, QStringLiteral("high"), v},
      {v, QStringLiteral("low"), v},
      {v, QStringLiteral("other"), v},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((enumName(c.stored) + QLatin1Char('/') + c.text.value_or(QStringLiteral("none")))
                     .toStdString());
    auto contact = eva(ContactFields{.trustStatus = c.stored});
    ContactIndexEntry entry(kCie,
                            ContactIndexEntryFields{.accountGuid = kEva, .trustStatus = c.text});
    // Without this the trust text would be ignored and the four rows that expect a rise would
    // fail.
    entry.setAuthentic(true);
    ASSERT_TRUE(updateFromContactIndexEntry(*contact, entry, true));
    EXPECT_EQ(contact->trustStatus(), c.expected);
  }
}

}  // namespace
}  // namespace mervo::contact_index_entry_test
