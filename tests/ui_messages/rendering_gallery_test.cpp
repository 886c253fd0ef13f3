// Screenshots for a person to look at, in both themes, over Anna's chat of the realistic
// account: text bubbles (plain, linkified, Markdown with code, emoji-only, with a citation), the
// Markdown viewer on a source file, and the location and contact bubbles.
#include "middleware/settings/settings_manager.h"
#include "model/chat.h"
#include "model/chat_message_data.h"
#include "model/files.h"
#include "model/model_services.h"
#include "model/private_chat.h"
#include "model/vcard_content.h"
#include "support/ui/realistic_account.h"
#include "support/ui/ui_fixture.h"
#include "ui/media/markdown_viewer.h"
#include "ui/messages/contact_message_widget.h"
#include "ui/messages/location_message_widget.h"
#include "ui/messages/text_message_widget.h"
#include "ui/messages/wrapper_functions.h"
#include "ui_messages/gallery_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace mervo::rendering_gallery_test {
namespace {

using Theme = test::GalleryTheme;
constexpr const auto& kThemes = test::kGalleryThemes;
using test::galleryPage;

// Anna's chat of the realistic account: its messages, and a few more of the kinds it lacks.
class RenderingGallery : public ::testing::Test {
 protected:
  // Settings and bubble hooks belong to the process, not to the test, so both are set up here and
  // given back in TearDown. Otherwise a test that ran before could change what these pictures
  // show.
  void SetUp() override {
    SettingsManager::resetForTests();
    // The citation finds its author where the model keeps the account's contacts.
    BubbleHooks hooks = bubbleHooks();
    // The hooks in force are copied and just this one is replaced, so the others keep working as
    // they did. The lambda captures nothing and can therefore outlive the fixture without
    // dangling.
    hooks.contactFromMemoryMap = [](const QString& guid) {
      return services::contactFromMemoryMap(guid);
    };
    setBubbleHooks(hooks);
  }
  void TearDown() override {
    setBubbleHooks(std::nullopt);
    SettingsManager::resetForTests();
  }
  // The empty citation handler matters: text_message_rules counts a citation only when a handler
  // is there, so without it the cited message would be laid out as if it cited nothing. The chat
  // is the fixture's own copy and is shared by the bubbles of a test.
  MessageViewArguments arguments(MessageViewKind kind, std::shared_ptr<ChatMessage> m) {
    MessageViewArguments a;
    a.kind = kind;
    a.chat = chat;
    a.message = std::move(m);
    a.onHighlightCitation = CitationHandler([](QString) {});
    return a;
  }
  // A copy of the account's message `name`.
  std::shared_ptr<ChatMessage> stored(const char* name) const {
    // The round trip through JSON yields a separate object, so a bubble or a test that changes the
    // message leaves the account's own one as it was.
    return ChatMessage::fromJson(account.message(QString::fromLatin1(name))->toJson());
  }
  // A further message in Anna's chat, a few minutes ago.
  std::shared_ptr<ChatMessage> made(MessageContentType type, bool fromMe,
                                    const QString& text = {}) {
    // The counter is raised before it is used and padded to three digits, so the first guid ends
    // in b001, the second in b002. It runs on from one theme to the next, which keeps the guids
    // distinct within a test.
    auto m =
        std::make_shared<ChatMessage>(chat->guid(),
                                      QStringLiteral("100:{5eed0100-0000-4000-8000-00000000b%1}")
                                          .arg(++_made, 3, 10, QLatin1Char('0')),
                                      ChatMessageType::regularMessage);
    // A private chat has the guid of its contact, so for a received message the chat's guid is
    // also Anna's, the sender's.
    m->senderGuid = fromMe ? account.account->guid() : chat->guid();
    m->chatMessageData = std::make_shared<ChatMessageData>(type);
    // Without text the content stays as ChatMessageData leaves it, which suits the location and
    // contact messages, whose data is filled in by the caller.
    if (!text.isEmpty()) m->chatMessageData->content = text.toUtf8();
    // The first message made is 29 minutes old and each further one is a minute younger, so they
    // sort in the order they were made. This holds while a test makes fewer than 30; the 30th
    // would be sent now, and later ones in the future.
    m->sendDate = account.now().addSeconds(-60 * (30 - _made));
    m->readDate = m->sendDate;
    return m;
  }
  // Every label's text under `root`.
  static QString shown(const QWidget* root) {
    // The search goes through the whole tree below `root` and takes in hidden labels too. text()
    // gives what was set on the label, markup included. The line break between labels keeps the
    // end of one and the start of the next from forming a match.
    QStringList texts;
    for (const auto* label : root->findChildren<QLabel*>()) texts << label->text();
    return texts.join(QLatin1Char('\n'));
  }

  // The order of these members counts: `account` refers into `realistic`, and `chat` is built from
  // `account`. Members are initialised from top to bottom and destroyed the other way round.
  test::ScopedRealisticAccount realistic;
  const test::RealisticAccount& account = realistic.account;
  std::shared_ptr<Chat> chat = PrivateChat::fromJson(
      account.chat(account.contact(QStringLiteral("Anna Berg"))->guid())->toJson());

 private:
  // GoogleTest builds a new fixture for each test, so the count starts at 0 in each.
  int _made = 0;
};

// Seven bubbles go into one column, then their label texts and the size of the sixth are checked
// before the picture is written. The fixture is built inside the loop, so each theme gets fresh
// widgets.
TEST_F(RenderingGallery, TextBubbles) {
  for (const Theme& theme : kThemes) {
    test::UiFixture ui(theme.brightness, 900, 1000);
    QWidget* gallery = galleryPage(ui);
    auto* column = new QVBoxLayout(gallery);
    column->addWidget(new TextMessageWidget(arguments(MessageViewKind::text, stored("text"))));
    // The URL is directly followed by a full stop and the address by a comma, so the picture shows
    // where each link ends.
    column->addWidget(new TextMessageWidget(arguments(
        MessageViewKind::text,
        made(MessageContentType::plainText, true,
             "See https://maps.example.org/route?id=42. or mail anna.berg@example.org, call +46 70 "
             "123 45 67"))));
    column->addWidget(new TextMessageWidget(arguments(MessageViewKind::text, stored("citation"))));
    column->addWidget(new TextMessageWidget(
        arguments(MessageViewKind::text, made(MessageContentType::plainText, true, "🎉"))));
    column->addWidget(new TextMessageWidget(arguments(MessageViewKind::text, stored("emoji"))));
    // The setting can just be flipped, so this call has its counterpart after the last Markdown
    // bubble. Without that the next theme would start with Markdown on for the bubbles meant to be
    // plain.
    SettingsManager::instance().toggleShouldDisplayMarkdownForChat(chat.get());
    column->addWidget(new TextMessageWidget(arguments(MessageViewKind::text, stored("markdown"))));
    auto markdown = arguments(
        MessageViewKind::text,
        made(MessageContentType::plainText, true,
             "## Packing list :tada:\n\n- **boots** and ~~sandals~~ and `gaiters`\n- [x] tent\n\n"
             "```json\n{\"people\": 4, \"nights\": \"two\"} // booked\n```\n"));
    // A complete preview does not scroll vertically, unlike the bubble of normal size above it, so
    // both Markdown layouts are in the picture.
    markdown.messagePreviewType = MessagePreviewType::complete;
    column->addWidget(new TextMessageWidget(markdown));
    SettingsManager::instance().toggleShouldDisplayMarkdownForChat(chat.get());
    // The stretch takes the height left over, so the bubbles are not pulled apart to fill the
    // page.
    column->addStretch(1);
    // Layout happens in the event loop; sizes read before this would not be the final ones.
    test::UiFixture::processEvents();
    const QString texts = shown(gallery);
    // The Markdown bubble of normal size hugs its text: as wide as its widest line with the
    // room beside it, its scroll box as tall as the text, no more.
    const auto views = gallery->findChildren<TextMessageWidget*>();
    // The bubbles come in the order they were added, so index 5 is the account's Markdown message
    // and index 6 the packing list. The assertion also guards the indexing below.
    ASSERT_EQ(views.size(), 7);
    const auto* scroll = views[5]->findChild<QWidget*>(QStringLiteral("markdownScroll"));
    const auto* body = views[5]->findChild<QWidget*>(QStringLiteral("messageText"));
    ASSERT_TRUE(scroll && body);
    EXPECT_EQ(scroll->height(), body->heightForWidth(scroll->width()));
    EXPECT_EQ(body->height(), scroll->height());
    const QFontMetrics bold(wrapper_functions::textStyle(views[5], true));
    // Narrower than this piece of the line would mean that it had been wrapped; twice its width
    // would mean that the bubble no longer follows its text.
    EXPECT_GT(scroll->width(), bold.horizontalAdvance(QStringLiteral("Yes! Meet at 8:00 at the")));
    EXPECT_LT(scroll->width(),
              2 * bold.horizontalAdvance(QStringLiteral("Yes! Meet at 8:00 at the")));
    // The citation names who and what it cites: Anna and her image's caption.
    EXPECT_TRUE(texts.contains(QStringLiteral("The view from the top last time")))
        << texts.toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Anna Berg"))) << texts.toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("anna.berg@example.org"))) << texts.toStdString();
    // The asterisks are gone from the label's text once the Markdown has been converted.
    EXPECT_FALSE(texts.contains(QStringLiteral("**Meet at 8:00**"))) << "Markdown is drawn";
    EXPECT_FALSE(test::writeGrab(gallery, QStringLiteral("message_views/text_rendering_") +
                                              QLatin1String(theme.suffix))
                     .isEmpty());
  }
}

TEST_F(RenderingGallery, MarkdownViewerOnASourceFile) {
  // A file's text and name only: nothing of the account shows on this page.
  for (const Theme& theme : kThemes) {
    test::UiFixture ui(theme.brightness, 800, 600);
    // The doubled backslash leaves `\n` as two characters in the displayed source, while the
    // single ones make real line breaks and tabs.
    const QString source = QStringLiteral(
        "#include <cstdio>\n\n/* The classic. */\nint main() {\n\tconst char* text = \"hello\";  "
        "// greet\n\treturn std::printf(\"%s\\n\", text) < 0;\n}\n");
    // No message and no file are passed, so this viewer has no caption to take from them, and the
    // name comes as an argument of its own.
    auto* viewer = new SimpleMarkdownViewer(markdown_util::viewerContent(source, "cpp"), "cpp",
                                            nullptr, nullptr, QStringLiteral("main.cpp"));
    ui.pages->addWidget(viewer);
    ui.pages->setCurrentWidget(viewer);
    test::UiFixture::processEvents();
    EXPECT_FALSE(test::writeGrab(viewer, QStringLiteral("message_views/markdown_viewer_source_") +
                                             QLatin1String(theme.suffix))
                     .isEmpty());
  }
}

TEST_F(RenderingGallery, MarkdownViewerWithItsCaption) {
  // Anna's notes as a Markdown file with a caption: the overlay over the page's bottom, with
  // its close button in the corner.
  for (const Theme& theme : kThemes) {
    test::UiFixture ui(theme.brightness, 800, 600);
    // The text of an attachment message serves as the caption that the overlay shows.
    auto message = made(MessageContentType::attachment, false,
                        QStringLiteral("Packing notes for the weekend, see the last list"));
    auto file = std::make_shared<FileData>(QStringLiteral("notes"));
    file->name = QStringLiteral("packing.md");
    auto* viewer = new SimpleMarkdownViewer(
        QStringLiteral("# Packing\n\n- tent\n- stove\n- **head torch**\n\n## Food\n\n"
                       "Two dinners, `muesli` for the mornings.\n"),
        "markdown", message, file, QStringLiteral("packing.md"));
    ui.pages->addWidget(viewer);
    ui.pages->setCurrentWidget(viewer);
    test::UiFixture::processEvents();
    const auto* overlay = viewer->findChild<QWidget*>(QStringLiteral("captionOverlay"));
    const auto* close = viewer->findChild<QWidget*>(QStringLiteral("closeCaption"));
    ASSERT_TRUE(overlay && close);
    // Both rectangles are mapped into the viewer's coordinates, since a child's position is
    // relative to its own parent. QRect::bottom() is the last row inside, so in a viewer 600 high
    // an overlay at the bottom ends at 599 and may be at most 180 high.
    const QRect at(overlay->mapTo(viewer, QPoint()), overlay->size());
    EXPECT_LE(at.height(), viewer->height() * 30 / 100);
    EXPECT_EQ(at.bottom(), viewer->height() - 1) << "at the bottom";
    const auto* caption = overlay->findChild<QLabel*>(QStringLiteral("caption"));
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->text(), QStringLiteral("Packing notes for the weekend, see the last list"));
    // 6 from the right and bottom edges on a wide window.
    const QRect button(close->mapTo(viewer, QPoint()), close->size());
    // right() is the last column inside the button: in a viewer 800 wide it must be 793, as 800 -
    // 1 - 793 = 6.
    EXPECT_EQ(viewer->width() - 1 - button.right(), 6);
    EXPECT_EQ(viewer->height() - 1 - button.bottom(), 6);
    EXPECT_FALSE(test::writeGrab(viewer, QStringLiteral("message_views/markdown_viewer_caption_") +
                                             QLatin1String(theme.suffix))
                     .isEmpty());
  }
}

TEST_F(RenderingGallery, LocationAndContactBubbles) {
  for (const Theme& theme : kThemes) {
    test::UiFixture ui(theme.brightness, 900, 900);
    QWidget* gallery = galleryPage(ui);
    auto* column = new QVBoxLayout(gallery);
    column->addWidget(new LocationMessageWidget(
        arguments(MessageViewKind::location, stored("location-picture"))));
    column->addWidget(
        new LocationMessageWidget(arguments(MessageViewKind::location, stored("location"))));
    auto bare = made(MessageContentType::location, true);
    // A location with nothing filled in must still give a bubble; it adds none of the texts looked
    // for below.
    bare->chatMessageData->location = LocationContent{};
    column->addWidget(new LocationMessageWidget(arguments(MessageViewKind::location, bare)));
    column->addWidget(
        new ContactMessageWidget(arguments(MessageViewKind::contact, stored("contact"))));
    // A card from the address book, of someone without a Mervo ID.
    auto plain = made(MessageContentType::vCard, true);
    VCardContent book;
    // The vCard format ends its lines with CR LF. A name is the one property on this card.
    book.vCardData = QStringLiteral("BEGIN:VCARD\r\nFN:Sven Holm\r\nEND:VCARD\r\n");
    plain->chatMessageData->vCard = book;
    column->addWidget(new ContactMessageWidget(arguments(MessageViewKind::contact, plain)));
    column->addStretch(1);
    test::UiFixture::processEvents();
    const QString texts = shown(gallery);
    // The names hold letters outside ASCII, so they are read as UTF-8 before the search.
    for (const char* expected :
         {"Nikkaluokta, 981 99 Kiruna", "Kebnekaise fjällstation", "Bruno Costa", "Sven Holm"}) {
      EXPECT_TRUE(texts.contains(QString::fromUtf8(expected)))
          << expected << "; " << texts.toStdString();
    }
    EXPECT_FALSE(test::writeGrab(gallery, QStringLiteral("message_views/location_contact_") +
                                              QLatin1String(theme.suffix))
                     .isEmpty());
  }
}

}  // namespace
}  // namespace mervo::rendering_gallery_test
