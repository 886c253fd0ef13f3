// A value that runs from one number to another over a duration on the injectable clock, so that
// tests step an animation instead of waiting for it. The timer is a child of the owner.
#pragma once

#include <QObject>

#include <chrono>
#include <functional>

class QWidget;

namespace mervo {

class GuardedTimer;

class ClockAnimation : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kFrame{16};

  ClockAnimation(QObject* owner, std::chrono::milliseconds duration,
                 std::function<void(double)> onValue = nullptr);

  // Restarts from `from`; a zero duration lands on `to` at once.
  void start(double from, double to);
  // Jumps to `value` and stops.
  void jumpTo(double value);
  double value() const { return _value; }
  bool isRunning() const { return _timer != nullptr; }
  std::chrono::milliseconds duration() const { return _duration; }

 private:
  void tick();

  std::chrono::milliseconds _duration;
  std::function<void(double)> _onValue;
  GuardedTimer* _timer = nullptr;
  double _from = 0;
  double _to = 0;
  double _value = 0;
  qint64 _startMs = 0;
};

// Fades the widget in from transparent over `duration`; returns it.
QWidget* fadeIn(QWidget* widget, std::chrono::milliseconds duration);

}  // namespace mervo
