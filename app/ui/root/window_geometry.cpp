/*
 * Turns stored window geometry into a size and position that fit the screen. `windowOptionsFrom()`
 * reads the wishes, `placeWindow()` does the arithmetic without touching a window, and
 * `applyPlacement()` carries out the result. `placeWindowOnScreen()` starts from given options,
 * while `keepWindowOnScreen()` feeds the window's present geometry through the same calculation
 * once the real frame is known.
 */
#include "ui/root/window_geometry.h"

#include "middleware/preferences/preferences_manager.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace mervo {

namespace {
class PreferenceDoubles : public DoublePreferences {
 public:
  std::optional<double> getDouble(const QString& key) const override {
    return PreferencesManager::instance().getDouble(key);
  }
  // The key is taken by value so that it lives in the coroutine for as long as the write is
  // pending.
  QCoro::Task<bool> setDouble(QString key, double value) override {
    const bool stored = co_await PreferencesManager::instance().setDouble(key, value);
    co_return stored;
  }
};
}  // namespace

// Built on the first call and kept until the process ends, so callers may hold on to its address.
DoublePreferences& applicationDoublePreferences() {
  static PreferenceDoubles preferences;
  return preferences;
}

// Each missing side falls back on its own: a stored width of 1200 without a height gives 1200 x
// 1024. A position with one coordinate missing is dropped whole.
WindowOptions windowOptionsFrom(const DoublePreferences& preferences) {
  WindowOptions options;
  options.size = QSizeF(preferences.getDouble(kWindowWidth).value_or(1536),
                        preferences.getDouble(kWindowHeight).value_or(1024));
  const auto dx = preferences.getDouble(kWindowDx);
  const auto dy = preferences.getDouble(kWindowDy);
  if (dx && dy) options.position = QPointF(*dx, *dy);
  return options;
}

namespace {
// A coordinate that keeps [start, start + length) inside [low, high); the low edge wins when
// the length exceeds the room, so the title bar stays reachable.
int clampedEdge(int start, int length, int low, int high) {
  // With an area from 0 to 1920, a length of 800 starting at 1500 moves to 1120. A length of 2000
  // would give -80, which the outer `max` lifts to 0.
  return std::max(low, std::min(start, high - length));
}

int logicalPixels(double value) {
  // A stored edge may be anything a file holds; out-of-range values count as the area's edge.
  if (!std::isfinite(value)) return 0;
  // The clamp has to come before the cast, because converting a double beyond the range of `int`
  // is undefined. The bound also leaves room for adding sizes and margins without overflow.
  return static_cast<int>(std::clamp(std::round(value), -1.0e6, 1.0e6));
}
}  // namespace

// For example, 1536 x 1024 in an area of 1366 x 728 with margins of 8 at the sides, 31 above and 8
// below: the room is 1350 x 689, which becomes the size, and the frame then fills the area
// exactly. The minimum of 768 x 512 fits and stays.
WindowPlacement placeWindow(const WindowOptions& options, const QRect& available,
                            const QMargins& frame) {
  // At least 1, since `std::clamp` requires an upper bound that is not below the lower one, even
  // when the frame is larger than the area.
  const int roomWidth = std::max(1, available.width() - frame.left() - frame.right());
  const int roomHeight = std::max(1, available.height() - frame.top() - frame.bottom());
  const auto fitted = [&](const QSizeF& wanted) {
    return QSize(std::clamp(logicalPixels(wanted.width()), 1, roomWidth),
                 std::clamp(logicalPixels(wanted.height()), 1, roomHeight));
  };
  WindowPlacement placement;
  placement.size = fitted(options.size);
  placement.minimumSize = fitted(options.minimumSize);
  const QSize outer(placement.size.width() + frame.left() + frame.right(),
                    placement.size.height() + frame.top() + frame.bottom());
  QPoint topLeft;
  if (options.position) {
    topLeft = QPoint(logicalPixels(options.position->x()), logicalPixels(options.position->y()));
  } else {
    QRect centred(QPoint(), outer);
    centred.moveCenter(available.center());
    topLeft = centred.topLeft();
  }
  // Computed from the width, because `QRect::right()` and `bottom()` return the last pixel inside,
  // one less than the edge needed here.
  const int right = available.x() + available.width();
  const int bottom = available.y() + available.height();
  placement.frameTopLeft = QPoint(clampedEdge(topLeft.x(), outer.width(), available.x(), right),
                                  clampedEdge(topLeft.y(), outer.height(), available.y(), bottom));
  return placement;
}

}  // namespace mervo

namespace mervo {

namespace {
// Before the window is first shown Qt does not know its frame, and these margins come out as zero.
// That is why the placement is repeated by `keepWindowOnScreen()`.
QMargins frameMarginsOf(const QWidget* window) {
  const QRect frame = window->frameGeometry();
  const QRect inner = window->geometry();
  return QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                  frame.right() - inner.right(), frame.bottom() - inner.bottom());
}

void applyPlacement(QWidget* window, const WindowPlacement& placement) {
  // The minimum goes first: a larger old minimum would stop the resize from reaching a smaller
  // size.
  window->setMinimumSize(placement.minimumSize);
  if (window->size() != placement.size) window->resize(placement.size);
  if (window->frameGeometry().topLeft() != placement.frameTopLeft) {
    window->move(placement.frameTopLeft);
  }
}
}  // namespace

void placeWindowOnScreen(QWidget* window, const WindowOptions& options) {
  QScreen* screen = nullptr;
  // `screenAt()` gives null when the position lies on no present screen, for instance after a
  // monitor was unplugged; the primary screen then takes over.
  if (options.position) screen = QGuiApplication::screenAt(options.position->toPoint());
  if (!screen) screen = QGuiApplication::primaryScreen();
  // Without a screen there is no area to fit into, so the options are applied as they are.
  if (!screen) {
    window->setMinimumSize(options.minimumSize.toSize());
    window->resize(options.size.toSize());
    if (options.position) window->move(options.position->toPoint());
    return;
  }
  applyPlacement(window, placeWindow(options, screen->availableGeometry(), frameMarginsOf(window)));
}

void keepWindowOnScreen(QWidget* window) {
  if (!window->isVisible() || window->isMaximized() || window->isFullScreen()) return;
  QScreen* screen = window->screen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  if (available.contains(window->frameGeometry())) return;
  // The present size and position serve as the wishes, so the window changes no more than it must:
  // one reaching 100 pixels past the right edge moves left by 100 and keeps its size if that fits.
  WindowOptions options;
  options.size = QSizeF(window->size());
  options.minimumSize = QSizeF(window->minimumSize());
  options.position = QPointF(window->frameGeometry().topLeft());
  applyPlacement(window, placeWindow(options, available, frameMarginsOf(window)));
}

}  // namespace mervo
