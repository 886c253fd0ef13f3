/*
 * Tests the timing, painting and overlay helpers that views are built on. The frame scheduler
 * holds redraws back while a build runs, leaves post-build work to a later turn of the event loop
 * and lets a coroutine wait for a repaint. The timer and snack bar tests move the fixture's clock
 * by hand and so can check single milliseconds. The blur is compared with its formula, and the
 * cached shadow with Qt's own effect, next to counters of the work done. The scheduler instance
 * and those counters are shared, so a test resets the one and compares differences of the other.
 */
#include "functions/change_notifier.h"
#include "support/ui/ui_fixture.h"
#include "ui/kernel/blur.h"
#include "ui/kernel/drop_shadow.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/kernel/guarded_timer.h"
#include "ui/kernel/shared_colors.h"
#include "ui/kernel/snack_bar.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

namespace mervo::kernel_test {
namespace {

using namespace std::chrono_literals;

TEST(FrameSchedulerTest, RedrawDuringBuildRunsRightAfterItAndNeverForAGoneView) {
  test::UiFixture ui;
  auto& scheduler = FrameScheduler::instance();
  QStringList order;
  auto view = std::make_unique<QObject>();
  auto gone = std::make_unique<QObject>();
  {
    // The build lasts as long as this object. Redraws asked for meanwhile are queued and run when
    // the scope closes, which is why "building" comes first in the list although it is added last.
    BuildScope build;
    EXPECT_TRUE(scheduler.isBuilding());
    scheduler.requestRedraw(view.get(), [&] { order << "redraw"; });
    scheduler.requestRedraw(gone.get(), [&] { order << "gone"; });
    // The view goes away with its redraw still queued. The callback must be dropped then, as a
    // real one would use the destroyed view.
    gone.reset();
    order << "building";
  }
  EXPECT_EQ(order, (QStringList{"building", "redraw"}));
  // Outside a build: at once; for no view: nothing.
  scheduler.requestRedraw(view.get(), [&] { order << "now"; });
  scheduler.requestRedraw(nullptr, [&] { order << "null"; });
  EXPECT_EQ(order.last(), "now");
  // "building", "redraw" and "now": neither the destroyed view nor the null one added an entry.
  EXPECT_EQ(order.size(), 3);
}

TEST(FrameSchedulerTest, BuildingUntilTheRootIsAttachedAndPostBuildWaitsForTheNextTurn) {
  // After a reset no root is attached, and the scheduler counts that as building although no
  // BuildScope is open.
  FrameScheduler::resetForTests();
  auto& scheduler = FrameScheduler::instance();
  EXPECT_TRUE(scheduler.isBuilding());
  QObject view;
  int runs = 0;
  scheduler.requestRedraw(&view, [&] { ++runs; });
  EXPECT_EQ(runs, 0);
  // The queued redraw runs in the event loop even though the root is still not attached, so a
  // request made early is delayed and not lost.
  test::UiFixture::processEvents();
  EXPECT_EQ(runs, 1);
  scheduler.setRootAttached(true);
  EXPECT_FALSE(scheduler.isBuilding());
  // No build is running now, so requestRedraw would call back at once. postBuild still waits for
  // the next turn.
  scheduler.postBuild(&view, [&] { ++runs; });
  EXPECT_EQ(runs, 1);
  test::UiFixture::processEvents();
  EXPECT_EQ(runs, 2);
  // The instance outlives this test; the reset takes back the attached root set above.
  FrameScheduler::resetForTests();
}

// Notes each paint of the widgets it watches.
class PaintLog : public QObject {
 public:
  explicit PaintLog(QStringList* order) : _order(order) {}

 protected:
  // Called before the watched widget gets the event. Returning false lets the event go on, so the
  // widget still paints and the log does not change what it observes.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      *_order << QStringLiteral("painted ") + watched->objectName();
    return false;
  }

 private:
  // Not owned: the list has to outlive the log.
  QStringList* _order;
};

QCoro::Task<> noteAfterNextFrame(QStringList* order, std::chrono::milliseconds bound) {
  // A QCoro task starts running when it is called, so the wait begins inside the call and not when
  // somebody awaits the task. If there is nothing to wait for, the word is noted before the call
  // returns.
  auto frame = afterNextFrame(bound);
  co_await std::move(frame);
  *order << QStringLiteral("resumed");
}

TEST(FrameSchedulerTest, AfterNextFrameResumesBehindTheRepaintAndThePostedWork) {
  test::UiFixture ui;
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  ui.pages->addWidget(page);
  ui.pages->setCurrentWidget(page);
  // Lets the new page's own layout and paint events pass, so that what follows belongs to the
  // label.
  test::UiFixture::processEvents();

  QStringList order;
  PaintLog log(&order);
  auto* label = new QLabel(QStringLiteral("row"));
  label->setObjectName(QStringLiteral("row"));
  label->installEventFilter(&log);
  column->addWidget(label);
  ASSERT_FALSE(label->isVisible()) << "the layout shows it a turn later";
  // The bound of 10 seconds is longer than the 5 seconds waited below, so a resume seen in time
  // comes from the repaint and not from the bound.
  auto waiting = noteAfterNextFrame(&order, 10s);
  // Posted after the wait began, yet it has to run before the resume: work already queued may
  // still change what gets painted.
  QMetaObject::invokeMethod(
      qApp, [&order] { order << QStringLiteral("posted"); }, Qt::QueuedConnection);
  ASSERT_TRUE(QTest::qWaitFor([&] { return order.contains(QStringLiteral("resumed")); }, 5000));
  EXPECT_EQ(order, (QStringList{QStringLiteral("posted"), QStringLiteral("painted row"),
                                QStringLiteral("resumed")}));

  // Nothing to paint: the bound.
  order.clear();
  // With no paint to come, the short bound ends the wait. Without a bound the coroutine would stay
  // suspended.
  auto idle = noteAfterNextFrame(&order, 20ms);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !order.isEmpty(); }, 5000));
  EXPECT_EQ(order, QStringList{QStringLiteral("resumed")});

  // No window shown: at once.
  ui.window.hide();
  order.clear();
  // The event loop is not run between this call and the check, so the coroutine must have finished
  // within the call, despite its bound of 10 seconds.
  auto hidden = noteAfterNextFrame(&order, 10s);
  EXPECT_EQ(order, QStringList{QStringLiteral("resumed")});
}

// A screen that registers its listener after its first build.
class ListeningPresenter : public Presenter {
 public:
  explicit ListeningPresenter(ChangeNotifier* notifier) : _notifier(notifier) {
    // The presenter passes itself as the view, so the callback, which uses this object, is dropped
    // if the presenter is destroyed before its turn.
    FrameScheduler::instance().postBuild(
        this, [this] { _listening.listen(_notifier, [this] { redraw(); }); });
  }

 private:
  ChangeNotifier* _notifier;
  ChangeSubscription _listening;
};

TEST(FrameSchedulerTest, AViewDestroyedBeforeItsFirstBuildRegistersNothing) {
  test::UiFixture ui;
  ChangeNotifier notifier;
  {
    BuildScope build;
    // Locals are destroyed in reverse order: the presenter goes first, then the build scope ends.
    // Its post-build callback is therefore still waiting when the presenter is gone, and must not
    // register a listener.
    ListeningPresenter early(&notifier);
  }
  test::UiFixture::processEvents();
  EXPECT_FALSE(notifier.hasListeners());

  ListeningPresenter kept(&notifier);
  test::UiFixture::processEvents();
  EXPECT_TRUE(notifier.hasListeners());
  notifier.notifyListeners("test");
  // Registering the listener is no build; the one counted comes from the notification.
  EXPECT_EQ(kept.buildCount(), 1);
}

TEST(GuardedTimerTest, DestroyingTheOwnerCancelsAndPeriodicKeepsFiring) {
  test::UiFixture ui;
  int once = 0, periodic = 0;
  auto owner = std::make_unique<QObject>();
  GuardedTimer::singleShot(owner.get(), 500ms, [&] { ++once; });
  GuardedTimer::periodic(owner.get(), 200ms, [&] { ++periodic; });
  ui.advance(499ms);
  EXPECT_EQ(once, 0);
  ui.advance(1ms);
  EXPECT_EQ(once, 1);
  // At 500 ms the periodic timer has fired at 200 and 400 and is next due at 600.
  EXPECT_EQ(periodic, 2);
  owner.reset();
  ui.advance(1000ms);
  EXPECT_EQ(periodic, 2);
  // The finished single shot and the cancelled periodic timer have both left the clock, so none is
  // still held for the destroyed owner.
  EXPECT_EQ(ui.clock.activeTimerCount(), 0u);
}

TEST(GaussianBlurTest, ImpulseMatchesTheNormalisedGaussianAndSigmaZeroIsIdentity) {
  const int size = 41;
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // One opaque pixel in the middle turns the blur's output into a picture of its kernel. The
  // checks reach 12 pixels from it, from 8 to 32, well inside the 41 pixels.
  image.setPixel(20, 20, qRgba(255, 255, 255, 255));
  EXPECT_EQ(gaussianBlur(image, 0), image);

  const double sigma = 4;
  const QImage blurred = gaussianBlur(image, sigma);
  double sum = 0;
  // The kernel reaches three sigma to both sides, 12 pixels for a sigma of 4, and is divided by
  // its own sum so that it adds up to one. The sum is about 10, so the centre expects 255 / 10 /
  // 10, about 2.5. The tolerance of 1.0 leaves room for rounding to whole alpha steps.
  for (int i = -12; i <= 12; ++i) sum += std::exp(-(i * i) / (2 * sigma * sigma));
  for (int dy = -12; dy <= 12; dy += 3) {
    for (int dx = -12; dx <= 12; ++dx) {
      const double expected = 255.0 * std::exp(-(dx * dx) / (2 * sigma * sigma)) / sum *
                              std::exp(-(dy * dy) / (2 * sigma * sigma)) / sum;
      EXPECT_NEAR(qAlpha(blurred.pixel(20 + dx, 20 + dy)), expected, 1.0) << dx << "," << dy;
    }
  }
}

// A disc or a square on a transparent ground, as an avatar paints itself.
class Shape : public QWidget {
 public:
  Shape(bool round, QWidget* parent) : QWidget(parent), round(round) {}
  bool round;
  QColor fill = QColor(0xC0, 0x30, 0x60);

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x20, 0x90, 0x40), 2));
    painter.setBrush(fill);
    // The pen is 2 wide and centred on the outline. Moving the outline in by 1 keeps the whole
    // stroke inside the widget.
    const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (round) {
      painter.drawEllipse(area);
    } else {
      painter.drawRect(area);
    }
  }
};

// The kept shadow draws exactly what Qt's own drop shadow draws, blurs once per outline and
// follows a change of the outline.
TEST(CachedDropShadowEffectTest, DrawsAsQtsDropShadowAndBlursOncePerOutline) {
  struct Case {
    QPointF offset;
    qreal radius;
    QColor color;
  };
  // The avatars' shadow, and one wide enough for the blur's half-scaled path.
  for (const Case& c : {Case{{1.5, 1}, 3, Qt::black}, Case{{0, 1}, 6, QColor(0xE6, 0xE8, 0xEB)}}) {
    // Each call builds a new widget and takes a new effect, so a shadow reused between two calls
    // comes from a cache shared by effects and not from one kept in the effect.
    const auto render = [&](QGraphicsDropShadowEffect* effect, bool round) {
      QWidget ground;
      ground.resize(90, 90);
      ground.setAttribute(Qt::WA_NoSystemBackground);
      auto* shape = new Shape(round, &ground);
      shape->setGeometry(17, 13, 48, 48);
      effect->setParent(shape);
      effect->setOffset(c.offset);
      effect->setBlurRadius(c.radius);
      effect->setColor(c.color);
      shape->setGraphicsEffect(effect);
      ground.show();
      QImage image(ground.size(), QImage::Format_ARGB32_Premultiplied);
      image.fill(QColor(0xF0, 0xF4, 0xF8));
      ground.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
      return image;
    };
    // Disc and square have the same size, offset, radius and colour. Only the outline differs, so
    // the square must get a shadow of its own and not the disc's.
    for (const bool round : {true, false}) {
      const QImage expected = render(new QGraphicsDropShadowEffect, round);
      // The counters go on over cases and tests, so they are read first and compared by how much
      // they grew.
      const int made = CachedDropShadowEffect::shadowsMadeForTests();
      const int reused = CachedDropShadowEffect::shadowsReusedForTests();
      EXPECT_EQ(render(new CachedDropShadowEffect, round), expected) << c.radius << round;
      EXPECT_EQ(CachedDropShadowEffect::shadowsMadeForTests(), made + 1);
      EXPECT_EQ(render(new CachedDropShadowEffect, round), expected) << "from the cache";
      EXPECT_EQ(CachedDropShadowEffect::shadowsMadeForTests(), made + 1);
      EXPECT_EQ(CachedDropShadowEffect::shadowsReusedForTests(), reused + 1);
    }
  }
}

// With a look key the shadowed source is kept whole: a repaint, also at another place, gives
// the first paint's pixels without painting the widget, and a new look is painted anew.
TEST(CachedDropShadowEffectTest, KeptSourceRepaintsTheSamePixelsAndFollowsTheLook) {
  struct Tile {
    QWidget ground;
    // Uses the address of the member above it, so the ground has to stay declared before the
    // shape.
    Shape* shape = new Shape(true, &ground);
    explicit Tile(QGraphicsDropShadowEffect* effect) {
      ground.resize(90, 90);
      ground.setAttribute(Qt::WA_NoSystemBackground);
      shape->setGeometry(17, 13, 48, 48);
      effect->setParent(shape);
      effect->setOffset(1.5, 1);
      effect->setBlurRadius(3);
      shape->setGraphicsEffect(effect);
      ground.show();
    }
    QImage frame(QColor fill, QPoint at) {
      shape->fill = fill;
      shape->update();
      // Ten pixels larger than the ground both ways, so that it still fits whole at offsets such
      // as (5, 3) and (2, 7).
      QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
      image.fill(QColor(0xF0, 0xF4, 0xF8));
      ground.render(&image, at, QRegion(), QWidget::DrawChildren);
      return image;
    }
  };
  Tile qts(new QGraphicsDropShadowEffect);
  auto* kept = new CachedDropShadowEffect;
  Tile tile(kept);
  // The key must change with whatever changes the widget's picture, or the kept pixels of the old
  // look would be drawn again. For this shape the fill is the one thing that varies.
  kept->setLookKey(
      [shape = tile.shape] { return "test shape " + QByteArray::number(shape->fill.rgba()); });

  const QColor red(0xC0, 0x30, 0x60);
  const QColor blue(0x30, 0x50, 0xC0);
  struct Step {
    QColor fill;
    QPoint at;
    bool painted;
  };
  int painted = CachedDropShadowEffect::sourcesPaintedForTests();
  // The paint count goes 1, 1, 1, 2, 2 over the steps. A new place alone needs no painting, and
  // the last step finds red still kept after blue was drawn.
  for (const Step& step : {Step{red, {}, true}, Step{red, {}, false}, Step{red, {5, 3}, false},
                           Step{blue, {5, 3}, true}, Step{red, {2, 7}, false}}) {
    const QImage expected = qts.frame(step.fill, step.at);
    const std::string name = step.fill.name().toStdString();
    EXPECT_EQ(tile.frame(step.fill, step.at), expected) << name << " at " << step.at.x();
    painted += step.painted ? 1 : 0;
    EXPECT_EQ(CachedDropShadowEffect::sourcesPaintedForTests(), painted) << name;
  }
}

TEST(SharedColorsTest, BarrierAndSelectedRow) {
  EXPECT_EQ(dialogBarrierColor(true).rgb(), QColor(0x23, 0x23, 0x23).rgb());
  // rgb() leaves the alpha out, so it has a check of its own. The tolerance allows for alpha in
  // 255 steps: 0.75 becomes 191 / 255, about 0.749.
  EXPECT_NEAR(dialogBarrierColor(true).alphaF(), 0.8, 0.01);
  EXPECT_EQ(dialogBarrierColor(false).rgb(), QColor(Qt::black).rgb());
  EXPECT_NEAR(dialogBarrierColor(false).alphaF(), 0.75, 0.01);
  EXPECT_EQ(selectedRowColor(true).rgba(), 0xFF393C40);
  EXPECT_EQ(selectedRowColor(false).rgba(), 0xFFD2D5D9);
}

TEST(SnackBarTest, ASecondReplacesTheFirstAndItHidesAfterItsTime) {
  test::UiFixture ui;
  // A QPointer turns null when its bar is deleted, so the checks below can ask whether a bar still
  // exists without touching a deleted one.
  QPointer<SnackBar> first = SnackBar::show(&ui.window, "one", 2s);
  ASSERT_TRUE(first);
  QPointer<SnackBar> second = SnackBar::show(&ui.window, "two", 2s);
  test::UiFixture::processEvents();
  EXPECT_FALSE(first);
  ASSERT_EQ(SnackBar::current(), second.data());
  EXPECT_EQ(second->text(), "two");
  // The two seconds run from the second bar's own show: it is there at 1999 ms and gone one
  // millisecond later.
  ui.advance(1999ms);
  EXPECT_TRUE(second);
  ui.advance(1ms);
  EXPECT_FALSE(second);
  EXPECT_EQ(SnackBar::current(), nullptr);
}

}  // namespace
}  // namespace mervo::kernel_test
