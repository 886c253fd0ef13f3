// Runs mervo2 or its probe as a child process in a temporary home, and reads what it writes.
#pragma once

#include "support/test_paths.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

namespace mervo::test {

// The folders a start of the program writes to: support (with the package folder), cache.
struct HostHome {
  QTemporaryDir root;
  QString data() const { return root.filePath(QStringLiteral("data")); }
  QString packageFolder() const { return data() + QStringLiteral("/mervo2"); }
  QString lockFile() const { return packageFolder() + QStringLiteral("/mervo2.lock"); }
};

class HostProcess {
 public:
  // MERVO2_UNDER_TEST replaces the program (a release build); MERVO2_VALGRIND=1 runs it under
  // valgrind, which ends with 99 on an invalid access.
  HostProcess(const HostHome& home, QString program, QStringList environment = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.data());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.root.filePath(QStringLiteral("cache")));
    for (const QString& entry : environment) {
      env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    }
    _process.setProcessEnvironment(env);
    _process.setProcessChannelMode(QProcess::MergedChannels);
    _program = std::move(program);
  }
  ~HostProcess() {
    if (_process.state() != QProcess::NotRunning) {
      _process.kill();
      _process.waitForFinished(5000);
    }
  }

  static bool underValgrind() { return qEnvironmentVariableIntValue("MERVO2_VALGRIND") == 1; }
  // The bound for a start: valgrind is some twenty times slower.
  static int startBoundMs() { return underValgrind() ? 120000 : 20000; }

  bool start(const QStringList& arguments = {}) {
    _sinceStart.start();
    if (underValgrind()) {
      QStringList wrapped{QStringLiteral("--error-exitcode=99"),
                          QStringLiteral("--undef-value-errors=no"),
                          QStringLiteral("--leak-check=no"),
                          QStringLiteral("-q"),
                          QStringLiteral("--suppressions=") + sourceDir() +
                              QStringLiteral("/tests/support/valgrind.supp"),
                          _program};
      _process.start(QStringLiteral("valgrind"), wrapped + arguments);
    } else {
      _process.start(_program, arguments);
    }
    return _process.waitForStarted(10000);
  }

  // Reads until a line of standard output or error holds the text; false after the bound.
  bool waitFor(const QByteArray& text, int boundMs = startBoundMs()) {
    const QDeadlineTimer deadline(boundMs);
    for (;;) {
      read();
      if (_output.indexOf(text, _seen) >= 0) {
        _seen = _output.indexOf(text, _seen) + text.size();
        return true;
      }
      if (deadline.hasExpired() || _process.state() == QProcess::NotRunning) return false;
      _process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 200)));
    }
  }
  // The rest of the line after the text, once it was written.
  QByteArray lineAfter(const QByteArray& text, int boundMs = startBoundMs()) {
    if (!waitFor(text, boundMs)) return {};
    const qsizetype end = _output.indexOf('\n', _seen);
    return _output.mid(_seen, end < 0 ? -1 : end - _seen).trimmed();
  }

  void command(const QByteArray& line) {
    _process.write(line + '\n');
    _process.waitForBytesWritten(1000);
  }
  void signal(int number) { ::kill(pid_t(_process.processId()), number); }

  // The exit code, or -1 when it did not end normally within the bound.
  int finish(int boundMs = startBoundMs()) {
    // waitForFinished answers false for a process that has already ended.
    if (_process.state() != QProcess::NotRunning && !_process.waitForFinished(boundMs)) return -1;
    read();
    return _process.exitStatus() == QProcess::NormalExit ? _process.exitCode() : -1;
  }
  bool running() const { return _process.state() == QProcess::Running; }
  // Milliseconds since start(): after a waitFor, how long the start took on this machine now.
  qint64 sinceStartMs() const { return _sinceStart.elapsed(); }
  qint64 processId() const { return _process.processId(); }
  const QByteArray& output() {
    read();
    return _output;
  }

 private:
  void read() { _output += _process.readAll(); }

  QProcess _process;
  QString _program;
  QByteArray _output;
  qsizetype _seen = 0;
  QElapsedTimer _sinceStart;
};

// The probe's state line once it holds the wanted text (or the last one after some rounds).
inline QByteArray stateWhen(HostProcess& probe, const QByteArray& wanted) {
  QByteArray state;
  for (int i = 0; i < 500 && !state.contains(wanted); ++i) {
    probe.command("state");
    state = probe.lineAfter("probe: state ");
  }
  return state;
}

// The program under test: the one built here unless MERVO2_UNDER_TEST names another.
inline QString mervo2Program() {
  const QString other = qEnvironmentVariable("MERVO2_UNDER_TEST");
  return other.isEmpty() ? mervo2Path() : other;
}
inline QString probeProgram() {
  const QString other = qEnvironmentVariable("MERVO2_PROBE_UNDER_TEST");
  return other.isEmpty() ? mervo2ProbePath() : other;
}

}  // namespace mervo::test
