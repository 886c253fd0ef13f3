/*
 * Shows the message a reply refers to, in two passes. The constructor draws from the citation
 * alone; after the first frame, load fetches the quoted message and redraws, which is what can add
 * the thumbnail. In both passes describe works out a CitationLook, and redraw stores it and builds
 * the child widgets from it. Painting, clicks and the cursor all go by that stored look, so a
 * change to the inputs shows only after another redraw.
 */
#include "ui/messages/citation_message_widget.h"

#include "controller/message_manager.h"
#include "functions/async.h"
#include "functions/image_functions.h"
#include "model/attachment.h"
#include "model/chat.h"
#include "model/chat_message_data.h"
#include "model/contact.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/messages/message_view_parts.h"
#include "ui/messages/wrapper_functions.h"
#include "ui/shared/display_functions.h"
#include "ui/theme/mervo_theme.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/banded_fill.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTextLayout>
#include <QVBoxLayout>

namespace mervo {
namespace {

constexpr double kCitationRadius = 6;
constexpr int kCitationSpacing = 8;
constexpr int kInitialWidth = 240;
// The right and vertical margins lie outside the painted box. The constructor's layout and
// paintEvent both use this value, so the contents stay inside the box when it changes.
const QMargins kCitationMargin(0, 4, 8, 4);

class StoreCitationMessages final : public CitationMessages {
 public:
  QCoro::Task<std::shared_ptr<ChatMessage>> getMessageWithGuid(QString guid) override {
    return MessageManager::instance().getMessageWithGuid(std::move(guid));
  }
};

// A function-local static is built on first use, so it does not depend on the order in which other
// statics start. An empty pointer means that nothing is installed.
std::shared_ptr<CitationMessages>& installedCitationMessages() {
  static std::shared_ptr<CitationMessages> messages;
  return messages;
}

// The quoted text at most two lines high, cut again whenever the width changes.
// A style sheet of the row the quote stands in would win over a palette: the ink is the label's
// own sheet.
void inkCitationLabel(QLabel* label, const QColor& color) {
  // HexArgb keeps the alpha of the colour, which the default name format would drop.
  label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
}

// Keeps the uncut text, since text() holds the shortened version: a label that grows wider again
// can show words that an earlier cut removed.
class QuotedTextLabel final : public QLabel {
 public:
  // Plain text keeps markup in a quoted message from being interpreted. Wrapping is off because
  // the cut text already carries its line breaks, and the ignored horizontal policy stops a long
  // line from widening the bubble.
  QuotedTextLabel(QString text, int maxLines) : _full(std::move(text)), _maxLines(maxLines) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Until the layout gives it its width.
    cutAt(kInitialWidth);
  }
  // The height follows from the line breaks in the cut text: one break means two lines, so twice
  // the line spacing. An empty text still takes one line.
  void cutAt(int width) {
    setText(citation_rules::elidedToLines(_full, font(), std::max(1, width), _maxLines));
    setFixedHeight(QFontMetrics(font()).lineSpacing() *
                   std::max<qsizetype>(1, text().count(u'\n') + 1));
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    // Cutting sets a new fixed height, which can cause another resize event. Reacting to width
    // alone ends that chain after one round.
    if (event->size().width() != event->oldSize().width()) cutAt(event->size().width());
  }
  void changeEvent(QEvent* event) override {
    QLabel::changeEvent(event);
    // redraw sets the font before the label is shown, when its width is not yet meaningful, so the
    // initial width stands in until the first resize.
    if (event->type() == QEvent::FontChange)
      cutAt(width() > 0 && isVisible() ? width() : kInitialWidth);
  }

 private:
  QString _full;
  int _maxLines;
};

// Scales until the shorter side fits, then cuts out the middle. A 200 x 100 picture at size 64
// becomes 128 x 64 and is copied from x = 32, y = 0. A null image stays null, which redraw takes
// as no thumbnail.
QImage coverSquare(const QImage& image, int size) {
  if (image.isNull()) return {};
  const QImage scaled =
      image.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  return scaled.copy((scaled.width() - size) / 2, (scaled.height() - size) / 2, size, size);
}

}  // namespace

// An installed source wins over the built-in store; installing a null pointer goes back to the
// store.
CitationMessages& CitationMessages::current() {
  static StoreCitationMessages store;
  auto& installed = installedCitationMessages();
  return installed ? *installed : static_cast<CitationMessages&>(store);
}

void CitationMessages::install(std::shared_ptr<CitationMessages> messages) {
  installedCitationMessages() = std::move(messages);
}

namespace citation_rules {

QString elidedToLines(const QString& text, const QFont& font, int width, int maxLines) {
  QString prepared = text;
  // QTextLayout lays out a single paragraph and breaks it at line separators. The swap is one
  // character for one, so line positions still index the prepared text.
  prepared.replace(u'\n', QChar::LineSeparator);
  QTextLayout layout(prepared, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QStringList lines;
  bool more = false;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    // The line after the last permitted one is created just to learn that text is left over. With
    // maxLines 2, a third line sets the flag and is not kept.
    if (int(lines.size()) == maxLines) {
      more = true;
      break;
    }
    // The separator or space at which a line broke belongs to that line. Left in, it would add an
    // empty line after the join or a gap before the ellipsis.
    QString part = prepared.mid(line.textStart(), line.textLength());
    while (part.endsWith(QChar::LineSeparator) || part.endsWith(u' ')) part.chop(1);
    lines << part;
  }
  layout.endLayout();
  if (more && !lines.isEmpty()) {
    const QFontMetrics metrics(font);
    QString last = lines.back();
    // The last line may already fill the width, so characters are dropped until the ellipsis fits
    // too. In a very narrow label the ellipsis alone may remain.
    while (!last.isEmpty() && metrics.horizontalAdvance(last + QStringLiteral("…")) > width)
      last.chop(1);
    lines.back() = last + QStringLiteral("…");
  }
  return lines.join(u'\n');
}

CitationLook describe(QWidget* context, const Chat* chat, const CitationContent& citation,
                      ChatMessageDirection direction, bool hasHandler,
                      const ChatMessageData* quoted) {
  // The order matters here: the text colour decides how the box is tinted, and the box colour then
  // decides whether the author's colour can be read.
  CitationLook look;
  look.textColor = message_view_parts::messageTextColor(context, direction, chat);
  // The bubble's own colour over the bubble would not show: the box is that colour set off
  // from the bubble, away from the text's ink (darker under white text, lighter under black).
  const QColor bubble = bubbleHooks().bubbleBackground(context, direction, chat);
  look.boxColor = look.textColor.lightnessF() > 0.5 ? ui_functions::darkenColorBy(bubble, 0.3)
                                                    : ui_functions::lightenColorBy(bubble);
  // 192 of 255 is about three quarters opaque, so the bubble still shows through; the contrast
  // test below therefore mixes the two colours first.
  look.boxColor.setAlpha(192);
  // The sender is compared with the own contact first, and the contact map is asked only if that
  // fails. If neither gives a contact, authorName stays empty and no author line appears.
  if (citation.senderGuid) {
    const std::shared_ptr<Contact> own = bubbleHooks().ownContact();
    const std::shared_ptr<Contact> contact =
        own && own->guid() == *citation.senderGuid
            ? own
            : bubbleHooks().contactFromMemoryMap(*citation.senderGuid);
    if (contact) look.authorName = contact->currentNickname();
  }
  look.showsAuthor = look.authorName && bubbleHooks().showAuthorNameInChat(chat);
  if (look.authorName) {
    look.authorColor =
        PlatformTheme::instance().themeColorsOf(context).colorForContactInitial(*look.authorName);
    // The name's colour where it reads on the box, else the text's (a bubble colour of the
    // user's choice may be close to it).
    const QColor box = message_view_parts::blendOver(look.boxColor, bubble);
    if (message_view_parts::contrastRatio(look.authorColor, box) < 3.0) {
      look.authorColor = look.textColor;
    }
  }
  // A citation without content leaves the quote at none. For a call invite the content is replaced
  // by the icon and never copied into quotedText.
  if (citation.content) {
    if (citation.contentType == MessageContentType::legacyAvCallInvite) {
      look.quote = CitationQuote::callIcon;
    } else {
      look.quote = CitationQuote::text;
      look.quotedText = *citation.content;
    }
  }
  // Null during the constructor's redraw and until load has succeeded, so the first look has no
  // thumbnail.
  if (quoted) {
    const std::shared_ptr<Attachment> attachment = quoted->attachment();
    if (attachment && attachment->hasPreview && attachment->preview) {
      look.thumbnail = coverSquare(pictureFromData(*attachment->preview), kThumbnailSize);
    }
  }
  // Both halves are needed because tap dereferences both optionals after checking nothing but this
  // flag.
  look.tappable = citation.citedMessageGuid.has_value() && hasHandler;
  return look;
}

}  // namespace citation_rules

CitationMessageWidget::CitationMessageWidget(std::shared_ptr<Chat> chat, CitationContent citation,
                                             std::optional<CitationHandler> onHighlightCitation,
                                             ChatMessageDirection direction, QWidget* parent)
    : QWidget(parent),
      _chat(std::move(chat)),
      _citation(std::move(citation)),
      _onHighlightCitation(std::move(onHighlightCitation)),
      _direction(direction) {
  setObjectName(QStringLiteral("citation"));
  // An optional that holds an empty function is treated as no handler. Otherwise has_value would
  // make the box tappable and a click would call an empty function.
  if (_onHighlightCitation && !*_onHighlightCitation) _onHighlightCitation.reset();
  // Outer and inner margins add up: 8 on the left, 16 on the right, 12 above and below.
  auto* layout = new QVBoxLayout(this);
  // The outer margin, then the inner spacing inside the painted box.
  layout->setContentsMargins(kCitationMargin + QMargins(kCitationSpacing, kCitationSpacing,
                                                        kCitationSpacing, kCitationSpacing));
  layout->setSpacing(0);
  redraw();
  // The quoted message is loaded once, after the first frame.
  FrameScheduler::instance().postBuild(this, [self = QPointer<CitationMessageWidget>(this)] {
    // The widget may be destroyed before the frame comes, hence the guarded pointer.
    if (!self || !self->_citation.citedMessageGuid) return;
    runDetached(load(self, *self->_citation.citedMessageGuid), QStringLiteral("citation load"));
  });
}

// Static, with its arguments held by value, so the coroutine does not rely on the widget living
// through the wait. After it, self is tested before any member is touched; a missing message or
// one without data leaves the first look in place.
QCoro::Task<> CitationMessageWidget::load(QPointer<CitationMessageWidget> self, QString guid) {
  auto loading = CitationMessages::current().getMessageWithGuid(guid);
  const std::shared_ptr<ChatMessage> message = co_await std::move(loading);
  if (!self || !message || !message->chatMessageData) co_return;
  self->_quoted = message->chatMessageData;
  self->redraw();
}

void CitationMessageWidget::redraw() {
  _look = citation_rules::describe(this, _chat.get(), _citation, _direction,
                                   _onHighlightCitation.has_value(), _quoted.get());
  // Deleting the old content also takes its children with it and removes it from the layout. The
  // pointer is set again below before anything else reads it.
  if (_content) delete _content;
  setCursor(_look.tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);

  // The content is built from the inside out: the quote first, then a row that puts the thumbnail
  // beside it, then a column that puts the author above. Each wrapper takes over what was built so
  // far, and each part may be absent.
  QWidget* quote = nullptr;
  if (_look.quote == CitationQuote::callIcon) {
    quote = PlatformIcons::icon(QStringLiteral("video_call"), _look.textColor);
    quote->setObjectName(QStringLiteral("video_call"));
  } else if (_look.quote == CitationQuote::text) {
    auto* text = new QuotedTextLabel(_look.quotedText, 2);
    text->setObjectName(QStringLiteral("citationText"));
    text->setFont(message_view_parts::themeFont(this, currentTextTheme().bodySmall()));
    inkCitationLabel(text, _look.textColor);
    quote = text;
  }
  if (!_look.thumbnail.isNull()) {
    auto* row = new QWidget();
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    rowLayout->addSpacing(4);
    auto* thumbnail = new QLabel();
    thumbnail->setObjectName(QStringLiteral("citationThumbnail"));
    thumbnail->setPixmap(QPixmap::fromImage(_look.thumbnail));
    thumbnail->setFixedSize(citation_rules::kThumbnailSize, citation_rules::kThumbnailSize);
    rowLayout->addWidget(thumbnail, 0, Qt::AlignTop);
    rowLayout->addSpacing(8);
    if (quote) rowLayout->addWidget(quote, 80);
    quote = row;
  }
  if (_look.showsAuthor) {
    auto* column = new QWidget();
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    auto* name = new QuotedTextLabel(*_look.authorName, 1);
    name->setObjectName(QStringLiteral("citationAuthor"));
    name->setFont(
        message_view_parts::themeFont(this, currentTextTheme().labelLarge(), QFont::Medium));
    inkCitationLabel(name, _look.authorColor);
    columnLayout->addWidget(name);
    columnLayout->addSpacing(4);
    if (quote) columnLayout->addWidget(quote, 0, Qt::AlignLeft);
    quote = column;
  }
  // With nothing to show, an empty widget stands in, so that _content is never null after a
  // redraw.
  _content = quote ? quote : new QWidget();
  static_cast<QVBoxLayout*>(layout())->addWidget(_content);
  update();
}

void CitationMessageWidget::tap() {
  if (!_look.tappable) return;
  (*_onHighlightCitation)(*_citation.citedMessageGuid);
}

void CitationMessageWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect().marginsRemoved(kCitationMargin)), kCitationRadius,
                      kCitationRadius);
  fillPathInBands(painter, path, _look.boxColor);
}

void CitationMessageWidget::mousePressEvent(QMouseEvent* event) {
  // An ignored press goes on to the parent widget, which is how a box without a handler lets the
  // bubble take the click.
  if (!_look.tappable || event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  // Taken here, so that the bubble's own tap handler is not called.
  _pressed = true;
  event->accept();
}

void CitationMessageWidget::mouseReleaseEvent(QMouseEvent* event) {
  // A release counts only if the press began here. Letting go outside the box clears the press
  // without a tap.
  if (!_look.tappable || !_pressed) {
    event->ignore();
    return;
  }
  _pressed = false;
  event->accept();
  if (rect().contains(event->position().toPoint())) tap();
}

}  // namespace mervo
