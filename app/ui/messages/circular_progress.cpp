/*
 * Draws a three-quarter arc that turns 12 degrees every 40 ms, so a full turn takes 30 ticks,
 * about 1.2 s. The timer runs from show to hide, and the angle is kept in between.
 */
#include "ui/messages/circular_progress.h"

#include "ui/theme/platform_theme.h"

#include <QPainter>
#include <QTimer>

namespace mervo {

CircularProgressView::CircularProgressView(double strokeWidth, int side, QWidget* parent)
    : QWidget(parent), _strokeWidth(strokeWidth), _timer(new QTimer(this)) {
  setObjectName(QStringLiteral("circularProgress"));
  setFixedSize(side, side);
  _timer->setInterval(40);
  QObject::connect(_timer, &QTimer::timeout, this, [this] {
    _angle = (_angle + 12) % 360;
    update();
  });
}

void CircularProgressView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A pen paints half its width outside its path; with the extra pixel for antialiasing, a width
  // of 4 gives an inset of 3.
  const double inset = _strokeWidth / 2 + 1;
  const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
  QPen pen(PlatformTheme::instance().themeOf(this).schemePrimary, _strokeWidth);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  // drawArc counts sixteenths of a degree, counter-clockwise when positive, so the minus sign
  // turns the arc clockwise.
  painter.drawArc(box, -_angle * 16, 270 * 16);
}

void CircularProgressView::showEvent(QShowEvent* event) {
  _timer->start();
  QWidget::showEvent(event);
}

void CircularProgressView::hideEvent(QHideEvent* event) {
  _timer->stop();
  QWidget::hideEvent(event);
}

}  // namespace mervo
