// A turning arc: work in progress without a known fraction.
#pragma once

#include <QColor>
#include <QWidget>

#include <chrono>
#include <optional>

class QPainter;

namespace mervo {

class GuardedTimer;

// How the arc turns: this many degrees at every step.
inline constexpr int kTurningArcStepDegrees = 18;
inline constexpr std::chrono::milliseconds kTurningArcStep{50};

// The arc of three quarters at `angle` degrees, inside `box`, with round caps.
void paintTurningArc(QPainter& painter, const QRectF& box, double strokeWidth, const QColor& color,
                     int angle);

class CircularProgress : public QWidget {
  Q_OBJECT

 public:
  explicit CircularProgress(int diameter = 36, double strokeWidth = 4, QWidget* parent = nullptr);
  double strokeWidth() const { return _stroke; }
  // The arc's colour; the scheme's primary colour unless set.
  void setColor(QColor color) {
    _color = color;
    update();
  }
  const std::optional<QColor>& color() const { return _color; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  double _stroke;
  std::optional<QColor> _color;
  int _angle = 0;
  GuardedTimer* _timer = nullptr;
};

}  // namespace mervo
