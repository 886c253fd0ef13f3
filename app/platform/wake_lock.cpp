#include "platform/wake_lock.h"

#include "functions/logger.h"

namespace mervo {

namespace {

const Logger logger(QStringLiteral("WakeLock"));

// A desktop session here offers no inhibitor the client can rely on; the lock only records
// that it is held, so that enabling and disabling stay paired.
class DesktopWakeLock final : public WakeLock {
 public:
  void enable() override {
    if (++_holders == 1) logger.fine(QStringLiteral("wake lock held"));
  }
  void disable() override {
    if (_holders > 0 && --_holders == 0) logger.fine(QStringLiteral("wake lock released"));
  }

 private:
  int _holders = 0;
};

std::shared_ptr<WakeLock>& overrideLock() {
  static std::shared_ptr<WakeLock> lock;
  return lock;
}

}  // namespace

WakeLock& WakeLock::instance() {
  static DesktopWakeLock platform;
  if (overrideLock()) return *overrideLock();
  return platform;
}

void WakeLock::setInstanceForTests(std::shared_ptr<WakeLock> lock) {
  overrideLock() = std::move(lock);
}

}  // namespace mervo
