// The picture under a conversation, scaled to cover and darkened when asked; the fill colour
// without a picture.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

namespace mervo {

class ChatBackgroundView : public QWidget {
  Q_OBJECT

 public:
  ChatBackgroundView(QImage image, bool darken, QColor fill, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage _image;
  bool _darken;
  QColor _fill;
};

}  // namespace mervo
