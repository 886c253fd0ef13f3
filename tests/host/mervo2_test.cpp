#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(Mervo2Test, StartsLogsItsArgumentsAndExitsCleanlyOnSigterm) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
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
