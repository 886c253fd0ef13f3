#include "ui/widgets/chat_bubble/chat_bubble.h"

#include "ui/kernel/blur.h"
#include "ui/widgets/chat_bubble/bubble_outline.h"

#include <QGraphicsEffect>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace mervo {

namespace {

// Paints the content through the bubble's outline with anti-aliasing (a mask or a clip path
// would give a jagged edge).
class OutlineClipEffect final : public QGraphicsEffect {
 public:
  OutlineClipEffect(ChatBubbleShape* shape, QWidget* content)
      : QGraphicsEffect(content), _shape(shape), _content(content) {}

 protected:
  void draw(QPainter* painter) override;

 private:
  QPointer<ChatBubbleShape> _shape;
  QPointer<QWidget> _content;
};

}  // namespace

// The padded content inside the outline; it fills the outline, and the content is drawn through
// it by an effect, so that its edge is anti-aliased while child widgets stay live.
class ChatBubbleShape final : public QWidget {
 public:
  ChatBubbleShape(const ChatBubbleOutline& clipper, QColor fill, QWidget* parent)
      : QWidget(parent), _clipper(clipper), _fill(std::move(fill)) {
    setObjectName(QStringLiteral("bubbleShape"));
  }

  // Built again only when the size changes: the shape is fixed for the bubble's life.
  const QPainterPath& outline() const {
    if (_outlineSize != size()) {
      _outline = bubbleOutline(_clipper, QSizeF(size()));
      _outlineSize = size();
    }
    return _outline;
  }

  void clipContent(QWidget* content) {
    _content = content;
    _clip = new OutlineClipEffect(this, content);
    content->setGraphicsEffect(_clip);
    content->installEventFilter(this);
    updateClip();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(outline(), _fill);
  }

  void resizeEvent(QResizeEvent*) override { updateClip(); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == _content && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
      updateClip();
    return QWidget::eventFilter(watched, event);
  }

 private:
  // The effect copies the whole content into a pixmap at every paint, the costliest part of a
  // scrolled frame. Content that stays inside the outline, with a pixel to spare for the
  // anti-aliased edge, loses nothing to the clip, so it is painted directly.
  void updateClip() {
    if (!_clip || !_content) return;
    const QRectF reach = QRectF(_content->geometry()).adjusted(-1, -1, 1, 1);
    const bool clipped = !outline().contains(reach);
    if (_clip->isEnabled() != clipped) _clip->setEnabled(clipped);
  }

  ChatBubbleOutline _clipper;
  QColor _fill;
  mutable QPainterPath _outline;
  mutable QSize _outlineSize{-1, -1};
  QPointer<QWidget> _content;
  QPointer<QGraphicsEffect> _clip;
};

namespace {

void OutlineClipEffect::draw(QPainter* painter) {
  if (!_shape || !_content) {
    drawSource(painter);
    return;
  }
  QPoint offset;
  const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
  if (pixmap.isNull()) return;
  const QPainterPath clip = _shape->outline().translated(-QPointF(_content->pos()));
  QBrush brush(pixmap);
  brush.setTransform(QTransform::fromTranslate(offset.x(), offset.y()));
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  painter->setBrush(brush);
  painter->drawPath(clip);
  painter->restore();
}

}  // namespace

ChatBubble::ChatBubble(ChatBubbleSpec spec, QWidget* parent)
    : QWidget(parent), _spec(std::move(spec)) {
  setObjectName(QStringLiteral("chatBubble"));
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(margin());
  outer->setSpacing(0);
  _shape = new ChatBubbleShape(_spec.clipper, _spec.backgroundColor, this);
  auto* inner = new QVBoxLayout(_shape);
  inner->setContentsMargins(padding());
  inner->setSpacing(0);
  if (_spec.child) {
    inner->addWidget(_spec.child);
    _shape->clipContent(_spec.child);
  }
  // The layer takes the size of its content and stays at the top-left of the given space.
  _shape->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
  outer->addWidget(_shape, 0, Qt::AlignLeft | Qt::AlignTop);
}

QMargins ChatBubble::padding() const { return _spec.padding.value_or(defaultPadding(_spec.clipper)); }

QWidget* ChatBubble::shapeLayer() const { return _shape; }

QPainterPath ChatBubble::outline() const { return _shape->outline(); }

void ChatBubble::paintEvent(QPaintEvent*) {
  const double lift = elevation();
  if (lift <= 0 || _shape->size().isEmpty()) return;
  // A soft copy of the outline, a little below it.
  const int spread = int(std::ceil(lift * 2));
  if (_shadow.isNull() || _shadowSize != _shape->size()) {
    QImage shadow(_shape->size() + QSize(2 * spread, 2 * spread),
                  QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
      QPainter painter(&shadow);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.fillPath(_shape->outline().translated(spread, spread), shadowColor());
    }
    _shadow = gaussianBlur(shadow, lift / 2);
    _shadowSize = _shape->size();
  }
  QPainter painter(this);
  painter.drawImage(_shape->pos() + QPoint(-spread, -spread + int(std::lround(lift / 2))), _shadow);
}

}  // namespace mervo
