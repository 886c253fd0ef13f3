/*
 * Reads the brightness from the backlight device's files and changes it by a D-Bus call to logind.
 * Setting an override saves the device's raw value first and resetting writes it back, so the two
 * work as a pair over _system. Reading needs no bus. A write that cannot be sent or is answered
 * with an error is logged and not thrown, but a missing device throws wherever one has to be
 * looked up.
 */
#include "platform/screen_brightness_dbus.h"

#include "functions/errors.h"
#include "functions/logger.h"

#include <qcoro/qcorodbuspendingcall.h>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <optional>

namespace mervo {
namespace {

const Logger brightnessLogger(QStringLiteral("ScreenBrightness"));

struct Backlight {
  QString name;
  double value = 0;
  double maximum = 0;
};

// Gives nothing when the file cannot be opened or holds no number, which lets backlight pass over
// that device.
std::optional<double> readBacklightNumber(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  bool ok = false;
  const double value = file.readAll().trimmed().toDouble(&ok);
  return ok ? std::optional<double>(value) : std::nullopt;
}

// Numbers the names (mervo-brightness-1, then -2), because connectToBus with a name already in use
// returns the existing connection instead of opening one to the given address.
QString connectionName() {
  static int created = 0;
  return QStringLiteral("mervo-brightness-") + QString::number(++created);
}

class BacklightBrightness final : public ScreenBrightness {
 public:
  // An empty address means the shared system bus and leaves _name empty. The initialiser of _bus
  // reads _name, so _name has to stay declared before it.
  BacklightBrightness(QString folder, const QString& address)
      : _folder(std::move(folder)),
        _name(address.isEmpty() ? QString() : connectionName()),
        _bus(_name.isEmpty() ? QDBusConnection::systemBus()
                             : QDBusConnection::connectToBus(address, _name)) {}
  ~BacklightBrightness() override {
    // Closes only a connection opened under a name of our own; the system bus connection is shared
    // by the process.
    if (!_name.isEmpty()) QDBusConnection::disconnectFromBus(_name);
  }

  QCoro::Task<double> systemBrightness() override {
    const Backlight device = backlight();
    co_return device.value / device.maximum;
  }
  QCoro::Task<double> applicationBrightness() override {
    if (_application) co_return double(*_application);
    const Backlight device = backlight();
    co_return device.value / device.maximum;
  }
  QCoro::Task<> setApplicationBrightness(double brightness) override {
    // Looked up before anything is changed: without a device this throws and leaves both
    // remembered values as they were.
    const Backlight device = backlight();
    // The system's own value, to be given back; kept from the first of several overrides.
    if (!_system) _system = quint32(device.value);
    _application = brightness;
    const double clamped = std::clamp(brightness, 0.0, 1.0);
    // The fraction becomes the device's own scale: with a maximum of 255, 0.5 gives 127.5 and is
    // sent as 128, while 1.4 is clamped to 1 and sent as 255.
    auto setting = set(device.name, quint32(std::lround(clamped * device.maximum)));
    co_await std::move(setting);
  }
  QCoro::Task<> resetApplicationBrightness() override {
    _application.reset();
    // Taken and emptied in one step, so a second reset writes nothing and the next override saves
    // the device's value anew.
    const std::optional<quint32> system = std::exchange(_system, std::nullopt);
    if (!system) co_return;
    const Backlight device = backlight();
    auto setting = set(device.name, *system);
    co_await std::move(setting);
  }

 private:
  Backlight backlight() const {
    const QDir folder(_folder);
    for (const QString& name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      const auto value = readBacklightNumber(folder.filePath(name + QStringLiteral("/brightness")));
      const auto maximum =
          readBacklightNumber(folder.filePath(name + QStringLiteral("/max_brightness")));
      // The first device with two readable numbers wins. The maximum is above zero here, which the
      // callers rely on when they divide by it.
      if (value && maximum && *maximum > 0) return Backlight{name, *value, *maximum};
    }
    throw MervoError(QStringLiteral("No screen brightness on this machine"));
  }

  QCoro::Task<> set(QString device, quint32 value) {
    if (!_bus.isConnected()) {
      brightnessLogger.info(
          QStringLiteral("setBrightness: no system bus; kept in the application"));
      co_return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"),
        QStringLiteral("/org/freedesktop/login1/session/auto"),
        QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("SetBrightness"));
    // The types are part of the call: logind expects two strings and an unsigned 32-bit number, so
    // the value has to stay a quint32.
    call << QStringLiteral("backlight") << device << value;
    const QDBusPendingCall pending = _bus.asyncCall(call);
    const QDBusMessage reply = co_await pending;
    // An error reply ends the task normally, so the application's value set before the call stays
    // in force.
    if (reply.type() == QDBusMessage::ErrorMessage) {
      brightnessLogger.info(QStringLiteral("setBrightness: ") + reply.errorMessage() +
                            QStringLiteral("; kept in the application"));
    }
  }

  QString _folder;
  QString _name;
  QDBusConnection _bus;
  std::optional<double> _application;
  // The raw device value from before the first override; empty while there is nothing to give
  // back.
  std::optional<quint32> _system;
};

}  // namespace

std::unique_ptr<ScreenBrightness> createBacklightBrightness(const QString& backlightFolder,
                                                            const QString& systemAddress) {
  return std::make_unique<BacklightBrightness>(
      backlightFolder.isEmpty() ? QStringLiteral("/sys/class/backlight") : backlightFolder,
      systemAddress);
}

}  // namespace mervo
