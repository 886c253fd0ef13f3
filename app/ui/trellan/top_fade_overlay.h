// A 48-high band over the top of its parent, fading from the page background to transparent, so
// that list content scrolling up fades out under it. It follows its parent's width.
#pragma once

#include <QWidget>

namespace mervo::trellan {

class TopFadeOverlay : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 48;
  explicit TopFadeOverlay(QWidget* parent);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void place();
};

}  // namespace mervo::trellan
