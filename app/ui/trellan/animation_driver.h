// A timed animation on the injectable clock: it calls back with the progress (0 to 1) about every
// frame and once more at the end. Owned by the widget it animates.
#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

namespace mervo {
class GuardedTimer;
}

namespace mervo::trellan {

class AnimationDriver : public QObject {
  Q_OBJECT

 public:
  explicit AnimationDriver(QObject* owner);

  // Restarts from 0; `tick` gets the linear progress.
  void start(std::chrono::milliseconds duration, std::function<void(double)> tick,
             std::function<void()> done = {});
  void stop();
  bool running() const;

  static double easeOutCubic(double t);
  static double easeInCubic(double t);

 private:
  void step();

  QPointer<GuardedTimer> _timer;
  qint64 _startMs = 0;
  qint64 _durationMs = 0;
  std::function<void(double)> _tick;
  std::function<void()> _done;
};

}  // namespace mervo::trellan
