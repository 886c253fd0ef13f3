/*
 * Paints a three-quarter arc and turns it with a timer that exists only between the show and hide
 * events. Each timer step advances the angle and requests a repaint, which reads that angle.
 */
#include "ui/shared/circular_progress.h"

#include "ui/kernel/guarded_timer.h"
#include "ui/theme/platform_theme.h"

#include <QPainter>

namespace mervo {

CircularProgress::CircularProgress(int diameter, double strokeWidth, QWidget* parent)
    : QWidget(parent), _stroke(strokeWidth) {
  setObjectName(QStringLiteral("circularProgress"));
  setFixedSize(diameter, diameter);
}

void CircularProgress::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A repeated show event must not start a second timer, which would double the speed.
  if (_timer) return;
  _timer = GuardedTimer::periodic(this, kTurningArcStep, [this] {
    // Twenty steps of 18 degrees at 50 ms make one turn a second; 342 + 18 wraps to 0.
    _angle = (_angle + kTurningArcStepDegrees) % 360;
    update();
  });
}

void CircularProgress::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Only a shown indicator turns.
  delete _timer;
  _timer = nullptr;
}

void paintTurningArc(QPainter& painter, const QRectF& box, double strokeWidth, const QColor& color,
                     int angle) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(color);
  pen.setWidthF(strokeWidth);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  // Half the pen lies outside the arc's line, so a stroke of 4 needs an inset of 3.
  const double inset = strokeWidth / 2 + 1;
  // Qt counts in sixteenths of a degree, anticlockwise; the negated start makes the arc turn
  // clockwise.
  painter.drawArc(box.adjusted(inset, inset, -inset, -inset), -angle * 16, 270 * 16);
  painter.restore();
}

void CircularProgress::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintTurningArc(painter, QRectF(rect()), _stroke,
                  _color.value_or(PlatformTheme::instance().themeOf(this).schemePrimary), _angle);
}

}  // namespace mervo
