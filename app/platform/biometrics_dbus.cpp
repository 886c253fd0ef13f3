/*
 * Checks a fingerprint through fprintd with asynchronous D-Bus calls awaited in coroutines. A
 * check finds the default device, claims it, listens for its status signal, starts the
 * verification, waits for the last result, then stops and releases. The order matters: the signal
 * is connected before the start, and the release comes before the outcome is judged. No reader, no
 * match and no result in time give false, while a failing reader throws.
 */
#include "platform/biometrics_dbus.h"

#include "functions/errors.h"
#include "functions/logger.h"

#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcorosignal.h>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QPointer>

#include <optional>

namespace mervo {
namespace {

const Logger fprintdLogger(QStringLiteral("Biometrics"));

const QString kFprint = QStringLiteral("net.reactivated.Fprint");
const QString kDeviceInterface = QStringLiteral("net.reactivated.Fprint.Device");

// Qt keeps connections by name for the whole process, so each object with its own address needs a
// new one: mervo-fprintd-1, then mervo-fprintd-2. An empty address gives an empty name, which
// bus() takes as the shared system bus.
QString fprintdConnectionName(const QString& address) {
  static int created = 0;
  return address.isEmpty() ? QString()
                           : QStringLiteral("mervo-fprintd-") + QString::number(++created);
}

// The device's verification results; the last one ends the verification.
class VerifyStatusReceiver : public QObject {
  Q_OBJECT

 public:
  // Kept besides the signal, so that a result that comes before anyone waits for finished() is not
  // lost.
  std::optional<QString> result;

 Q_SIGNALS:
  void finished(const QString& result);

 public Q_SLOTS:
  void onStatus(const QString& status, bool done) {
    // A status that is not done is an interim one and the verification goes on; after the first
    // final one, later ones are ignored.
    if (!done || result) return;
    result = status;
    Q_EMIT finished(status);
  }
};

class FprintdBiometricAuthentication final : public BiometricAuthentication {
 public:
  FprintdBiometricAuthentication(const QString& address, std::chrono::milliseconds bound)
      : _name(fprintdConnectionName(address)), _bound(bound) {
    if (!_name.isEmpty()) QDBusConnection::connectToBus(address, _name);
  }
  ~FprintdBiometricAuthentication() override {
    // Closes only the connection opened here; the shared system bus is left alone.
    if (!_name.isEmpty()) QDBusConnection::disconnectFromBus(_name);
  }

  QCoro::Task<bool> isDeviceSupported() override {
    auto finding = device();
    const std::optional<QString> path = co_await std::move(finding);
    // Supported means that fprintd names a default device; enrolled fingers are not looked at.
    co_return path.has_value();
  }

  QCoro::Task<QList<BiometricKind>> availableBiometrics() override {
    auto finding = device();
    const std::optional<QString> path = co_await std::move(finding);
    if (!path) co_return QList<BiometricKind>{};
    auto listing = call(*path, QStringLiteral("ListEnrolledFingers"), {QString()});
    const QDBusMessage reply = co_await std::move(listing);
    // fprintd answers "no enrolled prints" as an error.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() ||
        reply.arguments().first().toStringList().isEmpty()) {
      co_return QList<BiometricKind>{};
    }
    // The list holds kinds, not fingers: two enrolled fingers still give one entry.
    co_return QList<BiometricKind>{BiometricKind::fingerprint};
  }

  QCoro::Task<bool> authenticate(QString reason, BiometricMessages, BiometricOptions) override {
    auto finding = device();
    const std::optional<QString> found = co_await std::move(finding);
    // As without fprintd before: not passed, not a failure.
    if (!found) {
      fprintdLogger.info(QStringLiteral("authenticate: no fingerprint reader"));
      co_return false;
    }
    const QString path = *found;
    // Only the length of the reason is logged, not its text.
    fprintdLogger.fine(QStringLiteral("authenticate: ") + QString::number(reason.size()) +
                       QStringLiteral(" characters of reason"));
    // fprintd verifies only for the client that has claimed the device. A refused claim throws
    // below, with nothing yet to release.
    auto claiming = call(path, QStringLiteral("Claim"), {QString()});
    const QDBusMessage claimed = co_await std::move(claiming);
    if (claimed.type() != QDBusMessage::ReplyMessage) {
      throw MervoError(QStringLiteral("Fingerprint reader: ") + claimed.errorMessage());
    }
    VerifyStatusReceiver receiver;
    // Connected before VerifyStart, so a result that arrives while the start's reply is still
    // awaited reaches the receiver.
    bus().connect(kFprint, path, kDeviceInterface, QStringLiteral("VerifyStatus"), &receiver,
                  SLOT(onStatus(QString, bool)));
    auto starting = call(path, QStringLiteral("VerifyStart"), {QStringLiteral("any")});
    const QDBusMessage started = co_await std::move(starting);
    std::optional<QString> result;
    if (started.type() == QDBusMessage::ReplyMessage) {
      // If the last status came during the start, finished() has already been emitted, and waiting
      // for it now would run for the whole bound.
      if (!receiver.result) {
        auto waiting = qCoro(&receiver, &VerifyStatusReceiver::finished, _bound);
        co_await std::move(waiting);
      }
      // Taken before the next wait, so a status that arrives while the verification is being
      // stopped no longer changes the answer.
      result = receiver.result;
      auto stopping = call(path, QStringLiteral("VerifyStop"), {});
      co_await std::move(stopping);
    }
    bus().disconnect(kFprint, path, kDeviceInterface, QStringLiteral("VerifyStatus"), &receiver,
                     SLOT(onStatus(QString, bool)));
    // Released before anything below throws, so a start that failed does not leave the reader
    // claimed. The reply is not looked at.
    auto releasing = call(path, QStringLiteral("Release"), {});
    co_await std::move(releasing);
    if (started.type() != QDBusMessage::ReplyMessage) {
      throw MervoError(QStringLiteral("Fingerprint reader: ") + started.errorMessage());
    }
    if (!result) {
      fprintdLogger.info(QStringLiteral("authenticate: no result in time"));
      co_return false;
    }
    // These two report trouble with the reader and are thrown; another result, such as
    // "verify-no-match", falls through to the comparison and gives false.
    if (*result == QLatin1String("verify-disconnected") ||
        *result == QLatin1String("verify-unknown-error")) {
      throw MervoError(QStringLiteral("Fingerprint reader: ") + *result);
    }
    co_return *result == QLatin1String("verify-match");
  }

 private:
  QCoro::Task<std::optional<QString>> device() {
    QDBusConnection system = bus();
    if (!system.isConnected()) co_return std::nullopt;
    QDBusMessage message = QDBusMessage::createMethodCall(
        kFprint, QStringLiteral("/net/reactivated/Fprint/Manager"),
        QStringLiteral("net.reactivated.Fprint.Manager"), QStringLiteral("GetDefaultDevice"));
    const QDBusPendingCall pending = system.asyncCall(message);
    const QDBusMessage reply = co_await pending;
    // An error reply, as when fprintd is not installed or has no device, counts as no reader and
    // leaves only a fine log entry.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
      fprintdLogger.fine(QStringLiteral("device: ") + reply.errorMessage());
      co_return std::nullopt;
    }
    const QString path = reply.arguments().first().value<QDBusObjectPath>().path();
    // A reply of another type converts to an empty path, so it too ends as no reader.
    if (path.isEmpty()) co_return std::nullopt;
    co_return path;
  }

  // The parameters are taken by value because the coroutine may outlive the caller's statement:
  // the callers keep the task in a variable and await it in the next line, when temporaries such
  // as the method name are gone.
  QCoro::Task<QDBusMessage> call(QString path, QString method, QVariantList arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(kFprint, path, kDeviceInterface, method);
    message.setArguments(arguments);
    const QDBusPendingCall pending = bus().asyncCall(message);
    const QDBusMessage reply = co_await pending;
    co_return reply;
  }

  // Not kept: the object may outlive the application, a connection must not.
  QDBusConnection bus() const {
    return _name.isEmpty() ? QDBusConnection::systemBus() : QDBusConnection(_name);
  }

  QString _name;
  std::chrono::milliseconds _bound;
};

}  // namespace

std::shared_ptr<BiometricAuthentication> createFprintdBiometricAuthentication(
    const QString& systemAddress, std::chrono::milliseconds verifyBound) {
  return std::make_shared<FprintdBiometricAuthentication>(systemAddress, verifyBound);
}

}  // namespace mervo

#include "biometrics_dbus.moc"
