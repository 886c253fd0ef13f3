/*
 * Draws a message as a small tile, and builds the card that frames it. The card paints the
 * background and shadow and holds the tile in a tap area; the tile picks one child widget by the
 * message's content kind and paints the person's circle behind it. setMessage stores chat and
 * message and ends in rebuild, which replaces the child, places it and shows it; a resize only
 * places it again. When a picture or video has no preview yet, rebuild starts a load that calls
 * rebuild again at its end. Placing goes by the child's object name, so the names matter.
 */
#include "ui/messages/pinned_message_widget.h"

#include "database/providers/chat_list_rep_builder.h"
#include "functions/async.h"
#include "model/attachment.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "model/contact.h"
#include "ui/messages/preview_functions.h"
#include "ui/messages/wrapper_functions.h"
#include "ui/shared/file_screen_functions.h"
#include "ui/theme/platform_theme.h"

#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace mervo {
namespace {

// In logical pixels; the same side as the tiles' size hints, so a placeholder or audio picture
// fills a tile of the hinted size.
constexpr int kPinnedTileSide = 88;

// A message that is not a regular one, or has no data, counts as unspecified and so ends as a
// plain label in rebuild.
MessageContentType pinnedContentKind(const ChatMessage& message) {
  if (message.type == ChatMessageType::regularMessage && message.chatMessageData) {
    return message.chatMessageData->contentType;
  }
  return MessageContentType::unspecified;
}

QFont pinnedBodySmall(const QWidget* context) {
  QFont font = PlatformTheme::instance().themeOf(context).font();
  setLogicalPixelSize(font, currentTextTheme().bodySmall());
  return font;
}

// The text tile: up to three lines on a card in the theme's card colour at alpha 224, the last
// line ending in an ellipsis when the text goes on; raised (with a shadow) in groups.
class PinnedTextCard : public QWidget {
 public:
  static constexpr int kMaxLines = 3;
  static constexpr int kPaddingX = 6;
  static constexpr int kPaddingY = 4;

  PinnedTextCard(QString text, bool inGroup, const QWidget* context) : _text(std::move(text)) {
    setObjectName(QStringLiteral("pinnedText"));
    setFont(pinnedBodySmall(context));
    const MervoTheme theme = PlatformTheme::instance().themeOf(context);
    _fill = theme.cardBackground;
    _fill.setAlpha(224);
    setCardElevation(this, inGroup ? 8 : 0, theme.cardShadow);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  }
  bool hasHeightForWidth() const override { return true; }
  // The height follows the wrapped lines, with at least one line so that an empty text still gets
  // a card. At width 80 the text wraps at 68; two lines with a spacing of 15 give 2 * 15 + 8 = 38.
  int heightForWidth(int width) const override {
    const int lines = std::clamp(lineCount(width), 1, int(kMaxLines));
    return lines * QFontMetrics(font()).lineSpacing() + 2 * kPaddingY;
  }
  QSize sizeHint() const override { return {80, heightForWidth(80)}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), _fill);
    const QRect area = rect().adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY);
    if (area.isEmpty()) return;
    const qreal ratio = devicePixelRatioF();
    // The image is sized in device pixels and told its ratio, so the text stays sharp on scaled
    // screens while the drawing below keeps logical coordinates.
    QImage text((QSizeF(area.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    text.setDevicePixelRatio(ratio);
    text.fill(Qt::transparent);
    {
      QPainter lines(&text);
      lines.setPen(palette().color(QPalette::WindowText));
      QTextLayout layout(_text, font(), &text);
      layoutLines(layout, area.width());
      const bool goesOn = layout.lineCount() > kMaxLines;
      // With four lines laid out the text goes on: two are drawn whole and the third is drawn
      // elided below. With three or fewer, each is drawn whole.
      const int whole = std::min(layout.lineCount(), int(kMaxLines) - (goesOn ? 1 : 0));
      for (int i = 0; i < whole; ++i) layout.lineAt(i).draw(&lines, QPointF(0, 0));
      if (goesOn) {
        // The last line shown ends in an ellipsis: the text goes on. Faded out from top to
        // bottom, it read as a line cut by the card's edge.
        const QTextLine last = layout.lineAt(kMaxLines - 1);
        // Taken from the start of the third line to the end of the text, not just that line, so
        // that elidedText has more than fits and adds the ellipsis. Line feeds become spaces
        // because the rest is drawn as a single line.
        QString rest = _text.mid(last.textStart());
        rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
        const QFontMetricsF metrics(font());
        lines.setFont(font());
        // drawText takes the baseline, while the line's y is its top, hence the added ascent.
        lines.drawText(QPointF(0, last.y() + last.ascent()),
                       metrics.elidedText(rest, Qt::ElideRight, area.width()));
      }
    }
    painter.setClipRect(area);
    painter.drawImage(area.topLeft(), text);
  }

 private:
  // Lays out one line more than the card shows: the fourth is never drawn, it only tells
  // paintEvent that the text goes on. The layout's line count therefore stops at four, whatever
  // the length of the text.
  void layoutLines(QTextLayout& layout, int width) const {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const double spacing = QFontMetrics(font()).lineSpacing();
    layout.beginLayout();
    for (int i = 0; i <= kMaxLines; ++i) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      // On a very narrow card the padding can make the width zero or negative; one pixel is the
      // least a line gets.
      line.setLineWidth(std::max(1, width));
      // Lines are set by the font's spacing, the same measure heightForWidth multiplies, so the
      // lines fit the height asked for.
      line.setPosition(QPointF(0, i * spacing));
    }
    layout.endLayout();
  }
  int lineCount(int width) const {
    QTextLayout layout(_text, font());
    // Takes off the same side padding as paintEvent; if the two differed, the measured height
    // would belong to another wrapping than the one drawn.
    layoutLines(layout, width - 2 * kPaddingX);
    return layout.lineCount();
  }

  QString _text;
  QColor _fill;
};

// The text card lies across the tile, 4 px in from its sides, centred from top to bottom.
void placeTextCard(QWidget* card, const QRect& tile) {
  const QRect inner = tile.adjusted(4, 4, -4, -4);
  // Text that needs more than the tile's inner height is cut to it. In a tile of 88 by 88 the
  // inner area is 80 by 80, and a card 38 high lands at y = 4 + (80 - 38) / 2 = 25.
  const int height = std::min(card->heightForWidth(inner.width()), inner.height());
  card->setGeometry(inner.x(), inner.y() + (inner.height() - height) / 2, inner.width(), height);
}

// The tile may be destroyed while the load is waiting, so it is held by a QPointer and checked
// afterwards. The attachment is kept alive by the shared pointer; the load stores the preview in
// it, where rebuild finds it.
QCoro::Task<> loadPinnedPreview(QPointer<PinnedMessageWidgetContent> tile,
                                std::shared_ptr<Attachment> attachment) {
  co_await preview_functions::loadFilePreviewForAttachment(
      attachment, QStringLiteral("PinnedMessageWidgetContent"));
  if (tile) tile->rebuild();
}

// In a group the person is the sender, in other chats the chat's own guid names them. The guid is
// checked before the own contact is considered, so a group message without a sender gives null
// even when it is one's own; null leaves the background empty.
std::shared_ptr<Contact> pinnedPerson(const Chat* chat, const ChatMessage& message) {
  std::optional<QString> guid;
  if (chat && chat->type == ChatType::group) {
    guid = message.senderGuid;
  } else if (chat) {
    guid = chat->guid();
  }
  if (!guid || guid->isEmpty()) return nullptr;
  if (message.isFromMe()) return bubbleHooks().ownContact();
  return bubbleHooks().contactFromMemoryMap(*guid);
}

}  // namespace

ImageOrVideoPinnedMessageWidgetContent::ImageOrVideoPinnedMessageWidgetContent(
    std::shared_ptr<Chat> chat, std::shared_ptr<ChatMessage> message, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("imageOrVideoTile"));
  const auto attachment = message->attachment();
  if (attachment && attachment->preview && !attachment->preview->isEmpty()) {
    _thumbnail = _picture.loadFromData(*attachment->preview);
  }
  if (!_thumbnail) {
    _picture = ovAssetImageNamed(QStringLiteral("placeholders/image.png"), Qt::KeepAspectRatio,
                                 kPinnedTileSide);
  }
  setProperty("picture", _thumbnail ? QStringLiteral("thumbnail") : QStringLiteral("placeholder"));
  const std::optional<QString> caption = chat_list_rep::chatMessageCaption(*message);
  // The caption card is added only over the placeholder; a real thumbnail is shown without text.
  if (caption && !caption->isEmpty() && !_thumbnail) {
    _caption = new PinnedTextCard(*caption, chat && chat->type == ChatType::group, this);
    _caption->setObjectName(QStringLiteral("caption"));
    _caption->setParent(this);
  }
}

void ImageOrVideoPinnedMessageWidgetContent::resizeEvent(QResizeEvent*) {
  if (_caption) placeTextCard(_caption, rect());
}

void ImageOrVideoPinnedMessageWidgetContent::paintEvent(QPaintEvent*) {
  if (_picture.isNull()) return;
  QPainter painter(this);
  // The picture covers the tile, centred; the card clips what stands over. Scaled once per size,
  // not at every paint.
  if (_scaled.isNull() || _scaledFor != size()) {
    // A picture of 400 by 200 on a tile of 88 by 88 becomes 176 by 88 and is drawn from x = (88 -
    // 176) / 2 = -44, so its middle shows.
    _scaled = _picture.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    _scaledFor = size();
  }
  painter.drawImage(QPoint((width() - _scaled.width()) / 2, (height() - _scaled.height()) / 2),
                    _scaled);
}

PinnedMessageWidgetContent::PinnedMessageWidgetContent(std::shared_ptr<Chat> chat,
                                                       std::shared_ptr<ChatMessage> message,
                                                       QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("pinnedMessageTile"));
  setMinimumSize(1, 1);
  setMessage(std::move(chat), std::move(message));
}

// The message must not be null, as rebuild reads it. The guids are compared before the old message
// is replaced; a different guid allows a new preview request.
void PinnedMessageWidgetContent::setMessage(std::shared_ptr<Chat> chat,
                                            std::shared_ptr<ChatMessage> message) {
  if (_message && message && _message->guid() != message->guid()) _previewRequested = false;
  _chat = std::move(chat);
  _message = std::move(message);
  rebuild();
}

void PinnedMessageWidgetContent::rebuild() {
  if (_content) {
    _content->hide();
    // The old child is deleted on a later turn of the event loop, so it is hidden now to keep it
    // from showing beside the new one.
    _content->deleteLater();
    _content = nullptr;
  }
  _person = pinnedPerson(_chat.get(), *_message);
  // Cleared first, so that a person without a picture does not inherit the one shown before.
  _personPicture = QImage();
  if (_person && _person->hasProfileImage() && _person->profileImage()) {
    _personPicture.loadFromData(*_person->profileImage());
  }
  const bool inGroup = _chat && _chat->type == ChatType::group;
  const auto attachment = _message->attachment();
  QWidget* content = nullptr;
  switch (pinnedContentKind(*_message)) {
    case MessageContentType::albumImage:
    case MessageContentType::albumVideo:
      if (attachment && !attachment->preview && !_previewRequested) {
        // Set before the load starts, so that a rebuild while it is under way does not ask again.
        _previewRequested = true;
        runDetached(loadPinnedPreview(QPointer<PinnedMessageWidgetContent>(this), attachment),
                    QStringLiteral("PinnedMessageWidgetContent: preview"));
      }
      content = new ImageOrVideoPinnedMessageWidgetContent(_chat, _message);
      break;
    case MessageContentType::albumAudio:
    case MessageContentType::audioRecording:
      // The name is made up: only its extension counts, and it gives each audio message the same
      // picture.
      content =
          preview_functions::fileTypeImageForFilename(QStringLiteral("a.wave"), kPinnedTileSide);
      break;
    case MessageContentType::attachment:
      if (attachment) {
        // The made-up fallback name has an extension that is not among the bundled pictures, which
        // leads to the general document picture's key.
        const QString name = attachment->name && !attachment->name->isEmpty()
                                 ? *attachment->name
                                 : QStringLiteral("d.generic_document");
        content = new QWidget();
        content->setFixedSize(64, 64);
        auto* box = new QGridLayout(content);
        box->setContentsMargins(0, 0, 0, 0);
        // The 64 px box bounds the picture: it shows whole at that size.
        QWidget* picture = preview_functions::fileTypeImageForFilename(name, 64);
        box->addWidget(picture, 0, 0, Qt::AlignCenter);
        content->setProperty("asset", picture->property("asset"));
        break;
      }
      // A file message without its attachment is shown as text, like the kinds that have no case
      // of their own.
      [[fallthrough]];
    default:
      if (pinnedContentKind(*_message) == MessageContentType::plainText) {
        content = new PinnedTextCard(chat_list_rep::chatMessagePlainTextContent(*_message), inGroup,
                                     this);
      } else {
        auto* label = new QLabel(chat_list_rep::chatMessagePlainTextContent(*_message));
        label->setObjectName(QStringLiteral("pinnedPlainText"));
        label->setFont(pinnedBodySmall(this));
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        content = label;
      }
      break;
  }
  _content = content;
  content->setParent(this);
  // Placed before it is shown, so it does not appear at a wrong spot first; setParent leaves a
  // widget hidden, hence the explicit show.
  placeContent();
  content->show();
  update();
}

// Text cards are centred at their own height, media tiles fill the area and plain labels are inset
// by 4 px. A child with another object name is taken for a picture of fixed size, so renaming one
// changes its layout.
void PinnedMessageWidgetContent::placeContent() {
  if (!_content) return;
  const QRect area = rect();
  if (_content->objectName() == QLatin1String("pinnedText")) {
    placeTextCard(_content, area);
  } else if (_content->objectName() == QLatin1String("imageOrVideoTile") ||
             _content->objectName() == QLatin1String("pinnedPlainText")) {
    _content->setGeometry(_content->objectName() == QLatin1String("pinnedPlainText")
                              ? area.adjusted(4, 4, -4, -4)
                              : area);
  } else {
    // A picture of its own size, centred; where the tile is narrower the card clips it.
    const QSize side = _content->sizeHint().expandedTo(_content->minimumSize());
    _content->setGeometry(QRect(
        QPoint((area.width() - side.width()) / 2, (area.height() - side.height()) / 2), side));
  }
}

void PinnedMessageWidgetContent::resizeEvent(QResizeEvent*) {
  placeContent();
}

void PinnedMessageWidgetContent::paintEvent(QPaintEvent*) {
  if (_person) wrapper_functions::paintContactCircle(this, *_person, _personPicture, true);
}

// Can be called again on the same card: Qt deletes the effect installed before when a new one or
// null is set.
void setCardElevation(QWidget* card, double elevation, QColor shadowColor) {
  card->setProperty("elevation", elevation);
  if (elevation <= 0) {
    card->setGraphicsEffect(nullptr);
    return;
  }
  // One blurred, slightly lowered copy of the outline stands in for the layered shadows of a
  // raised surface: it grows softer and falls further with the elevation.
  auto* shadow = new QGraphicsDropShadowEffect(card);
  // Elevation 3 gives a blur radius of 8 and an offset of 2; elevation 8 gives 18 and 4.5.
  shadow->setBlurRadius(2 * elevation + 2);
  shadow->setOffset(0, elevation / 2.0 + 0.5);
  shadowColor.setAlphaF(shadowColor.alphaF() * 0.35);
  shadow->setColor(shadowColor);
  card->setGraphicsEffect(shadow);
}

PinnedMessageCard::PinnedMessageCard(std::shared_ptr<Chat> chat,
                                     std::shared_ptr<ChatMessage> message, TapCallbacks callbacks,
                                     QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("pinnedMessageCard"));
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  setCardElevation(this, kElevation, theme.cardShadow);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Built without a parent and handed to the tap area, which goes into the layout and passes taps
  // to the callbacks.
  _tile = new PinnedMessageWidgetContent(std::move(chat), std::move(message));
  _tapArea = new TapArea(_tile, std::move(callbacks));
  layout->addWidget(_tapArea);
}

void PinnedMessageCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), PlatformTheme::instance().themeOf(this).cardBackground);
}

}  // namespace mervo
