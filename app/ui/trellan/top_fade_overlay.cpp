/*
 * Paints a fading band and keeps it on top of its parent's other children. It watches the parent's
 * events and places itself again when the parent's size, children or layout change. Mouse events
 * pass through to whatever lies beneath.
 */
#include "ui/trellan/top_fade_overlay.h"

#include "ui/theme/platform_theme.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

namespace mervo::trellan {

TopFadeOverlay::TopFadeOverlay(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("topFadeOverlay"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The parent is used unchecked here, so it must not be null.
  parent->installEventFilter(this);
  place();
}

void TopFadeOverlay::place() {
  if (!parentWidget()) return;
  setGeometry(0, 0, parentWidget()->width(), kHeight);
  raise();
}

bool TopFadeOverlay::eventFilter(QObject* watched, QEvent* event) {
  // A newly added child would otherwise lie above the band until the next resize.
  if (watched == parentWidget() &&
      (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded ||
       event->type() == QEvent::LayoutRequest)) {
    place();
  }
  return QWidget::eventFilter(watched, event);
}

void TopFadeOverlay::paintEvent(QPaintEvent*) {
  const QColor background = PlatformTheme::instance().themeOf(this).pageBackground;
  QColor clear = background;
  clear.setAlpha(0);
  QLinearGradient gradient(0, 0, 0, height());
  gradient.setColorAt(0, background);
  // The first tenth stays solid, 4.8 of the 48 pixels, before the fade begins.
  gradient.setColorAt(0.1, background);
  gradient.setColorAt(1, clear);
  QPainter painter(this);
  painter.fillRect(rect(), gradient);
}

}  // namespace mervo::trellan
