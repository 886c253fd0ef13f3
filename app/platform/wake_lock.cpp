#include "platform/wake_lock.h"

#include "functions/logger.h"

namespace mervo {
namespace {

const Logger logger(QStringLiteral("WakeLock"));

// The desktop does not sleep during active work at the rate a phone does; holding is logged
// so that a missing release shows in the log.
class DesktopWakeLock final : public WakeLock {
 public:
  void enable() override {
    ++_holds;
    logger.fine(QStringLiteral("enable: ") + QString::number(_holds));
  }
  void disable() override {
    if (_holds > 0) --_holds;
    logger.fine(QStringLiteral("disable: ") + QString::number(_holds));
  }

 private:
  int _holds = 0;
};

WakeLock*& installed() {
  static WakeLock* lock = nullptr;
  return lock;
}

}  // namespace

WakeLock& WakeLock::instance() {
  if (installed()) return *installed();
  static DesktopWakeLock platform;
  return platform;
}

void WakeLock::setInstanceForTests(WakeLock* lock) {
  installed() = lock;
}

}  // namespace mervo
