/*
 * Runs a DesktopJitsiCall against fake windows and a recording delegate, so no browser page is
 * opened. The fixture signs in an account and builds calls; startCall then either adds a window to
 * the shared factory or returns without one. A window ends through hangUp, through the user or
 * with the call object, and the tests compare which events and close requests each way leaves
 * behind. The log is captured as well, since room secrets and server addresses must stay out of
 * it.
 */
#include "model/jitsicall_desktop.h"

#include "model/model_test_util.h"
#include "support/fake_call_window.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"

#include <gtest/gtest.h>

namespace mervo::jitsicall_desktop_test {
namespace {

using namespace test;

// Events are kept in order of arrival, so a test can compare the whole sequence at once.
class RecordingDelegate : public JitsiCallDelegate {
 public:
  QStringList events;
  std::function<void()> onTerminated;
  void onConferenceTerminated() override {
    events << QStringLiteral("terminated");
    // The event is stored before the hook runs, so anything a nested hang-up reported would be
    // listed after it.
    if (onTerminated) onTerminated();
  }
  void onClosed() override { events << QStringLiteral("closed"); }
};

class DesktopJitsiCallTest : public ::testing::Test {
 protected:
  DesktopJitsiCallTest() {
    auto me = fakes.signIn(kMyGuid);
    me->setNickname(QStringLiteral("Ann🎉 Berg"));  // emoji are stripped
  }

  std::unique_ptr<DesktopJitsiCall> call(
      QString server = QStringLiteral("https://meet.example.org")) {
    // The room and password contain characters that mean something in a URL. Unescaped, "&" would
    // start a new parameter and "#" would cut off the rest of the query.
    return std::make_unique<DesktopJitsiCall>(QStringLiteral("room 1+&=#"),
                                              QStringLiteral("p@ss&w=rd#+"), std::move(server),
                                              QStringLiteral("Team"), &delegate, windows);
  }

  FakeModelServices fakes;
  // Shared with each call the fixture makes, so a test can look at the windows after the call has
  // let go of them.
  std::shared_ptr<FakeCallWindowFactory> windows = std::make_shared<FakeCallWindowFactory>();
  RecordingDelegate delegate;
};

TEST_F(DesktopJitsiCallTest, OpensTheConferencePageWithItsExactAddress) {
  test::LogCapture logs;
  auto c = call();
  runVoidTask(c->startCall());
  ASSERT_EQ(windows->windows.size(), 1u);
  const auto& request = windows->windows[0]->request;
  // Each reserved character is percent-encoded: "room 1+&=#" becomes room%201%2B%26%3D%23. A space
  // must be %20, not "+".
  EXPECT_EQ(request.address,
            QStringLiteral("https://meet.example.org/mervodesktop.html?isGroupCall=0&appName=mervo2"
                           "&room=room%201%2B%26%3D%23&password=p%40ss%26w%3Drd%23%2B"
                           "&displayName=Ann%20Berg&mervoID=MYACCOUNTID"));
  EXPECT_EQ(request.width, 1280);
  EXPECT_EQ(request.height, 720);
  EXPECT_EQ(request.title, QStringLiteral("Team"));
  EXPECT_EQ(request.applicationName, QStringLiteral("mervo2"));
  EXPECT_TRUE(request.storagePath.startsWith(*fakes.directories->userDataDirectory(kMyGuid)));
  EXPECT_TRUE(c->hasWindow());
  // The password is searched for both raw and escaped, as logging the finished address would only
  // show the escaped form.
  for (const auto& message : logs.messages()) {
    EXPECT_FALSE(message.contains(QLatin1String("p@ss")) ||
                 message.contains(QLatin1String("p%40ss")) ||
                 message.contains(QLatin1String("mervodesktop")))
        << message.toStdString();
  }
}

TEST_F(DesktopJitsiCallTest, HangUpClosesOnceAndTellsTheDelegateInOrder) {
  auto c = call();
  runVoidTask(c->startCall());
  // The call manager hangs up again when it hears of the end: that finds no window.
  delegate.onTerminated = [&] { runVoidTask(c->hangUp()); };
  // The hook hangs up a second time while this call is still running. One close request and two
  // events prove that the nested call did nothing.
  runVoidTask(c->hangUp());
  EXPECT_EQ(delegate.events, (QStringList{QStringLiteral("terminated"), QStringLiteral("closed")}));
  EXPECT_EQ(windows->windows[0]->closeRequests, 1);
  EXPECT_FALSE(c->hasWindow());
  runVoidTask(c->hangUp());
  EXPECT_EQ(delegate.events.size(), 2);
}

TEST_F(DesktopJitsiCallTest, ClosingByHandActsLikeHangUp) {
  test::LogCapture logs;
  auto c = call();
  runVoidTask(c->startCall());
  windows->windows[0]->closedByUser();
  EXPECT_EQ(delegate.events, (QStringList{QStringLiteral("terminated"), QStringLiteral("closed")}));
  EXPECT_FALSE(c->hasWindow());
  EXPECT_EQ(
      logs.count(LogLevel::Info, QStringLiteral("*********** Call completed ****************")), 1);
  runVoidTask(c->hangUp());
  // The window was already gone when the user closed it, so hangUp must not ask it to close again.
  EXPECT_EQ(windows->windows[0]->closeRequests, 0);
}

TEST_F(DesktopJitsiCallTest, MediaOnlyForTheServerAndNoNavigationAway) {
  // Given in mixed case while the checks use lower case, so the host has to be compared without
  // regard to case.
  auto c = call(QStringLiteral("https://Meet.Example.org"));
  runVoidTask(c->startCall());
  const auto& w = *windows->windows[0];
  EXPECT_TRUE(w.grants(QStringLiteral("https://meet.example.org"), CallWindowFeature::camera));
  // Port 443 is the default for https, so naming it still means the same origin; 8443 below does
  // not.
  EXPECT_TRUE(w.grants(QStringLiteral("https://meet.example.org:443/"),
                       CallWindowFeature::cameraAndMicrophone));
  EXPECT_TRUE(w.grants(QStringLiteral("https://meet.example.org"), CallWindowFeature::microphone));
  EXPECT_FALSE(w.grants(QStringLiteral("https://meet.example.org"), CallWindowFeature::other));
  EXPECT_FALSE(w.grants(QStringLiteral("https://evil.example"), CallWindowFeature::camera));
  EXPECT_FALSE(w.grants(QStringLiteral("http://meet.example.org"), CallWindowFeature::camera));
  EXPECT_FALSE(
      w.grants(QStringLiteral("https://meet.example.org:8443"), CallWindowFeature::microphone));
  EXPECT_TRUE(w.follows(QStringLiteral("https://meet.example.org/other-room?x=1")));
  EXPECT_FALSE(w.follows(QStringLiteral("https://evil.example/phish")));
  EXPECT_FALSE(w.follows(QStringLiteral("http://meet.example.org/")));
  // Passing false lifts the host rule, here for a frame address; the checks above use the default
  // argument.
  EXPECT_TRUE(w.follows(QStringLiteral("https://cdn.example.net/frame"), false));
}

TEST_F(DesktopJitsiCallTest, FailedPreconditionsOpenNoWindow) {
  test::LogCapture logs;
  runVoidTask(call(QStringLiteral("http://meet.example.org"))->startCall());
  runVoidTask(call(QStringLiteral("meet.example.org"))->startCall());
  EXPECT_EQ(logs.count(LogLevel::Warning, QStringLiteral("startCall: call server is not an https")),
            2);
  // The setting has three states: false and unset each stop the call with their own warning, and
  // true lets it go on.
  fakes.configuration->avCall = false;
  runVoidTask(call()->startCall());
  EXPECT_EQ(logs.count(LogLevel::Warning, QStringLiteral("startCall: AVC not enabled")), 1);
  fakes.configuration->avCall.reset();
  runVoidTask(call()->startCall());
  EXPECT_EQ(logs.count(LogLevel::Warning, QStringLiteral("startCall: AVC config == null")), 1);
  fakes.configuration->avCall = true;
  fakes.directories->available = false;
  // Earlier warnings are dropped, so the next check sees only what the missing directory causes.
  logs.clear();
  runVoidTask(call()->startCall());
  EXPECT_TRUE(logs.messages(LogLevel::Warning).isEmpty());  // no user-data directory: silent
  // The directory is still unavailable here, so getting this warning shows that the account is
  // checked before the directory.
  fakes.signOut();
  runVoidTask(call()->startCall());
  EXPECT_EQ(logs.count(LogLevel::Warning, QStringLiteral("startCall: No account data!")), 1);
  EXPECT_TRUE(windows->windows.empty());
  EXPECT_TRUE(delegate.events.isEmpty());
  for (const auto& message : logs.messages()) {
    EXPECT_FALSE(message.contains(QLatin1String("meet.example.org"))) << message.toStdString();
  }
}

TEST_F(DesktopJitsiCallTest, DestroyingTheCallClosesItsWindowSilently) {
  auto c = call();
  runVoidTask(c->startCall());
  // Taken before the reset, so the window's state can still be read once the call is gone.
  const auto window = windows->windows[0];
  c.reset();
  EXPECT_FALSE(window->open);
  EXPECT_TRUE(delegate.events.isEmpty());
}

}  // namespace
}  // namespace mervo::jitsicall_desktop_test
