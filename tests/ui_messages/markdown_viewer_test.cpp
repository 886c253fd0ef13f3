// The Markdown file viewers: which files, which language, the generated code block, reading
// (errors, invalid UTF-8, empty and absent text), the caption overlay and the text preview.
#include "ui/media/markdown_viewer.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "model/files.h"
#include "model/model_services.h"
#include "support/fake_model_services.h"
#include "support/ui/ui_fixture.h"
#include "ui/messages/markdown_document.h"
#include "ui/messages/markdown_widgets.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace mervo::markdown_viewer_test {
namespace {

// Checks how a file becomes a viewer page: its name gives a language, its bytes are decoded to
// text, and text that is not Markdown is wrapped in a generated code fence before it is parsed.
// The fixture swaps in a fake catalogue and restores the services afterwards, and it owns the
// temporary directory that the test files are written to. Viewers that read a file do so
// asynchronously, so those tests wait for loading to end before they look at the page.
class MarkdownViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ModelServices services = savedServices;
    services.texts = std::make_shared<test::FakeCatalogue>();
    setModelServices(std::move(services));
  }
  void TearDown() override { setModelServices(savedServices); }

  // The file object closes on return, which flushes the bytes before a viewer reads the path. A
  // failed open is only recorded, because the fatal assertions cannot be used in a function that
  // returns a value.
  QString writeFile(const QString& name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  }
  // Creates only the record; nothing is written to the path, so it can just as well name a file
  // that does not exist.
  static std::shared_ptr<FileData> fileAt(const QString& path, const QString& name) {
    auto data = std::make_shared<FileData>(QStringLiteral("file"));
    data->decryptedPath = path;
    data->name = name;
    return data;
  }
  // A page without the label gives an empty string, the same as a label without text. A check for
  // an error therefore has to look for the text itself.
  static QString centredTextOf(QWidget* page) {
    const auto* label = page->findChild<QLabel*>(QStringLiteral("centredText"));
    return label ? label->text() : QString();
  }

  // Initialised when the fixture is constructed, before SetUp replaces the catalogue, so it holds
  // the services as they were before the test.
  const ModelServices savedServices = modelServices();
  QTemporaryDir dir;
};

TEST_F(MarkdownViewerTest, FilesLanguagesAndTheGeneratedBlock) {
  EXPECT_EQ(markdown_util::supportedExtensions().size(), 59);
  EXPECT_EQ(markdown_util::supportedExtensions().front(), ".asm");
  EXPECT_EQ(markdown_util::supportedExtensions().back(), ".yml");
  EXPECT_TRUE(markdown_util::isSupportedMDFileFormat("notes.MD"));
  // A name that begins with its only dot counts as an extension, while "README" has no dot and is
  // refused.
  EXPECT_TRUE(markdown_util::isSupportedMDFileFormat("/x/.bashrc"));
  EXPECT_FALSE(markdown_util::isSupportedMDFileFormat("song.mp3"));
  EXPECT_FALSE(markdown_util::isSupportedMDFileFormat("README"));
  // Letter case does not matter, and a name with no known language for its ending, or with no
  // ending at all, falls back to plaintext.
  const std::pair<const char*, const char*> languages[] = {
      {"notes.MD", "markdown"}, {"a.txt", "plaintext"}, {"x.C++", "cpp"},
      {"x.h", "cpp"},           {"x.asm", "x86asm"},    {"x.htm", "html"},
      {"x.m", "objectivec"},    {"x.pl", "perl"},       {"x.sh", "bash"},
      {"x.yml", "yaml"},        {"x.xhtml", "xhtml"},   {"x.bat", "plaintext"},
      {"x.pas", "plaintext"},   {"x.rst", "plaintext"}, {"x.tar.gz", "plaintext"},
      {"noext", "plaintext"}};
  for (const auto& [path, language] : languages) {
    EXPECT_EQ(markdown_util::languageForPath(path), language) << path;
  }
  EXPECT_EQ(markdown_util::viewerContent("a", "markdown"), "a");
  // Markdown passes through unchanged, while other text is fenced. The newline before the closing
  // fence is needed because a fence only closes on a line of its own.
  EXPECT_EQ(markdown_util::viewerContent("int x;", "cpp"), "``` cpp\nint x;\n```\n");

  const MarkdownOptions page =
      markdown_widgets::optionsFor(CodeElementBuilder(QStringLiteral("plaintext")), false, false);
  const MarkdownDocument txt =
      markdown_document::parse(markdown_util::viewerContent("just *text*", "plaintext"), page);
  ASSERT_EQ(txt.blocks.size(), 1u);
  EXPECT_EQ(txt.blocks[0].language, "plaintext");
  // The asterisks survive because the text sits inside the generated fence; parsed as Markdown
  // they would become emphasis.
  EXPECT_EQ(txt.blocks[0].code, "just *text*");
  // A line of three backquotes inside a source file ends the generated block there.
  const MarkdownDocument early =
      markdown_document::parse(markdown_util::viewerContent("a();\n```\n# Heading", "cpp"), page);
  // The file's own backquotes close the block after "a();", and the heading is then read as
  // Markdown. The generated closing fence is left over, so only a minimum number of blocks is
  // required.
  ASSERT_GE(early.blocks.size(), 2u);
  EXPECT_EQ(early.blocks[0].code, "a();");
  EXPECT_TRUE(early.blocks[1].html.contains("<h1>Heading</h1>"));
}

TEST_F(MarkdownViewerTest, ReadingErrorsEmptyAndAbsentText) {
  EXPECT_FALSE(markdown_util::readTextFile(dir.filePath("missing.md")).text.has_value());
  EXPECT_FALSE(markdown_util::readTextFile(dir.filePath("missing.md")).error.isEmpty());
  // The byte C3 starts a two-byte UTF-8 sequence, but 28 is no continuation byte, so decoding must
  // fail and not show replacement characters.
  const QString bad = writeFile("bad.txt", QByteArray("ok \xC3\x28 no", 9));
  EXPECT_FALSE(markdown_util::readTextFile(bad).text.has_value());
  const QString empty = writeFile("empty.md", QByteArray());
  // An absent optional never equals a value, so this also proves that an empty file is read
  // successfully and not treated as an error.
  EXPECT_EQ(markdown_util::readTextFile(empty).text, QString());
  const QString bom = writeFile("bom.md", QByteArray("\xEF\xBB\xBFhi"));
  // The three bytes EF BB BF are the UTF-8 byte order mark, which must not end up in the text.
  EXPECT_EQ(markdown_util::readTextFile(bom).text, "hi");

  test::UiFixture ui(800, 600);
  const auto message =
      std::make_shared<ChatMessage>("0:{chat}", "m", ChatMessageType::regularMessage);
  for (const QString& path : {dir.filePath("missing.md"), bad}) {
    MarkdownViewer viewer(message, fileAt(path, "x.md"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer.loading(); }));
    test::UiFixture::processEvents();
    EXPECT_TRUE(centredTextOf(&viewer).startsWith("Error: "))
        << centredTextOf(&viewer).toStdString();
  }
  MarkdownViewer emptyViewer(message, fileAt(empty, "empty.md"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !emptyViewer.loading(); }));
  test::UiFixture::processEvents();
  // An empty file still gets the normal Markdown widget, unlike absent text below, which shows a
  // centred message.
  EXPECT_NE(emptyViewer.findChild<SimpleMarkdownWidget*>(), nullptr);
  EXPECT_TRUE(centredTextOf(&emptyViewer).isEmpty());

  SimpleMarkdownViewer absent(std::nullopt, "markdown", nullptr, nullptr, "Title");
  EXPECT_EQ(centredTextOf(&absent), "No content available");
  // Without a file name the title is the catalogue's "File".
  MarkdownViewer unnamed(message, nullptr);
  const auto* title = unnamed.findChild<QLabel*>("title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "File");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !unnamed.loading(); }));
}

TEST_F(MarkdownViewerTest, CaptionOverlayStaysClosedAndThePreviewHasNone) {
  test::UiFixture ui(800, 600);
  auto message = std::make_shared<ChatMessage>("0:{chat}", "m", ChatMessageType::regularMessage);
  message->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::attachment);
  message->chatMessageData->content = QByteArray("the caption");
  // The text is passed in directly, so a.md need not exist in the temporary directory.
  auto* viewer = new SimpleMarkdownViewer(QStringLiteral("# hi"), "markdown", message,
                                          fileAt(dir.filePath("a.md"), "a.md"), "a.md");
  ui.pages->addWidget(viewer);
  ui.pages->setCurrentWidget(viewer);
  test::UiFixture::processEvents();
  ASSERT_NE(viewer->findChild<QWidget*>("captionOverlay"), nullptr);
  auto* close = viewer->findChild<QAbstractButton*>("closeCaption");
  ASSERT_NE(close, nullptr);
  close->click();
  test::UiFixture::processEvents();
  // The new width makes the page lay itself out again; an overlay rebuilt on resize would reappear
  // here.
  ui.setWidth(700);
  test::UiFixture::processEvents();
  EXPECT_TRUE(viewer->captionClosed());
  EXPECT_EQ(viewer->findChild<QWidget*>("captionOverlay"), nullptr);

  // The text preview, as the help pages open it: no share control, no caption.
  MarkdownContentPreview preview;
  // The installed pointer refers to a local object, so it has to be cleared before the test
  // returns.
  MarkdownPreview::install(&preview);
  auto help =
      showAppHelpLocalVersion(&ui.window, QStringLiteral("nosuch-help.md"), QStringLiteral("Help"));
  // The page opens asynchronously, so the route name is polled before the current widget is read.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return ui.navigator.currentRouteName() == "SimpleMarkdownViewer"; }));
  QWidget* page = ui.navigator.currentWidget();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->findChild<QLabel*>("title")->text(), "Help");
  EXPECT_EQ(page->findChild<QWidget*>("captionOverlay"), nullptr);
  EXPECT_EQ(page->findChild<QWidget*>("shareButton"), nullptr);
  EXPECT_EQ(page->findChild<QWidget*>("lock_solid"), nullptr);
  // The page is taken down while the preview is still installed; only then is the pointer cleared.
  ui.navigator.pop();
  MarkdownPreview::install(nullptr);
  test::UiFixture::processEvents();
}

TEST_F(MarkdownViewerTest, ALargeSourceFileFillsInChunks) {
  test::UiFixture ui(800, 600);
  QString source;
  for (int i = 0; i < 1500; ++i) source += QStringLiteral("int line%1 = %1;\n").arg(i);
  SimpleMarkdownWidget widget(markdown_util::viewerContent(source, "cpp"), "cpp");
  auto* code = widget.findChild<LargeCodeView*>();
  ASSERT_NE(code, nullptr);
  // The first chunk now, the rest while the event loop turns.
  EXPECT_FALSE(code->filled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return code->filled(); }));
  // Each of the 1500 source lines ends in a newline, and the last newline leaves one empty block
  // after it: 1500 + 1.
  EXPECT_EQ(code->document()->blockCount(), 1501);
  EXPECT_EQ(code->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_TRUE(code->isReadOnly());
}

}  // namespace
}  // namespace mervo::markdown_viewer_test
