// The coupling computations against independent tools: python's bcrypt for the transaction id,
// the openssl program for the bare RSA block; the envelope's round trip and its tamper cases;
// the sync data of an account without chats.
#include "middleware/coupling_functions.h"

#include "database/account_generation.h"
#include "model/account.h"
#include "model/identity_test_util.h"
#include "security/rsa_crypto.h"
#include "support/fake_identity_services.h"
#include "support/log_capture.h"
#include "support/process_helpers.h"
#include "support/rsa_pool.h"
#include "support/task_helpers.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <openssl/bio.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

namespace mervo::coupling_functions_test {
namespace {

const QString kGuid = QStringLiteral("0:{6f1c2a9e-0c43-4b7e-9a51-3d2f8c7b1e01}");

// The python interpreter of the system, which carries the bcrypt module.
const QString kPython = QStringLiteral("/usr/bin/python3");

// Reads the TAN, GUID and key text as one JSON array from stdin and builds the id step by step.
// The password is the hex SHA-256 of the TAN plus the key's hex fingerprint, 64 characters and so
// below bcrypt's limit of 72 bytes. The salt is the GUID's SHA-256 in base64, moved to bcrypt's
// alphabet by position, so 'A' becomes '.' and '/' becomes '9'. Of its 43 characters bcrypt uses
// the first 22.
const char kPythonTransactionId[] = R"(
import bcrypt, hashlib, base64, sys, json
tan, guid, key = json.load(sys.stdin)
fp = hashlib.sha256(key.encode()).hexdigest()
dt = hashlib.sha256((tan + fp).encode()).hexdigest()
std = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
alt = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
ai = base64.b64encode(hashlib.sha256(guid.encode()).digest()).decode().rstrip("=")
ai = ai.translate(str.maketrans(std, alt))
sys.stdout.write(bcrypt.hashpw(dt.encode(), ("$2a$04$" + ai).encode()).decode())
)";

// An RSA pair together with the XML text of its public half. The constructor checks with EXPECT
// because GoogleTest's fatal ASSERT macros cannot be used in constructors.
struct KeyHolder {
  RsaCrypto rsa;
  QString publicXml;
  KeyHolder() {
    EXPECT_TRUE(test::takePooledRsaPair(rsa));
    publicXml = *rsa.encodePublicKeyToXml();
  }
};

// The pair is taken on the first call and then shared by the tests of this process, so a test must
// leave it unchanged.
KeyHolder& accountKey() {
  static KeyHolder holder;
  return holder;
}

std::optional<QString> pythonTransactionId(const QString& tan, const QString& guid,
                                           const QString& key) {
  // Passing the inputs as JSON over stdin keeps line breaks and blanks intact, which matters for
  // the cases that differ only in such a character.
  Json input = Json::array({tan.toStdString(), guid.toStdString(), key.toStdString()});
  const auto result =
      test::runProcess(kPython, {QStringLiteral("-c"), QString::fromLatin1(kPythonTransactionId)},
                       toJsonBytes(input));
  // A process that did not run or exited with an error gives nullopt. The caller compares
  // optionals, so this shows up as a mismatch and not as a crash.
  if (!result || result->exitCode != 0) return std::nullopt;
  return QString::fromLatin1(result->out);
}

QByteArray publicPem(const RsaPublicKey& key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, key.pkey());
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, so the bytes are copied into the QByteArray
  // before BIO_free releases them.
  const long length = BIO_get_mem_data(bio, &data);
  QByteArray pem(data, int(length));
  BIO_free(bio);
  return pem;
}

TEST(CouplingTransactionIdTest, MatchesAnIndependentBcryptAndChangesWithEveryInput) {
  // Only the interpreter is checked here. With python present but its bcrypt module absent, the
  // script exits with an error and the comparison below fails instead of being skipped.
  if (!QFile::exists(kPython)) GTEST_SKIP() << "no system python";
  const QString key = accountKey().publicXml;
  struct Case {
    QString tan;
    QString guid;
    QString key;
  };
  // The first row is the base. The next three each change one input by a single character, and the
  // last changes TAN and GUID together. The blank and the line break show that the key is hashed
  // as text, exactly as given, and not as a parsed key.
  const Case cases[] = {
      {QStringLiteral("ABCdef234"), kGuid, key},
      {QStringLiteral("ABCdef235"), kGuid, key},          // one TAN character
      {QStringLiteral("ABCdef234"), kGuid, key + u'\n'},  // a line break after the key
      {QStringLiteral("ABCdef234"), kGuid, u' ' + key},   // a blank before it
      {QStringLiteral("zzzzzzzzz"), QStringLiteral("0:{x}"), key},
  };
  QStringList ids;
  for (const Case& c : cases) {
    const QString id = *test::runTask(couplingTransactionId(c.tan, c.guid, c.key));
    // A bcrypt string has 7 characters of prefix, 22 of salt and 31 of hash, 60 together. The 04
    // in the prefix is the cost, 2^4 = 16 rounds.
    EXPECT_EQ(id.size(), 60) << id.toStdString();
    EXPECT_TRUE(id.startsWith(QStringLiteral("$2a$04$")));
    EXPECT_EQ(std::optional<QString>(id), pythonTransactionId(c.tan, c.guid, c.key));
    EXPECT_EQ(couplingTransactionIdSync(c.tan, c.guid, c.key), id);  // the same on every call
    EXPECT_FALSE(ids.contains(id));
    ids << id;
  }
}

TEST(CouplingVerificationTest, IsTheBareRsaBlockAsCharactersInUtf8) {
  if (!test::haveProgram(QStringLiteral("openssl"))) GTEST_SKIP() << "no openssl";
  const QString tan = QStringLiteral("Qm7Kx2Abc");
  const QString key = accountKey().publicXml;
  // The outer optional from runTask says whether the task finished, the inner one whether encVryf
  // had a result. The star unwraps only the outer one.
  const std::optional<QString> value = *test::runTask(encVryf(tan, kGuid, key));
  ASSERT_TRUE(value);
  // Undoes the two layers in reverse order: base64 first, then UTF-8. A block byte of 0x80 or more
  // takes two bytes in UTF-8, so the length is checked in characters: 256, one for each byte of a
  // 2048-bit block.
  const QString text = QString::fromUtf8(QByteArray::fromBase64(value->toLatin1()));
  ASSERT_EQ(text.size(), 256);
  QByteArray block;
  for (QChar c : text) {
    // Only code points below 256 fit in one byte. Without this check the cast below could cut a
    // larger one down to a byte that happens to match.
    ASSERT_LT(c.unicode(), 256);
    block += char(c.unicode());
  }

  const QString id = couplingTransactionIdSync(tan, kGuid, key);
  // The hash covers TAN, transaction id and key text joined without separators. It is used as 64
  // hex characters and not as 32 raw bytes, which decides how much filling the block needs.
  const QByteArray digest =
      QCryptographicHash::hash((tan + id + key).toUtf8(), QCryptographicHash::Sha256).toHex();
  QTemporaryDir dir;
  QFile pem(dir.filePath(QStringLiteral("key.pem")));
  ASSERT_TRUE(pem.open(QIODevice::WriteOnly));
  pem.write(publicPem(*accountKey().rsa.publicKey()));
  // Closing writes out the buffered bytes, so the separate openssl process finds the complete key
  // in the file.
  pem.close();
  // Without padding openssl wants input exactly as long as the modulus: 256 - 64 = 192 zero bytes,
  // then the digest. The zeros in front also keep the number below the modulus. No random bytes
  // are involved, so both results can be compared byte for byte.
  const auto result =
      test::runProcess(QStringLiteral("openssl"),
                       {QStringLiteral("pkeyutl"), QStringLiteral("-encrypt"),
                        QStringLiteral("-pubin"), QStringLiteral("-inkey"), pem.fileName(),
                        QStringLiteral("-pkeyopt"), QStringLiteral("rsa_padding_mode:none")},
                       QByteArray(256 - digest.size(), '\0') + digest);
  ASSERT_TRUE(result && result->exitCode == 0) << (result ? result->err.toStdString() : "");
  EXPECT_EQ(block, result->out);

  // Key text that does not parse gives an empty inner optional from a task that still finished.
  EXPECT_FALSE(*test::runTask(encVryf(tan, kGuid, QStringLiteral("<RSAKeyValue>"))));
}

TEST(CouplingResponseTest, WireTypesAndDialogTexts) {
  // Numbers 0 to 5 have their own types. Numbers outside that range, here 6 and 99, fall back to
  // unspecified, so an unknown answer is not taken for an acceptance.
  const std::pair<int, CouplingResponseType> wire[] = {
      {0, CouplingResponseType::unspecified},    {1, CouplingResponseType::accepted},
      {2, CouplingResponseType::tooManyDevices}, {3, CouplingResponseType::canceled},
      {4, CouplingResponseType::invalidTan},     {5, CouplingResponseType::other},
      {6, CouplingResponseType::unspecified},    {99, CouplingResponseType::unspecified},
  };
  for (const auto& [number, type] : wire) EXPECT_EQ(crtFromPb(number), type) << number;
  // accepted is no error, but the lookup still returns a key for it, the general one. noKek has a
  // text of its own.
  EXPECT_EQ(couplingStatusErrorKey(CouplingResponseType::accepted),
            QStringLiteral("couplingErrorOther"));
  EXPECT_EQ(couplingStatusErrorKey(CouplingResponseType::noKek),
            QStringLiteral("couplingErrorNoKek"));
}

TEST(CouplingTanTest, NineCharactersOfTheAlphabetShownInGroups) {
  const QString alphabet = QString::fromLatin1(kTanAlphabet);
  // The set drops repeats, so a size of 200 after 200 draws means that no two TANs were equal.
  QSet<QString> seen;
  for (int i = 0; i < 200; ++i) {
    const QString tan = generateTan();
    ASSERT_EQ(tan.size(), 9);
    for (QChar c : tan) EXPECT_TRUE(alphabet.contains(c)) << tan.toStdString();
    seen.insert(tan);
  }
  EXPECT_EQ(seen.size(), 200);
  EXPECT_EQ(tanDisplayText(QStringLiteral("ABCdefGHJ")),
            QStringLiteral("ABC \u2022 def \u2022 GHJ"));
  EXPECT_EQ(tanQrText(QStringLiteral("OWN00001"), QStringLiteral("ABCdefGHJ")),
            QStringLiteral("OWN00001|ABCdefGHJ"));
  // The 64 hex characters of a SHA-256 fingerprint make 4 rows of 16, each shown in upper case as
  // four groups of four.
  const QStringList rows = fingerprintRows(QString(64, u'a'));
  ASSERT_EQ(rows.size(), 4);
  EXPECT_EQ(rows[0], QStringLiteral("AAAA AAAA AAAA AAAA"));
}

// ---- envelope

QByteArray flipped(QByteArray bytes, qsizetype at) {
  // XOR with 1 turns the lowest bit, so the byte is sure to differ. The array came in by value,
  // which leaves the caller's copy whole; the index must lie inside it.
  bytes[at] = char(bytes[at] ^ 0x01);
  return bytes;
}

struct Envelope {
  QByteArray kek;
  QByteArray syncData;
};

Envelope sealFor(RsaCrypto& device, const QByteArray& plain) {
  const auto sealed = sealSyncData(plain, *device.publicKey());
  EXPECT_TRUE(sealed);
  // 24 characters is the length that 16 bytes take in base64.
  EXPECT_EQ(sealed->kekIv.size(), 24);
  return {QByteArray::fromBase64(sealed->kek.toLatin1()),
          QByteArray::fromBase64(sealed->syncData.toLatin1())};
}

TEST(CouplingEnvelopeTest, OpensOnlyUntouchedWithTheRightKey) {
  RsaCrypto device;
  ASSERT_TRUE(test::takePooledRsaPair(device));
  const QByteArray plain = R"([{"ACCT":{"guid":"0:{a}"}}])";
  const Envelope envelope = sealFor(device, plain);
  EXPECT_EQ(envelope.syncData.size(), plain.size());  // the tag travels in the key document

  const OpenedSyncData opened = openSyncData(device, envelope.kek, envelope.syncData);
  ASSERT_EQ(opened.response, CouplingResponseType::accepted);
  EXPECT_EQ(toJsonBytes(*opened.array), plain);

  // The key document with a changed tag, sealed to the same device.
  const auto keys = parseJson(*device.decrypt(envelope.kek));
  // Decrypting the sound kek gives its JSON document, which is altered in one field and encrypted
  // again. Such a kek still decrypts without error, so these cases reach the checks that come
  // after decryption.
  Json badTag = keys;
  badTag["authTag"] =
      flipped(QByteArray::fromBase64(QByteArray::fromStdString(keys["authTag"].get<std::string>())),
              3)
          .toBase64()
          .toStdString();
  // Encrypting needs only the public half, so this object gets no private key.
  RsaCrypto sender;
  sender.setPublicKey(device.publicKey());
  const QByteArray badTagKek = *sender.encrypt(toJsonBytes(badTag));
  Json noIv = keys;
  noIv["iv"] = "";
  const QByteArray noIvKek = *sender.encrypt(toJsonBytes(noIv));
  const QByteArray notObjectKek = *sender.encrypt("[1]");

  RsaCrypto stranger;
  ASSERT_TRUE(test::takePooledRsaPair(stranger));
  // Each row changes one thing in the envelope that opened above. A kek that this device cannot
  // decrypt gives noKek. A kek that decrypts but holds an unusable document, or whose tag does not
  // fit the data, gives applicationError.
  const std::tuple<const char*, RsaCrypto*, QByteArray, QByteArray, CouplingResponseType> cases[] =
      {
          {"changed data byte", &device, envelope.kek, flipped(envelope.syncData, 5),
           CouplingResponseType::applicationError},
          {"changed tag", &device, badTagKek, envelope.syncData,
           CouplingResponseType::applicationError},
          {"empty iv", &device, noIvKek, envelope.syncData, CouplingResponseType::applicationError},
          {"document not an object", &device, notObjectKek, envelope.syncData,
           CouplingResponseType::applicationError},
          {"another device's key", &stranger, envelope.kek, envelope.syncData,
           CouplingResponseType::noKek},
          {"changed kek byte", &device, flipped(envelope.kek, 10), envelope.syncData,
           CouplingResponseType::noKek},
      };
  for (const auto& [name, crypto, kek, data, expected] : cases) {
    const OpenedSyncData result = openSyncData(*crypto, kek, data);
    EXPECT_EQ(result.response, expected) << name;
    // A failing answer must not carry an array, so no caller can read data from an envelope that
    // did not pass.
    EXPECT_FALSE(result.array) << name;
  }
}

TEST(CouplingSignatureTest, DeviceKeySignatureChecksTheExactText) {
  auto account = test::makeAccount(kGuid, true, false);
  // The modulus is no real number, yet a signature is expected: the key is signed as plain text
  // and not parsed first.
  const QString deviceKey = QStringLiteral("<RSAKeyValue><Modulus>x</Modulus></RSAKeyValue>");
  const auto signature = acceptCouplingDeviceSignature(*account, deviceKey);
  ASSERT_TRUE(signature);
  const RsaPublicKey accountPublic = *account->rsaCrypto()->publicKey();
  EXPECT_TRUE(verifyDeviceKeySignature(accountPublic, deviceKey, *signature));
  // One blank at the end makes the signature fail, so both devices must pass on the key text
  // untouched and not write the XML anew.
  EXPECT_FALSE(verifyDeviceKeySignature(accountPublic, deviceKey + u' ', *signature));
  EXPECT_FALSE(verifyDeviceKeySignature(accountPublic, deviceKey, QStringLiteral("%%")));
  EXPECT_FALSE(verifyDeviceKeySignature(*accountKey().rsa.publicKey(), deviceKey, *signature));

  auto keyless = test::makeAccount(kGuid, false, false);
  EXPECT_FALSE(acceptCouplingDeviceSignature(*keyless, deviceKey));
  EXPECT_FALSE(acceptCouplingSignature(*keyless, {}, {}, {}, deviceKey, {}, {}));
}

// ---- sync data

class FixedSources : public CouplingSyncSources {
 public:
  std::vector<std::shared_ptr<const CouplingChatSource>> chats() override { return {}; }
  std::shared_ptr<CouplingMessageStore> messageStore() override { return nullptr; }
  // nullopt means that there is no contact list, and the contact entry is then left out of the
  // sync data.
  std::optional<std::vector<CouplingContact>> contacts() override { return contactList; }
  Json settings() override { return Json{{"kThemeMode", "dark"}}; }

  std::optional<std::vector<CouplingContact>> contactList;
};

TEST(CouplingSyncDataTest, AccountWithoutChatsStillSendsContactsAndSettings) {
  test::IdentityServicesFixture identity;
  auto sources = std::make_shared<FixedSources>();
  CouplingContact contact;
  contact.guid = QStringLiteral("0:{c}");
  contact.profileKey = QByteArray(32, '\x05');
  sources->contactList = std::vector<CouplingContact>{contact};
  // The instance is static and would outlast this test, so the last line takes it out again.
  CouplingSyncSources::setInstance(sources);
  auto account =
      test::makeAccount(kGuid, true, true, ContactFields{.profileKey = QByteArray(32, 'k')});
  // Sync data is built only for the directory's current account, so the directory must hold the
  // same account that is passed in.
  identity.directory->account = account;
  std::vector<AcceptCouplingStatus> statuses;
  const auto data = *test::runTask(
      generateSyncData(account, [&](AcceptCouplingStatus s) { statuses.push_back(s); }));
  ASSERT_TRUE(data);
  // The order is account, contacts, settings. Without chats no entry stands between the first two,
  // not even an empty one.
  ASSERT_EQ(data->size(), 3u);
  EXPECT_TRUE((*data)[0].contains("ACCT"));
  EXPECT_EQ((*data)[1]["CT"].size(), 1u);
  EXPECT_EQ((*data)[2]["ST"]["kThemeMode"], "dark");
  EXPECT_EQ(statuses, (std::vector<AcceptCouplingStatus>{AcceptCouplingStatus::preparingAccount,
                                                         AcceptCouplingStatus::preparingChats}));

  sources->contactList.reset();
  // With the contacts gone the settings move up to index 1. The empty callback shows that progress
  // reports are optional.
  const auto settingsOnly = *test::runTask(generateSyncData(account, {}));
  ASSERT_EQ(settingsOnly->size(), 2u);
  EXPECT_TRUE((*settingsOnly)[1].contains("ST"));

  statuses.clear();
  // This account has no profile key. The work ends after preparingAccount, before any chat is
  // looked at, and gives no data.
  auto noProfileKey = test::makeAccount(kGuid, true, true);
  identity.directory->account = noProfileKey;
  EXPECT_FALSE(*test::runTask(
      generateSyncData(noProfileKey, [&](AcceptCouplingStatus s) { statuses.push_back(s); })));
  EXPECT_EQ(statuses, std::vector<AcceptCouplingStatus>{AcceptCouplingStatus::preparingAccount});
  CouplingSyncSources::setInstance(nullptr);
}

// One group whose message store switches the current account while it is read, as an account
// switch during an accept would.
class SwitchingSources : public CouplingSyncSources, public CouplingMessageStore {
 public:
  class Group : public CouplingChatSource {
   public:
    QString guid() const override { return QStringLiteral("1:{group}"); }
    Kind kind() const override { return Kind::group; }
    bool confirmed() const override { return true; }
    bool isReadOnly() const override { return false; }
    bool isArchived() const override { return false; }
    std::optional<qint64> pinPosition() const override { return std::nullopt; }
    CouplingGroupFields groupFields() const override { return {}; }
  };

  std::vector<std::shared_ptr<const CouplingChatSource>> chats() override {
    return {std::make_shared<Group>()};
  }
  std::shared_ptr<CouplingMessageStore> messageStore() override { return self.lock(); }
  std::optional<std::vector<CouplingContact>> contacts() override { return std::nullopt; }
  Json settings() override { return Json{{"owner", "A"}}; }
  QCoro::Task<std::vector<std::pair<QString, DateTime>>> loadMessageInfoForChat(QString) override {
    // Changes the directory's account and the generation while generateSyncData is waiting for
    // this group's messages, the point where a check made only at the start would miss it.
    if (switchTo) {
      directory->account = switchTo;
      AccountGeneration::advance();
    }
    co_return std::vector<std::pair<QString, DateTime>>{};
  }
  QCoro::Task<std::shared_ptr<CouplingMessageSource>> loadMessage(QString) override {
    co_return std::shared_ptr<CouplingMessageSource>();
  }

  // Weak, because a shared pointer to itself would keep the object alive for good. The test sets
  // it after make_shared; until then messageStore() returns null.
  std::weak_ptr<SwitchingSources> self;
  std::shared_ptr<test::FakeIdentityDirectory> directory;
  std::shared_ptr<Account> switchTo;
};

TEST(CouplingSyncDataTest, ASwitchOfAccountWhileTheDataIsBuiltSendsNothing) {
  test::IdentityServicesFixture identity;
  auto sources = std::make_shared<SwitchingSources>();
  sources->self = sources;
  sources->directory = identity.directory;
  CouplingSyncSources::setInstance(sources);
  auto a = test::makeAccount(kGuid, true, true, ContactFields{.profileKey = QByteArray(32, 'k')});
  auto b = test::makeAccount(QStringLiteral("0:{6f1c2a9e-0c43-4b7e-9a51-3d2f8c7b1e02}"), true, true,
                             ContactFields{.profileKey = QByteArray(32, 'b')});

  // Unswitched, the group goes out with A's settings.
  identity.directory->account = a;
  const auto whole = *test::runTask(generateSyncData(a, {}));
  ASSERT_TRUE(whole);
  // Account, chats and settings; contacts() gives nullopt, so there is no entry for them. The
  // chats form an inner array, hence the second index below.
  ASSERT_EQ(whole->size(), 3u);
  EXPECT_TRUE((*whole)[1][0].contains("GP"));

  // Not the current account from the start, or switched while the group is read: nothing.
  identity.directory->account = b;
  EXPECT_FALSE(*test::runTask(generateSyncData(a, {})));
  identity.directory->account = a;
  // A is current again, so the check at the start passes and the switch happens only when the
  // group's messages are loaded.
  sources->switchTo = b;
  // Created after the refusal above, so the count of one covers only the run with the switch.
  test::LogCapture logs;
  std::vector<AcceptCouplingStatus> statuses;
  EXPECT_FALSE(
      *test::runTask(generateSyncData(a, [&](AcceptCouplingStatus s) { statuses.push_back(s); })));
  EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("generateSyncData: the current account "
                                                        "changed; nothing is sent")),
            1);
  EXPECT_EQ(statuses, (std::vector<AcceptCouplingStatus>{AcceptCouplingStatus::preparingAccount,
                                                         AcceptCouplingStatus::preparingChats}));
  CouplingSyncSources::setInstance(nullptr);
}

}  // namespace
}  // namespace mervo::coupling_functions_test
