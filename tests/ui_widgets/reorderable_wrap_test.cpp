/*
 * Drags one of four tiles with synthetic mouse events over a fixed three-column grid, so every
 * expected rectangle can be worked out by hand. Press and move start the glide, advancing the
 * fixture's time plays it, and only the release reports a reorder.
 */
#include "ui/widgets/reorderable_wrap.h"
#include "support/ui/ui_fixture.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace mervo {
namespace {

// Three 50 x 50 places a row, 10 apart.
QList<QRect> gridPlaces(int, int count) {
  QList<QRect> places;
  for (int i = 0; i < count; ++i) places << QRect((i % 3) * 60, (i / 3) * 60, 50, 50);
  return places;
}

// Takes the point in the parent's coordinates, so a test can name a place in the wrap wherever the
// tile has moved to. sendEvent delivers synchronously: the tile has handled the event on return.
void mouse(QWidget* tile, QEvent::Type type, QPoint inParent, Qt::MouseButtons buttons) {
  const QPointF at = tile->mapFromParent(inParent);
  QMouseEvent event(type, at, tile->mapToGlobal(at),
                    type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                    Qt::NoModifier);
  QApplication::sendEvent(tile, &event);
}

TEST(ReorderableWrapTest, ADraggedTileMakesTheOthersGlideAndItsDropReorders) {
  test::UiFixture ui(300, 200);
  ReorderableWrap wrap(gridPlaces, &ui.window);
  wrap.resize(300, 200);
  QList<QWidget*> tiles;
  for (int i = 0; i < 4; ++i) {
    tiles << new QWidget;
    wrap.addTile(tiles.back());
  }
  // Four tiles need two lines; the second starts at 60 and is 50 high, hence 110.
  EXPECT_EQ(wrap.heightForWidth(300), 110);
  std::vector<std::pair<int, int>> reorders;
  wrap.setOnReorder([&](int from, int to) { reorders.emplace_back(from, to); });

  // The fourth tile (second line) is held over the first place: the others step aside.
  QWidget* last = tiles[3];
  mouse(last, QEvent::MouseButtonPress, {25, 85}, Qt::LeftButton);
  mouse(last, QEvent::MouseMove, {25, 30}, Qt::LeftButton);
  EXPECT_TRUE(wrap.isMoving());
  ui.advance(std::chrono::milliseconds(100));
  const QRect halfway = tiles[0]->geometry();
  EXPECT_GT(halfway.x(), 0);
  EXPECT_LT(halfway.x(), 60);
  ui.advance(ReorderableWrap::kMoveDuration);
  EXPECT_FALSE(wrap.isMoving());
  EXPECT_EQ(tiles[0]->geometry(), QRect(60, 0, 50, 50));
  // Tiles 0 to 2 each move one place on, so tile 2 wraps from (120, 0) to the start of the second
  // line.
  EXPECT_EQ(tiles[2]->geometry(), QRect(0, 60, 50, 50));
  EXPECT_TRUE(reorders.empty()) << "nothing is reordered before the drop";

  mouse(last, QEvent::MouseButtonRelease, {25, 30}, Qt::NoButton);
  EXPECT_EQ(reorders, (std::vector<std::pair<int, int>>{{3, 0}}));
  EXPECT_EQ(wrap.tileWidgets().front(), last);
  ui.advance(ReorderableWrap::kMoveDuration);
  EXPECT_EQ(last->geometry(), QRect(0, 0, 50, 50)) << "the dropped tile glides into its place";

  // A press without movement is a tap: no reorder.
  mouse(tiles[1], QEvent::MouseButtonPress, {85, 25}, Qt::LeftButton);
  mouse(tiles[1], QEvent::MouseButtonRelease, {85, 25}, Qt::NoButton);
  EXPECT_EQ(reorders.size(), 1u);
}

}  // namespace
}  // namespace mervo
