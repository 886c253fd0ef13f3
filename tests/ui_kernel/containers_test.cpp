// The screenshots here draw shared widgets alone, with no account's data: they keep sample
// values of their own instead of the realistic account.
#include "ui/widgets/containers.h"
#include "functions/async.h"
#include "support/ui/ui_fixture.h"
#include "ui/theme/platform_icons.h"
#include "ui/widgets/slidable_row.h"

#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace mervo::containers_test {
namespace {

using namespace std::chrono_literals;

// Checks the shared container widgets: floating sheets, the search field, centred and grouped
// layouts, list tiles and rows that slide sideways to uncover action panes. The plain layout rules
// are called directly with numbers, while the rest runs in a UI fixture with simulated clicks,
// keys and drags. Animations move when a test advances the fixture's clock, so positions can be
// checked halfway through. In the sliding tests a ratio is the content's offset divided by the row
// width, positive when the start pane is uncovered and negative for the end pane.
TEST(ContainersTest, SheetWidthsFollowTheWindow) {
  // Window width and expected sheet width: 1500 gives 600, 900 gives 540, which is 60 percent, and
  // at 600 the sheet fills the window.
  const std::pair<double, int> cases[] = {{1500, 600}, {900, 540}, {600, 600}};
  for (const auto& [width, sheet] : cases) {
    const bool desktop = DeviceState::isTabletOrDesktop(LayoutContext{width});
    const QMargins insets = floatingSheetInsets(width, desktop, std::nullopt);
    EXPECT_EQ(width - insets.left() - insets.right(), sheet) << width;
    EXPECT_EQ(insets.top(), 30);
    EXPECT_EQ(insets.bottom(), 0);
  }
  // Insets passed in by the caller come back unchanged, whatever the width.
  EXPECT_EQ(floatingSheetInsets(1500, true, QMargins(1, 2, 3, 4)), QMargins(1, 2, 3, 4));
}

TEST(ContainersTest, SheetAt1500IsCentredAndItsBarrierClosesIt) {
  test::UiFixture ui(1500, 900);
  std::optional<QVariant> result;
  // The coroutine gets everything through parameters and captures nothing, so its frame does not
  // depend on the lambda object. It writes to the test's local result, so the sheet has to be
  // closed before the test ends.
  auto run = [](std::optional<QVariant>* out, QWidget* context) -> QCoro::Task<> {
    auto task = floating_modal_widget::showFloatingModalBottomSheet(
        [](Navigator*) { return new QLabel("sheet content"); }, context);
    *out = co_await std::move(task);
  };
  run(&result, &ui.window);
  test::UiFixture::processEvents();
  auto* sheet = ui.window.findChild<FloatingModalWidget*>();
  ASSERT_TRUE(sheet);
  // (1500 - 600) / 2 leaves 450 on either side.
  EXPECT_EQ(sheet->surface()->geometry().left(), 450);
  EXPECT_EQ(sheet->surface()->width(), 600);
  // QRect::bottom() is the last row inside the rectangle, so a sheet that touches the window's
  // lower edge ends at height - 1, here 899.
  EXPECT_EQ(sheet->surface()->geometry().bottom(), ui.window.height() - 1);
  EXPECT_FALSE(test::writeGrab(&ui.window, "sheet_1500").isEmpty());
  // The surface's geometry is relative to the sheet, but the click goes to the navigator's current
  // widget, so the point has to be mapped first.
  const QPoint onSurface =
      sheet->mapTo(ui.navigator.currentWidget(), sheet->surface()->geometry().center());
  QTest::mouseClick(ui.navigator.currentWidget(), Qt::LeftButton, {}, onSurface);
  EXPECT_FALSE(result);  // a tap on the surface stays on the sheet
  // x = 100 lies left of the surface, which starts at 450, so this click lands on the barrier.
  QTest::mouseClick(ui.navigator.currentWidget(), Qt::LeftButton, {}, QPoint(100, 400));
  ASSERT_TRUE(result);
  // The outer optional tells that the sheet has closed; the invalid QVariant inside tells that it
  // closed without a value.
  EXPECT_FALSE(result->isValid());
}

TEST(ContainersTest, SearchCallbackSequenceAndClearButton) {
  QStringList calls;
  SearchFieldState state(3, [&](QString t) { calls << t; });
  // With a minimum of 3, "a" and "ab" are too short to report and "abc" is reported. The step back
  // to "ab" is reported once, so that the listener learns the search is over, and the following
  // "a" is silent again.
  for (const char* text : {"a", "ab", "abc", "ab", "a"}) state.textChanged(text);
  EXPECT_EQ(calls, (QStringList{"abc", "ab"}));
  EXPECT_TRUE(state.showsClearButton());
  state.clear();
  EXPECT_EQ(calls.last(), "");
  EXPECT_FALSE(state.showsClearButton());

  test::UiFixture ui;
  PlatformIcons::initIcons();
  calls.clear();
  VersatileSearchWidget search(
      3, [&](QString t) { calls << t; }, &ui.window);
  search.show();
  EXPECT_FALSE(search.clearButton());
  QTest::keyClicks(search.entry()->lineEdit(), "ab");
  // Two characters stay below the minimum of 3, so nothing is reported, yet the clear button is
  // already there.
  EXPECT_TRUE(calls.isEmpty());
  ASSERT_TRUE(search.clearButton());  // the last reported text is not empty
  qobject_cast<QAbstractButton*>(search.clearButton())->click();
  // Clearing reports the empty text even though no search had been reported before it.
  EXPECT_EQ(calls, QStringList{""});
  EXPECT_EQ(search.entry()->text(), "");
  test::UiFixture::processEvents();
  EXPECT_FALSE(search.clearButton());
}

TEST(ContainersTest, NicelyCentredAndGroupedWidget) {
  // At 740 the content keeps the full width; at 800 it gets 50 on each side, which leaves 700.
  EXPECT_EQ(ui_functions::nicelyCenteredSideInset(
                740, DeviceState::isTabletOrDesktop(LayoutContext{740})),
            0);
  EXPECT_EQ(ui_functions::nicelyCenteredSideInset(
                800, DeviceState::isTabletOrDesktop(LayoutContext{800})),
            50);

  // A group without children shows one label reading ERROR instead of an empty card.
  GroupedWidget empty({});
  auto labels = empty.card()->findChildren<QLabel*>();
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels.first()->text(), "ERROR");
  EXPECT_FALSE(empty.titleLabel());

  auto* child = new QLabel("one");
  GroupedWidget one({child}, QString("Privacy"));
  // The card becomes the child's parent and so owns it; the caller must not delete the widget.
  EXPECT_EQ(child->parentWidget(), one.card());
  EXPECT_EQ(one.titleLabel()->text(), "PRIVACY");

  GroupedWidget footerOnly({new QLabel("x")}, std::nullopt, QString("Footer text"));
  EXPECT_FALSE(footerOnly.titleLabel());
  ASSERT_TRUE(footerOnly.footerLabel());
  // The footer is indented by 16 within the group, on top of the group's own side margins of 12.
  EXPECT_EQ(footerOnly.footerLabel()->contentsMargins().left(), 16);
  EXPECT_EQ(footerOnly.layout()->contentsMargins(), QMargins(12, 0, 12, 0));

  CustomListTileOptions tile;
  tile.title = "Row";
  tile.trailing = new QLabel("view");
  tile.trailingText = "text";
  CustomListTile row(tile);
  // When both are set, the trailing widget wins and the label for the trailing text is not
  // created.
  EXPECT_EQ(row.trailingView(), tile.trailing);
  EXPECT_FALSE(row.findChild<QLabel*>("customListTileTrailingText"));
}

class SlidableTest : public ::testing::Test {
 protected:
  // Builds a row of 400 by 60, so 100 px is the pane extent of 0.25 and 240 px the dismiss
  // threshold of 0.6. Only the end pane is set up for dismissal; the start pane carries the one
  // action, Reply. The callbacks count in the fixture, so rows made in the same test share the
  // counters. A null confirm dismisses without asking.
  SlidableRow* makeRow(QWidget* parent, SlidableAutoCloseScope* scope, QString tag,
                       std::function<bool()> confirm = nullptr) {
    SlidablePane end;
    end.extentRatio = 0.25;
    end.dismissThreshold = 0.6;
    end.dismissalDuration = 900ms;
    end.resizeDuration = 300ms;
    end.confirmDismiss = std::move(confirm);
    end.onDismissed = [this] { ++dismissed; };
    SlidablePane start;
    start.extentRatio = 0.25;
    VersatileSlideableAction reply;
    reply.label = "Reply";
    reply.backgroundColor = Qt::blue;
    reply.foregroundColor = Qt::white;
    reply.onPressed = [this] { ++replies; };
    start.actions << reply;
    auto* row = new SlidableRow(new QLabel("message"), start, end, tag, scope, parent);
    row->resize(400, 60);
    return row;
  }
  int dismissed = 0;
  int replies = 0;
};

TEST_F(SlidableTest, DragPastTheThresholdRunsTheActionAndARefusalSpringsBack) {
  test::UiFixture ui;
  SlidableAutoCloseScope scope;
  SlidableRow* row = makeRow(&ui.window, &scope, "g");
  row->dragStart({380, 30});
  // From 380 to 100 is -280 px, a ratio of -0.7 and so past the threshold of 0.6.
  row->dragUpdate({100, 30});
  row->dragEnd();
  EXPECT_TRUE(row->dismissed());
  // The content slides out over the dismissal duration, then the row shrinks over the resize
  // duration; only then is the dismissal reported.
  ui.advance(450ms);
  // Halfway through the 900 ms the content is between where the drag left it, at -0.7, and fully
  // out at -1.
  EXPECT_GT(row->ratio(), -1.0);
  EXPECT_LT(row->ratio(), -0.7);
  ui.advance(450ms);
  EXPECT_DOUBLE_EQ(row->ratio(), -1.0);
  EXPECT_EQ(row->height(), 60);
  // The content is out, but the row still has its full height and nothing has been reported; the
  // 300 ms of shrinking come next.
  EXPECT_EQ(dismissed, 0);
  ui.advance(150ms);
  EXPECT_GT(row->height(), 0);
  EXPECT_LT(row->height(), 60);
  ui.advance(150ms);
  EXPECT_EQ(row->height(), 0);
  EXPECT_EQ(dismissed, 1);
  EXPECT_FALSE(row->isAnimating());
  // A dismissed row takes no further drags.
  row->dragStart({380, 30});
  row->dragUpdate({300, 30});
  EXPECT_DOUBLE_EQ(row->ratio(), -1.0);

  bool asked = false;
  // The question is asked when the drag ends. Answering false sends the row back to 0 at full
  // height, and the dismissal count stays at the 1 from the first row.
  SlidableRow* refusing = makeRow(&ui.window, &scope, "g", [&] {
    asked = true;
    return false;
  });
  refusing->dragStart({380, 30});
  refusing->dragUpdate({100, 30});
  refusing->dragEnd();
  EXPECT_TRUE(asked);
  EXPECT_FALSE(refusing->dismissed());
  EXPECT_EQ(refusing->targetRatio(), 0);
  ui.advance(SlidableRow::kSettleDuration);
  EXPECT_EQ(refusing->ratio(), 0);
  EXPECT_EQ(refusing->height(), 60);
  EXPECT_EQ(dismissed, 1);

  // A short drag opens the pane at its extent; in right-to-left text the direction flips.
  refusing->dragStart({380, 30});
  // -50 px is a ratio of -0.125, half of the extent, and that is enough for the pane to open fully
  // to -0.25.
  refusing->dragUpdate({330, 30});
  refusing->dragEnd();
  ui.advance(SlidableRow::kSettleDuration);
  EXPECT_DOUBLE_EQ(refusing->ratio(), -0.25);
  refusing->close();
  ui.advance(SlidableRow::kSettleDuration);
  refusing->setLayoutDirection(Qt::RightToLeft);
  refusing->dragStart({20, 30});
  // In right-to-left text the end pane lies on the left, so a drag of 50 px to the right uncovers
  // it and the ratio is negative as before.
  refusing->dragUpdate({70, 30});
  refusing->dragEnd();
  ui.advance(SlidableRow::kSettleDuration);
  EXPECT_DOUBLE_EQ(refusing->ratio(), -0.25);
}

// A row without a scope works on its own. isOpen() follows the target and changes at once, while
// the ratio follows the animation, so the two differ until the row has settled.
TEST_F(SlidableTest, OpeningAndClosingAreAnimatedAndADragTakesOverMidway) {
  test::UiFixture ui;
  SlidableRow* row = makeRow(&ui.window, nullptr, "g");
  row->openStartPane();
  EXPECT_TRUE(row->isOpen());
  EXPECT_EQ(row->ratio(), 0);
  ui.advance(SlidableRow::kSettleDuration / 2);
  const double midway = row->ratio();
  EXPECT_GT(midway, 0.125);  // decelerating: more than half the way at half the time
  EXPECT_LT(midway, 0.25);
  ui.advance(SlidableRow::kSettleDuration / 2);
  EXPECT_DOUBLE_EQ(row->ratio(), 0.25);
  EXPECT_FALSE(row->isAnimating());

  row->close();
  EXPECT_FALSE(row->isOpen());
  ui.advance(SlidableRow::kSettleDuration / 2);
  EXPECT_GT(row->ratio(), 0);
  // Grabbing the row stops the animation where it is; the drag moves on from there.
  row->dragStart({200, 30});
  const double grabbed = row->ratio();
  ui.advance(SlidableRow::kSettleDuration);
  // A whole settle duration passes with the finger down and the row stays put, which shows that
  // the closing animation has stopped and does not run on beneath the drag.
  EXPECT_EQ(row->ratio(), grabbed);
  row->dragUpdate({260, 30});
  // The drag adds to the ratio at the moment of grabbing: 60 of 400 px is 0.15 more, without a
  // jump to the finger's position.
  EXPECT_DOUBLE_EQ(row->ratio(), grabbed + 60.0 / 400);
  row->dragEnd();
  ui.advance(SlidableRow::kSettleDuration);
  EXPECT_DOUBLE_EQ(row->ratio(), 0.25);

  // A row destroyed mid-animation leaves no timer behind.
  row->close();
  delete row;
  ui.advance(SlidableRow::kSettleDuration);
  EXPECT_EQ(ui.clock.activeTimerCount(), 0u);
}

// The table lists the start pane's rectangle for a given ratio. At 0.1 the content has moved 40
// px: stretch makes the pane 40 wide, drawer keeps it 100 wide and pushes it to -60 so that it
// travels with the content, and inversedDrawer has it in its final place from the start.
TEST_F(SlidableTest, MotionStylesPlaceTheUncoveredPane) {
  test::UiFixture ui;
  struct Case {
    SlideMotion motion;
    std::optional<SlideMotion> dismissMotion;
    double ratio;
    QRect start;
  };
  // Row 400 wide, start pane extent 0.25 (100 px), dismissible from 0.6.
  const Case cases[] = {
      {SlideMotion::stretch, {}, 0.1, {0, 0, 40, 60}},
      {SlideMotion::stretch, {}, 0.25, {0, 0, 100, 60}},
      {SlideMotion::drawer, {}, 0.1, {-60, 0, 100, 60}},
      {SlideMotion::drawer, {}, 0.25, {0, 0, 100, 60}},
      {SlideMotion::inversedDrawer, {}, 0.1, {0, 0, 100, 60}},
      // Beyond the extent a dismissible pane moves with its dismissal motion.
      {SlideMotion::stretch, SlideMotion::inversedDrawer, 0.5, {0, 0, 200, 60}},
      {SlideMotion::drawer, SlideMotion::stretch, 0.5, {0, 0, 200, 60}},
  };
  for (const auto& c : cases) {
    SlidablePane start;
    start.extentRatio = 0.25;
    start.motion = c.motion;
    start.dismissMotion = c.dismissMotion;
    start.dismissThreshold = 0.6;
    start.actions << VersatileSlideableAction{};
    auto* content = new QLabel("content");
    SlidableRow row(content, start, std::nullopt, {}, nullptr, &ui.window);
    row.resize(400, 60);
    row.dragStart({0, 30});
    // The drag is not ended, so the row holds this ratio and does not settle to an open or closed
    // position.
    row.dragUpdate({c.ratio * 400, 30});
    EXPECT_EQ(row.startPanel()->geometry(), c.start) << int(c.motion) << " " << c.ratio;
    EXPECT_EQ(content->geometry().left(), int(c.ratio * 400));
    // Mirrored in right-to-left text.
    row.setLayoutDirection(Qt::RightToLeft);
    row.dragStart({400, 30});
    // Starts and updates at the same point, so the ratio stays and the row is only laid out again
    // for the new direction.
    row.dragUpdate({400, 30});
    // QRect::right() is left + width - 1, hence the extra 1. For the drawer at 0.1 the right edge
    // is 39, so the mirrored pane starts at 400 - 39 - 1 = 360.
    const QRect mirrored(400 - c.start.right() - 1, 0, c.start.width(), 60);
    EXPECT_EQ(row.startPanel()->geometry(), mirrored) << int(c.motion) << " " << c.ratio;
  }
}

// Panes are made on demand, so a list of rows nobody slides carries no action widgets. The lookups
// by object name show when the widgets come into being.
TEST_F(SlidableTest, APaneIsBuiltWhenFirstUncoveredAndTheContentStaysOnTop) {
  test::UiFixture ui;
  SlidableRow* row = makeRow(&ui.window, nullptr, "g");
  row->show();
  test::UiFixture::processEvents();
  EXPECT_TRUE(row->findChildren<QLabel*>(QStringLiteral("slideableActionLabel")).isEmpty());
  row->openStartPane();
  ui.advance(SlidableRow::kSettleDuration);
  const QList<QLabel*> labels = row->findChildren<QLabel*>(QStringLiteral("slideableActionLabel"));
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels[0]->text(), QStringLiteral("Reply"));
  EXPECT_TRUE(labels[0]->isVisible());
  EXPECT_EQ(row->startPanel()->geometry(), QRect(0, 0, 100, 60));
  // The content is drawn over the pane it slides off, as with panes built up front.
  EXPECT_EQ(row->children().last(), row->child());
  // The other pane is still not built; asking for it builds it hidden.
  EXPECT_EQ(row->findChildren<QWidget*>(QStringLiteral("slideableAction")).size(), 1);
  ASSERT_TRUE(row->endPanel());
  EXPECT_FALSE(row->endPanel()->isVisible());
  row->close();
  ui.advance(SlidableRow::kSettleDuration);
  // Once closed the pane is hidden but kept, as startPanel() still returns it.
  EXPECT_FALSE(row->startPanel()->isVisible());
}

TEST_F(SlidableTest, OpeningOneRowClosesTheOtherOfItsGroupAndScrollingClosesAll) {
  test::UiFixture ui;
  QScrollArea area(&ui.window);
  auto* content = new QWidget();
  // Taller than the 300 px area, so that the scroll bar has a range to move in.
  content->resize(400, 2000);
  area.setWidget(content);
  area.resize(400, 300);
  SlidableAutoCloseScope scope;
  scope.watchScrolling(&area);
  SlidableRow* first = makeRow(content, &scope, "g");
  SlidableRow* second = makeRow(content, &scope, "g");
  SlidableRow* other = makeRow(content, &scope, "h");
  first->openStartPane();
  other->openEndPane();
  EXPECT_TRUE(first->isOpen());
  // Both rows have the tag "g", so opening this one closes the first; the row tagged "h" is in the
  // same scope but stays open.
  second->openEndPane();
  EXPECT_FALSE(first->isOpen());
  EXPECT_TRUE(second->isOpen());
  EXPECT_TRUE(other->isOpen());
  // Scrolling ignores the tags: it closes the open rows of both groups.
  area.verticalScrollBar()->setValue(100);
  EXPECT_FALSE(second->isOpen());
  EXPECT_FALSE(other->isOpen());
  ui.advance(SlidableRow::kSettleDuration);
  EXPECT_EQ(second->ratio(), 0);
  EXPECT_EQ(other->ratio(), 0);

  // Pressing an action runs it and closes the row.
  first->openStartPane();
  ui.advance(SlidableRow::kSettleDuration);
  // The action widget is looked up after opening, since the start pane of this row is what holds
  // Reply.
  auto* panel = first->findChild<QWidget*>("slideableAction");
  ASSERT_TRUE(panel);
  QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(replies, 1);
  EXPECT_FALSE(first->isOpen());
  ui.advance(SlidableRow::kSettleDuration);
  EXPECT_EQ(first->ratio(), 0);
}

}  // namespace
}  // namespace mervo::containers_test
