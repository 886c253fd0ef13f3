/*
 * Paints a chat's background picture and the strip of pinned cards that lies over it. Both scale
 * the picture to cover their area and fall back to a plain fill without one; the strip also tints
 * and blurs it and keeps the result until its pixel size changes. The strip mirrors the horizontal
 * scroll bar of its scroll area in a bar of its own, and refits that bar and the cards' width when
 * it is resized.
 */
#include "ui/chat_stream/chat_background.h"

#include "ui/kernel/blur.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
#include <QScrollBar>

namespace mervo {

namespace {

// `image` scaled to cover `area`, centred.
void drawCovering(QPainter& painter, const QImage& image, const QRect& area) {
  // Expanding keeps the proportions and lets one side overhang: a 400x200 image over a 100x100
  // area becomes 200x100 and starts at x -50, so both ends are cut equally.
  const QSize scaled = image.size().scaled(area.size(), Qt::KeepAspectRatioByExpanding);
  painter.drawImage(QRect(QPoint(area.x() + (area.width() - scaled.width()) / 2,
                                 area.y() + (area.height() - scaled.height()) / 2),
                          scaled),
                    image);
}

}  // namespace

ChatBackgroundView::ChatBackgroundView(QImage image, bool darken, QColor fill, QWidget* parent)
    : QWidget(parent), _image(std::move(image)), _darken(darken), _fill(fill) {}

void ChatBackgroundView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (_image.isNull()) {
    painter.fillRect(rect(), _fill);
    return;
  }
  // Scaled to cover, centred; darkened with black at 0.4.
  drawCovering(painter, _image, rect());
  if (_darken) painter.fillRect(rect(), QColor(0, 0, 0, 102));
}

PinnedStripBackdrop::PinnedStripBackdrop(QImage image, bool darkMode, QColor fill, QColor divider,
                                         QWidget* parent)
    : QWidget(parent),
      _image(std::move(image)),
      _darkMode(darkMode),
      _fill(fill),
      _divider(divider) {}

// The cache is checked by pixel size alone (400x60 at ratio 2 is 800x120), so code that changes
// the picture or the mode must also clear _ground.
const QImage& PinnedStripBackdrop::ground() {
  const double ratio = devicePixelRatioF();
  const QSize pixels = (QSizeF(size()) * ratio).toSize();
  if (_image.isNull() || pixels.isEmpty()) {
    _ground = QImage();
    return _ground;
  }
  if (_ground.size() == pixels) return _ground;
  // The strip does not move over its picture: one blur per size, not per frame.
  QImage composed(pixels, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined content, which would show through a picture with transparent parts.
  composed.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image is blurred.
    QPainter painter(&composed);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawCovering(painter, _image, composed.rect());
    // Tints only where the picture has pixels; transparent parts stay transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(composed.rect(),
                     _darkMode ? QColor(0, 0, 0, 102) : QColor(255, 255, 255, 102));
  }
  // The image is in device pixels, so sigma grows with the ratio to keep the blur equally wide on
  // screen.
  _ground = gaussianBlur(composed, kBlurSigma * ratio);
  _ground.setDevicePixelRatio(ratio);
  return _ground;
}

void PinnedStripBackdrop::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (_image.isNull()) {
    painter.fillRect(rect(), _fill);
    painter.fillRect(QRectF(0, height() - 1.5, width(), 1.5), _divider);
    return;
  }
  painter.drawImage(QPointF(0, 0), ground());
}

void PinnedStripBackdrop::setScroller(QAbstractScrollArea* area, int thickness) {
  _area = area;
  _barThickness = thickness;
  if (!_bar) {
    _bar = new QScrollBar(Qt::Horizontal, this);
    _bar->setObjectName(QStringLiteral("pinnedStripScrollBar"));
  }
  QScrollBar* inner = area->horizontalScrollBar();
  const auto follow = [bar = _bar, inner] {
    // The range goes first, because setValue() clamps to the range in force.
    bar->setRange(inner->minimum(), inner->maximum());
    bar->setPageStep(inner->pageStep());
    bar->setSingleStep(inner->singleStep());
    bar->setValue(inner->value());
    bar->setVisible(inner->maximum() > inner->minimum());
  };
  connect(inner, &QScrollBar::rangeChanged, _bar, follow);
  // The two bars drive each other without looping: setValue() emits nothing when the value is
  // already the same.
  connect(inner, &QScrollBar::valueChanged, _bar, &QScrollBar::setValue);
  connect(_bar, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
  area->installEventFilter(this);
  follow();
  placeBar();
}

void PinnedStripBackdrop::placeBar() {
  if (!_bar || !_area) return;
  const QRect area = _area->geometry();
  // The area's geometry is in its parent's coordinates, so the area must be a direct child of the
  // strip. QRect::bottom() is y + height - 1, hence the + 1: an area at y 10 with height 60 and a
  // bar of 8 puts the bar at y 62.
  _bar->setGeometry(area.x(), area.bottom() + 1 - _barThickness, area.width(), _barThickness);
  _bar->raise();
}

void PinnedStripBackdrop::setCards(QList<QWidget*> cards, std::function<int(int)> cardWidth) {
  _cards.clear();
  // Held as QPointers, so cards deleted later are skipped when sizing.
  for (QWidget* card : cards) _cards << card;
  _cardWidth = std::move(cardWidth);
  sizeCards();
}

void PinnedStripBackdrop::sizeCards() {
  if (!_cardWidth) return;
  // The width follows the whole window, not the strip.
  const int width = _cardWidth(window()->width());
  for (const QPointer<QWidget>& card : _cards) {
    if (card && card->width() != width) card->setFixedWidth(width);
  }
}

void PinnedStripBackdrop::resizeEvent(QResizeEvent*) {
  sizeCards();
  placeBar();
}

bool PinnedStripBackdrop::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _area && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
    placeBar();
  }
  // The event is only observed; the area still handles it.
  return QWidget::eventFilter(watched, event);
}

}  // namespace mervo
