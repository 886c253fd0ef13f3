#include "ui/chat_stream/chat_background.h"

#include <QPainter>

namespace mervo {

ChatBackgroundView::ChatBackgroundView(QImage image, bool darken, QColor fill, QWidget* parent)
    : QWidget(parent), _image(std::move(image)), _darken(darken), _fill(fill) {}

void ChatBackgroundView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (_image.isNull()) {
    painter.fillRect(rect(), _fill);
    return;
  }
  // Scaled to cover, centred; darkened with black at 0.4.
  const QSize scaled = _image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
  painter.drawImage(
      QRect(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled),
      _image);
  if (_darken) painter.fillRect(rect(), QColor(0, 0, 0, 102));
}

}  // namespace mervo
