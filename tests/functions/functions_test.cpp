/*
 * Pins down the conversions between bytes and text, namely Base64, strict UTF-8 and Latin-1, and
 * between big integers and bytes. Failures are reported in different ways: invalid Base64 gives
 * null and a warning, while malformed UTF-8 raises a FormatError or gives null, depending on the
 * function called. The Base64 text functions build on both layers, so they can fail in either way.
 * Log output is checked through a LogCapture that must exist before the call under test.
 */
#include "functions/functions.h"

#include "functions/errors.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace mervo::functions_test {
namespace {

// Only the beginning of the message: the length of the rejected text follows it, and the text
// itself is not logged.
const QString kWarning = QStringLiteral("ovByteListFromBase64String: cannot base64decode string: ");

// The inputs cover all three padding cases, with one, two and three bytes in the last group. The
// bytes FB FF split into the six-bit values 62, 63 and 60 and give "+/8=", which contains both
// characters that the URL-safe alphabet replaces.
TEST(Base64Test, WritesAndReadsTheStandardPaddedForm) {
  const std::pair<QByteArray, QString> cases[] = {
      {QByteArray(), QString()},
      {QByteArray("f"), QStringLiteral("Zg==")},
      {QByteArray("fo"), QStringLiteral("Zm8=")},
      {QByteArray("foo"), QStringLiteral("Zm9v")},
      {QByteArray("foobar"), QStringLiteral("Zm9vYmFy")},
      {QByteArray::fromHex("fbff"), QStringLiteral("+/8=")},
      {QByteArray(1, '\0'), QStringLiteral("AA==")},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(ovByteListToBase64String(bytes), text);
    const auto read = ovByteListFromBase64String(text);
    // Has to stop the test on null, since the next line dereferences the result.
    ASSERT_TRUE(read.has_value()) << text.toStdString();
    EXPECT_EQ(*read, bytes);
  }
  // The empty text is an empty array, not null; null stays null both ways.
  EXPECT_EQ(ovByteListFromBase64String(QString()), QByteArray());
  EXPECT_EQ(ovByteListToBase64String(std::optional<QByteArray>()), std::nullopt);
  EXPECT_EQ(ovByteListFromBase64String(std::nullopt), std::nullopt);
}

// Breaks may stand at the start, in the middle or at the end, as CR, LF or both. They are not an
// error, so nothing may be logged.
TEST(Base64Test, LineBreaksAreRemovedBeforeDecoding) {
  test::LogCapture logs;
  for (const char* text : {"Zm9v\r\nYmFy\r\n", "Zm9v\nYmFy", "\rZm9vYmFy\n\n"}) {
    EXPECT_EQ(ovByteListFromBase64String(QString::fromLatin1(text)), QByteArray("foobar"));
    EXPECT_EQ(ovByteListFromBase64Utf8(text), QByteArray("foobar"));
  }
  EXPECT_TRUE(logs.records().empty());
}

// Only CR and LF are forgiven. The length is taken after they are removed: the first text has 11
// characters, of which 9 are left.
TEST(Base64Test, InvalidTextGivesNullAndOneWarningWithItsLength) {
  const std::pair<QString, int> cases[] = {
      {QStringLiteral("Zm9v\r\nYm Fy"), 9},  // blank; the CR LF is not counted
      {QStringLiteral("Zm9v\tYmFy"), 9},     // tab
      {QStringLiteral("Zm9vYmF"), 7},        // unpadded
      {QStringLiteral("Z"), 1},              // cut off
      {QStringLiteral("Zg==Zg=="), 8},       // padding inside
      {QStringLiteral("Zg="), 3},            // short padding
      {QStringLiteral("-_8="), 4},           // URL-safe alphabet
      {QStringLiteral("Zm9vYmF\u00fc"), 8},  // non-ASCII
  };
  for (const auto& [text, length] : cases) {
    // Created anew for each case, so the two warnings expected below belong to this text alone.
    test::LogCapture logs;
    EXPECT_EQ(ovByteListFromBase64String(text), std::nullopt) << text.toStdString();
    // Given as UTF-8 bytes: the same answer and the same warning.
    EXPECT_EQ(ovByteListFromBase64Utf8(text.toUtf8()), std::nullopt) << text.toStdString();
    // The length counts characters, not bytes: the last case takes 9 bytes in UTF-8, yet both
    // calls report 8.
    const QString warning = kWarning + QString::number(length);
    EXPECT_EQ(logs.messages(LogLevel::Warning), (QStringList{warning, warning}))
        << text.toStdString();
    // Counts records of every level, so an additional message at another level fails too.
    EXPECT_EQ(logs.records().size(), 2u);
  }
}

TEST(Base64Test, TextRoundTripsThroughUtf8) {
  // Mixes characters of two bytes in UTF-8 with one of four bytes, which QString stores as a
  // surrogate pair.
  const QString text = QStringLiteral("Gr\u00fc\u00dfe, \u0429\u0443\u043a\u0430 ") +
                       QString::fromUtf8("\xF0\x9F\x98\x80");
  const auto encoded = ovStringToBase64String(text);
  ASSERT_TRUE(encoded.has_value());
  EXPECT_EQ(ovByteListFromBase64String(encoded), text.toUtf8());
  EXPECT_EQ(ovByteListFromBase64Utf8(encoded->toUtf8()), text.toUtf8());
  EXPECT_EQ(ovStringFromBase64String(encoded), text);
  // The character is C3 A4 in UTF-8, hence "w6Q="; its single Latin-1 byte E4 would encode
  // differently.
  EXPECT_EQ(ovStringToBase64String(QStringLiteral("\u00e4")), QStringLiteral("w6Q="));
  EXPECT_EQ(ovStringToBase64String(QString()), QString());
  EXPECT_EQ(ovStringToBase64String(std::nullopt), std::nullopt);
  EXPECT_EQ(ovStringFromBase64String(std::nullopt), std::nullopt);
}

// The two layers fail differently. Text that is not Base64 gives null and a warning; good Base64
// whose bytes are not UTF-8 throws, so a caller has to expect both.
TEST(Base64Test, StringFromBase64RaisesOnInvalidUtf8ButNullsInvalidBase64) {
  EXPECT_THROW(ovStringFromBase64String(QStringLiteral("/w==")), FormatError);  // FF
  EXPECT_THROW(ovStringFromBase64String(QStringLiteral("wyg=")), FormatError);  // C3 28
  test::LogCapture logs;
  EXPECT_EQ(ovStringFromBase64String(QStringLiteral("w6 Q=")), std::nullopt);
  EXPECT_EQ(logs.count(LogLevel::Warning, kWarning), 1);
}

TEST(Utf8Test, StrictDecoderAcceptsValidUtf8) {
  // The edges of the valid range: NUL, the noncharacter U+FFFF and the last code point U+10FFFF
  // are all accepted. The last literal is split because the "a" would otherwise be read as another
  // digit of the hex escape.
  const std::pair<QByteArray, QString> cases[] = {
      {QByteArray(), QString()},
      {QByteArray("abc"), QStringLiteral("abc")},
      {QByteArray(1, '\0'), QString(QChar(0))},
      {QByteArray("\xC3\xA4"), QStringLiteral("\u00e4")},
      {QByteArray("\xE2\x82\xAC"), QStringLiteral("\u20ac")},
      {QByteArray("\xEF\xBF\xBF"), QString(QChar(0xFFFF))},
      {QByteArray("\xF0\x9F\x98\x80"), QString::fromUtf16(u"\U0001F600")},
      {QByteArray("\xF4\x8F\xBF\xBF"), QString::fromUtf16(u"\U0010FFFF")},
      // A byte order mark stays a character.
      {QByteArray("\xEF\xBB\xBF"
                  "a"),
       QString(QChar(0xFEFF)) + u'a'},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(decodeUtf8Strict(bytes), text) << bytes.toHex().toStdString();
    EXPECT_EQ(decodeUtf8OrNull(bytes), text);
    // What it takes it gives back unchanged.
    EXPECT_TRUE(isStrictUtf8(bytes)) << bytes.toHex().toStdString();
    EXPECT_EQ(text.toUtf8(), bytes);
  }
}

TEST(Utf8Test, StrictDecoderRejectsMalformedBytes) {
  // UTF-8 demands the shortest form: C0 80 spells NUL in two bytes where one is enough, so it is
  // malformed even though its bits give a code point. A lenient decoder would put replacement
  // characters here instead of failing.
  const QByteArray cases[] = {
      QByteArray("\xFF"),
      QByteArray("\x80"),   // lone continuation byte
      QByteArray("a\xC3"),  // cut off at the end
      QByteArray("a\xE2\x82"),
      QByteArray("\xC3\x28"),              // missing continuation
      QByteArray("\xC0\x80"),              // overlong NUL
      QByteArray("\xE0\x80\xAF"),          // overlong "/"
      QByteArray("\xF0\x82\x82\xAC"),      // overlong euro sign
      QByteArray("\xED\xA0\x80"),          // UTF-16 surrogate
      QByteArray("\xF4\x90\x80\x80"),      // above U+10FFFF
      QByteArray("\xF8\x88\x80\x80\x80"),  // five-byte form
  };
  for (const QByteArray& bytes : cases) {
    EXPECT_THROW(decodeUtf8Strict(bytes), FormatError) << bytes.toHex().toStdString();
    EXPECT_EQ(decodeUtf8OrNull(bytes), std::nullopt) << bytes.toHex().toStdString();
    EXPECT_FALSE(isStrictUtf8(bytes)) << bytes.toHex().toStdString();
  }
}

TEST(Utf8Test, Latin1DecoderMapsEachByteToItsCode) {
  QByteArray all;
  // Where char is signed, the bytes from 128 on are negative. The decoder must still give 128 to
  // 255 and must not stop at the NUL that comes first.
  for (int b = 0; b < 256; ++b) all.append(char(b));
  const QString text = decodeLatin1(all);
  ASSERT_EQ(text.size(), 256);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(text[b].unicode(), b);
}

// BN_dec2bn allocates the number because the pointer is null, and the returned BignumPtr takes
// ownership. It returns 0 on failure; EXPECT is used because ASSERT cannot leave a function that
// returns a value.
BignumPtr bignum(const char* decimal) {
  BIGNUM* n = nullptr;
  EXPECT_GT(BN_dec2bn(&n, decimal), 0) << decimal;
  return BignumPtr(n);
}

bool equal(const BIGNUM* a, const BIGNUM* b) {
  return BN_cmp(a, b) == 0;
}

// The top bit of the first byte carries the sign. So 128 needs a leading zero byte, 0080, while
// -128 fits in the single byte 80 and -129 needs two, ff7f. Zero is one zero byte, not an empty
// array.
TEST(BigIntTest, WritesMinimalTwosComplement) {
  const std::pair<const char*, const char*> cases[] = {
      {"0", "00"},        {"1", "01"},          {"65537", "010001"}, {"127", "7f"},
      {"128", "0080"},    {"255", "00ff"},      {"256", "0100"},     {"32768", "008000"},
      {"-1", "ff"},       {"-128", "80"},       {"-129", "ff7f"},    {"-256", "ff00"},
      {"-32768", "8000"}, {"-32769", "ff7fff"},
  };
  for (const auto& [decimal, hex] : cases) {
    EXPECT_EQ(ovEncodeBigInt(bignum(decimal).get()).toHex(), QByteArray(hex)) << decimal;
  }
  EXPECT_EQ(ovByteListToBase64String(ovEncodeBigInt(bignum("65537").get())),
            QStringLiteral("AQAB"));
}

// Despite its name the reader takes no sign from the bytes: 8000 gives 32768, although the writer
// produces the same bytes for -32768. Leading zeros do not matter, and an empty array is zero.
TEST(BigIntTest, ReadsEveryByteStringAsUnsigned) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "0"},       {"00", "0"},       {"ff", "255"},       {"7f", "127"},
      {"0080", "128"}, {"8000", "32768"}, {"010001", "65537"}, {"000001", "1"},
  };
  for (const auto& [hex, decimal] : cases) {
    const BignumPtr read = ovDecodeBigIntWithSign(QByteArray::fromHex(hex));
    EXPECT_TRUE(equal(read.get(), bignum(decimal).get())) << hex;
    EXPECT_FALSE(BN_is_negative(read.get())) << hex;
  }
}

TEST(BigIntTest, ModulusOf2048BitsTakes257BytesAndRoundTrips) {
  BignumPtr modulus(BN_new());
  // Forcing the top bit makes the length certain: the 2048 bits fill 256 bytes, and the set bit
  // calls for one more zero byte in front, 257 in all.
  ASSERT_EQ(BN_rand(modulus.get(), 2048, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD), 1);
  ASSERT_EQ(BN_num_bits(modulus.get()), 2048);
  const QByteArray bytes = ovEncodeBigInt(modulus.get());
  ASSERT_EQ(bytes.size(), 257);
  EXPECT_EQ(bytes[0], '\0');
  EXPECT_TRUE(equal(ovDecodeBigIntWithSign(bytes).get(), modulus.get()));

  // The values sit on both sides of the points where a byte is added; the last is 2^64, the first
  // that no longer fits in 64 bits.
  for (const char* decimal :
       {"0", "1", "127", "128", "255", "256", "65537", "18446744073709551616"}) {
    const BignumPtr n = bignum(decimal);
    EXPECT_TRUE(equal(ovDecodeBigIntWithSign(ovEncodeBigInt(n.get())).get(), n.get())) << decimal;
  }
  // Negative numbers do not come back: the reader is unsigned.
  EXPECT_TRUE(
      equal(ovDecodeBigIntWithSign(ovEncodeBigInt(bignum("-1").get())).get(), bignum("255").get()));
}

}  // namespace
}  // namespace mervo::functions_test
