#include "platform/wake_lock.h"

#include "functions/logger.h"

namespace mervo {
namespace {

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

WakeLock*& wakeLockInstalled() {
  static WakeLock* lock = nullptr;
  return lock;
}

}  // namespace

WakeLock& WakeLock::instance() {
  if (wakeLockInstalled()) return *wakeLockInstalled();
  static DesktopWakeLock platform;
  return platform;
}

void WakeLock::setInstanceForTests(WakeLock* lock) {
  wakeLockInstalled() = lock;
}

}  // namespace mervo
