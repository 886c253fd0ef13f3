/*
 * Pins down the JSON form of a Contact and the rules by which it picks names, images, mute state
 * and status values for display. The JSON tests read a contact from text or a golden file, write
 * it back and compare bytes, so key order and date format count as much as the values. The display
 * tests build contacts from a ContactFields value, set local overrides through the setters and
 * check which source wins. Some getters are checked for changing the contact as well as for their
 * result, so the order of calls inside those tests matters. Time-dependent checks create a
 * FakeClock before they take the current time.
 */
#include "model/contact.h"

#include "support/fake_clock.h"
#include "support/test_paths.h"

#include "net/mervo/pb/user_status.pb.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace mervo::contact_test {
namespace {

namespace pb = ::net::mervo::pb;

const QString kGuid = QStringLiteral("0:{6a1c5b0e-3f2d-4c1a-9b8e-7d6c5b4a3f21}");

// Uses EXPECT because the ASSERT macros of GoogleTest return without a value and so don't compile
// in a function that returns one. If the file can't be opened, the failure is recorded with its
// name and the parser is then given empty bytes.
Json readGolden(const char* name) {
  QFile file(test::testDataDir() + QStringLiteral("/model/") + QLatin1String(name));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return parseJson(file.readAll());
}

// Lets a JsonReadError pass through to the caller, which the test of read failures depends on.
std::shared_ptr<Contact> read(const char* json) {
  return Contact::fromJson(parseJson(QByteArrayView(json)));
}

// Collects the keys in the iteration order of Json. The test that uses it expects the order in
// which toJson writes them, so it holds only while Json keeps insertion order and does not sort.
std::vector<std::string> keysOf(const Json& json) {
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(ContactJsonTest, GoldenRoundTripKeepsEveryKeyInOrder) {
  const Json golden = readGolden("contact_full.json");
  const auto contact = Contact::fromJson(golden);
  // The golden data is serialised by the same function as the contact, so white space in the file
  // does not matter, while a missing, extra or moved key does.
  EXPECT_EQ(toJsonBytes(contact->toJson()), toJsonBytes(golden));

  // A few fields, to show the reader put them where they belong.
  EXPECT_EQ(contact->guid(), kGuid);
  EXPECT_EQ(contact->accountId(), QStringLiteral("EVA12345"));
  EXPECT_EQ(contact->contactType(), ContactType::private_);
  EXPECT_EQ(contact->trustStatus(), TrustStatus::messageExchanged);
  EXPECT_EQ(contact->osAbLink()->osAbLinkType, OsAbLinkType::phone);
  ASSERT_TRUE(contact->publicKeyMap());
  EXPECT_EQ(contact->publicKeyMap()->size(), 2u);
  EXPECT_EQ(contact->publicKeyMap()->begin()->first, OVKeyType::rsa);
  EXPECT_EQ(contact->profileKey()->size(), 32);
  // Each date keeps its own kind: lastOnline is read as UTC with microseconds, while
  // outOfOfficeUntil stays a local time. Converting one to the other would change the written
  // text.
  EXPECT_TRUE(contact->lastOnline()->isUtc());
  EXPECT_EQ(contact->lastOnline()->microsecond(), 123);
  EXPECT_FALSE(contact->outOfOfficeUntil()->isUtc());
  EXPECT_EQ(contact->localNotes(), QStringLiteral("Met at the fair"));
  EXPECT_TRUE(contact->blocked());
  EXPECT_TRUE(contact->isFavorite());
}

// A null record does not survive a round trip as null. Reading applies the three flat local keys,
// and setting a local value creates the record even when that value is null, so localInfo comes
// back present with three nulls.
TEST(ContactJsonTest, EmptyContactWritesAll43KeysAndNullLocalInfoReadsAsAnObjectOfNulls) {
  const Contact empty(kGuid);
  const Json json = empty.toJson();
  const std::vector<std::string> expectedKeys = {"guid",
                                                 "accountId",
                                                 "systemAccount",
                                                 "profileKey",
                                                 "publicKeyMap",
                                                 "sharedSecret",
                                                 "tenant",
                                                 "nicknameEncrypted",
                                                 "nickname",
                                                 "phone",
                                                 "email",
                                                 "firstname",
                                                 "lastname",
                                                 "department",
                                                 "companyIndexGuid",
                                                 "cieGuid",
                                                 "osAbLink",
                                                 "profileImage",
                                                 "profileImageEncrypted",
                                                 "bioEncrypted",
                                                 "statusMessageEncrypted",
                                                 "statusMessage",
                                                 "additionalInfoEncrypted",
                                                 "additionalInfo",
                                                 "additionalPublicInfoEncrypted",
                                                 "additionalPublicInfo",
                                                 "contactStatus",
                                                 "trustStatus",
                                                 "contactType",
                                                 "onlineStatus",
                                                 "onlineStatusValidUntil",
                                                 "lastOnline",
                                                 "outOfOfficeMessage",
                                                 "outOfOfficeUntil",
                                                 "isFavorite",
                                                 "muteEndDate",
                                                 "blocked",
                                                 "deleted",
                                                 "lastUpdated",
                                                 "localInfo",
                                                 "localNickname",
                                                 "localProfileImage",
                                                 "localNotes"};
  EXPECT_EQ(keysOf(json), expectedKeys);
  // Guards the list itself: adding or removing a field means changing toJson, this list and the
  // count together.
  EXPECT_EQ(expectedKeys.size(), 43u);
  EXPECT_EQ(json.at("accountId"), "");
  EXPECT_EQ(json.at("systemAccount"), false);
  EXPECT_EQ(json.at("trustStatus"), "unspecified");
  EXPECT_TRUE(json.at("localInfo").is_null());
  EXPECT_TRUE(json.at("localNickname").is_null());

  const auto back = Contact::fromJson(json);
  ASSERT_TRUE(back->localInfo());
  EXPECT_EQ(*back->localInfo(), LocalContactInfo());
  const Json again = back->toJson();
  EXPECT_EQ(toJsonBytes(again.at("localInfo")),
            QByteArray(R"({"profileImage":null,"nickname":null,"notes":null})"));
  // Apart from the now present record, the same form.
  Json expected = json;
  // Assigning to a key that already exists keeps its place, so the byte comparison below still
  // checks the order of all the other keys.
  expected["localInfo"] = again.at("localInfo");
  EXPECT_EQ(toJsonBytes(again), toJsonBytes(expected));
}

// Only the guid is given a useful value here, and the unknown key is ignored instead of being
// rejected. Text falls back to empty, flags to false, enums to unspecified and the nullable fields
// to null.
TEST(ContactJsonTest, MissingKeysTakeTheirDefaults) {
  const auto c = read(R"({"guid":"g","unknownKey":[1,2]})");
  EXPECT_EQ(c->accountId(), QString());
  EXPECT_FALSE(c->systemAccount());
  EXPECT_FALSE(c->isFavorite());
  EXPECT_FALSE(c->blocked());
  EXPECT_FALSE(c->deleted());
  EXPECT_EQ(c->contactStatus(), ConfirmationStatus::unspecified);
  EXPECT_EQ(c->onlineStatus(), OnlineStatus::unspecified);
  EXPECT_FALSE(c->publicKeyMap());
  EXPECT_FALSE(c->osAbLink());
  EXPECT_FALSE(c->nickname());
  EXPECT_FALSE(c->muteEndDate());
  // Null reads like missing.
  const auto nulls =
      read(R"({"guid":"g","accountId":null,"blocked":null,"trustStatus":null,"osAbLink":null,)"
           R"("publicKeyMap":null,"nickname":null,"localInfo":null})");
  // Comparing the whole written form checks every field at once, including those without a line of
  // their own above.
  EXPECT_EQ(toJsonBytes(nulls->toJson()), toJsonBytes(c->toJson()));
}

TEST(ContactJsonTest, FlatLocalKeysWinOverTheNestedRecord) {
  const auto nestedOnly = read(R"({"guid":"g","localInfo":{"nickname":"A","notes":"n"}})");
  // The nested record held "A" and "n", yet both read as null: an absent flat key counts as null
  // and overwrites the nested value. JSON that carries local data only inside localInfo therefore
  // loses it on reading.
  EXPECT_FALSE(nestedOnly->localNickname());
  EXPECT_FALSE(nestedOnly->localNotes());
  ASSERT_TRUE(nestedOnly->localInfo());

  // "AQI=" is base64 for the bytes 1 and 2. The nickname is "B", not the nested "A".
  const auto flat = read(R"({"guid":"g","localInfo":{"nickname":"A"},"localNickname":"B",)"
                         R"("localProfileImage":"AQI=","localNotes":"x"})");
  EXPECT_EQ(flat->localNickname(), QStringLiteral("B"));
  EXPECT_EQ(flat->localProfileImage(), QByteArray("\x01\x02"));
  EXPECT_EQ(flat->localNotes(), QStringLiteral("x"));

  // The setter stores an empty local nickname as null.
  EXPECT_FALSE(read(R"({"guid":"g","localNickname":""})")->localNickname());
}

// Bad base64 is tolerated and costs only the one field, whereas a wrong JSON type or an unreadable
// date rejects the whole contact. In the raw string the backslashes belong to JSON, so the parser
// sees a real CR and LF; without them "AQID" remains and gives the bytes 1, 2, 3.
TEST(ContactJsonTest, UndecodableBase64ReadsAsNullAndLineBreaksAreRemoved) {
  const auto c = read(R"({"guid":"g","profileImage":"not base64!","profileKey":"AQ\r\nID"})");
  EXPECT_FALSE(c->profileImage());
  EXPECT_EQ(c->profileKey(), QByteArray("\x01\x02\x03"));
}

TEST(ContactJsonTest, ReadFailures) {
  // Each entry breaks one rule, and the guid is otherwise present, so the exception can only come
  // from the part named beside it. Enum names are matched with their case, and a key type name is
  // checked as the map key even if the "type" inside it is valid.
  const char* failing[] = {
      R"({"accountId":"x"})",                                   // no guid
      R"({"guid":17})",                                         // guid not text
      R"({"guid":"g","trustStatus":"trusted"})",                // unknown enum name
      R"({"guid":"g","contactType":"Private"})",                //
      R"({"guid":"g","osAbLink":{"osAbLinkType":"fax"}})",      // also for a nullable enum
      R"({"guid":"g","publicKeyMap":{"dsa":{"type":"rsa"}}})",  // unknown key type name
      R"({"guid":"g","publicKeyMap":{"rsa":"AQI="}})",          // key not an object
      R"({"guid":"g","nickname":5})",                           // number for text
      R"({"guid":"g","blocked":"true"})",                       // text for boolean
      R"({"guid":"g","localInfo":[]})",                         // array for object
      R"({"guid":"g","muteEndDate":"tomorrow"})",               // unparsable date
      R"({"guid":"g","additionalInfo":{"lastUpdated":1}})",     // nested wrong type
  };
  for (const char* json : failing) {
    // Adds the JSON text to a failure message, since all entries share the same check line.
    SCOPED_TRACE(json);
    EXPECT_THROW(read(json), JsonReadError);
  }
}

// Gives the display tests a short way to build a contact under kGuid. It holds no state, so each
// test owns the contacts it makes.
class ContactDisplayTest : public ::testing::Test {
 protected:
  static std::shared_ptr<Contact> make(ContactFields fields) {
    return std::make_shared<Contact>(kGuid, std::move(fields));
  }
};

// The order is local nickname, nickname, first and last name, account ID. An empty nickname, or
// one that contains the account ID, is passed over: with "ID1 x" and the last name "Berg" the
// result is "Berg". An empty first name is different, because it is present and so gives an empty
// result instead of "ID1".
TEST_F(ContactDisplayTest, CurrentNicknameOrder) {
  struct Case {
    const char* accountId;
    std::optional<QString> local;
    std::optional<QString> nickname;
    std::optional<QString> first;
    std::optional<QString> last;
    QString expected;
  };
  const Case cases[] = {
      {"ID1", QStringLiteral("Local"), QStringLiteral("Nick"), {}, {}, QStringLiteral("Local")},
      {"ID1", {}, QStringLiteral("Nick"), QStringLiteral("Eva"), {}, QStringLiteral("Nick")},
      {"ID1",
       {},
       QString(),
       QStringLiteral("Eva"),
       QStringLiteral("Berg"),
       QStringLiteral("Eva Berg")},
      {"ID1", {}, QStringLiteral("ID1 x"), {}, QStringLiteral("Berg"), QStringLiteral("Berg")},
      {"ID1", {}, {}, QString(), {}, QString()},  // an empty name still counts
      {"ID1", {}, {}, {}, {}, QStringLiteral("ID1")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.toStdString());
    auto contact = make({.accountId = QString::fromLatin1(c.accountId),
                         .nickname = c.nickname,
                         .firstname = c.first,
                         .lastname = c.last});
    // Called only for rows that have a local nickname, because even a null argument would create
    // the local record.
    if (c.local) contact->setLocalNickname(c.local);
    EXPECT_EQ(contact->currentNickname(), c.expected);
  }
}

// A local nickname containing the account ID is lost for good, not merely skipped: after
// currentNickname has returned "Nick", the stored value is null. The other local fields must be
// left alone, which the notes show.
TEST_F(ContactDisplayTest, LocalNicknameContainingTheAccountIdIsClearedInPlace) {
  auto c = make({.accountId = QStringLiteral("ID1"), .nickname = QStringLiteral("Nick")});
  c->setLocalNickname(QStringLiteral("ID1 and more"));
  c->setLocalNotes(QStringLiteral("kept"));
  EXPECT_EQ(c->currentNickname(), QStringLiteral("Nick"));
  EXPECT_FALSE(c->localNickname());
  EXPECT_EQ(c->localNotes(), QStringLiteral("kept"));
}

TEST_F(ContactDisplayTest, EmptyAccountIdKeepsLocalNicknameAndNickname) {
  // Taken literally an empty account ID is in every text, and the repair would delete the
  // local nickname (and the next save would lose it).
  auto c = make({.nickname = QStringLiteral("Nick"), .firstname = QStringLiteral("Eva")});
  // The contact has no account ID at this point, so this text must not be taken as containing one.
  c->setLocalNickname(QStringLiteral("Evi"));
  EXPECT_EQ(c->currentNickname(), QStringLiteral("Evi"));
  EXPECT_EQ(c->localNickname(), QStringLiteral("Evi"));
  // Goes through JSON to prove that the local nickname is still there to be saved after
  // currentNickname has run.
  EXPECT_EQ(Contact::fromJson(c->toJson())->localNickname(), QStringLiteral("Evi"));
  EXPECT_EQ(c->listName(), QStringLiteral("Eva (Evi)"));

  c->removeLocalInfo();
  EXPECT_EQ(c->currentNickname(), QStringLiteral("Nick"));

  // An empty account ID matches nothing, not even empty text, although a plain substring search
  // would report a match. Other matches may lie anywhere in the text, and upper and lower case
  // count as different.
  EXPECT_FALSE(containsAccountId(QStringLiteral("anything"), QString()));
  EXPECT_FALSE(containsAccountId(QString(), QString()));
  EXPECT_TRUE(containsAccountId(QStringLiteral("xID1y"), QStringLiteral("ID1")));
  EXPECT_FALSE(containsAccountId(QStringLiteral("id1"), QStringLiteral("ID1")));
}

// The list name is the first and last name, followed by the nickname in brackets if it adds
// something. It is left out when it equals the name ("Eva" and "Eva"), is empty or contains the
// account ID. A local nickname takes the place of the public one, as in "Eva Berg (Local)".
TEST_F(ContactDisplayTest, ListName) {
  struct Case {
    std::optional<QString> local;
    std::optional<QString> nickname;
    std::optional<QString> first;
    std::optional<QString> last;
    QString expected;
  };
  const Case cases[] = {
      {{}, QStringLiteral("Eva"), QStringLiteral("Eva"), {}, QStringLiteral("Eva")},
      {{}, QStringLiteral("Evi"), QStringLiteral("Eva"), {}, QStringLiteral("Eva (Evi)")},
      {QStringLiteral("Local"), QStringLiteral("Evi"), QStringLiteral("Eva"),
       QStringLiteral("Berg"), QStringLiteral("Eva Berg (Local)")},
      {{}, QStringLiteral("ID1-Evi"), QStringLiteral("Eva"), {}, QStringLiteral("Eva")},
      {{}, QString(), {}, QStringLiteral("Berg"), QStringLiteral("Berg")},
      {{}, QStringLiteral("Evi"), {}, {}, QStringLiteral("Evi")},  // no name: currentNickname
      {{}, {}, {}, {}, QStringLiteral("ID1")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.toStdString());
    auto contact = make({.accountId = QStringLiteral("ID1"),
                         .nickname = c.nickname,
                         .firstname = c.first,
                         .lastname = c.last});
    if (c.local) contact->setLocalNickname(c.local);
    EXPECT_EQ(contact->listName(), c.expected);
  }
}

TEST_F(ContactDisplayTest, InitialsAndStrippedNicknameComeFromTheCurrentNickname) {
  auto c = make({.accountId = QStringLiteral("ID1"), .nickname = QStringLiteral("Eva 🌻 Berg")});
  // Only the emoji is removed and the spaces on both sides of it stay, hence two spaces in the
  // expected text.
  EXPECT_EQ(c->strippedDisplayNickname(), QStringLiteral("Eva  Berg"));
  EXPECT_EQ(c->displayInitials(), QStringLiteral("EB"));
  c->setFirstname(QStringLiteral("ben"));
  c->setLastname(QStringLiteral("kurz"));
  // The nickname is unchanged, yet the initials now come from the first and last name, in upper
  // case: "ben" and "kurz" give "BK".
  EXPECT_EQ(c->displayInitials(), QStringLiteral("BK"));
}

TEST_F(ContactDisplayTest, LocalSettersCreateTheRecord) {
  auto c = make({});
  EXPECT_FALSE(c->localInfo());
  // Even setting null creates the record, so a present localInfo does not mean that any local
  // value exists.
  c->setLocalNotes(std::nullopt);
  ASSERT_TRUE(c->localInfo());
  EXPECT_EQ(*c->localInfo(), LocalContactInfo());
  // Empty text is stored as null, which lets the display fall back to the other names instead of
  // showing nothing.
  c->setLocalNickname(QString());
  EXPECT_FALSE(c->localNickname());
  c->removeLocalInfo();
  EXPECT_FALSE(c->localInfo());
}

// Two views of the same field differ on purpose in the checks: hasProfileImage wants more than one
// byte, while getProfileImage hands out even a single byte and gives null only when there is no
// image.
TEST_F(ContactDisplayTest, ProfileImageAccess) {
  auto c = make({.profileImage = QByteArray("P")});
  EXPECT_FALSE(c->hasProfileImage());  // one byte counts as none
  ASSERT_TRUE(c->getProfileImage());
  EXPECT_EQ(c->getProfileImage()->bytes(), QByteArray("P"));

  c->setProfileImage(QByteArray("PNG"));
  EXPECT_TRUE(c->hasProfileImage());
  c->setLocalProfileImage(QByteArray("L"));
  EXPECT_EQ(c->currentProfileImage(), QByteArray("L"));  // the local one wins at any length
  EXPECT_TRUE(c->hasProfileImage());                     // from profileImage
  c->setLocalProfileImage(QByteArray());
  // An empty local image still wins over "PNG", because the choice depends on whether a local
  // value is present and not on its length.
  EXPECT_EQ(c->currentProfileImage(), QByteArray());

  EXPECT_FALSE(make({})->getProfileImage());
  EXPECT_FALSE(make({})->hasProfileImage());
}

TEST_F(ContactDisplayTest, MuteState) {
  // Created before the current time is read, so that the end dates and isMuted work from the same
  // controlled time.
  test::FakeClock clock;
  const DateTime now = DateTime::now();
  auto c = make({.muteEndDate = now.addSeconds(-1)});
  // Must run before the next check: asking for the mute state is what clears an end date that has
  // passed.
  EXPECT_FALSE(c->isMuted());
  EXPECT_FALSE(c->muteEndDate());  // cleared by the getter

  c->setMuteEndDate(now.addSeconds(60));
  EXPECT_TRUE(c->isMuted());
  EXPECT_FALSE(c->isMutedPermanently());
  // One second beyond the 60-second mute, so the same contact turns unmuted without any setter
  // being called.
  clock.advance(std::chrono::seconds(61));
  EXPECT_FALSE(c->isMuted());

  c->mutePermanently();
  // A permanent mute is an ordinary end date with a fixed value, so it passes through isMuted and
  // JSON like any other. It is a local time, which is why the written text has no Z and reads the
  // same in every time zone.
  EXPECT_EQ(c->muteEndDate(), DateTime::local(2100, 1, 1));
  EXPECT_FALSE(c->muteEndDate()->isUtc());
  EXPECT_TRUE(c->isMuted());
  EXPECT_TRUE(c->isMutedPermanently());
  EXPECT_EQ(toJsonBytes(c->toJson().at("muteEndDate")), QByteArray(R"("2100-01-01T00:00:00.000")"));
}

// Fixes the number for each contact type and the icon name for each trust status. Reordering the
// enum must not change either of them.
TEST(ContactFunctionsTest, TypeCodesAndTrustIcons) {
  EXPECT_EQ(Contact::contactTypeAsIntFrom(ContactType::unspecified), 0);
  EXPECT_EQ(Contact::contactTypeAsIntFrom(ContactType::own), 1);
  EXPECT_EQ(Contact::contactTypeAsIntFrom(ContactType::private_), 2);
  EXPECT_EQ(Contact::contactTypeAsIntFrom(ContactType::company), 3);
  EXPECT_EQ(Contact(kGuid, {.contactType = ContactType::company}).contactTypeAsInt(), 3);
  // The underscore in private_ is there because private is a C++ keyword; it must not appear in
  // the text.
  EXPECT_EQ(Contact::contactTypeToString(ContactType::private_), QStringLiteral("private"));
  EXPECT_EQ(enumLogText(TrustStatus::verified), QStringLiteral("TrustStatus.verified"));

  EXPECT_EQ(trustIconNameForTrustStatus(TrustStatus::unspecified), QStringLiteral("unknown_trust"));
  EXPECT_EQ(trustIconNameForTrustStatus(TrustStatus::untrusted), QStringLiteral("untrusted"));
  EXPECT_EQ(trustIconNameForTrustStatus(TrustStatus::messageExchanged),
            QStringLiteral("message_exchanged"));
  EXPECT_EQ(trustIconNameForTrustStatus(TrustStatus::verified), QStringLiteral("verified"));
  // A value outside the four checked above gets the same icon as unspecified instead of an empty
  // name.
  EXPECT_EQ(trustIconNameForTrustStatus(TrustStatus(9)), QStringLiteral("unknown_trust"));
}

TEST(ContactFunctionsTest, OnlineStatus) {
  // Keeps time from running between taking now and the checks. With a real clock a status exactly
  // 300 seconds old could slip over the limit.
  test::FakeClock clock;
  const DateTime now = DateTime::nowUtc();
  // The limit is inclusive: at 300 seconds a status is still valid, at 301 it has expired. The
  // local variants check that the age is measured between instants, so the zone offset of the
  // machine must not shift it.
  EXPECT_FALSE(isContactOnlineStatusExpired(now.addSeconds(-300)));
  EXPECT_TRUE(isContactOnlineStatusExpired(now.addSeconds(-301)));
  EXPECT_FALSE(isContactOnlineStatusExpired(now.addSeconds(-300).toLocal()));
  EXPECT_TRUE(isContactOnlineStatusExpired(now.addSeconds(-301).toLocal()));
  // 7776000 seconds are 90 days of 86400 seconds, and that exact age is still accepted.
  EXPECT_FALSE(isContactOnlineStatusTooOld(now.addSeconds(-7776000)));
  EXPECT_TRUE(isContactOnlineStatusTooOld(now.addSeconds(-7776001)));

  EXPECT_EQ(fromGrpcOnlineStatus(pb::ONLINE_STATUS_TYPE_UNSPECIFIED), OnlineStatus::unspecified);
  EXPECT_EQ(fromGrpcOnlineStatus(pb::ONLINE_STATUS_TYPE_ONLINE), OnlineStatus::online);
  EXPECT_EQ(fromGrpcOnlineStatus(pb::ONLINE_STATUS_TYPE_WRITING), OnlineStatus::writing);
  EXPECT_EQ(fromGrpcOnlineStatus(pb::ONLINE_STATUS_TYPE_OOO), OnlineStatus::ooo);
  EXPECT_EQ(fromGrpcOnlineStatus(pb::ONLINE_STATUS_TYPE_OFFLINE), OnlineStatus::offline);
  // A number without a mapping, such as 42, is treated as unspecified, so an unexpected value from
  // the wire does not reach the rest of the code as an invalid enum.
  EXPECT_EQ(fromGrpcOnlineStatus(pb::OnlineStatusType(42)), OnlineStatus::unspecified);
}

}  // namespace
}  // namespace mervo::contact_test
