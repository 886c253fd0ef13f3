// The module login state: token, user, listeners and the protected stored token.
#include "api/trellan/trellan_auth_state.h"
#include "middleware/preferences/preferences_manager.h"
#include "platform/token_protector.h"
#include "support/fake_token_protector.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mervo::trellan::trellan_auth_state_test {
namespace {

// Exercises the process-wide login state against a preferences file in a temporary directory and a
// fake protector. Setting a token changes the state, notifies listeners and passes the token
// through the protector into the preferences; restoring goes the opposite way. Preferences,
// protector and state are set up in that order before the fixture subscribes and counts
// notifications. Within a test, resetForTests plays a new program run: the held token is gone, the
// stored value remains.
const QString kKey = QString::fromLatin1(TrellanAuthState::kTokenKey);

class TrellanAuthStateTest : public ::testing::Test {
 protected:
  // The preferences must be initialized before the state uses them, and the subscription comes
  // last so that it belongs to the state after the reset.
  void SetUp() override {
    PreferencesManager::instance().resetForTests(dir.filePath(QStringLiteral("prefs.json")));
    test::runVoidTask(PreferencesManager::instance().initialize());
    TokenProtector::setInstanceForTests(protector);
    TrellanAuthState::resetForTests();
    notifications = 0;
    listening.listen(&state(), [this] { ++notifications; });
  }
  // The state is reset first, then the test protector is taken out so that later tests do not meet
  // it.
  void TearDown() override {
    TrellanAuthState::resetForTests();
    TokenProtector::setInstanceForTests(nullptr);
  }

  static TrellanAuthState& state() { return TrellanAuthState::instance(); }
  // Gives the raw entry, still protected, or nullopt when there is none.
  std::optional<QString> stored() const { return PreferencesManager::instance().getString(kKey); }
  // Writes past the login state and its protector, which lets a test plant plain, sealed or
  // damaged values without a notification.
  void store(const QString& value) {
    test::runTask(PreferencesManager::instance().setString(kKey, value));
  }

  QTemporaryDir dir;
  std::shared_ptr<test::FakeTokenProtector> protector =
      std::make_shared<test::FakeTokenProtector>();
  int notifications = 0;
  // Declared after the counter that its callback raises, so it is destroyed before the counter.
  ChangeSubscription listening;
};

TEST_F(TrellanAuthStateTest, SetTokenTrimsComparesAndStoresProtected) {
  state().setToken(QStringLiteral("  abc "));
  EXPECT_EQ(state().token(), QStringLiteral("abc"));
  EXPECT_TRUE(state().hasToken());
  EXPECT_EQ(notifications, 1);
  // The protector receives the trimmed token, so blanks do not reach the stored form either.
  EXPECT_EQ(protector->protectedTokens, QStringList{QStringLiteral("abc")});
  EXPECT_TRUE(stored()->startsWith(QStringLiteral("gc1:")));

  // Equal but for blanks: nothing stored, nobody notified.
  state().setToken(QStringLiteral("abc  "));
  EXPECT_EQ(notifications, 1);
  EXPECT_EQ(protector->protectedTokens.size(), 1);

  // A blank token with one held: absent, entry removed, one notification.
  state().setToken(QStringLiteral("   "));
  EXPECT_FALSE(state().token());
  EXPECT_FALSE(state().hasToken());
  EXPECT_EQ(notifications, 2);
  EXPECT_FALSE(stored());
  // Absent equals empty.
  state().setToken(std::nullopt);
  state().setToken(QString());
  EXPECT_EQ(notifications, 2);
}

// If protecting fails, the older entry must go as well; otherwise the next start would bring back
// a token that has been replaced. The new token still holds for the current run.
TEST_F(TrellanAuthStateTest, ATokenThatCannotBeProtectedIsNotStored) {
  store(QStringLiteral("old-token"));
  protector->failProtect = true;
  test::LogCapture logs;
  state().setToken(QStringLiteral("new-token"));
  EXPECT_FALSE(stored());
  EXPECT_EQ(state().token(), QStringLiteral("new-token"));
  // A failure may be logged, but without the token itself.
  EXPECT_FALSE(logs.contains(QStringLiteral("new-token")));
}

// The first restore finds nothing and still uses up the one attempt of this run, so the value
// stored afterwards is ignored by the second call.
TEST_F(TrellanAuthStateTest, RestoreOncePerRun) {
  test::runVoidTask(state().restoreToken());
  EXPECT_FALSE(state().hasToken());
  store(test::FakeTokenProtector::sealed(QStringLiteral("late")));
  test::runVoidTask(state().restoreToken());
  EXPECT_FALSE(state().hasToken());
  EXPECT_EQ(notifications, 0);

  // Begins a new run, in which the same stored value is found. Its listener is subscribed anew
  // after the reset.
  TrellanAuthState::resetForTests();
  int restored = 0;
  const ChangeSubscription heard(&state(), [&] { ++restored; });
  test::runVoidTask(state().restoreToken());
  EXPECT_EQ(state().token(), QStringLiteral("late"));
  EXPECT_EQ(restored, 1);
}

TEST_F(TrellanAuthStateTest, RestoreEdgeCases) {
  struct Case {
    const char* name;
    QString stored;
    bool failUnprotect;
    std::optional<QString> token;
  };
  // A value without a marker is taken as the token itself, after trimming. A marked value that
  // cannot be opened gives no token, whether the key is gone or the marker belongs to another
  // protector.
  const std::vector<Case> cases = {
      {"blank", QStringLiteral("   "), false, std::nullopt},
      {"plain value", QStringLiteral(" plain-token "), false, QStringLiteral("plain-token")},
      {"marked, key gone", QStringLiteral("gc1:AAAA~"), true, std::nullopt},
      {"marked by DPAPI elsewhere", QStringLiteral("dp1:AAAA"), false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed in each round, since a second restore within one run does nothing.
    TrellanAuthState::resetForTests();
    int calls = 0;
    const ChangeSubscription heard(&state(), [&] { ++calls; });
    store(c.stored);
    protector->failUnprotect = c.failUnprotect;
    test::LogCapture logs;
    test::runVoidTask(state().restoreToken());
    EXPECT_EQ(state().token(), c.token);
    // Listeners hear of a restore exactly when it brought a token.
    EXPECT_EQ(calls, c.token ? 1 : 0);
    // Both marked cases fail to open, so one warning is expected for each, and it must not quote
    // the stored value.
    if (TokenProtector::isMarked(c.stored)) {
      EXPECT_EQ(logs.count(LogLevel::Warning, QStringLiteral("restoreToken: the stored token (")),
                1);
      EXPECT_FALSE(logs.contains(c.stored));
    }
  }
}

TEST_F(TrellanAuthStateTest, AChangeWhileTheKeyringIsAskedWinsOverTheEarlierOne) {
  // While the gate is closed, the protector's work stays suspended, which makes the overlap of two
  // changes repeatable.
  test::CoroutineGate gate;
  protector->gate = &gate;
  // A logout while the token is being protected: the late store writes nothing.
  gate.close();
  state().setToken(QStringLiteral("first"));
  // The first token is still waiting to be protected. When the gate opens, its store resumes after
  // the logout and must notice that it is out of date.
  state().logout();
  gate.open();
  EXPECT_FALSE(stored());
  EXPECT_FALSE(state().token());

  // A token set while the stored one is being read back is not replaced by it.
  gate.close();
  // This write does not pass through the protector, so the closed gate does not hold it up.
  store(test::FakeTokenProtector::sealed(QStringLiteral("old")));
  TrellanAuthState::resetForTests();
  // The lambda is a temporary that is gone while its coroutine is still suspended, so it captures
  // nothing and fetches the instance itself.
  test::PendingTask<bool> restoring([]() -> QCoro::Task<bool> {
    co_await TrellanAuthState::instance().restoreToken();
    co_return true;
  }());
  state().setToken(QStringLiteral("new"));
  gate.open();
  ASSERT_TRUE(restoring.wait());
  EXPECT_EQ(state().token(), QStringLiteral("new"));
  // The preferences must hold the newer token too, or the next run would restore the old one.
  EXPECT_EQ(stored(), test::FakeTokenProtector::sealed(QStringLiteral("new")));
}

TEST_F(TrellanAuthStateTest, UserAndLogout) {
  // Logout with nothing held: no notification, the user cleared.
  state().setUser(TrellanUser{.firstName = QStringLiteral("Ada"), .id = 1});
  state().setUser(TrellanUser{.firstName = QStringLiteral("Ada"), .id = 1});
  // setUser notifies without comparing, whereas setToken is silent for an equal value.
  EXPECT_EQ(notifications, 2);  // also for the same user
  state().logout();
  EXPECT_EQ(notifications, 2);
  EXPECT_FALSE(state().user());

  state().setToken(QStringLiteral("t"));
  state().setUser(TrellanUser{.firstName = QStringLiteral("Bo"), .id = 2});
  // Shares ownership of the user, so the name can still be read after the logout has cleared the
  // state.
  std::shared_ptr<const TrellanUser> seen;
  const ChangeSubscription heard(&state(), [&] { seen = state().user(); });
  const int before = notifications;
  state().logout();
  EXPECT_EQ(notifications, before + 1);
  ASSERT_TRUE(seen);  // during the notification the user is still there
  EXPECT_EQ(seen->firstName, QStringLiteral("Bo"));
  EXPECT_FALSE(state().user());
  EXPECT_FALSE(state().token());
  // The login seam sees the same state.
  EXPECT_EQ(&trellanLogin(), static_cast<TrellanLogin*>(&state()));
}

TEST_F(TrellanAuthStateTest, TheFileKeyProtectorKeepsTheTokenOutOfThePreferences) {
  // The test does not create the "keys" directory; the protector has to do so before it can write
  // its key file.
  const QString keyFile = dir.filePath(QStringLiteral("keys/trellan_token.key"));
  auto real = std::make_shared<FileKeyTokenProtector>(keyFile);
  TokenProtector::setInstanceForTests(real);
  const QString token = QStringLiteral("9944b09199c62bcf9418ad846dd0e4bbdfc6ee4b");
  state().setToken(token);
  QFile prefs(PreferencesManager::instance().storageFile());
  ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
  const QByteArray bytes = prefs.readAll();
  EXPECT_FALSE(bytes.contains(token.toUtf8()));
  // Looks for the Base64 form too, since a token that was merely encoded would pass the plain
  // search.
  EXPECT_FALSE(bytes.contains(token.toUtf8().toBase64()));
  EXPECT_TRUE(stored()->startsWith(QStringLiteral("gc1:")));
  EXPECT_EQ(QFile(keyFile).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
            QFileDevice::Permissions());
  EXPECT_EQ(QFile(keyFile).size(), 32);

  // The same key reads it back; two protections of one token differ (fresh nonces).
  EXPECT_EQ(test::runTask(real->unprotect(*stored())), token);
  EXPECT_NE(test::runTask(real->protect(token)), test::runTask(real->protect(token)));
  // Drops the held token, so the match below has to come from the stored value.
  TrellanAuthState::resetForTests();
  test::runVoidTask(state().restoreToken());
  EXPECT_EQ(state().token(), token);

  // Without the key file a marked value restores nothing.
  ASSERT_TRUE(QFile::remove(keyFile));
  TrellanAuthState::resetForTests();
  test::runVoidTask(state().restoreToken());
  EXPECT_FALSE(state().hasToken());
  // runTask wraps the result in an optional of its own; value() opens that one, and the nullopt
  // compared is the answer of unprotect to unreadable data.
  EXPECT_EQ(test::runTask(real->unprotect(QStringLiteral("gc1:not base64!"))).value(),
            std::nullopt);
}

}  // namespace
}  // namespace mervo::trellan::trellan_auth_state_test
