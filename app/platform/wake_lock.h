// Keeps the system and the display awake while a long local job runs (a backup, a restore).
#pragma once

#include <memory>

namespace mervo {

class WakeLock {
 public:
  virtual ~WakeLock() = default;
  virtual void enable() = 0;
  virtual void disable() = 0;

  static WakeLock& instance();
  // Null restores the platform's; for tests.
  static void setInstanceForTests(std::shared_ptr<WakeLock> lock);
};

}  // namespace mervo
