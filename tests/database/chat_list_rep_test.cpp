/*
 * Checks how a message becomes a row of the chat list, and how the same message yields a caption,
 * a plain text and a pasteboard text. The fixture installs an account, a contact source and a
 * catalogue as shared model services, which the message-level calls read, and clears the services
 * after the case. Tests either pass message data alone, which gives text and icon, or a whole
 * message, which adds the sender's name and the delivery flags. The last cases cover the JSON form
 * of a row and the loading of a chat's newest message through a replaceable loader.
 */
#include "database/providers/chat_list_rep_builder.h"
#include "functions/file_types.h"
#include "model/account.h"
#include "model/chat_message.h"
#include "model/private_chat.h"
#include "support/fake_identity_services.h"
#include "support/task_helpers.h"

#include <gtest/gtest.h>

namespace mervo::chat_list_rep_test {
namespace {

using CT = MessageContentType;

// The fixture's account has this GUID, so a message counts as the user's own when its sender is
// kMe.
const QString kMe = QStringLiteral("0:{11111111-1111-4111-8111-111111111111}");
const QString kPartner = QStringLiteral("0:{22222222-2222-4222-8222-222222222222}");

// The texts are their keys in angle brackets.
class Catalogue : public CatalogueTexts {
 public:
  // Since the key comes back inside the result, an expected "<image>" proves that the key "image"
  // was looked up. No key is refused, so the lack of texts has to be tested by leaving out the
  // catalogue itself.
  std::optional<QString> text(const QString& key) const override {
    return QLatin1Char('<') + key + QLatin1Char('>');
  }
};

class Contacts : public ContactSource {
 public:
  // Tests change this map after the services are installed. The services hold the same object, so
  // the next row built sees the change.
  std::map<QString, std::shared_ptr<Contact>> memory;
  // An unknown GUID gives null, which is what makes a group row fall back to the nickname kept in
  // the message.
  std::shared_ptr<Contact> contactFromMemoryMap(const QString& guid) const override {
    const auto it = memory.find(guid);
    return it == memory.end() ? nullptr : it->second;
  }
  // Finds nothing, so a contact's name in these tests can come from the memory map alone.
  QCoro::Task<std::shared_ptr<Contact>> getContactFromDb(QString) override {
    co_return std::shared_ptr<Contact>();
  }
};

class ChatListRepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    identity.directory->account = std::make_shared<Account>(kMe, OVKeyPairMap(), ContactFields());
    install(true);
  }
  // The services are shared beyond the fixture, so an empty set takes the place of this case's
  // contacts and catalogue.
  void TearDown() override { setModelServices({}); }

  // Replaces the whole set of services, so calling it again with false takes away a catalogue
  // installed earlier while the contacts stay.
  void install(bool withCatalogue) {
    ModelServices services;
    services.contacts = contacts;
    if (withCatalogue) services.texts = catalogue;
    setModelServices(services);
    installChatListRepBuilder();
  }
  void addContact(const QString& guid, const QString& nickname) {
    ContactFields fields;
    fields.nickname = nickname;
    contacts->memory[guid] = std::make_shared<Contact>(guid, fields);
  }

  // Content left out stays absent, which is a different case from empty content: plain text
  // without content gives the "<contentError>" row.
  static std::shared_ptr<ChatMessageData> data(CT type, std::optional<QByteArray> content = {}) {
    auto d = std::make_shared<ChatMessageData>(type);
    d->content = std::move(content);
    return d;
  }
  // A default-made DestructionInfo is enough to mark the attachment as self-destructing: its
  // presence counts here, with no time set in it.
  static std::shared_ptr<ChatMessageData> attachment(const QString& name, bool destructs = false) {
    auto d = data(CT::attachment);
    auto a = std::make_shared<Attachment>(QStringLiteral("att"));
    a->name = name;
    d->setAttachment(a);
    if (destructs) d->destructionInfo = DestructionInfo{};
    return d;
  }
  // The chat is kPartner for private and group messages alike. What sets them apart in these tests
  // is the message GUID: "100:" for a private message, "101:" for one in a group.
  static std::shared_ptr<ChatMessage> message(std::shared_ptr<ChatMessageData> d,
                                              const QString& guid = QStringLiteral("100:{m}"),
                                              std::optional<QString> sender = kPartner) {
    auto m = std::make_shared<ChatMessage>(kPartner, guid, ChatMessageType::regularMessage);
    m->chatMessageData = std::move(d);
    m->senderGuid = std::move(sender);
    return m;
  }

  test::IdentityServicesFixture identity;
  std::shared_ptr<Contacts> contacts = std::make_shared<Contacts>();
  std::shared_ptr<Catalogue> catalogue = std::make_shared<Catalogue>();
};

// An absent text or icon is a different expectation from an empty one: the call row has no text,
// while the rss row without a feed has an empty text.
struct RepCase {
  const char* name;
  std::shared_ptr<ChatMessageData> data;
  std::optional<QString> text;
  std::optional<QString> icon;
};

// Each case builds the row from message data alone and compares text and icon with the table.
TEST_F(ChatListRepTest, RowTextsAndIconsByContentType) {
  resetFileTypesForTests();
  const auto pdfDescription = fileType2Desc(QStringLiteral(".pdf"));
  // Without this stop, a missing description would turn the ".PDF" case into a check for an absent
  // text.
  ASSERT_TRUE(pdfDescription);
  auto image = data(CT::albumImage);
  image->destructionInfo = DestructionInfo{};
  // The bytes c3 a4 are "ä" in UTF-8, so the expected "Hi ä" fails if the content is read as
  // Latin-1.
  auto text = data(CT::plainText, QByteArray("Hi \xc3\xa4"));
  auto secretText = data(CT::plainText, QByteArray("secret"));
  secretText->destructionInfo = DestructionInfo{};
  auto rss = data(CT::rss);
  rss->feedMessage = std::make_shared<FeedMessageContent>(QStringLiteral("fm"));
  rss->feedMessage->title = QStringLiteral("Headline");
  auto call = data(CT::legacyAvCallInvite);
  call->destructionInfo = DestructionInfo{};

  const std::vector<RepCase> cases{
      {"audio recording", data(CT::audioRecording), QStringLiteral("<audio>"),
       QStringLiteral("audio")},
      {"self-destructing image", image, QStringLiteral("<image>"),
       QStringLiteral("self_destructing")},
      {"video", data(CT::albumVideo), QStringLiteral("<video>"), QStringLiteral("video")},
      {".PDF", attachment(QStringLiteral("Report.PDF")), pdfDescription, QStringLiteral("file")},
      {".MOV", attachment(QStringLiteral("clip.MOV")),
       fileType2Desc(QStringLiteral(".mov")).value_or(QStringLiteral("<file>")),
       QStringLiteral("video")},
      {".mp3", attachment(QStringLiteral("song.mp3")),
       fileType2Desc(QStringLiteral(".mp3")).value_or(QStringLiteral("<file>")),
       QStringLiteral("audio")},
      {"unknown extension", attachment(QStringLiteral("x.zzzq")), QStringLiteral("<file>"),
       QStringLiteral("file")},
      {"no file name", attachment(QString()), fileType2Desc(QStringLiteral(".generic_file")),
       QStringLiteral("file")},
      {"self-destructing attachment", attachment(QStringLiteral("a.pdf"), true),
       QStringLiteral("<file>"), QStringLiteral("self_destructing")},
      {"call", call, std::nullopt, QStringLiteral("video_call_solid")},
      {"location", data(CT::location), QStringLiteral("<location>"), QStringLiteral("location")},
      {"plain text", text, QStringLiteral("Hi ä"), std::nullopt},
      {"plain text without content", data(CT::plainText), QStringLiteral("<contentError>"),
       std::nullopt},
      {"self-destructing text", secretText, QStringLiteral("<selfDestructing>"),
       QStringLiteral("self_destructing")},
      {"vCard", data(CT::vCard), QStringLiteral("<contact>"), QStringLiteral("contact")},
      {"rss", rss, QStringLiteral("Headline"), std::nullopt},
      {"rss without feed", data(CT::rss), QString(), std::nullopt},
      {"poll", data(CT::poll), QStringLiteral("CMDLERROR"), std::nullopt},
  };
  for (const auto& c : cases) {
    // Puts the case's name into a failure message, as the checks below are the same lines for the
    // whole table.
    SCOPED_TRACE(c.name);
    const ChatListRep rep = chat_list_rep::chatMessageDataListRep(*c.data);
    EXPECT_EQ(rep.text, c.text);
    EXPECT_EQ(rep.icon, c.icon);
    // Message data knows no sender, so the name is absent. The flags, in contrast, must be set to
    // false: they are optional, and an absent flag would fail the comparison.
    EXPECT_FALSE(rep.senderNickname);
    for (const auto& flag :
         {rep.isFromMe, rep.isSent, rep.isDelivered, rep.isRead, rep.hasErrors}) {
      EXPECT_EQ(flag, false);
    }
  }
}

TEST_F(ChatListRepTest, MessageRowsCarryTheSenderAndTheDeliveryFlags) {
  // The contact's nickname differs from the one stored in the messages below, so the result shows
  // which source was used.
  addContact(kPartner, QStringLiteral("Partner now"));

  // Received private message: never a sender name; sent and delivered; read = has a read date.
  auto received = message(data(CT::plainText, QByteArray("x")));
  // Both sources now offer a name, and the private row still has to carry none.
  received->senderNickname = QStringLiteral("Partner then");
  ChatListRep rep = chat_list_rep::chatMessageListRep(*received);
  EXPECT_FALSE(rep.senderNickname);
  EXPECT_EQ(rep.isFromMe, false);
  EXPECT_EQ(rep.isSent, true);
  EXPECT_EQ(rep.isDelivered, true);
  EXPECT_EQ(rep.isRead, false);
  // For a received message the read date sits on the message itself. For an own message it is
  // taken from the recipients, as shown further down.
  received->readDate = DateTime::nowUtc();
  EXPECT_EQ(chat_list_rep::chatMessageListRep(*received).isRead, true);

  // Received group message: the contact's current nickname, else the message's.
  auto inGroup = message(data(CT::plainText, QByteArray("x")), QStringLiteral("101:{g}"));
  inGroup->senderNickname = QStringLiteral("Partner then");
  EXPECT_EQ(chat_list_rep::chatMessageListRep(*inGroup).senderNickname,
            QStringLiteral("Partner now"));
  // The name the user gave the contact; a contact without any name by its account ID.
  contacts->memory[kPartner]->setLocalNickname(QStringLiteral("Mum"));
  // The contact still has the nickname "Partner now", so this also proves that the user's own name
  // for the contact goes first.
  EXPECT_EQ(chat_list_rep::chatMessageListRep(*inGroup).senderNickname, QStringLiteral("Mum"));
  // A new object drops both names and leaves just the account ID, which still goes before the
  // nickname in the message.
  contacts->memory[kPartner] =
      std::make_shared<Contact>(kPartner, ContactFields{.accountId = QStringLiteral("PARTNER1")});
  EXPECT_EQ(chat_list_rep::chatMessageListRep(*inGroup).senderNickname, QStringLiteral("PARTNER1"));
  // With no contact at all, the nickname stored in the message is the last source.
  contacts->memory.clear();
  EXPECT_EQ(chat_list_rep::chatMessageListRep(*inGroup).senderNickname,
            QStringLiteral("Partner then"));

  // Own group message: the catalogue's word for me; flags from the recipients.
  auto own = message(data(CT::plainText, QByteArray("x")), QStringLiteral("101:{o}"), kMe);
  own->sendDate = DateTime::nowUtc();
  // The message shares this recipient object, so the dates set on it later reach the message
  // without another assignment.
  auto recipient = std::make_shared<MessageRecipient>(kPartner);
  own->messageRecipients = ChatMessage::Recipients{recipient};
  // A send date alone makes the message sent. The recipient has no dates yet, so delivered and
  // read are false.
  rep = chat_list_rep::chatMessageListRep(*own);
  EXPECT_EQ(rep.senderNickname, QStringLiteral("<meMyselfAndI>"));
  EXPECT_EQ(rep.isFromMe, true);
  EXPECT_EQ(rep.isSent, true);
  EXPECT_EQ(rep.hasErrors, false);
  EXPECT_EQ(rep.isDelivered, false);
  EXPECT_EQ(rep.isRead, false);
  recipient->downloadDate = DateTime::nowUtc();
  recipient->readDate = DateTime::nowUtc();
  // A row is a snapshot, so it has to be built again to show the recipient's new dates.
  rep = chat_list_rep::chatMessageListRep(*own);
  EXPECT_EQ(rep.isDelivered, true);
  EXPECT_EQ(rep.isRead, true);

  // A send status is an error, and the message no longer counts as sent.
  own->sendStatus = SendMessageStatus::error;
  // The send date is still set. The change of isSent to false therefore comes from the status
  // alone.
  rep = chat_list_rep::chatMessageListRep(*own);
  EXPECT_EQ(rep.hasErrors, true);
  EXPECT_EQ(rep.isSent, false);
}

// Each kind of result has its own failure marker, so a wrong text tells which call gave up. A
// caption has no marker and is simply absent.
TEST_F(ChatListRepTest, ErrorTexts) {
  auto noData = message(nullptr);
  // Even with no data the flags are filled in, so the row can be drawn with its error text.
  const ChatListRep rep = chat_list_rep::chatMessageListRep(*noData);
  EXPECT_EQ(rep.text, QStringLiteral("--CMLERROR--"));
  EXPECT_EQ(rep.isFromMe, false);
  EXPECT_EQ(rep.isRead, false);
  EXPECT_EQ(rep.hasErrors, false);
  auto control = std::make_shared<ChatMessage>(kPartner, QStringLiteral("100:{c}"),
                                               ChatMessageType::controlMessage);
  EXPECT_EQ(chat_list_rep::chatMessageListRep(*control).text, QStringLiteral("--CMLERROR--"));
  auto status = std::make_shared<ChatMessage>(kPartner, QStringLiteral("100:{s}"),
                                              ChatMessageType::chatStatusMessage);
  // A chat status message is no error here: its row text is empty, unlike that of a control
  // message.
  EXPECT_EQ(chat_list_rep::chatMessageListRep(*status).text, QString());

  auto text = message(data(CT::plainText, QByteArray("x")));
  EXPECT_EQ(chat_list_rep::chatMessagePlainTextContent(*noData), QStringLiteral("--PTERROR--"));
  EXPECT_EQ(chat_list_rep::chatMessagePlainTextContent(*control), QStringLiteral("--PTERROR--"));
  EXPECT_EQ(chat_list_rep::chatMessagePasteboardRep(*control), QStringLiteral("--PBERROR--"));
  EXPECT_FALSE(chat_list_rep::chatMessageCaption(*noData));

  // Without a catalogue.
  install(false);
  // The text "x" itself needs no word from the catalogue, yet the builder gives up before looking
  // at the content when no catalogue is installed.
  EXPECT_EQ(chat_list_rep::chatMessageDataListRep(*text->chatMessageData).text,
            QStringLiteral("CMDLERROR"));
  EXPECT_EQ(chat_list_rep::chatMessagePlainTextContent(*text), QStringLiteral("--PTERROR--"));
  EXPECT_EQ(chat_list_rep::chatMessagePasteboardRep(*text), QStringLiteral("--PBERROR--"));
  EXPECT_FALSE(chat_list_rep::chatMessageCaption(*text));
}

TEST_F(ChatListRepTest, CaptionsPlainTextsAndPasteboardTexts) {
  // The calls on message data take the catalogue as an argument. The calls on a whole message use
  // the installed one, as the last check of this case does.
  const CatalogueTexts& s = *catalogue;
  auto recorded = data(CT::audioRecording);
  // 83.25 seconds are 1 minute and 23.25 seconds, shown with one decimal as "0:01:23.2".
  recorded->audioDurationInSec = 83.25;
  // With no duration field set, the duration is read from the JSON content: 3661.9 seconds are 1
  // hour, 1 minute and 1.9 seconds, hence "1:01:01.9".
  auto fromContent = data(CT::albumAudio, QByteArray(R"({"duration": 3661.9})"));
  // Content that is not JSON yields no duration and so no caption, while the plain text falls back
  // to the word for audio.
  auto unreadable = data(CT::albumAudio, QByteArray("not json"));
  auto image = data(CT::albumImage, QByteArray("caption"));
  auto place = data(CT::location);
  place->location = LocationContent{};
  // The address goes to the pasteboard, whereas the plain text of a location stays the catalogue's
  // word.
  place->location->address = QStringLiteral("Main Street 1");
  auto deleted = data(CT::plainText, QByteArray("gone"));
  deleted->editHistory = std::vector<EditOrDeleteMessage>{};
  EditOrDeleteMessage deletion;
  deletion.action = EditOrDeleteMessageAction::delete_;
  // A deletion in the edit history wins over the content, which still holds "gone".
  deleted->editHistory->push_back(deletion);

  EXPECT_EQ(chat_list_rep::chatMessageDataCaption(s, *recorded), QStringLiteral("0:01:23.2"));
  EXPECT_EQ(chat_list_rep::chatMessageDataCaption(s, *fromContent), QStringLiteral("1:01:01.9"));
  EXPECT_FALSE(chat_list_rep::chatMessageDataCaption(s, *unreadable));
  EXPECT_EQ(chat_list_rep::chatMessageDataPlainTextContent(s, *unreadable),
            QStringLiteral("<audio>"));
  EXPECT_EQ(chat_list_rep::chatMessageDataCaption(s, *image), QStringLiteral("caption"));
  EXPECT_FALSE(chat_list_rep::chatMessageDataCaption(s, *data(CT::albumImage)));
  EXPECT_EQ(chat_list_rep::chatMessageDataPlainTextContent(s, *data(CT::albumImage)),
            QStringLiteral("<image>"));
  // A type without a plain text gives an empty string here but an absent caption, so callers have
  // to treat the two results differently.
  EXPECT_EQ(chat_list_rep::chatMessageDataPlainTextContent(s, *data(CT::poll)), QString());
  EXPECT_FALSE(chat_list_rep::chatMessageDataCaption(s, *data(CT::poll)));
  EXPECT_EQ(chat_list_rep::chatMessageDataCaption(s, *deleted),
            QStringLiteral("<deletedBySender>"));
  EXPECT_EQ(chat_list_rep::chatMessageDataPasteboardRep(s, *place),
            QStringLiteral("Main Street 1"));
  EXPECT_EQ(chat_list_rep::chatMessageDataPlainTextContent(s, *place),
            QStringLiteral("<location>"));
  EXPECT_EQ(chat_list_rep::chatMessagePasteboardRep(*message(image)), QStringLiteral("caption"));
}

TEST_F(ChatListRepTest, TheRowJsonHasEveryMemberInOrderAndRefusesOtherTypes) {
  ChatListRep rep;
  rep.text = QStringLiteral("Hello");
  rep.isRead = true;
  // Unset members are written as null rather than left out. The comparison is made on the text, so
  // a changed member order fails too.
  const QString golden = QStringLiteral(
      R"({"icon":null,"text":"Hello","senderNickname":null,"isFromMe":null,"isSent":null,)"
      R"("isDelivered":null,"isRead":true,"hasErrors":null})");
  EXPECT_EQ(toJsonText(rep.toJson()), golden);
  // Reading must turn each null back into an absent member, or the row would not equal the one it
  // was written from.
  EXPECT_EQ(ChatListRep::fromJson(parseJson(golden)), rep);
  EXPECT_THROW(ChatListRep::fromJson(parseJson(QStringLiteral(R"({"isRead":"yes"})"))),
               JsonReadError);
  EXPECT_THROW(ChatListRep::fromJson(parseJson(QStringLiteral(R"({"text":1})"))), JsonReadError);

  // The model's own hook gives the store's rows once installed.
  auto m = message(data(CT::vCard));
  EXPECT_EQ(ChatListRep::chatMessageListRep(*m)->icon, QStringLiteral("contact"));
}

// Hands out the same list whatever limit is asked for, so the limit can be checked only through
// the recorded "guid:limit" requests.
class FakeMessagesLoader : public ChatMessagesLoader {
 public:
  std::vector<std::shared_ptr<ChatMessage>> messages;
  QStringList requests;
  QCoro::Task<std::vector<std::shared_ptr<ChatMessage>>> loadMessagesForChat(
      QString chatGuid, int maxResults) override {
    requests << chatGuid + QStringLiteral(":%1").arg(maxResults);
    co_return messages;
  }
};

TEST_F(ChatListRepTest, TheLastMessageComesFromTheMessagesTableLimitedToOne) {
  auto chat = std::make_shared<PrivateChat>(kPartner, true);
  // No loader is installed yet. The task still ends, with a null message.
  EXPECT_FALSE(*test::runTask(chat_list_rep::lastMessageInChat(chat)));

  auto loader = std::make_shared<FakeMessagesLoader>();
  ChatMessagesLoader::setInstance(loader);
  test::runVoidTask(chat_list_rep::forceLastMessageInfo(chat));
  // An empty result leaves the chat without a last message.
  EXPECT_FALSE(chat->lastMessage);
  auto newest = message(data(CT::plainText, QByteArray("newest")));
  newest->sendDate = DateTime::nowUtc();
  loader->messages = {newest};
  test::runVoidTask(chat_list_rep::forceLastMessageInfo(chat));
  EXPECT_EQ(chat->lastMessage, newest);
  // The same call has to set the row as well as the message. The check stops the test before the
  // null row would be read.
  ASSERT_TRUE(chat->chatListRep);
  EXPECT_EQ(chat->chatListRep->text, QStringLiteral("newest"));
  // Two calls were made with the loader in place, and both asked for a single message.
  EXPECT_EQ(loader->requests,
            QStringList({kPartner + QStringLiteral(":1"), kPartner + QStringLiteral(":1")}));
  // The loader is shared beyond this case, so it is taken out again for the tests that follow.
  ChatMessagesLoader::setInstance(nullptr);
}

}  // namespace
}  // namespace mervo::chat_list_rep_test
