/*
 * Shows text and source files, and Markdown handed over as a string, in a page with a title bar
 * and an optional caption. MarkdownViewer shows a busy page, reads the file on a worker thread and
 * then swaps in an error page or a SimpleMarkdownViewer. Source text is wrapped in a code fence
 * first, so that one Markdown parser serves both; SimpleMarkdownWidget recognises a document that
 * is a single code block and gives it to LargeCodeView, which fills itself in chunks between turns
 * of the event loop. previewMarkdownContent() goes straight to SimpleMarkdownViewer without a
 * file.
 */
#include "ui/media/markdown_viewer.h"

#include "database/providers/chat_list_rep_builder.h"
#include "functions/async.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "model/chat_message.h"
#include "model/files.h"
#include "state/device_state.h"
#include "ui/kernel/blur.h"
#include "ui/messages/code_highlighter.h"
#include "ui/messages/markdown_widgets.h"
#include "ui/messages/widget_functions.h"
#include "ui/theme/mervo_theme.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QStringDecoder>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace mervo {
namespace {

const Logger simpleMarkdownViewerLogger(QStringLiteral("SimpleMarkdownViewer"));

constexpr int kLargeCodeChunkLines = 400;
constexpr int kIconSlot = 48;

// Takes the room of an absent action. It has no parent until viewerBar() adds it to the layout,
// which hands it to the bar.
QWidget* emptyIconSlot() {
  auto* slot = new QWidget();
  slot->setFixedSize(kIconSlot, kIconSlot);
  return slot;
}

// The top bar: a back button, the title cut when too long, and the actions.
QWidget* viewerBar(QWidget* page, const QString& title, const QList<QWidget*>& actions) {
  auto* bar = new QWidget(page);
  bar->setObjectName(QStringLiteral("appBar"));
  bar->setAutoFillBackground(true);
  if (auto background = PlatformTheme::instance().themeOf(page).appBarBackground) {
    background->setAlphaF(0.6);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, *background);
    bar->setPalette(palette);
  }
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(4, 0, 4, 0);
  layout->addWidget(ui_functions::backButton(page, false));
  auto* label = new QLabel(bar);
  label->setObjectName(QStringLiteral("title"));
  QFont font = PlatformTheme::instance().themeOf(page).font();
  setLogicalPixelSize(font, currentTextTheme().titleLarge());
  label->setFont(font);
  // Cut at 480 pixels whatever the width of the page; the tooltip keeps the whole title.
  label->setText(QFontMetrics(font).elidedText(title, Qt::ElideRight, 480));
  label->setToolTip(title);
  // Ignored lets the layout make the label narrower than its text, so a long title does not force
  // a minimum width on the page.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layout->addWidget(label, 1);
  for (QWidget* action : actions) layout->addWidget(action);
  return bar;
}

QWidget* centredText(const QString& text) {
  auto* label = new QLabel(text);
  label->setObjectName(QStringLiteral("centredText"));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

QWidget* titledPage(QWidget* page, const QString& title, QWidget* body) {
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(viewerBar(page, title, {emptyIconSlot(), emptyIconSlot()}));
  column->addWidget(body, 1);
  return page;
}

// The caption over the page's bottom centre: a tinted box that blurs what lies behind it.
class CaptionOverlay final : public QWidget {
 public:
  CaptionOverlay(QWidget* behind, const QString& caption, bool dark, int padding, QWidget* parent)
      : QWidget(parent), _behind(behind), _tint(QColor::fromRgba(dark ? 0xFF000000 : 0xFFE6E8EB)) {
    setObjectName(QStringLiteral("captionOverlay"));
    // 160 of 255 is about 63 % opaque, so the blurred picture shows through the tint.
    _tint.setAlpha(160);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Neither the viewport nor the label may fill its background, or they would cover what
    // paintEvent() draws beneath them.
    scroll->viewport()->setAutoFillBackground(false);
    auto* text = new QLabel(caption);
    text->setObjectName(QStringLiteral("caption"));
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    text->setContentsMargins(padding, padding, padding, padding);
    text->setFont(PlatformTheme::instance().fontOf(this, currentTextTheme().bodyMedium));
    text->setAutoFillBackground(false);
    scroll->setWidget(text);
    scroll->widget()->setAutoFillBackground(false);
    layout->addWidget(scroll);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (_behind) {
      // mapFrom() needs the overlay's parent to be an ancestor of `_behind`. It turns the
      // overlay's place on the page into the body's coordinates: with the body starting 56 pixels
      // down, an overlay at y = 700 is at y = 644 in the body.
      const QRect area(_behind->mapFrom(parentWidget(), pos()), size());
      // The body is grabbed and not the page, as the page contains this overlay and would paint it
      // again from inside its own paint event.
      painter.drawImage(0, 0, gaussianBlur(_behind->grab(area).toImage(), 12));
    }
    painter.fillRect(rect(), _tint);
  }

 private:
  QPointer<QWidget> _behind;
  QColor _tint;
};

}  // namespace

namespace markdown_util {

// Each entry is lower case and keeps its dot, the form isSupportedMDFileFormat() compares with. A
// name such as .bashrc fits too, because its only dot is its first character.
const QStringList& supportedExtensions() {
  static const QStringList extensions = {".asm",
                                         ".asp",
                                         ".bas",
                                         ".bash_history",
                                         ".bash_profile",
                                         ".bashrc",
                                         ".bat",
                                         ".c",
                                         ".c++",
                                         ".cbl",
                                         ".cfg",
                                         ".cgi",
                                         ".cpp",
                                         ".cs",
                                         ".css",
                                         ".csv",
                                         ".d",
                                         ".dart",
                                         ".dtd",
                                         ".eml",
                                         ".f",
                                         ".f77",
                                         ".go",
                                         ".h",
                                         ".hex",
                                         ".hpp",
                                         ".htm",
                                         ".html",
                                         ".ini",
                                         ".java",
                                         ".js",
                                         ".json",
                                         ".jsp",
                                         ".log",
                                         ".lua",
                                         ".m",
                                         ".md",
                                         ".mhtml",
                                         ".p",
                                         ".pas",
                                         ".php",
                                         ".pl",
                                         ".plist",
                                         ".ps",
                                         ".py",
                                         ".rc",
                                         ".rdf",
                                         ".rs",
                                         ".rst",
                                         ".sh",
                                         ".sql",
                                         ".swift",
                                         ".tex",
                                         ".ts",
                                         ".txt",
                                         ".xhtml",
                                         ".xml",
                                         ".yaml",
                                         ".yml"};
  return extensions;
}

// Only the part from the last dot counts: "Notes.TXT" gives ".txt" and is supported, "a.tar.gz"
// gives ".gz" and is not. QFileInfo drops the folders first, so a dot in a folder name plays no
// part.
bool isSupportedMDFileFormat(const QString& pathOrName) {
  const QString name = QFileInfo(pathOrName).fileName();
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot < 0) return false;
  return supportedExtensions().contains(name.mid(dot).toLower());
}

QString languageForExtension(const QString& extension) {
  const QString key = extension.toLower();
  return code_highlighter::knowsLanguage(key) ? code_highlighter::languageNamed(key)
                                              : code_highlighter::kPlaintext;
}

// "src/Main.CPP" is looked up as "cpp". A name without a dot, such as "Makefile", is plain text.
QString languageForPath(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot < 0) return code_highlighter::kPlaintext;
  return languageForExtension(name.mid(dot).toLower().remove(u'.'));
}

// Fences whatever is not Markdown: "x = 1" in python becomes an opening fence with the word
// python, the code, and a closing fence. The newline put before the closing fence keeps it off the
// last line of a file that lacks a final newline.
QString viewerContent(const QString& content, const QString& language) {
  if (language == QLatin1String("markdown")) return content;
  return QStringLiteral("``` ") + language + u'\n' + content + QStringLiteral("\n```\n");
}

// Runs on a worker thread for MarkdownViewer, so it must touch no widget. Success gives a text,
// which is empty but present for an empty file; failure gives no text and a message.
TextFileRead readTextFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {std::nullopt, file.errorString()};
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return {std::nullopt, file.errorString()};
  QStringDecoder decoder(QStringDecoder::Utf8);
  // decode() does its work only when converted to a QString, so this line has to come before
  // hasError().
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return {std::nullopt, QStringLiteral("the file is not valid UTF-8 text")};
  return {std::move(text), {}};
}

}  // namespace markdown_util

LargeCodeView::LargeCodeView(QString code, QString language, QWidget* parent)
    : QPlainTextEdit(parent), _code(std::move(code)) {
  setObjectName(QStringLiteral("largeCodeView"));
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFont(markdown_style::codeFont());
  setTabStopDistance(QFontMetricsF(font()).horizontalAdvance(u' ') * 8);
  document()->setDocumentMargin(8);
  const CodeTheme theme = code_highlighter::themeForSystem();
  QPalette palette = this->palette();
  palette.setColor(QPalette::Base, theme.background);
  palette.setColor(QPalette::Text, theme.text);
  setPalette(palette);
  // Attached while the document is still empty, so each chunk is highlighted as it is inserted.
  new CodeSyntaxHighlighter(document(), std::move(language), theme);
  // Done before the first chunk, since `_next` is an index into `_code` and would point elsewhere
  // if the text grew later. A tab becomes eight spaces wherever it stands on the line.
  _code.replace(u'\t', QStringLiteral("        "));
  appendChunk();
}

// Adds up to 400 lines per turn, so a 1000-line file comes as 400, 400 and 200 and the window can
// handle events in between. The timer is bound to the view, so a view deleted half-way gets no
// further call.
void LargeCodeView::appendChunk() {
  if (filled()) return;
  qsizetype end = _next;
  for (int lines = 0; lines < kLargeCodeChunkLines && end < _code.size(); ++lines) {
    // `end` is set past the newline, so the newline closes this chunk and the next begins on a
    // fresh line. For "a", a newline and "b" it goes 0, 2, 3; the last step finds no newline and
    // takes the rest.
    const qsizetype newline = _code.indexOf(u'\n', end);
    end = newline < 0 ? _code.size() : newline + 1;
  }
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  QString chunk = _code.mid(_next, end - _next);
  cursor.insertText(chunk);
  _next = end;
  // The rest after the event loop has turned.
  if (!filled()) QTimer::singleShot(0, this, &LargeCodeView::appendChunk);
}

SimpleMarkdownWidget::SimpleMarkdownWidget(const QString& content, QString language,
                                           QWidget* parent)
    : QScrollArea(parent) {
  setObjectName(QStringLiteral("simpleMarkdown"));
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  const CodeElementBuilder builder(language);
  const MarkdownDocument document =
      markdown_document::parse(content, markdown_widgets::optionsFor(builder, false, false));
  auto* body = new QWidget();
  body->setObjectName(QStringLiteral("simpleMarkdownBody"));
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(16, 16, 16, 16);
  // A source file is one code block: it scrolls by itself and lays out lazily.
  if (document.blocks.size() == 1 && document.blocks.front().kind == MarkdownBlock::Kind::code) {
    setWidgetResizable(true);
    // Stretch 1 and the resizable area make the editor as high as the page, so the scrolling
    // happens inside it.
    layout->addWidget(
        new LargeCodeView(document.blocks.front().code, document.blocks.front().language), 1);
    setWidget(body);
    return;
  }
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  MarkdownStyleSheet style = markdown_style::getMarkdownStyleSheet(this, theme.schemeOnSurface);
  style.link.color = theme.primaryColor;
  layout->addWidget(new MarkdownBlocksView(
      document, style,
      [builder](const MarkdownBlock& code) { return builder.visitElementAfter(code); },
      [](const QUrl& target) {
        const QString href = target.toString(QUrl::FullyEncoded);
        openUrl(href, href, QString());
      }));
  layout->addStretch(1);
  setWidget(body);
}

SimpleMarkdownViewer::SimpleMarkdownViewer(std::optional<QString> content, QString language,
                                           std::shared_ptr<ChatMessage> message,
                                           std::shared_ptr<FileData> fileData, QString title,
                                           QWidget* parent)
    : QWidget(parent),
      _content(std::move(content)),
      _language(std::move(language)),
      _message(std::move(message)),
      _fileData(std::move(fileData)),
      _title(std::move(title)),
      _shareKey(QStringLiteral("shareButton")) {
  setObjectName(QStringLiteral("simpleMarkdownViewer"));
  setAutoFillBackground(true);
  simpleMarkdownViewerLogger.fine(QStringLiteral("initState: called (") +
                                  QString::number(qHash(quintptr(this))) + u')');
  build();
}

void SimpleMarkdownViewer::build() {
  QWidget* share =
      _fileData ? widget_functions::ovShareButton(this, _fileData, _shareKey) : nullptr;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(viewerBar(this, _title, {share ? share : emptyIconSlot(), emptyIconSlot()}));
  // Only a missing text gets the notice; an empty one still goes to the parser.
  _body = _content ? static_cast<QWidget*>(new SimpleMarkdownWidget(*_content, _language))
                   : centredText(QStringLiteral("No content available"));
  column->addWidget(_body, 1);

  const std::optional<QString> caption =
      _message ? chat_list_rep::chatMessageCaption(*_message) : std::nullopt;
  if (!caption || caption->isEmpty()) return;
  const bool wide = DeviceState::isTabletOrDesktop();
  // Created after the body has joined the column, which made it a child of this page; the
  // overlay's mapFrom() depends on that. Parented to the page and kept out of the layout, the
  // overlay can lie over the body.
  _overlay = new CaptionOverlay(_body, *caption, PlatformTheme::instance().isDarkMode(this),
                                wide ? 24 : 12, this);
  QWidget* close = PlatformIcons::icon(QStringLiteral("close"), std::nullopt, false, 32);
  auto* button = new QPushButton(this);
  button->setObjectName(QStringLiteral("closeCaption"));
  button->setFlat(true);
  // Polished first: the application's style sheet gives buttons a minimum height that, applied
  // later, grew the 32-pixel button to 40 and past the page's bottom edge.
  button->ensurePolished();
  button->setFixedSize(32, 32);
  auto* buttonLayout = new QVBoxLayout(button);
  buttonLayout->setContentsMargins(0, 0, 0, 0);
  buttonLayout->addWidget(close);
  connect(button, &QPushButton::clicked, this, &SimpleMarkdownViewer::closeCaption);
  _closeButton = button;
  placeOverlay();
}

void SimpleMarkdownViewer::closeCaption() {
  _captionClosed = true;
  delete _overlay;
  delete _closeButton;
}

void SimpleMarkdownViewer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeOverlay();
}

void SimpleMarkdownViewer::placeOverlay() {
  if (!_overlay || _captionClosed) return;
  const bool wide = DeviceState::isTabletOrDesktop();
  // At most 30 % of the height, as high as the caption needs.
  const int maxHeight = int(height() * 0.3);
  const int wanted = _overlay->sizeHint().height();
  // The cap wins over the 48-pixel minimum. On a page 800 high the cap is 240: a caption wanting
  // 30 gets 48, one wanting 100 gets 100 and one wanting 500 gets 240. On a page 100 high the cap
  // is 30, and so is the box. The floor of 1 covers a page without height.
  const int boxHeight = std::max(1, std::min(maxHeight, std::max(wanted, 48)));
  _overlay->setGeometry(0, height() - boxHeight, width(), boxHeight);
  _overlay->raise();
  if (_closeButton) {
    const int inset = wide ? 6 : 12;
    // 32 is the button's own size: on a desktop page of 1000 by 800, with an inset of 6, its
    // corner is at 962, 762. It is raised after the overlay, or the caption would cover it.
    _closeButton->move(width() - inset - 32, height() - inset - 32);
    _closeButton->raise();
  }
}

MarkdownViewer::MarkdownViewer(std::shared_ptr<ChatMessage> message,
                               std::shared_ptr<FileData> fileData, QWidget* parent)
    : QWidget(parent), _message(std::move(message)), _fileData(std::move(fileData)) {
  setObjectName(QStringLiteral("markdownViewer"));
  setAutoFillBackground(true);
  const QString path = _fileData ? _fileData->decryptedPath.value_or(QString()) : QString();
  _title = _fileData && _fileData->name ? *_fileData->name : l10n::S::current()->file();
  // Taken from the decrypted file's path and not from the shown name; without a path it is plain
  // text.
  _language = markdown_util::languageForPath(path);
  _pages = new QStackedLayout(this);
  auto* progress = new QProgressBar();
  progress->setObjectName(QStringLiteral("progress"));
  // An empty range makes the bar a busy indicator, as the progress of the read is not known.
  progress->setRange(0, 0);
  progress->setTextVisible(false);
  progress->setMaximumWidth(120);
  auto* centre = new QWidget();
  auto* centreLayout = new QVBoxLayout(centre);
  centreLayout->addWidget(progress, 0, Qt::AlignCenter);
  showPage(titledPage(new QWidget(), _title, centre));
  // Started last, because read() ends in showPage(), which needs `_pages` to exist.
  runDetached(read(QPointer<MarkdownViewer>(this), path), QStringLiteral("markdown viewer read"));
}

QCoro::Task<> MarkdownViewer::read(QPointer<MarkdownViewer> self, QString path) {
  // The path is copied into the worker's lambda, so the read does not depend on the page. `self`
  // is looked at only after the wait, when the page may have been closed.
  QFuture<markdown_util::TextFileRead> future =
      QtConcurrent::run([path] { return markdown_util::readTextFile(path); });
  const markdown_util::TextFileRead result = co_await future;
  if (!self) co_return;
  self->_loading = false;
  if (!result.text && !result.error.isEmpty()) {
    self->showPage(titledPage(new QWidget(), self->_title,
                              centredText(QStringLiteral("Error: ") + result.error)));
    co_return;
  }
  if (!result.text) {
    self->showPage(titledPage(new QWidget(), self->_title,
                              centredText(QStringLiteral("No content available"))));
    co_return;
  }
  self->showPage(
      new SimpleMarkdownViewer(markdown_util::viewerContent(*result.text, self->_language),
                               self->_language, self->_message, self->_fileData, self->_title));
}

// removeWidget() takes the page out of the layout but does not delete it, hence deleteLater(),
// which waits for the event loop in case the old page is still handling an event. The new page has
// no parent until addWidget() gives it one.
void MarkdownViewer::showPage(QWidget* page) {
  while (_pages->count() > 0) {
    QWidget* old = _pages->widget(0);
    _pages->removeWidget(old);
    old->deleteLater();
  }
  _pages->addWidget(page);
  _pages->setCurrentWidget(page);
}

namespace markdown_functions {

QCoro::Task<> showMarkdownViewer(std::shared_ptr<ChatMessage> message,
                                 std::shared_ptr<FileData> fileData) {
  Navigator* navigator = Navigator::root();
  if (!navigator) co_return;
  const RouteBuilder builder = [message, fileData](const QVariant&) -> QWidget* {
    return new MarkdownViewer(message, fileData);
  };
  const QString name = QStringLiteral("MarkdownViewer");
  auto showing = navigator->push(name, builder, RouteOptions{});
  co_await std::move(showing);
}

QCoro::Task<> previewMarkdownContent(QWidget* /*context*/, std::optional<QString> markdown,
                                     QString title) {
  Navigator* navigator = Navigator::root();
  if (!navigator) co_return;
  const RouteBuilder builder = [markdown, title](const QVariant&) -> QWidget* {
    // No message and no file: the page has no caption and an empty slot in place of the share
    // button.
    return new SimpleMarkdownViewer(markdown, QStringLiteral("markdown"), nullptr, nullptr, title);
  };
  const QString name = QStringLiteral("SimpleMarkdownViewer");
  auto showing = navigator->push(name, builder, RouteOptions{});
  co_await std::move(showing);
}

}  // namespace markdown_functions

void MarkdownContentPreview::previewMarkdownContent(QWidget* context, const QString& markdown,
                                                    const QString& title) {
  // Does not wait for the page to close; the coroutine goes on detached, as this method is not one
  // itself.
  runDetached(markdown_functions::previewMarkdownContent(context, markdown, title),
              QStringLiteral("previewMarkdownContent"));
}

}  // namespace mervo
