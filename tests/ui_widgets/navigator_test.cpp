/*
 * Drives a Navigator's stack of named routes and checks both the names left on it and what each
 * waiting caller receives. A push returns a task that ends when its route leaves the stack, so the
 * tests start pushes without waiting for them and then pop or remove routes. The fixture's routes
 * have no page builder and exercise the stack alone; the widget tests give the navigator a host
 * inside a real window. Alerts take part as routes of their own.
 */
#include "ui/widgets/navigator.h"
#include "functions/async.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"
#include "ui/widgets/alert_dialog.h"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

namespace mervo::navigator_test {
namespace {

// Runs up to the co_await at once, so the route is on the stack when the call returns, and the
// rest follows when the route ends. out and done must therefore outlive the route.
QCoro::Task<> recordPush(Navigator* navigator, QString name, QVariant* out, bool* done) {
  auto task = navigator->pushNamed(name);
  *out = co_await std::move(task);
  *done = true;
}

class NavigatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"/", "/configuration", "/introduction"}) {
      navigator.addRoute(QString::fromLatin1(name), nullptr);
    }
    // The one route here that turns down the user's back.
    navigator.addRoute(QStringLiteral("/lockscreen"), nullptr,
                       RouteOptions{RouteKind::page, /*refusesBack=*/true});
  }
  void push(const QString& name, QVariant* out = nullptr, bool* done = nullptr) {
    // Static because a route may end long after push() has returned, at the latest when the
    // fixture's navigator is destroyed; locals would be gone by then.
    static QVariant ignored;
    static bool ignoredDone;
    recordPush(&navigator, name, out ? out : &ignored, done ? done : &ignoredDone);
  }
  Navigator navigator;
};

TEST_F(NavigatorTest, PushAndPopHandResultsBack) {
  push(QStringLiteral("/"));
  QVariant result;
  bool done = false;
  push(QStringLiteral("/configuration"), &result, &done);
  EXPECT_EQ(navigator.routeNames(), (QStringList{"/", "/configuration"}));
  EXPECT_FALSE(done);
  EXPECT_TRUE(navigator.pop(42));
  // No event loop runs in between: the waiter is resumed within pop() itself.
  EXPECT_TRUE(done);
  EXPECT_EQ(result.toInt(), 42);
  EXPECT_EQ(navigator.currentRouteName(), QStringLiteral("/"));

  // An unknown route pushes nothing and ends at once with no result.
  bool unknownDone = false;
  // Starts as a valid value, so an invalid one afterwards proves that an empty result was really
  // delivered.
  QVariant unknown = 1;
  push(QStringLiteral("/nowhere"), &unknown, &unknownDone);
  EXPECT_TRUE(unknownDone);
  EXPECT_FALSE(unknown.isValid());
  EXPECT_EQ(navigator.depth(), 1);
}

TEST_F(NavigatorTest, RefusingRouteBlocksOnlyTheUsersBack) {
  push(QStringLiteral("/"));
  EXPECT_FALSE(navigator.maybePop());  // the last route stays
  push(QStringLiteral("/lockscreen"));
  // Refused for a different reason than above: two routes are open now, but the top one does not
  // accept back.
  EXPECT_FALSE(navigator.maybePop());
  EXPECT_EQ(navigator.currentRouteName(), QStringLiteral("/lockscreen"));
  EXPECT_TRUE(navigator.pop());  // the programmatic pop of an unlock
  EXPECT_EQ(navigator.currentRouteName(), QStringLiteral("/"));
  push(QStringLiteral("/configuration"));
  EXPECT_TRUE(navigator.maybePop());
}

TEST_F(NavigatorTest, PopUntilAndRemoveUntilEndTheRemovedRoutesWithoutResult) {
  push(QStringLiteral("/"));
  QVariant lockResult = 5;
  bool lockDone = false;
  push(QStringLiteral("/lockscreen"), &lockResult, &lockDone);
  // The alert is removed with the routes and never answered, so its callback must not run.
  runDetached(showAlertDialog(
                  "OK", "m", [&](AlertDialogButton) { ADD_FAILURE(); }, "t",
                  AlertOptions{.ctx = &navigator}),
              "alert");
  EXPECT_EQ(navigator.routeNames(), (QStringList{"/", "/lockscreen", "alertDialog"}));
  navigator.popUntil(QStringLiteral("/"));
  EXPECT_EQ(navigator.routeNames(), QStringList{"/"});
  EXPECT_TRUE(lockDone);
  EXPECT_FALSE(lockResult.isValid());
  EXPECT_TRUE(AlertDialogService::instance().openAlerts().isEmpty());

  push(QStringLiteral("/configuration"));
  push(QStringLiteral("/introduction"));
  // Takes away both routes above "/" before adding the new one; "/" itself stays.
  runDetached(navigator.pushNamedAndRemoveUntil("/lockscreen", "/"), "push");
  EXPECT_EQ(navigator.routeNames(), (QStringList{"/", "/lockscreen"}));
  // Without the named route everything goes.
  runDetached(navigator.pushNamedAndRemoveUntil("/configuration", "/missing"), "push");
  EXPECT_EQ(navigator.routeNames(), QStringList{"/configuration"});
  // popUntil a missing name keeps the last route.
  push(QStringLiteral("/introduction"));
  navigator.popUntil(QStringLiteral("/missing"));
  EXPECT_EQ(navigator.routeNames(), QStringList{"/configuration"});
}

// Allocated by hand so that it can be destroyed while a route is still open. Its waiter must be
// resumed with an empty result, or the coroutine would hang for good.
TEST_F(NavigatorTest, DestroyedNavigatorReleasesItsWaiters) {
  auto* own = new Navigator();
  own->addRoute(QStringLiteral("/"), nullptr);
  QVariant result = 1;
  bool done = false;
  recordPush(own, QStringLiteral("/"), &result, &done);
  delete own;
  EXPECT_TRUE(done);
  EXPECT_FALSE(result.isValid());
}

TEST(NavigatorWidgetTest, PagesAndDialogsShowInsideTheWindow) {
  QMainWindow window;
  auto* stack = new QStackedWidget(&window);
  window.setCentralWidget(stack);
  window.resize(800, 600);
  window.show();
  Navigator navigator;
  // The host has to be known before the first push, as the pages are placed into it.
  navigator.setHost(stack);
  navigator.addRoute(QStringLiteral("/"), [](const QVariant&) {
    auto* page = new QLabel(QStringLiteral("home"));
    page->setObjectName(QStringLiteral("homePage"));
    return page;
  });
  runDetached(navigator.pushNamed("/"), "root");
  EXPECT_EQ(stack->currentWidget()->objectName(), QStringLiteral("homePage"));

  std::optional<AlertDialogButton> pressed;
  runDetached(showAlertDialog(
                  "OK", "msg", [&](AlertDialogButton key) { pressed = key; }, "t",
                  AlertOptions{.ctx = &navigator}),
              "alert");
  auto* dialog = window.findChild<QWidget*>(QStringLiteral("alertDialog"));
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->window(), &window);  // an overlay, not a window of its own
  EXPECT_EQ(dialog->geometry(), window.rect());
  auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("alertButton_default"));
  ASSERT_TRUE(ok);
  // One click both reports the button and takes the alert's route off the stack.
  ok->click();
  EXPECT_EQ(pressed, kAlertDefaultButton);
  EXPECT_EQ(navigator.routeNames(), QStringList{"/"});
}

TEST(NavigatorWidgetTest, RemovingOneRouteLeavesTheRoutesAboveIt) {
  QMainWindow window;
  auto* stack = new QStackedWidget(&window);
  window.setCentralWidget(stack);
  window.resize(800, 600);
  window.show();
  Navigator navigator;
  navigator.setHost(stack);
  // Makes a builder whose widget carries the given name, so that findChild can tell the pages
  // apart.
  auto page = [](const char* name) {
    return [name](const QVariant&) -> QWidget* {
      auto* widget = new QLabel(QString::fromLatin1(name));
      widget->setObjectName(QString::fromLatin1(name));
      return widget;
    };
  };
  runDetached(navigator.push("/", page("home"), RouteOptions{}), "home");
  // The outer optional separates "not ended yet" from "ended with an empty result".
  std::optional<QVariant> sheetResult;
  // Captures nothing: parameters are kept in the coroutine's frame, while captures would live only
  // as long as the lambda object.
  auto waitSheet = [](Navigator* n, std::function<QWidget*(const QVariant&)> b,
                      std::optional<QVariant>* out) -> QCoro::Task<> {
    auto pushing = n->push("sheet", std::move(b), RouteOptions{RouteKind::sheet, false});
    *out = co_await std::move(pushing);
  };
  runDetached(waitSheet(&navigator, page("sheet"), &sheetResult), "sheet");
  runDetached(navigator.push("above", page("above"), RouteOptions{RouteKind::sheet, false}),
              "above");
  QWidget* sheet = window.findChild<QWidget*>(QStringLiteral("sheet"));
  ASSERT_TRUE(sheet);
  // Removes the middle of three routes by its widget and hands "done" to the one waiting for it,
  // with "above" left in place.
  EXPECT_TRUE(navigator.removeRouteOf(sheet, QStringLiteral("done")));
  EXPECT_EQ(navigator.routeNames(), (QStringList{"/", "above"}));
  ASSERT_TRUE(sheetResult.has_value());
  EXPECT_EQ(sheetResult->toString(), QStringLiteral("done"));
  // The sheet's route is gone, so a second removal finds nothing and returns false, as does a null
  // widget.
  EXPECT_FALSE(navigator.removeRouteOf(sheet));
  EXPECT_FALSE(navigator.removeRouteOf(nullptr));
}

}  // namespace
}  // namespace mervo::navigator_test
