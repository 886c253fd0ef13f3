/*
 * Covers the older JSON message format in both directions. Outgoing, ChatMessageData becomes a
 * document whose sender fields come from the account, settings and environment, and the document
 * can then be encrypted for a private or a group chat. Incoming, a field is decrypted, parsed by
 * parseLegacyDocument and turned into ChatMessageData by chatMessageDataFromLegacyDocument, which
 * puts up with many variations but throws on wrong JSON types. The tests share one signed-in
 * account and a fixed time zone, because dates are written in local time. Several compare whole
 * texts, so the order of keys matters too.
 */
#include "model/legacy_chat_message_data.h"

#include "model/chat.h"
#include "model/chat_message_data.h"
#include "model/model_test_util.h"
#include "support/fake_clock.h"
#include "support/task_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace mervo::legacy_chat_message_data_test {
namespace {

using namespace test;
using K = MessageContentType;

// TZ belongs to the whole process and tzset makes the C library read it again, so the zone stays
// in force after the test that set it.
void useTimeZone(const char* zone) {
  setenv("TZ", zone, 1);
  tzset();
}

Json json(const char* text) {
  return parseJson(QByteArray(text));
}

// Each test starts with an account that has a nickname and a profile key but no phone number.
class LegacyDocumentTest : public ::testing::Test {
 protected:
  LegacyDocumentTest() {
    // Berlin has a different offset in winter and summer, which lets the date checks tell +0100
    // from +0200.
    useTimeZone("Europe/Berlin");
    me = fakes.signIn(kMyGuid);
    ContactFields fields;
    fields.accountId = QStringLiteral("MYACCOUNTID");
    fields.nickname = QStringLiteral("Me");
    // Four "p" bytes, which appear in the documents as the base64 text "cHBwcA==".
    fields.profileKey = QByteArray(4, 'p');
    me = std::make_shared<Account>(kMyGuid, OVKeyPairMap(), fields);
    // The directory must hold the same object as me. Otherwise a change such as setPhone in a test
    // would not reach the document.
    fakes.identity.directory->account = me;
  }

  Json document(const ChatMessageData& data) {
    // The star unwraps what runTask returns; the optional left over says whether a document could
    // be made.
    const auto doc = *runTask(data._prepareOutgoingLegacyJSON(chat));
    EXPECT_TRUE(doc.has_value());
    return doc.value_or(Json());
  }

  FakeModelServices fakes;
  std::shared_ptr<Account> me;
  Chat chat{kPartnerGuid, true, ChatType::private_};
};

TEST_F(LegacyDocumentTest, PlainTextDocument) {
  ChatMessageData data(K::plainText);
  data.content = QByteArrayLiteral("Hällo");
  data.prohibitSharing = false;
  data.isForwardedMessage = true;
  // Without a phone number, "Phone" carries the account ID. ProhibitSharing is false and still
  // written, because it was set.
  EXPECT_EQ(toJsonText(document(data)),
            QStringLiteral(
                R"({"Content-Type":"text/plain","Phone":"MYACCOUNTID","encodingVersion":"1",)"
                R"("Nickname":"Me","Profil-Key":"cHBwcA==","Content":"Hällo","Content-Desc":"",)"
                R"("ProhibitSharing":false,"SenderVersion":"1.0.0","SenderBuildNo":"1",)"
                R"("MBNR":500,"HUBNR":500,"ForwardedMessage":true})"));

  // A message without content writes empty strings for Content and Content-Desc, while flags that
  // were never set are left out altogether.
  ChatMessageData empty(K::plainText);
  const Json doc = document(empty);
  EXPECT_EQ(doc["Content"], "");
  EXPECT_EQ(doc["Content-Desc"], "");
  EXPECT_FALSE(doc.contains("ForwardedMessage"));
  EXPECT_FALSE(doc.contains("ProhibitCopying"));

  // Without an account there is no sender to name, so the result is empty and nothing is thrown.
  fakes.signOut();
  EXPECT_FALSE(runTask(empty._prepareOutgoingLegacyJSON(chat))->has_value());
}

TEST_F(LegacyDocumentTest, SenderFieldsFollowTheAccountAndSettings) {
  me->setPhone(QStringLiteral("+4930123"));
  fakes.identity.environment->packageVersionValue = QStringLiteral("2.1.0");
  fakes.identity.environment->packageBuildValue = QStringLiteral("812");
  // Both build numbers follow this one setting: 500 in the plain text document above, 0 here.
  fakes.configuration->minimumBuild = 0;
  // Hiding the display name puts the account ID in its place and also withholds the profile key.
  fakes.settings->showDisplayName = false;
  const Json doc = document(ChatMessageData(K::plainText));
  EXPECT_EQ(doc["Phone"], "+4930123");
  EXPECT_EQ(doc["Nickname"], "MYACCOUNTID");
  EXPECT_FALSE(doc.contains("Profil-Key"));
  EXPECT_EQ(doc["SenderVersion"], "2.1.0");
  EXPECT_EQ(doc["SenderBuildNo"], "812");
  EXPECT_EQ(doc["MBNR"], 0);
  EXPECT_EQ(doc["HUBNR"], 0);
}

TEST_F(LegacyDocumentTest, DestructionCitationAndLocation) {
  ChatMessageData data(K::plainText);
  data.content = QByteArrayLiteral("see");
  // 13:05:09.123 UTC in March is 14:05:09.123 in Berlin, written with +0100. Both a countdown of
  // 30 and a time are given, and the time wins: the countdown is not written.
  data.destructionInfo = DestructionInfo{30, DateTime::utc(2024, 3, 5, 13, 5, 9, 123), true};
  // 08:00 UTC in July becomes 10:00 with +0200. The citation has no content type of its own and is
  // written as text/plain.
  data.citation = CitationContent{kMessageGuid,
                                  kPartnerGuid,
                                  kMyGuid,
                                  QStringLiteral("Ann"),
                                  DateTime::utc(2024, 7, 1, 8),
                                  QStringLiteral("quoted"),
                                  std::nullopt};
  data.location = LocationContent{52.5, 13.4, std::nullopt, std::nullopt};
  const Json doc = document(data);
  EXPECT_EQ(doc["DestructionDate"], "2024-03-05 14:05:09.123+0100");
  EXPECT_FALSE(doc.contains("DestructionCountDown"));
  EXPECT_EQ(
      toJsonText(doc["citation"]),
      QStringLiteral(R"({"msgGuid":")") + kMessageGuid + QStringLiteral(R"(","fromGuid":")") +
          kPartnerGuid + QStringLiteral(R"(","toGuid":")") + kMyGuid +
          QStringLiteral(R"(","Nickname":"Ann","datesend":"2024-07-01 10:00:00.000+0200",)"
                         R"("Content":"quoted","Content-Type":"text/plain","Content-Desc":null})"));
  // The location is written first; the plain text then takes its key but not its place.
  const auto keys = doc.items();
  // Looking up a key cannot show its place, so the keys are listed in written order.
  QStringList order;
  for (const auto& item : keys) order << QString::fromStdString(item.key());
  EXPECT_EQ(order.indexOf(QStringLiteral("Content")),
            order.indexOf(QStringLiteral("citation")) + 1);
  EXPECT_EQ(doc["Content"], "see");

  // With no fixed time set, the countdown itself is sent.
  ChatMessageData ttlOnly(K::plainText);
  ttlOnly.destructionInfo = DestructionInfo{45, std::nullopt, true};
  EXPECT_EQ(document(ttlOnly)["DestructionCountDown"], 45);

  ChatMessageData place(K::location);
  place.location = LocationContent{1.5, 2.5, QStringLiteral("Here"), std::nullopt};
  const Json placeDoc = document(place);
  // The location is JSON text inside a string, not a nested object, so it is compared as a string.
  // Its missing preview is written as null.
  EXPECT_EQ(placeDoc["Content"],
            R"({"latitude":1.5,"longitude":2.5,"address":"Here","preview":null})");
  EXPECT_FALSE(placeDoc.contains("Content-Desc"));
}

TEST_F(LegacyDocumentTest, AttachmentKinds) {
  ChatMessageData image(K::albumImage);
  image.content = QByteArrayLiteral("caption");
  image.setAttachment(std::make_shared<Attachment>(kAttachmentGuid));
  Json doc = document(image);
  // For an image, Content is taken by the preview, so the caption moves to Content-Desc.
  EXPECT_EQ(doc["Content"], "UFJFVklFVw==");  // the loaded preview
  EXPECT_EQ(doc["Content-Desc"], "caption");
  // With neither preview nor caption, both keys are still present but hold null, unlike the empty
  // strings of a text message.
  fakes.attachments->previewToLoad.clear();
  image.content.reset();
  doc = document(image);
  EXPECT_TRUE(doc["Content"].is_null());
  EXPECT_TRUE(doc["Content-Desc"].is_null());

  ChatMessageData audio(K::albumAudio);
  auto file = std::make_shared<Attachment>(kAttachmentGuid);
  file->contentType = QStringLiteral("audio/mpeg");
  file->name = QStringLiteral("song.mp3");
  file->size = 1234;
  file->audioDurationInSec = 61.5;
  audio.setAttachment(file);
  doc = document(audio);
  EXPECT_EQ(doc["Filetype"], "audio/mpeg");
  EXPECT_EQ(doc["Filename"], "song.mp3");
  // The size is sent as text, while the duration below stays a number.
  EXPECT_EQ(doc["Filesize"], "1234");
  EXPECT_EQ(doc["duration"], 61.5);
  EXPECT_TRUE(doc["Content"].is_null());
  EXPECT_TRUE(doc["Content-Desc"].is_null());

  ChatMessageData badText(K::plainText);
  // 0xff cannot occur in UTF-8. Bytes that are not valid text make the conversion throw, so they
  // are not sent in altered form.
  badText.content = QByteArray("\xff\xfe", 2);
  EXPECT_THROW(runTask(badText._prepareOutgoingLegacyJSON(chat)), FormatError);
}

TEST_F(LegacyDocumentTest, CommandsReactionsAndCards) {
  ChatMessageData edit(K::editMessage);
  edit.editOrDeleteMessage = EditOrDeleteMessage{
      kMyGuid, kMessageGuid, EditOrDeleteMessageAction::edit, QStringLiteral("new"), std::nullopt};
  Json doc = document(edit);
  EXPECT_EQ(doc["Content-Type"], "model/x-edit");
  // The command is read back with the matching reader, so the check does not depend on how the
  // command is laid out inside the document.
  EXPECT_EQ(EditOrDeleteMessage::fromLegacyJson(K::editMessage, doc)->editText,
            QStringLiteral("new"));
  EXPECT_EQ(doc["Content-Desc"], "");

  ChatMessageData reaction(K::tapBack);
  reaction.tapBackMessage = TapBackMessage{kMyGuid, kMessageGuid, QStringLiteral("+1")};
  doc = document(reaction);
  EXPECT_EQ(TapBackMessage::fromLegacyJson(K::tapBack, doc)->tapback, QStringLiteral("+1"));

  // The card below only knows a GUID; this contact supplies the account ID "TOMID" and the
  // nickname "Tom" that are written for it.
  auto contact = fakes.addContact(kThirdGuid, QStringLiteral("Tom"));
  contact->setAccountId(QStringLiteral("TOMID"));
  ChatMessageData card(K::vCard);
  card.vCard = VCardContent{};
  card.vCard->vCardData = QStringLiteral("BEGIN:VCARD\r\nFN:Tom\r\nEND:VCARD");
  card.vCard->isMervoContact = true;
  card.vCard->accountGuid = kThirdGuid;
  doc = document(card);
  EXPECT_EQ(doc["Content"], "BEGIN:VCARD\r\nFN:Tom\r\nEND:VCARD");
  EXPECT_EQ(doc["Content-Desc"], "");
  EXPECT_EQ(doc["accountGuid"], "TOMID");  // the account ID, for older clients
  EXPECT_EQ(doc["accountNickname"], "Tom");
  EXPECT_FALSE(doc.contains("accountID"));
}

TEST_F(LegacyDocumentTest, PrivateAndGroupRepresentations) {
  const AesCrypto crypto(QByteArray(32, 'k'), QByteArray(16, 'v'));
  ChatMessageData data(K::plainText);
  data.content = QByteArrayLiteral("secret text");
  const auto privateRep = *runTask(data.getOutgoingPrivateLegacyDataRep(crypto, chat));
  const auto groupRep = *runTask(data.getOutgoingGroupLegacyDataRep(crypto, chat));
  ASSERT_TRUE(privateRep && groupRep);
  // The group form is the same ciphertext with the 16-byte IV in front, so that a receiver can
  // find the IV in the data itself.
  EXPECT_EQ(groupRep->size(), privateRep->size() + 16);
  EXPECT_EQ(groupRep->left(16), QByteArray(16, 'v'));

  // Takes the path of a received message: decrypt, parse the document, then build the message
  // data.
  const auto decode = [&](const QByteArray& field) {
    const Json doc = parseLegacyDocument(crypto.decryptBytes(field));
    return chatMessageDataFromLegacyDocument(doc, kMessageGuid, std::nullopt);
  };
  EXPECT_EQ(decode(*privateRep)->content, QByteArrayLiteral("secret text"));
  // Group content relayed with its IV in front, and without it.
  const QByteArray iv(16, 'v');
  EXPECT_EQ(decode(groupLegacyDataWithoutIvPrefix(*groupRep, iv))->content,
            QByteArrayLiteral("secret text"));
  // Data that does not start with the IV is returned untouched, so the function can be applied to
  // either form.
  EXPECT_EQ(groupLegacyDataWithoutIvPrefix(*privateRep, iv), *privateRep);
  EXPECT_EQ(decode(groupLegacyDataWithoutIvPrefix(*privateRep, iv))->content,
            QByteArrayLiteral("secret text"));
  // Too short to hold an IV and a cipher block: left as it is.
  EXPECT_EQ(groupLegacyDataWithoutIvPrefix(iv + QByteArray(15, 'x'), iv).size(), 31);

  // AES keys have 16, 24 or 32 bytes. With 31 the encryption fails, which shows as an empty
  // result, not as an exception.
  const AesCrypto badKey(QByteArray(31, 'k'), QByteArray(16, 'v'));
  EXPECT_FALSE(runTask(data.getOutgoingPrivateLegacyDataRep(badKey, chat))->has_value());
}

TEST_F(LegacyDocumentTest, OlderClientsFixtures) {
  // A citation without a date gets the current time. The check below compares that with a second
  // reading of the clock, so the time must not move in between.
  FakeClock clock;
  const auto read = [](const char* text) {
    return chatMessageDataFromLegacyDocument(json(text), kMessageGuid, std::nullopt);
  };

  // "ContentType" without the hyphen is understood too. When accountID is missing, the value under
  // accountGuid is taken as an account ID, which matches what the card test above writes.
  auto card =
      read(R"({"ContentType":"text\/x-vcard","Content":"BEGIN:VCARD","accountGuid":"TOMID"})");
  EXPECT_EQ(card->contentType, K::vCard);
  EXPECT_FALSE(card->content.has_value());
  ASSERT_TRUE(card->vCard.has_value());
  EXPECT_FALSE(card->vCard->isMervoContact);
  EXPECT_FALSE(card->vCard->accountGuid.has_value());
  EXPECT_EQ(card->vCard->accountId, QStringLiteral("TOMID"));
  EXPECT_EQ(card->vCard->vCardData, QStringLiteral("BEGIN:VCARD"));

  // With accountID present, accountGuid is a real GUID again and the card counts as a contact.
  card = read(R"({"Content-Type":"text/x-vcard","accountID":"TOMID","accountGuid":"0:{t}"})");
  EXPECT_TRUE(card->vCard->isMervoContact);
  EXPECT_EQ(card->vCard->accountGuid, QStringLiteral("0:{t}"));
  EXPECT_EQ(card->vCard->accountId, QStringLiteral("TOMID"));

  EXPECT_EQ(read(R"({"Content":"x"})")->contentType, K::plainText);

  // The size may arrive as a number as well as text, and an empty file name counts as none.
  const auto file = read(R"({"Content-Type":"application/octet-stream","Filesize":1234,
                             "Filename":"","Filetype":"application/pdf","Content":"doc"})");
  EXPECT_EQ(file->contentType, K::attachment);
  EXPECT_EQ(file->fileSize, 1234);
  EXPECT_FALSE(file->fileName.has_value());
  EXPECT_EQ(file->fileType, QStringLiteral("application/pdf"));
  EXPECT_EQ(file->content, QByteArrayLiteral("doc"));
  // A numeric size is turned into text with its fraction cut off, so 77.9 gives "77".
  EXPECT_EQ(parseLegacyDocument(QByteArrayLiteral(R"({"Filesize":77})"))["Filesize"], "77");
  EXPECT_EQ(parseLegacyDocument(QByteArrayLiteral(R"({"Filesize":77.9})"))["Filesize"], "77");
  // A size beyond 64 bits is not converted (that was undefined behaviour) but kept as text.
  EXPECT_EQ(parseLegacyDocument(QByteArrayLiteral(R"({"Filesize":4.5e70})"))["Filesize"],
            "4.5e+70");
  // An absurd size does not spoil the rest: the message is still read as plain text.
  EXPECT_EQ(read(R"({"Filesize":-1e300,"Content":"x"})")->contentType, K::plainText);
  // A sender's document nested 200,000 levels deep is refused, not copied.
  const QByteArray deep =
      "{\"Content\":" + QByteArray(200'000, '[') + QByteArray(200'000, ']') + "}";
  EXPECT_THROW(parseLegacyDocument(deep), JsonReadError);

  const auto vanishing = read(R"({"Content-Type":"text/plain","DestructionCountDown":30})");
  ASSERT_TRUE(vanishing->destructionInfo.has_value());
  EXPECT_EQ(vanishing->destructionInfo->ttl, 30);
  EXPECT_TRUE(vanishing->destructionInfo->userDefined);
  // The content type alone is enough to mark a message as self-destructing, even without a
  // countdown or date.
  EXPECT_TRUE(read(R"({"Content-Type":"text/plain/selfdest"})")->destructionInfo.has_value());
  // The offset is taken into account: 14:05:09.123 at +0100 is 13:05:09.123 UTC.
  EXPECT_EQ(read(R"({"DestructionDate":"2024-03-05 14:05:09.123+0100"})")
                ->destructionInfo->destructionTime,
            DateTime::utc(2024, 3, 5, 13, 5, 9, 123));
  // Here the content type alone is not enough; without a citation object there is no citation.
  EXPECT_FALSE(read(R"({"Content-Type":"text/plain/citation"})")->citation.has_value());

  const auto quoted = read(R"({"citation":{"msgGuid":"m","Content":"a","Content-Desc":"b",
                                            "Content-Type":"image/jpeg"}})");
  // Content-Desc is preferred over Content when it has text, so "b" wins over "a". Further down it
  // is empty and "a" is used.
  EXPECT_EQ(quoted->citation->content, QStringLiteral("b"));
  EXPECT_EQ(quoted->citation->dateSent, DateTime::nowUtc());
  EXPECT_EQ(quoted->citation->contentType, K::albumImage);
  EXPECT_EQ(read(R"({"citation":{"Content":"a","Content-Desc":""}})")->citation->content,
            QStringLiteral("a"));

  const auto image = read(R"({"Content-Type":"image/jpeg","Content":"cHJldmlldw==",
                              "Content-Desc":""})");
  // The Content of an image is its preview in base64, and the empty description leaves the message
  // without content.
  EXPECT_EQ(image->previewData, QByteArrayLiteral("preview"));
  EXPECT_FALSE(image->content.has_value());
  const auto voice = read(R"({"Content-Type":"audio/mpeg","Content":"","duration":3})");
  EXPECT_FALSE(voice->content.has_value());
  EXPECT_EQ(voice->audioDurationInSec, 3.0);

  const auto meta = read(R"({"Nickname":"Ann","Profil-Key":"cHA=","SenderVersion":"1.2",
                             "MBNR":500.7,"HUBNR":400,"ProhibitCopying":true,
                             "ForwardedMessage":true})");
  EXPECT_EQ(meta->senderNickname, QStringLiteral("Ann"));
  // The profile key stays in its base64 form here.
  EXPECT_EQ(meta->senderProfileKey, QStringLiteral("cHA="));
  // Fractions are cut off, not rounded: 500.7 gives 500.
  EXPECT_EQ(meta->minBuildNumberRequired, 500);
  EXPECT_EQ(meta->hardUpgradeBuildNumberRequired, 400);
  EXPECT_EQ(meta->prohibitCopying, true);
  EXPECT_EQ(meta->isForwardedMessage, true);

  // Missing fields are tolerated, but a field of the wrong JSON type is an error.
  EXPECT_THROW(read(R"({"Content":5})"), JsonReadError);
  EXPECT_THROW(read(R"({"citation":"x"})"), JsonReadError);
}

TEST_F(LegacyDocumentTest, CompanyInformationOnlyForTheBusinessTenant) {
  const char* text =
      R"({"Content-Type":"text/plain","CompanyEncryptionSeed":"s","CompanyEncryptionSalt":"c2E=",
          "CompanyEncryptionKeyParts":"phone"})";
  // The same text is read twice. For this tenant the company fields are ignored and the message
  // stays plain text.
  EXPECT_EQ(chatMessageDataFromLegacyDocument(json(text), kMessageGuid, std::nullopt)->contentType,
            K::plainText);
  fakes.useBusinessTenant();
  const auto data = chatMessageDataFromLegacyDocument(json(text), kMessageGuid, std::nullopt);
  // The company fields decide the type here, although the document itself says text/plain.
  EXPECT_EQ(data->contentType, K::companyEncryptionInfo);
  EXPECT_EQ(data->companyEncryptionInfo->CompanyEncryptionKeyParts, QStringLiteral("phone"));
  // An unusable record gives an empty result, not an exception.
  EXPECT_FALSE(CompanyEncryptionInfo::fromLegacyJson(
                   json(R"({"CompanyEncryptionSeed":"s","CompanyEncryptionSalt":"x"})"))
                   .has_value());
  const auto request = chatMessageDataFromLegacyDocument(
      json(R"({"Content-Type":"company/requestConfirmationMail","RequestMail":"a@b.c"})"),
      kMessageGuid, std::nullopt);
  EXPECT_EQ(request->requestConfirmEmailOrPhone->RequestMail, QStringLiteral("a@b.c"));
}

TEST_F(LegacyDocumentTest, RecordCodecs) {
  LegacyChatMessageData record;
  record.ContentType = QStringLiteral("text/plain");
  record.DestructionCountDown = 5;
  record.citation = LegacyCitation{};
  const Json written = record.toJson();
  // The record writes its keys even when they have no value: 25 of them, though only three fields
  // were set here.
  EXPECT_EQ(written.size(), 25u);
  EXPECT_EQ(written.begin().key(), "Content-Type");
  EXPECT_EQ(written["citation"].size(), 8u);
  // Comparing texts rather than values makes sure that the order of the keys survives the round
  // trip as well.
  EXPECT_EQ(toJsonText(LegacyChatMessageData::fromJson(written).toJson()), toJsonText(written));
  // There is no conversion between types: a number given as text and a 1 in place of true are both
  // refused.
  EXPECT_THROW(LegacyChatMessageData::fromJson(json(R"({"MBNR":"500"})")), JsonReadError);
  EXPECT_THROW(LegacyChatMessageData::fromJson(json(R"({"ProhibitCopying":1})")), JsonReadError);
}

}  // namespace
}  // namespace mervo::legacy_chat_message_data_test
