/*
 * Turns the blocks of a parsed Markdown text into widgets. A body or preview text parses its
 * string with the options from optionsFor, builds a style sheet and passes both to
 * MarkdownBlocksView, which stacks a text browser for each text block and whatever its factory
 * returns for each code block. The style sheet reaches a text block as CSS and must be set on the
 * document before the HTML. Text blocks size themselves from their width; the heights they find
 * are held per block and also in a cache shared by all blocks, so that a text shown again needs no
 * new layout.
 */
#include "ui/messages/markdown_widgets.h"

#include "functions/name_functions.h"
#include "ui/messages/text_linkifier.h"
#include "ui/shared/file_screen_functions.h"
#include "ui/theme/bundled_fonts.h"
#include "ui/theme/mervo_theme.h"
#include "ui/theme/platform_theme.h"

#include <QCache>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

namespace mervo {
namespace {

constexpr int kCodePadding = 8;

// Gives bare declarations without braces, so that css() can put them into any rule. An upright 12
// px font of weight 600 ends in "font-size: 12px; font-weight: 600;".
QString cssFont(const QFont& font) {
  return QStringLiteral("font-family: '%1'; font-size: %2px; font-weight: %3;%4")
      .arg(font.family())
      .arg(logicalPixelSize(font))
      .arg(int(font.weight()))
      .arg(font.italic() ? QStringLiteral(" font-style: italic;") : QString());
}

QFont themeFontAt(QWidget* context, double size, QFont::Weight weight) {
  return PlatformTheme::instance().fontOf(context, size, weight);
}

// The heights of the texts measured lately, by text, style sheet and font, per width.
class TextHeights {
 public:
  static TextHeights& instance() {
    static TextHeights heights;
    return heights;
  }
  // Looking a text up also marks it as recently used in the QCache, so texts still on screen are
  // the last to be evicted.
  std::optional<int> find(const QString& key, int width) {
    const Widths* widths = _byText.object(key);
    if (!widths) return std::nullopt;
    for (const auto& [w, h] : *widths) {
      if (w == width) return h;
    }
    return std::nullopt;
  }
  // Expects that find() has just missed for this width: an entry already there would not be
  // replaced but doubled.
  void insert(const QString& key, int width, int height) {
    Widths* widths = _byText.object(key);
    if (!widths) {
      widths = new Widths();
      // The cache owns the new list from here on. When insert returns false it has already deleted
      // the list, so it must not be touched again.
      if (!_byText.insert(key, widths)) return;
    }
    constexpr std::size_t kWidthsHeld = 4;
    // The oldest width goes first: with 300, 320, 340 and 360 held, adding 380 drops 300.
    if (widths->size() == kWidthsHeld) widths->erase(widths->begin());
    widths->emplace_back(width, height);
  }

 private:
  using Widths = std::vector<std::pair<int, int>>;
  // A few screens of a chat's texts and more: a key costs about its text.
  QCache<QString, Widths> _byText{4096};
};

}  // namespace

QString MarkdownStyleSheet::css() const {
  QString out;
  // HexArgb writes the alpha too, so a half transparent red becomes "#80ff0000" and stays
  // translucent in the text.
  out += QStringLiteral("body, p, li, td, th, blockquote { %1 color: %2; }\n")
             .arg(cssFont(paragraphFont), color.name(QColor::HexArgb));
  out += QStringLiteral("a { %1 color: %2; text-decoration: %3; }\n")
             .arg(cssFont(link.font), link.color.name(QColor::HexArgb),
                  link.underline ? QStringLiteral("underline") : QStringLiteral("none"));
  for (size_t i = 0; i < headings.size(); ++i) {
    out += QStringLiteral("h%1 { %2 color: %3; }\n")
               .arg(i + 1)
               .arg(cssFont(headings[i]), color.name(QColor::HexArgb));
  }
  // Sets no colour: inline code spans get theirs from the code theme in the parse options.
  out += QStringLiteral("code, pre { %1 }\n").arg(cssFont(codeFont));
  return out;
}

namespace markdown_style {

QFont codeFont() {
  QFont font(codeFontFamily());
  font.setWeight(QFont::DemiBold);
  // The medium body size, 12 when the text theme has none.
  const double size = currentTextTheme().bodyMedium;
  setLogicalPixelSize(font, size > 0 ? size : 12);
  // Lets Qt pick another fixed-width font if the bundled family can't be found.
  font.setStyleHint(QFont::Monospace);
  return font;
}

MarkdownStyleSheet getMarkdownStyleSheet(QWidget* context, const QColor& color,
                                         const std::optional<MarkdownLinkStyle>& linkStyle) {
  const TextTheme text = currentTextTheme();
  MarkdownStyleSheet style;
  style.color = color;
  style.paragraphFont = themeFontAt(context, text.bodyMedium + 2, QFont::Normal);
  // The fallback copies paragraphFont, which therefore has to be set before this line.
  style.link = linkStyle.value_or(MarkdownLinkStyle{style.paragraphFont, color, true});
  // Headline large, medium, small, title large, medium, small; each one weight step bolder.
  style.headings = {themeFontAt(context, text.headlineLarge(), QFont::Medium),
                    themeFontAt(context, text.headlineMedium(), QFont::Medium),
                    themeFontAt(context, text.headlineSmall(), QFont::Medium),
                    themeFontAt(context, text.titleLarge(), QFont::Medium),
                    themeFontAt(context, text.titleMedium(), QFont::DemiBold),
                    themeFontAt(context, text.titleSmall(), QFont::DemiBold)};
  style.codeFont = codeFont();
  return style;
}

}  // namespace markdown_style

ScrollableCodeView::ScrollableCodeView(QString code, QString language, QWidget* parent)
    : QScrollArea(parent), _code(std::move(code)), _language(std::move(language)) {
  setObjectName(QStringLiteral("codeView"));
  const CodeTheme theme = code_highlighter::themeForSystem();
  auto* label = new QLabel();
  label->setObjectName(QStringLiteral("codeText"));
  label->setTextFormat(Qt::RichText);
  label->setFont(markdown_style::codeFont());
  // Reads the members, not the parameters, which were moved from in the initializer list.
  label->setText(QStringLiteral("<pre style=\"margin: 0; color: %1;\">").arg(theme.text.name()) +
                 code_highlighter::highlightedHtml(_code, _language, theme) +
                 QStringLiteral("</pre>"));
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setContentsMargins(kCodePadding, kCodePadding, kCodePadding, kCodePadding);
  label->setAutoFillBackground(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::Window, theme.background);
  palette.setColor(QPalette::WindowText, theme.text);
  label->setPalette(palette);
  // The scroll area doesn't resize its widget, so the label has to take its full size itself. A
  // long line makes it wider than the view and is reached by scrolling.
  label->adjustSize();
  setFrameShape(QFrame::NoFrame);
  setWidget(label);
  setWidgetResizable(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Code narrower than the view leaves a strip beside the label, which is painted here in the same
  // background.
  viewport()->setAutoFillBackground(true);
  QPalette own = viewport()->palette();
  own.setColor(QPalette::Window, theme.background);
  viewport()->setPalette(own);
  // The bar's height is added because it is always shown and would otherwise cover the last line,
  // which no vertical bar could bring back. A label of 50 and a bar of 14 make 64.
  setFixedHeight(label->sizeHint().height() + horizontalScrollBar()->sizeHint().height());
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The block already carries its final language, since the builder's default went into the parse
// through optionsFor. The view has no parent yet; the layout it is added to adopts it.
QWidget* CodeElementBuilder::visitElementAfter(const MarkdownBlock& code) const {
  return new ScrollableCodeView(code.code, code.language);
}

MarkdownTextBlock::MarkdownTextBlock(const QString& html, const MarkdownStyleSheet& style,
                                     QWidget* parent)
    : QTextBrowser(parent) {
  setObjectName(QStringLiteral("markdownTextBlock"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // With both kinds of opening off, a click only emits anchorClicked, and whoever made the block
  // decides what happens.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                          Qt::LinksAccessibleByKeyboard | Qt::TextSelectableByKeyboard);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
  document()->setDocumentMargin(0);
  // Lists indent by about two characters, not by the document's default 40 pixels.
  document()->setIndentWidth(20);
  document()->setDefaultFont(style.paragraphFont);
  // A default style sheet affects only HTML set after it, so this has to come before setHtml.
  document()->setDefaultStyleSheet(style.css());
  QPalette palette = this->palette();
  palette.setColor(QPalette::Text, style.color);
  setPalette(palette);
  setHtml(html);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  // The control character keeps HTML and CSS apart, so that two different pairs can't join into
  // the same key.
  _measureText = html + QChar(0x1f) + style.css();
  // Connected only after setHtml, whose own change signal would otherwise empty _measureText and
  // keep this block out of the shared cache.
  connect(document(), &QTextDocument::contentsChanged, this, [this] {
    _heights.clear();
    _idealWidth.reset();
    _measured.reset();
    _measureText.clear();
  });
}

// Looks in this block's own heights, then in the shared cache, and lays text out only if both
// miss. A height found in either of the last two ways is also kept in the block.
int MarkdownTextBlock::heightForWidth(int width) const {
  // Zero or less is measured as 1, because QTextDocument takes a negative text width as "don't
  // wrap".
  width = std::max(1, width);
  for (const auto& [w, h] : _heights) {
    if (w == width) return h;
  }
  // The document follows the widget's font.
  const QString key = _measureText.isEmpty()
                          ? QString()
                          : _measureText + QChar(0x1f) + document()->defaultFont().key();
  std::optional<int> height;
  if (!key.isEmpty()) height = TextHeights::instance().find(key, width);
  if (!height) {
    QTextDocument* doc = document();
    if (doc->textWidth() == width) {
      // Rounded up, 40.2 to 41, so that the last line isn't cut.
      height = int(std::ceil(doc->size().height()));
    } else {
      // Measured on a copy: laying the shown document out at another width and back would
      // leave it to be laid out again, and the next paint of the row would wait for that.
      if (!_measured) _measured.reset(doc->clone());
      _measured->setTextWidth(width);
      height = int(std::ceil(_measured->size().height()));
    }
    if (!key.isEmpty()) TextHeights::instance().insert(key, width, *height);
  }
  constexpr std::size_t kWidthsHeld = 4;
  if (_heights.size() == kWidthsHeld) _heights.erase(_heights.begin());
  _heights.emplace_back(width, *height);
  return *height;
}

QSize MarkdownTextBlock::sizeHint() const {
  // The ideal width follows the width the document is laid out at.
  const double laidOut = document()->textWidth();
  // The cached value counts only for the text width it was taken at; after a new layout the
  // document is asked again.
  if (!_idealWidth || _idealWidth->first != laidOut)
    _idealWidth = std::pair(laidOut, int(std::ceil(document()->idealWidth())));
  return {_idealWidth->second, heightForWidth(_idealWidth->second)};
}

void MarkdownTextBlock::changeEvent(QEvent* event) {
  QTextBrowser::changeEvent(event);
  // A new font lays the document out anew without changing its contents.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    // _measureText stays, since the font is added to the key at each lookup and the contents are
    // the same.
    _heights.clear();
    _idealWidth.reset();
    _measured.reset();
  }
}

// Lets a layout make the block narrower than its text, which then wraps.
QSize MarkdownTextBlock::minimumSizeHint() const {
  return {0, 0};
}

QVariant MarkdownTextBlock::loadResource(int /*type*/, const QUrl& /*name*/) {
  return {};
}

void MarkdownTextBlock::resizeEvent(QResizeEvent* event) {
  QTextBrowser::resizeEvent(event);
  const int needed = heightForWidth(event->size().width());
  // setFixedHeight causes another resize. On that pass the width is the same and the minimum
  // height already equals the needed one, so the comparison ends the loop.
  if (minimumHeight() != needed) setFixedHeight(needed);
}

MarkdownBlocksView::MarkdownBlocksView(const MarkdownDocument& document,
                                       const MarkdownStyleSheet& style,
                                       const MarkdownCodeViewFactory& codeView,
                                       MarkdownLinkHandler onLink, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("markdownBlocks"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  for (const MarkdownBlock& block : document.blocks) {
    if (block.kind == MarkdownBlock::Kind::code) {
      // The factory must be set if the document holds code: calling an empty std::function throws.
      // The layout takes over the widget it returns.
      layout->addWidget(codeView(block));
      continue;
    }
    auto* text = new MarkdownTextBlock(block.html, style);
    // The block is also the context object, so the connection ends with it. Without a handler,
    // clicking a link does nothing.
    if (onLink) connect(text, &QTextBrowser::anchorClicked, text, onLink);
    layout->addWidget(text);
  }
}

MarkdownBodyText::MarkdownBodyText(QColor color, const QString& text, MarkdownLinkStyle linkStyle,
                                   QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("markdownBody"));
  // The blocks are drawn; screen readers (and tests) read the text here.
  setAccessibleName(text);
  const CodeElementBuilder builder;
  // The names may have changed since the last draw.
  const MarkdownDocument document =
      markdown_document::parse(text, markdown_widgets::optionsFor(builder, true, true));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The link style given by the caller always replaces the default one of the style sheet.
  layout->addWidget(new MarkdownBlocksView(
      document, markdown_style::getMarkdownStyleSheet(this, color, std::move(linkStyle)),
      [builder](const MarkdownBlock& code) { return builder.visitElementAfter(code); },
      &MarkdownBodyText::activateLink));
}

void MarkdownBodyText::activateLink(const QUrl& target) {
  const QString href = target.toString(QUrl::FullyEncoded);
  // Tested first, so that a target such as "mention:Two%20Words" shows the alert and is never
  // passed to openUrl.
  if (href.startsWith(QStringLiteral("mention:"))) {
    text_linkifier::showMentionedAlert();
    return;
  }
  // The allow-list of openUrl decides what leaves the client.
  openUrl(href, href, QString());
}

MarkdownText::MarkdownText(QColor color, const QString& text, QWidget* parent)
    : QScrollArea(parent) {
  setObjectName(QStringLiteral("markdownText"));
  const CodeElementBuilder builder;
  const MarkdownDocument document =
      markdown_document::parse(text, markdown_widgets::optionsFor(builder, false, true));
  setFrameShape(QFrame::NoFrame);
  // The blocks follow the viewport's width, so text wraps and each block sets its height anew;
  // that is why no horizontal bar is needed.
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);
  // Links are drawn, but activating one does nothing.
  setWidget(new MarkdownBlocksView(
      document, markdown_style::getMarkdownStyleSheet(this, color),
      [builder](const MarkdownBlock& code) { return builder.visitElementAfter(code); },
      [](const QUrl&) {}));
  // Has to follow setWidget, which switches the widget's background filling on.
  widget()->setAutoFillBackground(false);
}

namespace markdown_widgets {

MarkdownOptions optionsFor(const CodeElementBuilder& builder, bool mentions, bool emojiShortCodes) {
  MarkdownOptions options;
  // The names are read at each call, so a changed name counts from the next parse. Without
  // mentions the pattern stays unset and "@name" is plain text.
  if (mentions) options.mentionPattern = markdown_document::mentionPattern(myMentionableNames());
  options.emojiShortCodes = emojiShortCodes;
  options.defaultLanguage = builder.defaultLanguage();
  // Theme and font come from the same functions as in ScrollableCodeView, so inline spans and code
  // blocks look alike.
  options.codeTheme = code_highlighter::themeForSystem();
  const QFont font = markdown_style::codeFont();
  options.codeFontFamily = font.family();
  options.codeFontSize = logicalPixelSize(font);
  return options;
}

}  // namespace markdown_widgets
}  // namespace mervo
