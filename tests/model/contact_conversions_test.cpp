/*
 * Tests the conversions that produce or change a Contact: from a protobuf user, to and from a
 * vCard, and by merging an incoming contact into a stored one. Writer tests fix the exact card
 * text and then read it back with the parser, so both directions stay compatible. The import fills
 * a contact handed in with the card, and updateWith likewise changes the stored contact in place.
 * For updateWith a fixture supplies a fixed clock and the identity services, among them the
 * directory holding the own account.
 */
#include "model/contact_conversions.h"

#include "functions/functions.h"
#include "functions/vcard.h"
#include "functions/vcard_writer.h"
#include "model/account.h"
#include "model/identity_pb_time.h"
#include "model/identity_test_util.h"
#include "security/aes_crypto.h"
#include "support/fake_clock.h"
#include "support/fake_identity_services.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"

#include "net/mervo/pb/key.pb.h"
#include "net/mervo/pb/user_service.pb.h"

#include <gtest/gtest.h>

namespace mervo::contact_conversions_test {
namespace {

namespace pb = net::mervo::pb;

const QString kGuid = QStringLiteral("0:{33333333-3333-4333-8333-333333333333}");

// 2024-03-05T10:15:30.123Z
constexpr qint64 kNow = 1709633730123000;

// Starts with the eight-byte PNG signature and fills up with a pattern, so it is no real picture
// but enough for a type check on the leading bytes. The pattern begins with a zero byte, which
// would expose code that treats the image as a C string. Sizes below eight still give the whole
// signature.
QByteArray pngBytes(int size) {
  QByteArray bytes("\x89PNG\r\n\x1a\n");
  for (int i = 0; bytes.size() < size; ++i) bytes += char(i * 7);
  return bytes;
}

// ---- fromGrpcUser

TEST(ContactFromGrpcUserTest, IdentityKeysAndWaitingEncryptedForms) {
  // An unspecified tenant type is read as the default tenant, not as an absent one.
  for (const auto& [type, tenant] :
       std::vector<std::pair<pb::TenantType, const char*>>{{pb::TENANT_TYPE_DEFAULT, "default"},
                                                           {pb::TENANT_TYPE_UNSPECIFIED, "default"},
                                                           {pb::TENANT_TYPE_BA, "ba"}}) {
    pb::User user;
    user.set_guid(kGuid.toStdString());
    user.set_tenant_type(type);
    EXPECT_EQ(ContactConversions::fromGrpcUser(user)->tenant(), QString::fromLatin1(tenant));
  }

  pb::User user;
  user.set_guid(kGuid.toStdString());
  const auto bare = ContactConversions::fromGrpcUser(user);
  // With only a guid set, the account id is an empty text, whereas the encrypted forms are absent.
  // The key map exists but is empty, so callers can search it without testing for its presence
  // first.
  EXPECT_EQ(bare->accountId(), QString());
  EXPECT_EQ(bare->contactType(), ContactType::private_);
  EXPECT_FALSE(bare->isMuted());
  EXPECT_FALSE(bare->nicknameEncrypted());
  EXPECT_FALSE(bare->profileImageEncrypted());
  EXPECT_FALSE(bare->statusMessageEncrypted());
  ASSERT_TRUE(bare->publicKeyMap());
  EXPECT_TRUE(bare->publicKeyMap()->empty());

  user.set_account_id("EVA12345");
  // Profile values arrive encrypted. The conversion only stores them in the encrypted fields, and
  // the readable nickname stays absent.
  user.set_nickname("\x01\x02");
  user.set_profile_image("img");
  user.set_status_message("");  // present, even if empty
  user.set_additional_info("ai");
  user.set_additional_public_info("api");
  // The wire time counts seconds, while kNow in this file counts microseconds.
  user.mutable_mute_end_date()->set_seconds(4102444800);  // 2100-01-01Z
  // Keys come as a list on the wire and are looked up by their type afterwards.
  auto* rsa = user.add_public_keys();
  rsa->set_type(pb::Key::KEY_TYPE_RSA);
  rsa->set_data("r1");
  auto* ecc = user.add_public_keys();
  ecc->set_type(pb::Key::KEY_TYPE_ECC);
  ecc->set_data("e");
  const auto contact = ContactConversions::fromGrpcUser(user);
  EXPECT_EQ(contact->accountId(), QStringLiteral("EVA12345"));
  EXPECT_EQ(contact->nicknameEncrypted(), QByteArray("\x01\x02"));
  EXPECT_FALSE(contact->nickname());
  EXPECT_EQ(contact->profileImageEncrypted(), QByteArray("img"));
  EXPECT_EQ(contact->statusMessageEncrypted(), QByteArray(""));
  EXPECT_EQ(contact->additionalInfoEncrypted(), QByteArray("ai"));
  EXPECT_EQ(contact->additionalPublicInfoEncrypted(), QByteArray("api"));
  EXPECT_EQ(contact->muteEndDate(), DateTime::utc(2100, 1, 1));
  EXPECT_EQ(contact->publicKeyMap()->find(OVKeyType::rsa)->data(), QByteArray("r1"));
  EXPECT_EQ(contact->publicKeyMap()->find(OVKeyType::ecc)->data(), QByteArray("e"));
}

// ---- the vCard writer and vCardContent

TEST(VCardWriterTest, GoldenCardWithFoldedPhoto) {
  test::FakeClock clock(kNow);
  // 120 bytes give 120 / 3 * 4 = 160 Base64 characters, which fold into lines of 72, 72 and 16.
  // With the leading space a full photo line has 73 characters.
  const QByteArray photo = pngBytes(120);
  const QString base64 = ovByteListToBase64String(photo);  // 160 characters
  const QString card =
      writeVCard30({kGuid, QStringLiteral("  Eva, \"E\"; B\\erg\nSales  "), photo});
  // The name is trimmed first, then comma, semicolon, backslash and line break are escaped, while
  // quotes stay as they are. The structured name is written empty, so the display name travels in
  // FN only. The photo data starts on a line of its own, and each continuation line begins with
  // one space.
  EXPECT_EQ(card, QStringLiteral("BEGIN:VCARD\r\n"
                                 "VERSION:3.0\r\n"
                                 "PRODID:-//Mervo//Mervo desktop//EN\r\n"
                                 "UID:0:{33333333-3333-4333-8333-333333333333}\r\n"
                                 "N:;;;;\r\n"
                                 "FN:Eva\\, \"E\"\\; B\\\\erg\\nSales\r\n"
                                 "PHOTO;TYPE=PNG;ENCODING=b:\r\n ") +
                      base64.mid(0, 72) + QStringLiteral("\r\n ") + base64.mid(72, 72) +
                      QStringLiteral("\r\n ") + base64.mid(144) +
                      QStringLiteral("\r\n"
                                     "REV:2024-03-05T10:15:30.123Z\r\n"
                                     "END:VCARD\r\n"));

  // Read back by the reader: the name unescaped, the photo whole.
  const VCard parsed = VCard::parse(card);
  EXPECT_EQ(parsed.formattedName(), QStringLiteral("Eva, \"E\"; B\\erg\nSales"));
  EXPECT_EQ(imageDataFromVCard(parsed), photo);
}

TEST(VCardWriterTest, LongLinesFoldAt75AndNoPhotoWithoutImage) {
  test::FakeClock clock(kNow);
  // "FN:" and 72 letters fill the first line to exactly 75 characters. The remaining 28 letters
  // follow on a continuation line after one space.
  const QString name = QString(100, QLatin1Char('x'));
  // An empty image counts as no image, just like the absent one further down: no PHOTO property is
  // written.
  const QString card = writeVCard30({kGuid, name, QByteArray()});
  EXPECT_FALSE(card.contains(QStringLiteral("PHOTO")));
  const QStringList lines = card.split(QStringLiteral("\r\n"));
  const qsizetype fn = lines.indexOf(QStringLiteral("FN:") + name.left(72));
  ASSERT_GE(fn, 0);
  EXPECT_EQ(lines[fn].size(), 75);
  EXPECT_EQ(lines[fn + 1], QLatin1Char(' ') + name.mid(72));
  for (const QString& line : lines) EXPECT_LE(line.size(), 75);
  EXPECT_EQ(VCard::parse(card).formattedName(), name);

  // A name of blanks is trimmed to nothing, yet the FN line itself is still written.
  const QString empty = writeVCard30({kGuid, QStringLiteral("   "), std::nullopt});
  EXPECT_TRUE(empty.contains(QStringLiteral("\r\nFN:\r\n")));
}

TEST(VCardWriterTest, PhotoTypeFromLeadingBytes) {
  EXPECT_EQ(vCardPhotoType(pngBytes(16)), QStringLiteral("PNG"));
  EXPECT_EQ(vCardPhotoType("GIF89a...."), QStringLiteral("GIF"));
  // The length is given explicitly because the text contains zero bytes, at which the constructor
  // would otherwise stop.
  EXPECT_EQ(vCardPhotoType(QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16)), QStringLiteral("WEBP"));
  // RIFF alone is not enough for WEBP: the format name at offset 8 decides, and other RIFF data
  // falls back to JPEG.
  EXPECT_EQ(vCardPhotoType(QByteArray("RIFF\x10\0\0\0WAVE", 12)), QStringLiteral("JPEG"));
  EXPECT_EQ(vCardPhotoType(QByteArray("BM\x36\0", 4)), QStringLiteral("BMP"));
  EXPECT_EQ(vCardPhotoType("\xff\xd8\xff\xe0"), QStringLiteral("JPEG"));
  // JPEG is both a recognised type and the fallback, so unknown bytes still get a type in the
  // card.
  EXPECT_EQ(vCardPhotoType("??"), QStringLiteral("JPEG"));
}

TEST(VCardContentTest, DisplayNameCases) {
  test::FakeClock clock(kNow);
  struct Case {
    std::optional<QString> nickname, firstname, lastname;
    const char* fn;
  };
  // The nickname takes the place of the first name, and the last name follows if there is one.
  // Absent and empty parts leave no stray blank: "Eva" with an empty last name gives "FN:Eva".
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, QStringLiteral("Berg"), "FN:Berg"},
      {QStringLiteral("Evi"), std::nullopt, QStringLiteral("Berg"), "FN:Evi Berg"},
      {std::nullopt, QStringLiteral("Eva"), QStringLiteral("Berg"), "FN:Eva Berg"},
      {QStringLiteral("Evi"), QStringLiteral("Eva"), std::nullopt, "FN:Evi"},
      {std::nullopt, QStringLiteral("Eva"), QString(), "FN:Eva"},
      {std::nullopt, std::nullopt, std::nullopt, "FN:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fn);
    const Contact contact(kGuid, ContactFields{.accountId = QStringLiteral("EVA1"),
                                               .nickname = c.nickname,
                                               .firstname = c.firstname,
                                               .lastname = c.lastname});
    const VCardContent card = ContactConversions::vCardContent(contact);
    // The line breaks on both sides make this a match of the whole line. Otherwise "FN:" would be
    // found in every card and "FN:Evi" also in "FN:Evi Berg".
    EXPECT_TRUE(card.vCardData->contains(QStringLiteral("\r\n") + QLatin1String(c.fn) +
                                         QStringLiteral("\r\n")));
    EXPECT_TRUE(card.isMervoContact);
    EXPECT_EQ(card.accountId, QStringLiteral("EVA1"));
    EXPECT_EQ(card.accountGuid, kGuid);
    // The export leaves the embedded contact unset. Whoever imports the card has to supply one
    // first, as the next test does.
    EXPECT_FALSE(card.mervoContact);
  }
}

TEST(VCardContentTest, OurOwnCardReadBackGivesItsPhoto) {
  test::FakeClock clock(kNow);
  // Long enough to fold over several lines: 400 bytes become 536 Base64 characters.
  const QByteArray photo = pngBytes(400);
  const Contact contact(kGuid, ContactFields{.nickname = QStringLiteral("Evi"),
                                             .lastname = QStringLiteral("Berg"),
                                             .profileImage = photo});
  VCardContent card = ContactConversions::vCardContent(contact);
  EXPECT_TRUE(card.vCardData->contains(QStringLiteral("\r\nPHOTO;TYPE=PNG;ENCODING=b:\r\n ")));
  const auto embedded = std::make_shared<Contact>(kGuid);
  // The import needs a contact to write into and returns this same object, not a new one.
  card.mervoContact = embedded;
  const auto imported = ContactConversions::fromVCardContent(card);
  ASSERT_EQ(imported, embedded);
  EXPECT_EQ(imported->profileImage(), photo);
  // The round trip does not restore the original nickname "Evi": the import takes the whole FN
  // line, which the export had joined from nickname and last name.
  EXPECT_EQ(imported->nickname(), QStringLiteral("Evi Berg"));
  // The empty structured name: lastname "" and firstname "".
  EXPECT_EQ(imported->lastname(), QString());
  EXPECT_EQ(imported->firstname(), QString());
}

// ---- fromVCardContent

VCardContent cardWith(const QString& lines) {
  // The embedded contact holds an old phone, e-mail, name and image but no nickname, so a test
  // sees what the import keeps, replaces or clears. The lines passed in have to end with a line
  // break each, because the END line is appended directly.
  VCardContent card;
  card.accountGuid = kGuid;
  card.vCardData =
      QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\n") + lines + QStringLiteral("END:VCARD\r\n");
  card.mervoContact =
      std::make_shared<Contact>(kGuid, ContactFields{.phone = QStringLiteral("+49 old"),
                                                     .email = QStringLiteral("old@example.org"),
                                                     .firstname = QStringLiteral("Old"),
                                                     .lastname = QStringLiteral("Name"),
                                                     .profileImage = QByteArray("old image")});
  return card;
}

TEST(ContactFromVCardContentTest, StructuredNameCases) {
  struct Case {
    const char* n;
    const char* lastname;
    const char* firstname;
  };
  // The first component is the last name. The first name is the last non-empty component after it:
  // "Berg;Eva;Maria" gives Maria, and even a suffix such as "Jr." is taken when nothing else is
  // there. Without any further component it becomes empty, not absent.
  for (const Case& c : std::vector<Case>{{"N:Berg;Eva;;;\r\n", "Berg", "Eva"},
                                         {"N:Berg;Eva;Maria;;\r\n", "Berg", "Maria"},
                                         {"N:Berg\r\n", "Berg", ""},
                                         {"N:;;;;\r\n", "", ""},
                                         {"N:Berg;;;;Jr.\r\n", "Berg", "Jr."}}) {
    SCOPED_TRACE(c.n);
    const auto contact = ContactConversions::fromVCardContent(
        cardWith(QStringLiteral("FN:Eva Berg\r\n") + QLatin1String(c.n)));
    EXPECT_EQ(contact->lastname(), QString::fromUtf8(c.lastname));
    EXPECT_EQ(contact->firstname(), QString::fromUtf8(c.firstname));
    EXPECT_EQ(contact->nickname(), QStringLiteral("Eva Berg"));
  }
}

TEST(ContactFromVCardContentTest, PhotoPhonesAndEmails) {
  // No photo: the stored image goes. Telephones but no e-mail: phone set, e-mail kept.
  auto contact = ContactConversions::fromVCardContent(
      cardWith(QStringLiteral("N:Berg;Eva;;;\r\nTEL;TYPE=CELL:+49 151 1\r\nTEL:+49 30 2\r\n")));
  EXPECT_FALSE(contact->profileImage());
  // Of the two numbers the first one listed is taken; the second has no effect.
  EXPECT_EQ(contact->phone(), QStringLiteral("+49 151 1"));
  EXPECT_EQ(contact->email(), QStringLiteral("old@example.org"));
  EXPECT_FALSE(contact->nickname());  // no FN

  contact = ContactConversions::fromVCardContent(
      cardWith(QStringLiteral("FN:E\r\nN:Berg;Eva\r\nEMAIL;TYPE=INTERNET:eva@example.org\r\n")));
  // The mirror case: an e-mail but no telephone replaces the e-mail and keeps the stored number.
  EXPECT_EQ(contact->phone(), QStringLiteral("+49 old"));
  EXPECT_EQ(contact->email(), QStringLiteral("eva@example.org"));

  // Without N nothing after the photo is read.
  contact = ContactConversions::fromVCardContent(
      cardWith(QStringLiteral("FN:E\r\nEMAIL:eva@example.org\r\n")));
  EXPECT_EQ(contact->email(), QStringLiteral("old@example.org"));
  // The stored last name survives too. That is different from an N line with empty components,
  // which overwrites it with an empty text.
  EXPECT_EQ(contact->lastname(), QStringLiteral("Name"));
}

TEST(ContactFromVCardContentTest, MissingParts) {
  test::LogCapture logs;
  VCardContent card = cardWith(QStringLiteral("FN:E\r\n"));
  card.accountGuid.reset();
  // Without an account guid or without an embedded contact the result is null, and the reason is
  // logged at info level. Callers have to be ready for a null result.
  EXPECT_EQ(ContactConversions::fromVCardContent(card), nullptr);
  EXPECT_EQ(logs.count(LogLevel::Info, QStringLiteral("fromVCardContent: accountGuid == null")), 1);

  card = cardWith(QStringLiteral("FN:E\r\n"));
  card.mervoContact.reset();
  EXPECT_EQ(ContactConversions::fromVCardContent(card), nullptr);
  EXPECT_EQ(logs.count(LogLevel::Info, QStringLiteral("fromVCardContent: localContact == null")),
            1);

  card = cardWith(QString());
  // No card text at all leaves the contact untouched, image included. A card text without a photo,
  // by contrast, clears the image.
  card.vCardData.reset();
  const auto unchanged = ContactConversions::fromVCardContent(card);
  EXPECT_EQ(unchanged->profileImage(), QByteArray("old image"));
  EXPECT_EQ(unchanged->lastname(), QStringLiteral("Name"));
}

// ---- updateWith

class UpdateWithTest : public ::testing::Test {
 protected:
  // updateWith stamps lastUpdated, and the tests compare it with the current time for equality, so
  // the clock must not run.
  test::FakeClock clock{kNow};
  test::IdentityServicesFixture services;
};

// The three switches of updateWith, in the order of its arguments. In the rows below
// overwriteWithNull lets missing values clear stored ones, keepImageData exempts the image from
// that, and overwriteLocalInfo opens the local nickname to the incoming contact. The last two
// combine: a missing local nickname clears the stored one only if both are set.
struct Mode {
  bool keepImageData;
  bool overwriteLocalInfo;
  bool overwriteWithNull;
};

std::shared_ptr<Contact> storedContact() {
  // The blocked flag is set on purpose: a plain incoming contact has it unset, so a copied flag
  // becomes visible after the merge.
  auto stored =
      std::make_shared<Contact>(kGuid, ContactFields{.accountId = QStringLiteral("EVA1"),
                                                     .systemAccount = true,
                                                     .tenant = QStringLiteral("default"),
                                                     .nickname = QStringLiteral("stored nick"),
                                                     .email = QStringLiteral("stored@example.org"),
                                                     .profileImage = QByteArray("stored image"),
                                                     .contactStatus = ConfirmationStatus::confirmed,
                                                     .trustStatus = TrustStatus::verified,
                                                     .contactType = ContactType::private_,
                                                     .onlineStatus = OnlineStatus::away,
                                                     .muteEndDate = DateTime::utc(2030, 1, 1),
                                                     .blocked = true});
  stored->setLocalNickname(QStringLiteral("stored local"));
  return stored;
}

TEST_F(UpdateWithTest, ModeTable) {
  // Each row: the mode, whether the incoming contact holds values or nothing, and the
  // expected nickname, image, online status, mute end and local nickname afterwards.
  struct Row {
    Mode mode;
    bool incomingHasValues;
    std::optional<QString> nickname;
    std::optional<QByteArray> image;
    OnlineStatus online;
    // True only if the stored end of 2030 is still there. False covers both outcomes of a change,
    // the new end of 2031 and no end at all.
    bool muteKept;
    std::optional<QString> localNickname;
  };
  const QString inNick = QStringLiteral("in nick");
  const QByteArray inImage("in image");
  const QString stNick = QStringLiteral("stored nick");
  const QByteArray stImage("stored image");
  const QString stLocal = QStringLiteral("stored local");
  const QString inLocal = QStringLiteral("in local");
  // Three pairs of results are worth comparing. keepImageData makes no difference when a new image
  // arrives, since that always replaces the stored one here. Without overwriteWithNull an empty
  // incoming contact changes none of the listed fields. With it, the online status goes back to
  // unspecified, because it has no absent form in this table.
  const std::vector<Row> rows = {
      // merge mode: values taken, nothing cleared
      {{false, false, false}, true, inNick, inImage, OnlineStatus::online, false, stLocal},
      {{false, false, false}, false, stNick, stImage, OnlineStatus::away, true, stLocal},
      {{true, true, false}, true, inNick, inImage, OnlineStatus::online, false, inLocal},
      {{true, true, false}, false, stNick, stImage, OnlineStatus::away, true, stLocal},
      // overwrite with null: null replaces, except the image with keepImageData
      {{false, false, true}, true, inNick, inImage, OnlineStatus::online, false, stLocal},
      {{false, false, true},
       false,
       std::nullopt,
       std::nullopt,
       OnlineStatus::unspecified,
       false,
       stLocal},
      {{true, false, true},
       false,
       std::nullopt,
       stImage,
       OnlineStatus::unspecified,
       false,
       stLocal},
      {{true, true, true}, true, inNick, inImage, OnlineStatus::online, false, inLocal},
      {{false, true, true},
       false,
       std::nullopt,
       std::nullopt,
       OnlineStatus::unspecified,
       false,
       std::nullopt},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(i);
    // Both contacts are built anew for each row, since updateWith changes the stored one in place.
    auto stored = storedContact();
    auto incoming = std::make_shared<Contact>(kGuid);
    // Otherwise the incoming contact stays bare, with nothing but the guid, and stands for "no
    // values".
    if (row.incomingHasValues) {
      incoming->setNickname(inNick);
      incoming->setProfileImage(inImage);
      incoming->setOnlineStatus(OnlineStatus::online);
      incoming->setMuteEndDate(DateTime::utc(2031, 1, 1));
      incoming->setLocalNickname(inLocal);
    }
    ASSERT_TRUE(test::runVoidTask(
        ContactConversions::updateWith(stored, incoming, row.mode.keepImageData,
                                       row.mode.overwriteLocalInfo, row.mode.overwriteWithNull)));
    EXPECT_EQ(stored->nickname(), row.nickname);
    EXPECT_EQ(stored->profileImage(), row.image);
    EXPECT_EQ(stored->onlineStatus(), row.online);
    EXPECT_EQ(
        stored->muteEndDate().has_value() && *stored->muteEndDate() == DateTime::utc(2030, 1, 1),
        row.muteKept);
    EXPECT_EQ(stored->localNickname(), row.localNickname);
    // In every mode: the flags copied, identity and type kept, the time stamped.
    EXPECT_FALSE(stored->blocked());
    EXPECT_FALSE(stored->deleted());
    EXPECT_FALSE(stored->isFavorite());
    // Unlike the flags above, this one is not copied: the incoming contact does not set it and it
    // stays true.
    EXPECT_TRUE(stored->systemAccount());
    EXPECT_EQ(stored->guid(), kGuid);
    // The incoming contact has no account id, type or status in any row, and these survive even
    // the modes that overwrite with null.
    EXPECT_EQ(stored->accountId(), QStringLiteral("EVA1"));
    EXPECT_EQ(stored->contactType(), ContactType::private_);
    EXPECT_EQ(stored->trustStatus(), TrustStatus::verified);
    EXPECT_EQ(stored->contactStatus(), ConfirmationStatus::confirmed);
    EXPECT_EQ(stored->lastUpdated(), DateTime::nowUtc());
    EXPECT_TRUE(stored->lastUpdated()->isUtc());
  }
}

TEST_F(UpdateWithTest, TrustFallsAndStatusesFollowTheIncomingContact) {
  auto stored = storedContact();
  // This time the incoming contact does carry an account id, a trust status and a type, and they
  // replace the stored ones in plain merge mode.
  auto incoming =
      std::make_shared<Contact>(kGuid, ContactFields{.accountId = QStringLiteral("EVA2"),
                                                     .trustStatus = TrustStatus::untrusted,
                                                     .contactType = ContactType::company,
                                                     .isFavorite = true,
                                                     .deleted = true});
  ASSERT_TRUE(
      test::runVoidTask(ContactConversions::updateWith(stored, incoming, false, false, false)));
  EXPECT_EQ(stored->trustStatus(), TrustStatus::untrusted);  // a lower trust replaces a higher
  EXPECT_EQ(stored->contactType(), ContactType::company);
  EXPECT_EQ(stored->accountId(), QStringLiteral("EVA2"));
  EXPECT_TRUE(stored->isFavorite());
  EXPECT_TRUE(stored->deleted());
  // A flag has no "not given" state, so an unset one also overwrites: blocking is lifted although
  // this mode clears nothing else.
  EXPECT_FALSE(stored->blocked());
}

TEST_F(UpdateWithTest, PlainContactEndsWithTheIncomingEncryptedAdditionalInfo) {
  // The outcome has to be the same in both modes. Merge mode otherwise protects stored values from
  // missing ones, but not this encrypted form.
  for (const bool withNull : {false, true}) {
    SCOPED_TRACE(withNull);
    auto stored = storedContact();
    stored->setAdditionalInfoEncrypted(QByteArray("stored form"));
    auto incoming = std::make_shared<Contact>(kGuid);
    ASSERT_TRUE(test::runVoidTask(
        ContactConversions::updateWith(stored, incoming, false, false, withNull)));
    EXPECT_FALSE(stored->additionalInfoEncrypted());  // other's value, null included

    // The stored contact is reused after the first merge has cleared its form, so the value found
    // below can only come from this one.
    incoming->setAdditionalInfoEncrypted(QByteArray("incoming form"));
    ASSERT_TRUE(test::runVoidTask(
        ContactConversions::updateWith(stored, incoming, false, false, withNull)));
    EXPECT_EQ(stored->additionalInfoEncrypted(), QByteArray("incoming form"));  // no profile key
  }
}

TEST_F(UpdateWithTest, IncomingProfileKeyDecryptsTheMergedFormsAtTheEnd) {
  const QByteArray key(32, '\x42');
  // The ciphertext is made with the key that the incoming contact brings along, so merging both is
  // enough to make the nickname readable.
  const QByteArray nickForm =
      AesCrypto(key, QByteArray(16, '\0')).encryptFromString(QStringLiteral("Secret Eva"));
  auto stored = storedContact();
  auto incoming = std::make_shared<Contact>(
      kGuid, ContactFields{.profileKey = key, .nicknameEncrypted = nickForm});
  ASSERT_TRUE(
      test::runVoidTask(ContactConversions::updateWith(stored, incoming, false, false, false)));
  EXPECT_EQ(stored->profileKey(), key);
  // The stored contact had neither key nor encrypted nickname before. Decrypting therefore has to
  // follow the merge of both, and its result replaces the stored nickname. The encrypted form is
  // dropped once it has been read.
  EXPECT_EQ(stored->nickname(), QStringLiteral("Secret Eva"));
  EXPECT_FALSE(stored->nicknameEncrypted());
}

TEST_F(UpdateWithTest, OwnRecordFallsBackToTheAccountsKeyAndInfo) {
  const QByteArray accountKey(32, '\x07');
  // The account has the same guid as the stored contact, which is what marks the record as the
  // user's own. It has to be in the directory before updateWith runs.
  auto account = test::makeAccount(
      kGuid, false, false,
      ContactFields{.profileKey = accountKey, .additionalInfo = AdditionalInfo{accountKey, {}}});
  services.directory->account = account;
  auto stored =
      std::make_shared<Contact>(kGuid, ContactFields{.contactType = ContactType::private_});
  auto incoming = std::make_shared<Contact>(kGuid);
  ASSERT_TRUE(
      test::runVoidTask(ContactConversions::updateWith(stored, incoming, false, false, false)));
  // The type becomes own although it was stored as private_ and the incoming contact gave none.
  EXPECT_EQ(stored->contactType(), ContactType::own);
  // Neither contact had a key, so it can only come from the account. The additional info below is
  // filled in the same way.
  EXPECT_EQ(stored->profileKey(), accountKey);
  EXPECT_EQ(stored->additionalInfo()->profileKey, accountKey);

  // The incoming key wins when there is one.
  const QByteArray otherKey(32, '\x08');
  incoming->setAdditionalInfo(AdditionalInfo{otherKey, {}});
  // By now the stored contact holds the account's key from the first merge. Ending with the other
  // key shows that the incoming one takes precedence over both the stored and the account's key.
  auto withKey = std::make_shared<Contact>(kGuid, ContactFields{.profileKey = otherKey});
  ASSERT_TRUE(
      test::runVoidTask(ContactConversions::updateWith(stored, withKey, false, false, false)));
  EXPECT_EQ(stored->profileKey(), otherKey);
}

}  // namespace
}  // namespace mervo::contact_conversions_test
