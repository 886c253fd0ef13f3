// Runs command-line tools for cross-checks, with a bounded wait.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <optional>

namespace mervo::test {

struct ProcessResult {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

// Nothing when the program cannot be started or does not finish within the bound.
inline std::optional<ProcessResult> runProcess(const QString& program, const QStringList& arguments,
                                               const QByteArray& input = {},
                                               int timeoutMs = 30000) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForStarted(timeoutMs)) return std::nullopt;
  if (!input.isEmpty()) process.write(input);
  process.closeWriteChannel();
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished(1000);
    return std::nullopt;
  }
  return ProcessResult{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                       process.readAllStandardOutput(), process.readAllStandardError()};
}

inline bool haveProgram(const QString& program) {
  return !QStandardPaths::findExecutable(program).isEmpty();
}

}  // namespace mervo::test
