// The program itself: how it starts, what it shows, and that every way out ends with 0.
#include "host_process.h"
#include "support/file_modes.h"

#include <QDirIterator>
#include <QFile>
#include <QRect>

#include <gtest/gtest.h>

#include <csignal>

namespace mervo::test::mervo2_test {
namespace {

const QByteArray kStarted = "runOrvano: with args = [";
// The start has reached the application state machine.
const QByteArray kReady = "applicationState: Change state";

// A match moves the reading past it, so the argument line must be written before the ready line
// for both waits to succeed.
TEST(Mervo2Test, StartsLogsItsArgumentsAndIdentityAndExitsCleanlyOnSigterm) {
  HostHome home;
  HostProcess program(home, mervo2Program());
  ASSERT_TRUE(program.start({QStringLiteral("--one"), QStringLiteral("two")}));
  ASSERT_TRUE(program.waitFor("runOrvano: with args = [--one, two]")) << program.output().data();
  // The whole output is searched here, not just the part after the last match, so this line may
  // also stand before the argument line.
  EXPECT_TRUE(program.output().contains("packageInfo = mervo2 " MERVO_VERSION_TEXT))
      << program.output().data();
  ASSERT_TRUE(program.waitFor(kReady)) << program.output().data();
  EXPECT_TRUE(program.running());
  program.signal(SIGTERM);
  // finish() gives -1 for a process that a signal ended, so 0 shows that the program handled
  // SIGTERM and left by its own exit.
  EXPECT_EQ(program.finish(), 0) << program.output().data();
}

// Every folder and file below the root with its group or others bits set; all that is there.
std::string openToOthersBelow(const QString& root, QStringList* all) {
  QStringList open;
  // Hidden brings in names that begin with a dot; System brings in sockets, pipes and broken
  // links. The iterator doesn't return the root itself, so the root's own mode is not judged.
  QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    *all << path;
    // 077 covers the group and others bits: a mode of 0755 leaves 055 and is listed in octal, 0700
    // leaves 0 and passes.
    if (fileMode(path) & 077)
      open << path + QStringLiteral(" ") + QString::number(fileMode(path), 8);
  }
  // An empty text means that nothing was open; otherwise the failed comparison prints each path
  // with its mode.
  return open.join(QLatin1Char('\n')).toStdString();
}

// The usual login mask of 022: the program narrows it before it makes its first folder. Looked
// at while it runs (the lock is there) and after it has ended.
TEST(Mervo2Test, NothingItMakesInAFreshHomeIsOpenToGroupOrOthers) {
  HostHome home;
  const QString root = home.root.path();
  // Must stand before the start, because a child process inherits the mask of its parent at that
  // moment. Under 022 a folder made with 0777 ends as 0755, which the walk would report.
  const PermissiveUmask loginMask(022);
  // HostProcess already moves data and cache into the root; home and configuration follow here, so
  // that what is written there is walked too.
  HostProcess program(home, mervo2Program(),
                      {QStringLiteral("HOME=") + root,
                       QStringLiteral("XDG_CONFIG_HOME=") + root + QStringLiteral("/config")});
  ASSERT_TRUE(program.start());
  ASSERT_TRUE(program.waitFor(kReady)) << program.output().data();
  QStringList running;
  EXPECT_EQ(openToOthersBelow(root, &running), "");
  // Finding the lock also shows that the walk saw the program's files: an empty list would pass
  // the check above without proving anything.
  EXPECT_TRUE(running.contains(home.lockFile())) << running.join(QLatin1Char('\n')).toStdString();
  program.signal(SIGTERM);
  EXPECT_EQ(program.finish(), 0) << program.output().data();
  QStringList ended;
  EXPECT_EQ(openToOthersBelow(root, &ended), "");
  EXPECT_TRUE(ended.contains(home.packageFolder()));
}

// The wait for the ready line matters: a signal without a handler in place ends the process, and
// finish() would then give -1.
TEST(Mervo2Test, ExitsCleanlyOnSigint) {
  HostHome home;
  HostProcess program(home, mervo2Program());
  ASSERT_TRUE(program.start());
  ASSERT_TRUE(program.waitFor(kReady)) << program.output().data();
  program.signal(SIGINT);
  EXPECT_EQ(program.finish(), 0) << program.output().data();
}

TEST(Mervo2Test, SigtermEndsWithZeroAlsoWhenAWindowRefusesToClose) {
  HostHome home;
  HostProcess probe(home, probeProgram());
  ASSERT_TRUE(probe.start());
  ASSERT_TRUE(probe.waitFor(kReady)) << probe.output().data();
  probe.command("stubborn");
  // The command travels through a pipe and the signal does not, so the signal could overtake it.
  // The answer shows that the command was carried out first.
  ASSERT_TRUE(probe.waitFor("probe: done stubborn"));
  probe.signal(SIGTERM);
  EXPECT_EQ(probe.finish(), 0) << probe.output().right(2000).data();
}

TEST(Mervo2Test, TheTraysQuitEndsWithZero) {
  HostHome home;
  HostProcess probe(home, probeProgram());
  ASSERT_TRUE(probe.start());
  ASSERT_TRUE(probe.waitFor(kReady)) << probe.output().data();
  probe.command("quit");
  EXPECT_EQ(probe.finish(), 0) << probe.output().data();
  // finish() has read the rest of the output by now. This line shows that the exit came through
  // the tray's handler and not some other way.
  EXPECT_TRUE(probe.output().contains("onTrayMenuItemClick: Quit requested"));
}

TEST(Mervo2Test, TheMainWindowIsMadeHiddenAndTheReadyStepShowsIt) {
  HostHome home;
  HostProcess probe(home, probeProgram());
  ASSERT_TRUE(probe.start());
  // No wait for the ready line comes first: a match moves the reading on, and a created line
  // before it could no longer be found.
  EXPECT_EQ(probe.lineAfter("probe: created ").toStdString(),
            "visible=0 title=mervo2 x=10 y=10 width=1280 height=720 device=1280x720")
      << probe.output().data();
  // stateWhen gives its last answer after 500 rounds even without the wanted text, so the two
  // checks below decide and print it.
  const QByteArray state = stateWhen(probe, "shown=1");
  EXPECT_TRUE(state.startsWith("window=1 visible=1 ")) << state.data();
  EXPECT_TRUE(state.endsWith(" shown=1")) << state.data();
  probe.signal(SIGTERM);
  EXPECT_EQ(probe.finish(), 0) << probe.output().data();
}

// The logical size stays 1280 by 720; the device size is 1280 * 1.25 = 1600 by 720 * 1.25 = 900.
TEST(Mervo2Test, AtAScaleOfOneAndAQuarterTheWindowAsksFor1600By900DevicePixels) {
  HostHome home;
  HostProcess probe(home, probeProgram(), {QStringLiteral("QT_SCALE_FACTOR=1.25")});
  ASSERT_TRUE(probe.start());
  const QByteArray created = probe.lineAfter("probe: created ");
  EXPECT_TRUE(created.contains("width=1280 height=720 device=1600x900")) << created.data();
  probe.signal(SIGTERM);
  EXPECT_EQ(probe.finish(), 0) << probe.output().data();
}

// A laptop's 1280 by 800 screen: the window of 1536 by 1024 is fitted into it, frame and all.
TEST(Mervo2Test, OnASmallScreenTheWholeWindowIsOnTheScreen) {
  HostHome home;
  const QString config = home.root.filePath(QStringLiteral("screen.json"));
  QFile file(config);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1280, "height": 800,
                 "dpi": 96, "dpr": 1}]})");
  // Closing writes out the buffered text; the child must find the whole configuration when it
  // starts.
  file.close();
  // This entry replaces the plain offscreen platform that HostProcess sets before it. Entries are
  // split at their first equals sign, so the one after configfile stays in the value.
  HostProcess probe(home, probeProgram(),
                    {QStringLiteral("QT_QPA_PLATFORM=offscreen:configfile=") + config});
  ASSERT_TRUE(probe.start());
  stateWhen(probe, "shown=1");
  probe.command("geometry");
  const QByteArray geometry = probe.lineAfter("probe: geometry ");
  const QList<QByteArray> parts = geometry.split(' ');
  ASSERT_EQ(parts.size(), 3) << geometry.data();
  const auto rect = [](const QByteArray& part) {
    // A part such as name=0,0,1280,800 gives that rectangle. With a count other than four the
    // result is a null rectangle, whose height of 0 fails the checks below.
    const QList<QByteArray> n = part.mid(part.indexOf('=') + 1).split(',');
    return n.size() == 4 ? QRect(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt()) : QRect();
  };
  const QRect frame = rect(parts[0]);
  const QRect available = rect(parts[2]);
  EXPECT_EQ(available, QRect(0, 0, 1280, 800)) << geometry.data();
  EXPECT_TRUE(available.contains(frame)) << geometry.data();
  EXPECT_GE(frame.height(), 790) << geometry.data();  // as tall as the screen, not a sliver
  probe.signal(SIGTERM);
  EXPECT_EQ(probe.finish(), 0) << probe.output().data();
}

// No tray here (offscreen): closing the window must not leave an invisible process behind.
TEST(Mervo2Test, WithoutATrayClosingTheWindowEndsWithZero) {
  HostHome home;
  HostProcess probe(home, probeProgram());
  ASSERT_TRUE(probe.start());
  // The state's answers move the reading past the ready line: wait for it first.
  ASSERT_TRUE(probe.waitFor(kReady)) << probe.output().data();
  stateWhen(probe, "shown=1");
  probe.command("close");
  EXPECT_EQ(probe.finish(), 0) << probe.output().data();
  // The exit code alone would not tell why the program ended; this line ties the end to the closed
  // window.
  EXPECT_TRUE(probe.output().contains("onWindowClose: no system tray, quitting"));
}

TEST(Mervo2Test, DestroyingTheMainWindowEndsWithZero) {
  HostHome home;
  HostProcess probe(home, probeProgram());
  ASSERT_TRUE(probe.start());
  ASSERT_TRUE(probe.waitFor(kReady)) << probe.output().data();
  // No answer is awaited, since the program is expected to end on this command; finish() collects
  // what it still writes.
  probe.command("destroy");
  EXPECT_EQ(probe.finish(), 0) << probe.output().data();
}

}  // namespace
}  // namespace mervo::test::mervo2_test
