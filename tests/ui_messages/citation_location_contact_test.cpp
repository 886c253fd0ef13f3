// The citation box (what it shows, its one load, its taps), the location and contact views'
// widths and texts, and the contact viewer's steps against fake managers.
#include "functions/async.h"
#include "functions/vcard.h"
#include "middleware/settings/settings_manager.h"
#include "model/attachment.h"
#include "model/chat.h"
#include "model/chat_message_data.h"
#include "model/contact.h"
#include "model/model_services.h"
#include "model/vcard_content.h"
#include "support/contact_search_result.h"
#include "support/fake_model_services.h"
#include "support/ui/ui_fixture.h"
#include "ui/media/contact_viewer.h"
#include "ui/messages/citation_message_widget.h"
#include "ui/messages/contact_message_widget.h"
#include "ui/messages/location_message_widget.h"
#include "ui/messages/message_view_parts.h"
#include "ui/messages/wrapper_functions.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/navigator.h"
#include "ui_messages/fixed_bubble_hooks.h"

#include <QBuffer>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace mervo::citation_location_contact_test {
namespace {

const QString kMe = QStringLiteral("0:{00000000-0000-0000-0000-0000000000f0}");
// Sender of the received messages, and also the account that the contact viewer looks up.
const QString kPeer = QStringLiteral("0:{00000000-0000-0000-0000-0000000000aa}");

// Gives real PNG bytes, because the views under test decode them. The buffer writes straight into
// bytes and must be open before the image is saved.
QByteArray pngOf(int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// A message without a sender counts as the user's own, so fromMe just leaves senderGuid empty. The
// type alone is set; a test that needs location, card or attachment data adds it, and leaving it
// out gives the error case.
std::shared_ptr<ChatMessage> messageOf(MessageContentType type, bool fromMe = false) {
  static int counter = 0;
  auto m = std::make_shared<ChatMessage>("0:{chat}", QStringLiteral("m-%1").arg(++counter),
                                         ChatMessageType::regularMessage);
  if (!fromMe) m->senderGuid = kPeer;
  m->chatMessageData = std::make_shared<ChatMessageData>(type);
  return m;
}

class CountingMessages final : public CitationMessages {
 public:
  // Notes each request before it answers, so asked shows how often a box loads as well as what it
  // asks for.
  QCoro::Task<std::shared_ptr<ChatMessage>> getMessageWithGuid(QString guid) override {
    asked << guid;
    const std::shared_ptr<ChatMessage> found = answer;
    co_return found;
  }
  QStringList asked;
  // Null until a test sets it; it must be set before the box is created.
  std::shared_ptr<ChatMessage> answer;
};

// The views read process-wide services, settings and hooks. SetUp replaces them and TearDown puts
// them back or clears them, so no test sees the state of another.
class RenderingViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts from a copy of the current services and exchanges only the texts, so the other
    // services stay as they were.
    ModelServices services = savedServices;
    services.texts = std::make_shared<test::FakeCatalogue>();
    setModelServices(std::move(services));
    SettingsManager::resetForTests();
    test::installFixedBubbleHooks();
    CitationMessages::install(messages);
  }
  void TearDown() override {
    CitationMessages::install(nullptr);
    setBubbleHooks(std::nullopt);
    SettingsManager::resetForTests();
    setModelServices(savedServices);
  }
  // Makes the widget the current page and lets pending events run, so that it is shown and laid
  // out before the test looks at it or clicks.
  void showIn(test::UiFixture& ui, QWidget* widget) {
    ui.pages->addWidget(widget);
    ui.pages->setCurrentWidget(widget);
    test::UiFixture::processEvents();
  }
  // Begins with the fixed hooks and replaces three of them, so a second call in the same test
  // leaves nothing of the first. The lambdas hold the contacts by shared pointer, which keeps them
  // alive as long as the hooks are installed.
  static void hooksWith(std::shared_ptr<Contact> own, std::shared_ptr<Contact> known,
                        bool authors) {
    test::installFixedBubbleHooks();
    BubbleHooks hooks = bubbleHooks();
    hooks.ownContact = [own] { return own; };
    // Knows exactly one contact; another GUID, or no contact at all, gives null.
    hooks.contactFromMemoryMap = [known](const QString& guid) {
      return known && known->guid() == guid ? known : nullptr;
    };
    hooks.showAuthorNameInChat = [authors](const Chat*) { return authors; };
    setBubbleHooks(hooks);
  }

  // Taken when the fixture is constructed, which is before SetUp changes the services; TearDown
  // restores from it.
  const ModelServices savedServices = modelServices();
  std::shared_ptr<CountingMessages> messages = std::make_shared<CountingMessages>();
  std::shared_ptr<Chat> group = std::make_shared<Chat>("0:{group}", true, ChatType::group);
  QWidget context;
};

TEST_F(RenderingViewsTest, CitationShowsNameTextOrCallIcon) {
  auto own = std::make_shared<Contact>(kMe);
  own->setNickname(QStringLiteral("Me Myself"));
  auto peer = std::make_shared<Contact>(kPeer);
  peer->setNickname(QStringLiteral("Eva"));
  hooksWith(own, peer, true);
  CitationContent citation;
  citation.senderGuid = kPeer;
  citation.content = QStringLiteral("hello");
  citation.contentType = MessageContentType::plainText;
  CitationLook look = citation_rules::describe(&context, group.get(), citation,
                                               ChatMessageDirection::toMe, true, nullptr);
  EXPECT_EQ(look.authorName, "Eva");
  EXPECT_TRUE(look.showsAuthor);
  EXPECT_EQ(look.quote, CitationQuote::text);
  // Set off from the received bubble (0xE6E8EB, black text): lighter, at alpha 192.
  EXPECT_EQ(look.boxColor.alpha(), 192);
  // Lightness ignores alpha, so this compares only the pure colour. The next check blends the box
  // over the bubble first and measures the contrast that is really visible.
  EXPECT_GT(look.boxColor.lightnessF(), QColor::fromRgba(0xFFE6E8EB).lightnessF());
  EXPECT_GE(message_view_parts::contrastRatio(
                message_view_parts::blendOver(look.boxColor, QColor::fromRgba(0xFFE6E8EB)),
                QColor::fromRgba(0xFFE6E8EB)),
            1.15);
  // No GUID to show: the box does not react.
  EXPECT_FALSE(look.tappable);
  // The memory map hook knows only the peer, so this name can come only from the ownContact hook.
  citation.senderGuid = kMe;
  EXPECT_EQ(citation_rules::describe(&context, group.get(), citation, ChatMessageDirection::fromMe,
                                     true, nullptr)
                .authorName,
            "Me Myself");
  // Author names off: the name goes, the text stays.
  hooksWith(own, peer, false);
  look = citation_rules::describe(&context, group.get(), citation, ChatMessageDirection::toMe, true,
                                  nullptr);
  EXPECT_FALSE(look.showsAuthor);
  EXPECT_EQ(look.quotedText, "hello");
  // The text "hello" is still set, but the call type takes precedence and the icon is shown
  // instead.
  citation.contentType = MessageContentType::legacyAvCallInvite;
  EXPECT_EQ(citation_rules::describe(&context, group.get(), citation, ChatMessageDirection::toMe,
                                     true, nullptr)
                .quote,
            CitationQuote::callIcon);
  // The type is still the call invite. Without content there is no quote at all, so the missing
  // content is decided before the icon.
  citation.content.reset();
  EXPECT_EQ(citation_rules::describe(&context, group.get(), citation, ChatMessageDirection::toMe,
                                     true, nullptr)
                .quote,
            CitationQuote::none);

  const QFont font = context.font();
  // Three lines into two: the ellipsis goes on the last line kept. Exactly two lines fit and stay
  // unchanged.
  const QString cut = citation_rules::elidedToLines("one\ntwo\nthree", font, 400, 2);
  EXPECT_EQ(cut, "one\ntwo…");
  EXPECT_EQ(citation_rules::elidedToLines("one\ntwo", font, 400, 2), "one\ntwo");
}

TEST_F(RenderingViewsTest, CitationLoadsOnceAndReactsOnlyWithGuidAndHandler) {
  test::UiFixture ui(500, 400);
  auto quoted = messageOf(MessageContentType::albumImage);
  auto attachment = std::make_shared<Attachment>(QStringLiteral("att"));
  attachment->hasPreview = true;
  attachment->preview = pngOf(100, 50, Qt::red);
  quoted->chatMessageData->setAttachment(attachment);
  // Set before the box exists, because its one request may be answered as soon as it is shown.
  messages->answer = quoted;
  CitationContent citation;
  citation.citedMessageGuid = QStringLiteral("quoted");
  citation.content = QStringLiteral("a picture");
  QStringList highlighted;
  auto* box = new CitationMessageWidget(group, citation,
                                        CitationHandler([&](QString guid) { highlighted << guid; }),
                                        ChatMessageDirection::toMe);
  showIn(ui, box);
  // The quoted message arrives through a coroutine, so the box is first there without it and the
  // test has to wait.
  ASSERT_TRUE(QTest::qWaitFor([&] { return box->quotedData() != nullptr; }));
  EXPECT_EQ(messages->asked, QStringList{"quoted"});
  // The preview is 100 by 50, yet the thumbnail is square.
  EXPECT_EQ(box->look().thumbnail.size(), QSize(64, 64));
  EXPECT_NE(box->findChild<QLabel*>("citationThumbnail"), nullptr);
  // This box has both a GUID and a handler, which is what makes it react; the handler receives the
  // GUID of the cited message.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(highlighted, QStringList{"quoted"});
  // Lets further events run after the click, to show that neither it nor a repaint asks for the
  // message again.
  test::UiFixture::processEvents();
  EXPECT_EQ(messages->asked.size(), 1);

  // The composer's box: no handler, so a click passes to what lies beneath.
  auto* composer =
      new CitationMessageWidget(nullptr, citation, std::nullopt, ChatMessageDirection::fromMe);
  showIn(ui, composer);
  EXPECT_FALSE(composer->look().tappable);
  // The event is built and sent by hand because its accepted flag is needed afterwards, and
  // QTest::mouseClick does not give that back.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), QPointF(20, 20), Qt::LeftButton,
                    Qt::LeftButton, {});
  QApplication::sendEvent(composer, &press);
  EXPECT_FALSE(press.isAccepted());
}

TEST_F(RenderingViewsTest, LocationWidthsCaptionAndError) {
  test::UiFixture ui(1000, 700);
  auto withAddress = messageOf(MessageContentType::location);
  withAddress->chatMessageData->location =
      LocationContent{52.5, 13.4, QStringLiteral("Berlin"), std::nullopt};
  auto noAddress = messageOf(MessageContentType::location);
  noAddress->chatMessageData->location = LocationContent{};
  LocationInputs in;
  in.chat = group.get();
  // The inputs hold plain pointers, so the messages must stay alive in the test for as long as
  // describe() is called.
  in.message = withAddress.get();
  in.windowWidth = 1000;
  in.wide = true;
  const LocationLook normal = location_rules::describe(&context, in);
  EXPECT_EQ(normal.caption, "Berlin\n");
  EXPECT_EQ(normal.baseWidth, 300);
  EXPECT_EQ(normal.textColor, QColor(Qt::black));
  // The small preview scales the base width to 300 * 0.8 = 240 and limits the caption to two
  // lines.
  in.previewType = MessagePreviewType::small;
  const LocationLook small = location_rules::describe(&context, in);
  EXPECT_DOUBLE_EQ(small.baseWidth, normal.baseWidth * 0.8);
  EXPECT_EQ(small.captionMaxLines, 2);
  in.previewType = MessagePreviewType::normal;
  in.message = noAddress.get();
  // Without an address the caption is not empty: the line break stays.
  EXPECT_EQ(location_rules::describe(&context, in).caption, "\n");
  // A narrow window: the bubble still 150 wide, 250 with a citation.
  in.windowWidth = 150;
  in.wide = false;
  in.chat = nullptr;
  // The picture may shrink below 150 with the window, while the bubble keeps its minimum.
  EXPECT_LT(location_rules::describe(&context, in).pictureWidth, 150);
  EXPECT_EQ(location_rules::describe(&context, in).bubbleWidth, 150);
  // The wider minimum is asked for with both a citation on the message and a handler for it.
  noAddress->chatMessageData->citation = CitationContent{};
  in.hasCitationHandler = true;
  EXPECT_EQ(location_rules::describe(&context, in).bubbleWidth, 250);

  MessageViewArguments a;
  a.kind = MessageViewKind::location;
  a.chat = group;
  // The type says location but no location data is set, so the view shows the error text and makes
  // no bubble.
  a.message = messageOf(MessageContentType::location);
  auto* error = new LocationMessageWidget(a);
  showIn(ui, error);
  const auto* text = error->findChild<QLabel*>("locationError");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), "--error--");
  EXPECT_EQ(error->bubble(), nullptr);
}

TEST_F(RenderingViewsTest, ContactCardLines) {
  const QString photo = QString::fromLatin1(pngOf(8, 8, Qt::blue).toBase64());
  // Our writer's folded photo line: 75 characters, then a blank at the start of each next line.
  QString folded = QStringLiteral("PHOTO;TYPE=PNG;ENCODING=b:") + photo;
  // Each break adds three characters, so the string grows and its size is read anew on every turn.
  // The first break goes in at 75, its blank lands at 77 and the next break follows at 151.
  for (qsizetype at = 75; at < folded.size(); at += 76) folded.insert(at, QStringLiteral("\r\n "));
  // The name property is written in small letters on purpose here: the lines below still find "Eva
  // Ott", so property names match in either case.
  const QString vcard = QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nfn:Eva Ott\r\n") + folded +
                        QStringLiteral("\r\nEND:VCARD\r\n");
  VCardContent content;
  content.isMervoContact = true;
  content.accountId = QStringLiteral("ABCD1234");
  content.vCardData = vcard;
  const VCard* card = content.vCard();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(contact_card_rules::textLines(&content, card, true),
            QStringList({"mervo contact", "Eva Ott", "(ABCD1234)"}));
  // Without an account ID the bracketed line is left out, not shown empty.
  content.accountId.reset();
  EXPECT_EQ(contact_card_rules::textLines(&content, card, true),
            QStringList({"mervo contact", "Eva Ott"}));
  // The content still says isMervoContact; the heading follows the flag that is passed in.
  EXPECT_EQ(contact_card_rules::textLines(&content, card, false),
            QStringList({"Contact", "Eva Ott"}));
  EXPECT_EQ(contact_card_rules::textLines(nullptr, nullptr, false), QStringList({"--- error ---"}));
  // FN is there but empty, so the name line shows the placeholder. The bare line feeds show that
  // the parser does not insist on CRLF.
  const VCard nameless = VCard::parse(u"BEGIN:VCARD\nFN:\nEND:VCARD");
  EXPECT_EQ(contact_card_rules::textLines(nullptr, &nameless, false).at(1), "⏳");

  test::UiFixture ui(1000, 700);
  // The photo appears only if the folded lines were joined again before the base64 text was
  // decoded.
  ContactCardWidget widget(&content, card, messageOf(MessageContentType::vCard), true);
  EXPECT_TRUE(widget.showsPhoto());

  // No card data is set on this message, so the widget still has a card, but with the error line
  // alone.
  auto message = messageOf(MessageContentType::vCard);
  MessageViewArguments a;
  a.kind = MessageViewKind::contact;
  a.chat = group;
  a.message = message;
  auto* error = new ContactMessageWidget(a);
  showIn(ui, error);
  ASSERT_NE(error->card(), nullptr);
  EXPECT_EQ(error->card()->lines(), QStringList{"--- error ---"});
  // On a wide layout 0.7 of the details column, never more than 300 (+52 received in a group).
  ContactInputs in;
  in.chat = group.get();
  in.message = message.get();
  in.windowWidth = 1000;
  in.wide = true;
  in.detailsColumnWidth = 300;
  // 0.7 * 300 is 210, which is under the limit, plus 52 makes 262. With a column of 1000 the 700
  // is cut to 300, so the width is 352.
  EXPECT_DOUBLE_EQ(contact_message_rules::describe(&context, in).width, 0.7 * 300 + 52);
  in.detailsColumnWidth = 1000;
  EXPECT_DOUBLE_EQ(contact_message_rules::describe(&context, in).width, 300 + 52);
}

// Sets the flag once the task has ended. The coroutine holds its own share of the flag, so it
// stays valid even if the test has stopped waiting; if the task throws, the flag stays false.
QCoro::Task<> markDone(QCoro::Task<> task, std::shared_ptr<bool> done) {
  co_await std::move(task);
  *done = true;
}

class FakeViewerServices final : public ContactViewerServices {
 public:
  // A null answer stands for a contact the server does not find.
  QCoro::Task<ContactSearchResult> findContactOnServer(QString guid) override {
    lookedUp << guid;
    co_return test::searchResultFor(answer);
  }
  QCoro::Task<> updateMessageWithChat(std::shared_ptr<ChatMessage> message) override {
    stored << message->guid();
    co_return;
  }
  // The dialog as a plain route of the test's navigator.
  QCoro::Task<> editContact(std::shared_ptr<Contact>, QColor barrier) override {
    barriers << barrier;
    const RouteBuilder builder = [](const QVariant&) -> QWidget* { return new QWidget(); };
    RouteOptions options;
    options.kind = RouteKind::dialog;
    const QString name = QStringLiteral("EditContactDialog");
    auto showing = Navigator::root()->push(name, builder, options);
    // Waits for the route's result, so previewContact() stays suspended until the test pops the
    // dialog.
    co_await std::move(showing);
  }
  std::shared_ptr<Contact> answer;
  QList<QColor> barriers;
  QStringList lookedUp;
  QStringList stored;
};

TEST_F(RenderingViewsTest, ContactViewerSteps) {
  test::UiFixture ui(1000, 700);
  auto services = std::make_shared<FakeViewerServices>();
  ContactViewerServices::install(services);
  // The two flags are independent: the kind of card, and whether the contact is already attached.
  // accountGuid is set in either case, since the lookup needs it.
  const auto cardMessage = [](bool mervo, bool attached) {
    auto m = messageOf(MessageContentType::vCard);
    VCardContent content;
    content.isMervoContact = mervo;
    content.accountGuid = kPeer;
    content.vCardData = QStringLiteral("BEGIN:VCARD\nFN:Eva\nEND:VCARD");
    if (attached) content.mervoContact = std::make_shared<Contact>(kPeer);
    m->chatMessageData->vCard = content;
    return m;
  };
  // Starts the task without waiting, so the test can work the dialogs while it is suspended, and
  // returns the flag that tells when it is finished.
  const auto run = [](QCoro::Task<> task) {
    auto done = std::make_shared<bool>(false);
    runDetached(markDone(std::move(task), done), QStringLiteral("contact viewer test"));
    return done;
  };
  const auto routes = [&] { return ui.navigator.routeNames().join(u','); };
  const QString home = routes();

  // An address-book card: nothing opens.
  auto done = run(contact_viewer::previewContact(&ui.window, cardMessage(false, true)));
  EXPECT_TRUE(QTest::qWaitFor([&] { return *done; }));
  EXPECT_EQ(routes(), home);

  // An attached contact opens the dialog at once.
  done = run(contact_viewer::previewContact(&ui.window, cardMessage(true, true)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return routes().contains("EditContactDialog"); }));
  ASSERT_EQ(services->barriers.size(), 1);
  // rgb() leaves out alpha, which is checked on the next line with room for rounding.
  EXPECT_EQ(services->barriers.front().rgb(), QColor(Qt::black).rgb());
  EXPECT_NEAR(services->barriers.front().alphaF(), 0.75, 0.01);
  EXPECT_FALSE(AlertDialogService::instance().topAlert().has_value());
  ui.navigator.pop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return *done; }));

  // No attached contact: the question; Cancel ends there.
  auto incomplete = cardMessage(true, false);
  done = run(contact_viewer::previewContact(&ui.window, incomplete));
  ASSERT_TRUE(
      QTest::qWaitFor([] { return AlertDialogService::instance().topAlert().has_value(); }));
  EXPECT_EQ(AlertDialogService::instance().topAlert()->title, "Contact incomplete");
  EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::alternateButton));
  ASSERT_TRUE(QTest::qWaitFor([&] { return *done; }));
  // Cancel has to end the flow before the server is asked.
  EXPECT_TRUE(services->lookedUp.isEmpty());

  // Load, not found: the could-not-load dialog, the card unchanged.
  done = run(contact_viewer::previewContact(&ui.window, incomplete));
  ASSERT_TRUE(
      QTest::qWaitFor([] { return AlertDialogService::instance().topAlert().has_value(); }));
  EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  // Waits for another title, so that the question itself is not taken for the failure dialog.
  ASSERT_TRUE(QTest::qWaitFor([] {
    const auto top = AlertDialogService::instance().topAlert();
    return top && top->title != "Contact incomplete";
  }));
  EXPECT_EQ(services->lookedUp, QStringList{kPeer});
  EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  ASSERT_TRUE(QTest::qWaitFor([&] { return *done; }));
  EXPECT_EQ(incomplete->chatMessageData->vCard->mervoContact, nullptr);

  // Load, found: stored with the contact, then the dialog; a second tap asks nothing.
  services->answer = std::make_shared<Contact>(kPeer);
  done = run(contact_viewer::previewContact(&ui.window, incomplete));
  ASSERT_TRUE(
      QTest::qWaitFor([] { return AlertDialogService::instance().topAlert().has_value(); }));
  EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  ASSERT_TRUE(QTest::qWaitFor([&] { return routes().contains("EditContactDialog"); }));
  // Just one entry, so the failed load before stored nothing.
  EXPECT_EQ(services->stored, QStringList{incomplete->guid()});
  EXPECT_EQ(incomplete->chatMessageData->vCard->mervoContact, services->answer);
  ui.navigator.pop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return *done; }));
  // The contact was attached by the load, so this tap takes the direct way to the dialog without a
  // question.
  done = run(contact_viewer::previewContact(&ui.window, incomplete));
  ASSERT_TRUE(QTest::qWaitFor([&] { return routes().contains("EditContactDialog"); }));
  EXPECT_FALSE(AlertDialogService::instance().topAlert().has_value());
  ui.navigator.pop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return *done; }));
  ContactViewerServices::install(nullptr);
}

}  // namespace
}  // namespace mervo::citation_location_contact_test
