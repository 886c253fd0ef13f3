/*
 * Checks how a message's details become an ordered list of sections, and how the widgets show
 * them. Most tests build a message, pass it with the chat and a set of inputs to the section
 * function, and compare kinds, rows and texts; others feed the resulting participants to the list
 * widget or open the whole page. The inputs carry the own GUID, the two switches, a contact lookup
 * and a fixed current time, so the results do not depend on the clock.
 */
#include "conversation_fixture.h"
#include "functions/date_texts.h"
#include "model/attachment.h"
#include "model/group.h"
#include "model/message_recipient.h"
#include "support/ui/realistic_account.h"
#include "ui/account/account_app_bar.h"
#include "ui/contacts/contact_widget.h"
#include "ui/conversation/message_info_widget.h"
#include "ui/conversation/message_participants_widget.h"

namespace mervo::message_info_test {
namespace {

using test::kMe;
using test::kPartner;
using Kind = MessageInfoSectionKind;

const QString kAlice = QStringLiteral("0:{aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa}");
const QString kBob = QStringLiteral("0:{bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb}");
const QString kCarl = QStringLiteral("0:{cccccccc-cccc-4ccc-8ccc-cccccccccccc}");
// Never added to the contacts, so looking it up finds nobody.
const QString kUnknown = QStringLiteral("0:{dddddddd-dddd-4ddd-8ddd-dddddddddddd}");

class MessageInfoTest : public test::ConversationTest {
 protected:
  void SetUp() override {
    ConversationTest::SetUp();
    chat = privateChat();
    // The mixed case matters for sorting: by plain character codes "Bob" would come before
    // "alice", since capital letters have the lower codes.
    models.addContact(kAlice, QStringLiteral("alice"));
    models.addContact(kBob, QStringLiteral("Bob"));
    models.addContact(kCarl, QStringLiteral("carl"));
  }
  // The lookup captures the fixture, so the inputs must not outlive the test. It returns null for
  // a GUID that is not in memory, which is how an unknown sender or participant is simulated.
  MessageInfoInputs inputs(bool readReceipts = true, bool debug = false) {
    MessageInfoInputs in;
    in.ownAccountGuid = kMe;
    in.readReceipts = readReceipts;
    in.debugInfo = debug;
    in.contactInMemory = [this](const QString& guid) {
      const auto found = models.contacts->memory.find(guid);
      return found == models.contacts->memory.end() ? nullptr : found->second;
    };
    in.now = now;
    return in;
  }
  // Keeps the order, so comparing the result checks the sequence of the sections as well as their
  // presence.
  static std::vector<Kind> kinds(const std::vector<MessageInfoSection>& sections) {
    std::vector<Kind> list;
    for (const auto& section : sections) list.push_back(section.kind);
    return list;
  }
  // Returns a pointer into the given vector, or null if the kind is missing. Assigning a new
  // result to that vector invalidates the pointer, so the tests look the section up again after
  // each call.
  static const MessageInfoSection* section(const std::vector<MessageInfoSection>& sections,
                                           Kind kind) {
    for (const auto& s : sections)
      if (s.kind == kind) return &s;
    return nullptr;
  }
  // Null gives an empty list, so an absent section and one without participants look the same
  // here.
  static QStringList guids(const MessageInfoSection* section) {
    QStringList list;
    if (section)
      for (const auto& r : section->participants) list << r->guid();
    return list;
  }
  // The list of recipients is created on first use. A missing date means that the event has not
  // happened: no download date for an undelivered message, no read date for an unread one.
  static void addRecipient(ChatMessage& m, const QString& guid, std::optional<DateTime> download,
                           std::optional<DateTime> read) {
    if (!m.messageRecipients) m.messageRecipients = ChatMessage::Recipients{};
    m.messageRecipients->push_back(std::make_shared<MessageRecipient>(guid, true, download, read));
  }
  static EditOrDeleteMessage history(EditOrDeleteMessageAction action,
                                     std::optional<DateTime> date) {
    EditOrDeleteMessage entry;
    entry.action = action;
    entry.editDate = date;
    return entry;
  }

  std::shared_ptr<PrivateChat> chat;
  DateTime now = DateTime::utc(2024, 3, 16, 12);
  DateTime sent = DateTime::utc(2024, 3, 15, 9, 30);
  DateTime downloaded = DateTime::utc(2024, 3, 15, 9, 31);
  DateTime read = DateTime::utc(2024, 3, 15, 10);
};

TEST_F(MessageInfoTest, AReceivedMessageHasNoParticipantSections) {
  auto m = textMessage(QStringLiteral("100:{r}"), false);
  m->downloadDate = downloaded;
  // The recipient has both dates, yet no participant section may appear, because the message comes
  // from the partner and not from the own account.
  addRecipient(*m, kAlice, downloaded, read);
  auto sections = message_info::sections(*chat, *m, inputs());
  EXPECT_EQ(kinds(sections), (std::vector<Kind>{Kind::message, Kind::sender, Kind::permissions}));
  // The qualifier is needed: inside its own initializer the local name s already hides the member
  // function.
  const auto s = this->s();
  EXPECT_EQ(sections[0].sentLine, s->sentOnDateTime() + " " + messageInfoFormattedDateTime(sent));
  EXPECT_EQ(sections[0].receivedLine,
            s->receivedOnDateTime() + " " + messageInfoFormattedDateTime(downloaded));
  EXPECT_EQ(sections[1].sender, partner);

  // Status, history and, in debug mode only, the attachment's GUID.
  m->sendStatus = SendMessageStatus::error;
  m->chatMessageData->editHistory =
      std::vector<EditOrDeleteMessage>{history(EditOrDeleteMessageAction::edit, sent)};
  m->chatMessageData->setAttachment(std::make_shared<Attachment>(QStringLiteral("att-1")));
  // The sender section depends on finding the contact. With an unknown sender it disappears, while
  // status and history are added after the permissions.
  m->senderGuid = kUnknown;
  EXPECT_EQ(kinds(message_info::sections(*chat, *m, inputs())),
            (std::vector<Kind>{Kind::message, Kind::permissions, Kind::sendStatus, Kind::history}));
  // The second argument turns the debug information on. The attachment was already set for the
  // call above, where its section was missing.
  sections = message_info::sections(*chat, *m, inputs(true, true));
  ASSERT_EQ(sections.back().kind, Kind::attachmentGuid);
  EXPECT_EQ(sections.back().caption, "Attachment GUID");
  EXPECT_EQ(sections.back().rows.front().title, "att-1");
}

TEST_F(MessageInfoTest, ReadersRecipientsAndNoInfoByTheReadReceiptSetting) {
  auto m = textMessage(QStringLiteral("100:{o}"), true);
  // Bob is added before Alice on purpose: the sections keep the message's order, and only the list
  // widget sorts by name.
  addRecipient(*m, kBob, downloaded, read);
  addRecipient(*m, kAlice, downloaded, std::nullopt);
  addRecipient(*m, kMe, downloaded, read);  // the own account is never listed
  addRecipient(*m, kCarl, std::nullopt, std::nullopt);
  // Each person lands in one section, by the latest news: Bob has read the message, Alice has only
  // received it, and nothing is known of Carl.
  auto sections = message_info::sections(*chat, *m, inputs(true));
  EXPECT_EQ(kinds(sections), (std::vector<Kind>{Kind::message, Kind::readers, Kind::recipients,
                                                Kind::noInfo, Kind::permissions}));
  EXPECT_EQ(guids(section(sections, Kind::readers)), QStringList{kBob});
  EXPECT_EQ(guids(section(sections, Kind::recipients)), QStringList{kAlice});
  EXPECT_EQ(guids(section(sections, Kind::noInfo)), QStringList{kCarl});
  // The message has no download date, so there is no received line.
  EXPECT_FALSE(sections[0].receivedLine);

  // With read receipts off, Bob's read date is not revealed. He moves to the recipients, and no
  // readers section is left.
  sections = message_info::sections(*chat, *m, inputs(false));
  EXPECT_FALSE(section(sections, Kind::readers));
  EXPECT_EQ(guids(section(sections, Kind::recipients)), (QStringList{kBob, kAlice}));

  // The rows: sorted by name, dated by their type, "??" without news.
  test::UiFixture ui(Brightness::light, 800, 600);
  MessageParticipantsListWidget received(section(sections, Kind::recipients)->participants,
                                         ParticipantType::recipient, "Received by");
  // The section listed Bob first, so Alice at the front shows that the widget sorted the
  // participants.
  EXPECT_EQ(received.recipients().front()->guid(), kAlice);
  const auto trailing = received.findChildren<QLabel*>(QStringLiteral("participantTrailing"));
  ASSERT_EQ(trailing.size(), 2);
  EXPECT_EQ(trailing[0]->text(), messageInfoFormattedDateTime(downloaded));
  MessageParticipantsListWidget none(section(sections, Kind::noInfo)->participants,
                                     ParticipantType::noInfo, "No info");
  EXPECT_EQ(none.findChild<QLabel*>(QStringLiteral("participantTrailing"))->text(), "??");
  // The reader has both dates, and the row's type decides which is shown: 10:00 as a reader, not
  // the download at 9:31.
  MessageRecipient reader(kBob, true, downloaded, read);
  EXPECT_EQ(message_participants_widget::entryTrailingText(ParticipantType::reader, reader),
            messageInfoFormattedDateTime(read));
  // No date at all gives a single question mark here, unlike the two shown for a row of the type
  // without news.
  EXPECT_EQ(message_participants_widget::trailingTextWithDate(std::nullopt, std::nullopt), "?");
}

TEST_F(MessageInfoTest, ScheduledHistoryStatusAndPermissions) {
  const auto s = this->s();
  auto m = textMessage(QStringLiteral("100:{s}"), true);
  // The message still has a send date, but the shipping date takes its place: the sent line is
  // dropped and a scheduled section carries the later date.
  m->shippingDate = DateTime::utc(2024, 4, 1, 8);
  auto sections = message_info::sections(*chat, *m, inputs());
  EXPECT_FALSE(sections[0].sentLine);
  const auto* scheduled = section(sections, Kind::scheduled);
  ASSERT_NE(scheduled, nullptr);
  EXPECT_EQ(scheduled->rows.front().title, s->scheduledForDateTime());
  EXPECT_EQ(scheduled->rows.front().icon, "waiting");
  EXPECT_EQ(scheduled->rows.front().trailingText,
            messageInfoFormattedDateTime(DateTime::utc(2024, 4, 1, 8)));

  using A = EditOrDeleteMessageAction;
  // A deletion replaces the edits before it, so three entries give one row. It has no date of its
  // own, and the passed current time is shown instead.
  const auto deleted = message_info::historyRows(
      {history(A::edit, sent), history(A::edit, sent), history(A::delete_, std::nullopt)}, now);
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].title, s->deleted());
  EXPECT_EQ(deleted[0].trailingText, messageInfoFormattedDateTime(now));
  const auto edited =
      message_info::historyRows({history(A::edit, sent), history(A::edit, read)}, now);
  ASSERT_EQ(edited.size(), 2u);
  EXPECT_EQ(edited[0].title, s->edited());
  EXPECT_EQ(edited[1].trailingText, messageInfoFormattedDateTime(read));

  // Only the message's GUID is passed, so its prefix picks the wording: "101:" gives the group
  // text and "100:" the private one.
  EXPECT_EQ(
      message_info::_messageSendStatusInfo(SendMessageStatus::forbidden, "101:{group-message}"),
      s->sendMessageStatusForbiddenGroup());
  EXPECT_EQ(message_info::_messageSendStatusInfo(SendMessageStatus::forbidden, "100:{p}"),
            s->sendMessageStatusForbiddenPrivate());
  EXPECT_EQ(message_info::_messageSendStatusInfo(SendMessageStatus::notAllowed, "101:{g}"),
            s->sendMessageStatusNotAllowedGroup());
  EXPECT_EQ(message_info::_messageSendStatusInfo(SendMessageStatus::teaPot, "100:{p}"),
            s->sendMessageStatusTooTeaPot());
  // Unset and none differ: the messages without a status in the other tests have no such section,
  // while none yields one with an empty title and the red error icon.
  m->sendStatus = SendMessageStatus::none;
  sections = message_info::sections(*chat, *m, inputs());
  const auto* status = section(sections, Kind::sendStatus);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->rows.front().title, "");
  EXPECT_EQ(status->rows.front().icon, "error");
  EXPECT_EQ(status->rows.front().iconColor, QColor(0xFFF44336));

  // The rows come in the order copy, forward, share. Only the middle one may change when
  // forwarding is prohibited.
  m->chatMessageData->prohibitForwarding = true;
  sections = message_info::sections(*chat, *m, inputs());
  const auto* permissions = section(sections, Kind::permissions);
  ASSERT_EQ(permissions->rows.size(), 3u);
  EXPECT_EQ(permissions->rows[0].title, s->messageCopyAllowed());
  EXPECT_EQ(permissions->rows[0].icon, "allowed");
  EXPECT_EQ(permissions->rows[1].icon, "forbidden");
  EXPECT_EQ(permissions->rows[1].iconColor, QColor(0xFFF44336));
  EXPECT_EQ(permissions->rows[2].title, s->messageShareAllowed());
  // Without message data there is nothing that could prohibit an action, so all the rows must fall
  // back to allowed.
  m->chatMessageData.reset();
  sections = message_info::sections(*chat, *m, inputs());
  // Looked up again because the assignment above replaced the vector that the old pointer referred
  // to.
  permissions = section(sections, Kind::permissions);
  for (const auto& row : permissions->rows) {
    EXPECT_EQ(row.icon, "allowed");
    EXPECT_EQ(row.iconColor, QColor(0xFF4CAF50));
  }
}

TEST_F(MessageInfoTest, ParticipantsSortAndOpenTheirContactPage) {
  // A contact without a name sorts by its account ID. Ignoring case, "BETA1234" falls between
  // "alice" and "Bob", because "e" comes before "o".
  auto noName =
      models.addContact(QStringLiteral("0:{eeeeeeee-eeee-4eee-8eee-eeeeeeeeeeee}"), std::nullopt);
  noName->setAccountId(QStringLiteral("BETA1234"));
  std::vector<std::shared_ptr<MessageRecipient>> list;
  for (const QString& guid : {kCarl, kUnknown, noName->guid(), kBob, kAlice})
    list.push_back(std::make_shared<MessageRecipient>(guid));
  // Sorts the passed list in place and returns the contacts it found, keyed by GUID. A GUID
  // without a contact is missing from that map.
  const auto found = message_participants_widget::_sortedContactList(list);
  QStringList order;
  for (const auto& r : list) order << r->guid();
  // The four known participants come first, which leaves the unknown one behind them.
  EXPECT_EQ(order.mid(0, 4), (QStringList{kAlice, noName->guid(), kBob, kCarl}));
  EXPECT_EQ(found.count(kUnknown), 0u);

  test::UiFixture ui(Brightness::light, 800, 700);
  auto* card = new MessageParticipantsListWidget(list, ParticipantType::noInfo, "No info");
  ui.pages->addWidget(card);
  const auto rows = card->findChildren<QWidget*>(QStringLiteral("messageParticipantEntry"));
  // Five participants give four rows, since the one without a contact is not shown.
  ASSERT_EQ(rows.size(), 4);
  const int depth = ui.navigator.depth();
  // Row 2 is Bob in the sorted order alice, BETA1234, Bob, carl. The opened page must belong to
  // him, although he was fourth in the list as it was first filled.
  test::clickAt(rows[2]);
  test::UiFixture::processEvents();
  ASSERT_EQ(ui.navigator.depth(), depth + 1);
  auto* contactPage = ui.window.findChild<ContactWidget*>();
  ASSERT_NE(contactPage, nullptr);
  EXPECT_EQ(contactPage->presenter().contactGuid(), kBob);
  EXPECT_FALSE(contactPage->presenter().flags().hideButtonRow);
  EXPECT_TRUE(contactPage->presenter().flags().showChatButton);
}

TEST_F(MessageInfoTest, ThePageInBothThemes) {
  // The user's own message in the hikers' group, read by one member, delivered to one, with
  // the real message view above the sections.
  test::ScopedRealisticAccount realistic;
  const auto& account = realistic.account;
  MessageViewFactory::install(nullptr);
  // The round trip through JSON gives the page a group object of its own, separate from the
  // account's.
  const auto hikers = Group::fromJson(account.group(QStringLiteral("Weekend hikers"))->toJson());
  auto m = std::make_shared<ChatMessage>(
      hikers->guid(), QStringLiteral("101:{5eed0101-0000-4000-8000-0000000009aa}"),
      ChatMessageType::regularMessage);
  m->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
  m->chatMessageData->content = QByteArray("I'll bring the first-aid kit and two spare torches.");
  m->senderGuid = account.account->guid();
  // All the other dates are offsets from this one. The latest, Anna's reading after 300 seconds,
  // still lies 20 minutes before the account's current time.
  const DateTime at = account.now().addSeconds(-25 * 60);
  m->sendDate = at;
  const auto member = [&](const char* name) {
    return account.contact(QString::fromUtf8(name))->guid();
  };
  // One member has read the message, one has only received it and one has no dates, so each kind
  // of participant appears once.
  addRecipient(*m, member("Anna Berg"), at.addSeconds(20), at.addSeconds(300));
  addRecipient(*m, member("Chloé Dubois"), at.addSeconds(40), std::nullopt);
  addRecipient(*m, member("Felix Graf"), std::nullopt, std::nullopt);
  // The status, one prohibited action and one edit give the status, permissions and history
  // sections something to show.
  m->sendStatus = SendMessageStatus::sentPartially;
  m->chatMessageData->prohibitSharing = true;
  m->chatMessageData->editHistory = std::vector<EditOrDeleteMessage>{
      history(EditOrDeleteMessageAction::edit, at.addSeconds(120))};
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    test::UiFixture ui(brightness, 800, 1000);
    auto* page = new MessageInfoWidget(hikers, m);
    page->resize(800, 1000);
    ui.pages->addWidget(page);
    ui.pages->setCurrentWidget(page);
    test::UiFixture::processEvents();
    auto* bar = page->findChild<AccountAppBar*>(QStringLiteral("messageInfoAppBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->titleLabel()->text(), QStringLiteral("Weekend hikers"));
    // The members by name in their sections.
    QStringList names;
    // All labels of the page are gathered, so the names count wherever their section places them.
    for (const auto* label : page->findChildren<QLabel*>()) names << label->text();
    for (const char* name : {"Anna Berg", "Chloé Dubois", "Felix Graf"}) {
      EXPECT_TRUE(names.contains(QString::fromUtf8(name))) << name;
    }
    // The text is searched in the joined labels, so the check does not depend on which label of
    // the real message view holds it.
    EXPECT_TRUE(names.join(QLatin1Char(' ')).contains(QStringLiteral("first-aid kit")));
    EXPECT_FALSE(test::writeGrab(page, brightness == Brightness::dark
                                           ? "conversation/message_info_dark"
                                           : "conversation/message_info_light")
                     .isEmpty());
  }
}

}  // namespace
}  // namespace mervo::message_info_test
