// The start of the program in this process, against the local backend: initOrvano and runOrvano
// with the real environment, preferences, configuration, store and secure storage, and the
// home page driving the start-up steps. Routes are read from the root navigator.
#include "application/app_state_services.h"
#include "application/orvano_main.h"
#include "build_settings.h"
#include "config/application_configuration.h"
#include "config/globals.h"
#include "database/database_manager.h"
#include "database/providers/chats_db_provider.h"
#include "functions/assets.h"
#include "functions/async.h"
#include "functions/file_functions.h"
#include "generated/l10n/l10n.h"
#include "local_backend.h"
#include "middleware/account_manager.h"
#include "middleware/preferences/preferences_manager.h"
#include "middleware/secure_storage.h"
#include "model/account.h"
#include "model/device.h"
#include "model/model_services.h"
#include "model/private_chat.h"
#include "platform/desktop_window.h"
#include "platform/package_info_source.h"
#include "platform/system_tray.h"
#include "platform/web_view_runtime.h"
#include "state/application_state.h"
#include "support/fake_clock.h"
#include "support/fake_core_platform.h"
#include "support/log_capture.h"
#include "support/store_fixture.h"
#include "support/task_helpers.h"
#include "ui/home/check_application_password_widget.h"
#include "ui/home/configuration_widget.h"
#include "ui/home/home_presenter.h"
#include "ui/root/main_window.h"
#include "ui/root/orvano.h"
#include "ui/root/window_geometry.h"
#include "ui/shared/tray_service.h"
#include "ui/widgets/alert_dialog.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

namespace mervo::startup_e2e_test {
namespace {

using namespace std::chrono_literals;

// The full gRPC method path, used as the key both for scripting the backend's answer and for
// counting the requests in its journal.
const std::string kGetConfiguration = "/net.mervo.pb.ConfigurationService/GetConfiguration";

// Takes the place of the environment set-up step and reports failure. The co_return makes it a
// coroutine, as the step must return a task.
QCoro::Task<bool> failingSetup() {
  co_return false;
}

// A test calls startBackend() or sets an unused port, then prepare() if it needs an account, then
// start(). That order matters: the start reads the port, the certificate and the preference file
// that the earlier calls leave behind.
class StartupE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running, so no test works with a missing
    // directory.
    ASSERT_TRUE(root.isValid());
    setPlatformDirectoriesForTests(PlatformDirectories{
        root.filePath("support"), root.filePath("cache"), root.filePath("tmp")});
    packageSource = std::make_shared<test::FakePackageInfoSource>();
    PackageInfoSource::setInstanceForTests(packageSource);
    setWebViewRuntimeAvailableForTests(true);
    // An exit request is recorded instead of ending the test process, so a test can check both the
    // code and how often it was asked for.
    setExitApplicationForTests([this](int code) { exitCodes << code; });
  }
  // This runs after tests that opened no window as well, so shutdownOrvano has to succeed there
  // too.
  void TearDown() override {
    // As the program's main does after its event loop, while the backend still answers; the
    // bound is generous for loaded machines, the step itself takes milliseconds.
    EXPECT_TRUE(shutdownOrvano(20s));
    // The server is null in tests that never called startBackend().
    if (server) server->stop();
    // The port override outlives the fixture, so it is cleared to keep the next test from
    // inheriting it.
    ApplicationConfiguration::setConfigServerPortForTests(std::nullopt);
    // The handler captures this fixture, which is destroyed after TearDown, so it must not stay
    // installed.
    setExitApplicationForTests(nullptr);
  }

  // The backend answers the configuration; its CA is the root the client trusts.
  void startBackend(const std::string& serverSecret = build_settings::kServerSecret) {
    backend::BackendOptions options;
    // Pairs the client's secret with the server's. The default is the secret the client is built
    // with; with another one the client reports an illegal server.
    options.clients = {{build_settings::kClientSecret, serverSecret}};
    server = std::make_unique<backend::LocalBackend>(options);
    ASSERT_TRUE(server->start());
    ASSERT_TRUE(QDir(root.path()).mkpath("assets/rsrc/ca"));
    QFile ca(root.filePath("assets/rsrc/ca/isrgrootx1.pem"));
    ASSERT_TRUE(ca.open(QIODevice::WriteOnly));
    ca.write(QByteArray::fromStdString(server->caCertificatePem()));
    // Closing writes out the buffered certificate, so the file is complete before the asset
    // directory is switched to it.
    ca.close();
    setAssetOverrideDirectoryForTests(root.filePath("assets"));
    // Read after start(), when the server is listening on its port.
    ApplicationConfiguration::setConfigServerPortForTests(server->port());
  }

  // The preference file of the program and the account's database, written before it starts:
  // the account record, its own device and its settings (with a passcode verifier when asked).
  static QCoro::Task<> preparePreferences(QString password, bool passcode, QString accountGuid) {
    // The strings are parameters by value, so the coroutine's frame owns them across its
    // suspensions.
    installIdentityStores();
    auto& preferences = PreferencesManager::instance();
    co_await preferences.initialize();
    // An empty guid leaves initialised preferences with no account, and no database is opened.
    if (accountGuid.isEmpty()) co_return;
    co_await SecureStorage::instance().setNewApplicationPassword(password);
    const AccountInfo info = test::testAccountInfo(accountGuid);
    auto database = co_await DatabaseManager::instance().databaseForAccount(info);
    auto account = std::make_shared<Account>(
        accountGuid, OVKeyPairMap{}, ContactFields{.accountId = QStringLiteral("E2E00001")});
    co_await database->saveAccount(account);
    auto device =
        std::make_shared<Device>(QStringLiteral("3:{44444444-4444-4444-8444-444444444444}"));
    device->setIsThisDevice(true);
    device->setPasstoken(QStringLiteral("e2e-pass-token"));
    co_await database->saveDevice(device);
    // echo -n 1234 | argon2 0123456789abcdef -id -t 2 -k 19456 -p 1 -e
    const QString verifier = QStringLiteral(
        "$argon2id$v=19$m=19456,t=2,p=1$MDEyMzQ1Njc4OWFiY2RlZg$"
        "BLQZKunvsXEv0rfovWeQl2OiNafEWjmCsvbNWbauLz0");
    // Without a passcode the account's settings are an empty JSON object.
    QString settings = QStringLiteral("{}");
    if (passcode) {
      // The verifier contains no quote or backslash, so it can be joined into the JSON text
      // without escaping.
      settings = "{\"kMickeyTigerBatmanCatwoman\":\"" + verifier + "\",\"kHasPasscode\":true}";
    }
    co_await database->setAccountPreferences(settings);
    // The account map is what ties the next start to the database written above; it lists this one
    // account.
    AccountInfoHandler registry;
    registry.addAccount(std::make_shared<AccountInfo>(info));
    co_await registry.saveAccountInfoMap();
    // The program starts locked: the password must be entered again.
    SecureStorage::instance().resetForTests();
  }

  // The tasks are run to their end here, so the files are complete before start(). A set-up that
  // yields no result counts as a failure through value_or(false).
  void prepare(bool passcode, const QString& accountGuid) {
    // The store paths and the preference file exist only once the environment is set up.
    ASSERT_TRUE(test::runTask(Globals::setupEnvironment()).value_or(false));
    ASSERT_TRUE(test::runVoidTask(preparePreferences("secret pw", passcode, accountGuid), 60s));
  }

  // The check page submits the password handed over in the environment, unless told otherwise.
  void start(bool environmentPassword = true) {
    if (environmentPassword) qputenv("mervoPw", "secret pw");
    // The start goes on in the event loop while this helper returns as soon as the window shows.
    // Later stages, such as routes or the loaded account, must therefore be waited for by the
    // test.
    runDetached(startOrvano({"--e2e"}), "startOrvano");
    ASSERT_TRUE(test::waitUntil([] { return windowShown(); }, 30s));
  }

  // Printed with a failed wait, to show how far the start got.
  std::string logText() const {
    return capture.messages(LogLevel::Info).join(QLatin1Char('\n')).toStdString();
  }
  // Needs a root component, so it is for use after start(); a start that failed early has none.
  static QString currentRoute() { return rootComponent()->navigator().currentRouteName(); }
  static ApplicationState& state() { return ApplicationState::instance(); }
  // The journal keeps growing from the server's start, so tests compare against a count taken
  // earlier. It needs startBackend() first.
  std::size_t configurationCalls() const { return server->journal(kGetConfiguration).size(); }
  // Looks at the topmost alert alone and compares the whole text; with no alert open it is false.
  static bool alertShows(const QString& message) {
    const std::optional<AlertRequest> top = AlertDialogService::instance().topAlert();
    return top && top->message == message;
  }
  // ASSERT macros need a function returning void, hence no result here.
  static void dismissAlert() {
    ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  }
  template <class W>
  static W* page() {
    // Gives the first widget of this type below the window, or null if its page is not built, so
    // callers check the pointer before use.
    return rootComponent()->window()->findChild<W*>();
  }
  // A resize of the window redraws the page on it.
  static void resizeWindow(int width) {
    MainWindow* window = rootComponent()->window();
    // The height stays the same, so the width has to differ from the current one or Qt sends no
    // resize. That is why the tests use a new width at each step.
    window->resize(width, window->height());
  }

  // Declared first and so destroyed last: the directory is still there while the server and the
  // log capture are torn down.
  QTemporaryDir root;
  std::shared_ptr<test::FakePackageInfoSource> packageSource;
  std::unique_ptr<backend::LocalBackend> server;
  test::LogCapture capture;
  // Empty as long as nothing has asked to exit.
  QList<int> exitCodes;
};

TEST_F(StartupE2eTest, WithoutConfigurationAndServerTheConfigurationScreenShows) {
  ApplicationConfiguration::setConfigServerPortForTests(1);  // nothing listens there
  start();
  // The screen's own attempt may already show its alert above it.
  ASSERT_TRUE(test::waitUntil(
      [] { return rootComponent()->navigator().routeNames().contains("/configuration"); }, 40s))
      << rootComponent()->navigator().routeNames().join(",").toStdString();
  EXPECT_EQ(state().applicationState(), AppState::configurationRequired);
  // Compares the two lowest routes, because an alert may lie above them.
  EXPECT_EQ(rootComponent()->navigator().routeNames().mid(0, 2),
            (QStringList{"/", "/configuration"}));
  EXPECT_TRUE(capture.contains("runOrvano: with args = [--e2e]"));
  EXPECT_TRUE(capture.contains("initApp: conf not complete"));
}

// prepare() is left out, so the configuration completes but there is no account to open, and the
// start stops before finishInit.
TEST_F(StartupE2eTest, WithoutAccountsTheIntroductionShows) {
  startBackend();
  start();
  ASSERT_TRUE(test::waitUntil([] { return currentRoute() == "/introduction"; }, 40s))
      << currentRoute().toStdString();
  EXPECT_TRUE(ApplicationConfiguration::instance().configurationComplete());
  EXPECT_EQ(state().applicationState(), AppState::accountRequired);
  EXPECT_FALSE(state().didFinishInit());
}

TEST_F(StartupE2eTest, WithPasscodeTheLockScreenShowsAfterFinishInit) {
  startBackend();
  const QString guid = test::newAccountGuid();
  prepare(true, guid);
  start();
  // The main window counts as loaded although the passcode is still to be entered; the lock screen
  // comes after it, hence the separate wait for the route.
  ASSERT_TRUE(test::waitUntil([] { return state().hasLoadedMainWindow(); }, 60s)) << logText();
  EXPECT_TRUE(SecureStorage::instance().isVerified());
  EXPECT_EQ(appStateServices()->currentAccountGuid().value_or(QString()), guid);
  EXPECT_EQ(state().applicationState(), AppState::authRequired);
  ASSERT_TRUE(test::waitUntil([] { return currentRoute() == "/lockscreen"; }, 10s));
  EXPECT_EQ(PreferencesManager::instance().getString("LastUsedAccount").value_or(QString()), guid);

  // Stands in for entering the passcode: it moves the state from authRequired to ready.
  ASSERT_TRUE(test::runVoidTask(state().authenticated()));
  EXPECT_EQ(state().applicationState(), AppState::ready);
}

TEST_F(StartupE2eTest, QuitWritesWhatWasSavedJustBeforeAndExitsWithZero) {
  startBackend();
  const QString guid = test::newAccountGuid();
  prepare(false, guid);
  start();
  ASSERT_TRUE(test::waitUntil([] { return state().hasLoadedMainWindow(); }, 60s)) << logText();
  // Taken before the quit, so the same database can be queried again after it.
  auto database = AccountManager::instance().currentAccount()->database();
  ASSERT_TRUE(database);
  // The model finds the opened account's key and the store's chat-list texts.
  EXPECT_TRUE(services::currentAccountCrypto());
  EXPECT_TRUE(modelServices().chatListReps);

  // A save only marks the chat dirty; its cache writes it seconds later unless Quit does.
  const QString partner = QStringLiteral("0:{22222222-2222-4222-8222-222222222222}");
  ChatsDbProvider::instance().saveChat(std::make_shared<PrivateChat>(partner, true));
  const QString countChats = QStringLiteral("SELECT guid FROM chats");
  // The save has not reached the table yet. Without this check, the row found at the end would not
  // prove that the quit wrote it.
  EXPECT_TRUE(database->database()->query(countChats).empty());
  ASSERT_TRUE(test::runVoidTask(TrayService::instance().onTrayMenuItemClick("quit")));
  // The whole list is compared, so a second exit request would fail as well as a wrong code.
  EXPECT_EQ(exitCodes, QList<int>{0});
  EXPECT_FALSE(isWindowVisible());

  const auto rows = database->database()->query(countChats);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front().text(u"guid"), partner);
}

TEST_F(StartupE2eTest, AnUnavailableConfigurationServerOffersARetryThatAsksOnce) {
  startBackend();
  // Each answer waits, so that a redraw can come while a check runs.
  server->script(kGetConfiguration,
                 backend::Answer::failure(grpc::StatusCode::UNAVAILABLE, "down", 800ms));
  start();
  const QString unavailable = l10n::S::current()->configurationErrorGrpcError();
  ASSERT_TRUE(test::waitUntil([&] { return alertShows(unavailable); }, 40s)) << logText();
  EXPECT_EQ(rootComponent()->navigator().routeNames().mid(0, 2),
            (QStringList{"/", "/configuration"}));
  ConfigurationWidget* screen = page<ConfigurationWidget>();
  ASSERT_TRUE(screen);
  ConfigurationPresenter* presenter = screen->presenter();
  dismissAlert();
  // The failure shows at the next build.
  resizeWindow(1400);
  ASSERT_TRUE(test::waitUntil([&] { return screen->retryButton()->isVisible(); }));
  // A measured baseline, since the start may have asked more than once before the screen settled.
  const std::size_t before = configurationCalls();

  screen->retryButton()->click();
  // The request is journalled while its answer is still held back for 800 ms, which leaves time to
  // resize during the running check.
  ASSERT_TRUE(test::waitUntil([&] { return configurationCalls() == before + 1; }));
  resizeWindow(1300);
  ASSERT_TRUE(test::waitUntil([&] { return screen->width() == 1300; }));
  // The condition is never true, so this merely runs the event loop for 100 ms, well within the
  // 800 ms the answer takes.
  test::waitUntil([] { return false; }, 100ms);  // the redraw of the resize
  EXPECT_TRUE(presenter->checking());
  ASSERT_TRUE(test::waitUntil([&] { return alertShows(unavailable); }, 20s));
  // The redraw during the check joined no second request to the one from the click.
  EXPECT_EQ(configurationCalls(), before + 1);
  dismissAlert();

  // A redraw while the retry button shows replaces it by exactly one attempt.
  resizeWindow(1200);
  ASSERT_TRUE(test::waitUntil([&] { return screen->retryButton()->isVisible(); }));
  // Showing the retry button asks nothing by itself; the request comes with the redraw after it.
  EXPECT_EQ(configurationCalls(), before + 1);
  resizeWindow(1100);
  ASSERT_TRUE(test::waitUntil([&] { return alertShows(unavailable); }, 20s));
  EXPECT_EQ(configurationCalls(), before + 2);
  // The three attempts are the screen's own first one, the click and the last redraw.
  EXPECT_EQ(presenter->attempts(), 3);
  EXPECT_FALSE(ApplicationConfiguration::instance().configurationComplete());
  dismissAlert();
}

TEST_F(StartupE2eTest, AnIllegalServerShowsTheErrorAndNoRetry) {
  // Any secret other than the built-in one will do; the server still answers, but the client does
  // not accept it.
  startBackend("a server we do not know");
  start();
  const QString illegal = l10n::S::current()->configurationErrorIllegalServer();
  ASSERT_TRUE(test::waitUntil([&] { return alertShows(illegal); }, 40s)) << logText();
  ConfigurationWidget* screen = page<ConfigurationWidget>();
  ASSERT_TRUE(screen);
  dismissAlert();
  // As with the unavailable server, the result appears on the page at the next build, which the
  // resize brings about.
  resizeWindow(1400);
  ASSERT_TRUE(test::waitUntil([&] { return screen->errorIcon()->isVisible(); }));
  EXPECT_EQ(screen->firstLine()->text(), illegal);
  EXPECT_FALSE(screen->retryButton()->isVisible());
  // Later redraws ask no more.
  const std::size_t calls = configurationCalls();
  resizeWindow(1200);
  ASSERT_TRUE(test::waitUntil([&] { return screen->width() == 1200; }));
  // Runs the event loop for 300 ms, to give an unwanted request or alert time to turn up before
  // the checks below.
  test::waitUntil([] { return false; }, 300ms);
  EXPECT_TRUE(screen->errorIcon()->isVisible());
  EXPECT_EQ(configurationCalls(), calls);
  EXPECT_FALSE(AlertDialogService::instance().topAlert());
  EXPECT_EQ(state().applicationState(), AppState::configurationRequired);
}

TEST_F(StartupE2eTest, WrongApplicationPasswordsLockOutThenTheRightOneOpensTheAccount) {
  startBackend();
  const QString guid = test::newAccountGuid();
  prepare(false, guid);
  // Without the password from the environment the check page waits for input instead of submitting
  // by itself.
  start(false);
  ASSERT_TRUE(test::waitUntil([] { return currentRoute() == kCheckApplicationPasswordRoute; }, 60s))
      << logText();
  Navigator& navigator = rootComponent()->navigator();
  EXPECT_EQ(navigator.routeNames(), (QStringList{"/", kCheckApplicationPasswordRoute}));
  // The page refuses to be popped, so the password cannot be skipped by going back.
  EXPECT_FALSE(navigator.maybePop());
  EXPECT_EQ(currentRoute(), kCheckApplicationPasswordRoute);
  CheckApplicationPasswordWidget* check = page<CheckApplicationPasswordWidget>();
  ASSERT_TRUE(check);
  CheckApplicationPasswordPresenter& p = *check->presenter();
  EXPECT_TRUE(p.showsField());
  auto* wrongText = check->findChild<QLabel*>("wrongPasswordText");
  ASSERT_TRUE(wrongText);
  {
    // The lock-outs on stepped time, from the wall clock's now.
    test::FakeClock clock(QDateTime::currentMSecsSinceEpoch() * 1000);
    // Each lock-out is the sum of the two before it: 3 + 5 = 8, 5 + 8 = 13. After four wrong
    // passwords the next would be 8 + 13 = 21, which is checked after the loop.
    for (const int seconds : {3, 5, 8, 13}) {
      SCOPED_TRACE(seconds);
      p.setPassword(QStringLiteral("wrong pw"));
      // The button is enabled some time after the text is set, so clicking at once could be lost.
      ASSERT_TRUE(test::waitUntil([&] { return check->loginButton()->isEnabled(); }));
      check->loginButton()->click();
      ASSERT_TRUE(test::waitUntil([&] { return wrongText->isVisible(); }, 30s));
      EXPECT_EQ(wrongText->text(), "Wrong password!");
      EXPECT_FALSE(check->loginButton()->isVisible());
      EXPECT_FALSE(check->resetButton()->isVisible());
      // Stops one millisecond short of the end, for example at 2999 ms of 3 s, to show that the
      // lock holds for its full length.
      clock.advance(std::chrono::seconds(seconds) - 1ms);
      // Real time passes while the fake clock stands still, so a timer that fired too early would
      // show its effect here.
      test::waitUntil([] { return false; }, 50ms);
      EXPECT_TRUE(wrongText->isVisible());
      EXPECT_FALSE(check->loginButton()->isVisible());
      clock.advance(1ms);
      ASSERT_TRUE(test::waitUntil([&] { return check->loginButton()->isVisible(); }));
      EXPECT_FALSE(wrongText->isVisible());
      EXPECT_TRUE(check->resetButton()->isVisible());
    }
    EXPECT_EQ(p.lockSeconds(), 21);
  }
  EXPECT_FALSE(state().didInitAccount());
  EXPECT_EQ(currentRoute(), kCheckApplicationPasswordRoute);

  // The fake clock has ended with its block, so the right password is checked on real time.
  p.setPassword(QStringLiteral("secret pw"));
  ASSERT_TRUE(test::waitUntil([&] { return check->loginButton()->isEnabled(); }));
  check->loginButton()->click();
  ASSERT_TRUE(test::waitUntil([] { return state().hasLoadedMainWindow(); }, 60s)) << logText();
  EXPECT_EQ(navigator.routeNames(), QStringList{"/"});
  EXPECT_TRUE(SecureStorage::instance().isVerified());
  EXPECT_EQ(appStateServices()->currentAccountGuid().value_or(QString()), guid);
  const QStringList lines = capture.messages(LogLevel::Info);
  // Matches whole messages, not parts of them. A missing line gives -1, which the two order checks
  // below both reject.
  const qsizetype initAccount = lines.indexOf("initAccount");
  const qsizetype finishInit = lines.indexOf("finishInit");
  ASSERT_GE(initAccount, 0);
  EXPECT_GT(finishInit, initAccount);
  // The four wrong attempts must not have started the account; it is initialised once, by the
  // right password.
  EXPECT_EQ(lines.count("initAccount"), 1);
  EXPECT_EQ(state().applicationState(), AppState::ready);
}

// The list is taken by value, so it lives in the coroutine's frame while the writes are awaited.
// Preferences must be initialised before the first write.
QCoro::Task<> storeDoubles(QList<std::pair<QString, double>> values) {
  auto& preferences = PreferencesManager::instance();
  co_await preferences.initialize();
  for (const auto& [key, value] : values) co_await preferences.setDouble(key, value);
}

QCoro::Task<> storeStartFlags(bool both) {
  auto& preferences = PreferencesManager::instance();
  co_await preferences.initialize();
  co_await preferences.setBool(QStringLiteral("useFirebase"), true);
  // The stored value is false on purpose: what counts for the removal is that the key exists, not
  // what it holds.
  if (both) co_await preferences.setBool(QStringLiteral("useBackgroundService"), false);
}

TEST_F(StartupE2eTest, WindowGeometryPersistsAcrossRuns) {
  ASSERT_TRUE(test::runTask(Globals::setupEnvironment()).value_or(false));
  // Only the left edge stored: the window opens centred, at the default size.
  ASSERT_TRUE(test::runVoidTask(storeDoubles({{kWindowDx, 5.0}})));
  // No configuration is needed here, since the window opens before the configuration is checked.
  ApplicationConfiguration::setConfigServerPortForTests(1);
  start();
  MainWindow* window = rootComponent()->window();
  // The default size where the screen holds it, else the screen's (offscreen: 800 x 800), with
  // the whole frame on the screen.
  const QRect available = window->screen()->availableGeometry();
  // What the window frame adds around the content. It is taken off the screen's size so that
  // content and frame fit together.
  const QSize frame = window->frameGeometry().size() - window->size();
  // boundedTo takes the smaller value per dimension. On an 800 x 800 screen without a frame, 1536
  // x 1024 becomes 800 x 800, while the 768 x 512 minimum below stays as it is.
  EXPECT_EQ(window->size(), QSize(1536, 1024).boundedTo(available.size() - frame));
  EXPECT_TRUE(available.contains(window->frameGeometry()));
  EXPECT_NE(window->pos().x(), 5);
  EXPECT_EQ(window->minimumSize(), QSize(768, 512).boundedTo(available.size() - frame));
  const QString file = PreferencesManager::instance().storageFile();

  window->resize(900, 600);
  window->move(33, 44);
  auto& preferences = PreferencesManager::instance();
  // The geometry is saved some time after the move and the resize, so the test waits for one value
  // of each.
  ASSERT_TRUE(test::waitUntil([&] {
    return preferences.getDouble(kWindowDy) == 44.0 &&
           preferences.getDouble(kWindowHeight) == 600.0;
  }));

  // The next run reads the file afresh.
  preferences.resetForTests(file);
  ASSERT_TRUE(test::runVoidTask(preferences.initialize()));
  const WindowOptions next = windowOptionsFrom(applicationDoublePreferences());
  ASSERT_TRUE(next.position);
  EXPECT_EQ(*next.position, QPointF(33, 44));
  EXPECT_EQ(next.size, QSizeF(900, 600));
  // Stored as doubles, not as integers.
  EXPECT_FALSE(preferences.getInt(kWindowDx).has_value());
}

TEST_F(StartupE2eTest, StartFlagsAreRemovedOnlyWhenBothAreStored) {
  // The order matters: the first pass leaves useFirebase in the file and the second adds the other
  // flag. The log capture spans both passes, so the removal line must be absent first and present
  // later.
  for (const bool both : {false, true}) {
    SCOPED_TRACE(both);
    if (!both) {
      ASSERT_TRUE(test::runTask(Globals::setupEnvironment()).value_or(false));
    } else {
      // The environment is already set up; a second run is imitated by forgetting the values in
      // memory and reading the same file again.
      PreferencesManager::instance().resetForTests(PreferencesManager::instance().storageFile());
    }
    ASSERT_TRUE(test::runVoidTask(storeStartFlags(both)));
    // initOrvano alone is enough, as the flags are handled before there is a window.
    ASSERT_TRUE(test::runTask(initOrvano()).value_or(false));
    auto& preferences = PreferencesManager::instance();
    EXPECT_EQ(preferences.containsKey("useFirebase"), !both);
    EXPECT_FALSE(preferences.containsKey("useBackgroundService"));
    // Both features report off even while a stored useFirebase is true.
    EXPECT_FALSE(useFirebase());
    EXPECT_FALSE(useBackgroundService());
    EXPECT_TRUE(capture.contains(both ? "initOrvano: uf = true, ub = false, pers = true"
                                      : "initOrvano: uf = true, ub = null, pers = false"));
    EXPECT_EQ(capture.contains("initOrvano: Persistent PlayServices/BG settings removed"), both);
  }
}

TEST_F(StartupE2eTest, AFailedEnvironmentSetUpPrintsTheLineAndExitsNonZero) {
  setSetupEnvironmentStep(failingSetup);
  // Standard output into a file for the duration of the start.
  const QString outPath = root.filePath("stdout.txt");
  // Flushes earlier output to the real standard output, so that it does not end up in the file.
  std::fflush(stdout);
  // Keeps a second descriptor to the real standard output, from which it is restored below.
  const int saved = ::dup(1);
  FILE* out = std::fopen(outPath.toLocal8Bit().constData(), "w");
  ASSERT_TRUE(out);
  ::dup2(::fileno(out), 1);
  // The result is kept and asserted after the restore; an ASSERT returning here would leave
  // standard output redirected for the following tests.
  const bool ran = test::runVoidTask(startOrvano({}));
  // Must come before the restore: text still buffered would otherwise go to the real output and be
  // missing from the file.
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  std::fclose(out);
  ASSERT_TRUE(ran);

  QFile printed(outPath);
  ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
  // One string with both lines, so they must follow each other directly and in this order.
  EXPECT_TRUE(printed.readAll().contains(
      "isSelfPublishedClient = false\ninitOrvano: setupEnvironment failed - cannot continue!\n"));
  EXPECT_EQ(exitCodes, QList<int>{1});
  // The start gave up before the root component was built, so no window came up either.
  EXPECT_EQ(rootComponent(), nullptr);
  EXPECT_FALSE(isWindowVisible());
}

}  // namespace
}  // namespace mervo::startup_e2e_test
