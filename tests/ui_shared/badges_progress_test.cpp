// The screenshots here draw shared widgets alone, with no account's data: they keep sample
// values of their own instead of the realistic account.
#include "functions/change_notifier.h"
#include "model/contact.h"
#include "support/ui/ui_fixture.h"
#include "ui/shared/badges.h"
#include "ui/shared/progress_indicator.h"
#include "ui/theme/platform_theme.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace mervo::badges_progress_test {
namespace {

using namespace std::chrono_literals;

// Lets a test fire a notification by hand, so it chooses the moment at which a badge or indicator
// hears that its probe may have changed.
class Notifier : public ChangeNotifier {
 public:
  void notify() { notifyListeners(QStringLiteral("test")); }
};

// The probe reads `active` through `this`, so a test changes the flag first and then calls
// notify() to have the badge hear of it.
struct BadgeFixture {
  test::UiFixture ui;
  Notifier notifier;
  bool active = false;
  QPointer<ActiveBadgeWidget> badge;

  // The initialiser list sets `active` before the body builds the badge, so the probe already
  // gives the starting value the first time it is asked.
  explicit BadgeFixture(bool activeAtStart) : active(activeAtStart) {
    badge = new ActiveBadgeWidget(
        new QLabel(QStringLiteral("icon")), {&notifier}, [this] { return active; }, &ui.window);
    badge->resize(60, 40);
    badge->show();
    ui.processEvents();
  }
  // The destructor body runs before the members are destroyed, so the badge goes while its
  // notifier and window still exist. A test may delete the badge itself: the QPointer is then null
  // and this delete does nothing.
  ~BadgeFixture() { delete badge; }
};

TEST(ActiveBadgeTest, FalseAtCreationNeverShows) {
  BadgeFixture f(false);
  // Six looks 250 ms apart span more than one full cycle of 500 ms on and 500 ms off, so a
  // blinking dot would be caught in its visible half.
  for (int i = 0; i < 6; ++i) {
    EXPECT_FALSE(f.badge->dot()->isVisible());
    f.ui.advance(250ms);
  }
  f.notifier.notify();
  for (int i = 0; i < 6; ++i) {
    EXPECT_FALSE(f.badge->dot()->isVisible());
    f.ui.advance(250ms);
  }
}

// A provider may end first: shut down before the badge's first frame, or while it is shown.
TEST(ActiveBadgeTest, AProviderThatEndsFirstIsNeitherHeardNorLeftLater) {
  test::UiFixture ui;
  // The badge holds a plain pointer to the notifier, which this test destroys first. The first
  // pass does so before any event is processed, the second after the badge has registered.
  for (bool beforeTheFirstFrame : {true, false}) {
    auto notifier = std::make_unique<Notifier>();
    QPointer<ActiveBadgeWidget> badge = new ActiveBadgeWidget(
        new QLabel(QStringLiteral("icon")), {notifier.get()}, [] { return true; }, &ui.window);
    if (!beforeTheFirstFrame) {
      // Registration waits for the first frame, so time has to move before hasListeners() can be
      // true.
      ui.advance(1ms);
      EXPECT_TRUE(notifier->hasListeners());
    }
    notifier.reset();
    ui.processEvents();
    // Gives work still pending in the badge time to run after the notifier is gone, before the
    // badge itself is deleted.
    ui.advance(500ms);
    delete badge;
  }
}

// The dot is on at 0 ms, off at 500, on at 1000 and off at 1500; the two grabs are taken at 1000
// and 1500 ms to show one state each.
TEST(ActiveBadgeTest, BlinksEvery500msStartingVisible) {
  BadgeFixture f(true);
  EXPECT_TRUE(f.badge->dot()->isVisible());
  EXPECT_TRUE(f.badge->card()->isVisible());
  EXPECT_GE(f.badge->card()->width(), 48);
  EXPECT_LE(f.badge->card()->width(), 67);
  EXPECT_EQ(f.badge->dot()->color().rgba(), CustomColors::instance().darkAccentColor().rgba());
  f.ui.advance(500ms);
  EXPECT_FALSE(f.badge->dot()->isVisible());
  f.ui.advance(500ms);
  EXPECT_TRUE(f.badge->dot()->isVisible());
  test::writeGrab(f.badge, QStringLiteral("active_badge_visible"));
  f.ui.advance(500ms);
  test::writeGrab(f.badge, QStringLiteral("active_badge_hidden"));
}

// Hidden within a second of a notification finding the probe false, whether or not a true
// notification came first (without one, no last flash runs).
TEST(ActiveBadgeTest, EndedActivityHidesWithinASecond) {
  for (bool earlierTrue : {false, true}) {
    // The phases end the activity as the dot comes on, halfway through its visible half, and at
    // the moment it goes off, since the time left to hide depends on where the blink stands.
    for (int phase : {0, 250, 500}) {
      BadgeFixture f(true);
      if (earlierTrue) f.notifier.notify();
      f.ui.advance(std::chrono::milliseconds(phase));
      f.active = false;
      f.notifier.notify();
      f.ui.advance(1000ms);
      EXPECT_FALSE(f.badge->dot()->isVisible()) << earlierTrue << " " << phase;
      // Two more seconds, sampled at every half period, show that the blinking has stopped and not
      // merely reached a hidden half.
      for (int i = 0; i < 4; ++i) {
        f.ui.advance(500ms);
        EXPECT_FALSE(f.badge->dot()->isVisible()) << earlierTrue << " " << phase;
      }
    }
  }
}

// The bottom bar's badges live longer than the work they report: activity that starts after the
// badge was made blinks, once, and ends as before; activity resuming in the last flash blinks on.
TEST(ActiveBadgeTest, ActivityStartingLaterBlinksAndEndsAgain) {
  BadgeFixture f(false);
  f.ui.advance(0ms);  // the listeners come after the first frame
  f.active = true;
  f.notifier.notify();
  EXPECT_TRUE(f.badge->dot()->isVisible());
  f.ui.advance(250ms);
  f.notifier.notify();  // still active: no second blinking
  // This is 500 ms after the first notification but only 250 ms after the second. A blink
  // restarted by the second would still show the dot here, so finding it hidden proves the first
  // one ran on.
  f.ui.advance(250ms);
  EXPECT_FALSE(f.badge->dot()->isVisible());
  f.ui.advance(500ms);
  EXPECT_TRUE(f.badge->dot()->isVisible());
  f.ui.advance(500ms);
  EXPECT_FALSE(f.badge->dot()->isVisible());

  f.active = false;
  f.notifier.notify();
  // Only 200 ms pass, so the activity resumes while the last flash is still pending; its end must
  // not stop the resumed blinking.
  f.ui.advance(200ms);
  f.active = true;
  f.notifier.notify();
  for (int i = 0; i < 6; ++i) {
    // Compares with the state before the step, not with a fixed one, so the check doesn't depend
    // on the phase in which the activity resumed. Two blinkers toggling together would cancel out
    // and fail it.
    const bool before = f.badge->dot()->isVisible();
    f.ui.advance(500ms);
    EXPECT_NE(f.badge->dot()->isVisible(), before) << i;
  }
  f.active = false;
  f.notifier.notify();
  f.ui.advance(1000ms);
  EXPECT_FALSE(f.badge->dot()->isVisible());
  for (int i = 0; i < 4; ++i) {
    f.ui.advance(500ms);
    EXPECT_FALSE(f.badge->dot()->isVisible());
  }
}

TEST(ActiveBadgeTest, TimersAfterDisposalDoNothing) {
  BadgeFixture f(true);
  // The true notification has to come first, because without it the false one would start no last
  // flash and leave no timer to outlive the badge.
  f.notifier.notify();
  f.active = false;
  f.notifier.notify();  // schedules the last flash's end
  delete f.badge;
  f.ui.advance(2000ms);
  f.notifier.notify();  // the listener is gone
  EXPECT_FALSE(f.notifier.hasListeners());
}

// The value 42, cast to the enum, checks the fallback: a status without an icon of its own gets
// the same one as unspecified.
TEST(TrustMarkTest, IconNamesAndColours) {
  const auto& colors = PlatformTheme::instance().themeColorsOf();
  struct Case {
    TrustStatus status;
    const char* icon;
  } cases[] = {{TrustStatus::unspecified, "unknown_trust"},
               {TrustStatus::untrusted, "untrusted"},
               {TrustStatus::messageExchanged, "message_exchanged"},
               {TrustStatus::verified, "verified"},
               {static_cast<TrustStatus>(42), "unknown_trust"}};
  for (const auto& c : cases) {
    TrustStatusWidget mark(c.status, 16);
    EXPECT_EQ(mark.iconName(), QString::fromUtf8(c.icon));
  }
  TrustStatusWidget verified(TrustStatus::verified, 16);
  EXPECT_EQ(verified.color(), colors.trustVerified());
}

// The two labels are made without a parent and handed over through the options; the destructor
// here deletes only the indicator.
struct IndicatorFixture {
  test::UiFixture ui;
  Notifier notifier;
  bool loading = true;
  QLabel* body = new QLabel(QStringLiteral("body"));
  QLabel* progress = new QLabel(QStringLiteral("…"));
  QPointer<FlexibleProgressIndicator> indicator;

  explicit IndicatorFixture(bool alwaysShowChild = false) {
    FlexibleProgressIndicatorOptions options;
    options.progressView = progress;
    options.providers = {&notifier};
    options.providerProbe = [this] { return loading; };
    options.trailingWidget = body;
    options.alwaysShowChild = alwaysShowChild;
    indicator = new FlexibleProgressIndicator(std::move(options), &ui.window);
    indicator->show();
    // The indicator registers with its providers while events are processed, so without this a
    // test's first notify() could go unheard.
    ui.processEvents();
  }
  ~IndicatorFixture() {
    delete indicator;
    // The indicator state is one shared instance, so it is reset to keep one test's groups out of
    // the next.
    ProgressIndicatorState::resetForTests();
  }
};

TEST(FlexibleProgressIndicatorTest, ProgressThenBodyOnFirstFalseNotification) {
  IndicatorFixture f;
  EXPECT_TRUE(f.indicator->showsProgressView());
  // The probe still gives true here, so a notification alone must not swap the views; only the
  // later one, which finds it false, brings the body.
  f.notifier.notify();
  f.ui.processEvents();
  EXPECT_TRUE(f.indicator->showsProgressView());
  f.loading = false;
  f.notifier.notify();
  f.ui.processEvents();
  EXPECT_FALSE(f.indicator->showsProgressView());
  EXPECT_EQ(f.indicator->indicatorState(), IndicatorState::instantiated);
}

TEST(FlexibleProgressIndicatorTest, AlwaysShowChildNeverShowsProgress) {
  // `loading` stays true throughout, so the probe alone would ask for the progress view and only
  // the option keeps it away.
  IndicatorFixture f(true);
  EXPECT_FALSE(f.indicator->showsProgressView());
  f.notifier.notify();
  f.ui.processEvents();
  EXPECT_FALSE(f.indicator->showsProgressView());
}

// As the badge: a provider shut down before the indicator registers, or while it listens.
TEST(FlexibleProgressIndicatorTest, AProviderThatEndsFirstIsNeitherHeardNorLeftLater) {
  test::UiFixture ui;
  for (bool beforeTheFirstFrame : {true, false}) {
    auto notifier = std::make_unique<Notifier>();
    FlexibleProgressIndicatorOptions options;
    options.providers = {notifier.get()};
    options.providerProbe = [] { return true; };
    QPointer<FlexibleProgressIndicator> indicator =
        new FlexibleProgressIndicator(std::move(options), &ui.window);
    if (!beforeTheFirstFrame) {
      ui.processEvents();
      EXPECT_TRUE(notifier->hasListeners());
    }
    notifier.reset();
    ui.processEvents();
    delete indicator;
  }
  // No IndicatorFixture is used here, so the shared state has to be reset by hand.
  ProgressIndicatorState::resetForTests();
}

TEST(FlexibleProgressIndicatorTest, NotificationDuringABuildRedrawsAfterIt) {
  IndicatorFixture f;
  f.loading = false;
  const int before = f.indicator->redraws();
  {
    // While this scope lives a build counts as running, so the notification must be remembered,
    // not acted on. The count stays at `before` inside it and rises by exactly one once events are
    // processed.
    BuildScope scope;
    f.notifier.notify();
    EXPECT_EQ(f.indicator->redraws(), before);
    EXPECT_TRUE(f.indicator->showsProgressView());
  }
  f.ui.processEvents();
  EXPECT_EQ(f.indicator->redraws(), before + 1);
  EXPECT_FALSE(f.indicator->showsProgressView());
}

TEST(FlexibleProgressIndicatorTest, NotificationAfterDisposalDoesNothing) {
  IndicatorFixture f;
  delete f.indicator;
  EXPECT_FALSE(f.notifier.hasListeners());
  f.notifier.notify();
  f.ui.processEvents();
}

TEST(ProgressIndicatorStateTest, RemovingAnAbsentGroupStillNotifies) {
  auto& state = ProgressIndicatorState::instance();
  int notified = 0;
  const ChangeSubscription listening(&state, [&] { ++notified; });
  // The second argument decides whether listeners are told: false leaves the count at 0 and true
  // raises it to 1, though there was no group to remove either time.
  state.removeGroup(IndicatorGroup::none, false);
  EXPECT_EQ(notified, 0);
  state.removeGroup(IndicatorGroup::none, true);
  EXPECT_EQ(notified, 1);
  EXPECT_TRUE(state.groups().isEmpty());
  ProgressIndicatorState::resetForTests();
}

}  // namespace
}  // namespace mervo::badges_progress_test
