// Timers on the injectable clock, owned by the view or presenter they call back into: the timer
// is a child of its owner, so destroying the owner cancels it.
#pragma once

#include "functions/clock.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace mervo {

class GuardedTimer : public QObject {
  Q_OBJECT

 public:
  explicit GuardedTimer(QObject* owner);
  ~GuardedTimer() override;

  // Fires once after `delay`; the timer deletes itself afterwards.
  static GuardedTimer* singleShot(QObject* owner, std::chrono::milliseconds delay,
                                  std::function<void()> callback);
  // Fires every `interval` until stopped or its owner is gone.
  static GuardedTimer* periodic(QObject* owner, std::chrono::milliseconds interval,
                                std::function<void()> callback);

  void start(std::chrono::milliseconds interval, std::function<void()> callback, bool repeating);
  void stop();
  bool isActive() const;

 private:
  std::unique_ptr<ClockTimer> _timer;
  bool _deleteWhenFired = false;
};

}  // namespace mervo
