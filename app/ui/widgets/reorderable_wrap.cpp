/*
 * Places tiles where a caller-supplied function puts them and lets the mouse reorder them. An
 * event filter on each tile turns press, move and release into a drag: the tile follows the
 * pointer, the others glide to a trial order, and the drop commits that order and reports it.
 * Placement goes through placeTiles, which either sets geometries at once or hands them to one
 * shared animation.
 */
#include "ui/widgets/reorderable_wrap.h"

#include "ui/kernel/clock_animation.h"

#include <QApplication>
#include <QMouseEvent>

namespace mervo {
namespace {

// Mixes each component separately and rounds it: halfway from x 10 to x 21 is 15.5, which becomes
// 16.
QRect interpolated(const QRect& from, const QRect& to, double t) {
  auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
  return QRect(mix(from.x(), to.x()), mix(from.y(), to.y()), mix(from.width(), to.width()),
               mix(from.height(), to.height()));
}

}  // namespace

ReorderableWrap::ReorderableWrap(Places places, QWidget* parent)
    : QWidget(parent), _places(std::move(places)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  _moves = new ClockAnimation(this, kMoveDuration, [this](double t) {
    for (int i = 0; i < _moving.size(); ++i) {
      // The guarded pointer skips a tile destroyed during the glide.
      if (_moving[i]) _moving[i]->setGeometry(interpolated(_movingFrom[i], _movingTo[i], t));
    }
  });
}

void ReorderableWrap::addTile(QWidget* tile) {
  tile->setParent(this);
  tile->installEventFilter(this);
  _tiles << tile;
  placeTiles(_tiles, false);
}

int ReorderableWrap::heightForWidth(int width) const {
  if (_tiles.isEmpty()) return 0;
  const QList<QRect> places = _places(width, int(_tiles.size()));
  int bottom = 0;
  // QRect::bottom() is the last row inside, so a place at y 0 with height 40 has bottom 39 and
  // needs height 40.
  for (const QRect& place : places) bottom = std::max(bottom, place.bottom() + 1);
  return bottom;
}

QSize ReorderableWrap::sizeHint() const {
  return {400, heightForWidth(400)};
}

bool ReorderableWrap::isMoving() const {
  return _moves->isRunning();
}

void ReorderableWrap::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeTiles(_tiles, false);
}

int ReorderableWrap::dropIndexAt(QPoint point) const {
  const QList<QRect> places = _places(width(), int(_tiles.size()));
  int best = 0;
  qint64 bestDistance = -1;
  for (int i = 0; i < places.size(); ++i) {
    const QPoint d = places[i].center() - point;
    const qint64 distance = qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
    // The strict comparison lets the lower index win a tie. Without places the result stays 0.
    if (bestDistance < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

void ReorderableWrap::placeTiles(const QList<QWidget*>& order, bool animated) {
  prepareTiles(width());
  const QList<QRect> places = _places(width(), int(order.size()));
  // The animation's callback reads the three lists by index, so the previous move is brought to
  // its end before they are cleared.
  _moves->jumpTo(1.0);
  _moving.clear();
  _movingFrom.clear();
  _movingTo.clear();
  for (int i = 0; i < order.size() && i < places.size(); ++i) {
    QWidget* tile = order[i];
    // The dragged tile keeps following the pointer while its place in the order stays open as a
    // gap.
    if (_dragging && tile == _pressed) continue;
    tile->show();
    if (!animated || tile->geometry() == places[i]) {
      tile->setGeometry(places[i]);
      continue;
    }
    _moving << tile;
    _movingFrom << tile->geometry();
    _movingTo << places[i];
  }
  if (!_moving.isEmpty()) _moves->start(0.0, 1.0);
  // A different order or count can change the height needed at this width.
  updateGeometry();
}

bool ReorderableWrap::eventFilter(QObject* watched, QEvent* event) {
  auto* tile = qobject_cast<QWidget*>(watched);
  if (!tile || !_tiles.contains(tile)) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* press = static_cast<QMouseEvent*>(event);
      if (press->button() == Qt::LeftButton) {
        _pressed = tile;
        // Kept in the parent's coordinates, because the tile's own coordinates shift as it is
        // dragged.
        _pressAt = tile->mapToParent(press->position().toPoint());
        _grabOffset = press->position().toPoint();
        _dragging = false;
        _hoverIndex = int(_tiles.indexOf(tile));
      }
      break;
    }
    case QEvent::MouseMove: {
      auto* move = static_cast<QMouseEvent*>(event);
      if (_pressed != tile || !(move->buttons() & Qt::LeftButton)) break;
      const QPoint at = tile->mapToParent(move->position().toPoint());
      // Below the platform's drag distance the press still counts as a tap, and the tile receives
      // its events unchanged.
      if (!_dragging && (at - _pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        _dragging = true;
        tile->raise();
      }
      if (!_dragging) break;
      tile->move(at - _grabOffset);
      const int hover = dropIndexAt(tile->geometry().center());
      if (hover != _hoverIndex) {
        // The others make room where the tile would land.
        _hoverIndex = hover;
        // A trial copy; `_tiles` keeps the old order until the drop. With A, B, C and A held over
        // index 2, the copy is B, C, A.
        QList<QWidget*> order = _tiles;
        order.move(order.indexOf(tile), hover);
        placeTiles(order, true);
      }
      return true;
    }
    case QEvent::MouseButtonRelease: {
      if (_pressed != tile || !_dragging) break;
      const int from = int(_tiles.indexOf(tile));
      const int to = dropIndexAt(tile->geometry().center());
      // Cleared before placeTiles, which would otherwise skip the dropped tile and leave it where
      // the pointer let go.
      _dragging = false;
      _pressed = nullptr;
      _tiles.move(from, to);
      placeTiles(_tiles, true);
      // Called after the list has its new order, so the callback already finds the tile at `to`.
      if (from != to && _onReorder) _onReorder(from, to);
      return true;  // a drop is not a tap
    }
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace mervo
