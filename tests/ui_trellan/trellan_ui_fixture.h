// A screen test of the module: the stateful module server named in the preferences, a fresh
// module login, empty caches, the picture loader torn down after each case, and a UI fixture
// of the theme the case names.
#pragma once

#include "api/trellan/trellan_auth_state.h"
#include "api/trellan/trellan_service.h"
#include "middleware/preferences/preferences_manager.h"
#include "platform/token_protector.h"
#include "support/fake_token_protector.h"
#include "support/task_helpers.h"
#include "support/trellan_test_server.h"
#include "support/ui/ui_fixture.h"
#include "ui/kernel/snack_bar.h"
#include "ui/shared/bottom_bar_state.h"
#include "ui/trellan/network_image_view.h"

#include <QChildEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace mervo::trellan::test_ui {

// Every snack bar text shown while it lives, in order.
class SnackRecorder : public QObject {
 public:
  // Only events sent to `window` itself are seen, so a snack bar must be its direct child to be
  // recorded.
  explicit SnackRecorder(QWidget* window) { window->installEventFilter(this); }
  QStringList texts;

 protected:
  // ChildPolished is used because the child is fully constructed by then; during ChildAdded the
  // cast to `SnackBar` could still fail. Returning false lets the window handle the event as
  // usual.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ChildPolished) {
      if (auto* bar = qobject_cast<SnackBar*>(static_cast<QChildEvent*>(event)->child())) {
        texts << bar->text();
      }
    }
    return false;
  }
};

class TrellanUiTest : public ::testing::Test {
 protected:
  // The order matters: the preferences need the server's address before anything asks for it, and
  // the fake token protector is installed before the auth state is created anew.
  void SetUp() override {
    PreferencesManager::instance().resetForTests(dir.filePath(QStringLiteral("prefs.json")));
    test::runVoidTask(PreferencesManager::instance().initialize());
    test::runTask(PreferencesManager::instance().setString(QStringLiteral("kTrellanBaseUrl"),
                                                           server.baseUrl()));
    TokenProtector::setInstanceForTests(std::make_shared<test::FakeTokenProtector>());
    TrellanAuthState::resetForTests();
    TrellanAuthState::instance();
    TrellanService::clearCaches();
    BottomBarState::resetForTests();
  }
  // The UI goes first, so no widget is left that still uses the picture loader or the network
  // manager dropped after it. Processing events in between lets deferred deletions run.
  void TearDown() override {
    ui.reset();
    test::UiFixture::processEvents();
    NetworkImageLoader::resetForTests();
    test::dropTrellanNetworkManager();
    TrellanService::clearCaches();
    TrellanAuthState::resetForTests();
    TokenProtector::setInstanceForTests(nullptr);
    BottomBarState::resetForTests();
  }

  test::UiFixture& makeUi(int width = 1000, int height = 800,
                          Brightness brightness = Brightness::light) {
    // Resets first, because plain assignment would construct the new fixture while the old one was
    // still alive.
    ui.reset();
    ui = std::make_unique<test::UiFixture>(brightness, width, height);
    return *ui;
  }
  // Shows `page` as the root route "/".
  void showHome(QWidget* page) {
    // The builder returns the same widget each time, so the route can be shown only once per page.
    ui->navigator.addRoute(test::kHomeRoute, [page](const QVariant&) { return page; });
    auto task = ui->navigator.pushNamed(test::kHomeRoute);
    // Keeps the navigation task alive, as it ends only when the page is popped.
    pending = std::make_unique<test::PendingTask<QVariant>>(std::move(task));
    test::UiFixture::processEvents();
  }
  void signIn() { TrellanAuthState::instance().setToken(QString::fromLatin1(server.token)); }
  // Only runs event turns; for server answers use `waitUntil`.
  static void settle(int turns = 5) {
    for (int i = 0; i < turns; ++i) test::UiFixture::processEvents();
  }

  QTemporaryDir dir;
  test::TrellanTestServer server;
  std::unique_ptr<test::UiFixture> ui;
  std::unique_ptr<test::PendingTask<QVariant>> pending;
};

}  // namespace mervo::trellan::test_ui
