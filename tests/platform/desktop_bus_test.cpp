// The layers over the desktop's D-Bus services, against services of our own on private buses:
// the calls they make, what they report, and how they do without the services.
#include "dbus_mock.h"
#include "functions/errors.h"
#include "platform/screen_brightness_dbus.h"
#include "platform/sleep_events_dbus.h"
#include "platform/wake_lock_dbus.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"

#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

namespace mervo::test::desktop_bus_test {
namespace {

// The mocks own these names and paths on the private buses, so they have to equal the ones the
// layers under test call.
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");

// This is a macro because GTEST_SKIP() returns from the function it stands in; inside a helper it
// would leave only the helper and the test would go on.
#define REQUIRE_BUS(bus) \
  if (!(bus).running()) GTEST_SKIP() << "no private bus: " << (bus).error().toStdString()

// Whether every copy of the pipe's read end, which the mock handed out, is closed.
bool readEndClosed(int writeEnd) {
  // No events are asked for, since poll() reports POLLERR in any case; Linux sets it on a pipe's
  // write end once no read end is open. The zero timeout makes this a plain check that waitUntil()
  // can repeat.
  pollfd entry{writeEnd, 0, 0};
  return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLERR);
}

TEST(DesktopBusTest, TheWakeLockHoldsBothInhibitorsFromTheFirstHoldToTheLastRelease) {
  PrivateDBus session;
  PrivateDBus system;
  REQUIRE_BUS(session);
  REQUIRE_BUS(system);
  MockService screenSaver(session.address(), kScreenSaver, kScreenSaverPath);
  MockService logind(system.address(), kLogind, kLogindPath);
  ASSERT_TRUE(screenSaver.ready() && logind.ready());
  // The 41 is the cookie of this inhibition, and it has to come back in the "UnInhibit 41" below.
  screenSaver.object.answer(QStringLiteral("Inhibit"),
                            [](const QDBusMessage&) { return QVariantList{uint(41)}; });
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  // The reply carries a copy; once it is sent, the client's is the only one left.
  logind.object.answer(QStringLiteral("Inhibit"), [&pipeEnds](const QDBusMessage&) {
    // QDBusUnixFileDescriptor duplicates the descriptor, so the original is closed right after. If
    // it stayed open, the pipe would keep a reader in this process and readEndClosed() could not
    // turn true.
    const QDBusUnixFileDescriptor readEnd(pipeEnds[0]);
    ::close(pipeEnds[0]);
    return QVariantList{QVariant::fromValue(readEnd)};
  });

  {
    // The inner scope destroys the lock before the pipe's write end is closed and before the mock
    // services go away.
    const std::unique_ptr<WakeLock> lock = createDBusWakeLock(session.address(), system.address());
    lock->enable();
    // The second hold only raises the count: the expected calls below still show one Inhibit on
    // each bus.
    lock->enable();
    ASSERT_TRUE(waitUntil([&] { return !logind.object.calls().isEmpty(); }));
    EXPECT_EQ(logind.object.calls(), QStringList{QStringLiteral("Inhibit sleep:idle, ") +
                                                 QCoreApplication::applicationName() +
                                                 QStringLiteral(", Exporting a chat, block")});
    ASSERT_TRUE(waitUntil([&] { return !screenSaver.object.calls().isEmpty(); }));
    EXPECT_EQ(screenSaver.object.calls(),
              QStringList{QStringLiteral("Inhibit ") + QCoreApplication::applicationName() +
                          QStringLiteral(", Exporting a chat")});
    // One release of two keeps both.
    lock->disable();
    // This wait is meant to run out: the pipe must still have a reader after 300 ms, which shows
    // that logind's inhibitor is kept while one hold remains.
    EXPECT_FALSE(
        waitUntil([&] { return readEndClosed(pipeEnds[1]); }, std::chrono::milliseconds(300)));
    EXPECT_EQ(screenSaver.object.calls().size(), 1);
    lock->disable();
    // The release travels over the bus, so the test waits for it; the two calls are the first
    // Inhibit and this UnInhibit.
    ASSERT_TRUE(waitUntil([&] { return screenSaver.object.calls().size() == 2; }));
    EXPECT_EQ(screenSaver.object.calls().at(1), QStringLiteral("UnInhibit 41"));
    // Logind's inhibitor has no call to end it; it lasts as long as its descriptor is open, so the
    // release shows only in the pipe.
    EXPECT_TRUE(waitUntil([&] { return readEndClosed(pipeEnds[1]); }));
  }
  ::close(pipeEnds[1]);
}

TEST(DesktopBusTest, AReleaseBeforeTheRepliesLetsTheLateInhibitorsGo) {
  PrivateDBus session;
  REQUIRE_BUS(session);
  MockService screenSaver(session.address(), kScreenSaver, kScreenSaverPath);
  ASSERT_TRUE(screenSaver.ready());
  screenSaver.object.answer(QStringLiteral("Inhibit"),
                            [](const QDBusMessage&) { return QVariantList{uint(7)}; });
  // The session bus also stands in for the system bus here, and as nobody owns logind's name on
  // it, only the screen saver answers.
  const std::unique_ptr<WakeLock> lock = createDBusWakeLock(session.address(), session.address());
  lock->enable();
  // No turn of the event loop lies between the two calls, so the cookie 7 is not known yet. The
  // lock has to remember the release and send UnInhibit when the late reply brings the cookie, or
  // the screen saver would stay blocked.
  lock->disable();
  ASSERT_TRUE(waitUntil([&] { return screenSaver.object.calls().size() == 2; }));
  EXPECT_EQ(screenSaver.object.calls().at(1), QStringLiteral("UnInhibit 7"));
}

TEST(DesktopBusTest, WithoutTheServicesTheWakeLockCountsAndLogsAsBefore) {
  PrivateDBus session;
  REQUIRE_BUS(session);
  LogCapture capture;
  // The services are absent in two ways: the session bus runs but nobody owns the screen saver's
  // name, while the system bus cannot be reached at all.
  const std::unique_ptr<WakeLock> lock =
      createDBusWakeLock(session.address(), QStringLiteral("unix:path=/nonexistent/bus"));
  lock->enable();
  ASSERT_TRUE(waitUntil([&] {
    return capture.messages(LogLevel::Info).join(QLatin1Char('\n')).contains("no screen saver");
  }));
  lock->disable();
  // The count moves to 1 and back to 0 although neither inhibitor could be taken.
  const QStringList lines = capture.messages(LogLevel::Fine);
  EXPECT_TRUE(lines.contains(QStringLiteral("enable: 1")));
  EXPECT_TRUE(lines.contains(QStringLiteral("disable: 0")));
  EXPECT_TRUE(capture.messages(LogLevel::Info)
                  .contains(QStringLiteral("no logind inhibitor: no system bus")));
}

TEST(DesktopBusTest, LogindsSleepAndShutdownBroadcastsBecomeTheStatuses) {
  PrivateDBus system;
  REQUIRE_BUS(system);
  MockService logind(system.address(), kLogind, kLogindPath);
  ASSERT_TRUE(logind.ready());
  // The source has to subscribe before the signals are sent, because a bus passes a signal only to
  // those listening at that time.
  const std::unique_ptr<SleepEventSource> source = createDBusSleepEventSource(system.address());
  QSignalSpy spy(source.get(), &SleepEventSource::statusReceived);
  // Four signals give three statuses: sleep true is "sleep", sleep false is "wake_up", shutdown
  // true is "terminate_app", and shutdown false gives none.
  for (const auto& [signal, value] :
       {std::pair{"PrepareForSleep", true}, std::pair{"PrepareForSleep", false},
        std::pair{"PrepareForShutdown", false}, std::pair{"PrepareForShutdown", true}}) {
    QDBusMessage message = QDBusMessage::createSignal(
        kLogindPath, QStringLiteral("org.freedesktop.login1.Manager"), QString::fromLatin1(signal));
    message << value;
    ASSERT_TRUE(logind.bus().send(message));
  }
  ASSERT_TRUE(waitUntil([&] { return spy.count() == 3; }));
  EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("sleep"));
  EXPECT_EQ(spy.at(1).at(0).toString(), QStringLiteral("wake_up"));
  EXPECT_EQ(spy.at(2).at(0).toString(), QStringLiteral("terminate_app"));
}

TEST(DesktopBusTest, WithoutASystemBusTheSleepSourceNeverReportsAndSaysSo) {
  LogCapture capture;
  // The capture is set up first because the line is expected as soon as the source has been
  // created, with no wait.
  const std::unique_ptr<SleepEventSource> source =
      createDBusSleepEventSource(QStringLiteral("unix:path=/nonexistent/bus"));
  EXPECT_TRUE(
      capture.messages(LogLevel::Info).contains(QStringLiteral("no sleep events: no system bus")));
}

// A backlight device as the kernel shows it: its value and its maximum.
struct BacklightFolder {
  QTemporaryDir root;
  // The folder name "panel" is the device name that shows up again in the SetBrightness calls.
  // With the default maximum of 1000, a value of 300 reads as a brightness of 0.3.
  explicit BacklightFolder(int value, int maximum = 1000) {
    QDir(root.path()).mkpath(QStringLiteral("panel"));
    write(QStringLiteral("brightness"), value);
    write(QStringLiteral("max_brightness"), maximum);
  }
  void write(const QString& file, int value) {
    // Opening for writing alone empties the file first, so a shorter number leaves no digits of
    // the old one behind.
    QFile out(root.filePath(QStringLiteral("panel/") + file));
    if (out.open(QIODevice::WriteOnly)) out.write(QByteArray::number(value) + '\n');
  }
};

TEST(DesktopBusTest, TheApplicationsBrightnessIsSetThroughTheSessionAndGivenBack) {
  PrivateDBus system;
  REQUIRE_BUS(system);
  // The calls are expected on the session object and not on the manager, so the mock serves the
  // session's path.
  MockService logind(system.address(), kLogind, kLogindPath + QStringLiteral("/session/auto"));
  ASSERT_TRUE(logind.ready());
  BacklightFolder device(300);
  const auto brightness = createBacklightBrightness(device.root.path(), system.address());
  EXPECT_EQ(runTask(brightness->systemBrightness()), std::optional<double>(0.3));
  ASSERT_TRUE(runVoidTask(brightness->setApplicationBrightness(1.0)));
  // The mock only records SetBrightness and does not touch the file, so the test writes the value
  // itself. From here on the file shows the override, and the second override must not take this
  // 1000 for the system's value.
  device.write(QStringLiteral("brightness"), 1000);  // as the kernel would show it now
  ASSERT_TRUE(runVoidTask(brightness->setApplicationBrightness(0.5)));
  EXPECT_EQ(runTask(brightness->applicationBrightness()), std::optional<double>(0.5));
  // The system's value from before the first override comes back.
  ASSERT_TRUE(runVoidTask(brightness->resetApplicationBrightness()));
  // The fractions are scaled by the maximum: 1.0 gives 1000 and 0.5 gives 500. The reset sends the
  // 300 that was read before the first override.
  EXPECT_EQ(logind.object.calls(),
            (QStringList{QStringLiteral("SetBrightness backlight, panel, 1000"),
                         QStringLiteral("SetBrightness backlight, panel, 500"),
                         QStringLiteral("SetBrightness backlight, panel, 300")}));
  // With no override left to undo, a second reset succeeds without a call, so the count stays at
  // 3.
  ASSERT_TRUE(runVoidTask(brightness->resetApplicationBrightness()));
  EXPECT_EQ(logind.object.calls().size(), 3);
}

TEST(DesktopBusTest, WithoutLogindTheApplicationsBrightnessIsOnlyRemembered) {
  PrivateDBus system;
  REQUIRE_BUS(system);
  LogCapture capture;
  BacklightFolder device(800);
  const auto brightness = createBacklightBrightness(device.root.path(), system.address());
  ASSERT_TRUE(runVoidTask(brightness->setApplicationBrightness(1.0)));
  // The application's value is the one it asked for, while the system's still comes from the
  // unchanged file: 800 of 1000 is 0.8.
  EXPECT_EQ(runTask(brightness->applicationBrightness()), std::optional<double>(1.0));
  EXPECT_EQ(runTask(brightness->systemBrightness()), std::optional<double>(0.8));
  // The call that found no logind is logged once and does not fail the task.
  EXPECT_EQ(capture.messagesAfter(LogLevel::Info, QStringLiteral("setBrightness: ")).size(), 1);

  // No device at all: the failure the callers know.
  QTemporaryDir empty;
  const auto none = createBacklightBrightness(empty.path(), system.address());
  EXPECT_THROW(runTask(none->systemBrightness()), MervoError);
}

}  // namespace
}  // namespace mervo::test::desktop_bus_test
