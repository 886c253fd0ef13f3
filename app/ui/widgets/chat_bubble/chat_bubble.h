// The frame every message view draws its content in: the outline of a bubble shape, filled and
// optionally shadowed, around one child, with an outer margin and an inner padding.
#pragma once

#include "types/chat_bubble.h"

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace mervo {

inline constexpr QRgb kDefaultBubbleShadowColor = 0xFFEEEEEE;

// What a bubble is drawn from; the views describe their bubble anew at every redraw.
struct ChatBubbleSpec {
  ChatBubbleOutline clipper;
  QWidget* child = nullptr;
  std::optional<QMargins> margin;
  std::optional<double> elevation;
  QColor backgroundColor;
  std::optional<QColor> shadowColor;
  std::optional<QMargins> padding;
};

class ChatBubbleShape;

class ChatBubble : public QWidget {
  Q_OBJECT

 public:
  explicit ChatBubble(ChatBubbleSpec spec, QWidget* parent = nullptr);

  const ChatBubbleOutline& clipper() const { return _spec.clipper; }
  QWidget* child() const { return _spec.child; }
  QMargins margin() const { return _spec.margin.value_or(QMargins()); }
  double elevation() const { return _spec.elevation.value_or(0); }
  QColor backgroundColor() const { return _spec.backgroundColor; }
  QColor shadowColor() const {
    return _spec.shadowColor.value_or(QColor::fromRgba(kDefaultBubbleShadowColor));
  }
  QMargins padding() const;
  // The layer that carries the outline: the padded content, at the top-left inside the margin.
  QWidget* shapeLayer() const;
  // The outline at the shape layer's current size, in its coordinates.
  QPainterPath outline() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ChatBubbleSpec _spec;
  ChatBubbleShape* _shape = nullptr;
  // The blurred shadow of the shape at its last size: blurring at every frame of a scroll
  // would cost more than the rest of the bubble.
  QImage _shadow;
  QSize _shadowSize;
};

}  // namespace mervo
