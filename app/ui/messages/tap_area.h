// A box around one child that turns mouse presses into tap, double-tap, long-press (a press
// held for half a second) and secondary-tap callbacks; unset callbacks let the event pass.
#pragma once

#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

namespace mervo {

struct TapCallbacks {
  std::function<void(QPointF local, QPointF global)> onTap;
  std::function<void()> onDoubleTap;
  std::function<void()> onLongPress;
  std::function<void()> onSecondaryTap;
  bool any() const { return onTap || onDoubleTap || onLongPress || onSecondaryTap; }
};

class TapArea : public QWidget {
 public:
  TapArea(QWidget* child, TapCallbacks callbacks, QWidget* parent = nullptr);
  const TapCallbacks& callbacks() const { return _callbacks; }
  // What a click at the point does, for tests without a pointer.
  void tap(QPointF local = {});

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  TapCallbacks _callbacks;
  // On the injectable clock's monotonic time, so that tests step a long press.
  std::optional<qint64> _pressedAtMs;
};

}  // namespace mervo
