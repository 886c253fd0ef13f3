// One real web view: the platform's call window opens, loads a local page and reports its closing
// once. Everything else about calls is tested on the fake window.
#include "platform/call_window.h"

#include "support/task_helpers.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>

#include <unistd.h>

#include <gtest/gtest.h>

namespace mervo::call_window_smoke_test {
namespace {

QWidget* topLevelWindowTitled(const QString& title) {
  for (auto* widget : QApplication::topLevelWidgets()) {
    if (widget->windowTitle() == title && widget->isVisible()) return widget;
  }
  return nullptr;
}

constexpr char kChildVariable[] = "MERVO_CALL_VIEW_SMOKE_CHILD";

// The browser engine inside Qt WebEngine frees some of its objects through a base of another
// size, which AddressSanitizer reports as a type mismatch, and leaves objects behind at exit:
// the view runs in a child process of this test with those two checks switched off. Its other
// reports still fail the test.
bool ranInChildProcess() {
  if (qEnvironmentVariableIsSet(kChildVariable)) return false;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
  const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
  environment.insert(QStringLiteral("ASAN_OPTIONS"),
                     asan + QLatin1String(asan.isEmpty() ? "" : ":") +
                         QStringLiteral("new_delete_type_mismatch=0:detect_leaks=0"));
  QProcess child;
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=%1.%2")
                   .arg(QLatin1String(test->test_suite_name()), QLatin1String(test->name()))});
  const bool finished = child.waitForStarted(10000) && child.waitForFinished(90000);
  if (!finished) {
    child.kill();
    child.waitForFinished(5000);
  }
  const QByteArray output = child.readAll();
  EXPECT_TRUE(finished) << "the web view did not finish in time\n" << output.toStdString();
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
  return true;
}

TEST(CallWindowSmokeTest, RealViewLoadsALocalPageAndReportsItsClosingOnce) {
  if (!createPlatformCallWindowFactory()) GTEST_SKIP() << "built without a web view";
  if (ranInChildProcess()) return;
  // The web view's sandbox does not start as root; the page is local, so nothing is lost.
  if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  const auto factory = createPlatformCallWindowFactory();

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile page(dir.filePath(QStringLiteral("call.html")));
  ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  page.write("<html><body>call</body></html>");
  page.close();
  const QUrl address = QUrl::fromLocalFile(page.fileName());

  QList<QUrl> navigations;
  CallWindowRequest request;
  request.title = QStringLiteral("Smoke call");
  request.applicationName = QStringLiteral("mervo2");
  request.address = QString::fromUtf8(address.toEncoded());
  request.storagePath = dir.filePath(QStringLiteral("view"));
  request.allowFeature = [](const QUrl&, CallWindowFeature) { return false; };
  request.allowNavigation = [&navigations](const QUrl& target, bool isMainFrame) {
    if (isMainFrame) navigations << target;
    return true;
  };
  int closings = 0;
  auto window = factory->open(std::move(request), [&closings] { ++closings; });
  ASSERT_TRUE(window);

  QWidget* view = topLevelWindowTitled(QStringLiteral("Smoke call"));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->size(), QSize(1280, 720));
  QSignalSpy loaded(view, SIGNAL(loadFinished(bool)));
  ASSERT_TRUE(loaded.isValid());
  ASSERT_TRUE(test::waitUntil([&] { return !loaded.isEmpty(); }, std::chrono::seconds(60)));
  EXPECT_TRUE(loaded.first().at(0).toBool());
  EXPECT_TRUE(navigations.contains(address));

  window->close();
  EXPECT_EQ(closings, 1);
  window.reset();  // the window is gone already: the handle must not report again
  EXPECT_EQ(closings, 1);
  EXPECT_TRUE(test::waitUntil([] { return !topLevelWindowTitled(QStringLiteral("Smoke call")); },
                              std::chrono::seconds(10)));
  // Let the deferred deletion of the view, its page and its profile run.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

}  // namespace
}  // namespace mervo::call_window_smoke_test
