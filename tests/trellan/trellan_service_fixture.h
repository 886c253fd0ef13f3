// A service test: the stateful module server, preferences naming it, a fresh module login with
// a fake token protector, empty caches, and the debug console captured.
#pragma once

#include "api/trellan/trellan_auth_state.h"
#include "api/trellan/trellan_service.h"
#include "functions/debug_console.h"
#include "middleware/preferences/preferences_manager.h"
#include "model/trellan/trellan_errors.h"
#include "platform/token_protector.h"
#include "support/fake_token_protector.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"
#include "support/trellan_test_server.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mervo::trellan {

// Gives each service test a clean module state that talks to a local test server. SetUp points the
// preferences at a temporary file, stores the server address, and then replaces the token
// protector before the login state is created again. TearDown undoes the global changes, since the
// singletons outlive a single test.
class TrellanServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PreferencesManager::instance().resetForTests(dir.filePath(QStringLiteral("prefs.json")));
    test::runVoidTask(PreferencesManager::instance().initialize());
    // The address is stored with a leading blank, so the tests run with an untrimmed setting.
    test::runTask(PreferencesManager::instance().setString(QStringLiteral("kTrellanBaseUrl"),
                                                           QStringLiteral(" ") + server.baseUrl()));
    TokenProtector::setInstanceForTests(std::make_shared<test::FakeTokenProtector>());
    TrellanAuthState::resetForTests();
    TrellanAuthState::instance();
    TrellanService::clearCaches();
    // The callback holds this fixture's pointer, so TearDown has to remove it before the object
    // goes away.
    setDebugConsoleForTests([this](const QString& line) { debugLines << line; });
  }
  void TearDown() override {
    test::dropTrellanNetworkManager();
    setDebugConsoleForTests({});
    TrellanService::clearCaches();
    TrellanAuthState::resetForTests();
    TokenProtector::setInstanceForTests(nullptr);
  }

  static TrellanAuthState& auth() { return TrellanAuthState::instance(); }

  // The ApiException a task ends with.
  template <typename T>
  static ApiException apiFailure(QCoro::Task<T> task) {
    // Runs the task and returns its ApiException. If it ends normally or throws something else,
    // the test is marked failed, but a placeholder with status -1 is still returned so the caller
    // can go on.
    try {
      if constexpr (std::is_void_v<T>) {
        test::runVoidTask(std::move(task));
      } else {
        test::runTask(std::move(task));
      }
    } catch (const ApiException& e) {
      return e;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "another error: " << e.what();
      return ApiException(QUrl(), QString(), -1, QString(), std::nullopt);
    }
    ADD_FAILURE() << "no ApiException";
    return ApiException(QUrl(), QString(), -1, QString(), std::nullopt);
  }

  QTemporaryDir dir;
  test::TrellanTestServer server;
  QStringList debugLines;
};

inline Json j(const char* text) {
  return parseJson(QByteArray(text));
}

}  // namespace mervo::trellan
