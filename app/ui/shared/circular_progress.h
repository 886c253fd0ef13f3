// A turning arc: work in progress without a known fraction.
#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

namespace mervo {

class GuardedTimer;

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
