/*
 * Checks the small records that make up a message: locations, citations, edits, reactions, cards,
 * feed items, status data and recipients. Their own JSON form writes unset values as null and
 * rejects unknown names and wrong types when read. Older or foreign input goes through separate
 * readers, such as fromLegacyRssJson and fromCouplingJson, which answer some bad input with null
 * or a default. Other tests cover what a card remembers between calls and what a quote keeps of
 * its message.
 */
#include "model/chat_message_data.h"
#include "model/message_info.h"
#include "model/message_recipient.h"
#include "model/status_message_data.h"

#include "model/model_test_util.h"
#include "model/pb_time.h"
#include "support/log_capture.h"

#include "net/mervo/pb/chat_message.pb.h"

#include <gtest/gtest.h>

namespace mervo::message_contents_test {
namespace {

using namespace test;

Json json(const char* text) {
  return parseJson(QByteArray(text));
}

// The own account writes its own JSON form.
class AccountLikeContact : public Contact {
 public:
  using Contact::Contact;
  // Adds one key to the Contact form, so its presence shows which of the two toJson versions ran.
  Json toJson() const override {
    JsonWriter w(Contact::toJson());
    w.text("accountOnlyKey", "x");
    return w.take();
  }
};

class MessageContentsTest : public ::testing::Test {
 protected:
  // No test uses this member by name. It keeps a fresh set of fake services alive while each test
  // runs.
  FakeModelServices fakes;
};

TEST_F(MessageContentsTest, SmallRecordsWriteEveryKeyInOrder) {
  // The expected texts fix the order of the keys and show null for unset values. The last member
  // of DestructionInfo, false in this table, has no key at all, so it is lost when the record is
  // saved. Whole numbers in floating-point fields keep their fraction, as in 2.0.
  const struct {
    Json written;
    const char* expected;
  } cases[] = {
      {LocationContent{1.5, 2.0, std::nullopt, QByteArrayLiteral("p")}.toJson(),
       R"({"latitude":1.5,"longitude":2.0,"address":null,"preview":"cA=="})"},
      {DestructionInfo{30, DateTime::utc(2024, 1, 1), false}.toJson(),
       R"({"ttl":30,"destructionTime":"2024-01-01T00:00:00.000Z"})"},
      {CitationContent{}.toJson(),
       R"({"citedMessageGuid":null,"senderGuid":null,"targetGuid":null,"senderNickname":null,"dateSent":null,"content":null,"contentType":null})"},
      {EditOrDeleteMessage{QStringLiteral("s"), QStringLiteral("t"),
                           EditOrDeleteMessageAction::delete_, std::nullopt, std::nullopt}
           .toJson(),
       R"({"senderGuid":"s","targetGuid":"t","action":"delete","editText":null,"editDate":null})"},
      {TapBackMessage{QStringLiteral("s"), QStringLiteral("t"), QStringLiteral("+1")}.toJson(),
       R"({"senderGuid":"s","targetGuid":"t","tapback":"+1"})"},
      {CompanyEncryptionInfo{QStringLiteral("seed"), std::nullopt, std::nullopt, std::nullopt}
           .toJson(),
       R"({"CompanyEncryptionSeed":"seed","CompanyEncryptionDiff":null,"CompanyEncryptionSalt":null,"CompanyEncryptionKeyParts":null})"},
      {RequestConfirmEmailOrPhone{QStringLiteral("a@b.c"), std::nullopt}.toJson(),
       R"({"RequestMail":"a@b.c","RequestPhone":null})"},
      {StatusMessageData{QStringLiteral("actor"), ChatStatusAction::groupNameChanged, std::nullopt,
                         std::nullopt, QStringLiteral("New name")}
           .toJson(),
       R"({"actorGuid":"actor","action":"groupNameChanged","date":null,"userGuids":null,"additionalInfo":"New name"})"},
      {MessageRecipient(QStringLiteral("r")).toJson(),
       R"({"guid":"r","sendsReadConfirmation":true,"downloadDate":null,"readDate":null})"},
      {MessageInfo{std::nullopt, std::nullopt, DateTime::utc(2024, 1, 1), true,
                   MessageType::separator, true}
           .toJson(),
       R"({"messageGuid":null,"chatGuid":null,"sendDate":"2024-01-01T00:00:00.000Z","isReadByMe":true,"type":"separator","isFromMe":true})"},
  };
  for (const auto& c : cases) EXPECT_EQ(toJsonText(c.written), QLatin1String(c.expected));
}

TEST_F(MessageContentsTest, ReadersOfTheSmallRecords) {
  // The flag is not part of the JSON, so a record that is read back counts as user-defined,
  // whatever it was before.
  EXPECT_TRUE(DestructionInfo::fromJson(json(R"({"ttl":12.8})")).userDefined);
  // The fraction is cut off: 12.8 gives 12.
  EXPECT_EQ(DestructionInfo::fromJson(json(R"({"ttl":12.8})")).ttl, 12);
  const auto edit =
      EditOrDeleteMessage::fromJson(json(R"({"senderGuid":"s","targetGuid":"t","action":"edit",
                                             "editText":null})"));
  EXPECT_EQ(edit.action, EditOrDeleteMessageAction::edit);
  // A null text reads the same as a missing one.
  EXPECT_FALSE(edit.editText.has_value());
  // Half a position is refused: longitude is required as well.
  EXPECT_THROW(LocationContent::fromJson(json(R"({"latitude":1})")), JsonReadError);
  EXPECT_THROW(EditOrDeleteMessage::fromJson(
                   json(R"({"senderGuid":"s","targetGuid":"t","action":"remove"})")),
               JsonReadError);
  EXPECT_THROW(TapBackMessage::fromJson(json(R"({"senderGuid":"s","targetGuid":"t"})")),
               JsonReadError);
  // Enum values must match a known name exactly, and "text" is not one; the name for plain text is
  // "plainText".
  EXPECT_THROW(CitationContent::fromJson(json(R"({"contentType":"text"})")), JsonReadError);
  EXPECT_THROW(CitationContent::fromJson(json(R"({"dateSent":"never"})")), JsonReadError);
  EXPECT_THROW(StatusMessageData::fromJson(json(R"({"action":null})")), JsonReadError);
  // One element that is not a string makes the whole list fail; it is not skipped.
  EXPECT_THROW(StatusMessageData::fromJson(json(R"({"action":"groupDeleted","userGuids":[1]})")),
               JsonReadError);
  EXPECT_THROW(VCardContent::fromJson(json(R"({"accountId":"x"})")), JsonReadError);
  // Only the GUID is needed. The item starts as unread, and the values that were missing come back
  // as null when it is written.
  const auto feed = FeedMessageContent::fromJson(json(R"({"guid":"f"})"));
  EXPECT_FALSE(feed->read);
  EXPECT_EQ(
      toJsonText(feed->toJson()),
      QStringLiteral(
          R"({"guid":"f","dateSent":null,"title":null,"body":null,"originalUrl":null,"previewImage":null,"read":false})"));
}

TEST_F(MessageContentsTest, ACardOfTheOwnAccountWritesTheAccountAndReadsAContact) {
  VCardContent card;
  card.isMervoContact = true;
  card.accountGuid = kMyGuid;
  // The card holds a Contact pointer, so the extra key is written only because toJson is virtual.
  card.mervoContact = std::make_shared<AccountLikeContact>(kMyGuid);
  const Json written = card.toJson();
  EXPECT_EQ(written["mervoContact"]["accountOnlyKey"], "x");
  // Reading knows nothing of the derived class and builds a plain Contact, so the extra key is
  // gone after one round trip.
  const auto back = VCardContent::fromJson(written);
  ASSERT_NE(back.mervoContact, nullptr);
  EXPECT_EQ(back.mervoContact->guid(), kMyGuid);
  EXPECT_FALSE(back.mervoContact->toJson().contains("accountOnlyKey"));
  // An equal number of keys shows that nothing else of the account form was left behind in the
  // contact.
  EXPECT_EQ(back.toJson()["mervoContact"].size(), Contact(kMyGuid).toJson().size());
}

TEST_F(MessageContentsTest, CardParsesOnceAndLooksForItsPhotoUntilFound) {
  VCardContent card;
  EXPECT_EQ(card.vCard(), nullptr);
  // The call above found no data and returned null. That answer must not be remembered, or the
  // card would never be parsed after this assignment.
  card.vCardData = QStringLiteral("BEGIN:VCARD\r\nFN:Ann\r\nEND:VCARD");
  const VCard* parsed = card.vCard();
  ASSERT_NE(parsed, nullptr);
  // The same pointer comes back, which shows that the text was parsed once and the result kept.
  EXPECT_EQ(card.vCard(), parsed);
  EXPECT_EQ(parsed->formattedName(), QStringLiteral("Ann"));
  EXPECT_FALSE(card.profileImage().has_value());

  VCardContent withPhoto;
  // The photo is embedded in the card as base64 and has to come out as the decoded bytes.
  withPhoto.vCardData =
      QStringLiteral("BEGIN:VCARD\r\nPHOTO;JPEG;ENCODING=BASE64:cGhvdG8=\r\nEND:VCARD");
  ASSERT_TRUE(withPhoto.profileImage().has_value());
  EXPECT_EQ(withPhoto.profileImage()->bytes(), QByteArrayLiteral("photo"));
}

TEST_F(MessageContentsTest, QuotesOfMessages) {
  auto text = textMessage(QStringLiteral("quoted"));
  text->senderNickname = QStringLiteral("Ann");
  text->sendDate = DateTime::utc(2024, 1, 1);
  const auto quote = CitationContent::fromChatMessage(*text);
  EXPECT_EQ(quote.citedMessageGuid, kMessageGuid);
  EXPECT_EQ(quote.senderNickname, QStringLiteral("Ann"));
  EXPECT_EQ(quote.content, QStringLiteral("quoted"));
  EXPECT_EQ(quote.contentType, MessageContentType::plainText);
  EXPECT_EQ(quote.dateSent, DateTime::utc(2024, 1, 1));

  // A control message has no text to quote, so the quote gets a fixed placeholder and an
  // unspecified type.
  ChatMessage control(kPartnerGuid, QStringLiteral("g"), ChatMessageType::controlMessage);
  const auto controlQuote = CitationContent::fromChatMessage(control);
  EXPECT_EQ(controlQuote.content, QStringLiteral("--PTERROR--"));
  EXPECT_EQ(controlQuote.contentType, MessageContentType::unspecified);

  EXPECT_EQ(CitationContent{}.plainTextContent(), QStringLiteral("*** CONTENT ERROR ***"));
  CitationContent empty;
  // The optional now holds a value, even if that is an empty string, so the text is returned as it
  // is. The error text is only for a quote with no content at all.
  empty.content = QString();
  EXPECT_EQ(empty.plainTextContent(), QString());
}

TEST_F(MessageContentsTest, LegacyFeedItems) {
  // The value of "data" is a string that itself contains JSON, hence the doubled escaping. A link
  // alone is enough to make a feed item, and the date comes from the argument.
  const auto linkOnly = FeedMessageContent::fromLegacyRssJson(
      QStringLiteral("g"), DateTime::utc(2024, 1, 1), MessageContentType::rss,
      json(R"({"data":"{\"link\":\"https://example.org/a\"}"})"));
  ASSERT_NE(linkOnly, nullptr);
  EXPECT_EQ(linkOnly->originalUrl, QStringLiteral("https://example.org/a"));
  EXPECT_FALSE(linkOnly->title.has_value());
  EXPECT_EQ(linkOnly->dateSent, DateTime::utc(2024, 1, 1));

  test::LogCapture logs;
  // "[1,2]" is valid JSON but not an object. It is logged as a parse failure and gives null.
  EXPECT_EQ(
      FeedMessageContent::fromLegacyRssJson(QStringLiteral("g"), std::nullopt,
                                            MessageContentType::rss, json(R"({"data":"[1,2]"})")),
      nullptr);
  EXPECT_EQ(logs.count(LogLevel::Warning, QStringLiteral("fromLegacyRssJson: can't parse JSON: ")),
            1);
  // An object without any usable field gives null, so no empty feed item is made.
  EXPECT_EQ(FeedMessageContent::fromLegacyRssJson(QStringLiteral("g"), std::nullopt,
                                                  MessageContentType::rss,
                                                  json(R"({"data":"{\"x\":1}"})")),
            nullptr);
  // The title would be usable, but the content type is not that of a feed, so the data is not
  // turned into an item.
  EXPECT_EQ(FeedMessageContent::fromLegacyRssJson(QStringLiteral("g"), std::nullopt,
                                                  MessageContentType::plainText,
                                                  json(R"({"data":"{\"title\":\"t\"}"})")),
            nullptr);
  // An object where the string is expected throws, unlike bad content inside the string, which
  // gives null.
  EXPECT_THROW(FeedMessageContent::fromLegacyRssJson(QStringLiteral("g"), std::nullopt,
                                                     MessageContentType::rss,
                                                     json(R"({"data":{"title":"t"}})")),
               JsonReadError);
}

TEST_F(MessageContentsTest, DataQueries) {
  ChatMessageData data(MessageContentType::plainText);
  EXPECT_FALSE(data.isDeleted());
  EXPECT_FALSE(data.hasAttachments());
  // An empty edit history does not make a message deleted.
  data.editHistory = std::vector<EditOrDeleteMessage>{};
  EXPECT_FALSE(data.isDeleted());
  for (const auto kind : {MessageContentType::attachment, MessageContentType::audioRecording,
                          MessageContentType::albumImage, MessageContentType::albumVideo,
                          MessageContentType::albumAudio}) {
    // No attachment has been set on these, so the answer depends on the content type alone.
    EXPECT_TRUE(ChatMessageData(kind).containsAttachments());
  }
  EXPECT_FALSE(ChatMessageData(MessageContentType::vCard).containsAttachments());
  EXPECT_THROW(ChatMessageData::fromJson(json(R"({"contentType":null})")), JsonReadError);
  EXPECT_THROW(ChatMessageData::fromJson(json(R"({"contentType":"text"})")), JsonReadError);
  EXPECT_THROW(ChatMessageData::fromJson(json(R"({"contentType":"plainText","vCard":"x"})")),
               JsonReadError);
  // The line break after the base64 text is ignored, so "aGk=" still reads as "hi". A null flag
  // counts as unset, and 500.9 is cut to 500.
  const auto read = ChatMessageData::fromJson(
      json(R"({"contentType":"plainText","content":"aGk=\r\n","prohibitCopying":null,
               "minBuildNumberRequired":500.9})"));
  EXPECT_EQ(read->content, QByteArrayLiteral("hi"));
  EXPECT_FALSE(read->prohibitCopying.has_value());
  EXPECT_EQ(read->minBuildNumberRequired, 500);
}

TEST_F(MessageContentsTest, RecipientsFromJsonWireAndCoupling) {
  const auto plain = MessageRecipient::fromJson(json(R"({"guid":"r"})"));
  // Read confirmations are on unless the input turns them off, and the wire and coupling readers
  // below follow the same rule.
  EXPECT_TRUE(plain->sendsReadConfirmation);
  EXPECT_THROW(MessageRecipient::fromJson(json(R"({"guid":"r","readDate":"x"})")), JsonReadError);

  net::mervo::pb::GroupMessageReceiver receiver;
  receiver.set_guid("r");
  // The 250 milliseconds must survive the trip through the protobuf timestamp.
  dateTimeToPb(DateTime::utc(2024, 1, 1, 12, 0, 0, 250), receiver.mutable_date_read());
  const auto wire = MessageRecipient::fromPb(receiver);
  // The flag was never set on the message. The reader has to tell that apart from an explicit
  // false, which is tried below.
  EXPECT_TRUE(wire->sendsReadConfirmation);
  EXPECT_EQ(wire->readDate, DateTime::utc(2024, 1, 1, 12, 0, 0, 250));
  EXPECT_FALSE(wire->downloadDate.has_value());
  receiver.set_sends_read_confirmation(false);
  EXPECT_FALSE(MessageRecipient::fromPb(receiver)->sendsReadConfirmation);

  // Only the boolean false and the exact text "false" turn the flag off; "False" and 0 leave it
  // on.
  const struct {
    const char* json;
    bool sends;
  } flags[] = {
      {R"({"guid":"r","sendsReadConfirmation":"false"})", false},
      {R"({"guid":"r","sendsReadConfirmation":"False"})", true},
      {R"({"guid":"r","sendsReadConfirmation":0})", true},
      {R"({"guid":"r","sendsReadConfirmation":false})", false},
      {R"({"guid":"r"})", true},
  };
  for (const auto& f : flags) {
    EXPECT_EQ(MessageRecipient::fromCouplingJson(json(f.json))->sendsReadConfirmation, f.sends)
        << f.json;
  }
  const auto dated = MessageRecipient::fromCouplingJson(
      json(R"({"guid":"r","dateRead":"2024-01-01T10:00:00Z","dateDownloaded":"soon"})"));
  EXPECT_EQ(dated->readDate, DateTime::utc(2024, 1, 1, 10));
  // A date text that cannot be parsed leaves the date unset, whereas fromJson above throws for
  // one.
  EXPECT_FALSE(dated->downloadDate.has_value());
  // A recipient without a GUID is reported as null, not as an exception.
  EXPECT_EQ(MessageRecipient::fromCouplingJson(json(R"({"guid":null})")), nullptr);
  // The leniency ends at the type: a number in place of a date text throws.
  EXPECT_THROW(MessageRecipient::fromCouplingJson(json(R"({"guid":"r","downloadDate":5})")),
               JsonReadError);
  EXPECT_THROW(MessageRecipient::fromCouplingJson(json(R"({"guid":"r","dateRead":5})")),
               JsonReadError);
}

}  // namespace
}  // namespace mervo::message_contents_test
