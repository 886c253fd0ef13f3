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
  if (_timer) return;
  _timer = GuardedTimer::periodic(this, std::chrono::milliseconds(50), [this] {
    _angle = (_angle + 18) % 360;
    update();
  });
}

void CircularProgress::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Only a shown indicator turns.
  delete _timer;
  _timer = nullptr;
}

void CircularProgress::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(_color.value_or(PlatformTheme::instance().themeOf(this).schemePrimary));
  pen.setWidthF(_stroke);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  const double inset = _stroke / 2 + 1;
  const QRectF arc = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
  painter.drawArc(arc, -_angle * 16, 270 * 16);
}

}  // namespace mervo
