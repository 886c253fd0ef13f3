/*
 * Checks how a Contact converts profile data between plain and encrypted form in both directions.
 * Incoming encrypted forms are stored on the contact, turned into plain values once a profile key
 * is present, and then dropped. Outgoing forms are produced on request by the getEncrypted calls
 * from the plain value. Received forms are AES text under the profile key, while outgoing
 * additional info is wrapped with the contact's RSA public key. The helpers build and open AES
 * forms independently of Contact, so a test can play the peer, and run the coroutine tasks to
 * their end.
 */
#include "model/contact.h"

#include "security/aes_crypto.h"
#include "security/openssl_cli.h"
#include "security/rsa_crypto.h"
#include "support/log_capture.h"
#include "support/rsa_pool.h"
#include "support/task_helpers.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace mervo::contact_profile_test {
namespace {

using test::runTask;
using test::runVoidTask;

const QString kGuid = QStringLiteral("0:{6a1c5b0e-3f2d-4c1a-9b8e-7d6c5b4a3f21}");
// AES-256 takes 32 key bytes. The repeated 0x01 also makes the base64 form easy to recognise: it
// is the AQEB... text expected in the additional info test.
const QByteArray kKey(32, '\x01');
const QByteArray kWrongKey(32, '\x02');
const QByteArray kZeroIv(16, '\0');

// Plays the sending peer. With the IV fixed at zero, the same key and text give the same cipher
// text on each run, so tests with kWrongKey also behave the same every time.
QByteArray profileEncrypt(const QByteArray& key, const QString& text) {
  return AesCrypto(key, kZeroIv).encryptFromString(text);
}

QString profileDecrypt(const QByteArray& key, const QByteArray& cipherText) {
  return AesCrypto(key, kZeroIv).decryptToString(cipherText);
}

// Flattens two levels of optional: the outer one from runTask and the inner one that the task
// itself returns. A task without a result and a task that returned null therefore look the same to
// the caller.
std::optional<QByteArray> await(QCoro::Task<std::optional<QByteArray>> task) {
  auto result = runTask(std::move(task));
  return result ? *result : std::nullopt;
}

TEST(ContactProfileTest, ReceivedFormsWaitForTheKeyAndAreDecryptedInOneRefresh) {
  Contact c(kGuid);
  // These bytes are not valid UTF-8, and the cipher helper takes text, so an image travels as
  // base64 and is encrypted in that form.
  const QByteArray image("\x89PNG\r\n\x1a\n", 8);
  runVoidTask(c.setEncryptedNickname(profileEncrypt(kKey, QStringLiteral("Eva 🌻"))));
  runVoidTask(c.setEncryptedProfileImage(profileEncrypt(kKey, image.toBase64())));
  // Unlike the other setters here, this one is a plain call and not a task, so the status message
  // is decrypted through refresh or setProfileKey.
  c.setStatusMessageEncrypted(profileEncrypt(kKey, QStringLiteral("busy")));
  runVoidTask(c.setEncryptedAdditionalPublicInfo(profileEncrypt(
      kKey,
      QStringLiteral(R"({"profileAnimation":"R0lG","lastUpdated":"2024-03-05T10:00:00.000Z"})"))));
  runVoidTask(c.setEncryptedAdditionalInfo(
      profileEncrypt(kKey, QStringLiteral(R"({"profileKey":"AQID","lastUpdated":null})"))));

  // No profile key yet: everything waits.
  EXPECT_FALSE(c.nickname());
  // The encrypted forms must survive while the key is missing, because they are the only source
  // for the plain values later.
  EXPECT_TRUE(c.nicknameEncrypted());
  EXPECT_TRUE(c.profileImageEncrypted());
  EXPECT_TRUE(c.additionalPublicInfoEncrypted());
  EXPECT_TRUE(c.additionalInfoEncrypted());
  // Without a key the encrypted status message stays, and so does the old plain text.
  c.setStatusMessage(QStringLiteral("old"));
  // A refresh without a key must change neither side. If it cleared the encrypted status message,
  // "busy" could not appear after the key arrives.
  runVoidTask(c.refresh());
  EXPECT_EQ(c.statusMessage(), QStringLiteral("old"));

  // Setting the key is enough: by the time the task ends, all five waiting forms are decrypted,
  // and "old" has been replaced by "busy".
  runVoidTask(c.setProfileKey(kKey));
  EXPECT_EQ(c.nickname(), QStringLiteral("Eva 🌻"));
  EXPECT_EQ(c.profileImage(), image);
  EXPECT_EQ(c.statusMessage(), QStringLiteral("busy"));
  ASSERT_TRUE(c.additionalPublicInfo());
  EXPECT_EQ(c.additionalPublicInfo()->profileAnimation, QByteArray::fromBase64("R0lG"));
  EXPECT_EQ(c.additionalPublicInfo()->lastUpdated, DateTime::utc(2024, 3, 5, 10));
  ASSERT_TRUE(c.additionalInfo());
  // The JSON carried "AQID", which is base64 for the bytes 1, 2, 3.
  EXPECT_EQ(c.additionalInfo()->profileKey, QByteArray("\x01\x02\x03"));
  EXPECT_FALSE(c.nicknameEncrypted());
  EXPECT_FALSE(c.profileImageEncrypted());
  EXPECT_FALSE(c.statusMessageEncrypted());
  EXPECT_FALSE(c.additionalPublicInfoEncrypted());
  EXPECT_FALSE(c.additionalInfoEncrypted());
}

TEST(ContactProfileTest, FailedDecryptionKeepsThePlainValueAndDropsTheEncryptedForm) {
  // Must exist before the first failing call, since the counts below expect exactly one warning
  // from each failure.
  test::LogCapture logs;
  Contact c(kGuid, {.nickname = QStringLiteral("Before"),
                    .profileImage = QByteArray("IMG"),
                    .statusMessage = QStringLiteral("old")});
  runVoidTask(c.setProfileKey(kKey));
  runVoidTask(c.setEncryptedNickname(profileEncrypt(kWrongKey, QStringLiteral("Eva"))));
  EXPECT_EQ(c.nickname(), QStringLiteral("Before"));
  EXPECT_FALSE(c.nicknameEncrypted());
  EXPECT_EQ(logs.count(LogLevel::Warning,
                       QStringLiteral("_checkEncryptedNickname: Could not decrypt for ") + kGuid +
                           QStringLiteral(": ")),
            1);

  // Decrypts, but the text is not base64.
  runVoidTask(c.setEncryptedProfileImage(profileEncrypt(kKey, QStringLiteral("Secret text!"))));
  // The AES step succeeds here and the base64 step fails, because the text holds a space and an
  // exclamation mark. The old image has to stay, and the readable text makes a leak into the log
  // detectable at the end.
  EXPECT_EQ(c.profileImage(), QByteArray("IMG"));
  EXPECT_FALSE(c.profileImageEncrypted());

  // A failing status message leaves null behind.
  c.setStatusMessageEncrypted(profileEncrypt(kWrongKey, QStringLiteral("busy")));
  runVoidTask(c.refresh());
  // Differs from the nickname and the image, which keep their earlier plain value: "old" is gone
  // after the failure.
  EXPECT_FALSE(c.statusMessage());
  EXPECT_FALSE(c.statusMessageEncrypted());
  EXPECT_EQ(
      logs.count(LogLevel::Warning,
                 QStringLiteral("_checkEncryptedStatusMessage: Could not decrypt for ") + kGuid),
      1);

  // Decrypts, but is not an object of the record.
  runVoidTask(c.setEncryptedAdditionalPublicInfo(profileEncrypt(kKey, QStringLiteral("[1]"))));
  // "[1]" is valid JSON but an array, so a failure to read the record is handled like a failed
  // decryption: a warning, and the encrypted form is dropped.
  EXPECT_FALSE(c.additionalPublicInfo());
  EXPECT_FALSE(c.additionalPublicInfoEncrypted());
  EXPECT_EQ(
      logs.count(LogLevel::Warning,
                 QStringLiteral("_checkEncryptedAdditionalPublicInfo: Could not decrypt for ")),
      1);

  // No decrypted text reaches the log.
  EXPECT_FALSE(logs.contains(QStringLiteral("Secret")));
}

TEST(ContactProfileTest, EncryptedNicknameIsCachedUnlessShorterThanTwoBytes) {
  Contact c(kGuid, {.profileKey = kKey, .nickname = QStringLiteral("Eva")});
  // A one-byte stored form does not count.
  c.setNicknameEncrypted(QByteArray("x"));
  const auto produced = await(c.getEncryptedNickname());
  ASSERT_TRUE(produced);
  // Three bytes of text are padded to one full AES block of 16 bytes.
  EXPECT_EQ(produced->size(), 16);
  EXPECT_EQ(profileDecrypt(kKey, *produced), QStringLiteral("Eva"));
  EXPECT_EQ(c.nicknameEncrypted(), produced);

  // A stored form of 16 bytes is returned even after the nickname changed.
  c.setNickname(QStringLiteral("Eva Berg"));
  // The stored form is not tied to the nickname it was made from: it still decrypts to "Eva" here.
  // Code that changes the nickname can't rely on this getter alone to encrypt the new one.
  EXPECT_EQ(await(c.getEncryptedNickname()), produced);

  // Without a key or a nickname there is nothing to send.
  Contact noKey(kGuid, {.nickname = QStringLiteral("Eva")});
  EXPECT_FALSE(await(noKey.getEncryptedNickname()));
  Contact noNickname(kGuid, {.profileKey = kKey});
  EXPECT_FALSE(await(noNickname.getEncryptedNickname()));

  // A bad key is a warning, and the stored form is returned unchanged.
  test::LogCapture logs;
  Contact badKey(kGuid, {.profileKey = QByteArray(5, 'k'),
                         .nicknameEncrypted = QByteArray("y"),
                         .nickname = QStringLiteral("Eva")});
  // One byte is below the limit of two, so encryption is tried; the 5-byte key makes it fail, and
  // the caller gets "y" instead of null or an exception.
  EXPECT_EQ(await(badKey.getEncryptedNickname()), QByteArray("y"));
  EXPECT_EQ(
      logs.count(LogLevel::Warning,
                 QStringLiteral("getEncryptedNickname: nickname could not be encrypted for ") +
                     kGuid + QStringLiteral(": ")),
      1);
}

TEST(ContactProfileTest, StatusMessageAndPublicInfoForms) {
  Contact c(kGuid, {.profileKey = kKey, .statusMessage = QString()});
  // Empty in, empty out: no padding block.
  EXPECT_EQ(await(c.getEncryptedStatusMessage()), QByteArray());
  // An optional equals a QByteArray only if it holds a value, so this demands an empty stored form
  // and would fail on null.
  EXPECT_EQ(c.statusMessageEncrypted(), QByteArray());

  AdditionalPublicInfo info{QByteArray("GIF89a"), DateTime::utc(2024, 1, 2, 3, 4, 5)};
  c.setAdditionalPublicInfo(info);
  const auto encrypted = await(c.getEncryptedAdditionalPublicInfo());
  ASSERT_TRUE(encrypted);
  // The order of the keys, the three millisecond digits and the Z are part of the expected text.
  // The six bytes "GIF89a" become the eight characters "R0lGODlh".
  EXPECT_EQ(profileDecrypt(kKey, *encrypted),
            QStringLiteral(
                R"({"profileAnimation":"R0lGODlh","lastUpdated":"2024-01-02T03:04:05.000Z"})"));

  Contact other(kGuid, {.profileKey = kKey});
  runVoidTask(other.setEncryptedAdditionalPublicInfo(encrypted));
  EXPECT_EQ(other.additionalPublicInfo(), info);
}

TEST(ContactProfileTest, ProfileImageRoundTripsAsTheBase64Text) {
  QByteArray image;
  // The cast keeps the low 8 bits, and 7 is odd, so the first 256 steps produce every byte value
  // once, zero included. An image cut at a zero byte or treated as text would not survive the
  // round trip.
  for (int i = 0; i < 300; ++i) image.append(char(i * 7));
  Contact sender(kGuid, {.profileKey = kKey, .profileImage = image});
  const auto encrypted = await(sender.getEncryptedProfileImage());
  ASSERT_TRUE(encrypted);
  EXPECT_EQ(sender.profileImageEncrypted(), encrypted);

  // Peers decrypt it as AES-256-CBC with a zero IV over the base64 text: check with openssl.
  const auto cli = test::runOpenssl(
      {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-cbc"),
       QStringLiteral("-K"), test::hex(kKey), QStringLiteral("-iv"), test::hex(kZeroIv)},
      *encrypted);
  // With -K openssl uses the hex digits as the key itself, so no password derivation or salt
  // header takes part in the comparison.
  ASSERT_TRUE(cli.ok());
  EXPECT_EQ(cli.out, image.toBase64());

  Contact receiver(kGuid, {.profileKey = kKey});
  runVoidTask(receiver.setEncryptedProfileImage(encrypted));
  EXPECT_EQ(receiver.profileImage(), image);
  EXPECT_FALSE(receiver.profileImageEncrypted());
}

TEST(ContactProfileTest, AdditionalInfoIsWrappedWithRsaEachTimeAndNeverCached) {
  RsaCrypto pair;
  ASSERT_TRUE(test::takePooledRsaPair(pair));
  OVPublicKeyMap keys;
  keys.insert(OVKeyType::rsa, OVKey(OVKeyType::rsa, *pair.publicKeyBytes()));
  const AdditionalInfo info{kKey, DateTime::utc(2024, 3, 5, 10, 15, 30, 123)};

  Contact noKey(kGuid, {.publicKeyMap = keys, .additionalInfo = info});
  // The profile key is required even though RSA does the wrapping: this contact has both the RSA
  // key and the info, yet yields null.
  EXPECT_FALSE(await(noKey.getEncryptedAdditionalInfo()));

  Contact c(kGuid, {.profileKey = kKey, .publicKeyMap = keys, .additionalInfo = info});
  const auto first = await(c.getEncryptedAdditionalInfo());
  const auto second = await(c.getEncryptedAdditionalInfo());
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);  // OAEP is randomised
  // Nothing was stored by the two calls above, which is why the second one encrypted afresh. The
  // nickname and image getters do keep their result.
  EXPECT_FALSE(c.additionalInfoEncrypted());
  EXPECT_EQ(pair.decrypt(*first),
            QByteArray(R"({"profileKey":"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=",)"
                       R"("lastUpdated":"2024-03-05T10:15:30.123Z"})"));

  // A stored form is returned as it is.
  c.setAdditionalInfoEncrypted(QByteArray("stored"));
  EXPECT_EQ(await(c.getEncryptedAdditionalInfo()), QByteArray("stored"));

  // Without an RSA key there is nothing to wrap with.
  Contact noRsa(kGuid, {.profileKey = kKey, .additionalInfo = info});
  EXPECT_FALSE(await(noRsa.getEncryptedAdditionalInfo()));

  // The fingerprint is the digest of the key data; a plain contact has no private key.
  EXPECT_EQ(await(c.getRsaPublicKeySignature()),
            QCryptographicHash::hash(*pair.publicKeyBytes(), QCryptographicHash::Sha256));
  // Without an RSA entry in the key map the fingerprint is null, not the digest of empty data.
  EXPECT_FALSE(await(noRsa.getRsaPublicKeySignature()));
  EXPECT_FALSE(c.decryptAsym(*first));
  EXPECT_FALSE(c.sign(QByteArray("data")));
  // Encrypting needs only the public key, so it works on the same contact for which decryptAsym
  // and sign return null.
  ASSERT_TRUE(c.encryptAsym(QByteArray("m")));
  EXPECT_EQ(pair.decrypt(*c.encryptAsym(QByteArray("m"))), QByteArray("m"));
}

// Covers two kinds of bad key text: well-formed XML whose modulus is not base64, and text that is
// not XML at all. Both must end in null from encryptAsym instead of an exception.
TEST(ContactProfileTest, BrokenRsaKeyTextGivesNoHolder) {
  test::LogCapture logs;
  OVPublicKeyMap keys;
  keys.insert(OVKeyType::rsa, OVKey(OVKeyType::rsa,
                                    "<RSAKeyValue><Modulus>!!</Modulus>"
                                    "<Exponent>AQAB</Exponent></RSAKeyValue>"));
  Contact c(kGuid, {.publicKeyMap = keys});
  EXPECT_EQ(c.rsaCrypto(), nullptr);
  EXPECT_FALSE(c.encryptAsym(QByteArray("m")));

  OVPublicKeyMap notXml;
  notXml.insert(OVKeyType::rsa, OVKey(OVKeyType::rsa, "garbage"));
  Contact d(kGuid, {.publicKeyMap = notXml});
  EXPECT_FALSE(d.encryptAsym(QByteArray("m")));
}

}  // namespace
}  // namespace mervo::contact_profile_test
