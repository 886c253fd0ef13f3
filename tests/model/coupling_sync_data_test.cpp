/*
 * Checks the records exchanged when devices are coupled: the account, chats with their recent
 * messages, contacts, and message records read back on the receiving side. Most writers are
 * compared with a complete JSON text, which pins key order, date format and whether a missing
 * value is written as null or left out. Small fakes stand in for messages, chats and the message
 * store, and tests set their fields directly. A fake clock fixes the present at kNow, on which the
 * age limit for messages and the fallback for unreadable read dates depend.
 */
#include "model/coupling_sync_data.h"

#include "model/account.h"
#include "model/company_info.h"
#include "model/device_coupling_message.h"
#include "model/identity_test_util.h"
#include "support/fake_clock.h"
#include "support/fake_identity_services.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"

#include <gtest/gtest.h>

namespace mervo::coupling_sync_data_test {
namespace {

const QString kMe = QStringLiteral("0:{11111111-1111-4111-8111-111111111111}");
// 2024-03-05T10:15:30.123Z
constexpr qint64 kNow = 1709633730123000;
// kNow counts microseconds, and its last three digits are zero. The JSON dates have three
// decimals, so nothing is lost when this moment is written as ".123Z".
const DateTime kNowUtc = DateTime::fromMicrosecondsSinceEpoch(kNow, true);

// ---- account

std::shared_ptr<Account> couplingAccount(bool withEcc) {
  OVKeyPairMap keys;
  // The private key text holds the single byte E9, and the expected JSON below shows "é". The key
  // bytes are thus read as Latin-1, since that byte on its own would not be valid UTF-8.
  keys.insert(OVKeyType::rsa,
              OVKeyPair(OVKey(OVKeyType::rsa, QByteArray("<RSAKeyValue>\xe9</RSAKeyValue>")),
                        OVKey(OVKeyType::rsa, QByteArray("<RSAKeyValue>pub</RSAKeyValue>"))));
  if (withEcc) {
    // Unlike the RSA keys, the ECC keys are raw bytes and are written as Base64: 01 02 becomes
    // "AQI=" and 03 becomes "Aw==".
    keys.insert(OVKeyType::ecc,
                OVKeyPair(OVKey(OVKeyType::ecc, "\x01\x02"), OVKey(OVKeyType::ecc, "\x03")));
  }
  // The profile key is three bytes of 07, which gives the short text "BwcH" in the expected JSON.
  // No phone number is set, and it is written as an empty text.
  return std::make_shared<Account>(kMe, keys,
                                   ContactFields{.accountId = QStringLiteral("OWN00001"),
                                                 .profileKey = QByteArray(3, '\x07'),
                                                 .nickname = QStringLiteral("Me"),
                                                 .contactType = ContactType::own});
}

TEST(CouplingAccountTest, GoldenWithAndWithoutOptionalKeys) {
  // ECC keys, email and company are the optional parts, and this account has them all.
  auto account = couplingAccount(true);
  account->setEmail(QStringLiteral("me@example.org"));
  account->setCompanyInfo(std::make_shared<CompanyInfo>(QStringLiteral("20:{c}")));
  auto record = *test::runTask(CouplingAccount::fromAccount(account));
  ASSERT_TRUE(record);
  record->backupGenerator = QStringLiteral("changed");  // the constants are written anyway
  // The written tenant must still be "default", although the record now holds another value.
  record->tenantId = QStringLiteral("ba");
  // The two levels treat missing values differently. Inside "company" the unset fields appear as
  // null, while at the top level an unset optional part has no key at all, as the second
  // expectation shows.
  EXPECT_EQ(toJsonText(record->toJson()),
            QStringLiteral(
                R"({"backupGenerator":"orvano","guid":"0:{11111111-1111-4111-8111-111111111111}",)"
                R"("accountId":"OWN00001","phone":"","profileKey":"BwcH","nickname":"Me",)"
                R"("tenantId":"default","rsaPrivateKeyXml":"<RSAKeyValue>é</RSAKeyValue>",)"
                R"("rsaPublicKeyXml":"<RSAKeyValue>pub</RSAKeyValue>","eccPrivateKey":"AQI=",)"
                R"("eccPublicKey":"Aw==","company":{"guid":"20:{c}","name":null,"companyKey":null,)"
                R"("companyPublicKey":null,"companyUserDataKey":null,)"
                R"("isCompanyUserRestricted":null,"appTheme":null,"mdmConfig":null,"logo":null,)"
                R"("disclaimer":null,"tac":null},"email":"me@example.org"})"));

  const auto plain = *test::runTask(CouplingAccount::fromAccount(couplingAccount(false)));
  EXPECT_EQ(toJsonText(plain->toJson()),
            QStringLiteral(
                R"({"backupGenerator":"orvano","guid":"0:{11111111-1111-4111-8111-111111111111}",)"
                R"("accountId":"OWN00001","phone":"","profileKey":"BwcH","nickname":"Me",)"
                R"("tenantId":"default","rsaPrivateKeyXml":"<RSAKeyValue>é</RSAKeyValue>",)"
                R"("rsaPublicKeyXml":"<RSAKeyValue>pub</RSAKeyValue>"})"));

  // A record that was never filled still writes its required keys, with null as their value. The
  // presence check comes first because null and absent are different outcomes here.
  CouplingAccount bare;
  const Json json = bare.toJson();
  EXPECT_TRUE(json.contains("rsaPublicKeyXml"));
  EXPECT_TRUE(json["rsaPublicKeyXml"].is_null());
  EXPECT_TRUE(json["nickname"].is_null());
}

TEST(CouplingAccountTest, NeedsProfileKeyAndRsaPair) {
  auto noKey = couplingAccount(true);
  // Shares the key pairs of a complete account but is built without contact fields, so there is no
  // profile key.
  auto noProfileKey = std::make_shared<Account>(kMe, noKey->keyPairMap());
  EXPECT_FALSE(*test::runTask(CouplingAccount::fromAccount(noProfileKey)));
  // Has a profile key but an empty key map, so the missing RSA pair is what stops the record. Both
  // cases give an empty result and no exception.
  auto noRsa = std::make_shared<Account>(kMe, OVKeyPairMap(),
                                         ContactFields{.profileKey = QByteArray(32, '\x01')});
  EXPECT_FALSE(*test::runTask(CouplingAccount::fromAccount(noRsa)));
}

// ---- messages and chats

class FakeMessage : public CouplingMessageSource {
 public:
  // The fields start out unset and are returned as they are by the overrides below, so a test
  // controls exactly what the builder sees.
  QString guidValue;
  std::optional<DateTime> send, download, read;
  bool fromMe = false;
  std::optional<std::vector<Json>> recipients;

  QString guid() const override { return guidValue; }
  std::optional<DateTime> sendDate() const override { return send; }
  bool isFromMe() const override { return fromMe; }
  std::optional<DateTime> downloadDate() const override { return download; }
  std::optional<DateTime> readDate() const override { return read; }
  std::optional<std::vector<Json>> recipientsJson() const override { return recipients; }
};

// The defaults describe a private chat that may be sent: confirmed, writable and not archived. A
// test can then change one field and know that this field caused the outcome.
class FakeChat : public CouplingChatSource {
 public:
  QString guidValue = QStringLiteral("0:{chat}");
  Kind kindValue = Kind::privateChat;
  bool confirmedValue = true;
  bool readOnly = false;
  bool archived = false;
  std::optional<qint64> pin;
  CouplingGroupFields group;

  QString guid() const override { return guidValue; }
  Kind kind() const override { return kindValue; }
  bool confirmed() const override { return confirmedValue; }
  bool isReadOnly() const override { return readOnly; }
  bool isArchived() const override { return archived; }
  std::optional<qint64> pinPosition() const override { return pin; }
  CouplingGroupFields groupFields() const override { return group; }
};

// Mirrors the two steps of the store interface: first a cheap list of GUIDs and send dates, then
// single messages by GUID. The loaded list records which messages were asked for, so a test can
// tell a skipped message from one that was loaded and thrown away.
class FakeStore : public CouplingMessageStore {
 public:
  std::vector<std::shared_ptr<FakeMessage>> messages;  // newest first
  QStringList loaded;

  QCoro::Task<std::vector<std::pair<QString, DateTime>>> loadMessageInfoForChat(QString) override {
    std::vector<std::pair<QString, DateTime>> infos;
    // Ignores the chat GUID and dereferences the send date, so messages put into the store must
    // have one.
    for (const auto& m : messages) infos.emplace_back(m->guidValue, *m->send);
    co_return infos;
  }
  QCoro::Task<std::shared_ptr<CouplingMessageSource>> loadMessage(QString guid) override {
    // The request is noted before the search, so a GUID that isn't found is recorded too. The
    // caller then gets a null pointer.
    loaded << guid;
    for (const auto& m : messages) {
      if (m->guidValue == guid) co_return std::shared_ptr<CouplingMessageSource>(m);
    }
    co_return std::shared_ptr<CouplingMessageSource>();
  }
};

// Sets each optional field, with the download one second and the read two seconds after sending.
// Whatever is missing from a record was therefore left out by the builder and was not missing in
// the source.
std::shared_ptr<FakeMessage> message(const char* guid, DateTime send, bool fromMe) {
  auto m = std::make_shared<FakeMessage>();
  m->guidValue = QString::fromLatin1(guid);
  m->send = send;
  m->fromMe = fromMe;
  m->download = send.addSeconds(1);
  m->read = send.addSeconds(2);
  m->recipients = std::vector<Json>{Json{{"guid", "0:{r}"}, {"dateRead", nullptr}}};
  return m;
}

// The direction and the number before the colon in the GUID decide which fields a record carries,
// although the source messages are filled alike.
TEST(CouplingChatMessageTest, WhatEachKindOfMessageCarries) {
  const DateTime send = DateTime::utc(2024, 3, 1, 12);
  // An incoming message keeps its download and read dates but no recipients.
  const auto incoming = message("100:{a}", send, false);
  EXPECT_EQ(toJsonText(CouplingChatMessage::fromChatMessage(*incoming)->toJson()),
            QStringLiteral(R"({"guid":"100:{a}","sendDate":"2024-03-01T12:00:00.000Z",)"
                           R"("downloadDate":"2024-03-01T12:00:01.000Z",)"
                           R"("readDate":"2024-03-01T12:00:02.000Z"})"));
  // With the prefix 101 an outgoing message carries its recipients, each with an own read date, in
  // place of the single dates.
  const auto outgoingGroup = message("101:{b}", send, true);
  EXPECT_EQ(toJsonText(CouplingChatMessage::fromChatMessage(*outgoingGroup)->toJson()),
            QStringLiteral(R"({"guid":"101:{b}","sendDate":"2024-03-01T12:00:00.000Z",)"
                           R"("recipients":[{"guid":"0:{r}","dateRead":null}]})"));
  // With the prefix 100 an outgoing message is the other way round: it keeps the read date and
  // drops the recipients.
  const auto outgoingPrivate = message("100:{c}", send, true);
  EXPECT_TRUE(CouplingChatMessage::fromChatMessage(*outgoingPrivate)->readDate);
  EXPECT_FALSE(CouplingChatMessage::fromChatMessage(*outgoingPrivate)->recipients);
  // Another prefix leaves just the GUID and the send date.
  const auto outgoingOther = message("14:{d}", send, true);
  EXPECT_EQ(toJsonText(CouplingChatMessage::fromChatMessage(*outgoingOther)->toJson()),
            QStringLiteral(R"({"guid":"14:{d}","sendDate":"2024-03-01T12:00:00.000Z"})"));
  // The send date is required: without it there is no record at all, even though the other fields
  // are still set.
  incoming->send.reset();
  EXPECT_FALSE(CouplingChatMessage::fromChatMessage(*incoming));
}

class CouplingChatTest : public ::testing::Test {
 protected:
  // Runs the builder to its end with the current chat and store. Tests change these two objects
  // and call it again, so one test can compare several states.
  std::optional<CouplingChat> build() {
    return *test::runTask(CouplingChat::fromChat(chat, store));
  }

  // Sets the present for the whole test, so message ages counted from kNowUtc don't shift with the
  // real date.
  test::FakeClock clock{kNow};
  std::shared_ptr<FakeChat> chat = std::make_shared<FakeChat>();
  std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
};

TEST_F(CouplingChatTest, PrivateChatWithRecentMessagesOnly) {
  // The two ages lie just inside and just outside the limit: 29 days is recent enough, 31 days is
  // not.
  store->messages = {message("100:{new}", kNowUtc.addDays(-29), false),
                     message("100:{old}", kNowUtc.addDays(-31), false)};
  chat->archived = true;
  chat->pin = 2;
  const auto record = build();
  ASSERT_TRUE(record);
  // The age is judged from the listed send date, before a message is loaded.
  EXPECT_EQ(store->loaded, QStringList{QStringLiteral("100:{new}")});  // old ones are not loaded
  // The present is 5 March 2024 and February had 29 days that year, so 29 days earlier is 5
  // February at the same time of day. A private chat wraps each message in "PM". It has no group
  // name, owner or keys, but the four visibility values are written all the same.
  EXPECT_EQ(toJsonText(record->toJson()),
            QStringLiteral(R"({"guid":"0:{chat}","memberVisibility":"anyoneInGroup",)"
                           R"("adminVisibility":"anyoneInGroup","ownerVisibility":"anyoneInGroup",)"
                           R"("writerVisibility":"anyoneInGroup","confirmed":true,"pinPosition":2,)"
                           R"("isArchived":true,"messages":[{"PM":{"guid":"100:{new}",)"
                           R"("sendDate":"2024-02-05T10:15:30.123Z",)"
                           R"("downloadDate":"2024-02-05T10:15:31.123Z",)"
                           R"("readDate":"2024-02-05T10:15:32.123Z"}}]})"));
}

TEST_F(CouplingChatTest, PrivateChatsLeftOut) {
  store->messages = {message("100:{old}", kNowUtc.addDays(-31), false)};
  EXPECT_FALSE(build());  // nothing recent

  // A recent message is in place from here on, so the cases below can't fail for want of messages.
  // Each flag is put back before the next one is changed, which leaves one cause per check.
  store->messages = {message("100:{new}", kNowUtc, false)};
  chat->readOnly = true;
  EXPECT_FALSE(build());
  chat->readOnly = false;
  chat->confirmedValue = false;
  EXPECT_FALSE(build());
  chat->confirmedValue = true;
  chat->kindValue = CouplingChatSource::Kind::other;
  EXPECT_FALSE(build());
}

// A private chat without recent messages is dropped, but a group is still sent with an empty
// message list.
TEST_F(CouplingChatTest, GroupIsSentEvenWithoutRecentMessages) {
  store->messages = {message("101:{old}", kNowUtc.addDays(-31), true)};
  chat->kindValue = CouplingChatSource::Kind::group;
  chat->guidValue = QStringLiteral("2:{group}");
  chat->group.name = QStringLiteral("Team");
  chat->group.owner = QStringLiteral("0:{owner}");
  chat->group.type = QStringLiteral("ManagedRoom");
  // The short key and IV keep the expected text readable: three bytes of 01 give "AQEB" and three
  // of 02 give "AgIC".
  chat->group.aesKey = QByteArray(3, '\x01');
  chat->group.iv = QByteArray(3, '\x02');
  chat->group.admins = QStringList{QStringLiteral("0:{owner}")};
  chat->group.members = QStringList{QStringLiteral("0:{owner}"), QStringLiteral("0:{m}")};
  chat->group.writeRight = QStringLiteral("adminsOnly");
  chat->group.memberVisibility = QStringLiteral("adminsOnly");
  chat->group.adminVisibility = QStringLiteral("anyoneInGroup");
  chat->group.ownerVisibility = QStringLiteral("anyoneInGroup");
  chat->group.writerVisibility = QStringLiteral("nobody");
  chat->group.dateInvited = DateTime::utc(2024, 1, 1);
  // The chat's own confirmed flag is still true, but the record must say false: for a group the
  // value comes from the group fields.
  chat->group.confirmed = false;
  chat->group.groupSettings = Json{{"allowInvites", true}};
  const auto record = build();
  ASSERT_TRUE(record);
  // The pin position was never set, so its key is missing here, while "isArchived" is written even
  // when false.
  EXPECT_EQ(
      toJsonText(record->toJson()),
      QStringLiteral(R"({"guid":"2:{group}","name":"Team","owner":"0:{owner}",)"
                     R"("type":"ManagedRoom","aesKey":"AQEB","iv":"AgIC",)"
                     R"("admins":["0:{owner}"],"members":["0:{owner}","0:{m}"],)"
                     R"("writeRight":"adminsOnly","memberVisibility":"adminsOnly",)"
                     R"("adminVisibility":"anyoneInGroup","ownerVisibility":"anyoneInGroup",)"
                     R"("writerVisibility":"nobody","dateInvited":"2024-01-01T00:00:00.000Z",)"
                     R"("confirmed":false,"isArchived":false,)"
                     R"("groupSettings":{"allowInvites":true},"messages":[]})"));

  // Inserted at the front to keep the store's order of newest first.
  store->messages.insert(store->messages.begin(), message("101:{new}", kNowUtc, true));
  const auto withMessage = build();
  // The old message is still in the store, so a count of one shows that the age limit applies to
  // groups as well.
  ASSERT_EQ(withMessage->messages->size(), 1u);
  // Group messages are wrapped in "GM", where a private chat uses "PM".
  EXPECT_TRUE(withMessage->toJson()["messages"][0].contains("GM"));
}

// ---- contacts

TEST(CouplingContactTest, BuilderSkipsBlockedDeletedAndKeyless) {
  test::IdentityServicesFixture services;
  // With no contacts the result is empty and not a list of length zero, so callers must test it
  // before use.
  EXPECT_FALSE(CouplingContact::couplingContacts());
  const QByteArray key(32, '\x01');
  auto local = std::make_shared<LocalContactInfo>();
  local->notes = QStringLiteral("n");
  // This contact passes the builder's conditions and has most fields filled, to show which of them
  // reach the record.
  auto kept = std::make_shared<Contact>(
      QStringLiteral("0:{kept}"),
      ContactFields{.profileKey = key,
                    .nickname = QStringLiteral("Evi"),
                    .firstname = QStringLiteral("Eva"),
                    .cieGuid = QStringLiteral("200:{cie}"),
                    .osAbLink = OsAbLink{QStringLiteral("ab"), OsAbLinkType::email, {}, {}},
                    .trustStatus = TrustStatus::verified,
                    .isFavorite = true,
                    .muteEndDate = DateTime::utc(2100, 1, 1),
                    .localInfo = local});
  kept->setLocalNickname(QStringLiteral("Local"));  // the plain nickname is sent, not this
  // The blocked and the deleted contact both have a profile key, so the flag is what excludes
  // them. The kept contact must stay last, because it is removed with pop_back further down.
  services.directory->contacts = {
      std::make_shared<Contact>(QStringLiteral("0:{nokey}")),
      std::make_shared<Contact>(QStringLiteral("0:{blocked}"),
                                ContactFields{.profileKey = key, .blocked = true}),
      std::make_shared<Contact>(QStringLiteral("0:{deleted}"),
                                ContactFields{.profileKey = key, .deleted = true}),
      kept};
  const auto records = CouplingContact::couplingContacts();
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 1u);
  // The two nicknames stay apart: "Evi" is the contact's own and "Local" appears under
  // "localInfo". Unset parts of the address book link and of the local info are written as null,
  // while unset top-level fields such as the last name have no key.
  EXPECT_EQ(toJsonText(records->front().toJson()),
            QStringLiteral(
                R"({"guid":"0:{kept}","profileKey":"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=",)"
                R"("nickname":"Evi","firstname":"Eva","trustStatus":"verified",)"
                R"("muteEndDate":"2100-01-01T00:00:00.000Z","isFavorite":true,)"
                R"("osAbLink":{"osAbId":"ab","osAbLinkType":"email","osAbSubId":null,)"
                R"("osAbAdditionalInfo":null},)"
                R"("localInfo":{"profileImage":null,"nickname":"Local","notes":"n"}})"));
  EXPECT_FALSE(records->front().cieGuid);  // not filled by the builder

  // Three contacts remain and none of them qualifies, which gives the same empty result as having
  // no contacts.
  services.directory->contacts.pop_back();
  EXPECT_FALSE(CouplingContact::couplingContacts());
}

TEST(CouplingContactTest, ReaderAndMinimalRecord) {
  // The three keys written here, the GUID, trust status and favourite flag, are the ones the
  // reader insists on further down, so even a minimal record can be read back.
  CouplingContact minimal;
  minimal.guid = QStringLiteral("0:{g}");
  EXPECT_EQ(toJsonText(minimal.toJson()),
            QStringLiteral(R"({"guid":"0:{g}","trustStatus":"unspecified","isFavorite":false})"));

  const Json full{
      {"guid", "0:{g}"},
      {"profileKey", "AQID"},
      {"nickname", "Evi"},
      {"trustStatus", "messageExchanged"},
      {"isFavorite", true},
      {"cieGuid", "200:{c}"},
      {"muteEndDate", "2030-01-01T00:00:00.000Z"},
      {"localInfo", Json{{"profileImage", nullptr}, {"nickname", "L"}, {"notes", nullptr}}}};
  const CouplingContact read = CouplingContact::fromJson(full);
  // "AQID" is the Base64 form of the bytes 01 02 03.
  EXPECT_EQ(read.profileKey, QByteArray("\x01\x02\x03"));
  EXPECT_EQ(read.trustStatus, TrustStatus::messageExchanged);
  EXPECT_EQ(read.cieGuid, QStringLiteral("200:{c}"));
  EXPECT_EQ(read.localInfo->nickname, QStringLiteral("L"));
  // Writing the record, reading it and writing it again must change nothing, so a field handled by
  // only one side would show up here.
  EXPECT_EQ(CouplingContact::fromJson(read.toJson()).toJson(), read.toJson());
  // A profile key that isn't valid Base64 is treated as missing, and the rest of the contact is
  // still read. An unknown trust status or an unreadable mute date, tested below, rejects the
  // contact instead.
  EXPECT_FALSE(CouplingContact::fromJson(Json{{"guid", "g"},
                                              {"trustStatus", "verified"},
                                              {"isFavorite", false},
                                              {"profileKey", "%%"}})
                   .profileKey);

  for (const char* key : {"guid", "trustStatus", "isFavorite"}) {
    // Starts from a fresh copy each time, so exactly one required key is missing per round.
    Json missing = full;
    missing.erase(key);
    EXPECT_THROW(CouplingContact::fromJson(missing), JsonReadError) << key;
  }
  Json bad = full;
  bad["trustStatus"] = "trusted";
  EXPECT_THROW(CouplingContact::fromJson(bad), JsonReadError);
  // Restores the valid document first; otherwise the bad trust status would still be there and
  // could cause the exception on its own.
  bad = full;
  bad["muteEndDate"] = "soon";
  EXPECT_THROW(CouplingContact::fromJson(bad), JsonReadError);
}

// ---- message records read back

class DeviceCouplingMessageTest : public ::testing::Test {
 protected:
  // Parses the text and passes it on with the fixture's recipient reader, which decides what
  // counts as a usable recipient.
  std::optional<DeviceCouplingMessage> read(const char* json) {
    return DeviceCouplingMessage::fromCouplingJson(parseJson(QByteArray(json)), reader);
  }

  test::FakeClock clock{kNow};
  // Accepts recipients with a "guid" text, gives nothing for others, fails on "bad".
  CouplingRecipientReader reader = [](const Json& recipient) {
    // Throwing and returning false mean different things to the caller: an exception makes the
    // whole recipient list fail, while false drops just this one item.
    if (recipient.contains("bad")) throw JsonReadError(QStringLiteral("bad recipient"));
    return recipient.contains("guid") && recipient["guid"].is_string();
  };
};

TEST_F(DeviceCouplingMessageTest, CurrentKeys) {
  const auto m = read(R"({"guid":"100:{a}","sendDate":"2024-03-01T12:00:00.000Z",)"
                      R"("downloadDate":"2024-03-01T12:00:01.000Z",)"
                      R"("readDate":"2024-03-01T12:00:02.000Z",)"
                      R"("recipients":[{"guid":"0:{r}"},{"other":1}],)"
                      R"("receiver":[{"Receiver":{"guid":"0:{legacy}"}}]})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->guid, QStringLiteral("100:{a}"));
  EXPECT_EQ(m->sendDate, DateTime::utc(2024, 3, 1, 12));
  EXPECT_EQ(m->downloadDate, DateTime::utc(2024, 3, 1, 12, 0, 1));
  EXPECT_EQ(m->readDate, DateTime::utc(2024, 3, 1, 12, 0, 2));
  ASSERT_TRUE(m->recipients);
  EXPECT_EQ(m->recipients->size(), 1u);  // only "recipients", the item giving nothing dropped
  EXPECT_EQ((*m->recipients)[0]["guid"], "0:{r}");

  // Without a GUID there is no message at all, whereas other missing fields are merely left unset.
  EXPECT_FALSE(read(R"({"sendDate":"2024-03-01T12:00:00.000Z"})"));
  const auto empty =
      read(R"({"guid":"100:{a}","recipients":[],"receiver":[{"Receiver":{"guid":"x"}}]})");
  EXPECT_FALSE(empty->recipients);  // an empty array gives none and is not a failure
  EXPECT_FALSE(empty->sendDate);
}

TEST_F(DeviceCouplingMessageTest, LegacySpellings) {
  // Expected values for one document; the dates default to unset, which is written as {} in the
  // rows.
  struct Case {
    const char* json;
    QString guid;
    std::optional<DateTime> send, download, read;
  };
  const DateTime t = DateTime::utc(2023, 7, 8, 9, 10, 11);
  // A GUID is cut after its last closing brace: "100:{a}@server" loses "@server", "100:{a}}x}"
  // stays whole, and a text with no brace becomes empty. For dates the current spelling goes
  // first. The legacy one is used if that is missing or unreadable, and a bad "dateread" does no
  // harm beside a valid "readDate".
  const std::vector<Case> cases = {
      {R"({"guid":"100:{a}@server","datesend":"2023-07-08T09:10:11Z"})", "100:{a}", t, {}, {}},
      {R"({"guid":"no brace","datedownloaded":"2023-07-08T09:10:11Z"})", "", {}, t, {}},
      {R"({"guid":"100:{a}}x}","dateread":"2023-07-08T09:10:11Z"})", "100:{a}}x}", {}, {}, t},
      {R"({"guid":"100:{a}","localReadDate":"2023-07-08T09:10:11Z"})", "100:{a}", {}, {}, t},
      {R"({"guid":"100:{a}","sendDate":"garbage","datesend":"2023-07-08T09:10:11Z"})",
       "100:{a}",
       t,
       {},
       {}},
      {R"({"guid":"100:{a}","readDate":"2023-07-08T09:10:11Z","dateread":"bad"})",
       "100:{a}",
       {},
       {},
       t},
      // A bad legacy read date is the present moment; bad legacy send dates give none.
      {R"({"guid":"100:{a}","dateread":"bad","datesend":"bad"})", "100:{a}", {}, {}, kNowUtc},
      {R"({"guid":"100:{a}","localReadDate":"bad"})", "100:{a}", {}, {}, kNowUtc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // Created anew for each row, so messages logged by an earlier row can't satisfy the count.
    test::LogCapture logs;
    const auto m = read(c.json);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->guid, c.guid);
    EXPECT_EQ(m->sendDate, c.send);
    EXPECT_EQ(m->downloadDate, c.download);
    EXPECT_EQ(m->readDate, c.read);
    // These are the rows where the read date fell back to the present. The check asks for at least
    // one message because a document may hold more than one unreadable date.
    if (c.read == kNowUtc) {
      EXPECT_GE(logs.count(LogLevel::Fine, QStringLiteral("dateString = bad")), 1);
    }
  }
}

TEST_F(DeviceCouplingMessageTest, BrokenRecipientsFallBackToTheLegacyReceivers) {
  // Three ways for the current list to fail: an object where an array belongs, an item that is a
  // number, and an item on which the reader throws.
  for (const char* recipients : {R"("recipients":{"guid":"0:{r}"})", R"("recipients":[5])",
                                 R"("recipients":[{"bad":true}])"}) {
    SCOPED_TRACE(recipients);
    test::LogCapture logs;
    // The legacy list wraps each entry in "Receiver". Just the first entry is usable: the second
    // has no such key, and the reader turns down the third because it has no GUID. One recipient
    // must remain.
    const QByteArray json = QByteArray(R"({"guid":"100:{a}",)") + recipients +
                            R"(,"receiver":[{"Receiver":{"guid":"0:{legacy}"}},{"x":1},)"
                            R"({"Receiver":{"nothing":1}}]})";
    const auto m = read(json.constData());
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->recipients);
    ASSERT_EQ(m->recipients->size(), 1u);
    EXPECT_EQ((*m->recipients)[0]["guid"], "0:{legacy}");
    // The failure is logged once, but the message itself is still returned, with the legacy
    // recipients in place.
    EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("fromCouplingJson: Can't parse data: ")),
              1);
  }
  // When no legacy entry is usable the recipients stay unset, the same outcome as for an empty
  // current list.
  const auto none = read(R"({"guid":"100:{a}","receiver":[{"x":1}]})");
  EXPECT_FALSE(none->recipients);
}

}  // namespace
}  // namespace mervo::coupling_sync_data_test
