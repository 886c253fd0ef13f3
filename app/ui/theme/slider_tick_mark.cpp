/*
 * Works out and draws a single slider tick, keeping no state between calls. tickMark compares the
 * tick with the thumb to choose a pair of colours and blends that pair by the animation value;
 * paint draws the result, or nothing if there is none.
 */
#include "ui/theme/slider_tick_mark.h"

#include <QPainter>
#include <QPen>

namespace mervo {

namespace {
// Blends each channel, alpha included: from 100 to 200 at t 0.25 gives 125. t should stay within 0
// to 1 to keep the channels in QColor's range.
QColor lerp(const QColor& from, const QColor& to, double t) {
  auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
  return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()),
                mix(from.blue(), to.blue()), mix(from.alpha(), to.alpha()));
}
}  // namespace

QSizeF OrvanoSliderTickMarkShape::getPreferredSize(const SliderTickColors& theme) {
  const double side = theme.trackHeight / 4 * 2;
  return QSizeF(side, side);
}

std::optional<TickMark> OrvanoSliderTickMarkShape::tickMark(QPointF center,
                                                            const SliderTickColors& theme,
                                                            double enableAnimation,
                                                            Qt::LayoutDirection direction,
                                                            QPointF thumbCenter) {
  // In a right-to-left layout the slider fills from the right, so the ticks still ahead of the
  // thumb lie to its left.
  const bool inactive =
      direction == Qt::RightToLeft ? center.x() < thumbCenter.x() : center.x() > thumbCenter.x();
  const double radius = getPreferredSize(theme).width() / 2;
  if (radius <= 0) return std::nullopt;
  TickMark mark;
  mark.active = !inactive;
  mark.color = inactive ? lerp(theme.disabledInactiveTick, theme.inactiveTick, enableAnimation)
                        : lerp(theme.disabledActiveTick, theme.activeTick, enableAnimation);
  // The radius only decides whether there is a mark; the line is 10 long at any track height, so a
  // centre at y 20 gives 15 to 25.
  mark.line = QLineF(center.x(), center.y() - 5, center.x(), center.y() + 5);
  mark.width = 4;
  return mark;
}

void OrvanoSliderTickMarkShape::paint(QPainter& painter, QPointF center,
                                      const SliderTickColors& theme, double enableAnimation,
                                      Qt::LayoutDirection direction, QPointF thumbCenter) {
  const auto mark = tickMark(center, theme, enableAnimation, direction, thumbCenter);
  if (!mark) return;
  painter.save();
  QPen pen(mark->color, mark->width);
  painter.setPen(pen);
  painter.drawLine(mark->line);
  painter.restore();
}

}  // namespace mervo
