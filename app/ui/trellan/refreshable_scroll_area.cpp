/*
 * Turns upward scrolling at the top of the list into a pull that triggers a refresh. Drags and
 * wheel steps both feed pull(), which adds up the distance and calls the action once when the
 * threshold is reached. endPull() clears the sum and arms the next pull; it runs on mouse press
 * and release, on other wheel movement and after the wheel has rested.
 */
#include "ui/trellan/refreshable_scroll_area.h"

#include "ui/kernel/guarded_timer.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace mervo::trellan {

namespace {
// A wheel pull ends when the wheel rests this long.
constexpr std::chrono::milliseconds kWheelRest(300);
}  // namespace

RefreshableScrollArea::RefreshableScrollArea(QWidget* parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("refreshableList"));
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setFocusPolicy(Qt::StrongFocus);
}

// Content too short to scroll has an empty range and so counts as being at the top.
bool RefreshableScrollArea::atTop() const {
  return verticalScrollBar()->value() <= verticalScrollBar()->minimum();
}

void RefreshableScrollArea::refresh() {
  if (_onRefresh) _onRefresh();
}

void RefreshableScrollArea::pull(int distance) {
  if (distance <= 0 || !atTop()) return;
  _overscroll += distance;
  // With the threshold at 80, pulls of 50 and 40 sum to 90 and refresh; a further 30 does not. The
  // flag is set before the call, so an action that pulls again cannot fire twice.
  if (!_fired && _overscroll >= _threshold) {
    _fired = true;
    refresh();
  }
}

void RefreshableScrollArea::endPull() {
  _overscroll = 0;
  _fired = false;
}

void RefreshableScrollArea::wheelEvent(QWheelEvent* event) {
  // Touchpads that report pixels are taken as they are; a usual wheel notch of 120 counts as 60,
  // so two notches pass the default threshold.
  const int dy =
      event->pixelDelta().isNull() ? event->angleDelta().y() / 2 : event->pixelDelta().y();
  if (dy > 0 && atTop()) {
    pull(dy);
    // Each step outdates the timers of earlier ones, so only the timer of the last step ends the
    // pull.
    const quint64 generation = ++_wheelGeneration;
    GuardedTimer::singleShot(this, kWheelRest, [this, generation] {
      if (generation == _wheelGeneration) endPull();
    });
    event->accept();
    return;
  }
  endPull();
  QScrollArea::wheelEvent(event);
}

void RefreshableScrollArea::keyPressEvent(QKeyEvent* event) {
  // F5 refreshes at any scroll position and leaves the pull's sum alone.
  if (event->key() == Qt::Key_F5) {
    refresh();
    event->accept();
    return;
  }
  QScrollArea::keyPressEvent(event);
}

bool RefreshableScrollArea::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton) {
        _dragging = true;
        _dragStartY = static_cast<int>(mouse->position().y());
        endPull();
      }
      break;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (_dragging && atTop()) {
        const int y = static_cast<int>(mouse->position().y());
        // pull() takes increments, so what is already counted is subtracted: from a start at 100,
        // a move to 130 adds 30 and one to 150 adds 20. Moving back up gives a negative value and
        // leaves the sum unchanged.
        const int distance = y - _dragStartY - _overscroll;
        if (distance > 0) pull(distance);
      }
      break;
    }
    case QEvent::MouseButtonRelease:
      _dragging = false;
      endPull();
      break;
    default:
      break;
  }
  return QScrollArea::viewportEvent(event);
}

}  // namespace mervo::trellan
