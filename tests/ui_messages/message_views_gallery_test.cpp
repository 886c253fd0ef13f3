// Screenshots for a person to look at: the eleven bubble shapes sent and received at two sizes,
// and the status, date-chip, separator, call, self-destructing, feed, fallback and cited-message
// views, in both themes.
#include "middleware/settings/settings_manager.h"
#include "model/chat.h"
#include "model/chat_message_data.h"
#include "model/feed_message_content.h"
#include "model/group.h"
#include "model/model_services.h"
#include "model/private_chat.h"
#include "model/status_message_data.h"
#include "state/application_state.h"
#include "support/fake_model_services.h"
#include "support/ui/realistic_account.h"
#include "support/ui/ui_fixture.h"
#include "ui/messages/av_call_message_widget.h"
#include "ui/messages/date_chip_widget.h"
#include "ui/messages/feed_message_widget.h"
#include "ui/messages/highlight_message_widget.h"
#include "ui/messages/self_destructing_message_widget.h"
#include "ui/messages/status_message_widget.h"
#include "ui/messages/text_message_widget.h"
#include "ui/messages/unknown_message_widget.h"
#include "ui/messages/wrapper_functions.h"
#include "ui/widgets/chat_bubble/bubble_outline.h"
#include "ui/widgets/chat_bubble/chat_bubble.h"
#include "ui_messages/gallery_page.h"

#include <QBuffer>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace mervo::message_views_gallery_test {
namespace {

// Sender of the received messages that message() makes; own ones leave the sender unset there. The
// annas helper below replaces both with GUIDs of the realistic account.
const QString kPeer = QStringLiteral("0:{00000000-0000-0000-0000-0000000000aa}");

using Theme = test::GalleryTheme;
// A reference to the shared table, so nothing is copied. Each test runs its whole body once per
// entry, giving the brightness to the fixture and the suffix to the picture's file name.
constexpr const auto& kThemes = test::kGalleryThemes;

QWidget* page(test::UiFixture& ui) {
  return test::galleryPage(ui);
}

// Every label's text under `root`, for the checks of what a shot shows.
QString labelTexts(const QWidget* root) {
  // findChildren searches the whole tree below root. The texts are joined with line breaks, so a
  // searched phrase without one can't be matched across the end of one label and the start of the
  // next.
  QStringList texts;
  for (const auto* label : root->findChildren<QLabel*>()) texts << label->text();
  return texts.join(QLatin1Char('\n'));
}

// Makes a regular message whose content data holds nothing but its type. The chat GUID is a fixed
// placeholder, so a test that needs the message to belong to a real chat has to set chatGuid
// afterwards, as annas does.
std::shared_ptr<ChatMessage> message(const QString& guid, bool fromMe, MessageContentType type) {
  auto m = std::make_shared<ChatMessage>("0:{chat}", guid, ChatMessageType::regularMessage);
  if (!fromMe) m->senderGuid = kPeer;
  m->chatMessageData = std::make_shared<ChatMessageData>(type);
  m->sendDate = DateTime::now();
  m->readDate = DateTime::now();  // nothing to mark read
  return m;
}

class MessageViewsGallery : public ::testing::Test {
 protected:
  // Changes process-wide state, so it must be matched by TearDown. savedServices is a member and
  // therefore already filled when this runs; it holds the services as they were before the test.
  void SetUp() override {
    // The plain text of a message comes from the catalogue.
    ModelServices services = savedServices;
    // Only the text catalogue is exchanged in the copy; the other services stay those that were
    // installed before.
    services.texts = std::make_shared<test::FakeCatalogue>();
    setModelServices(std::move(services));
    SettingsManager::resetForTests();
    ApplicationState::resetForTests();
  }
  // Puts back the whole set of services, then clears settings and application state, so that
  // nothing a gallery test changed is seen by the next test in the same process.
  void TearDown() override {
    setModelServices(savedServices);
    SettingsManager::resetForTests();
    ApplicationState::resetForTests();
  }
  // Initialised when the fixture object is built, before SetUp. Googletest builds a new fixture
  // for each test, so the snapshot is taken anew each time; taking it after SetUp had installed
  // the fake catalogue would make TearDown restore the fake.
  const ModelServices savedServices = modelServices();
};

// Lays out one grid row per shape index: the index in column 0, then sent wide, sent small,
// received wide and received small in columns 1 to 4.
TEST_F(MessageViewsGallery, ElevenShapesSentAndReceived) {
  // Keeps its own data: the shot shows the outlines themselves on plain fills, which no message
  // of an account would give at these sizes.
  for (const Theme& theme : kThemes) {
    // The fixture lives for one pass of the loop, so each theme starts with a new window and the
    // one before is gone by then.
    test::UiFixture ui(theme.brightness, 1100, 760);
    QWidget* gallery = page(ui);
    auto* grid = new QGridLayout(gallery);
    grid->setSpacing(6);
    for (int shape = 0; shape < kChatBubbleShapeCount; ++shape) {
      auto* number = new QLabel(QString::number(shape));
      grid->addWidget(number, shape, 0);
      int column = 1;
      for (const BubbleType side : {BubbleType::sendBubble, BubbleType::receiverBubble}) {
        for (const QSize size : {QSize(200, 48), QSize(40, 22)}) {
          // The wide label reads, for shape 3 on the own side, "Shape 3, sent". The 40 by 22 one
          // stays empty, so that only the outline at a very small size is seen.
          auto* content = new QLabel(
              size.width() > 100 ? QStringLiteral("Shape %1, %2")
                                       .arg(shape)
                                       .arg(side == BubbleType::sendBubble ? "sent" : "received")
                                 : QString());
          // A fixed size keeps the label's text and the grid from changing the area that the
          // outline has to enclose; the same two sizes are therefore compared in every row.
          content->setFixedSize(size);
          content->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
          // fromRgba reads the number as alpha, red, green, blue. The leading FF makes both fills
          // opaque, which plain fromRgb would assume anyway.
          const QColor fill =
              QColor::fromRgba(side == BubbleType::sendBubble ? 0xFF009BAF : 0xFF607D8B);
          auto* bubble = new ChatBubble({ChatBubbleOutline{shape, side, {}},
                                         content,
                                         QMargins(2, 2, 2, 2),
                                         3.0,
                                         fill,
                                         {},
                                         {}});
          // Aligned to the top left so that the grid doesn't stretch a bubble to fill its cell.
          // The column counter advances across both sides and both sizes and starts at 1 again for
          // the next shape.
          grid->addWidget(bubble, shape, column++, Qt::AlignLeft | Qt::AlignTop);
        }
      }
    }
    // Pending layout and paint events have to run before the grab, or the picture could show
    // widgets that haven't got their final places yet.
    test::UiFixture::processEvents();
    EXPECT_FALSE(
        test::writeGrab(gallery, QStringLiteral("message_views/bubble_shapes_") + theme.suffix)
            .isEmpty());
  }
}

// Stacks the views in one column per theme, checks two texts that prove the views were filled, and
// then takes the picture.
TEST_F(MessageViewsGallery, StatusChipsSeparatorAndFallbacks) {
  // The hikers' renaming line and Anna's chat of the realistic account; the account holds no
  // poll nor a message from a too old client, so those two are made in Anna's chat here.
  test::ScopedRealisticAccount realistic;
  // A reference into realistic, which therefore has to outlive every use of account in this test.
  const auto& account = realistic.account;
  // The account's group goes through its JSON form and back, so the views work on a chat read by
  // the model's own parser and the test doesn't hand them the account's object.
  std::shared_ptr<Chat> group =
      Group::fromJson(account.group(QStringLiteral("Weekend hikers"))->toJson());
  std::shared_ptr<Chat> chat = PrivateChat::fromJson(
      account.chat(account.contact(QStringLiteral("Anna Berg"))->guid())->toJson());
  // Wraps message() and moves its result into Anna's chat. In a private chat the partner's GUID is
  // the chat's GUID, hence chat->guid() as the sender of a received message. The dates are counted
  // from the account's present, ten minutes back, and the read date equals the send date so that
  // nothing is left to mark as read.
  const auto annas = [&](const QString& guid, bool fromMe, MessageContentType type) {
    auto m = message(guid, fromMe, type);
    m->chatGuid = chat->guid();
    m->senderGuid = fromMe ? account.account->guid() : chat->guid();
    m->sendDate = account.now().addSeconds(-600);
    m->readDate = m->sendDate;
    return m;
  };
  for (const Theme& theme : kThemes) {
    test::UiFixture ui(theme.brightness, 700, 760);
    QWidget* gallery = page(ui);
    auto* column = new QVBoxLayout(gallery);
    column->addWidget(new StatusMessageWidget(
        group, ChatMessage::fromJson(account.message(QStringLiteral("status"))->toJson())));
    column->addWidget(new DateChipWidget(account.now().addDays(-3), DaySection::none));
    column->addWidget(new DateChipWidget(account.now(), DaySection::earlyMorning));
    column->addWidget(new LastReadSeparatorWidget());
    // The same unknown content once received and once sent, because the fallback bubble depends on
    // the side it stands on.
    column->addWidget(new UnknownMessageWidget(chat, annas("u1", false, MessageContentType::poll)));
    column->addWidget(new UnknownMessageWidget(chat, annas("u2", true, MessageContentType::poll)));
    auto tooOld = annas("c1", false, MessageContentType::plainText);
    // The update view names the version and build found in the message data. The check below looks
    // for this version, so the two literals have to be changed together.
    tooOld->chatMessageData->senderVersion = QStringLiteral("3.1");
    tooOld->chatMessageData->senderBuildNo = QStringLiteral("9120");
    column->addWidget(new ClientUpdateRequiredWidget(chat, tooOld));
    // The stretch takes the height left over, which would otherwise be shared out among the views
    // above it.
    column->addStretch(1);
    test::UiFixture::processEvents();
    // Read after the events have run and checked before the grab. A picture alone would also be
    // written for views that stayed empty.
    const QString shown = labelTexts(gallery);
    EXPECT_TRUE(shown.contains(QStringLiteral("Weekend hikers"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("3.1"))) << shown.toStdString();
    // The own bubble's default fill and white ink as the appearance settings give them: white
    // reads 3.3:1 there, below what the small time needs.
    test::GrabOptions ownBubble;
    // The exception names one rule and one object name, and is passed to this grab only; the other
    // pictures are taken without it.
    ownBubble.waivers << test::LookWaiver{
        test::LookRule::contrast, QStringLiteral("bylineTime"),
        QStringLiteral("the own bubble's 0x009BAF with its white text colour")};
    EXPECT_FALSE(test::writeGrab(
                     gallery, QStringLiteral("message_views/status_and_fallbacks_") + theme.suffix,
                     ownBubble)
                     .isEmpty());
  }
}

// Shows three call rows, the hidden message with its info strip, and a feed block, then checks
// that the feed text is visible and the hidden text is not.
TEST_F(MessageViewsGallery, CallsVanishingAndFeed) {
  // Anna's calls and self-destructing message, and the book club's announcement, from the
  // realistic account; two more calls of hers at other hours show the missed and older rows.
  test::ScopedRealisticAccount realistic;
  const auto& account = realistic.account;
  std::shared_ptr<Chat> chat = PrivateChat::fromJson(
      account.chat(account.contact(QStringLiteral("Anna Berg"))->guid())->toJson());
  // Reads the named message anew at every call. The call rows below change sender and date, and
  // with one shared object the last change would show in all three rows.
  const auto copy = [&](const char* name) {
    return ChatMessage::fromJson(account.message(QString::fromLatin1(name))->toJson());
  };
  for (const Theme& theme : kThemes) {
    test::UiFixture ui(theme.brightness, 700, 900);
    QWidget* gallery = page(ui);
    auto* column = new QVBoxLayout(gallery);
    // Builds one call row. With hoursAgo 5 the send date lies 18000 seconds before the account's
    // present. The call tests in message_views_test.cpp put the limit between 239 and 241 minutes,
    // so one hour is still a live call and five hours is an expired one.
    const auto call = [&](bool fromMe, int hoursAgo) {
      auto m = copy("call");
      m->senderGuid = fromMe ? account.account->guid() : chat->guid();
      m->sendDate = account.now().addSeconds(-3600 * hoursAgo);
      MessageViewArguments a;
      a.kind = MessageViewKind::avCall;
      a.chat = chat;
      a.message = m;
      a.index = 0;
      return new AvCallMessageWidget(a);
    };
    column->addWidget(call(false, 1));
    column->addWidget(call(true, 1));
    column->addWidget(call(false, 5));

    MessageViewArguments vanishing;
    vanishing.kind = MessageViewKind::selfDestructing;
    vanishing.chat = chat;
    vanishing.message = copy("vanishing");
    // The handler does nothing but has to be there: without onTap the view builds no tap area, and
    // the picture would show a variant that can't be opened.
    vanishing.onTap = MessageTapHandler([](std::shared_ptr<ChatMessage>, QPointF) {});
    column->addWidget(new SelfDestructingMessageWidget(vanishing));
    auto* strip = new SelfDestructInfoWidget();
    strip->setFixedWidth(260);
    column->addWidget(strip, 0, Qt::AlignRight);

    MessageViewArguments feed;
    feed.kind = MessageViewKind::feed;
    // A feed view gets its content directly and needs neither chat nor message. The copied message
    // is a temporary that ends with this statement; the shared pointer keeps the feed content
    // alive.
    feed.feedContent = copy("feed")->chatMessageData->feedMessage;
    feed.index = 0;
    auto* feedView = new FeedMessageWidget(feed);
    // Narrower than the 700 pixel window, so that the block's text has to wrap.
    feedView->setMaximumWidth(420);
    column->addWidget(feedView);
    column->addStretch(1);
    test::UiFixture::processEvents();
    const QString shown = labelTexts(gallery);
    EXPECT_TRUE(shown.contains(QStringLiteral("The Left Hand of Darkness"))) << shown.toStdString();
    // The self-destructing message keeps its text hidden until tapped.
    EXPECT_FALSE(shown.contains(QStringLiteral("The door code"))) << shown.toStdString();
    EXPECT_FALSE(test::writeGrab(
                     gallery, QStringLiteral("message_views/calls_vanishing_feed_") + theme.suffix)
                     .isEmpty());
  }
}

TEST_F(MessageViewsGallery, TextBubbles) {
  // Anna's chat and the hikers' group of the realistic account: links, single and several
  // emojis, a long text, a small preview, and a run of three of Chloé's messages in the group,
  // named above the first and without tails in the middle.
  test::ScopedRealisticAccount realistic;
  const auto& account = realistic.account;
  std::shared_ptr<Chat> chat = PrivateChat::fromJson(
      account.chat(account.contact(QStringLiteral("Anna Berg"))->guid())->toJson());
  std::shared_ptr<Chat> group =
      Group::fromJson(account.group(QStringLiteral("Weekend hikers"))->toJson());
  // Taken once here because the text helper uses it as the sender of every received group message.
  const QString chloe = account.contact(QStringLiteral("Chloé Dubois"))->guid();
  // The bubbles find the senders where the model keeps the account's contacts.
  BubbleHooks hooks = bubbleHooks();
  // Starts from the present hooks and replaces the contact lookup only.
  hooks.contactFromMemoryMap = [](const QString& guid) {
    return services::contactFromMemoryMap(guid);
  };
  // The hooks are process-wide and have to be set before the first bubble is built; they stay in
  // force for both themes.
  setBubbleHooks(hooks);
  for (const Theme& theme : kThemes) {
    test::UiFixture ui(theme.brightness, 760, 1000);
    QWidget* gallery = page(ui);
    auto* column = new QVBoxLayout(gallery);
    // With no spacing from the layout, the gaps in the picture are those the bubbles bring
    // themselves.
    column->setSpacing(0);
    // Starts again for each theme, so both pictures are made from the same GUIDs and the same
    // times.
    int counter = 0;
    // Returns the message together with its view arguments instead of a widget, so that a caller
    // can link neighbours before the view is built.
    const auto text = [&](std::shared_ptr<Chat> in, bool fromMe, const QString& body,
                          MessagePreviewType type = MessagePreviewType::normal) {
      const bool inGroup = in->type == ChatType::group;
      // The GUID is made from the kind of chat and the padded counter: the first message, in the
      // private chat, gets 100:{5eed0100-0000-4000-8000-00000000a001}. Padding to three digits
      // keeps the last group at twelve.
      auto m =
          std::make_shared<ChatMessage>(in->guid(),
                                        QStringLiteral("%1:{5eed0100-0000-4000-8000-00000000a%2}")
                                            .arg(inGroup ? 101 : 100)
                                            .arg(++counter, 3, 10, QLatin1Char('0')),
                                        ChatMessageType::regularMessage);
      // The own account for sent messages, Chloé for received ones in the group, and in a private
      // chat the partner, whose GUID is the chat's.
      m->senderGuid = fromMe ? account.account->guid() : inGroup ? chloe : in->guid();
      m->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
      m->chatMessageData->content = body.toUtf8();
      // Each message is one minute newer than the one before: the first is 39 minutes old, the
      // ninth 31.
      m->sendDate = account.now().addSeconds(-60 * (40 - counter));
      m->readDate = m->sendDate;
      MessageViewArguments a;
      a.kind = MessageViewKind::text;
      // The chat pointer is moved only here, after its last use for the type, the GUID and the
      // sender.
      a.chat = std::move(in);
      a.message = m;
      a.index = counter;
      a.messagePreviewType = type;
      return std::pair{m, a};
    };
    const auto add = [&](const MessageViewArguments& a) {
      column->addWidget(new TextMessageWidget(a));
    };
    // Dereferences the optional content, so it may only be called with the name of a message that
    // has some.
    const auto said = [&](const char* name) {
      return QString::fromUtf8(
          *account.message(QString::fromLatin1(name))->chatMessageData->content);
    };
    add(text(chat, false, said("text")).second);
    add(text(chat, true,
             QStringLiteral("Yes. The route is on https://maps.example.org/route?id=42. Write to "
                            "anna.berg@example.org or call +46 70 123 45 67 if anything changes."))
            .second);
    add(text(chat, false, QStringLiteral("😀")).second);
    add(text(chat, true, said("emoji")).second);
    add(text(chat, false, said("chloe-long")).second);
    // The same long text as the line above, so the small preview can be compared with the full
    // bubble.
    add(text(chat, false, said("chloe-long"), MessagePreviewType::small).second);
    auto [first, firstArgs] = text(group, false, said("hikers-1"));
    auto [middle, middleArgs] = text(group, false, QStringLiteral("Mine broke on the last trip"));
    auto [last, lastArgs] = text(group, false, QStringLiteral("I can lend one 🔦"));
    // The links have to be complete before the views are built from the arguments. The first
    // message has only a successor and the last only a predecessor; that is how a bubble knows its
    // place in the run.
    firstArgs.nextMessage = middle;
    middleArgs.previousMessage = first;
    middleArgs.nextMessage = last;
    lastArgs.previousMessage = middle;
    add(firstArgs);
    add(middleArgs);
    add(lastArgs);
    column->addStretch(1);
    test::UiFixture::processEvents();
    QStringList texts;
    for (const auto* label : gallery->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.join(QLatin1Char(' ')).contains(QStringLiteral("Chloé")))
        << "the group's author name; " << texts.join(", ").toStdString();
    EXPECT_FALSE(
        test::writeGrab(gallery, QStringLiteral("message_views/text_bubbles_") + theme.suffix)
            .isEmpty());
  }
  // Drops the test's hooks again. The checks above are all EXPECTs, which don't leave the
  // function, so this line is reached even when one of them fails.
  setBubbleHooks(std::nullopt);
}

TEST_F(MessageViewsGallery, CitedMessagePage) {
  // Chloé's question in the realistic account's hikers' group, opened from a citation.
  test::ScopedRealisticAccount realistic;
  const auto& account = realistic.account;
  std::shared_ptr<Chat> group =
      Group::fromJson(account.group(QStringLiteral("Weekend hikers"))->toJson());
  auto cited = ChatMessage::fromJson(account.message(QStringLiteral("hikers-1"))->toJson());
  for (const Theme& theme : kThemes) {
    test::UiFixture ui(theme.brightness, 600, 420);
    // No tap handler is passed as the third argument; the picture needs none.
    auto* highlight = new HighlightMessageWidget(group, cited, {});
    // This view is a whole page, so it goes straight into the fixture's page stack and is made
    // current; a page that isn't current would stay hidden.
    ui.pages->addWidget(highlight);
    ui.pages->setCurrentWidget(highlight);
    test::UiFixture::processEvents();
    // Proves that the page built the cited message itself and not just its frame.
    EXPECT_TRUE(labelTexts(highlight).contains(QStringLiteral("Who has a spare head torch?")))
        << labelTexts(highlight).toStdString();
    EXPECT_FALSE(
        test::writeGrab(highlight, QStringLiteral("message_views/cited_message_") + theme.suffix)
            .isEmpty());
  }
}

}  // namespace
}  // namespace mervo::message_views_gallery_test
