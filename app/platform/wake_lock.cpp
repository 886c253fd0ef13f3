#include "platform/wake_lock.h"

#include "functions/logger.h"

#ifndef _WIN32
#include "platform/wake_lock_dbus.h"
#endif

namespace mervo {
namespace {

#ifdef _WIN32

const Logger wakeLockLogger(QStringLiteral("WakeLock"));

// The desktop does not sleep during active work at the rate a phone does; holding is logged
// so that a missing release shows in the log.
class DesktopWakeLock final : public WakeLock {
 public:
  void enable() override {
    ++_holds;
    wakeLockLogger.fine(QStringLiteral("enable: ") + QString::number(_holds));
  }
  void disable() override {
    if (_holds > 0) --_holds;
    wakeLockLogger.fine(QStringLiteral("disable: ") + QString::number(_holds));
  }

 private:
  int _holds = 0;
};
#endif

WakeLock*& wakeLockInstalled() {
  static WakeLock* lock = nullptr;
  return lock;
}

}  // namespace

WakeLock& WakeLock::instance() {
  if (wakeLockInstalled()) return *wakeLockInstalled();
#ifdef _WIN32
  static DesktopWakeLock platform;
  return platform;
#else
  // Never destroyed: its bus connections must not outlive the application object in a static.
  static WakeLock* const platform = createDBusWakeLock().release();
  return *platform;
#endif
}

void WakeLock::setInstanceForTests(WakeLock* lock) {
  wakeLockInstalled() = lock;
}

}  // namespace mervo
