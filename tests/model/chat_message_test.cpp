/*
 * Pins down how a chat message behaves from JSON to edits, deletes, reactions and receipts.
 * Messages are mostly built by a shared helper, changed through commands or receipts, and then
 * examined both field by field and as JSON text. Several calls that look like plain reads change
 * the object, so the order of calls in a test often matters. Fake services supply the signed-in
 * account, the tenant kind and a record of attachment deletions, which lets the tests tell the two
 * ways of deleting apart.
 */
#include "model/chat_message.h"

#include "model/golden.h"
#include "model/model_test_util.h"
#include "support/fake_clock.h"
#include "support/task_helpers.h"

#include "net/mervo/pb/chat_message.pb.h"

#include <gtest/gtest.h>

namespace mervo::chat_message_test {
namespace {

using namespace test;
using Action = EditOrDeleteMessageAction;

// The local path is a full path ending in enc.bin. The golden test relies on that last part,
// because it is all that comes back as contentPath after reading.
std::shared_ptr<Attachment> sampleAttachment() {
  auto a = std::make_shared<Attachment>(kAttachmentGuid);
  a->type = AttachmentType::albumImage;
  a->isDownloaded = true;
  a->transferId = kAttachmentGuid;
  a->totalSize = 2048;
  a->contentType = QStringLiteral("image/jpeg");
  a->name = QStringLiteral("photo.jpg");
  a->size = 2000;
  a->setLocalPath(QStringLiteral("C:\\Users\\x\\ORVATTCHMNTS\\enc.bin"));
  a->accessRights = AttachmentAccessRights{};
  a->audioDurationInSec = 12.0;
  a->previewWidth = 60;
  a->hasPreview = true;
  return a;
}

class ChatMessageTest : public ::testing::Test {
 protected:
  // The directories are put in place before install(), so that the services being installed
  // already have them.
  ChatMessageTest() {
    fakes.services.directories = std::make_shared<FixedDirectories>();
    fakes.install();
  }
  FakeModelServices fakes;
};

TEST_F(ChatMessageTest, GoldenJsonAndRoundTrip) {
  fakes.signIn(kMyGuid);
  // As many members as possible get a value here, because a null in the golden text would not show
  // whether the member is written correctly.
  auto m =
      std::make_shared<ChatMessage>(kPartnerGuid, kMessageGuid, ChatMessageType::regularMessage);
  m->iv = QByteArray(16, 'i');
  m->senderNickname = QStringLiteral("Ann");
  m->profileKey = QByteArray(4, 'p');
  m->senderGuid = kMyGuid;
  m->targetGuid = kPartnerGuid;
  m->importance = ChatMessageImportance::high;
  auto data = std::make_shared<ChatMessageData>(MessageContentType::albumImage);
  data->content = QByteArrayLiteral("caption");
  data->destructionInfo = DestructionInfo{30, std::nullopt, true};
  data->citation = CitationContent{kMessageGuid,
                                   kPartnerGuid,
                                   kMyGuid,
                                   QStringLiteral("Bo"),
                                   DateTime::utc(2024, 3, 5, 10, 0),
                                   QStringLiteral("hi"),
                                   MessageContentType::plainText};
  data->location = LocationContent{52.5, 13.25, QStringLiteral("Berlin"), std::nullopt};
  data->tapBacks = std::vector<TapBackMessage>{{kPartnerGuid, kMessageGuid, QStringLiteral("+1")}};
  data->prohibitCopying = true;
  data->senderVersion = QStringLiteral("2.0.0");
  data->minBuildNumberRequired = 500;
  data->setAttachment(sampleAttachment());
  m->chatMessageData = data;
  m->sendDate = DateTime::utc(2024, 3, 5, 10, 0, 1);
  m->readDate = DateTime::utc(2024, 3, 5, 10, 5);
  m->messageRecipients = ChatMessage::Recipients{
      std::make_shared<MessageRecipient>(kPartnerGuid, false, DateTime::utc(2024, 3, 5, 10, 1))};
  m->key = QByteArray(32, 'k');
  m->starred = true;
  m->flag = 2;
  m->sendStatus = SendMessageStatus::completed;

  const Json json = m->toJson();
  expectGolden(json, "chat_message.json");
  // A new or removed top-level key must change this count together with the golden file. The
  // attachment has to stay the last key.
  EXPECT_EQ(json.size(), 26u);
  EXPECT_EQ(json.back(), json["attachment"]);

  const auto back = ChatMessage::fromJson(json);
  // Comparing text rather than objects also catches a change in key order or in how a value is
  // formatted.
  EXPECT_EQ(toJsonText(back->toJson()), toJsonText(json));
  // localPath is applied last and keeps only the file name.
  EXPECT_EQ(back->attachment()->contentPath, QStringLiteral("enc.bin"));
}

TEST_F(ChatMessageTest, ReaderDefaultsAndTheTopLevelAttachment) {
  const auto m = ChatMessage::fromJson(parseJson(QByteArrayLiteral(
      R"({"guid":"g","chatGuid":"c","type":null,"importance":null,"flag":2.7,
          "chatMessageData":{"contentType":"plainText","attachment":{"guid":"a"}}})")));
  // An explicit null is accepted for both enums, but they fall back differently: type to
  // unspecified, importance to normal. The fractional flag loses its fraction, so 2.7 becomes 2.
  EXPECT_EQ(m->type, ChatMessageType::unspecified);
  EXPECT_EQ(m->importance, ChatMessageImportance::normal);
  EXPECT_EQ(m->flag, 2);
  EXPECT_FALSE(m->starred);
  // No top-level "attachment": the data's own is replaced by none.
  EXPECT_EQ(m->attachment(), nullptr);

  // Three inputs that must fail the whole read: a missing chatGuid, a type name that is not known,
  // and a date that cannot be parsed. Unlike null, a wrong enum name is not replaced by a default.
  EXPECT_THROW(ChatMessage::fromJson(parseJson(QByteArrayLiteral(R"({"guid":"g"})"))),
               JsonReadError);
  EXPECT_THROW(ChatMessage::fromJson(
                   parseJson(QByteArrayLiteral(R"({"guid":"g","chatGuid":"c","type":"regular"})"))),
               JsonReadError);
  EXPECT_THROW(ChatMessage::fromJson(parseJson(
                   QByteArrayLiteral(R"({"guid":"g","chatGuid":"c","sendDate":"yesterday"})"))),
               JsonReadError);
  // Undecodable base64 only loses the value.
  const auto noKey = ChatMessage::fromJson(
      parseJson(QByteArrayLiteral(R"({"guid":"g","chatGuid":"c","key":"***"})")));
  EXPECT_FALSE(noKey->key.has_value());
}

TEST_F(ChatMessageTest, LegacyAttachmentListMovesItsFirstEntryIntoPlace) {
  const Json stored = parseJson(QByteArrayLiteral(
      R"({"contentType":"attachment","attachments":[{"guid":"first"},{"guid":"second"}],
          "theAttachment":null})"));
  // Reading alone leaves the old list as it was stored. The move into theAttachment happens later,
  // when the getter is first used.
  const auto data = ChatMessageData::fromJson(stored);
  EXPECT_EQ(data->theAttachment, nullptr);
  ASSERT_TRUE(data->attachments.has_value());
  EXPECT_EQ(data->attachments->size(), 2u);

  // Writing goes through the getter, so it changes the object.
  const Json written = data->toJson();
  // The first written text mixes both states: attachments and theAttachment still show the stored
  // values, while attachment already holds the moved entry. Only the next write shows
  // theAttachment filled, so two writes in a row can differ.
  EXPECT_EQ(written["attachments"].size(), 2u);
  EXPECT_TRUE(written["theAttachment"].is_null());
  EXPECT_EQ(written["attachment"]["guid"], "first");
  ASSERT_NE(data->theAttachment, nullptr);
  EXPECT_EQ(data->theAttachment->guid(), QStringLiteral("first"));
  // The move empties the whole list, not just its first place, so "second" is no longer held by
  // the object. hasAttachments() stays true because theAttachment now counts.
  EXPECT_TRUE(data->attachments->empty());
  EXPECT_TRUE(data->hasAttachments());
  EXPECT_EQ(data->toJson()["theAttachment"]["guid"], "first");
}

TEST_F(ChatMessageTest, AttachmentQueriesAndContentPreview) {
  auto m = textMessage(QStringLiteral("hi"));
  auto a = std::make_shared<Attachment>(kAttachmentGuid);
  a->preview = QByteArrayLiteral("jpeg");
  m->setAttachment(a);
  // The two queries answer different questions: the message holds an attachment, yet its data,
  // left with the content type from textMessage(), reports that it contains none.
  EXPECT_TRUE(m->hasAttachments());
  EXPECT_FALSE(m->chatMessageData->containsAttachments());
  EXPECT_EQ(m->contentPreview(), QByteArrayLiteral("jpeg"));
  // Clearing the content type stores unspecified instead of leaving the member without a value.
  m->setContentType(std::nullopt);
  EXPECT_EQ(m->chatMessageData->contentType, MessageContentType::unspecified);

  // This message is never given any data. Setting an attachment must then be a silent no-op that
  // neither crashes nor creates data, and the reads that follow answer with null or no value.
  ChatMessage control(kPartnerGuid, QStringLiteral("g"), ChatMessageType::controlMessage);
  control.setAttachment(a);  // without data: nothing
  EXPECT_EQ(control.attachment(), nullptr);
  EXPECT_FALSE(control.contentPreview().has_value());
}

TEST_F(ChatMessageTest, FromMeAndRecipientState) {
  ChatMessage withoutSender(kPartnerGuid, kMessageGuid, ChatMessageType::regularMessage);
  // Nobody is signed in yet, so these checks must come before signIn(). In this state a message
  // without a sender counts as the user's own, while one with a sender does not.
  auto received = textMessage(QStringLiteral("x"), kPartnerGuid);
  EXPECT_TRUE(withoutSender.isFromMe());  // no current account
  EXPECT_FALSE(received->isFromMe());
  // A received message counts as downloaded at once, and whether it is read follows from its own
  // readDate, without looking at recipients.
  EXPECT_TRUE(received->isDownloadedByRecipients());
  EXPECT_FALSE(received->isReadByRecipients());
  received->readDate = DateTime::utc(2024, 1, 1);
  EXPECT_TRUE(received->isReadByRecipients());

  fakes.signIn(kMyGuid);
  auto own = textMessage(QStringLiteral("x"), kMyGuid);
  EXPECT_TRUE(own->isFromMe());
  // An own message is read by the user even though its readDate is unset. For the recipients it
  // starts as neither downloaded nor read: having no recipients yet does not count as all of them
  // having done so.
  EXPECT_TRUE(own->isReadByMe());
  EXPECT_FALSE(own->isDownloadedByRecipients());
  EXPECT_FALSE(own->isReadByRecipients());

  // The first receipt creates the recipient entry, and that entry is marked as sending read
  // confirmations. With only a download date it makes the message downloaded but not read.
  own->_updateRecipientInfo(kPartnerGuid, DateTime::utc(2024, 1, 1, 10));
  ASSERT_EQ(own->messageRecipients->size(), 1u);
  EXPECT_TRUE((*own->messageRecipients)[0]->sendsReadConfirmation);
  EXPECT_TRUE(own->isDownloadedByRecipients());
  EXPECT_FALSE(own->isReadByRecipients());

  // A new recipient is appended, giving partner, third. The receipt after it then moves the
  // partner behind, giving third, partner, which is why index 1 is checked below.
  own->_updateRecipientInfo(kThirdGuid, DateTime::utc(2024, 1, 1, 10),
                            DateTime::utc(2024, 1, 1, 12));
  own->_updateRecipientInfo(kPartnerGuid, std::nullopt, DateTime::utc(2024, 1, 1, 11));
  // The receipt moved the partner to the end; a receipt with only a download date keeps the
  // read date.
  own->_updateRecipientInfo(kPartnerGuid, DateTime::utc(2024, 1, 1, 13));
  ASSERT_EQ(own->messageRecipients->size(), 2u);
  EXPECT_EQ((*own->messageRecipients)[1]->guid(), kPartnerGuid);
  EXPECT_EQ((*own->messageRecipients)[1]->readDate, DateTime::utc(2024, 1, 1, 11));
  EXPECT_EQ((*own->messageRecipients)[1]->downloadDate, DateTime::utc(2024, 1, 1, 13));

  // All have read: an unset readDate stays unset, a set one drops to the earliest.
  EXPECT_TRUE(own->isReadByRecipients());
  EXPECT_FALSE(own->readDate.has_value());
  // The readers' dates are 12:00 and 11:00 on 1 January, so the later date set here is lowered to
  // 11:00. isReadByRecipients() does this itself, so calling it can change the message.
  own->readDate = DateTime::utc(2024, 6, 1);
  EXPECT_TRUE(own->isReadByRecipients());
  EXPECT_EQ(own->readDate, DateTime::utc(2024, 1, 1, 11));

  // Membership is by identity: a second recipient of one GUID coexists, a receipt updates the
  // first.
  own->messageRecipients->push_back(std::make_shared<MessageRecipient>(kThirdGuid));
  // The added entry has no read date, and one such entry is enough to make the whole message
  // unread.
  EXPECT_FALSE(own->isReadByRecipients());
  // The list is third, partner, third without dates. The receipt takes the first third, updates it
  // and moves it to the end, leaving partner, third without dates, third read on 2 January. The
  // entry at index 1 therefore still has no read date.
  own->_updateRecipientInfo(kThirdGuid, std::nullopt, DateTime::utc(2024, 1, 2));
  ASSERT_EQ(own->messageRecipients->size(), 3u);
  EXPECT_EQ(own->messageRecipients->back()->readDate, DateTime::utc(2024, 1, 2));
  EXPECT_FALSE((*own->messageRecipients)[1]->readDate.has_value());
}

TEST_F(ChatMessageTest, KindsScheduledAndSelfDestructing) {
  FakeClock clock;
  auto m = textMessage(QStringLiteral("x"));
  EXPECT_TRUE(m->isPrivateMessage());
  EXPECT_FALSE(m->isGroupMessage());
  EXPECT_TRUE(textMessage(QStringLiteral("x"), kPartnerGuid, kGroupMessageGuid)->isGroupMessage());
  EXPECT_FALSE(m->isScheduledMessage());
  // The date is given in local time on purpose: the comparison must go by the moment in time, not
  // by the clock digits, whatever the time zone of the machine.
  m->shippingDate = DateTime::nowUtc().addSeconds(60).toLocal();
  EXPECT_TRUE(m->isScheduledMessage());
  // A shipping date that has been reached no longer counts as scheduled; it must lie in the
  // future.
  m->shippingDate = DateTime::nowUtc();
  EXPECT_FALSE(m->isScheduledMessage());
  EXPECT_FALSE(m->isSelfDestructingMessage());
  // The presence of the destruction info decides, not its contents, so a default one is enough.
  m->chatMessageData->destructionInfo = DestructionInfo{};
  EXPECT_TRUE(m->isSelfDestructingMessage());
}

TEST_F(ChatMessageTest, EditsApplyOncePerEditDate) {
  auto m = textMessage(QStringLiteral("first"));
  const DateTime t1 = DateTime::utc(2024, 1, 1, 10);
  const DateTime t2 = DateTime::utc(2024, 1, 1, 11);
  runVoidTask(m->addEditHistory(command(Action::edit, kPartnerGuid, QStringLiteral("second"), t1)));
  // The edit date identifies an edit. This one has a different text but the same date as the one
  // before, so it is taken as a repeat: the content stays "second" and the history does not grow.
  runVoidTask(m->addEditHistory(command(Action::edit, kPartnerGuid, QStringLiteral("again"), t1)));
  EXPECT_EQ(m->chatMessageData->content, QByteArrayLiteral("second"));
  EXPECT_EQ(m->chatMessageData->editHistory->size(), 1u);
  // An edit without text sets the content to an empty value, which is not the same as no content.
  // The original stays "first", the text before any edit, and is not overwritten with "second". An
  // emptied message is still not a deleted one.
  runVoidTask(m->addEditHistory(command(Action::edit, kPartnerGuid, std::nullopt, t2)));
  EXPECT_EQ(m->chatMessageData->content, QByteArray());
  EXPECT_EQ(m->chatMessageData->originalContent, QByteArrayLiteral("first"));
  EXPECT_TRUE(m->hasEditHistory());
  EXPECT_FALSE(m->isDeleted());
}

TEST_F(ChatMessageTest, CommandsThatDoNotMatchChangeNothing) {
  const DateTime t = DateTime::utc(2024, 1, 1);
  auto image = textMessage(QStringLiteral("caption"));
  image->chatMessageData->contentType = MessageContentType::albumImage;
  auto text = textMessage(QStringLiteral("text"));
  // A message from textMessage() without a sender can be changed by kPartnerGuid. Each row spoils
  // one thing: content that is not text, a foreign sender for an edit, a last argument that does
  // not fit, a foreign sender for a delete, and an action that is neither edit nor delete.
  const struct {
    std::shared_ptr<ChatMessage> message;
    EditOrDeleteMessage command;
  } cases[] = {
      {image, command(Action::edit, kPartnerGuid, QStringLiteral("new"), t)},
      {text, command(Action::edit, kThirdGuid, QStringLiteral("new"), t)},
      {text, command(Action::edit, kPartnerGuid, QStringLiteral("new"), t, QStringLiteral("x"))},
      {text, command(Action::delete_, kThirdGuid, std::nullopt, t)},
      {text, command(Action::unspecified, kPartnerGuid, QStringLiteral("new"), t)},
  };
  for (const auto& c : cases) {
    // The whole JSON is compared, so a command that leaves the text alone but still adds a history
    // entry or sets a flag would be noticed.
    const QString before = toJsonText(c.message->toJson());
    runVoidTask(c.message->addEditHistory(c.command));
    EXPECT_EQ(toJsonText(c.message->toJson()), before);
  }
  // The refused delete must stop before the attachment files are touched, since that step could
  // not be undone by restoring the message.
  EXPECT_TRUE(fakes.attachments->deletedFor.empty());
}

TEST_F(ChatMessageTest, EconomyDeleteOfAMessageWithAttachment) {
  auto m = textMessage(QStringLiteral("caption"));
  // This reference is read again after the delete, so the test depends on the message keeping the
  // same data object and changing it in place.
  auto& data = *m->chatMessageData;
  data.contentType = MessageContentType::albumImage;
  data.originalContent = QByteArrayLiteral("older");
  data.previewData = QByteArrayLiteral("p");
  data.setAttachment(std::make_shared<Attachment>(kAttachmentGuid));
  data.vCard = VCardContent{};
  data.location = LocationContent{1, 2, std::nullopt, std::nullopt};
  data.citation = CitationContent{};
  data.destructionInfo = DestructionInfo{};
  data.editHistory = std::vector<EditOrDeleteMessage>{
      command(Action::edit, kPartnerGuid, QStringLiteral("x"), DateTime::utc(2023, 1, 1))};
  bool checked = false;
  // The hook runs inside the delete and sees the state halfway through. It needs the attachment
  // still in place at that moment, so the message must not drop it before the files are gone.
  fakes.attachments->duringDelete = [&](ChatMessage* message) {
    // History and cleared text are in place while the files are deleted; the rest is not yet.
    EXPECT_FALSE(message->chatMessageData->content.has_value());
    EXPECT_FALSE(message->chatMessageData->originalContent.has_value());
    // The earlier edit has been discarded and the delete command is the one entry left, which is
    // also what makes isDeleted() true already.
    EXPECT_EQ(message->chatMessageData->editHistory->size(), 1u);
    EXPECT_TRUE(message->isDeleted());
    EXPECT_NE(message->attachment(), nullptr);
    checked = true;
  };

  const auto deleteCommand =
      command(Action::delete_, kPartnerGuid, std::nullopt, DateTime::utc(2024, 1, 1));
  runVoidTask(m->addEditHistory(deleteCommand));
  // Expectations inside a hook that never runs would pass unnoticed; the flag proves that it ran.
  EXPECT_TRUE(checked);
  ASSERT_EQ(fakes.attachments->deletedFor.size(), 1u);
  EXPECT_EQ(fakes.attachments->deletedFor[0], m.get());
  EXPECT_EQ(data.contentType, MessageContentType::plainText);
  EXPECT_FALSE(data.content.has_value());
  EXPECT_EQ(m->attachment(), nullptr);
  EXPECT_FALSE(data.previewData.has_value());
  EXPECT_FALSE(data.vCard || data.location || data.citation || data.destructionInfo);
  // Deleting also switches on all three prohibitions, none of which this test set beforehand.
  EXPECT_EQ(data.prohibitCopying, true);
  EXPECT_EQ(data.prohibitForwarding, true);
  EXPECT_EQ(data.prohibitSharing, true);
  ASSERT_EQ(data.editHistory->size(), 1u);
  EXPECT_EQ(data.editHistory->back().action, Action::delete_);
  EXPECT_TRUE(m->isDeleted());
}

TEST_F(ChatMessageTest, AnEditArrivingAfterTheDeleteIsIgnored) {
  // The economy pass must come first, because the switch to the business tenant is not undone
  // between passes.
  for (const bool business : {false, true}) {
    if (business) fakes.useBusinessTenant();
    auto m = textMessage(QStringLiteral("secret"));
    // The delete is dated 2 January and the edit 1 January. Accepting the late edit would bring
    // the removed text back, so after a delete the history stays at its one entry.
    runVoidTask(m->addEditHistory(
        command(Action::delete_, kPartnerGuid, std::nullopt, DateTime::utc(2024, 1, 2))));
    // Sent before the delete, delivered after it.
    runVoidTask(m->addEditHistory(
        command(Action::edit, kPartnerGuid, QStringLiteral("secret!"), DateTime::utc(2024, 1, 1))));
    EXPECT_TRUE(m->isDeleted()) << "business " << business;
    EXPECT_FALSE(m->chatMessageData->content.has_value());
    EXPECT_EQ(m->chatMessageData->editHistory->size(), 1u);
  }
}

TEST_F(ChatMessageTest, BusinessDeleteKeepsTheTextAsOriginalContent) {
  fakes.useBusinessTenant();
  auto m = textMessage(QStringLiteral("text"));
  m->chatMessageData->citation = CitationContent{};
  // The earlier edit is there to show the difference in history: this kind of delete keeps it and
  // appends the command, giving two entries, where the economy delete leaves one.
  m->chatMessageData->editHistory = std::vector<EditOrDeleteMessage>{
      command(Action::edit, kPartnerGuid, QStringLiteral("text"), DateTime::utc(2023, 1, 1))};
  runVoidTask(m->addEditHistory(
      command(Action::delete_, kPartnerGuid, std::nullopt, DateTime::utc(2024, 1, 1))));
  // The text moves from content to originalContent, so it is kept although the message counts as
  // deleted. The citation is still removed and sharing is still prohibited.
  EXPECT_EQ(m->chatMessageData->originalContent, QByteArrayLiteral("text"));
  EXPECT_FALSE(m->chatMessageData->content.has_value());
  EXPECT_FALSE(m->chatMessageData->citation.has_value());
  EXPECT_EQ(m->chatMessageData->editHistory->size(), 2u);
  EXPECT_EQ(m->chatMessageData->prohibitSharing, true);
  EXPECT_TRUE(m->isDeleted());
  EXPECT_TRUE(fakes.attachments->deletedFor.empty());

  // Other content takes the economy path under the business tenant too.
  auto image = textMessage(QStringLiteral("caption"));
  image->chatMessageData->contentType = MessageContentType::albumImage;
  // The attachment service is called once even though this test gives the message no attachment.
  runVoidTask(image->addEditHistory(
      command(Action::delete_, kPartnerGuid, std::nullopt, DateTime::utc(2024, 1, 1))));
  EXPECT_EQ(image->chatMessageData->contentType, MessageContentType::plainText);
  EXPECT_EQ(fakes.attachments->deletedFor.size(), 1u);
}

// One reaction per sender, the newest; a bounded number of senders; none on a deleted message.
TEST_F(ChatMessageTest, ReactionsKeepTheNewestOfEachSenderUpToABoundUnlessDeleted) {
  auto m = textMessage(QStringLiteral("x"));
  // The list grows to third, partner. The third sender's new reaction then removes the old one and
  // goes to the end, giving partner, third with "-1". A reaction aimed at another message GUID is
  // refused and changes nothing.
  EXPECT_TRUE(m->addTapBack({kThirdGuid, kMessageGuid, QStringLiteral("+1")}));
  EXPECT_TRUE(m->addTapBack({kPartnerGuid, kMessageGuid, QStringLiteral("+1")}));
  EXPECT_TRUE(m->addTapBack({kThirdGuid, kMessageGuid, QStringLiteral("-1")}));
  EXPECT_FALSE(m->addTapBack({kThirdGuid, QStringLiteral("other"), QStringLiteral("+1")}));
  ASSERT_EQ(m->chatMessageData->tapBacks->size(), 2u);
  EXPECT_EQ(m->chatMessageData->tapBacks->at(0).senderGuid, kPartnerGuid);
  EXPECT_EQ(m->chatMessageData->tapBacks->at(1).tapback, QStringLiteral("-1"));

  // Two senders are already present, so the numbers start at 2 and give a new sender each time
  // until the bound is reached.
  for (std::size_t i = m->chatMessageData->tapBacks->size(); i < ChatMessage::kMaxTapBacks; ++i) {
    EXPECT_TRUE(m->addTapBack({QString::number(i), kMessageGuid, QStringLiteral("+1")}));
  }
  EXPECT_FALSE(m->addTapBack({QStringLiteral("one too many"), kMessageGuid, QStringLiteral("+1")}));
  // A full list refuses new senders only. A known sender may still change the reaction, because
  // replacing an entry leaves the size as it was.
  EXPECT_TRUE(m->addTapBack({kThirdGuid, kMessageGuid, QStringLiteral("+1")}));
  EXPECT_EQ(m->chatMessageData->tapBacks->size(), ChatMessage::kMaxTapBacks);

  runVoidTask(m->addEditHistory(
      command(Action::delete_, kPartnerGuid, std::nullopt, DateTime::utc(2024, 1, 1))));
  EXPECT_FALSE(m->addTapBack({kPartnerGuid, kMessageGuid, QStringLiteral("-1")}));
}

// The members held on the heap: each one set survives the JSON round trip byte for byte, a
// copy of the data is its own (changing it leaves the original), and the transient ones are
// copied but never written.
TEST_F(ChatMessageTest, BoxedMembersRoundTripAndCopyDeep) {
  auto m = textMessage(QStringLiteral("now"));
  m->shippingDate = DateTime::utc(2024, 3, 6, 8, 0);
  m->iv = QByteArray(16, 'i');
  m->senderNickname = QStringLiteral("Ann");
  m->profileKey = QByteArray(4, 'p');
  m->flag = 7;
  m->contentWarning = QStringLiteral("spoiler");
  m->selfDestructViewStart = DateTime::utc(2024, 3, 6, 9, 0);
  auto& data = *m->chatMessageData;
  data.originalContent = QByteArrayLiteral("before");
  data.editHistory = std::vector<EditOrDeleteMessage>{
      command(Action::edit, kPartnerGuid, QStringLiteral("now"), DateTime::utc(2024, 1, 1))};
  // An empty list that is set must be written as an empty array, not as null, or reading would
  // lose the difference between empty and unset.
  data.attachments = std::vector<std::shared_ptr<Attachment>>{};
  data.audioDurationInSec = 3.5;
  data.senderVersion = QStringLiteral("2.1");
  data.senderBuildNo = QStringLiteral("777");
  data.minBuildNumberRequired = 10;
  data.hardUpgradeBuildNumberRequired = 11;

  const QString text = toJsonText(m->toJson());
  // These checks for null are needed beside the round trip: a member that is never written would
  // be missing from both texts, and they would still match.
  for (const char* key : {"shippingDate", "iv", "senderNickname", "profileKey", "flag",
                          "contentWarning", "selfDestructViewStart"}) {
    EXPECT_FALSE(m->toJson()[key].is_null()) << key;
  }
  for (const char* key :
       {"originalContent", "editHistory", "attachments", "audioDurationInSec", "senderVersion",
        "senderBuildNo", "minBuildNumberRequired", "hardUpgradeBuildNumberRequired"}) {
    EXPECT_FALSE(data.toJson()[key].is_null()) << key;
  }
  const auto back = ChatMessage::fromJson(m->toJson());
  EXPECT_EQ(toJsonText(back->toJson()), text);
  EXPECT_EQ(back->flag, 7);
  EXPECT_EQ(back->chatMessageData->senderBuildNo, QStringLiteral("777"));

  // The reference text was taken before these three were set, so an unchanged text afterwards
  // shows that they do not reach the JSON.
  data.fileName = QStringLiteral("a.txt");
  data.fileSize = 12;
  data.previewData = QByteArrayLiteral("png");
  EXPECT_EQ(toJsonText(m->toJson()), text);

  ChatMessageData copy = data;
  // The copy is changed in different ways, by assigning, by clearing a list in place and by
  // resetting, since shared storage could show up in any of them.
  copy.originalContent = QByteArrayLiteral("changed");
  copy.editHistory->clear();
  copy.senderVersion.reset();
  copy.fileName = QStringLiteral("b.txt");
  EXPECT_EQ(data.originalContent, QByteArrayLiteral("before"));
  EXPECT_EQ(data.editHistory->size(), 1u);
  EXPECT_EQ(data.senderVersion, QStringLiteral("2.1"));
  EXPECT_EQ(data.fileName, QStringLiteral("a.txt"));
  // Members not touched after copying must hold the original's values, including those that are
  // never written to JSON.
  EXPECT_EQ(copy.fileSize, 12);
  EXPECT_EQ(copy.previewData, std::optional<QByteArray>(QByteArrayLiteral("png")));
  EXPECT_EQ(toJsonText(m->toJson()), text);
}

TEST(ChatMessageTypeTest, FromTheWire) {
  namespace pb = net::mervo::pb;
  EXPECT_EQ(messageTypeFromPb(pb::CHAT_MESSAGE_TYPE_REGULAR), ChatMessageType::regularMessage);
  EXPECT_EQ(messageTypeFromPb(pb::CHAT_MESSAGE_TYPE_CONTROL_MESSAGE),
            ChatMessageType::controlMessage);
  EXPECT_EQ(messageTypeFromPb(pb::CHAT_MESSAGE_TYPE_UNSPECIFIED), ChatMessageType::unspecified);
  // A number without a matching case must end as unspecified instead of being passed on as an enum
  // value the rest of the code does not know.
  EXPECT_EQ(messageTypeFromPb(static_cast<pb::ChatMessageType>(7)), ChatMessageType::unspecified);
}

}  // namespace
}  // namespace mervo::chat_message_test
