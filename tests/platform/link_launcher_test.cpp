// Links opened in the application: in a web-view window of their own where the build has one,
// else by the system, as links opened outside are.
#include "platform/link_launcher.h"
#include "support/fake_call_window.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace mervo::test::link_launcher_test {
namespace {

// The callbacks below hold this object's address, so it must stay where it was built and not be
// copied or moved. The launcher is declared last, so it is built after the fields its callbacks
// read and destroyed before them.
struct Launcher {
  std::shared_ptr<FakeCallWindowFactory> views = std::make_shared<FakeCallWindowFactory>();
  bool haveViews = true;
  QList<QUrl> system;
  // The factory is looked up through haveViews at call time, which lets a test take the web view
  // away after the launcher exists.
  std::unique_ptr<LinkLauncher> launcher = createDesktopLinkLauncher(
      [this]() -> std::shared_ptr<CallWindowFactory> { return haveViews ? views : nullptr; },
      [this](const QUrl& url) {
        system << url;
        return true;
      });
};

TEST(LinkLauncherTest, AWebLinkOpensInAWindowThatLoadsOnlyWebPagesAndGrantsNoDevice) {
  Launcher l;
  l.launcher->openInApplication(QUrl(QStringLiteral("https://example.org/a b?q=ä")));
  ASSERT_EQ(l.views->windows.size(), 1u);
  const auto& window = *l.views->windows.front();
  // The address arrives in encoded form: the space becomes %20 and ä becomes its two UTF-8 bytes,
  // %C3%A4.
  EXPECT_EQ(window.request.address, QStringLiteral("https://example.org/a%20b?q=%C3%A4"));
  EXPECT_EQ(window.request.title, QStringLiteral("example.org"));
  EXPECT_TRUE(window.request.storagePath.isEmpty());
  // The scheme decides, not the host: plain http on a foreign host may load, while a local file or
  // an application scheme may not.
  EXPECT_TRUE(window.follows(QStringLiteral("http://other.example/")));
  EXPECT_FALSE(window.follows(QStringLiteral("file:///etc/passwd")));
  EXPECT_FALSE(window.follows(QStringLiteral("mervo-other://x")));
  for (const CallWindowFeature feature :
       {CallWindowFeature::camera, CallWindowFeature::microphone,
        CallWindowFeature::cameraAndMicrophone, CallWindowFeature::other}) {
    EXPECT_FALSE(window.grants(QStringLiteral("https://example.org"), feature));
  }
  EXPECT_TRUE(l.system.isEmpty());
  // The user closes it; a second link gets a window of its own.
  l.views->windows.front()->closedByUser();
  l.launcher->openInApplication(QUrl(QStringLiteral("https://example.org/b")));
  EXPECT_EQ(l.views->windows.size(), 2u);
  EXPECT_TRUE(l.views->windows.back()->open);
}

TEST(LinkLauncherTest, WithoutAWebViewOrForAnotherSchemeTheSystemOpensTheLink) {
  LogCapture capture;
  Launcher l;
  // haveViews is still true here, so this link goes to the system because of its scheme alone. The
  // https link after it goes there because the factory is null.
  l.launcher->openInApplication(QUrl(QStringLiteral("mailto:a@example.org")));
  l.haveViews = false;
  l.launcher->openInApplication(QUrl(QStringLiteral("https://example.org/")));
  EXPECT_TRUE(l.views->windows.empty());
  EXPECT_EQ(l.system, (QList<QUrl>{QUrl(QStringLiteral("mailto:a@example.org")),
                                   QUrl(QStringLiteral("https://example.org/"))}));
  EXPECT_TRUE(capture.messages(LogLevel::Info)
                  .contains(QStringLiteral(
                      "openInApplication: no web view for https links; the system opens it")));
}

}  // namespace
}  // namespace mervo::test::link_launcher_test
