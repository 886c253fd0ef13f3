// The Markdown block model (mentions, short codes, code, the dialect's extensions, raw HTML and
// images), the highlighter's tokens, and the two Markdown texts on screen.
#include "functions/emoji_short_codes.h"
#include "functions/name_directory.h"
#include "middleware/settings/settings_manager.h"
#include "model/chat.h"
#include "model/chat_message_data.h"
#include "model/model_services.h"
#include "support/fake_file_platform.h"
#include "support/fake_model_services.h"
#include "support/http_test_server.h"
#include "support/ui/ui_fixture.h"
#include "ui/messages/code_highlighter.h"
#include "ui/messages/markdown_document.h"
#include "ui/messages/markdown_widgets.h"
#include "ui/messages/message_view_parts.h"
#include "ui/messages/text_message_widget.h"
#include "ui/theme/mervo_theme.h"
#include "ui/widgets/alert_dialog.h"

#include <QAbstractTextDocumentLayout>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

namespace mervo::markdown_test {
namespace {

// Runs Markdown source through the parser, the code lexer and the widgets, and checks the HTML,
// tokens, sizes or alerts that come out. The parser tests set their options by hand and read the
// resulting blocks, joined by a helper or one at a time. The widget tests need the global name
// directory first, since the names that can be mentioned come from there, and their fixture
// installs and removes it around each test. Alerts, settings and model services are also shared
// state, so a test that changes them puts them back or closes what it opened.
class NamesDirectory final : public NameDirectory {
 public:
  std::optional<PersonNames> currentAccount() const override {
    return PersonNames{QStringLiteral("0:{me}"), QStringLiteral("Eva"), QStringLiteral("José"),
                       QStringLiteral("Ott"), QStringLiteral("Eva")};
  }
  std::optional<PersonNames> contactFromMemoryMap(const QString&) const override {
    return std::nullopt;
  }
};

// Options with a fixed pair of names, so the parser tests run without the global directory. Tests
// that build a plain MarkdownOptions instead get neither mentions nor short codes from here.
MarkdownOptions messageOptions() {
  MarkdownOptions options;
  options.mentionPattern =
      markdown_document::mentionPattern({QStringLiteral("Eva"), QStringLiteral("José")});
  options.emojiShortCodes = true;
  return options;
}

// The events are processed after the switch so that the widget has been shown and laid out before
// a test draws it or searches its children. Callers pass widgets made with new and never delete
// them.
void showIn(test::UiFixture& ui, QWidget* widget) {
  ui.pages->addWidget(widget);
  ui.pages->setCurrentWidget(widget);
  test::UiFixture::processEvents();
}

QString allHtml(const MarkdownDocument& document) {
  QString html;
  for (const MarkdownBlock& block : document.blocks) html += block.html;
  return html;
}

// Writes tokens as "kind:text" joined by " | ", so {"a": true} in json reads string:"a" |
// keyword:true. The text is cut from the code by start and length, so a wrong offset shows as
// wrong text. No tokens give an empty string.
QString tokensOf(const QString& language, const QString& code) {
  QStringList out;
  for (const CodeToken& t : code_highlighter::lex(language, code)) {
    // Whatever is neither a comment nor a keyword is written as "string", so a further token kind
    // would also appear under that word.
    const char* kind = t.kind == CodeTokenKind::comment   ? "comment"
                       : t.kind == CodeTokenKind::keyword ? "keyword"
                                                          : "string";
    out << QStringLiteral("%1:%2").arg(QLatin1String(kind), code.mid(t.start, t.length));
  }
  return out.join(QStringLiteral(" | "));
}

TEST(MarkdownDocumentTest, MentionsAndShortCodesInNormalText) {
  struct Case {
    const char* name;
    QString markdown;
    bool mentioned;
  };
  // The entity row needs the text runs joined before matching: &#118; is the letter v, so E, v and
  // a only form the name once the entity is decoded. The boundary rows need Unicode letter rules,
  // or the p after José would not stop the match.
  const Case cases[] = {
      {"any letter case", "hi @eVA!", true},
      {"letters after the name", "hi @Evangeline", false},
      {"a Unicode name at a Unicode boundary", "merci @José.", true},
      {"a Unicode letter after the name", "@Joséphine", false},
      {"after an entity in the sentence", "x &amp; @Eva", true},
      {"an entity inside the name joins the runs", "@E&#118;a hi", true},
      {"never inside a code span", "`@Eva`", false},
      {"never inside a link", "[@Eva](https://x.de)", false},
  };
  for (const Case& c : cases) {
    // Looks only for the start of a mention address, which is enough to tell linked from unlinked.
    // Where the link points is checked separately below.
    const QString html = allHtml(markdown_document::parse(c.markdown, messageOptions()));
    EXPECT_EQ(html.contains(QStringLiteral("href=\"mention:")), c.mentioned)
        << c.name << ": " << html.toStdString();
  }
  // The link shows the name as written and encodes it as a full URI.
  const QString html = allHtml(markdown_document::parse("@eva and @josé", messageOptions()));
  // Both the address and the shown text keep the typed lower case, not the "Eva" of the pattern,
  // so whoever handles the link must compare without regard to case.
  EXPECT_TRUE(html.contains("<a href=\"mention:eva\">@eva</a>")) << html.toStdString();
  // The letter é is the two UTF-8 bytes C3 A9, hence %C3%A9 in the address, while the visible text
  // keeps the letter itself.
  EXPECT_TRUE(html.contains("<a href=\"mention:jos%C3%A9\">@josé</a>")) << html.toStdString();
  EXPECT_EQ(markdown_document::mentionTarget("Eva Ott"), "mention:Eva%20Ott");
  // Without names the syntax matches nothing and does not fail.
  EXPECT_FALSE(markdown_document::mentionPattern({}).has_value());
  // A list that holds nothing but an empty name counts as no names at all, just like the empty
  // list.
  EXPECT_FALSE(markdown_document::mentionPattern({QString()}).has_value());

  // An unknown code stays as typed, colons included. In ":x:smile:" the two codes share the middle
  // colon, so only one of them can be replaced.
  const QString emoji =
      allHtml(markdown_document::parse(":smile: :nosuch: :x:smile:", messageOptions()));
  EXPECT_TRUE(emoji.startsWith(QStringLiteral("<p>😄 :nosuch: "))) << emoji.toStdString();
  // Either reading is accepted: taking :smile: leaves ":x" in front, and taking :x: leaves
  // "smile:" behind.
  EXPECT_TRUE(emoji.contains(QStringLiteral(":x😄")) || emoji.contains(QStringLiteral("❌smile:")))
      << emoji.toStdString();
  EXPECT_EQ(emojiForShortCode(u"+1"), QStringLiteral("👍"));
  EXPECT_FALSE(emojiForShortCode(u"nosuch").has_value());
}

TEST(MarkdownDocumentTest, CodeBlocksAndSpans) {
  const MarkdownDocument document = markdown_document::parse(
      "before `if x` after\n\n```json\n{\"a\": true}\n```\n\n```\nplain\n```\n\n    indented\n",
      messageOptions());
  // Must stop the test on failure, because the checks below index up to block 3. The four blocks
  // are the paragraph, the json fence, the fence without info and the indented code.
  ASSERT_EQ(document.blocks.size(), 4u);
  EXPECT_EQ(document.blocks[0].kind, MarkdownBlock::Kind::text);
  // The inline span is in the code font and, as plaintext, has no keyword colour.
  EXPECT_TRUE(document.blocks[0].html.contains("font-family: 'Source Code Pro'"));
  EXPECT_TRUE(document.blocks[0].html.contains(">if x</span>"))
      << document.blocks[0].html.toStdString();
  EXPECT_EQ(document.blocks[1].kind, MarkdownBlock::Kind::code);
  EXPECT_EQ(document.blocks[1].language, "json");
  // The code carries no newline from before the closing fence. The indented block likewise loses
  // its four leading spaces and its final newline.
  EXPECT_EQ(document.blocks[1].code, "{\"a\": true}");
  EXPECT_EQ(document.blocks[2].language, "plaintext");
  EXPECT_EQ(document.blocks[3].language, "plaintext");
  EXPECT_EQ(document.blocks[3].code, "indented");
  // A builder's default language serves fences without info and spans.
  MarkdownOptions page;
  page.defaultLanguage = QStringLiteral("markdown");
  EXPECT_EQ(markdown_document::parse("```\nx\n```", page).blocks[0].language, "markdown");
  // With no default to fall back on, an info string that yields no language ends as plaintext.
  // "JS" shows that short names are matched in any letter case and mapped to the full name.
  EXPECT_EQ(markdown_document::codeLanguage("language-less", std::nullopt), "plaintext");
  EXPECT_EQ(markdown_document::codeLanguage("JS", std::nullopt), "javascript");
  // A code block inside a list splits the text around it, the list continuing after it.
  const MarkdownDocument nested = markdown_document::parse("- a\n  ```py\n  x\n  ```\n- b", page);
  // The blocks are the item "a", the Python code and the item "b". The last one has to open its
  // own list again, because each text block is rendered as separate HTML.
  ASSERT_EQ(nested.blocks.size(), 3u);
  EXPECT_EQ(nested.blocks[1].language, "python");
  EXPECT_TRUE(nested.blocks[2].html.contains("<ul><li>"));
}

TEST(MarkdownDocumentTest, TheDialectAndWhatIsNeverInterpreted) {
  const QString html = allHtml(markdown_document::parse(
      "| a | b |\n|---|--:|\n| 1 | 2 |\n\n- [x] done\n- [ ] open\n\n~~gone~~ one\ntwo\n\n"
      "<b>bold</b> <img src=\"https://t.example/x.png\">\n\n![alt "
      "text](https://t.example/i.png)\n\n"
      "www.example.com\n",
      messageOptions()));
  EXPECT_TRUE(html.contains("<table")) << html.toStdString();
  // The rule "--:" right-aligns the second column, so the alignment must appear on the cell
  // holding 2.
  EXPECT_TRUE(html.contains("<td align=\"right\">2</td>"));
  EXPECT_TRUE(html.contains("☑ done"));
  EXPECT_TRUE(html.contains("☐ open"));
  EXPECT_TRUE(html.contains("<s>gone</s>"));
  // The soft line break becomes a space.
  EXPECT_TRUE(html.contains("one two"));
  // Raw HTML is literal text; an image is its alt text linked to its address.
  EXPECT_TRUE(html.contains("&lt;b&gt;bold&lt;/b&gt;"));
  // Covers both sources of a picture: the raw tag is escaped to &lt;img, and the image syntax
  // becomes a link. Either one left as a tag could make a text view load it.
  EXPECT_FALSE(html.contains("<img", Qt::CaseInsensitive));
  EXPECT_TRUE(html.contains("<a href=\"https://t.example/i.png\">alt text</a>"));
  // The scheme is added to the address only; the visible text stays as it was typed.
  EXPECT_TRUE(html.contains("<a href=\"http://www.example.com\">www.example.com</a>"));
}

TEST(CodeHighlighterTest, TokensByLanguage) {
  struct Case {
    const char* language;
    QString code;
    QString tokens;
  };
  const Case cases[] = {
      {"json", "{\"a\": true, \"b\": null}",
       "string:\"a\" | keyword:true | string:\"b\" | keyword:null"},
      {"cpp", "int x; // note\n/* a\nb */ return \"s\\\"q\";",
       "keyword:int | comment:// note | comment:/* a | comment:b */ | keyword:return | "
       "string:\"s\\\"q\""},
      {"py", "def f(): \"\"\"doc\nmore\"\"\" # c",
       "keyword:def | string:\"\"\"doc | string:more\"\"\" | comment:# c"},
      {"sql", "SELECT x FROM t -- c", "keyword:SELECT | keyword:FROM | comment:-- c"},
      {"html", "<p class=\"a\"><!-- c --></p>",
       "keyword:<p | string:\"a\" | comment:<!-- c --> | keyword:</p"},
      {"plaintext", "if \"x\" // y", ""},
      {"nosuch", "if x", ""},
  };
  for (const Case& c : cases) {
    // The language goes to the lexer as written, so short names such as "py" have to be resolved
    // there and not by the caller.
    EXPECT_EQ(tokensOf(QString::fromLatin1(c.language), c.code), c.tokens) << c.language;
  }
  EXPECT_EQ(code_highlighter::languageNamed("yml"), "yaml");
  EXPECT_EQ(code_highlighter::languageNamed("c"), "cpp");
  EXPECT_EQ(code_highlighter::languageNamed("klingon"), "plaintext");
  const QString html =
      code_highlighter::highlightedHtml("\tx <y>", "plaintext", code_highlighter::atomOneDark());
  // A tab becomes eight spaces, and the angle brackets are escaped. Plaintext has no tokens, so no
  // colour markup surrounds the text.
  EXPECT_EQ(html, "        x &lt;y&gt;");
}

// Installs the directory before each test and clears it afterwards, so names do not leak into
// tests that expect none. A widget that links mentions has to be built while it is installed.
class MarkdownViewsTest : public ::testing::Test {
 protected:
  void SetUp() override { NameDirectory::setInstance(std::make_shared<NamesDirectory>()); }
  void TearDown() override { NameDirectory::setInstance(nullptr); }
};

TEST_F(MarkdownViewsTest, TheCodeThemeFollowsTheSystemNotTheAppMode) {
  // Each pass builds a new fixture and a new view, so the colour is the one chosen at construction
  // under that brightness. A change while the view is open is not covered here.
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    test::UiFixture ui(brightness, 400, 300);
    ScrollableCodeView view(QStringLiteral("a\tb"), QStringLiteral("plaintext"));
    const auto* text = view.findChild<QLabel*>(QStringLiteral("codeText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->palette().color(QPalette::Window),
              QColor::fromRgba(brightness == Brightness::dark ? 0xFF282C34 : 0xFFFAFAFA));
    // The tab is replaced by a fixed eight spaces and not aligned to a tab stop, which after one
    // letter would need only seven.
    EXPECT_TRUE(text->text().contains(QStringLiteral("a        b")));
    EXPECT_EQ(text->font().family(), codeFontFamily());
    EXPECT_EQ(text->font().weight(), QFont::DemiBold);
    EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  }
}

TEST_F(MarkdownViewsTest, BodyLinksMentionsAndNothingFetched) {
  test::UiFixture ui(500, 400);
  test::HttpTestServer server;
  // The picture's address points at the test's own server, so any attempt to load it would show up
  // in the journal.
  const QString image = QStringLiteral("![pic](http://127.0.0.1:%1/p.png)").arg(server.port());
  test::RecordingLauncher launcher;
  auto* body =
      new MarkdownBodyText(Qt::black, QStringLiteral("hi @eva, see [x](https://x.de) ") + image,
                           MarkdownLinkStyle{QFont(), QColor::fromRgba(0xFF40C4FF), true});
  showIn(ui, body);
  // Drawn, where a picture would be loaded; then a request of the test's own: once it is
  // answered, a fetch that the drawing started would have reached the server too.
  body->grab();
  QNetworkAccessManager network;
  const std::unique_ptr<QNetworkReply> fence(network.get(
      QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/fence").arg(server.port())))));
  ASSERT_TRUE(QTest::qWaitFor([&fence] { return fence->isFinished(); }, 20000));
  // A journal of exactly one entry proves the point: a fetched picture would make it two, with
  // /p.png beside /fence.
  ASSERT_EQ(server.journal().size(), 1);
  EXPECT_EQ(server.journal().first().path(), "/fence");
  auto* block = body->findChild<QTextBrowser*>(QStringLiteral("markdownTextBlock"));
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(block->toHtml().contains(QStringLiteral("mention:eva")));

  MarkdownBodyText::activateLink(QUrl(QStringLiteral("https://x.de")));
  EXPECT_EQ(launcher.opened.size(), 1);
  MarkdownBodyText::activateLink(QUrl(QStringLiteral("file:///etc/passwd")));
  // The count stays at one, so the file address was not handed to the launcher although the https
  // one before it was.
  EXPECT_EQ(launcher.opened.size(), 1);
  // Emitting the signal stands in for a click on the link. The alert is not expected at once, so
  // the test waits for it.
  Q_EMIT block->anchorClicked(QUrl(QStringLiteral("mention:eva")));
  ASSERT_TRUE(
      QTest::qWaitFor([] { return AlertDialogService::instance().topAlert().has_value(); }));
  EXPECT_EQ(AlertDialogService::instance().topAlert()->message, "You were mentioned.");
  // The alert has to be closed here, or the second wait below would be met at once by this old one
  // and prove nothing about the preview.
  EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));

  // The preview: the same text, no mention link, and links that do nothing.
  auto* preview = new MarkdownText(Qt::black, QStringLiteral("hi @eva :smile: [x](https://x.de)"));
  // The body stays among the pages when the preview becomes current, so block is still valid for
  // the signal emitted further down.
  showIn(ui, preview);
  auto* previewBlock = preview->findChild<QTextBrowser*>(QStringLiteral("markdownTextBlock"));
  ASSERT_NE(previewBlock, nullptr);
  // The same directory is still installed, so the missing link comes from the preview itself and
  // not from missing names.
  EXPECT_FALSE(previewBlock->toHtml().contains(QStringLiteral("mention:")));
  EXPECT_TRUE(previewBlock->toPlainText().contains(QStringLiteral("hi @eva 😄")));
  Q_EMIT previewBlock->anchorClicked(QUrl(QStringLiteral("https://x.de")));
  Q_EMIT previewBlock->anchorClicked(QUrl(QStringLiteral("mention:eva")));
  // The body's mention after them: once its alert is up, one the preview raised would be too.
  Q_EMIT block->anchorClicked(QUrl(QStringLiteral("mention:eva")));
  ASSERT_TRUE(
      QTest::qWaitFor([] { return AlertDialogService::instance().topAlert().has_value(); }));
  // The single open alert is the body's. One raised by the preview's mention would make it two,
  // and its https link would have raised the launcher's count above one.
  EXPECT_EQ(AlertDialogService::instance().openAlerts().size(), 1);
  EXPECT_EQ(launcher.opened.size(), 1);
  EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
}

// Rows keep their measures per width; a new text (or a label's new font) must measure anew,
// never give the height of what was there before.
TEST_F(MarkdownViewsTest, TextMeasuresFollowTheTextAndTheWidth) {
  test::UiFixture ui(600, 400);
  const QString longText = QStringLiteral("many words that wrap over several lines ").repeated(8);
  const auto paragraph = [](const QString& text) {
    return QStringLiteral("<p>") + text + QStringLiteral("</p>");
  };
  WrappingLabel label(longText);
  MarkdownTextBlock block(paragraph(longText),
                          markdown_style::getMarkdownStyleSheet(nullptr, Qt::black));
  // Pairs each widget with its own way of taking new text, so both go through the same checks. The
  // block needs paragraph tags around the words, while the label takes them plain.
  const std::vector<std::pair<QWidget*, std::function<void(const QString&)>>> texts{
      {&label, [&](const QString& text) { label.setText(text); }},
      {&block, [&](const QString& text) { block.setHtml(paragraph(text)); }}};
  for (const auto& [widget, setText] : texts) {
    SCOPED_TRACE(widget->metaObject()->className());
    const int narrow = widget->heightForWidth(120);
    EXPECT_GT(narrow, widget->heightForWidth(480));
    // Asking again at a width measured earlier, with another width in between, must give the same
    // height.
    EXPECT_EQ(widget->heightForWidth(120), narrow);
    setText(QStringLiteral("short"));
    // Same width, new text: a height kept by width alone would still return the long text's value
    // here.
    EXPECT_LT(widget->heightForWidth(120), narrow);
    setText(longText);
    EXPECT_EQ(widget->heightForWidth(120), narrow);
  }
  const int plain = label.heightForWidth(120);
  QFont bigger = label.font();
  bigger.setPixelSize(48);
  // The text and the width stay the same here, so only the font change can make the kept height
  // invalid.
  label.setFont(bigger);
  EXPECT_GT(label.heightForWidth(120), plain);
}

// Measuring a shown block at other widths leaves the layout it is drawn with, and a block made
// again with the same text and font measures as the first did; another font measures anew.
TEST_F(MarkdownViewsTest, MeasuringLeavesTheShownLayoutAndIsSharedByText) {
  test::UiFixture ui(600, 400);
  const QString html =
      QStringLiteral("<p>%1</p>").arg(QStringLiteral("words that wrap over lines ").repeated(10));
  const MarkdownStyleSheet style = markdown_style::getMarkdownStyleSheet(nullptr, Qt::black);
  // Declared after the fixture, so it is destroyed first and leaves its parent before the pages go
  // away.
  MarkdownTextBlock shown(html, style, ui.pages);
  // The height passed is the block's own for 300, so it is shown at the width that the checks
  // below expect of its layout.
  shown.resize(300, shown.heightForWidth(300));
  shown.show();
  QApplication::processEvents();
  const int atShown = shown.heightForWidth(300);
  // Created only after the block is shown and its events are processed, so the first layout is not
  // counted. A signal from now on would mean that measuring had touched the document being drawn.
  QSignalSpy relaid(shown.document()->documentLayout(), &QAbstractTextDocumentLayout::update);
  const int narrow = shown.heightForWidth(120);
  const int wide = shown.heightForWidth(480);
  EXPECT_EQ(relaid.count(), 0);
  // Measuring at 120 and 480 must not leave either width behind in the shown document.
  EXPECT_EQ(shown.document()->textWidth(), 300);
  EXPECT_GT(narrow, atShown);
  EXPECT_LT(wide, atShown);

  MarkdownTextBlock again(html, style);
  QSignalSpy againRelaid(again.document()->documentLayout(), &QAbstractTextDocumentLayout::update);
  EXPECT_EQ(again.heightForWidth(120), narrow);
  // The height was right although this block's own document reported no layout update, so it was
  // not found by laying that document out.
  EXPECT_EQ(againRelaid.count(), 0);

  // Only the paragraph font differs from the first style, so a measure shared by HTML and width
  // alone would wrongly return the narrow height.
  MarkdownStyleSheet larger = style;
  setLogicalPixelSize(larger.paragraphFont, logicalPixelSize(style.paragraphFont) * 2);
  MarkdownTextBlock bigger(html, larger);
  EXPECT_GT(bigger.heightForWidth(120), narrow);
}

TEST_F(MarkdownViewsTest, TextMessagesDrawMarkdownOnlyWithTheSetting) {
  test::UiFixture ui(600, 400);
  auto chat = std::make_shared<Chat>("0:{private}", true, ChatType::private_);
  auto message =
      std::make_shared<ChatMessage>("0:{private}", "md", ChatMessageType::regularMessage);
  // Differs from the account's "0:{me}", so the message is someone else's.
  message->senderGuid = QStringLiteral("0:{peer}");
  message->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
  // One message with bold text, a mention and a fence, so the Markdown body must hold both a text
  // block and a code view.
  message->chatMessageData->content = QByteArray("**bold** @eva\n```\ncode\n```");
  MessageViewArguments a;
  a.kind = MessageViewKind::text;
  a.chat = chat;
  a.message = message;
  // The message's plain text comes from the catalogue.
  const ModelServices saved = modelServices();
  ModelServices services = saved;
  services.texts = std::make_shared<test::FakeCatalogue>();
  setModelServices(std::move(services));
  // The setting is toggled later, not set, so it must start from a known state. Without the reset,
  // a value left by an earlier test could turn Markdown on for the first widget and off for the
  // second.
  SettingsManager::resetForTests();
  {
    // Lives in its own scope so that it is gone before the setting changes; the second widget is
    // built from the same arguments afterwards.
    TextMessageWidget plain(a);
    EXPECT_EQ(plain.findChild<MarkdownBodyText*>(), nullptr);
  }
  SettingsManager::instance().toggleShouldDisplayMarkdownForChat(chat.get());
  TextMessageWidget markdown(a);
  auto* body = markdown.findChild<MarkdownBodyText*>();
  ASSERT_NE(body, nullptr);
  EXPECT_NE(body->findChild<ScrollableCodeView*>(), nullptr);
  // Markdown links the mention even in a private chat.
  auto* block = body->findChild<QTextBrowser*>(QStringLiteral("markdownTextBlock"));
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(block->toHtml().contains(QStringLiteral("mention:eva")))
      << block->toPlainText().toStdString();
  // Drops the toggled setting again, so that later tests start without it.
  SettingsManager::resetForTests();
  setModelServices(saved);
}

}  // namespace
}  // namespace mervo::markdown_test
