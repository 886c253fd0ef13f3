// The tick marks of the font-size slider: a short vertical line per tick.
#pragma once

#include <QColor>
#include <QLineF>
#include <QPointF>
#include <QSizeF>

#include <optional>

class QPainter;

namespace mervo {

struct SliderTickColors {
  QColor activeTick;
  QColor inactiveTick;
  QColor disabledActiveTick;
  QColor disabledInactiveTick;
  double trackHeight = 4;
};

struct TickMark {
  QLineF line;
  double width = 0;
  QColor color;
  bool active = false;
};

class OrvanoSliderTickMarkShape {
 public:
  // A square of half the track height.
  static QSizeF getPreferredSize(const SliderTickColors& theme);
  // The mark at `center`, or none when its radius is not positive. A tick exactly under the
  // thumb counts as active.
  static std::optional<TickMark> tickMark(QPointF center, const SliderTickColors& theme,
                                          double enableAnimation, Qt::LayoutDirection direction,
                                          QPointF thumbCenter);
  static void paint(QPainter& painter, QPointF center, const SliderTickColors& theme,
                    double enableAnimation, Qt::LayoutDirection direction, QPointF thumbCenter);
};

}  // namespace mervo
