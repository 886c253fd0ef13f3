/*
 * Checks AES-256-CBC encryption of byte arrays, texts and files, mostly by comparing independent
 * routes to the same result. In-memory results are held against known lengths and the openssl
 * tool, and then serve as the reference for the reusable session and for the threaded file worker.
 * The file tests write their input into a temporary directory, run the task to its end and read
 * the target back. Failure cases tell apart three outcomes: an exception, an empty result with a
 * log entry, and a false result from a file task.
 */
#include "security/aes_crypto.h"

#include "security/crypto_error.h"
#include "security/file_cipher_pipeline.h"
#include "security/openssl_cli.h"
#include "support/file_modes.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace mervo::aes_crypto_test {
namespace {

using test::LogCapture;

// 64 hex digits give the 32 bytes AES-256 needs; the IV below is one block of 16 bytes. Tests cut
// or extend these two to get invalid lengths.
const QByteArray kKey =
    QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const QByteArray kIv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");

// No period: blocks of a file that changed places would show.
QByteArray patternBytes(qsizetype size) {
  QByteArray out(size, Qt::Uninitialized);
  // The start value must not be zero, because xor and shifts would then give zero for ever. It is
  // the same on each call, so a shorter pattern is a prefix of a longer one.
  quint32 state = 2463534242u;
  char* bytes = out.data();
  for (qsizetype i = 0; i < size; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bytes[i] = char(state & 0xFF);
  }
  return out;
}

bool writeFile(const QString& path, const QByteArray& data) {
  QFile file(path);
  // A short write counts as failure. The file is closed when the function returns, so the next
  // reader sees all the data.
  return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  // An unreadable file looks like an empty one, so compare the result with content known not to be
  // empty.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(AesCryptoTest, CipherLengthIsPaddedToTheNextBlock) {
  const AesCrypto aes(kKey, kIv);
  struct Case {
    qsizetype plain;
    qsizetype cipher;
  };
  // Padding adds 1 to 16 bytes, so a text of whole blocks grows by a full block: 16 becomes 32.
  // For 1000 bytes, 62 blocks are full and 8 bytes remain, which makes 63 blocks or 1008 bytes.
  for (const Case c : {Case{1, 16}, Case{15, 16}, Case{16, 32}, Case{17, 32}, Case{1000, 1008}}) {
    SCOPED_TRACE(c.plain);
    const QByteArray plain = patternBytes(c.plain);
    const QByteArray cipher = aes.encryptBytes(plain);
    EXPECT_EQ(cipher.size(), c.cipher);
    EXPECT_EQ(aes.decryptBytes(cipher), plain);
  }
}

// The start prepares OpenSSL's ciphers in a worker while the loop may already use one.
TEST(AesCryptoTest, CiphersPreparedInWorkersMeanwhileStillRoundTrip) {
  std::vector<std::thread> workers;
  // The workers start before the cipher is first used here, so preparation and encryption can
  // overlap.
  for (int i = 0; i < 4; ++i) workers.emplace_back([] { prepareCipherImplementations(); });
  const AesCrypto aes(kKey, kIv);
  const QByteArray plain = patternBytes(100);
  const QByteArray cipher = aes.encryptBytes(plain);
  // Each thread must be joined before the vector goes away, since destroying a joinable
  // std::thread ends the process. A check that returns early must therefore not be placed between
  // the start and this line.
  for (std::thread& worker : workers) worker.join();
  // Preparing again after the workers have finished must leave the cipher usable.
  prepareCipherImplementations();
  EXPECT_EQ(aes.decryptBytes(cipher), plain);
  EXPECT_EQ(aes.encryptBytes(plain), cipher);
}

TEST(AesCryptoTest, EmptyInputGivesEmptyOutputAndOneErrorLog) {
  LogCapture logs;
  const AesCrypto aes(kKey, kIv);
  EXPECT_TRUE(aes.encryptBytes({}).isEmpty());
  EXPECT_TRUE(aes.encryptFromString(QString()).isEmpty());
  // Both calls log under encryptBytes, which shows that the text form passes its empty input on to
  // the byte form.
  EXPECT_EQ(
      logs.count(LogLevel::Severe, QStringLiteral("encryptBytes: bytes = [] / isEmpty = true")), 2);
  EXPECT_EQ(logs.records().size(), 2u);
}

TEST(AesCryptoTest, DecryptChecksEmptyInputBeforeTheIv) {
  LogCapture logs;
  const AesCrypto withoutIv(kKey, std::nullopt);
  EXPECT_TRUE(withoutIv.decryptBytes({}).isEmpty());
  // The holder has no IV either, yet only the empty input is reported: that check comes first and
  // ends the call.
  EXPECT_EQ(logs.messages(), QStringList{QStringLiteral("decryptBytes: bytes isEmpty.")});
  logs.clear();
  // One full block passes the empty check and reaches the missing IV. Decryption then logs and
  // returns nothing, whereas encryption without an IV throws, as the table in the next test shows.
  EXPECT_TRUE(withoutIv.decryptBytes(QByteArray(16, 'x')).isEmpty());
  EXPECT_EQ(logs.messages(LogLevel::Severe),
            QStringList{QStringLiteral("decryptBytes: nonce is null.")});
}

TEST(AesCryptoTest, BadKeysLengthsAndPaddingRaise) {
  // 16 plain bytes encrypt to two blocks, the data and a block of padding. Keeping only the first
  // removes the padding but leaves a valid length.
  const QByteArray zeroBlockCipher = AesCrypto(kKey, kIv).encryptBytes(QByteArray(16, '\0'));
  struct Case {
    const char* name;
    QByteArray key;
    std::optional<QByteArray> iv;
    bool encrypt;
    QByteArray input;
  };
  const std::vector<Case> cases = {
      {"encrypt, key of 31 bytes", kKey.left(31), kIv, true, "abc"},
      {"encrypt, key of 16 bytes", kKey.left(16), kIv, true, "abc"},
      {"encrypt, IV of 15 bytes", kKey, kIv.left(15), true, "abc"},
      {"encrypt, no IV", kKey, std::nullopt, true, "abc"},
      {"decrypt, key of 33 bytes", kKey + "x", kIv, false, QByteArray(16, 'x')},
      {"decrypt, IV of 17 bytes", kKey, kIv + "x", false, QByteArray(16, 'x')},
      {"decrypt, 17 cipher bytes", kKey, kIv, false, QByteArray(17, 'x')},
      // The first block alone decrypts to 16 zero bytes: a pad byte of 0 is invalid.
      {"decrypt, wrong padding", kKey, kIv, false, zeroBlockCipher.left(16)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Building the holder accepts any key or IV; the lengths are checked on use, so the
    // constructor stands outside the expected throw.
    const AesCrypto aes(c.key, c.iv);
    if (c.encrypt) {
      EXPECT_THROW(aes.encryptBytes(c.input), CryptoError);
    } else {
      EXPECT_THROW(aes.decryptBytes(c.input), CryptoError);
      // The text form must pass the error on. Its fallback covers bytes that are not UTF-8, not a
      // failed decryption.
      EXPECT_THROW(aes.decryptToString(c.input), CryptoError);
    }
  }
}

// A session keeps its cipher set up across texts: each result must still be what the one-shot
// holder gives, whatever failed before it, and a re-encryption that keeps the blocks before the
// change must come out as a whole encryption of the new text.
TEST(AesCryptoTest, ASessionGivesTheOneShotResultsAndReencryptsFromTheChange) {
  const AesCrypto aes(kKey, kIv);
  // One session serves all the cases, so state left over from one of them would spoil the next.
  AesCbcSession session(kKey, kIv);
  const QByteArray base = patternBytes(200);
  struct Case {
    const char* name;
    qsizetype oldSize;
    qsizetype changeAt;  // the first byte that differs
    qsizetype newSize;
  };
  // In CBC each cipher block depends on the one before it, so everything from the changed block on
  // must be encrypted again. A change at byte 47 lies in the third block, so the first 32 bytes
  // can stay; a change at 32 allows the same two blocks.
  const std::vector<Case> cases = {
      {"change at the first byte", 200, 0, 200},
      {"change inside the first block", 200, 5, 200},
      {"change at a block boundary", 200, 32, 200},
      {"change one byte before a boundary", 200, 47, 200},
      {"change in the last, padded block", 200, 195, 200},
      {"grown across blocks", 200, 100, 231},
      {"shrunk by blocks", 200, 100, 150},
      {"new text of whole blocks", 200, 100, 192},
      {"old text of whole blocks", 192, 180, 199},
      {"appended only", 200, 200, 230},
      {"cut only", 200, 170, 170},
      {"unchanged", 200, 200, 200},
      {"one byte", 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray oldPlain = base.left(c.oldSize);
    // The new tail starts at the pattern's second byte so that it differs from the base. One extra
    // byte is requested to make up for the one dropped, so the total is newSize; when changeAt
    // equals newSize the tail is empty.
    QByteArray newPlain = base.left(c.changeAt) + patternBytes(c.newSize - c.changeAt + 1).mid(1);
    // The tail's first byte may match the base by chance, and the change would then begin later
    // than the case says. Inverting it forces a difference. The two size checks keep the index
    // inside both texts: the append, cut and unchanged cases have no byte to compare.
    if (c.changeAt < c.oldSize && c.changeAt < c.newSize &&
        newPlain[c.changeAt] == base[c.changeAt])
      newPlain[c.changeAt] = char(~base[c.changeAt]);
    ASSERT_EQ(newPlain.size(), c.newSize);
    const QByteArray oldCipher = aes.encryptBytes(oldPlain);
    EXPECT_EQ(session.decrypt(oldCipher), oldPlain);
    // The third argument promises how many leading bytes are unchanged. Promising too many would
    // keep cipher blocks of the old text.
    EXPECT_EQ(session.reencrypt(oldCipher, newPlain, std::min(c.changeAt, c.oldSize)),
              aes.encryptBytes(newPlain));
    // Claiming fewer unchanged bytes than there are only costs time.
    EXPECT_EQ(session.reencrypt(oldCipher, newPlain, 0), aes.encryptBytes(newPlain));
  }
  const QByteArray zeroBlockCipher = aes.encryptBytes(QByteArray(16, '\0'));
  // The three inputs fail for different reasons: no data, a length that is not a multiple of 16,
  // and invalid padding. Empty input throws here, while the one-shot holder returns an empty
  // result.
  for (const QByteArray& bad : {QByteArray(), QByteArray(17, 'x'), zeroBlockCipher.left(16)}) {
    EXPECT_THROW(session.decrypt(bad), CryptoError);
    // A good decryption follows each failure, so an error must not leave the session's cipher half
    // used.
    EXPECT_EQ(session.decrypt(zeroBlockCipher), QByteArray(16, '\0'));
  }
  // An empty new text is refused too, so a session never yields a lone padding block for it.
  EXPECT_THROW(session.reencrypt(zeroBlockCipher, QByteArray(), 0), CryptoError);
  // Unlike the one-shot holder, a session sets up its cipher at once and so rejects bad lengths in
  // the constructor.
  EXPECT_THROW(AesCbcSession(kKey.left(31), kIv), CryptoError);
  EXPECT_THROW(AesCbcSession(kKey, kIv.left(15)), CryptoError);
}

TEST(AesCryptoTest, SameKeyAndZeroIvGiveTheSameCipherText) {
  const AesCrypto aes(kKey, QByteArray(16, '\0'));
  // Nothing random enters the encryption itself: equal key, IV and text give equal bytes.
  EXPECT_EQ(aes.encryptFromString(QStringLiteral("Grüße")),
            aes.encryptFromString(QStringLiteral("Grüße")));
  EXPECT_EQ(aes.decryptToString(aes.encryptFromString(QStringLiteral("Grüße"))),
            QStringLiteral("Grüße"));
}

TEST(AesCryptoTest, DecryptToStringFallsBackToOneCharacterPerByte) {
  const AesCrypto aes(kKey, kIv);
  struct Case {
    QByteArray plain;
    QString text;
    int warnings;
  };
  // One invalid sequence makes the whole text fall back, with one warning. The truncated case
  // gives four characters for its four bytes, not "ab" and a replacement mark.
  const std::vector<Case> cases = {
      {"caf\xc3\xa9", QStringLiteral("café"), 0},
      {"caf\xe9", QStringLiteral("café"), 1},                    // Latin-1, not UTF-8
      {"\xc0\xaf", QString::fromLatin1("\xc0\xaf"), 1},          // overlong
      {"\xed\xa0\x80", QString::fromLatin1("\xed\xa0\x80"), 1},  // surrogate
      {"ab\xe2\x82", QString::fromLatin1("ab\xe2\x82"), 1},      // truncated
      {"\xef\xbb\xbfx", QString(QChar(0xFEFF)) + u'x', 0},       // the BOM stays a character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain.toHex().toStdString());
    LogCapture logs;
    // The plain text is encrypted as bytes, because a QString could not carry these invalid
    // sequences.
    EXPECT_EQ(aes.decryptToString(aes.encryptBytes(c.plain)), c.text);
    EXPECT_EQ(logs.count(LogLevel::Warning,
                         QStringLiteral("decryptToString: Utf8Codec.decode failed with ")),
              c.warnings);
  }
}

TEST(AesCryptoTest, MatchesTheOpensslToolBothWays) {
  const AesCrypto aes(kKey, kIv);
  // The tool takes key and IV as hex and pads in the same way by default, so the outputs can be
  // compared byte for byte.
  const QStringList common = {QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"),
                              QStringLiteral("-K"),  test::hex(kKey),
                              QStringLiteral("-iv"), test::hex(kIv)};
  // Size 16 makes both sides agree on the extra block of padding, and 100 on chaining across
  // several blocks.
  for (const qsizetype size : {1, 16, 100}) {
    SCOPED_TRACE(size);
    const QByteArray plain = patternBytes(size);
    const auto theirs = test::runOpenssl(common, plain);
    ASSERT_TRUE(theirs.ok());
    EXPECT_EQ(aes.encryptBytes(plain), theirs.out);
    const auto decrypted =
        test::runOpenssl(common + QStringList{QStringLiteral("-d")}, aes.encryptBytes(plain));
    ASSERT_TRUE(decrypted.ok());
    EXPECT_EQ(decrypted.out, plain);
  }
}

TEST(AesCryptoTest, NewKeysAndIvsAreRandom) {
  const QByteArray key = AesCrypto::generateNewAesKey();
  const QByteArray iv = AesCrypto::generateNewIV();
  EXPECT_EQ(key.size(), 32);
  EXPECT_EQ(iv.size(), 16);
  // Two random 32-byte keys are equal with a chance of 1 in 2^256, so this does not fail by
  // accident.
  EXPECT_NE(key, AesCrypto::generateNewAesKey());
  EXPECT_NE(iv, AesCrypto::generateNewIV());
}

TEST(AesCryptoTest, ByteListTextIsTheListForm) {
  EXPECT_EQ(byteListText({}), QStringLiteral("[]"));
  // Bytes are written as unsigned numbers: ff is 255, not -1.
  EXPECT_EQ(byteListText(QByteArray::fromHex("0102ff")), QStringLiteral("[1, 2, 255]"));
}

// Each test gets a directory of its own, deleted with the fixture, so the same short file names
// can be used throughout.
class AesCryptoFileTest : public ::testing::Test {
 protected:
  QString path(const char* name) const { return _dir.filePath(QString::fromLatin1(name)); }
  QTemporaryDir _dir;
};

TEST_F(AesCryptoFileTest, RoundTripsInAWorkerWithPaddedSize) {
  const AesCrypto aes(AesCrypto::generateNewAesKey(), AesCrypto::generateNewIV());
  // Around the cipher's block, the worker's 1 MiB blocks and more blocks than it keeps in flight
  // (the decrypting threads write them out of order).
  constexpr qsizetype kMiB = 1024 * 1024;
  // The sizes just below a boundary matter because of the padding: 1 MiB - 1 encrypts to exactly 1
  // MiB, while 1 MiB of text spills 16 bytes into another piece.
  for (const qsizetype size :
       {qsizetype(1), qsizetype(15), qsizetype(16), qsizetype(17), qsizetype(65537), kMiB - 1, kMiB,
        kMiB + 1, 2 * kMiB - 1, 2 * kMiB, 2 * kMiB + 1, 7 * kMiB + 3, 17 * kMiB + 5}) {
    SCOPED_TRACE(size);
    const QByteArray plain = patternBytes(size);
    ASSERT_TRUE(writeFile(path("plain"), plain));
    EXPECT_EQ(test::runTask(aes.encryptFile(path("plain"), path("enc"))), true);
    // Integer division drops the partial block and the added one holds the padding: 17 gives (1 +
    // 1) * 16 = 32, and 16 gives 32 as well.
    EXPECT_EQ(QFileInfo(path("enc")).size(), (size / 16 + 1) * 16);
    EXPECT_EQ(readFile(path("enc")), aes.encryptBytes(plain));
    // The plain file comes first in both calls, so it is the source when encrypting and the target
    // when decrypting.
    EXPECT_EQ(test::runTask(aes.decryptFile(path("back"), path("enc"))), true);
    EXPECT_EQ(readFile(path("back")), plain);
  }
}

TEST_F(AesCryptoFileTest, EncryptedFileDecryptsWithTheOpensslTool) {
  const AesCrypto aes(kKey, kIv);
  const QByteArray plain = patternBytes(70000);
  ASSERT_TRUE(writeFile(path("plain"), plain));
  ASSERT_EQ(test::runTask(aes.encryptFile(path("plain"), path("enc"))), true);
  // No output file is named, so the tool writes the plain text to standard output, where it is
  // collected for the comparison.
  const auto theirs =
      test::runOpenssl({QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-cbc"),
                        QStringLiteral("-K"), test::hex(kKey), QStringLiteral("-iv"),
                        test::hex(kIv), QStringLiteral("-in"), path("enc")});
  ASSERT_TRUE(theirs.ok());
  EXPECT_EQ(theirs.out, plain);
}

TEST_F(AesCryptoFileTest, FailuresAreFalse) {
  const AesCrypto aes(kKey, kIv);
  ASSERT_TRUE(writeFile(path("empty"), {}));
  // 33 bytes are two blocks and one byte over, a length no encryption gives.
  ASSERT_TRUE(writeFile(path("odd"), QByteArray(33, 'x')));
  ASSERT_TRUE(writeFile(path("plain"), "data"));
  {
    LogCapture logs;
    EXPECT_EQ(test::runTask(aes.encryptFile(path("empty"), path("enc"))), false);
    // The empty source is refused before a target is created.
    EXPECT_FALSE(QFileInfo::exists(path("enc")));
    EXPECT_EQ(logs.messages(LogLevel::Warning),
              QStringList{QStringLiteral("encryptFile: decryptedFile length = 0")});
  }
  {
    LogCapture logs;
    EXPECT_EQ(test::runTask(aes.encryptFile(path("missing"), path("enc"))), false);
    EXPECT_EQ(logs.messages(LogLevel::Severe),
              QStringList{QStringLiteral("encryptFile: decryptedFile ") + path("missing") +
                          QStringLiteral(" does not exist")});
  }
  {
    LogCapture logs;
    EXPECT_EQ(test::runTask(aes.decryptFile(path("out"), path("missing"))), false);
    EXPECT_EQ(logs.messages(LogLevel::Severe),
              QStringList{QStringLiteral("decryptFile: encryptedFile ") + path("missing") +
                          QStringLiteral(" does not exist")});
  }
  {
    LogCapture logs;
    EXPECT_EQ(test::runTask(aes.decryptFile(path("out"), path("empty"))), false);
    EXPECT_EQ(logs.messages(LogLevel::Severe),
              QStringList{QStringLiteral("decryptFile: encryptedFile length = 0")});
  }
  {
    LogCapture logs;
    const AesCrypto withoutIv(kKey, std::nullopt);
    // A missing IV gives a quiet false for files in both directions: no exception and, as checked
    // below, no log record.
    EXPECT_EQ(test::runTask(withoutIv.encryptFile(path("plain"), path("enc"))), false);
    EXPECT_EQ(test::runTask(withoutIv.decryptFile(path("out"), path("odd"))), false);
    EXPECT_TRUE(logs.records().empty());
  }
  {
    // Worker errors go to the console, not the log.
    LogCapture logs;
    EXPECT_EQ(test::runTask(aes.decryptFile(path("out"), path("odd"))), false);
    // The in-memory calls throw for a key of this length; a file task turns the error into false.
    EXPECT_EQ(test::runTask(AesCrypto(kKey.left(16), kIv).encryptFile(path("plain"), path("enc"))),
              false);
    EXPECT_EQ(test::runTask(aes.encryptFile(path("plain"), _dir.filePath("no/such/dir/enc"))),
              false);
    EXPECT_EQ(logs.count(LogLevel::Warning, QString()) + logs.count(LogLevel::Severe, QString()),
              0);
  }
}

TEST_F(AesCryptoFileTest, ATargetAppearsOwnerOnlyAndOnlyWhenComplete) {
  // With a permissive umask the mode 0600 can only come from the code that creates the target, not
  // from the process's settings.
  const test::PermissiveUmask umask;
  const AesCrypto aes(kKey, kIv);
  const QByteArray plain = patternBytes(18000);
  ASSERT_TRUE(writeFile(path("plain"), plain));
  ASSERT_EQ(test::runTask(aes.encryptFile(path("plain"), path("enc"))), true);
  EXPECT_EQ(test::fileMode(path("enc")), 0600);
  ASSERT_EQ(test::runTask(aes.decryptFile(path("back"), path("enc"))), true);
  EXPECT_EQ(test::fileMode(path("back")), 0600);

  // Cut short by one block: the worker has written 17,984 bytes of plain text when the last
  // block fails, and none of it may stay behind.
  ASSERT_TRUE(writeFile(path("short"), readFile(path("enc")).chopped(16)));
  // 18000 bytes are 1125 whole blocks, so the removed block held only padding. The last block left
  // is pattern bytes 17984 to 17999, whose end must not look like valid padding; keep that in mind
  // when changing the size or the pattern.
  EXPECT_EQ(test::runTask(aes.decryptFile(path("out"), path("short"))), false);
  EXPECT_FALSE(QFileInfo::exists(path("out")));
  // An earlier complete target stays as it was.
  EXPECT_EQ(test::runTask(aes.decryptFile(path("back"), path("short"))), false);
  // The failed run aimed at a path that already held a good file, so a target may be replaced only
  // after the last block has been checked.
  EXPECT_EQ(readFile(path("back")), plain);
  // Hidden files are listed as well, so a temporary file left by a failed run would show up here.
  EXPECT_EQ(QDir(_dir.path()).entryList(QDir::Files | QDir::Hidden),
            (QStringList{"back", "enc", "plain", "short"}));

  // The same over many blocks: megabytes are written before the padding fails.
  const QByteArray large = patternBytes(5 * 1024 * 1024 + 100);
  ASSERT_TRUE(writeFile(path("large"), large));
  ASSERT_TRUE(writeFile(path("short"), aes.encryptBytes(large).chopped(16)));
  // The cipher text was 5 MiB + 112 bytes and is now 5 MiB + 96, still whole blocks, so only the
  // padding at the very end can fail.
  EXPECT_EQ(test::runTask(aes.decryptFile(path("out"), path("short"))), false);
  EXPECT_FALSE(QFileInfo::exists(path("out")));
  EXPECT_EQ(QDir(_dir.path()).entryList(QDir::Files | QDir::Hidden),
            (QStringList{"back", "enc", "large", "plain", "short"}));
}

TEST_F(AesCryptoFileTest, ADamagedFileDecryptsAsInOneRunAndAnUnevenLengthFails) {
  // The file is decrypted in 1 MiB pieces in several threads; each piece starts from the cipher
  // block before it. A byte changed at either end of a piece spoils exactly what it spoils in
  // one run.
  const AesCrypto aes(kKey, kIv);
  constexpr qsizetype kMiB = 1024 * 1024;
  QByteArray cipher = aes.encryptBytes(patternBytes(5 * kMiB + 7));
  // A changed cipher byte garbles its own block and flips the same bits at the same place in the
  // next one. The byte at 2 MiB - 16 therefore also alters the first plain byte of the following
  // piece, which comes out right only if that piece starts from the damaged block before it.
  for (const qsizetype at : {qsizetype(0), kMiB, 2 * kMiB - 16, 2 * kMiB, 3 * kMiB - 16, 3 * kMiB,
                             4 * kMiB - 1, 4 * kMiB + 5}) {
    cipher[at] = char(cipher[at] ^ 0x5a);
  }
  ASSERT_TRUE(writeFile(path("damaged"), cipher));
  // Decryption still succeeds because the damage stays clear of the last two cipher blocks, on
  // which the padding depends.
  ASSERT_EQ(test::runTask(aes.decryptFile(path("out"), path("damaged"))), true);
  EXPECT_EQ(readFile(path("out")), aes.decryptBytes(cipher));

  // Five bytes beyond the last block make the length uneven, which must fail the run without
  // leaving a target.
  ASSERT_TRUE(writeFile(path("uneven"), cipher + QByteArray(5, 'x')));
  EXPECT_EQ(test::runTask(aes.decryptFile(path("uneven-out"), path("uneven"))), false);
  EXPECT_FALSE(QFileInfo::exists(path("uneven-out")));
}

TEST_F(AesCryptoFileTest, DecryptingThreadsGiveOneRunsTextWhetherTheyJoinLateOrAtOnce) {
  // Hardware AES usually keeps two workers busy; started at once, every worker reads, decrypts
  // and writes blocks at their offsets, out of order. Both give what one run gives, damage
  // included.
  const AesCrypto aes(kKey, kIv);
  constexpr qsizetype kMiB = 1024 * 1024;
  QByteArray cipher = aes.encryptBytes(patternBytes(17 * kMiB + 5));
  for (const qsizetype at : {qsizetype(3), 2 * kMiB - 1, 2 * kMiB, 9 * kMiB + 16}) {
    cipher[at] = char(cipher[at] ^ 0x5a);
  }
  ASSERT_TRUE(writeFile(path("damaged"), cipher));
  const QByteArray expected = aes.decryptBytes(cipher);
  // Without this check, an empty reference would match an empty target and the comparison would
  // prove nothing.
  ASSERT_FALSE(expected.isEmpty());
  for (const bool atOnce : {false, true}) {
    SCOPED_TRACE(atOnce);
    QFile source(path("damaged"));
    // Both files are opened anew for each mode. Truncating the target keeps the second run from
    // passing on what the first one wrote.
    QFile target(path("out"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered));
    crypto_internal::pipeFileThroughCipher(false, false, kKey, kIv, source, path("damaged"), target,
                                           path("out"), atOnce);
    // Closed before it is read back through a second handle.
    target.close();
    EXPECT_EQ(readFile(path("out")), expected);
  }
  // A write that fails (a full disk) fails the run.
  QFile source(path("damaged"));
  QFile full(QStringLiteral("/dev/full"));
  ASSERT_TRUE(source.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
  // Writes to /dev/full fail with "no space left". Where the device cannot be opened, this part is
  // skipped.
  if (full.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    // Called directly, the pipeline throws; the file tasks above report such failures as false.
    EXPECT_THROW(crypto_internal::pipeFileThroughCipher(false, false, kKey, kIv, source,
                                                        path("damaged"), full, full.fileName()),
                 CryptoError);
  }
}

TEST_F(AesCryptoFileTest, TheWorkerUsesCopiesOfKeyAndIv) {
  AesCrypto aes(kKey, kIv);
  const QByteArray plain = patternBytes(500000);
  ASSERT_TRUE(writeFile(path("plain"), plain));
  // Key and IV must be taken during this call, not when the task is later run to its end, because
  // both change in between.
  auto task = aes.encryptFile(path("plain"), path("enc"));
  aes.setKey(QByteArray(32, 'k'));  // changes after the start do not reach the worker
  aes.setIv(std::nullopt);
  // With the IV now gone, a new encryptFile call would return false, so success shows that the
  // earlier values were used.
  EXPECT_EQ(test::runTask(std::move(task)), true);
  // A fresh holder gives the reference, since aes itself now has another key and no IV.
  EXPECT_EQ(readFile(path("enc")), AesCrypto(kKey, kIv).encryptBytes(plain));
}

}  // namespace
}  // namespace mervo::aes_crypto_test
