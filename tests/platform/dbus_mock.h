// A private D-Bus daemon for one test, and services of our own on it that record each call and
// answer as the test says, in place of the desktop's screen saver and logind.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>

namespace mervo::test {

// The daemon runs with the session configuration (any name may be owned), also where it stands
// for the system bus.
class PrivateDBus {
 public:
  PrivateDBus() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
      _error = QStringLiteral("no dbus-daemon");
      return;
    }
    _process.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                            QStringLiteral("--print-address=1")});
    if (!_process.waitForStarted(5000)) {
      _error = QStringLiteral("dbus-daemon did not start");
      return;
    }
    while (!_process.canReadLine() && _process.waitForReadyRead(5000)) {
    }
    _address = QString::fromUtf8(_process.readLine()).trimmed();
    if (_address.isEmpty()) _error = QStringLiteral("dbus-daemon gave no address");
  }
  ~PrivateDBus() {
    if (_process.state() == QProcess::NotRunning) return;
    _process.terminate();
    if (!_process.waitForFinished(3000)) _process.kill();
    _process.waitForFinished(1000);
  }
  PrivateDBus(const PrivateDBus&) = delete;
  PrivateDBus& operator=(const PrivateDBus&) = delete;

  bool running() const { return _error.isEmpty(); }
  QString error() const { return _error; }
  QString address() const { return _address; }

 private:
  QProcess _process;
  QString _address;
  QString _error;
};

// One object of a service: every call is recorded as "Member arg, arg"; a member with an answer
// replies with its arguments, one that fails with the error's name, any other one with an empty
// reply.
class RecordingDBusObject : public QDBusVirtualObject {
 public:
  using Answer = std::function<QVariantList(const QDBusMessage&)>;

  void answer(const QString& member, Answer answer) {
    const QMutexLocker lock(&_mutex);
    _answers[member] = std::move(answer);
  }
  void fail(const QString& member, const QString& errorName) {
    const QMutexLocker lock(&_mutex);
    _failures[member] = errorName;
  }
  QStringList calls() const {
    const QMutexLocker lock(&_mutex);
    return _calls;
  }

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    QStringList arguments;
    for (const QVariant& argument : message.arguments()) arguments << argument.toString();
    Answer answer;
    QString failure;
    {
      const QMutexLocker lock(&_mutex);
      _calls
          << (message.member() + QLatin1Char(' ') + arguments.join(QStringLiteral(", "))).trimmed();
      const auto it = _answers.find(message.member());
      if (it != _answers.end()) answer = it->second;
      const auto failed = _failures.find(message.member());
      if (failed != _failures.end()) failure = failed->second;
    }
    if (!failure.isEmpty()) {
      connection.send(message.createErrorReply(failure, QStringLiteral("failed by the test")));
    } else {
      connection.send(message.createReply(answer ? answer(message) : QVariantList()));
    }
    return true;
  }

 private:
  mutable QMutex _mutex;
  std::map<QString, Answer> _answers;
  std::map<QString, QString> _failures;
  QStringList _calls;
};

// A connection of its own to the bus that owns the service's name and serves the object.
class MockService {
 public:
  MockService(const QString& address, const QString& service, const QString& path)
      : _name(QStringLiteral("mock-") + service),
        _path(path),
        _bus(QDBusConnection::connectToBus(address, _name)) {
    _ready = _bus.isConnected() && _bus.registerService(service) &&
             _bus.registerVirtualObject(path, &object);
  }
  ~MockService() {
    _bus.unregisterObject(_path);
    for (const QString& path : _others) _bus.unregisterObject(path);
    QDBusConnection::disconnectFromBus(_name);
  }

  bool ready() const { return _ready; }
  // Another object of the same service.
  bool serve(const QString& path, RecordingDBusObject* other) {
    _others << path;
    return _bus.registerVirtualObject(path, other);
  }
  QDBusConnection& bus() { return _bus; }

  RecordingDBusObject object;

 private:
  QString _name;
  QString _path;
  QStringList _others;
  QDBusConnection _bus;
  bool _ready = false;
};

}  // namespace mervo::test
