// One running instance per user: two processes of the host in one application-support folder.
#include "build_settings.h"
#include "host_process.h"

#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

namespace mervo::test::single_instance_test {
namespace {

const QByteArray kReady = "applicationState: Change state";

// A second start gives up on an unanswering holder after 2 s; the rest of it is a part of a start,
// so a start of the first measured in the same test (under the same load, sanitizers or
// valgrind) scales the bound.
qint64 secondStartBoundMs(qint64 measuredStartMs) {
  return 2000 + 3 * measuredStartMs;
}

QStringList filesBelow(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  files.sort();
  return files;
}

// Starts the real program as a second instance; its exit code, or -1 after the bound.
int secondStart(const HostHome& home, qint64 measuredStartMs) {
  HostProcess second(home, mervo2Program());
  if (!second.start()) return -1;
  return second.finish(int(secondStartBoundMs(measuredStartMs)));
}

TEST(SingleInstanceTest, ASecondStartShowsTheHiddenFirstAndExitsWithOne) {
  HostHome home;
  HostProcess first(home, probeProgram());
  ASSERT_TRUE(first.start());
  ASSERT_TRUE(stateWhen(first, "shown=1").contains("shown=1")) << first.output().data();
  const qint64 started = first.sinceStartMs();
  first.command("hide");
  ASSERT_TRUE(stateWhen(first, "visible=0 active=0").contains("visible=0 active=0"));

  EXPECT_EQ(secondStart(home, started), 1);
  EXPECT_TRUE(stateWhen(first, "visible=1 active=1").contains("visible=1 active=1 minimized=0"))
      << first.output().data();
  EXPECT_TRUE(first.running());
  first.signal(SIGTERM);
  EXPECT_EQ(first.finish(), 0) << first.output().right(3000).data();
}

// As the desktop's scheme handler starts the program: once with the program not running, once
// while it runs. Both links reach the running instance's application; the second start exits.
TEST(SingleInstanceTest, LinksOfAStartAndOfASecondStartReachTheRunningInstance) {
  const QString base = QString::fromUtf8(build_settings::kInvitationLinkBase);
  const QString own = base + QStringLiteral("?p=own");
  const QString handed = base + QStringLiteral("?p=handed");
  HostHome home;
  HostProcess first(home, probeProgram());
  ASSERT_TRUE(first.start({own}));
  ASSERT_TRUE(first.waitFor("probe: link " + own.toUtf8())) << first.output().data();
  const qint64 started = first.sinceStartMs();

  HostProcess second(home, mervo2Program());
  ASSERT_TRUE(second.start({QStringLiteral("--flag"), handed, QStringLiteral("other:x")}));
  EXPECT_EQ(second.finish(int(secondStartBoundMs(started))), 1) << second.output().data();
  ASSERT_TRUE(first.waitFor("probe: link " + handed.toUtf8())) << first.output().data();
  EXPECT_FALSE(first.output().contains("probe: link --flag"));
  EXPECT_FALSE(first.output().contains("probe: link other:x"));
  EXPECT_TRUE(first.running());
  first.signal(SIGTERM);
  EXPECT_EQ(first.finish(), 0) << first.output().right(3000).data();
}

TEST(SingleInstanceTest, AShowThatArrivesBeforeTheWindowIsActedOnOnceItExists) {
  HostHome home;
  HostProcess first(home, probeProgram(), {QStringLiteral("MERVO2_PROBE_WAIT=1")});
  ASSERT_TRUE(first.start());
  ASSERT_TRUE(first.waitFor("probe: waiting")) << first.output().data();

  const QStringList before = filesBelow(home.root.path());
  EXPECT_EQ(secondStart(home, first.sinceStartMs()), 1);
  // The second start wrote nothing: no log file, no preferences, no database.
  EXPECT_EQ(filesBelow(home.root.path()), before);

  first.command("start");
  ASSERT_TRUE(first.waitFor("probe: created visible=0")) << first.output().data();
  EXPECT_TRUE(stateWhen(first, "visible=1 active=1").contains("visible=1 active=1"))
      << first.output().data();
  first.signal(SIGTERM);
  EXPECT_EQ(first.finish(), 0) << first.output().right(3000).data();
}

TEST(SingleInstanceTest, ASecondStartExitsWithOneAlsoWhenTheFirstDoesNotAnswer) {
  HostHome home;
  HostProcess first(home, mervo2Program());
  ASSERT_TRUE(first.start());
  ASSERT_TRUE(first.waitFor(kReady)) << first.output().data();
  const qint64 started = first.sinceStartMs();
  first.signal(SIGSTOP);
  EXPECT_EQ(secondStart(home, started), 1);
  first.signal(SIGCONT);
  first.signal(SIGTERM);
  EXPECT_EQ(first.finish(), 0) << first.output().right(3000).data();
}

TEST(SingleInstanceTest, TwoStartsAtOnceLeaveExactlyOneRunning) {
  HostHome home;
  HostProcess a(home, mervo2Program());
  HostProcess b(home, mervo2Program());
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start());
  // One of them ends with 1; the other runs on. Once one is ready, the time its start took
  // bounds the wait for the other's end; before that, only a start's own bound.
  std::optional<qint64> readyMs;
  while (a.running() && b.running()) {
    if (!readyMs && (a.output().contains(kReady) || b.output().contains(kReady))) {
      readyMs = a.sinceStartMs();
    }
    const qint64 limit =
        readyMs ? *readyMs + secondStartBoundMs(*readyMs) : qint64(HostProcess::startBoundMs());
    if (a.sinceStartMs() > limit) break;
    a.waitFor("\x01", 50);
    b.waitFor("\x01", 50);
  }
  ASSERT_NE(a.running(), b.running());
  HostProcess& second = a.running() ? b : a;
  HostProcess& survivor = a.running() ? a : b;
  EXPECT_EQ(second.finish(), 1);
  ASSERT_TRUE(survivor.waitFor(kReady)) << survivor.output().data();
  survivor.signal(SIGTERM);
  EXPECT_EQ(survivor.finish(), 0);
}

TEST(SingleInstanceTest, AnOldLockOfALiveHolderStillCounts) {
  HostHome home;
  HostProcess first(home, mervo2Program());
  ASSERT_TRUE(first.start());
  ASSERT_TRUE(first.waitFor(kReady)) << first.output().data();
  QFile lock(home.lockFile());
  ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
  ASSERT_TRUE(lock.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                               QFileDevice::FileModificationTime));
  lock.close();
  EXPECT_EQ(secondStart(home, first.sinceStartMs()), 1);
  first.signal(SIGTERM);
  EXPECT_EQ(first.finish(), 0) << first.output().right(3000).data();
}

TEST(SingleInstanceTest, AfterTheFirstWasKilledANewStartRuns) {
  HostHome home;
  {
    HostProcess first(home, mervo2Program());
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(first.waitFor(kReady)) << first.output().data();
    first.signal(SIGKILL);
    first.finish();
  }
  ASSERT_TRUE(QFile::exists(home.lockFile()));
  HostProcess next(home, mervo2Program());
  ASSERT_TRUE(next.start());
  ASSERT_TRUE(next.waitFor(kReady)) << next.output().data();
  EXPECT_TRUE(next.running());
  next.signal(SIGTERM);
  EXPECT_EQ(next.finish(), 0);
}

}  // namespace
}  // namespace mervo::test::single_instance_test
