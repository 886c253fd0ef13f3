// A turning arc: work in progress without a known fraction.
#pragma once

#include <QWidget>

namespace mervo {

class GuardedTimer;

class CircularProgress : public QWidget {
  Q_OBJECT

 public:
  explicit CircularProgress(int diameter = 36, double strokeWidth = 4, QWidget* parent = nullptr);
  double strokeWidth() const { return _stroke; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  double _stroke;
  int _angle = 0;
  GuardedTimer* _timer = nullptr;
};

}  // namespace mervo
