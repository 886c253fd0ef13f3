/*
 * Turns logind's two announcements, before sleep and before shutdown, into statusReceived signals.
 * The constructor opens the bus and subscribes both slots; if that fails, the reason is logged and
 * the object stays usable. Events arrive through the event loop of the thread that owns the
 * object.
 */
#include "platform/sleep_events_dbus.h"

#include "functions/logger.h"

#include <QDBusConnection>
#include <QDBusError>

namespace mervo {
namespace {

const Logger dbusSleepLogger(QStringLiteral("SleepEvents"));

// The counter gives each private connection its own name, as a repeated name would return the
// earlier connection.
QString busName(const QString& address) {
  static int created = 0;
  return address.isEmpty() ? QString()
                           : QStringLiteral("mervo-sleep-") + QString::number(++created);
}

class DBusSleepEventSource final : public SleepEventSource {
  Q_OBJECT

 public:
  explicit DBusSleepEventSource(const QString& address)
      : _name(busName(address)),
        _bus(_name.isEmpty() ? QDBusConnection::systemBus()
                             : QDBusConnection::connectToBus(address, _name)) {
    // The slots take one bool because both signals carry one; a different signature would not
    // match.
    const bool listening = _bus.isConnected() && listen("PrepareForSleep", SLOT(onSleep(bool))) &&
                           listen("PrepareForShutdown", SLOT(onShutdown(bool)));
    if (!listening) {
      dbusSleepLogger.info(
          QStringLiteral("no sleep events: ") +
          (_bus.isConnected() ? _bus.lastError().message() : QStringLiteral("no system bus")));
    }
  }
  ~DBusSleepEventSource() override {
    // The shared system bus, marked by an empty name, is left open.
    if (!_name.isEmpty()) QDBusConnection::disconnectFromBus(_name);
  }

 private Q_SLOTS:
  // logind sends true before sleeping and false after waking.
  void onSleep(bool start) {
    Q_EMIT statusReceived(start ? QStringLiteral("sleep") : QStringLiteral("wake_up"));
  }
  // The session ends with the machine, as the end of a Windows session does.
  void onShutdown(bool start) {
    // False means that the shutdown is no longer pending, so nothing is reported.
    if (start) Q_EMIT statusReceived(QStringLiteral("terminate_app"));
  }

 private:
  bool listen(const char* signal, const char* slot) {
    return _bus.connect(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QString::fromLatin1(signal), this, slot);
  }

  // Has to stay before _bus, whose initialiser reads it.
  QString _name;
  QDBusConnection _bus;
};

}  // namespace

std::unique_ptr<SleepEventSource> createDBusSleepEventSource(const QString& systemAddress) {
  return std::make_unique<DBusSleepEventSource>(systemAddress);
}

}  // namespace mervo

#include "sleep_events_dbus.moc"
