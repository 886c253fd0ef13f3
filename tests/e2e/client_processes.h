// The programs of the multi-process scenarios: the local backend and headless clients, each a
// process of its own with its own data directory, talked to over standard input and output.
#pragma once

#include "support/rsa_pool.h"
#include "support/test_paths.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include <signal.h>
#include <sys/prctl.h>

namespace mervo::test {

// A test killed by ctest's time-out takes its backend and clients with it.
inline void endWithThisProcess(QProcess& process) {
  process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// The last lines of a log file, for a failure message.
inline std::string tailOf(const QString& path, int lines = 150) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QList<QByteArray> all = file.readAll().split('\n');
  QByteArrayList last = all.mid(std::max<qsizetype>(0, all.size() - lines));
  return last.join('\n').toStdString();
}

// Writes the command as a line and waits for the answer line ("@@ " + JSON) of the program; an
// empty object when none came within `bound` or the program ended.
inline QJsonObject callProcess(QProcess& process, QByteArray& buffer, const QJsonObject& command,
                               std::chrono::milliseconds bound) {
  process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + "\n");
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < bound.count()) {
    const qsizetype end = buffer.indexOf('\n');
    if (end >= 0) {
      const QByteArray line = buffer.left(end);
      buffer.remove(0, end + 1);
      if (!line.startsWith("@@ ")) continue;
      return QJsonDocument::fromJson(line.mid(3)).object();
    }
    if (process.state() == QProcess::NotRunning) return {};
    process.waitForReadyRead(100);
    buffer += process.readAllStandardOutput();
  }
  return {};
}

// SIGKILL and the wait for the end; the process object is dropped.
inline void killProcess(std::unique_ptr<QProcess>& process) {
  if (!process) return;
  if (process->state() != QProcess::NotRunning) {
    process->kill();
    process->waitForFinished(5000);
  }
  process.reset();
}

class BackendProcess {
 public:
  // Starts the program on a free port (or `port`) with its CA written into `directory`.
  bool start(const QString& directory, int port = 0, QStringList extra = {}) {
    _caFile = QDir(directory).filePath(QStringLiteral("backend-ca.pem"));
    _logFile = QDir(directory).filePath(QStringLiteral("backend.log"));
    _process.setStandardErrorFile(_logFile, QIODevice::Append);
    QStringList arguments{QStringLiteral("--port"), QString::number(port),
                          QStringLiteral("--ca-file"), _caFile};
    arguments << extra;
    endWithThisProcess(_process);
    _process.start(test::backendServerPath(), arguments);
    if (!_process.waitForStarted(10000)) return false;
    _port = 0;
    _output.clear();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000) {
      const std::optional<QByteArray> line = nextLine(200);
      if (!line) continue;
      if (line->startsWith("port ")) _port = line->mid(5).trimmed().toInt();
      if (line->startsWith("ca ")) break;
    }
    return _port > 0 && QFile::exists(_caFile);
  }
  // A command of the backend's control input (it runs with --control); its answer line, which
  // starts with `answer`, or "" when none came in time.
  QByteArray control(const QByteArray& command, const QByteArray& answer) {
    _process.write(command + "\n");
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
      const std::optional<QByteArray> line = nextLine(100);
      if (line && (line->startsWith(answer) || line->startsWith("error "))) return *line;
      if (_process.state() == QProcess::NotRunning) break;
    }
    return {};
  }
  // SIGTERM, and the wait for the end.
  void stop() {
    if (_process.state() == QProcess::NotRunning) return;
    _process.terminate();
    if (!_process.waitForFinished(10000)) {
      _process.kill();
      _process.waitForFinished(5000);
    }
  }
  ~BackendProcess() { stop(); }

  // The code of the program's line "confirmation <account GUID> <code>" for the account, as a
  // user reads it on the terminal; "" when none came in time.
  QByteArray confirmationCode(const QByteArray& accountGuid, int waitMs = 10000) {
    const QByteArray prefix = "confirmation " + accountGuid + " ";
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < waitMs) {
      const std::optional<QByteArray> line = nextLine(100);
      if (line && line->startsWith(prefix)) return line->mid(prefix.size()).trimmed();
      if (_process.state() == QProcess::NotRunning) break;
    }
    return {};
  }
  // The code of the next such line, whichever account it is for.
  QByteArray nextConfirmationCode(int waitMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < waitMs) {
      const std::optional<QByteArray> line = nextLine(100);
      if (line && line->startsWith("confirmation ")) return line->split(' ').value(2).trimmed();
      if (_process.state() == QProcess::NotRunning) break;
    }
    return {};
  }

  int port() const { return _port; }
  const QString& caFile() const { return _caFile; }
  std::string log() const { return tailOf(_logFile); }

 private:
  // The next line of standard output, waiting at most `waitMs` for more.
  std::optional<QByteArray> nextLine(int waitMs) {
    if (!_output.contains('\n')) {
      _process.waitForReadyRead(waitMs);
      _output += _process.readAllStandardOutput();
    }
    const qsizetype end = _output.indexOf('\n');
    if (end < 0) return std::nullopt;
    QByteArray line = _output.left(end);
    _output.remove(0, end + 1);
    return line;
  }

  QProcess _process;
  QString _caFile;
  QString _logFile;
  QByteArray _output;
  int _port = 0;
};

// One client: its data directory survives a restart of the process.
class ClientProcess {
 public:
  ClientProcess(QString directory, QString password)
      : _directory(std::move(directory)), _password(std::move(password)) {}
  ~ClientProcess() { kill(); }

  // The timing profile of the next start: "test" (the default) or "standard".
  void setTiming(QString timing) { _timing = std::move(timing); }

  bool start(const BackendProcess& backend) {
    QDir().mkpath(_directory);
    _logFile = QDir(_directory).filePath(QStringLiteral("client.log"));
    _process = std::make_unique<QProcess>();
    _process->setStandardErrorFile(_logFile, QIODevice::Append);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kRsaPoolSliceVariable), QString::number(_rsaSlice));
    _process->setProcessEnvironment(environment);
    _buffer.clear();
    endWithThisProcess(*_process);
    _process->start(test::clientDriverPath(),
                    {QStringLiteral("--data"), _directory, QStringLiteral("--ca"), backend.caFile(),
                     QStringLiteral("--port"), QString::number(backend.port()),
                     QStringLiteral("--timing"), _timing, QStringLiteral("--password"), _password});
    return _process->waitForStarted(10000);
  }

  // Starts the process again on its data directory and waits until its account is open and its
  // start-up steps have run.
  bool restart(const BackendProcess& backend) {
    if (!start(backend)) return false;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
      const QJsonObject status = call("status");
      if (status.value(QStringLiteral("ready")).toBool() &&
          status.value(QStringLiteral("state")).toString() == QLatin1String("AppState.ready")) {
        return true;
      }
      QThread::msleep(100);
    }
    return false;
  }

  // Sends the command and waits for its answer; an empty object when none came in time.
  QJsonObject call(QJsonObject command,
                   std::chrono::milliseconds bound = std::chrono::seconds(60)) {
    if (!_process) return {};
    if (!command.contains(QStringLiteral("password"))) {
      command.insert(QStringLiteral("password"), _password);
    }
    return callProcess(*_process, _buffer, command, bound);
  }
  QJsonObject call(const char* name, QJsonObject fields = {}) {
    fields.insert(QStringLiteral("cmd"), QLatin1String(name));
    return call(fields);
  }

  // The first dump for which `done` holds. When none did within `bound` the test fails here (at
  // the caller's line) and the last dump is returned, for the caller's own messages.
  QJsonObject dumpUntil(const std::function<bool(const QJsonObject&)>& done,
                        std::chrono::milliseconds bound = std::chrono::seconds(40),
                        const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    QElapsedTimer timer;
    timer.start();
    QJsonObject dump;
    int dumps = 0;
    do {
      dump = call("dump");
      ++dumps;
      if (dump.value(QStringLiteral("ok")).toBool() && done(dump)) return dump;
      QThread::msleep(100);
    } while (timer.elapsed() < bound.count());
    std::string last = "answered";
    if (dump.isEmpty()) {
      last = "unanswered";
    } else if (!dump.value(QStringLiteral("ok")).toBool()) {
      last = "refused: " + QJsonDocument(dump).toJson(QJsonDocument::Compact).toStdString();
    }
    ADD_FAILURE_AT(file, line) << "the awaited store did not come within " << bound.count()
                               << " ms (" << dumps << " dumps, the last " << last << ")";
    return dump;
  }

  // The quit command, and the wait for the end.
  bool quit() {
    if (!_process) return true;
    call("quit");
    const bool ended = _process->waitForFinished(20000);
    _process.reset();
    return ended;
  }
  // The exit code once the process has ended on its own within `bound`; none otherwise.
  std::optional<int> waitForExit(std::chrono::milliseconds bound) {
    if (!_process) return std::nullopt;
    QElapsedTimer timer;
    timer.start();
    while (_process->state() != QProcess::NotRunning && timer.elapsed() < bound.count()) {
      _process->waitForFinished(100);
    }
    if (_process->state() != QProcess::NotRunning) return std::nullopt;
    const int code = _process->exitStatus() == QProcess::NormalExit ? _process->exitCode() : -1;
    _process.reset();
    return code;
  }
  // SIGTERM, as the end of a session sends it; the exit code once the process has ended.
  std::optional<int> terminate(std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    if (!_process) return std::nullopt;
    _process->terminate();
    return waitForExit(bound);
  }
  // SIGKILL: nothing is written or shut down.
  void kill() { killProcess(_process); }

  std::string log() const { return tailOf(_logFile); }
  // Whether the process's log, of all its runs, holds `text`.
  bool logContains(const QByteArray& text) const {
    QFile file(_logFile);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
  }
  // How often the process's log, of all its runs, holds `text`.
  qsizetype logCount(const QByteArray& text) const {
    QFile file(_logFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll().count(text) : 0;
  }

 private:
  QString _directory;
  QString _password;
  QString _timing = QStringLiteral("test");
  QString _logFile;
  std::unique_ptr<QProcess> _process;
  QByteArray _buffer;
  int _rsaSlice = nextRsaPoolSlice();
};

// The message of the dump with the GUID; an empty object when there is none.
inline QJsonObject messageWithGuid(const QJsonObject& dump, const QString& guid) {
  for (const QJsonValue& value : dump.value(QStringLiteral("messages")).toArray()) {
    if (value.toObject().value(QStringLiteral("guid")).toString() == guid) return value.toObject();
  }
  return {};
}

// The chat of the dump with the GUID; an empty object when there is none.
inline QJsonObject chatWithGuid(const QJsonObject& dump, const QString& guid) {
  for (const QJsonValue& value : dump.value(QStringLiteral("chats")).toArray()) {
    if (value.toObject().value(QStringLiteral("guid")).toString() == guid) return value.toObject();
  }
  return {};
}

// An answer or dump as text, for a failure message.
inline std::string jsonText(const QJsonObject& object) {
  return QJsonDocument(object).toJson().toStdString();
}

// The messages of the dump with the text.
inline QList<QJsonObject> messagesWithText(const QJsonObject& dump, const QString& text) {
  QList<QJsonObject> found;
  for (const QJsonValue& value : dump.value(QStringLiteral("messages")).toArray()) {
    if (value.toObject().value(QStringLiteral("text")).toString() == text) {
      found << value.toObject();
    }
  }
  return found;
}

// The backend as a process in a temporary folder and named clients started against it; on a
// failure the logs of all of them are printed.
class ClientProcessesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    // For a look at the logs and stores after a run.
    if (qEnvironmentVariableIsSet("MERVO_E2E_KEEP")) root.setAutoRemove(false);
    ASSERT_TRUE(backend.start(root.path(), 0, backendArguments())) << backend.log();
  }
  void TearDown() override {
    if (HasFailure()) {
      for (const auto& [name, client] : clients) {
        std::cerr << "---- " << name << "\n" << client->log() << "\n";
      }
      std::cerr << "---- backend\n" << backend.log() << "\n";
    }
    for (auto& [name, client] : clients) client->quit();
    backend.stop();
  }
  // The backend program's options beyond its port and CA file.
  virtual QStringList backendArguments() const { return {}; }
  // The named client, made once; a restart starts the same store again.
  ClientProcess& client(const QString& name) {
    auto& slot = clients[name.toStdString()];
    if (!slot) slot = std::make_unique<ClientProcess>(root.filePath(name), "pw " + name);
    return *slot;
  }
  ClientProcess& started(const QString& name) {
    ClientProcess& process = client(name);
    EXPECT_TRUE(process.start(backend));
    return process;
  }

  QTemporaryDir root;
  BackendProcess backend;
  std::map<std::string, std::unique_ptr<ClientProcess>> clients;
};

}  // namespace mervo::test
