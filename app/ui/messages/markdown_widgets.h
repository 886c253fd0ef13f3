// Markdown on screen: the shared style sheet, the code views and the two Markdown texts of a
// message body (with mentions) and of a preview (without). Each text block is one selectable
// QTextDocument; code blocks are horizontally scrolling code views between them.
#pragma once

#include "ui/messages/markdown_document.h"

#include <QColor>
#include <QFont>
#include <QScrollArea>
#include <QTextBrowser>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace mervo {

struct MarkdownLinkStyle {
  QFont font;
  QColor color;
  bool underline = true;
};

struct MarkdownStyleSheet {
  QColor color;
  QFont paragraphFont;
  MarkdownLinkStyle link;
  std::array<QFont, 6> headings;
  QFont codeFont;
  // The CSS of QTextDocument's subset for these styles.
  QString css() const;
};

namespace markdown_style {

// Links in `linkStyle`, else the large body style in the colour, underlined; code in the bundled
// monospace font at weight 600 and the medium body size; headings from headline large to title
// small, each one weight step bolder; paragraphs and bullets in the large body style.
MarkdownStyleSheet getMarkdownStyleSheet(
    QWidget* context, const QColor& color,
    const std::optional<MarkdownLinkStyle>& linkStyle = std::nullopt);
// The bundled code font at weight 600 and the medium body size.
QFont codeFont();

}  // namespace markdown_style

// A read-only view of code: highlighted, never wrapped, tabs as 8 spaces, padded 8, with its
// horizontal scroll bar always shown.
class ScrollableCodeView : public QScrollArea {
  Q_OBJECT

 public:
  ScrollableCodeView(QString code, QString language, QWidget* parent = nullptr);
  const QString& code() const { return _code; }
  const QString& language() const { return _language; }

 private:
  QString _code;
  QString _language;
};

// The view of a "code" element: its language, else the builder's default, else "plaintext".
class CodeElementBuilder {
 public:
  explicit CodeElementBuilder(std::optional<QString> defaultLanguage = std::nullopt)
      : _defaultLanguage(std::move(defaultLanguage)) {}
  const std::optional<QString>& defaultLanguage() const { return _defaultLanguage; }
  QWidget* visitElementAfter(const MarkdownBlock& code) const;

 private:
  std::optional<QString> _defaultLanguage;
};

// One text block: selectable rich text sized to its content, links reported, nothing loaded.
class MarkdownTextBlock : public QTextBrowser {
  Q_OBJECT

 public:
  MarkdownTextBlock(const QString& html, const MarkdownStyleSheet& style,
                    QWidget* parent = nullptr);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // Every resource is refused: a received text never makes the client fetch anything.
  QVariant loadResource(int type, const QUrl& name) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Laying the document out is the dear part of measuring a row: once per width, until the
  // document changes.
  mutable std::vector<std::pair<int, int>> _heights;          // (width, height), the latest last
  mutable std::optional<std::pair<double, int>> _idealWidth;  // (text width, ideal width)
  // The text and its style sheet, with the font the key of its heights among all blocks, so
  // that a row made again (scrolled back to, or rebuilt) measures without laying its text out
  // again. Empty once the document was edited.
  QString _measureText;
  // A copy of the document for measuring at other widths: the shown one keeps its layout, which
  // a paint would otherwise make again.
  mutable std::unique_ptr<QTextDocument> _measured;
};

using MarkdownLinkHandler = std::function<void(const QUrl& target)>;
using MarkdownCodeViewFactory = std::function<QWidget*(const MarkdownBlock& code)>;

// The blocks of a document stacked in order.
class MarkdownBlocksView : public QWidget {
  Q_OBJECT

 public:
  MarkdownBlocksView(const MarkdownDocument& document, const MarkdownStyleSheet& style,
                     const MarkdownCodeViewFactory& codeView, MarkdownLinkHandler onLink,
                     QWidget* parent = nullptr);
};

// The Markdown body of a text message: mentions of the own account and emoji short codes;
// a mention link shows the "You were mentioned." alert, any other link goes to openUrl.
class MarkdownBodyText : public QWidget {
  Q_OBJECT

 public:
  MarkdownBodyText(QColor color, const QString& text, MarkdownLinkStyle linkStyle,
                   QWidget* parent = nullptr);
  // What a link's activation does (the views call it; tests too).
  static void activateLink(const QUrl& target);
};

// A scrolling Markdown preview without outer padding: emoji short codes but no mentions, the
// default link style, and no action on link activation.
class MarkdownText : public QScrollArea {
  Q_OBJECT

 public:
  MarkdownText(QColor color, const QString& text, QWidget* parent = nullptr);
};

namespace markdown_widgets {

// The options of a text in the screen's code theme and font.
MarkdownOptions optionsFor(const CodeElementBuilder& builder, bool mentions, bool emojiShortCodes);

}  // namespace markdown_widgets
}  // namespace mervo
