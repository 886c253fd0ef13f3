// The incoming-call prompt and the toast over the root navigator, offscreen.
#include "ui/root/messaging_presenters.h"

#include "functions/async.h"
#include "model/contact.h"
#include "ui/calls/incoming_call_widget.h"
#include "ui/root/orvano.h"

#include "support/qt_printers.h"
#include "support/ui/ui_fixture.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

namespace mervo::messaging_presenters_test {
namespace {

// The id is the same for each caller; only the nickname varies, since that is what the card shows.
std::shared_ptr<Contact> caller(const QString& nickname) {
  ContactFields fields;
  fields.nickname = nickname;
  return std::make_shared<Contact>(QStringLiteral("0:{22222222-2222-4222-8222-222222222222}"),
                                   std::move(fields));
}

// The width is not a plain 40 % share of the window: 1000 gives 400, but 700 gives 300 where 40 %
// would be 280. A name that fits comes back unchanged, and a longer one is cut and ends in an
// ellipsis (U+2026).
TEST(IncomingCallWidget, CardWidthAndLongNames) {
  EXPECT_EQ(IncomingCallWidget::cardWidthFor(700), 300);
  EXPECT_EQ(IncomingCallWidget::cardWidthFor(1000), 400);
  const QFont font;
  EXPECT_EQ(IncomingCallWidget::twoLines(QStringLiteral("Ann"), font, 200), QStringLiteral("Ann"));
  const QString longName = QStringLiteral("Bartholomew ").repeated(20).trimmed();
  const QString shown = IncomingCallWidget::twoLines(longName, font, 200);
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_LT(shown.size(), longName.size());
}

// The prompt is shown twice over a home route. Its buttons only run the callbacks given to show(),
// so leaving the prompt is the callback's work, done here through popToHome().
TEST(IncomingCallWidget, ButtonsRunTheirActions) {
  test::UiFixture ui(1000, 800);
  QStringList actions;
  RootIncomingCallPrompt prompt;
  ASSERT_TRUE(prompt.hasContext());
  ui.navigator.addRoute(kRouteHome, [](const QVariant&) { return new QWidget; });
  // The push is started without waiting for its result, because the test goes on while the route
  // is open.
  runDetached(ui.navigator.pushNamed(kRouteHome), QStringLiteral("home"));
  prompt.show(
      caller(QStringLiteral("Ann")),
      [&] {
        actions << QStringLiteral("accept");
        prompt.popToHome();
      },
      [&] {
        actions << QStringLiteral("decline");
        prompt.popToHome();
      });
  ui.processEvents();
  EXPECT_EQ(ui.navigator.currentRouteName(), kIncomingCallRoute);
  auto* widget = ui.window.findChild<IncomingCallWidget*>(QStringLiteral("IncomingCallWidget"));
  ASSERT_TRUE(widget);
  // The card's width follows the widget's, so the widget takes the window's 1000 pixels first; the
  // 400 below is then cardWidthFor(1000).
  widget->resize(ui.window.size());
  EXPECT_EQ(widget->findChild<QWidget*>(QStringLiteral("incomingCallCard"))->width(), 400);
  EXPECT_EQ(widget->findChild<QLabel*>(QStringLiteral("incomingCallName"))->text(),
            QStringLiteral("Ann"));
  EXPECT_FALSE(ui.navigator.maybePop());  // only the buttons close it
  widget->findChild<QPushButton*>(QStringLiteral("declineButton"))->click();
  EXPECT_EQ(actions, QStringList{QStringLiteral("decline")});
  EXPECT_EQ(ui.navigator.currentRouteName(), kRouteHome);
  // The second prompt is looked up by the same object name as the first, so pending events run
  // before it is shown, lest a leftover widget be found instead.
  ui.processEvents();

  // This accept callback does not pop, and the decline callback is empty; only the accept button's
  // wiring is checked in this round.
  prompt.show(caller(QStringLiteral("Ann")), [&] { actions << QStringLiteral("accept"); }, {});
  ui.processEvents();
  widget = ui.window.findChild<IncomingCallWidget*>(QStringLiteral("IncomingCallWidget"));
  ASSERT_TRUE(widget);
  widget->findChild<QPushButton*>(QStringLiteral("acceptButton"))->click();
  EXPECT_EQ(actions.last(), QStringLiteral("accept"));
}

// Without a root navigator the presenter has no screen to show on. The saved root is put back
// before the fixture is made, so the null root lasts for that one check.
TEST(RootNotificationPresenter, ToastTapRunsOnce) {
  RootNotificationPresenter presenter;
  Navigator* saved = Navigator::root();
  Navigator::setRoot(nullptr);
  EXPECT_FALSE(presenter.hasScreenContext());
  Navigator::setRoot(saved);

  test::UiFixture ui(1000, 800);
  ui.navigator.addRoute(kRouteHome, [](const QVariant&) { return new QWidget; });
  runDetached(ui.navigator.pushNamed(kRouteHome), QStringLiteral("home"));
  ui.processEvents();
  ASSERT_TRUE(presenter.hasScreenContext());
  int taps = 0;
  presenter.showToast(QStringLiteral("New message"), QStringLiteral("hi"), [&] { ++taps; });
  SnackBar* toast = SnackBar::current();
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->text(), QStringLiteral("New message\nhi"));
  // Both releases go to the same pointer, so the toast object must outlive its first tap; the
  // second release must not run the callback again.
  for (int i = 0; i < 2; ++i) {
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(toast, &release);
  }
  EXPECT_EQ(taps, 1);
}

}  // namespace
}  // namespace mervo::messaging_presenters_test
