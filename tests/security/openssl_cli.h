// Runs the openssl command-line tool for cross-checks, with a bounded wait.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

namespace mervo::test {

// The defaults describe a run that did not complete, so ok() is false on each early return of
// runOpenssl().
struct CliResult {
  bool finished = false;
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
  bool ok() const { return finished && exitCode == 0; }
};

inline CliResult runOpenssl(const QStringList& arguments, const QByteArray& input = {}) {
  CliResult result;
  QProcess process;
  process.start(QStringLiteral("openssl"), arguments);
  if (!process.waitForStarted(10000)) {
    ADD_FAILURE() << "openssl did not start";
    return result;
  }
  if (!input.isEmpty()) process.write(input);
  // Ends the tool's standard input; a command that reads to the end of it would otherwise wait
  // until the timeout.
  process.closeWriteChannel();
  result.finished = process.waitForFinished(60000);
  if (!result.finished) {
    process.kill();
    // Lets the killed process end before the QProcess is destroyed.
    process.waitForFinished(5000);
    ADD_FAILURE() << "openssl did not finish: " << arguments.join(' ').toStdString();
    return result;
  }
  // An exit code means nothing after a crash, so a crash becomes -1 and is reported below.
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.out = process.readAllStandardOutput();
  result.err = process.readAllStandardError();
  // A non-zero exit fails the running test here, even if the caller ignores ok().
  if (result.exitCode != 0) {
    ADD_FAILURE() << "openssl " << arguments.join(' ').toStdString()
                  << " failed: " << result.err.toStdString();
  }
  return result;
}

inline QString hex(const QByteArray& bytes) {
  return QString::fromLatin1(bytes.toHex());
}

}  // namespace mervo::test
