/*
 * Turns one chat message into widgets in two stages. describe() works out a TextMessageLook from
 * the message, its neighbours and the settings. build() stores that look in _look and passes it to
 * buildSingleEmoji() or buildBubbled(), depending on its form. The building methods read _look
 * rather than the settings, so they give sensible results only after build() has set it. The
 * measurements depend on the window's width, which build() keeps in _measuredWidth so that
 * showEvent() can tell when they are out of date.
 */
#include "ui/messages/text_message_widget.h"

#include "database/providers/chat_list_rep_builder.h"
#include "functions/emoji.h"
#include "generated/l10n/l10n.h"
#include "middleware/settings/appearance_settings_manager.h"
#include "middleware/settings/privacy_settings_manager.h"
#include "model/chat.h"
#include "model/chat_message_data.h"
#include "ui/messages/citation_message_widget.h"
#include "ui/messages/markdown_widgets.h"
#include "ui/messages/message_view_parts.h"
#include "ui/messages/text_linkifier.h"
#include "ui/shared/display_functions.h"
#include "ui/theme/mervo_theme.h"
#include "ui/widgets/chat_bubble/bubble_outline.h"
#include "ui/widgets/chat_bubble/chat_bubble.h"

#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace mervo {
namespace {

const Logger textMessageLogger(QStringLiteral("TextMessageWidget"));

// `child` in a column with `margins` around it, at least `minimumWidth` x `minimumHeight`.
// The child fills the width it is given, so that wrapped text measures its height there.
QWidget* textPaddedBox(QWidget* child, QMargins margins, int minimumWidth = 0,
                       int minimumHeight = 0, int maximumWidth = QWIDGETSIZE_MAX) {
  auto* box = new QWidget();
  box->setMinimumSize(minimumWidth, minimumHeight);
  box->setMaximumWidth(maximumWidth);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(margins);
  layout->setSpacing(0);
  layout->addWidget(child);
  // The stretch takes the spare height, so a child shorter than the minimum height stays at the
  // top instead of being spread over the box.
  layout->addStretch(1);
  return box;
}

// A column of the widgets given, left-aligned, skipping the absent ones.
QWidget* textColumn(std::initializer_list<QWidget*> children) {
  auto* column = new QWidget();
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (QWidget* child : children) {
    if (child) layout->addWidget(child);
  }
  return column;
}

// A wrapped label whose height follows the width its layout gives it, through every layout
// between it and the row (not all of them ask their children for a height at a width).
class TextBodyLabel : public WrappingLabel {
 public:
  using WrappingLabel::WrappingLabel;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    WrappingLabel::resizeEvent(event);
    // The needed height is known only once the width is. Setting the minimum makes the layout run
    // again, and the comparison ends that cycle: a second pass at the same width needs the same
    // height. A wider label needs fewer lines, so the minimum can also go down.
    const int needed = heightForWidth(width());
    if (needed > 0 && minimumHeight() != needed) setMinimumHeight(needed);
  }
};

// Scrolls its Markdown vertically, but asks for the height the text needs at the width it is
// given, as the row gives it all the height it asks for: the box hugs its text.
class VerticalTextScroll final : public QScrollArea {
 public:
  VerticalTextScroll() {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The Markdown takes the viewport's width and wraps there. Without this it would keep its own
    // width, and the part beyond the edge could not be reached with the horizontal bar off.
    setWidgetResizable(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    // Without a widget the answer is 0, which resizeEvent() ignores.
    return widget() ? widget()->heightForWidth(width) : 0;
  }
  QSize sizeHint() const override {
    if (!widget()) return {};
    const QSize hint = widget()->sizeHint();
    // The height belongs to the hinted width, not to the width finally given; resizeEvent()
    // corrects it once that is known.
    return {hint.width(), heightForWidth(hint.width())};
  }
  // Lets layouts narrow the area freely. For the height this holds only until resizeEvent() sets
  // an explicit minimum, which takes precedence over this hint.
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    // A scroll area's resize event carries the viewport's size, so this is the width the text
    // really has, less any visible scroll bar.
    const int needed = heightForWidth(event->size().width());
    if (needed > 0 && minimumHeight() != needed) setMinimumHeight(needed);
  }
};

// A label cut after `maxLines` lines with an ellipsis.
class ElidedTextLabel : public TextBodyLabel {
 public:
  ElidedTextLabel(const QString& text, int maxLines, int width)
      : _full(text), _maxLines(maxLines), _width(width) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
  }
  // Lays the text out in a separate document at the final width and sets the label to the longest
  // tried version that fits. It measures with font(), so the font must be set before the call; a
  // later change of font would leave the cut wrong.
  void cut() {
    QTextDocument document;
    document.setDefaultFont(font());
    document.setDocumentMargin(0);
    document.setTextWidth(_width);
    document.setPlainText(_full);
    const double lineHeight = QFontMetricsF(font()).lineSpacing();
    QString shown = _full;
    // The half pixel absorbs rounding in the document's height. With 2 lines of 16 pixels the
    // limit is 32.5: two lines (32) stay whole, three (48) are cut.
    if (lineHeight > 0 && document.size().height() > lineHeight * _maxLines + 0.5) {
      const QFontMetricsF metrics(font());
      // Shorten by words until the text and its ellipsis fit the lines.
      while (!shown.isEmpty()) {
        // Each pass drops a twentieth of what is left, so long texts shrink quickly: 200 code
        // units become 190, then 181. Below 40 it is one at a time, and the minimum of 1
        // guarantees that the loop ends.
        shown.chop(std::max<qsizetype>(1, shown.size() / 20));
        document.setPlainText(shown + QStringLiteral("…"));
        if (document.size().height() <= lineHeight * _maxLines + 0.5) break;
      }
      // The loop added the ellipsis only to the measured document. If nothing fitted, the ellipsis
      // is all that is shown.
      shown += QStringLiteral("…");
    }
    setText(shown);
  }

 private:
  QString _full;
  int _maxLines = 0;
  int _width = 0;
};

}  // namespace

namespace text_message_rules {

// A text 100 wide gives 134 when received (100 + 20 + 14) and 126 when sent. With a limit of 120
// both become 120.
double bubbleWidth(double textWidth, double widthLimit, ChatMessageDirection direction) {
  const double c = direction == ChatMessageDirection::fromMe ? 12 : 20;
  return std::min(textWidth + c + 4 + 10, widthLimit);
}

QString messageText(const ChatMessage& message) {
  if (!message.chatMessageData) return l10n::S::current()->error_parsingMessage();
  return chat_list_rep::chatMessagePlainTextContent(message);
}

// The order matters: the text decides onlyEmojis, which sets the font factor, and the measuring
// needs these together with the citation flag and the row share. The form comes next, and the
// widths follow from the measured sizes. in.message must not be null; build() passes null
// neighbours when there are none.
TextMessageLook describe(QWidget* context, const TextMessageInputs& in) {
  const ChatMessage& message = *in.message;
  const AppearanceSettingsManager& settings = AppearanceSettingsManager::instance();
  const bool group = message_view_rules::isGroupChat(in.chat);
  TextMessageLook look;
  look.direction = message_view_rules::directionOf(message);
  const bool fromMe = look.direction == ChatMessageDirection::fromMe;
  look.text = messageText(message);
  // A received group message with the same sender before and after it gets type 0; otherwise the
  // type set for the chat applies.
  look.bubbleType =
      group && !fromMe &&
              message_view_rules::sameSenderAsBothNeighbours(message, in.previous, in.next)
          ? 0
          : settings.chatBubbleTypeForChat(in.chat);
  // buildBubbled() dereferences the citation on the strength of this flag alone, so the checks for
  // the message data and the citation must stay part of it.
  look.showsCitation =
      in.hasCitationHandler && message.chatMessageData && message.chatMessageData->citation;
  look.onlyEmojis = hasOnlyEmojis(look.text);

  // The measuring is told only small or complete; limited and normal count as complete.
  look.measuredPreviewType = in.previewType == MessagePreviewType::small
                                 ? MessagePreviewType::small
                                 : MessagePreviewType::complete;
  // Must match the tripled font size in buildContent() and buildSingleEmoji(), or the measured
  // width would not suit the emojis drawn.
  look.fontSizeFactor = look.onlyEmojis ? 3 : 1;
  look.rowFlex = in.previewType == MessagePreviewType::complete ? 100 : 85;
  look.sizes = wrapper_functions::calculateMessageTextSizes(
      context, in.chat, look.showsCitation, message, look.text, look.measuredPreviewType,
      look.fontSizeFactor, look.rowFlex, in.viewWidth);

  const bool markdown =
      settings.shouldDisplayMarkdownForChat(in.chat) && in.previewType != MessagePreviewType::small;
  // Counts grapheme clusters, not code units, so an emoji made of several code points is still
  // one. The empty text has no cluster and falls to the next branch, as does a single emoji with a
  // citation, which needs the bubble to hold it.
  if (look.onlyEmojis && graphemeClusters(look.text).size() == 1 && !look.showsCitation) {
    look.form = TextBodyForm::singleEmoji;
  } else if (look.onlyEmojis) {
    look.form = TextBodyForm::emojisInBubble;
    look.spaceBelow = 24;
  } else if (!markdown) {
    look.form = TextBodyForm::plain;
    look.spaceBelow = 8;
  } else {
    look.form = TextBodyForm::markdown;
    look.spaceBelow = 4;
    look.scrollsVertically = in.previewType != MessagePreviewType::complete;
  }
  if (look.form == TextBodyForm::plain) {
    // Each type sets either a line limit or linkified. buildContent() sends whatever is not
    // linkified to ElidedTextLabel, where a limit of 0 lines would cut the text down to its
    // ellipsis, so a new type needs one of the two as well.
    switch (in.previewType) {
      case MessagePreviewType::small:
        look.maxLines = 2;
        look.largeBody = false;
        look.plainFontFactor = 0.9;
        break;
      case MessagePreviewType::limited:
        look.maxLines = 10;
        look.largeBody = false;
        break;
      case MessagePreviewType::normal:
      case MessagePreviewType::complete:
        look.linkified = true;
        look.mentions = group;
        break;
    }
  }

  const BubbleType side = message_view_rules::bubbleSideOf(look.direction);
  look.width = bubbleWidth(look.sizes.contentWidth, look.sizes.maxWidth, look.direction);
  // The floor is applied after the limit: a received text 60 wide gives a width of 94 and a box of
  // 150, or 250 with a citation. Rounding up keeps a fraction of a pixel from forcing an extra
  // line.
  look.contentBoxWidth = int(std::ceil(std::max(look.width, look.showsCitation ? 250.0 : 150.0)));
  look.outline =
      AppearanceSettingsManager::chatBubbleForDirectionAndType(look.direction, look.bubbleType);
  look.contentInset = message_view_parts::bodyContentInset(look.bubbleType, side, look.outline);
  look.markerInset = markerInset(look.bubbleType, side);
  // Leaves at least 40 pixels between the insets: with 8 above and 8 below, the box is at least 56
  // high.
  look.minimumContentHeight = look.contentInset.top() + 40 + look.contentInset.bottom();
  look.textColor = message_view_parts::messageTextColor(context, look.direction, in.chat);
  look.fill = wrapper_functions::bubbleColor(context, in.chat, message);
  look.margin = wrapper_functions::calculateMarginForChatBubble(in.chat, message);
  look.elevation = in.hasBackgroundImage ? 3 : 0;
  // Without a background image the colour stays unset, matching the elevation of 0.
  if (in.hasBackgroundImage)
    look.shadowColor = ui_functions::chatBubbleShadowColor(context, look.fill);
  return look;
}

}  // namespace text_message_rules

TextMessageWidget::TextMessageWidget(const MessageViewArguments& arguments, QWidget* parent)
    : MessageViewBase(arguments.chat, arguments.message, QStringLiteral("TMW"), textMessageLogger,
                      parent),
      _previous(arguments.previousMessage.value_or(nullptr)),
      _next(arguments.nextMessage.value_or(nullptr)),
      _onTap(arguments.onTap),
      _onLongPress(arguments.onLongPress),
      _onHighlightCitation(arguments.onHighlightCitation),
      _contentKey(arguments.contentKey.value_or(std::nullopt)),
      _previewType(arguments.messagePreviewType.value_or(MessagePreviewType::normal)),
      _hasBackgroundImage(arguments.hasBackgroundImage.value_or(false)) {
  setObjectName(QStringLiteral("textMessage"));
  // An optional can hold an empty handler. Dropping those here lets the rest of the class take a
  // set optional as callable: addGestures() calls it unchecked, and build() offers citations
  // because of it.
  if (_onTap && !*_onTap) _onTap.reset();
  if (_onLongPress && !*_onLongPress) _onLongPress.reset();
  if (_onHighlightCitation && !*_onHighlightCitation) _onHighlightCitation.reset();
  // Comes last, since build() reads the members set above.
  redraw();
}

void TextMessageWidget::_stateChanged() {
  // The hash of the address tells several widgets apart in the log.
  logger().fine(QStringLiteral("----------==========> stateChanged ") +
                QString::number(qHash(quintptr(this))));
  refresh();
}

void TextMessageWidget::showEvent(QShowEvent* event) {
  MessageViewBase::showEvent(event);
  const QWidget* top = window();
  // A widget built before it was placed may have been measured against another width. While it is
  // its own window there is nothing to compare with. An unset _measuredWidth differs from any
  // number, so it also leads to a refresh.
  if (top && top != this && _measuredWidth != double(top->width())) refresh();
}

// Makes the text part for every form except the single emoji. The Markdown widget gets its colour
// and link style through its constructor; the labels share the font and palette code after the
// branches, so each branch only has to leave the right font behind.
QWidget* TextMessageWidget::buildContent() {
  QFont font = wrapper_functions::textStyle(this, _look.largeBody);
  QWidget* label = nullptr;
  if (_look.form == TextBodyForm::markdown) {
    label = new MarkdownBodyText(
        _look.textColor, _look.text,
        MarkdownLinkStyle{wrapper_functions::textStyle(this, true),
                          QColor::fromRgba(text_message_rules::kLinkColor), true});
  } else if (_look.form == TextBodyForm::emojisInBubble) {
    auto* emojis = new TextBodyLabel(_look.text);
    emojis->setTextFormat(Qt::PlainText);
    // Starts from the smaller body style whatever largeBody says, then triples it: 14 pixels
    // become 42.
    font = wrapper_functions::textStyle(this, false);
    setLogicalPixelSize(font, logicalPixelSize(font) * 3);
    label = emojis;
  } else if (_look.linkified) {
    const LinkElements elements = text_linkifier::linkify(_look.text, _look.mentions);
    auto* linked = new TextBodyLabel(text_linkifier::richText(
        elements, QColor::fromRgba(text_message_rules::kLinkColor).name()));
    linked->setTextFormat(Qt::RichText);
    linked->setWordWrap(true);
    linked->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // Keeps Qt from opening a link itself, so that each click arrives at linkActivated and passes
    // through activate().
    linked->setOpenExternalLinks(false);
    label = linked;
    // The handler keeps its own copy of the elements, the same list richText() numbered, so the
    // index in an href still fits: "link:2" leads to elements[2]. A href without a valid index is
    // ignored. With the label as context, the connection ends when the label is deleted.
    connect(linked, &QLabel::linkActivated, linked, [elements](const QString& href) {
      bool ok = false;
      const qsizetype index = href.mid(QStringLiteral("link:").size()).toLongLong(&ok);
      if (ok && index >= 0 && index < qsizetype(elements.size())) {
        text_linkifier::activate(elements[size_t(index)]);
      }
    });
  } else {
    setLogicalPixelSize(font, logicalPixelSize(font) * _look.plainFontFactor);
    // Measures at the width left inside the insets: a box of 150 with 20 and 12 at the sides
    // leaves 118. The lower bound of 1 keeps the width positive.
    auto* elided =
        new ElidedTextLabel(_look.text, _look.maxLines,
                            std::max(1, _look.contentBoxWidth - _look.contentInset.left() -
                                            _look.contentInset.right()));
    // Must come before cut(), which measures with the label's font.
    elided->setFont(font);
    elided->cut();
    label = elided;
  }
  label->setObjectName(QStringLiteral("messageText"));
  if (_look.form != TextBodyForm::markdown) {
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, _look.textColor);
    palette.setColor(QPalette::Text, _look.textColor);
    label->setPalette(palette);
  }

  QWidget* content = label;
  if (_look.scrollsVertically) {
    auto* scroll = new VerticalTextScroll();
    scroll->setObjectName(QStringLiteral("markdownScroll"));
    scroll->setWidget(label);
    // Viewport and area stay transparent so that the bubble's fill shows behind the text.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    content = scroll;
  }
  QWidget* spaced = textPaddedBox(content, QMargins(0, 0, 0, _look.spaceBelow));
  if (_contentKey) spaced->setProperty("contentKey", *_contentKey);
  return spaced;
}

// Wraps from the inside out: text, contact name, note and citation, insets, forward info, bubble,
// width limit. Each step takes over the widget from the one before, so changing the order changes
// what lies inside what.
QWidget* TextMessageWidget::buildBubbled() {
  QWidget* content = buildContent();
  content = wrapper_functions::wrapWithContactNameIfNeeded(
      chat().get(), this, _look.direction, message_view_rules::isGroupChat(chat().get()),
      *message(), content);
  const auto& data = message()->chatMessageData;
  QWidget* note = data && data->destructionInfo
                      ? wrapper_functions::destructionInfoWidget(this, *data->destructionInfo)
                      : nullptr;
  QWidget* citation = _look.showsCitation
                          ? new CitationMessageWidget(chat(), *data->citation, _onHighlightCitation,
                                                      _look.direction)
                          : nullptr;
  // From top to bottom: destruction note, citation, text. Without the first two no extra column is
  // made.
  if (note || citation) content = textColumn({note, citation, content});
  // The larger of x and m wide: the width measured for the text with the room beside it, not the
  // width of the label's own hint, which leaves the text at the body's edge.
  QWidget* box = textPaddedBox(content, _look.contentInset, _look.contentBoxWidth,
                               _look.minimumContentHeight, _look.contentBoxWidth);
  box->setObjectName(QStringLiteral("textContentBox"));
  box = wrapper_functions::addForwardInfoIfNeeded(this, *message(), _look.markerInset, box);
  // The last argument, the bubble's inner margins, is empty because textPaddedBox() has already
  // applied the insets; giving them here too would count them twice.
  _bubble = new ChatBubble({_look.outline, box, _look.margin, _look.elevation, _look.fill,
                            _look.shadowColor, QMargins()});
  // The margins are added to the limit, as they would otherwise be taken from the content box: 150
  // with 10 and 5 at the sides allows 165.
  return message_view_parts::limitedWidth(
      _bubble, _look.contentBoxWidth + _look.margin.left() + _look.margin.right());
}

// With no bubble to apply it, the look's margin goes into a padded box here. _bubble stays null
// for this form, so callers of bubble() must expect that.
QWidget* TextMessageWidget::buildSingleEmoji() {
  auto* emoji = new QLabel(_look.text);
  emoji->setObjectName(QStringLiteral("singleEmoji"));
  emoji->setTextFormat(Qt::PlainText);
  QFont font = wrapper_functions::textStyle(this, true);
  setLogicalPixelSize(font, logicalPixelSize(font) * 3);
  emoji->setFont(font);
  QPalette palette = emoji->palette();
  palette.setColor(QPalette::WindowText, _look.textColor);
  emoji->setPalette(palette);
  emoji->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  QWidget* padded = textPaddedBox(emoji, QMargins(12, 6, 12, 6));
  QWidget* body = textPaddedBox(padded, _look.margin + QMargins(0, 0, 0, 4));
  if (_contentKey) body->setProperty("contentKey", *_contentKey);
  const auto& data = message()->chatMessageData;
  if (data && data->destructionInfo) {
    body =
        textColumn({wrapper_functions::destructionInfoWidget(this, *data->destructionInfo), body});
  }
  return body;
}

void TextMessageWidget::addGestures(FinalWidgetOptions& options) {
  // The gesture handlers may outlive this widget, so they hold a guarded pointer and do nothing
  // once it is gone. They also ask for the message when they run, not when they are made.
  const QPointer<TextMessageWidget> self(this);
  if (_onTap) {
    const auto tap = [handler = *_onTap, self] {
      if (self) handler(self->message(), QPointF());
    };
    // Single and double tap act alike, as do long press and secondary tap below. The handlers
    // receive a default point, not the place touched.
    options.onTap = tap;
    options.onDoubleTap = tap;
  }
  if (_onLongPress) {
    const auto press = [handler = *_onLongPress, self] {
      if (self) handler(self->message(), QPointF());
    };
    options.onLongPress = press;
    options.onSecondaryTap = press;
  }
}

QWidget* TextMessageWidget::build() {
  TextMessageInputs inputs;
  inputs.chat = chat().get();
  inputs.message = message().get();
  inputs.previous = _previous.get();
  inputs.next = _next.get();
  inputs.previewType = _previewType;
  inputs.hasBackgroundImage = _hasBackgroundImage;
  inputs.hasCitationHandler = _onHighlightCitation.has_value();
  inputs.viewWidth = message_view_parts::windowWidth(this);
  // Stores the very width given to describe(), so showEvent() compares against what was measured.
  _measuredWidth = inputs.viewWidth;
  _look = text_message_rules::describe(this, inputs);

  // Clears the pointer to the previous build's bubble before the new form is known; only
  // buildBubbled() sets it again.
  _bubble = nullptr;
  QWidget* body = _look.form == TextBodyForm::singleEmoji ? buildSingleEmoji() : buildBubbled();
  const auto previousSender = _previous ? _previous->senderGuid : std::nullopt;
  const auto nextSender = _next ? _next->senderGuid : std::nullopt;
  QWidget* placed = wrapper_functions::wrapWithAvatar(
      message(), message_view_parts::limitedWidth(body, int(_look.sizes.maxWidth)),
      _look.bubbleType, PrivacySettingsManager::instance().getShowAvatarInChat(chat().get()),
      previousSender, nextSender);
  FinalWidgetOptions options;
  options.messagePreviewType = _look.measuredPreviewType;
  addGestures(options);
  // Passes on the row share used for measuring, so that the placed row and the measured text
  // agree.
  return wrapper_functions::finalWidget(placed, _look.direction, _look.rowFlex, options);
}

}  // namespace mervo
