#include "ui/widgets/chat_bubble/chat_bubble.h"

#include "ui/kernel/blur.h"
#include "ui/widgets/banded_fill.h"
#include "ui/widgets/chat_bubble/bubble_outline.h"

#include <QBackingStore>
#include <QGraphicsEffect>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QVBoxLayout>

#include <cmath>
#include <vector>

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
  // The tiles of the content where the outline covers it partly, with that coverage: only there
  // does the clip change what the content paints.
  struct EdgeTile {
    QRect rect;
    QImage coverage;  // alpha only
  };
  struct Coverage {
    QSize content;
    QPoint at;
    QSize shape;
    bool known = false;
    std::vector<EdgeTile> edge;
  };

  const Coverage& coverage();
  bool drawInPlace(QPainter* painter);
  void drawThroughPixmap(QPainter* painter);

  QPointer<ChatBubbleShape> _shape;
  QPointer<QWidget> _content;
  Coverage _coverage;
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
  if (!drawInPlace(painter)) drawThroughPixmap(painter);
}

const OutlineClipEffect::Coverage& OutlineClipEffect::coverage() {
  const QSize content = _content->size();
  const QPoint at = _content->pos();
  const QSize shape = _shape->size();
  if (_coverage.known && _coverage.content == content && _coverage.at == at &&
      _coverage.shape == shape)
    return _coverage;
  QImage mask(content, QImage::Format_Alpha8);
  mask.fill(0);
  {
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    fillPathInBands(painter, _shape->outline().translated(-QPointF(at)), Qt::black);
  }
  Coverage made{content, at, shape, true, {}};
  constexpr int kTile = 16;
  for (int top = 0; top < content.height(); top += kTile) {
    for (int left = 0; left < content.width(); left += kTile) {
      const QRect tile = QRect(left, top, kTile, kTile) & mask.rect();
      bool partial = false;
      for (int y = tile.top(); y <= tile.bottom() && !partial; ++y) {
        const uchar* line = mask.constScanLine(y);
        for (int x = tile.left(); x <= tile.right() && !partial; ++x) partial = line[x] != 255;
      }
      if (partial) made.edge.push_back({tile, mask.copy(tile)});
    }
  }
  _coverage = std::move(made);
  return _coverage;
}

// Painting the content into a pixmap of its own goes through QWidget::render, which first
// settles pending moves and resizes over the whole window: at every frame of a scroll. On a
// raster image the content is painted in place instead, and only the tiles along the outline
// are blended with what lay under them: content x coverage + under x (1 - coverage), the same
// as painting the content's pixmap through the anti-aliased outline.
bool OutlineClipEffect::drawInPlace(QPainter* painter) {
  QPaintDevice* device = painter->device();
  const QTransform toDevice = painter->deviceTransform();
  if (!device || device->devType() != QInternal::Image ||
      toDevice.type() > QTransform::TxTranslate || toDevice.dx() != std::round(toDevice.dx()) ||
      toDevice.dy() != std::round(toDevice.dy()))
    return false;
  auto* target = static_cast<QImage*>(device);
  // The blend below reads and writes premultiplied (or opaque) pixels.
  if (target->format() != QImage::Format_RGB32 &&
      target->format() != QImage::Format_ARGB32_Premultiplied)
    return false;
  // Only the window's own backing store: there Qt begins a painter for this content alone, which
  // may be ended and begun again. A painter shared by QWidget::render is its caller's to keep.
  QBackingStore* store = _content->window()->backingStore();
  if (!store || store->paintDevice() != device) return false;
  QPaintEngine* engine = painter->paintEngine();
  const QRegion exposed = engine ? engine->systemClip() : QRegion();
  if (exposed.isEmpty()) return false;
  const QPoint origin(int(toDevice.dx()), int(toDevice.dy()));
  const Coverage& cover = coverage();
  // What lay under the edge tiles, where this paint reaches them (device coordinates).
  struct Under {
    QRect rect;
    QImage pixels;
    const EdgeTile* tile;
  };
  std::vector<Under> under;
  for (const EdgeTile& tile : cover.edge) {
    const QRegion reached = exposed & (tile.rect.translated(origin) & target->rect());
    for (const QRect& rect : reached) under.push_back({rect, target->copy(rect), &tile});
  }
  // The content's widgets begin painters of their own on the image, which takes one at a time.
  const QTransform transform = painter->worldTransform();
  painter->end();
  drawSource(painter);
  for (const Under& part : under) {
    for (int y = 0; y < part.rect.height(); ++y) {
      const int row = part.rect.top() + y;
      auto* out = reinterpret_cast<QRgb*>(target->scanLine(row)) + part.rect.left();
      const auto* was = reinterpret_cast<const QRgb*>(part.pixels.constScanLine(y));
      const QPoint inTile = part.rect.topLeft() - origin - part.tile->rect.topLeft();
      const uchar* mask = part.tile->coverage.constScanLine(inTile.y() + y) + inTile.x();
      for (int x = 0; x < part.rect.width(); ++x) {
        const int a = mask[x];
        if (a == 255) continue;
        const QRgb now = out[x];
        const QRgb then = was[x];
        const auto mix = [a](int over, int below) {
          return (over * a + below * (255 - a) + 127) / 255;
        };
        out[x] = qRgba(mix(qRed(now), qRed(then)), mix(qGreen(now), qGreen(then)),
                       mix(qBlue(now), qBlue(then)), mix(qAlpha(now), qAlpha(then)));
      }
    }
  }
  // Begun again for Qt to end, as it was.
  if (painter->begin(target)) {
    painter->setWorldTransform(transform);
    painter->setClipRegion(exposed.translated(-origin));
  }
  return true;
}

void OutlineClipEffect::drawThroughPixmap(QPainter* painter) {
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

QMargins ChatBubble::padding() const {
  return _spec.padding.value_or(defaultPadding(_spec.clipper));
}

QWidget* ChatBubble::shapeLayer() const {
  return _shape;
}

QPainterPath ChatBubble::outline() const {
  return _shape->outline();
}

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
