// A turning arc that shows work in progress without a known fraction.
#pragma once

#include <QWidget>

class QTimer;

namespace mervo {

class CircularProgressView : public QWidget {
 public:
  explicit CircularProgressView(double strokeWidth = 4, int side = 36, QWidget* parent = nullptr);
  double strokeWidth() const { return _strokeWidth; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  double _strokeWidth;
  int _angle = 0;
  QTimer* _timer;
};

}  // namespace mervo
