// The client with its screens as a process of its own (tests/driver/ui_client.cpp), driven as a
// user drives it: widgets by objectName, Qt's test events, waits on the widget tree.
#pragma once

#include "client_processes.h"

#include <QProcessEnvironment>

namespace mervo::test {

// How long a screen may take to appear under the sanitizers on a loaded machine.
inline constexpr std::chrono::milliseconds kScreenWait = std::chrono::seconds(45);

class UiClientProcess {
 public:
  UiClientProcess(QString directory, QString shots)
      : _directory(std::move(directory)), _shots(std::move(shots)) {}
  ~UiClientProcess() { kill(); }

  bool start(const BackendProcess& backend) {
    QDir().mkpath(_directory);
    _logFile = QDir(_directory).filePath(QStringLiteral("ui-client.log"));
    _process = std::make_unique<QProcess>();
    _process->setStandardErrorFile(_logFile, QIODevice::Append);
    // The password is typed on its screen, never preset.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("mervoPw"));
    environment.insert(QLatin1String(kRsaPoolSliceVariable), QString::number(_rsaSlice));
    // Leaks of the whole program at its end are the unit tests' business (system libraries
    // behind fonts and sound leak here); errors of memory use still end it with a failure.
    environment.insert(
        QStringLiteral("ASAN_OPTIONS"),
        environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    _process->setProcessEnvironment(environment);
    _buffer.clear();
    endWithThisProcess(*_process);
    _process->start(
        test::uiClientPath(),
        {QStringLiteral("--data"), _directory, QStringLiteral("--ca"), backend.caFile(),
         QStringLiteral("--port"), QString::number(backend.port()), QStringLiteral("--timing"),
         QStringLiteral("test"), QStringLiteral("--shots"), _shots});
    return _process->waitForStarted(10000);
  }

  // The command's answer; an empty object when none came in time.
  QJsonObject call(const char* name, QJsonObject fields = {},
                   std::chrono::milliseconds bound = kScreenWait + std::chrono::seconds(15)) {
    if (!_process) return {};
    fields.insert(QStringLiteral("cmd"), QLatin1String(name));
    return callProcess(*_process, _buffer, fields, bound);
  }
  static bool ok(const QJsonObject& answer) { return answer.value(QStringLiteral("ok")).toBool(); }

  // A widget: its objectName, and optionally "text", "within" and "index" (see the program).
  static QJsonObject widget(const QString& name, QJsonObject more = {}) {
    more.insert(QStringLiteral("name"), name);
    return more;
  }
  bool waitFor(const QString& name, QJsonObject more = {},
               std::chrono::milliseconds bound = kScreenWait) {
    more.insert(QStringLiteral("ms"), int(bound.count()));
    return ok(call("wait", widget(name, more)));
  }
  bool waitGone(const QString& name, std::chrono::milliseconds bound = kScreenWait) {
    return ok(call("wait", widget(name, {{QStringLiteral("gone"), true},
                                         {QStringLiteral("ms"), int(bound.count())}})));
  }
  // Waits for the widget, then clicks it.
  bool click(const QString& name, QJsonObject more = {}) {
    return waitFor(name, more) && ok(call("click", widget(name, more)));
  }
  // The left button held down on the widget until release().
  bool press(const QString& name) { return waitFor(name) && ok(call("press", widget(name))); }
  bool release(const QString& name) { return ok(call("release", widget(name))); }
  bool type(const QString& name, const QString& keys, QJsonObject more = {}) {
    more.insert(QStringLiteral("keys"), keys);
    return waitFor(name, more) && ok(call("type", widget(name, more)));
  }
  bool key(const QString& name, const QString& key, QStringList modifiers = {}) {
    return ok(call("key", widget(name, {{QStringLiteral("key"), key},
                                        {QStringLiteral("modifiers"),
                                         QJsonArray::fromStringList(modifiers)}})));
  }
  // The texts shown under each visible widget of the name, in tree order.
  QList<QStringList> texts(const QString& name, QJsonObject more = {}) {
    QList<QStringList> all;
    const QJsonObject answer = call("texts", widget(name, more));
    for (const QJsonValue& group : answer.value(QStringLiteral("texts")).toArray()) {
      QStringList texts;
      for (const QJsonValue& text : group.toArray()) texts << text.toString();
      all << texts;
    }
    return all;
  }
  // The visible named widgets, one line each, for a failure message.
  std::string tree() {
    std::string lines;
    for (const QJsonValue& row : call("tree").value(QStringLiteral("widgets")).toArray()) {
      const QJsonObject w = row.toObject();
      lines += (w.value(QStringLiteral("class")).toString() + QLatin1Char(' ') +
                w.value(QStringLiteral("name")).toString() + QStringLiteral(" \"") +
                w.value(QStringLiteral("text")).toString().left(60) + QStringLiteral("\" ") +
                w.value(QStringLiteral("geometry")).toString())
                   .toStdString() +
               "\n";
    }
    return lines;
  }
  bool grab(const QString& file) { return ok(call("grab", {{QStringLiteral("file"), file}})); }

  // The tray menu's Quit; true once the process has ended with exit code 0.
  bool quit() {
    if (!_process) return true;
    call("quit");
    const bool ended = _process->waitForFinished(30000) &&
                       _process->exitStatus() == QProcess::NormalExit && _process->exitCode() == 0;
    _process.reset();
    return ended;
  }
  void kill() { killProcess(_process); }

  std::string log() const { return tailOf(_logFile, 200); }

 private:
  QString _directory;
  QString _shots;
  QString _logFile;
  std::unique_ptr<QProcess> _process;
  QByteArray _buffer;
  int _rsaSlice = nextRsaPoolSlice();
};

}  // namespace mervo::test
