#include "ui/widgets/virtual_list.h"

#include "support/fake_clock.h"
#include "support/ui/event_counter.h"
#include "ui/widgets/slidable_row.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace mervo::virtual_list_test {
namespace {

using namespace std::chrono_literals;

// Rows of a height given per index, recording what was built.
class VirtualListTest : public ::testing::Test {
 protected:
  std::unique_ptr<VirtualListView> makeList(VirtualListDirection direction, int count,
                                            int width = 400, int height = 600) {
    auto list = std::make_unique<VirtualListView>(direction);
    list->resize(width, height);
    list->setRowBuilder([this](int index) {
      built.push_back(index);
      auto* row = new QLabel(QString::number(index));
      row->setObjectName(QStringLiteral("row%1").arg(index));
      row->setFixedHeight(rowHeight ? rowHeight(index) : 50);
      return row;
    });
    list->setRowCount(count);
    list->show();
    QApplication::processEvents();
    return list;
  }
  // Where the row's near edge sits, from the edge index 0 stands at.
  static int fromAnchor(const VirtualListView& list, int index) {
    const QWidget* row = list.rowWidget(index);
    if (!row) return -1;
    return list.direction() == VirtualListDirection::bottomUp
               ? list.viewport()->height() - row->geometry().bottom() - 1
               : row->geometry().top();
  }

  test::FakeClock clock;
  std::vector<int> built;
  std::function<int(int)> rowHeight;
};

TEST_F(VirtualListTest, AHundredThousandRowsBuildOnlyTheVisibleOnes) {
  auto list = makeList(VirtualListDirection::bottomUp, 100000);
  // 600 px of 50-px rows and the overscan: a couple of dozen rows at most.
  EXPECT_LE(list->rowsBuilt(), 20);
  EXPECT_EQ(list->createdRows().front(), 0);
  EXPECT_EQ(fromAnchor(*list, 0), 0);  // the newest row stands on the bottom edge
  EXPECT_LT(list->rowWidget(1)->geometry().top(), list->rowWidget(0)->geometry().top());
  EXPECT_EQ(list->offset(), 0);

  // Far away, where every row is still estimated.
  list->jumpTo(2'000'000);
  const auto rows = list->createdRows();
  EXPECT_LE(int(rows.size()), 20);
  EXPECT_GE(rows.front(), 2'000'000 / VirtualListView::kDefaultEstimatedRowHeight - 5);
  EXPECT_LE(list->rowsBuilt(), 40);
}

TEST_F(VirtualListTest, TopDownPutsIndexZeroAtTheTop) {
  auto list = makeList(VirtualListDirection::topDown, 50);
  EXPECT_EQ(list->rowWidget(0)->geometry().top(), 0);
  EXPECT_GT(list->rowWidget(1)->geometry().top(), list->rowWidget(0)->geometry().top());
  list->jumpTo(120);
  EXPECT_EQ(list->rowWidget(3)->geometry().top(), 30);  // 150 - 120
  EXPECT_EQ(list->verticalScrollBar()->value(), 120);
}

TEST_F(VirtualListTest, BottomUpScrollBarRunsFromTheTop) {
  auto list = makeList(VirtualListDirection::bottomUp, 50);
  const QScrollBar* bar = list->verticalScrollBar();
  EXPECT_EQ(bar->maximum(), int(list->maxOffset()));
  EXPECT_EQ(list->maxOffset(), list->leadingPosition(50) - list->viewport()->height());
  EXPECT_EQ(bar->value(), bar->maximum());  // offset 0: the bar at its bottom end
  list->verticalScrollBar()->setValue(bar->maximum() - 300);
  EXPECT_EQ(list->offset(), 300);
}

TEST_F(VirtualListTest, TheScrollBarPaintsAgainOnlyWhenItsThumbMoves) {
  auto list = makeList(VirtualListDirection::bottomUp, 100000);
  QScrollBar* bar = list->verticalScrollBar();
  ASSERT_TRUE(bar->isVisible());
  // Off the bottom edge first, where the thumb leaves the end of its track.
  list->jumpTo(24.0);
  QApplication::processEvents();
  test::EventCounter counter(QEvent::Paint);
  bar->installEventFilter(&counter);
  // Five million pixels over a track of some hundred: a few wheel steps move the thumb by less
  // than a pixel.
  for (int step = 2; step <= 4; ++step) {
    list->jumpTo(24.0 * step);
    QApplication::processEvents();
  }
  EXPECT_EQ(counter.count, 0);
  list->jumpTo(list->maxOffset() / 2);
  QApplication::processEvents();
  EXPECT_GE(counter.count, 1);
  // A shorter list: the same value, a longer thumb.
  const int before = counter.count;
  list->setRowCount(20);
  QApplication::processEvents();
  EXPECT_GT(counter.count, before);
}

TEST_F(VirtualListTest, MeasuredRowsReplaceTheEstimate) {
  rowHeight = [](int index) { return index % 2 ? 30 : 90; };
  auto list = makeList(VirtualListDirection::bottomUp, 1000);
  EXPECT_EQ(list->leadingPosition(1), 90);
  EXPECT_EQ(list->leadingPosition(2), 120);
  EXPECT_EQ(fromAnchor(*list, 3), 90 + 30 + 90);
  // Rows not made yet count at the estimate.
  EXPECT_EQ(list->leadingPosition(1000) - list->leadingPosition(999),
            VirtualListView::kDefaultEstimatedRowHeight);
}

TEST_F(VirtualListTest, VisibleRowsStayPutWhenRowsChangeBeforeThem) {
  auto list = makeList(VirtualListDirection::bottomUp, 200);
  list->jumpTo(1000);
  const int before = fromAnchor(*list, 30);
  ASSERT_GE(before, 0);
  const QWidget* row30 = list->rowWidget(30);
  // Two new rows at index 0 while scrolled away: the rows on screen do not move.
  list->insertRows(0, 2);
  EXPECT_EQ(list->rowWidget(32), row30);
  EXPECT_EQ(fromAnchor(*list, 32), before);
  list->removeRows(0, 2);
  EXPECT_EQ(list->rowWidget(30), row30);
  EXPECT_EQ(fromAnchor(*list, 30), before);

  // Resting at offset 0 the new row shows.
  list->jumpTo(0);
  list->insertRows(0, 1);
  EXPECT_EQ(list->offset(), 0);
  EXPECT_EQ(fromAnchor(*list, 0), 0);
}

TEST_F(VirtualListTest, AnimatedScrollReachesItsRowDespiteEstimates) {
  // Rows are twice the estimate: the target moves as they are measured on the way.
  rowHeight = [](int) { return 128; };
  auto list = makeList(VirtualListDirection::bottomUp, 1000);
  std::vector<double> offsets;
  QObject::connect(list.get(), &VirtualListView::offsetChanged,
                   [&](double offset) { offsets.push_back(offset); });
  bool done = false;
  list->animateToIndex(300, -500, 1500ms, QEasingCurve(QEasingCurve::OutCubic),
                       [&] { done = true; });
  clock.advance(700ms);
  EXPECT_FALSE(done);
  EXPECT_TRUE(list->isAnimating());
  clock.advance(800ms);
  EXPECT_TRUE(done);
  EXPECT_FALSE(list->isAnimating());
  ASSERT_TRUE(list->rowWidget(300));
  EXPECT_NEAR(fromAnchor(*list, 300), 500, 1);
  EXPECT_EQ(list->offset(), list->leadingPosition(300) - 500);
  EXPECT_GT(offsets.size(), 10u);  // frames, not a jump

  // Beyond the scroll range it stops at the range's end.
  list->animateToIndex(0, -500, 500ms, QEasingCurve(QEasingCurve::OutCubic));
  clock.advance(500ms);
  EXPECT_EQ(list->offset(), 0);
}

TEST_F(VirtualListTest, RowCreatedHookAndScrollClosesSlidableRows) {
  auto list = std::make_unique<VirtualListView>(VirtualListDirection::bottomUp);
  list->resize(400, 600);
  SlidableAutoCloseScope scope;
  scope.watchScrolling(list.get());
  std::vector<int> created;
  QObject::connect(list.get(), &VirtualListView::rowCreated,
                   [&](int index, QWidget*) { created.push_back(index); });
  list->setRowBuilder([&scope](int index) {
    SlidablePane pane;
    pane.actions << VersatileSlideableAction{};
    auto* row = new SlidableRow(new QLabel(QString::number(index)), pane, pane, "MSG", &scope);
    row->setFixedHeight(50);
    return row;
  });
  list->setRowCount(100);
  list->show();
  ASSERT_FALSE(created.empty());
  EXPECT_EQ(created.front(), 0);
  auto* row = qobject_cast<SlidableRow*>(list->rowWidget(2));
  ASSERT_TRUE(row);
  row->openStartPane();
  EXPECT_TRUE(row->isOpen());
  list->jumpTo(40);
  EXPECT_FALSE(row->isOpen());
}

TEST_F(VirtualListTest, ARowChangedIsBuiltAgain) {
  auto list = makeList(VirtualListDirection::bottomUp, 10);
  const QWidget* first = list->rowWidget(4);
  built.clear();
  list->rowChanged(4);
  EXPECT_EQ(built, std::vector<int>{4});
  EXPECT_NE(list->rowWidget(4), first);
  // A new count builds every visible row anew and keeps the position.
  list->setRowCount(10);
  EXPECT_EQ(list->offset(), 0);
  EXPECT_EQ(int(list->createdRows().size()), 10);
}

TEST_F(VirtualListTest, ReplacedRowsFromAnIndexKeepTheRowsBeforeItAndThePosition) {
  // 12 rows of 50 px in 600 px: all of them on screen, plus the ones the list grows by.
  auto list = makeList(VirtualListDirection::bottomUp, 12);
  list->jumpTo(0);
  const QWidget* row3 = list->rowWidget(3);
  const QWidget* row6 = list->rowWidget(6);
  built.clear();
  list->replaceRowsFrom(5, 300);
  EXPECT_EQ(list->rowCount(), 300);
  EXPECT_EQ(list->offset(), 0);
  EXPECT_EQ(list->rowWidget(3), row3);
  EXPECT_EQ(fromAnchor(*list, 3), 150);
  EXPECT_NE(list->rowWidget(6), row6);
  ASSERT_FALSE(built.empty());
  EXPECT_EQ(*std::min_element(built.begin(), built.end()), 5);

  // Scrolled away, fewer rows: the offset stays while it can, and is clamped otherwise.
  list->jumpTo(2000);
  const double scrolled = list->offset();
  const QWidget* shown = list->rowWidget(list->createdRows().front());
  list->replaceRowsFrom(100, 250);
  EXPECT_EQ(list->offset(), scrolled);
  EXPECT_EQ(list->rowWidget(list->createdRows().front()), shown);
  list->replaceRowsFrom(10, 20);
  EXPECT_EQ(list->offset(), list->maxOffset());
  EXPECT_EQ(list->rowCount(), 20);
}

// A row whose content is replaced deep inside it, behind a slidable row (a picture's preview
// arriving after the row was made), takes its new height, and the rows beyond it move.
TEST_F(VirtualListTest, ARowWhoseContentGrowsTakesItsNewHeight) {
  auto list = std::make_unique<VirtualListView>(VirtualListDirection::bottomUp);
  list->resize(400, 600);
  QPointer<QWidget> inner;
  list->setRowBuilder([&inner](int index) {
    auto* row = new QWidget();
    auto* rowLayout = new QVBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto* view = new QWidget();
    auto* viewLayout = new QVBoxLayout(view);
    viewLayout->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget();
    content->setFixedSize(300, 160);
    viewLayout->addWidget(content);
    rowLayout->addWidget(new SlidableRow(view, std::nullopt, std::nullopt));
    if (index == 0) inner = view;
    return row;
  });
  list->setRowCount(3);
  list->show();
  QApplication::processEvents();
  ASSERT_TRUE(inner);
  EXPECT_EQ(list->rowWidget(0)->height(), 160);
  auto* grown = new QWidget();
  grown->setFixedSize(300, 225);
  QWidget* old = inner->layout()->itemAt(0)->widget();
  old->hide();
  inner->layout()->removeWidget(old);
  old->deleteLater();
  inner->layout()->addWidget(grown);
  // The new content is shown a moment after it was added: until then the row has no height.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  ASSERT_TRUE(list->rowWidget(0) && inner);
  EXPECT_EQ(list->rowWidget(0)->height(), 225);
  EXPECT_EQ(inner->height(), 225) << "the content is not squeezed";
  EXPECT_EQ(list->leadingPosition(1), 225);
  EXPECT_EQ(fromAnchor(*list, 1), 225);
}

// Rows beyond the screen are made in idle time, the side the list scrolls towards first; a
// scroll within the band shows them without making them again, rows measured ahead of the
// screen's first row leave the rows on screen where they are, and rows past the band go.
TEST_F(VirtualListTest, RowsAheadOfTheScrollAreMadeInIdleTime) {
  rowHeight = [](int) { return 90; };  // not the estimate: measuring them moves what follows
  auto list = makeList(VirtualListDirection::bottomUp, 1000);
  const auto idle = [&] {
    for (int i = 0; i < 100; ++i) QApplication::processEvents();
  };
  list->setBuildAhead(300);
  const std::vector<int> shown = list->createdRows();
  // Made in idle time, not in the layout that set the band.
  EXPECT_EQ(list->rowWidget(shown.back() + 1), nullptr);
  idle();
  const std::vector<int> kept = list->createdRows();
  EXPECT_GE(kept.back(), shown.back() + 300 / 90);
  EXPECT_LE(kept.back(), shown.back() + 300 / 90 + 2);

  // A scroll within the band makes no row.
  const std::size_t madeBefore = built.size();
  list->jumpTo(list->offset() + 200);
  EXPECT_EQ(built.size(), madeBefore);

  // Far away, rows are made on both sides: first the side the list moved towards.
  list->jumpTo(45'000);
  const int firstShown = list->createdRows().front();
  const int lastShown = list->createdRows().back();
  const int onScreen = lastShown;
  const int y = list->rowWidget(onScreen)->geometry().top();
  built.clear();
  idle();
  ASSERT_FALSE(built.empty());
  const auto firstBelow =
      std::find_if(built.begin(), built.end(), [&](int i) { return i < firstShown; });
  ASSERT_NE(firstBelow, built.end());
  EXPECT_TRUE(std::all_of(built.begin(), firstBelow, [&](int i) { return i > lastShown; }));
  EXPECT_EQ(list->rowWidget(onScreen)->geometry().top(), y);
  // The rows of the start are gone.
  EXPECT_EQ(list->rowWidget(0), nullptr);
  const std::vector<int> around = list->createdRows();
  EXPECT_LE(around.back() - around.front(), (600 + 2 * (150 + 300)) / 90 + 4);
}

// A list shown for the first time paints its rows before it makes any row ahead: the idle
// turn's timer would otherwise come before that frame.
TEST_F(VirtualListTest, RowsAreMadeAheadOnlyOnceTheFirstRowsArePainted) {
  VirtualListView list(VirtualListDirection::bottomUp);
  list.resize(400, 600);
  list.setRowBuilder([this](int index) {
    built.push_back(index);
    auto* row = new QLabel(QString::number(index));
    row->setFixedHeight(90);
    return row;
  });
  list.setBuildAhead(300);
  list.viewport()->setUpdatesEnabled(false);
  list.setRowCount(1000);
  list.show();
  for (int i = 0; i < 100; ++i) QApplication::processEvents();
  const std::vector<int> shown = list.createdRows();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(built.size(), shown.size()) << "nothing ahead before the first paint";

  list.viewport()->setUpdatesEnabled(true);
  list.viewport()->repaint();
  for (int i = 0; i < 100; ++i) QApplication::processEvents();
  EXPECT_GE(list.createdRows().back(), shown.back() + 300 / 90);
}

// A row that takes longer than a turn's share is made in one turn and measured and placed in a
// later one: the widget placed is the one made ahead, and a change of the rows drops it.
TEST_F(VirtualListTest, ARowMadeAheadOverSeveralTurnsIsTheOnePlaced) {
  rowHeight = [](int) { return 90; };
  auto list = makeList(VirtualListDirection::bottomUp, 1000);
  const int next = list->createdRows().back() + 1;
  std::map<int, QPointer<QWidget>> made;
  list->setRowBuilder([&](int index) {
    built.push_back(index);
    auto* row = new QLabel(QString::number(index));
    row->setFixedHeight(90);
    made[index] = row;
    // Longer than the turn's share: the turn ends after this step.
    QElapsedTimer spent;
    spent.start();
    while (spent.nsecsElapsed() <
           std::chrono::nanoseconds(VirtualListView::kAheadTurnBudget).count() + 1'000'000) {
    }
    return row;
  });
  QApplication::processEvents();
  built.clear();
  list->setBuildAhead(300);
  QApplication::processEvents();
  ASSERT_EQ(built, std::vector<int>{next});
  EXPECT_EQ(list->rowWidget(next), nullptr) << "made, not yet measured and placed";
  for (int i = 0; i < 3 && !list->rowWidget(next); ++i) QApplication::processEvents();
  EXPECT_EQ(list->rowWidget(next), made[next].data());
  EXPECT_EQ(std::count(built.begin(), built.end(), next), 1);

  // The next row is under way when a row enters below it: that widget is not placed anywhere.
  const int after = next + 1;
  for (int i = 0; i < 3 && built.back() != after; ++i) QApplication::processEvents();
  ASSERT_EQ(built.back(), after);
  ASSERT_EQ(list->rowWidget(after), nullptr);
  const QPointer<QWidget> stale = made[after];
  list->insertRows(0, 1);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(stale.isNull());
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  EXPECT_NE(list->rowWidget(after + 1), nullptr);
  EXPECT_NE(list->rowWidget(after + 1), stale.data());
}

}  // namespace
}  // namespace mervo::virtual_list_test
