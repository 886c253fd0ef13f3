// Keeps the system awake while a long piece of work runs (the chat export).
#pragma once

namespace mervo {

class WakeLock {
 public:
  virtual ~WakeLock() = default;
  virtual void enable() = 0;
  virtual void disable() = 0;

  // The platform's layer unless a test installed another (nullptr restores it).
  static WakeLock& instance();
  static void setInstanceForTests(WakeLock* lock);
};

}  // namespace mervo
