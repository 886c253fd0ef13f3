/*
 * Keeps the desktop from sleeping through two independent inhibitors, one from the screen saver
 * service and one from logind. enable() and disable() only count; the change from zero to one
 * sends both requests, and reaching zero gives back whatever was granted. The requests are
 * asynchronous, so a grant may arrive when it is no longer wanted. A round number, raised on each
 * take and each release, tells such late replies from current ones. The screen saver's grant is a
 * cookie that must be returned by a call, logind's a descriptor that only has to be closed.
 */
#include "platform/wake_lock_dbus.h"

#include "functions/logger.h"
#include "generated/l10n/l10n.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QPointer>

#include <optional>

namespace mervo {
namespace {

const Logger dbusWakeLockLogger(QStringLiteral("WakeLock"));

// The reason the desktop shows for the hold, in the user's language.
QString holdReason() {
  return l10n::S::current()->exportingChatReason();
}

// An empty address gives the connection Qt shares across the process; any other opens a separate
// one under the given name.
QDBusConnection connectBus(const QString& address, QDBusConnection::BusType type,
                           const QString& name) {
  if (address.isEmpty()) {
    return type == QDBusConnection::SessionBus ? QDBusConnection::sessionBus()
                                               : QDBusConnection::systemBus();
  }
  return QDBusConnection::connectToBus(address, name);
}

// Holds are counted; the first takes both inhibitors, the last release lets them go. A reply that
// arrives after the last release is let go at once. Where neither service answers, only the log
// line remains, as on a desktop without them.
class DBusWakeLock final : public QObject, public WakeLock {
 public:
  DBusWakeLock(QDBusConnection session, QDBusConnection system)
      : _session(std::move(session)), _system(std::move(system)) {}
  ~DBusWakeLock() override {
    release();
    for (const QDBusConnection* bus : {&_session, &_system}) {
      // Only connections opened under this prefix are closed. The shared buses have other names
      // and may be in use elsewhere in the process.
      if (!bus->name().startsWith(QLatin1String("mervo-wake-"))) continue;
      const QString name = bus->name();
      QDBusConnection::disconnectFromBus(name);
    }
  }

  void enable() override {
    ++_holds;
    dbusWakeLockLogger.fine(QStringLiteral("enable: ") + QString::number(_holds));
    if (_holds == 1) take();
  }
  void disable() override {
    // A surplus disable() stays at zero, so the next enable() still counts as the first.
    if (_holds > 0) --_holds;
    dbusWakeLockLogger.fine(QStringLiteral("disable: ") + QString::number(_holds));
    if (_holds == 0) release();
  }

 private:
  void take() {
    // Each request remembers its round. With enable, disable, enable the rounds run 1, 2, 3: the
    // first reply carries 1 and is refused although a hold is active again, because the third step
    // sent its own request.
    const quint64 round = ++_round;
    if (_session.isConnected()) {
      QDBusMessage call = QDBusMessage::createMethodCall(
          QStringLiteral("org.freedesktop.ScreenSaver"),
          QStringLiteral("/org/freedesktop/ScreenSaver"),
          QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
      call << QCoreApplication::applicationName() << holdReason();
      watch(_session.asyncCall(call), [this, round](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) return failed(QStringLiteral("screen saver"), reply.error().message());
        // A late cookie has to be handed back, not just ignored: otherwise the screen saver stays
        // inhibited and nobody knows the cookie to end it.
        if (round != _round || _holds == 0) return unInhibit(reply.value());
        _cookie = reply.value();
      });
    } else {
      failed(QStringLiteral("screen saver"), QStringLiteral("no session bus"));
    }
    if (_system.isConnected()) {
      QDBusMessage call = QDBusMessage::createMethodCall(
          QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
          QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
      // logind takes the things to inhibit as a colon-separated list; "block" holds them off for
      // as long as the lock exists, where "delay" would only postpone them briefly.
      call << QStringLiteral("sleep:idle") << QCoreApplication::applicationName() << holdReason()
           << QStringLiteral("block");
      watch(_system.asyncCall(call), [this, round](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (reply.isError()) return failed(QStringLiteral("logind"), reply.error().message());
        // The inhibitor lasts while the descriptor is open; a stale one closes here.
        if (round == _round && _holds > 0) _inhibitor = reply.value();
      });
    } else {
      failed(QStringLiteral("logind"), QStringLiteral("no system bus"));
    }
  }

  void release() {
    // Makes replies still under way stale, so that they cannot install a grant after this release.
    ++_round;
    releaseScreenSaver();
    // Dropping the descriptor closes it, which is how logind learns that the hold is over.
    _inhibitor = QDBusUnixFileDescriptor();
  }

  void releaseScreenSaver() {
    // Nothing to return when the service has not answered, refused, or already got its cookie
    // back.
    if (!_cookie) return;
    unInhibit(*_cookie);
    _cookie.reset();
  }

  void unInhibit(uint cookie) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.ScreenSaver"),
        QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("UnInhibit"));
    call << cookie;
    _session.asyncCall(call);
  }

  template <typename Done>
  void watch(const QDBusPendingCall& call, Done done) {
    // The watcher is a child of this object, which is also the connection's context, so the
    // callback cannot run after the lock is destroyed. It is deleted later because it is still
    // emitting its signal here.
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [done, watcher] {
      done(watcher);
      watcher->deleteLater();
    });
  }

  // One service failing leaves the other's inhibitor in place, so this only logs.
  void failed(const QString& service, const QString& why) {
    dbusWakeLockLogger.info(QStringLiteral("no ") + service + QStringLiteral(" inhibitor: ") + why);
  }

  QDBusConnection _session;
  QDBusConnection _system;
  int _holds = 0;
  quint64 _round = 0;
  // Optional rather than a reserved number, since the service chooses the cookie's value.
  std::optional<uint> _cookie;
  QDBusUnixFileDescriptor _inhibitor;
};

}  // namespace

std::unique_ptr<WakeLock> createDBusWakeLock(const QString& sessionAddress,
                                             const QString& systemAddress) {
  // Each its own connection: a name already connected would give back the first one's bus.
  static int created = 0;
  // The number keeps names apart between locks. The prefix in front of it is what the destructor
  // looks for, so both must change together.
  const QString suffix = QString::number(++created);
  return std::make_unique<DBusWakeLock>(connectBus(sessionAddress, QDBusConnection::SessionBus,
                                                   QStringLiteral("mervo-wake-session-") + suffix),
                                        connectBus(systemAddress, QDBusConnection::SystemBus,
                                                   QStringLiteral("mervo-wake-system-") + suffix));
}

}  // namespace mervo
