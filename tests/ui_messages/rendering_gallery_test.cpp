// Screenshots for a person to look at, in both themes: text bubbles (plain, linkified, Markdown
// with code, emoji-only, with a citation), the Markdown viewer on a source file, and the
// location and contact bubbles.
#include "middleware/settings/settings_manager.h"
#include "model/chat.h"
#include "model/chat_message_data.h"
#include "model/model_services.h"
#include "model/vcard_content.h"
#include "support/fake_model_services.h"
#include "support/ui/ui_fixture.h"
#include "ui/media/markdown_viewer.h"
#include "ui/messages/contact_message_widget.h"
#include "ui/messages/location_message_widget.h"
#include "ui/messages/text_message_widget.h"
#include "ui_messages/gallery_page.h"

#include <QBuffer>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace mervo::rendering_gallery_test {
namespace {

const QString kPeer = QStringLiteral("0:{00000000-0000-0000-0000-0000000000aa}");

using Theme = test::GalleryTheme;
constexpr const auto& kThemes = test::kGalleryThemes;
using test::galleryPage;

std::shared_ptr<ChatMessage> messageOf(MessageContentType type, bool fromMe, const QString& text = {}) {
  static int counter = 0;
  auto m = std::make_shared<ChatMessage>("0:{chat}", QStringLiteral("g-%1").arg(++counter),
                                         ChatMessageType::regularMessage);
  if (!fromMe) m->senderGuid = kPeer;
  m->chatMessageData = std::make_shared<ChatMessageData>(type);
  m->chatMessageData->content = text.toUtf8();
  m->sendDate = DateTime::now();
  m->readDate = DateTime::now();
  return m;
}

QByteArray mapPicture() {
  QImage image(300, 180, QImage::Format_ARGB32);
  image.fill(QColor::fromRgba(0xFFDDE8D0));
  QPainter painter(&image);
  painter.setPen(QPen(QColor::fromRgba(0xFFFFFFFF), 8));
  painter.drawLine(0, 120, 300, 40);
  painter.drawLine(120, 0, 160, 180);
  painter.setBrush(QColor::fromRgba(0xFFE53935));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QPoint(150, 85), 10, 10);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

class RenderingGallery : public ::testing::Test {
 protected:
  void SetUp() override {
    ModelServices services = savedServices;
    services.texts = std::make_shared<test::FakeCatalogue>();
    setModelServices(std::move(services));
    SettingsManager::resetForTests();
  }
  void TearDown() override {
    SettingsManager::resetForTests();
    setModelServices(savedServices);
  }
  MessageViewArguments arguments(MessageViewKind kind, std::shared_ptr<ChatMessage> m) {
    MessageViewArguments a;
    a.kind = kind;
    a.chat = chat;
    a.message = std::move(m);
    a.onHighlightCitation = CitationHandler([](QString) {});
    return a;
  }
  const ModelServices savedServices = modelServices();
  std::shared_ptr<Chat> chat = std::make_shared<Chat>("0:{private}", true, ChatType::private_);
};

TEST_F(RenderingGallery, TextBubbles) {
  for (const Theme& theme : kThemes) {
    test::UiFixture ui(theme.brightness, 900, 1000);
    QWidget* gallery = galleryPage(ui);
    auto* column = new QVBoxLayout(gallery);
    column->addWidget(new TextMessageWidget(
        arguments(MessageViewKind::text, messageOf(MessageContentType::plainText, false,
                                                   "A plain message that wraps over more than one "
                                                   "line when the bubble reaches its width."))));
    column->addWidget(new TextMessageWidget(arguments(
        MessageViewKind::text,
        messageOf(MessageContentType::plainText, true,
                  "See https://example.org/page. or mail eva@example.org, call +49 30 1234567"))));
    auto quoting = messageOf(MessageContentType::plainText, false, "Yes, that one!");
    CitationContent citation;
    citation.citedMessageGuid = QStringLiteral("quoted");
    citation.content = QStringLiteral("Shall we take the early train on Saturday morning?");
    quoting->chatMessageData->citation = citation;
    column->addWidget(new TextMessageWidget(arguments(MessageViewKind::text, quoting)));
    column->addWidget(new TextMessageWidget(
        arguments(MessageViewKind::text, messageOf(MessageContentType::plainText, true, "🎉"))));
    column->addWidget(new TextMessageWidget(
        arguments(MessageViewKind::text, messageOf(MessageContentType::plainText, false, "😀 👍"))));
    SettingsManager::instance().toggleShouldDisplayMarkdownForChat(chat.get());
    auto markdown = arguments(
        MessageViewKind::text,
        messageOf(MessageContentType::plainText, true,
                  "## Release notes :tada:\n\n- **bold** and ~~gone~~ and `inline`\n- [x] done\n\n"
                  "```json\n{\"ok\": true, \"n\": \"two\"} // note\n```\n"));
    markdown.messagePreviewType = MessagePreviewType::complete;
    column->addWidget(new TextMessageWidget(markdown));
    SettingsManager::instance().toggleShouldDisplayMarkdownForChat(chat.get());
    column->addStretch(1);
    test::UiFixture::processEvents();
    EXPECT_FALSE(test::writeGrab(gallery, QStringLiteral("message_views/text_bubbles_") +
                                              QLatin1String(theme.suffix))
                     .isEmpty());
  }
}

TEST_F(RenderingGallery, MarkdownViewerOnASourceFile) {
  for (const Theme& theme : kThemes) {
    test::UiFixture ui(theme.brightness, 800, 600);
    const QString source = QStringLiteral(
        "#include <cstdio>\n\n/* The classic. */\nint main() {\n\tconst char* text = \"hello\";  "
        "// greet\n\treturn std::printf(\"%s\\n\", text) < 0;\n}\n");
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

TEST_F(RenderingGallery, LocationAndContactBubbles) {
  for (const Theme& theme : kThemes) {
    test::UiFixture ui(theme.brightness, 900, 900);
    QWidget* gallery = galleryPage(ui);
    auto* column = new QVBoxLayout(gallery);
    auto place = messageOf(MessageContentType::location, false);
    place->chatMessageData->location =
        LocationContent{52.52, 13.40, QStringLiteral("Alexanderplatz 1, 10178 Berlin"), mapPicture()};
    column->addWidget(new LocationMessageWidget(arguments(MessageViewKind::location, place)));
    auto bare = messageOf(MessageContentType::location, true);
    bare->chatMessageData->location = LocationContent{};
    column->addWidget(new LocationMessageWidget(arguments(MessageViewKind::location, bare)));
    auto contact = messageOf(MessageContentType::vCard, false);
    VCardContent card;
    card.isMervoContact = true;
    card.accountId = QStringLiteral("EVA12345");
    card.vCardData = QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Eva Ott\r\nEND:VCARD\r\n");
    contact->chatMessageData->vCard = card;
    column->addWidget(new ContactMessageWidget(arguments(MessageViewKind::contact, contact)));
    auto plain = messageOf(MessageContentType::vCard, true);
    VCardContent book;
    book.vCardData = QStringLiteral("BEGIN:VCARD\r\nFN:Ben Berg\r\nEND:VCARD\r\n");
    plain->chatMessageData->vCard = book;
    column->addWidget(new ContactMessageWidget(arguments(MessageViewKind::contact, plain)));
    column->addStretch(1);
    test::UiFixture::processEvents();
    EXPECT_FALSE(test::writeGrab(gallery, QStringLiteral("message_views/location_contact_") +
                                              QLatin1String(theme.suffix))
                     .isEmpty());
  }
}

}  // namespace
}  // namespace mervo::rendering_gallery_test
