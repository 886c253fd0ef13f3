/*
 * Draws a feed item and keeps the drawing in step with the item. The constructor subscribes to the
 * item and calls redraw(), and each change notification runs the same redraw(), which throws the
 * old widget tree away and builds a new one. The tree nests, from the inside out, the block of
 * picture and text, a tap area, a padded box, the bubble and a row. Taps come back through
 * callbacks that hold only a guarded pointer to the widget. Without an item the widget stays
 * empty.
 */
#include "ui/messages/feed_message_widget.h"

#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "middleware/settings/appearance_settings_manager.h"
#include "model/feed_message_content.h"
#include "ui/messages/message_view_parts.h"
#include "ui/messages/tap_area.h"
#include "ui/messages/wrapper_functions.h"
#include "ui/theme/mervo_theme.h"
#include "ui/widgets/chat_bubble/chat_bubble.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace mervo {
namespace {

const Logger feedMessageLogger(QStringLiteral("FeedMessageWidget"));

// Escaping comes first: done after the replacement, it would turn the inserted breaks into visible
// text. "a<b", a line break and "c" become "a&lt;b<br>c".
QString escapedParagraphs(const QString& text) {
  return text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
}

// The item's picture scaled to cover a strip of the block's width.
class FeedPicture final : public QWidget {
 public:
  explicit FeedPicture(QImage image) : _image(std::move(image)) {
    setObjectName(QStringLiteral("feedPicture"));
    setFixedHeight(feed_view_rules::kFeedPictureHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Scaled anew on each paint, so the picture follows the widget's current width. An 800x600
    // image in a 400x96 strip is scaled to 400x300, as covering keeps the larger of the two
    // factors.
    const QImage scaled =
        _image.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // Centres the overhang, which the widget's edges cut off: for 400x300 in 400x96 the offset is
    // (0, -102).
    const QPoint offset((width() - scaled.width()) / 2, (height() - scaled.height()) / 2);
    painter.drawImage(offset, scaled);
  }

 private:
  QImage _image;
};

}  // namespace

namespace feed_view_rules {

QString feedBlockHtml(const FeedMessageContent& item, const QColor& textColor, double titleSize,
                      double bodySize, double hintSize, const QString& hint) {
  // HexRgb leaves out the alpha, so the text is written in the opaque form of the colour.
  const QString color = textColor.name(QColor::HexRgb);
  // The theme's sizes are logical pixels: as points they came out a third larger.
  return QStringLiteral(
             "<div style=\"color:%1\">"
             "<span style=\"font-size:%2px; font-weight:700; text-decoration:underline\">"
             "%3<br><br></span>"
             "<span style=\"font-size:%4px\">%5</span><br>"
             "<div style=\"margin-top:8px; font-size:%6px; font-style:italic\">%7</div>"
             "</div>")
      .arg(color)
      .arg(titleSize)
      .arg(escapedParagraphs(item.title.value_or(QString())))
      .arg(bodySize)
      .arg(escapedParagraphs(item.body.value_or(QString())))
      .arg(hintSize)
      .arg(hint.toHtmlEscaped());
}

}  // namespace feed_view_rules

// An unset content key and a key set to none both end as none here, and a missing index counts as
// 0.
FeedMessageWidget::FeedMessageWidget(const MessageViewArguments& arguments, QWidget* parent)
    : QWidget(parent),
      _item(arguments.feedContent),
      _index(arguments.index.value_or(0)),
      _onTap(arguments.onFeedTap),
      _onLongPress(arguments.onFeedLongPress),
      _contentKey(arguments.contentKey.value_or(std::nullopt)) {
  setObjectName(QStringLiteral("feedMessage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (_item) {
    QPointer<FeedMessageWidget> self(this);
    // The guard covers a notification that arrives once the widget is gone.
    _listener.listen(_item.get(), [self] {
      if (self) self->_stateChanged();
    });
  }
  redraw();
}

FeedMessageWidget::~FeedMessageWidget() {
  // Stopped in the destructor's body, since the guarded pointer becomes null only in the QWidget
  // base, after this class's members are already destroyed; a notification in between would redraw
  // a half-destroyed widget.
  _listener.stop();
}

void FeedMessageWidget::_stateChanged() {
  feedMessageLogger.fine(QStringLiteral("----------==========> stateChanged for ") + objectName() +
                         QStringLiteral("!"));
  redraw();
}

void FeedMessageWidget::redraw() {
  if (_content) {
    // The old tree is hidden and taken out of the layout at once because deleteLater() frees it
    // only back in the event loop. The delay also lets a redraw be started by a handler running
    // inside the old tree.
    _content->hide();
    layout()->removeWidget(_content);
    _content->deleteLater();
  }
  if (!_item) return;
  const QColor text =
      message_view_parts::messageTextColor(this, ChatMessageDirection::toMe, nullptr);
  const QColor fill = bubbleHooks().bubbleBackground(this, ChatMessageDirection::toMe, nullptr);
  const TextTheme sizes = currentTextTheme();

  auto* block = new QWidget();
  block->setObjectName(QStringLiteral("feedBlock"));
  if (_contentKey) block->setProperty("contentKey", *_contentKey);
  auto* blockLayout = new QVBoxLayout(block);
  blockLayout->setContentsMargins(0, 0, 0, 0);
  blockLayout->setSpacing(0);
  if (_item->previewImage) {
    QImage picture;
    if (picture.loadFromData(*_item->previewImage)) {
      blockLayout->addWidget(new FeedPicture(picture));
      blockLayout->addSpacing(8);
    }
  }
  auto* label = new WrappingLabel(feed_view_rules::feedBlockHtml(
      *_item, text, sizes.titleMedium(), sizes.bodyMedium + 2, sizes.bodySmall(),
      l10n::S::current()->feedTapAnywhereToOpenArticle()));
  label->setObjectName(QStringLiteral("feedText"));
  label->setTextFormat(Qt::RichText);
  label->setFont(wrapper_functions::textStyle(this, true));
  blockLayout->addWidget(label);

  TapCallbacks callbacks;
  // The item, index and key are read when the tap happens, not when the tree is built. A handler
  // can be missing in two ways, as an unset optional or as an empty function, and both are checked
  // before the call.
  const auto call = [self = QPointer<FeedMessageWidget>(this)](bool longPress) {
    if (!self) return;
    const std::optional<FeedHandler>& handler = longPress ? self->_onLongPress : self->_onTap;
    if (handler && *handler) {
      runDetached((*handler)(self->_item, self->_index, self->_contentKey),
                  longPress ? QStringLiteral("onLongPress") : QStringLiteral("onTap"));
    }
  };
  callbacks.onTap = [call](QPointF, QPointF) { call(false); };
  callbacks.onLongPress = [call] { call(true); };
  // Only the block takes taps; the box's margins and the spacing below it lie outside the area.
  auto* tappable = new TapArea(block, callbacks);

  auto* box = new QWidget();
  box->setObjectName(QStringLiteral("feedBox"));
  box->setMinimumSize(feed_view_rules::kFeedMinWidth, feed_view_rules::kFeedMinHeight);
  box->setMaximumWidth(feed_view_rules::kFeedMaxWidth);
  auto* boxLayout = new QVBoxLayout(box);
  boxLayout->setContentsMargins(16, 14, 6, 8);
  boxLayout->setSpacing(0);
  boxLayout->addWidget(tappable);
  boxLayout->addSpacing(24);

  _bubble = new ChatBubble(
      {AppearanceSettingsManager::chatBubbleForDirectionAndType(ChatMessageDirection::toMe, 9),
       box,
       QMargins(1, 1, 1, 1),
       {},
       fill,
       {},
       QMargins()});
  auto* row = new QWidget();
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 8, 0);
  rowLayout->setSpacing(0);
  // The alignment keeps the bubble at its own size at the top left instead of letting the row
  // stretch it.
  rowLayout->addWidget(_bubble, 0, Qt::AlignLeft | Qt::AlignTop);
  _content = row;
  layout()->addWidget(row);
}

}  // namespace mervo
