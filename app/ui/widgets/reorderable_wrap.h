// A wrapping row of tiles that a drag reorders at once, without a long press first. The other
// tiles make room while a tile is dragged, and every move glides over 200 ms of the clock.
#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <chrono>
#include <functional>

namespace mervo {

class ClockAnimation;

class ReorderableWrap : public QWidget {
  Q_OBJECT

 public:
  // The places of `count` tiles in a row `width` wide, in order; the lowest edge is the height.
  using Places = std::function<QList<QRect>(int width, int count)>;
  static constexpr std::chrono::milliseconds kMoveDuration{200};

  explicit ReorderableWrap(Places places, QWidget* parent = nullptr);

  void addTile(QWidget* tile);
  const QList<QWidget*>& tileWidgets() const { return _tiles; }
  // Told the old and the new index when a dragged tile is dropped at another place.
  void setOnReorder(std::function<void(int from, int to)> onReorder) {
    _onReorder = std::move(onReorder);
  }
  // The index a tile dropped with its centre at `point` goes to.
  int dropIndexAt(QPoint point) const;
  bool isMoving() const;
  // A tile is pressed (and may be dragged).
  bool isHeld() const { return _pressed != nullptr; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  // Runs before the tiles are placed at a new width, to size them.
  virtual void prepareTiles(int width) { Q_UNUSED(width); }
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Places the tiles of `order` (the dragged one excepted while it is held), gliding there.
  void placeTiles(const QList<QWidget*>& order, bool animated);

  Places _places;
  QList<QWidget*> _tiles;
  std::function<void(int, int)> _onReorder;
  QPointer<QWidget> _pressed;
  QPoint _pressAt;
  QPoint _grabOffset;
  bool _dragging = false;
  int _hoverIndex = -1;
  ClockAnimation* _moves = nullptr;
  QList<QPointer<QWidget>> _moving;
  QList<QRect> _movingFrom;
  QList<QRect> _movingTo;
};

}  // namespace mervo
