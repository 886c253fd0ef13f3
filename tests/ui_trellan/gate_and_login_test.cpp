// The gate around a module tab and the login it offers, against the stateful module server.
#include "trellan_ui_fixture.h"
#include "ui/home/home_screens.h"
#include "ui/shared/circular_progress.h"
#include "ui/trellan/refreshable_scroll_area.h"
#include "ui/trellan/trellan_auth_gate.h"
#include "ui/trellan/trellan_auth_gate_presenter.h"
#include "ui/trellan/trellan_detail_widget.h"
#include "ui/trellan/trellan_home_presenter.h"
#include "ui/trellan/trellan_home_widget.h"
#include "ui/trellan/trellan_list_presenter.h"
#include "ui/trellan/trellan_list_widget.h"
#include "ui/trellan/trellan_login_presenter.h"
#include "ui/trellan/trellan_login_screen.h"
#include "ui/widgets/custom_text_entry_widget.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace mervo::trellan::test_ui {
namespace {

// The home page as far as the gate sees it: one tab in a gate whose cancel goes to the chats.
struct FakeHome {
  // Created without a parent and never deleted here, so the page belongs to whoever takes it next;
  // the tests pass it to showHome. The layout and the gate are its children and go with it.
  QWidget* page = new QWidget();
  TrellanAuthGate* gate = nullptr;
  int cancels = 0;
  // Counts how often the gate asks for its tab. A value of 1 after a login round trip means the
  // gate kept the first tab widget and did not build another; 0 means no tab was requested while
  // there was no token.
  int built = 0;
  explicit FakeHome(std::function<QWidget*()> tab) {
    auto* layout = new QVBoxLayout(page);
    // Both callbacks capture this and write its counters, so a FakeHome has to stay at the address
    // where it was constructed: a copy would share the gate while the callbacks went on counting
    // in the first object.
    gate = new TrellanAuthGate(
        [this, tab] {
          ++built;
          return tab();
        },
        [this] {
          ++cancels;
          BottomBarState::instance().itemSelected(BottomBarItem::chats);
        },
        page);
    layout->addWidget(gate);
  }
};

class GateTest : public TrellanUiTest {
 protected:
  void SetUp() override {
    TrellanUiTest::SetUp();
    makeUi(1000, 700);
    connect();
  }
  void connect() {
    // routesChanged may arrive again while the same login stays on top, so a login counts when its
    // widget differs from the last one seen, not per signal. lastLogin is a QPointer and turns
    // null when that screen is destroyed, so a later screen at a reused address is still counted.
    // The navigator as context object ends the connection together with it.
    QObject::connect(&ui->navigator, &Navigator::routesChanged, &ui->navigator, [this] {
      if (ui->navigator.currentRouteName() == kTrellanLoginRoute &&
          ui->navigator.currentWidget() != lastLogin) {
        lastLogin = ui->navigator.currentWidget();
        ++logins;
      }
    });
  }
  TrellanLoginScreen* login() const {
    return qobject_cast<TrellanLoginScreen*>(ui->navigator.currentWidget());
  }
  static QWidget* tab() {
    auto* label = new QLabel(QStringLiteral("tab"));
    label->setObjectName(QStringLiteral("tab"));
    return label;
  }
  int logins = 0;
  QPointer<QWidget> lastLogin;
};

TEST_F(GateTest, StoredTokenShowsTheTabWithoutLogin) {
  signIn();
  FakeHome home(tab);
  EXPECT_TRUE(home.gate->presenter()->checking());
  EXPECT_FALSE(home.gate->showsChild());
  showHome(home.page);
  ASSERT_TRUE(test::waitUntil([&] { return home.gate->showsChild(); }));
  settle();
  EXPECT_EQ(logins, 0);
  EXPECT_EQ(home.built, 1);
  // The profile was refreshed with the stored token.
  ASSERT_TRUE(TrellanAuthState::instance().user());
  EXPECT_EQ(TrellanAuthState::instance().user()->firstName, QStringLiteral("Ada"));
  // A profile notification while a token is held changes nothing.
  TrellanAuthState::instance().setUser(
      TrellanAuthState::instance().user()
          ? std::optional<TrellanUser>(*TrellanAuthState::instance().user())
          : std::nullopt);
  settle();
  EXPECT_EQ(logins, 0);
  EXPECT_TRUE(home.gate->showsChild());
}

TEST_F(GateTest, NoTokenOffersTheLoginOnceAndBackCancelsOnce) {
  // Starting on the trellans item makes the later check meaningful: chats is selected there
  // because the cancel callback ran, not because it was the initial value.
  BottomBarState::instance().setSelectedBottomBarItem(BottomBarItem::trellans);
  FakeHome home(tab);
  showHome(home.page);
  ASSERT_TRUE(test::waitUntil([&] { return logins == 1; }));
  EXPECT_TRUE(home.gate->presenter()->prompting());
  EXPECT_EQ(home.built, 0);
  // More reasons to prompt while the login is open push nothing more.
  home.gate->presenter()->_maybePromptLogin();
  ui->setWidth(700);
  ui->setWidth(1000);
  settle();
  EXPECT_EQ(logins, 1);
  ASSERT_TRUE(login());
  login()->backButton()->click();
  settle();
  EXPECT_EQ(home.cancels, 1);
  EXPECT_EQ(BottomBarState::instance().selectedBottomBarItem(), BottomBarItem::chats);
  EXPECT_EQ(ui->navigator.currentRouteName(), test::kHomeRoute);
  EXPECT_FALSE(home.gate->showsChild());
  settle();
  EXPECT_EQ(home.cancels, 1);
}

TEST_F(GateTest, UnauthorizedListBringsTheLoginAndASignInTheSameTab) {
  // With this set the server answers list requests according to the token, so replacing
  // server.token later turns a working list into a 401 while the app still holds the old token.
  server.listsNeedToken = true;
  server.list("trellans") = {Json{{"id", 1}, {"title", "Solar"}},
                             Json{{"id", 2}, {"title", "Wind"}}};
  signIn();
  // Guarded pointer: it would turn null if the gate deleted the list while the login is open. The
  // non-null check after the sign-in, the built count of 1 and the surviving search text together
  // prove that the very same widget came back.
  QPointer<TrellanListWidget> list;
  FakeHome home([&list] {
    list = new TrellanListWidget([](TrellanDetailData) {});
    return list.data();
  });
  showHome(home.page);
  ASSERT_TRUE(test::waitUntil(
      [&] { return list && list->presenter()->view() == TrellanListPresenter::View::listing; }));
  list->presenter()->search.setText(QStringLiteral("sol"));
  // The server no longer knows the token: the next pull is answered 401.
  server.token = "token-new";
  list->presenter()->_refresh();
  ASSERT_TRUE(test::waitUntil([&] { return logins == 1; }));
  EXPECT_FALSE(home.gate->showsChild());
  // The home page redrawing around the gate (a wide selection, a resize) pushes no second login.
  ui->setWidth(1200);
  home.gate->presenter()->_maybePromptLogin();
  settle();
  EXPECT_EQ(logins, 1);
  // setText does not emit textEdited, which Qt keeps for typing by the user, so the signal is
  // emitted by hand for code that listens to it.
  login()->usernameField()->setText(QStringLiteral("ada"));
  Q_EMIT login()->usernameField()->textEdited(QStringLiteral("ada"));
  login()->passwordField()->setText(QStringLiteral("secret"));
  Q_EMIT login()->passwordField()->textEdited(QStringLiteral("secret"));
  login()->loginButton()->click();
  ASSERT_TRUE(test::waitUntil([&] { return home.gate->showsChild(); }));
  EXPECT_EQ(home.built, 1);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->presenter()->search.text(), QStringLiteral("sol"));
  EXPECT_EQ(TrellanAuthState::instance().token(), QStringLiteral("token-new"));
  EXPECT_EQ(home.cancels, 0);
}

TEST_F(GateTest, TheHomeShellMakesTheModuleScreens) {
  signIn();
  HomeScreenFactory& screens = HomeScreenFactory::instance();
  std::unique_ptr<QWidget> gate(screens.trellanAuthGate([] { return tab(); }, [] {}));
  EXPECT_TRUE(qobject_cast<TrellanAuthGate*>(gate.get()));
  std::unique_ptr<QWidget> home(screens.trellanHome());
  EXPECT_TRUE(qobject_cast<TrellanHomeWidget*>(home.get()));
  std::unique_ptr<QWidget> list(screens.trellanList([](TrellanDetailData) {}));
  EXPECT_TRUE(qobject_cast<TrellanListWidget*>(list.get()));
  auto programme = std::make_shared<Trellan>();
  programme->id = 5;
  const TrellanDetailData data{programme};
  EXPECT_EQ(data.idText(), QStringLiteral("5"));
  std::unique_ptr<QWidget> details(screens.trellanDetail(data));
  EXPECT_TRUE(qobject_cast<TrellanDetailWidget*>(details.get()));
  // The screens' first loads end before the server goes: a request still waiting at the end
  // would be reported as a leak.
  auto* homeWidget = qobject_cast<TrellanHomeWidget*>(home.get());
  auto* listWidget = qobject_cast<TrellanListWidget*>(list.get());
  ASSERT_TRUE(homeWidget && listWidget);
  EXPECT_TRUE(test::waitUntil([&] {
    return !homeWidget->presenter()->loading() &&
           listWidget->presenter()->view() != TrellanListPresenter::View::initialLoading;
  }));
  settle();
}

// The login screen alone, pushed on the root navigator.
class LoginTest : public TrellanUiTest {
 protected:
  void SetUp() override {
    TrellanUiTest::SetUp();
    makeUi(800, 700);
    showHome(new QWidget());
    auto push = ui->navigator.push(
        kTrellanLoginRoute, [](const QVariant&) { return new TrellanLoginScreen(); },
        RouteOptions{});
    // The push yields a task that completes when the route closes. Keeping it lets the tests read
    // the value the screen closes with, the token after a successful sign-in, and see through
    // done() that the route is still open.
    result = std::make_unique<test::PendingTask<QVariant>>(std::move(push));
    settle();
    screen = qobject_cast<TrellanLoginScreen*>(ui->navigator.currentWidget());
    // A fatal failure here keeps googletest from running the test body, so the tests can use
    // screen without checking it first.
    ASSERT_TRUE(screen);
  }
  void type(QLineEdit* field, const QString& text) {
    field->setText(text);
    Q_EMIT field->textEdited(text);
  }
  QList<QByteArray> loginBodies() const {
    QList<QByteArray> bodies;
    for (const auto& request : server.main.journal()) {
      if (request.path() == "/api/v1/token-auth/") bodies << request.body;
    }
    return bodies;
  }
  std::unique_ptr<test::PendingTask<QVariant>> result;
  QPointer<TrellanLoginScreen> screen;
};

TEST_F(LoginTest, ChecksSendsAndFails) {
  struct Case {
    const char* user;
    const char* password;
    const char* userError;      // nullptr: none
    const char* passwordError;  // nullptr: none
    const char* sentBody;       // nullptr: nothing sent
    bool accepted;
  };
  // Three spaces as the password: only the last case matches it. That case shows that the user
  // name is trimmed (" ada " is sent as "ada") while the password goes out as typed.
  server.password = "   ";
  // The accepted case has to stay last, because a successful sign-in closes the screen and the
  // check at the top of the loop would then fail. The cases share one screen, so each also proves
  // that earlier errors are gone: the second expects no user name error after the first has
  // produced one.
  const Case cases[] = {
      {"  ", "x", "Bitte Benutzername eingeben", nullptr, nullptr, false},
      {"ada", "", nullptr, "Bitte Passwort eingeben", nullptr, false},
      {"", "", "Bitte Benutzername eingeben", "Bitte Passwort eingeben", nullptr, false},
      {"ada", "wrong", nullptr, nullptr, R"({"username":"ada","password":"wrong"})", false},
      {" ada ", "   ", nullptr, nullptr, R"({"username":"ada","password":"   "})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user + std::string("/") + c.password);
    ASSERT_TRUE(screen);
    server.main.clearJournal();
    type(screen->usernameField(), QString::fromUtf8(c.user));
    type(screen->passwordField(), QString::fromUtf8(c.password));
    // Nothing is checked while typing.
    if (&c == &cases[0]) {
      // Limited to the first case, since a later one can start with the error its predecessor left
      // behind.
      EXPECT_FALSE(screen->presenter()->usernameError());
    }
    QTest::keyClick(screen->passwordField(), Qt::Key_Return);
    // After an accepted sign-in the screen may already be destroyed, so the null test has to come
    // before the presenter is touched.
    ASSERT_TRUE(test::waitUntil([&] { return !screen || !screen->presenter()->busy(); }));
    if (!c.accepted) {
      ASSERT_TRUE(screen);
      EXPECT_EQ(
          screen->presenter()->usernameError(),
          c.userError ? std::optional<QString>(QString::fromUtf8(c.userError)) : std::nullopt);
      EXPECT_EQ(screen->presenter()->passwordError(),
                c.passwordError ? std::optional<QString>(QString::fromUtf8(c.passwordError))
                                : std::nullopt);
    }
    const QList<QByteArray> bodies = loginBodies();
    if (!c.sentBody) {
      EXPECT_TRUE(bodies.isEmpty());
      continue;
    }
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_EQ(parseJson(bodies[0]), parseJson(QByteArray(c.sentBody)));
    if (c.accepted) {
      ASSERT_TRUE(result->wait());
      EXPECT_EQ(result->result().toString(), QString::fromLatin1(server.token));
    } else {
      // The failure's text form, centred above the button; the fields keep their text.
      const QString error = screen->presenter()->errorText().value_or(QString());
      EXPECT_TRUE(error.startsWith(QStringLiteral("POST "))) << error.toStdString();
      EXPECT_TRUE(error.contains(QStringLiteral("login failed"))) << error.toStdString();
      EXPECT_EQ(screen->errorLabel()->text(), error);
      EXPECT_TRUE(screen->errorLabel()->isVisibleTo(screen));
      EXPECT_EQ(screen->usernameField()->text(), QString::fromUtf8(c.user));
    }
  }
}

TEST_F(LoginTest, BusyRefusesASecondSignIn) {
  test::HttpTestAnswer held = test::jsonAnswer(200, Json{{"token", server.token.toStdString()}});
  // The held body keeps the request unfinished until releaseHeldBodies, so the busy state can be
  // examined for as long as needed. The answer carries the server's token, so the login succeeds
  // once released and the route closes.
  held.mode = test::HttpTestAnswer::Mode::holdBody;
  server.main.script.push_back(held);
  type(screen->usernameField(), QStringLiteral("ada"));
  type(screen->passwordField(), QStringLiteral("secret"));
  screen->loginButton()->click();
  EXPECT_TRUE(screen->presenter()->busy());
  EXPECT_FALSE(screen->loginButton()->isEnabled());
  EXPECT_FALSE(screen->usernameField()->isEnabled());
  EXPECT_FALSE(screen->passwordField()->isEnabled());
  auto* spinner = screen->loginButton()->findChild<CircularProgress*>();
  ASSERT_TRUE(spinner);
  EXPECT_TRUE(spinner->isVisibleTo(screen));
  EXPECT_EQ(spinner->size(), QSize(18, 18));
  EXPECT_EQ(spinner->color(), QColor(Qt::white));
  // Calls the presenter directly, past the disabled button, so that its own guard against a second
  // request is what gets tested.
  screen->presenter()->_login();
  // Waits for the first request, then settles to give a second one time to arrive; checking the
  // count at once could pass before a duplicate was recorded.
  ASSERT_TRUE(test::waitUntil([&] { return loginBodies().size() >= 1; }));
  settle();
  EXPECT_EQ(loginBodies().size(), 1);
  server.main.releaseHeldBodies();
  ASSERT_TRUE(result->wait());
}

TEST_F(LoginTest, SettingsAndBackKeepFieldsAndError) {
  type(screen->usernameField(), QStringLiteral("ada"));
  type(screen->passwordField(), QStringLiteral("nope"));
  screen->loginButton()->click();
  ASSERT_TRUE(test::waitUntil([&] { return screen->presenter()->errorText().has_value(); }));
  const QString error = *screen->presenter()->errorText();
  screen->settingsButton()->click();
  settle();
  EXPECT_EQ(ui->navigator.currentRouteName(), kExtendedSettingsRoute);
  ui->navigator.maybePop();
  settle();
  ASSERT_EQ(ui->navigator.currentWidget(), screen.data());
  EXPECT_EQ(screen->usernameField()->text(), QStringLiteral("ada"));
  EXPECT_EQ(screen->passwordField()->text(), QStringLiteral("nope"));
  EXPECT_EQ(screen->errorLabel()->text(), error);
  // Opening and closing the settings must not complete the login route; whoever awaits it is still
  // waiting for a token.
  EXPECT_FALSE(result->done());
}

}  // namespace
}  // namespace mervo::trellan::test_ui
