#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(Mervo2Test, StartsLogsItsArgumentsAndExitsCleanlyOnSigterm) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  // The program's support and cache folders, its preferences and logs go there.
  env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(MERVO2_PATH), {QStringLiteral("--one"), QStringLiteral("two")});
  ASSERT_TRUE(process.waitForStarted(10000));

  QByteArray output;
  const QByteArray expected = "runOrvano: with args = [--one, two]";
  for (int i = 0; i < 100 && !output.contains(expected); ++i) {
    process.waitForReadyRead(200);
    output += process.readAllStandardError();
  }
  ASSERT_TRUE(output.contains(expected)) << output.constData();

  // Still running after start-up.
  EXPECT_FALSE(process.waitForFinished(300));
  ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
  ASSERT_TRUE(process.waitForFinished(10000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
}

}  // namespace
