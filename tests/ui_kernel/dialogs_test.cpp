// The screenshots here draw shared widgets alone, with no account's data: they keep sample
// values of their own instead of the realistic account.
#include "functions/async.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"
#include "support/ui/ui_fixture.h"
#include "ui/theme/platform_icons.h"
#include "ui/widgets/ui_functions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace mervo::dialogs_test {
namespace {

using namespace std::chrono_literals;
using ui_functions::backButton;

// Checks the shared dialogs: alerts, platform dialogs, back and close buttons, elevated buttons
// and toasts. The dialog tests start a coroutine that opens the dialog, then press a button or tap
// the barrier and look at what the coroutine wrote back. Where a dialog lands depends on the root
// navigator, which some tests take away to reach the fallback. recordAlert keeps pointers to the
// caller's variables until the alert closes, so these must outlive it; it adds each pressed button
// to the list and sets the flag once the alert's task is over.
QCoro::Task<> recordAlert(QString title, AlertOptions options, QList<AlertDialogButton>* pressed,
                          bool* done) {
  auto task = showAlertDialog(
      "OK", "message", [pressed](AlertDialogButton b) { *pressed << b; }, title, options);
  co_await std::move(task);
  *done = true;
}

// The alert's buttons in the order shown.
QList<QPushButton*> shownButtons(QWidget* alert) {
  QList<QPushButton*> out;
  auto* row = alert->findChild<QHBoxLayout*>(QStringLiteral("alertActions"));
  // An alert without an action row gives an empty list instead of a null access.
  if (!row) return out;
  for (int i = 0; i < row->count(); ++i) {
    // Walks the layout and not the child list, because the layout has the order on screen. Items
    // without a widget, such as spacers, give null and are skipped.
    if (auto* b = qobject_cast<QPushButton*>(row->itemAt(i)->widget())) out << b;
  }
  return out;
}

TEST(DialogsTest, ButtonOrderAndTheDestructiveButton) {
  struct Case {
    bool alternate, other;
    std::optional<AlertDialogButton> destructive;
    QStringList order;
    QStringList flat;
  };
  // The order is always alternate, other, default, with the buttons that have no title left out. A
  // flat button marks the destructive choice; in the third case that choice is the other button,
  // which is not shown, so no button is flat.
  const Case cases[] = {
      {false, false, std::nullopt, {"default"}, {}},
      {true,
       true,
       AlertDialogButton::alternateButton,
       {"alternate", "other", "default"},
       {"alternate"}},
      {true, false, AlertDialogButton::otherButton, {"alternate", "default"}, {}},
      {false, true, AlertDialogButton::defaultButton, {"other", "default"}, {"default"}},
  };
  for (const auto& c : cases) {
    // Declared before the fixture and so destroyed after it: an alert still open when the window
    // goes can write to them.
    QList<AlertDialogButton> pressed;
    bool done = false;
    test::UiFixture ui;
    AlertOptions options;
    if (c.alternate) options.alternateButtonTitle = "Delete";
    if (c.other) options.otherButtonTitle = "Other";
    options.destructiveButton = c.destructive;
    recordAlert("Title", options, &pressed, &done);
    QWidget* alert = ui.navigator.currentWidget();
    ASSERT_TRUE(alert);
    QStringList order, flat;
    for (QPushButton* b : shownButtons(alert)) {
      // The object name is a prefix plus the key, so "alertButton_other" becomes "other".
      const QString key = b->objectName().mid(QStringLiteral("alertButton_").size());
      order << key;
      if (b->isFlat()) flat << key;
    }
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(flat, c.flat);
    // The last button pressed closes the alert, then calls back.
    shownButtons(alert).first()->click();
    EXPECT_TRUE(done);
    ASSERT_EQ(pressed.size(), 1);
    // The callback gets the enum value, which must match the key of the button clicked, the first
    // in the row.
    EXPECT_EQ(alertButtonKey(pressed.first()), c.order.first());
    EXPECT_EQ(ui.navigator.depth(), 0);
  }
}

TEST(DialogsTest, AlertBarrierClosesOnlyWhenDismissibleAndCallsNothing) {
  test::UiFixture ui;
  QList<AlertDialogButton> pressed;
  bool done = false;
  recordAlert("t", {}, &pressed, &done);
  // By default neither a barrier tap nor a pop request closes the alert; pressing a button does.
  EXPECT_FALSE(AlertDialogService::instance().tapBarrier());
  EXPECT_FALSE(ui.navigator.maybePop());
  EXPECT_FALSE(done);
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  test::UiFixture::processEvents();
  EXPECT_TRUE(done);

  AlertOptions dismissible;
  dismissible.barrierDismissible = true;
  done = false;
  recordAlert("t", dismissible, &pressed, &done);
  EXPECT_TRUE(AlertDialogService::instance().tapBarrier());
  test::UiFixture::processEvents();
  EXPECT_TRUE(done);
  // Still the one press from the first alert: closing by the barrier ends the task without calling
  // back.
  EXPECT_EQ(pressed.size(), 1);
}

// Three cases in turn: with a root the alert opens there although another navigator is given,
// without a root it opens on the given one, and with neither it ends at once with a severe log
// entry.
TEST(DialogsTest, TheRootNavigatorWinsOverTheGivenOneAndNoneLogs) {
  test::UiFixture ui;
  Navigator other;
  AlertOptions options;
  options.ctx = &other;
  QList<AlertDialogButton> pressed;
  bool done = false;
  recordAlert("t", options, &pressed, &done);
  EXPECT_EQ(ui.navigator.currentRouteName(), kAlertRouteName);
  EXPECT_EQ(other.depth(), 0);
  AlertDialogService::instance().press(AlertDialogButton::defaultButton);

  Navigator::setRoot(nullptr);
  recordAlert("t", options, &pressed, &done);
  EXPECT_EQ(other.currentRouteName(), kAlertRouteName);
  // Removes the alert without a button press, so that the last check, which expects no top alert,
  // is not misled by it.
  other.pop();

  test::LogCapture logs;
  // The flag was set by an earlier alert; without the reset the check below would prove nothing.
  done = false;
  recordAlert("t", {}, &pressed, &done);
  EXPECT_TRUE(done);  // at once
  EXPECT_TRUE(logs.messages(LogLevel::Severe).contains("showAlertDialog: no context"));
  EXPECT_FALSE(AlertDialogService::instance().topAlert());
}

TEST(DialogsTest, PlatformDialogBarrierClosesWithoutValueAndNeedsTheRoot) {
  test::UiFixture ui;
  std::optional<QVariant> result;
  auto run = [](std::optional<QVariant>* out) -> QCoro::Task<> {
    auto task = ui_functions::showPlatformDialog([](Navigator*) {
      return ui_functions::simpleDialog(
          {ui_functions::optimizedDialogOption([] {}, "Option", QStringLiteral("copy"))}, "Pick");
    });
    *out = co_await std::move(task);
  };
  run(&result);
  auto* barrier = qobject_cast<DialogBarrier*>(ui.navigator.currentWidget());
  ASSERT_TRUE(barrier);
  EXPECT_TRUE(barrier->tapBarrier());
  ASSERT_TRUE(result);
  // The result is set, so the dialog has closed, but its value is invalid because no option was
  // chosen.
  EXPECT_FALSE(result->isValid());

  test::LogCapture logs;
  Navigator::setRoot(nullptr);
  // Emptied so that the next check shows that the second run wrote a result.
  result.reset();
  run(&result);
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->isValid());
  // Unlike the alert, a platform dialog without a root ends silently with an invalid value.
  EXPECT_TRUE(logs.records().empty());
}

// In a window 1000 wide the home screen gets a placeholder and a screen on the detail route a real
// button; at 600 the home screen gets a real button as well. The decision goes by the route
// holding the widget passed in, not by the topmost route, which is why the sheet changes nothing.
TEST(DialogsTest, BackButtonFollowsTheLayoutAndTheRouteHoldingTheScreen) {
  test::UiFixture ui(1000);
  PlatformIcons::initIcons();
  auto* details = new QLabel("details");
  runDetached(
      ui.navigator.push(test::kHomeRoute, [details](const QVariant&) { return details; }, {}),
      "home");
  // Without a parent the returned widget belongs to the caller, hence the unique_ptr.
  std::unique_ptr<QWidget> none(backButton(details, false));
  EXPECT_EQ(none->objectName(), "backButtonPlaceholder");
  // A sheet over the screen does not change the screen's own route.
  runDetached(
      ui.navigator.push(
          "sheet", [](const QVariant&) { return new QWidget(); }, RouteOptions{RouteKind::sheet}),
      "sheet");
  std::unique_ptr<QWidget> stillNone(backButton(details, false));
  EXPECT_EQ(stillNone->objectName(), "backButtonPlaceholder");
  ui.navigator.pop();

  auto* pushed = new QLabel("pushed");
  runDetached(
      ui.navigator.push(test::kDetailColumnRoute, [pushed](const QVariant&) { return pushed; }, {}),
      "detail");
  QWidget* back = backButton(pushed, false);
  // The parent takes ownership here, so this button needs no unique_ptr.
  back->setParent(pushed);
  ASSERT_EQ(back->objectName(), "backButton");
  EXPECT_EQ(back->toolTip(), "Back");
  qobject_cast<QToolButton*>(back)->click();
  // The click has popped the detail route and left home; the sheet was popped before.
  EXPECT_EQ(ui.navigator.routeNames(), QStringList{test::kHomeRoute});

  ui.setWidth(600);
  std::unique_ptr<QWidget> narrow(backButton(details, false));
  EXPECT_EQ(narrow->objectName(), "backButton");
  std::unique_ptr<QWidget> close(backButton(details, true));
  EXPECT_EQ(close->toolTip(), "Close");
}

TEST(DialogsTest, ElevatedButtonTypes) {
  std::unique_ptr<QPushButton> raised(ui_functions::elevatedButton("Go", [] {}));
  EXPECT_TRUE(raised->isEnabled());
  EXPECT_FALSE(raised->isFlat());
  EXPECT_EQ(raised->property("buttonType").toString(), "defaultButton");
  // A null callback is what disables the button; there is no separate flag for it.
  std::unique_ptr<QPushButton> disabled(ui_functions::elevatedButton("Go", nullptr));
  EXPECT_FALSE(disabled->isEnabled());
  std::unique_ptr<QPushButton> flat(ui_functions::elevatedButton(
      "Go", [] {}, ButtonType::destructiveButton));
  EXPECT_TRUE(flat->isFlat());
}

// The second toast comes 1000 ms after the first and gets its own full two seconds. The first
// one's time would run out halfway through them, and the second must survive that.
TEST(DialogsTest, ToastReplacesTheOneShownAndGoesAfterTwoSeconds) {
  test::UiFixture ui;
  auto* page = new QLabel("page", &ui.window);
  ui_functions::showToast(page);
  // A QPointer turns null when its object is deleted, so these checks test for deletion and not
  // merely for hiding.
  QPointer<SnackBar> first = SnackBar::current();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text(), "Copied to clipboard");
  ui.advance(1000ms);
  ui_functions::showToast(page);
  test::UiFixture::processEvents();
  EXPECT_FALSE(first);
  QPointer<SnackBar> second = SnackBar::current();
  ui.advance(1999ms);
  EXPECT_TRUE(second);
  ui.advance(1ms);
  EXPECT_FALSE(second);
  // Without a widget to show it on, no toast appears and the call has no effect.
  ui_functions::showToast(nullptr);
  EXPECT_FALSE(SnackBar::current());
}

TEST(DialogsTest, ScreenshotsOfTheThreeAlertLayouts) {
  for (int buttons = 1; buttons <= 3; ++buttons) {
    // The alert's task ends when the window closes it: what it writes outlives the window.
    QList<AlertDialogButton> pressed;
    bool done = false;
    test::UiFixture ui(800, 500);
    AlertOptions options;
    // One button is the default alone, two add the destructive Delete and three add Archive, so
    // each round draws one more button.
    if (buttons > 1) options.alternateButtonTitle = "Delete";
    if (buttons > 2) options.otherButtonTitle = "Archive";
    if (buttons > 1) options.destructiveButton = AlertDialogButton::alternateButton;
    recordAlert("Delete chat?", options, &pressed, &done);
    // Lets pending layout and paint events run before the window is grabbed.
    test::UiFixture::processEvents();
    EXPECT_FALSE(
        test::writeGrab(&ui.window, QStringLiteral("alert_%1_buttons").arg(buttons)).isEmpty());
  }
}

}  // namespace
}  // namespace mervo::dialogs_test
