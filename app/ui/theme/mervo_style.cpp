/*
 * Measures, hit-tests and paints scroll bars by its own geometry and leaves nearly everything else
 * to Fusion, which the proxy wraps. scrollBarPart() places the groove, thumb and page areas from
 * the slider option; the sub-control rectangles, the hit test and the painting all go through it,
 * so what is drawn and what answers the pointer stay in step. The style keeps no state of its own:
 * a scroll bar's parts are worked out afresh from the option passed in.
 */
#include "ui/theme/mervo_style.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QToolButton>

namespace mervo {
namespace {

constexpr int kScrollBarExtent = 10;
constexpr int kThumbMinimum = 28;

// The thumb's place along the whole track: there are no arrow buttons to leave room for.
QRect scrollBarPart(const QStyleOptionSlider& bar, QStyle::SubControl part) {
  const QRect track = bar.rect;
  const bool horizontal = bar.orientation == Qt::Horizontal;
  const int length = horizontal ? track.width() : track.height();
  // Widened before subtracting: the distance between two ints can exceed an int.
  const qint64 range = qint64(bar.maximum) - bar.minimum;
  int thumb = length;
  if (range > 0) {
    // The thumb takes the page's share of the whole content: a 200 px track with range 900 and
    // page 100 gives 20 px, raised to 28 by the next line.
    thumb = int(qint64(length) * bar.pageStep / (range + bar.pageStep));
    // On a track shorter than the minimum the lower bound drops to the track's length, since
    // std::clamp needs its low bound no higher than its high one.
    thumb = std::clamp(thumb, std::min(kThumbMinimum, length), length);
  }
  // The thumb's start travels only over the track left free by it: with 200 px and a 28 px thumb
  // that is 172 px, so the middle of the range starts at 86.
  const int start = QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition,
                                                    length - thumb, bar.upsideDown);
  const auto along = [&](int from, int size) {
    return horizontal ? QRect(track.left() + from, track.top(), size, track.height())
                      : QRect(track.left(), track.top() + from, track.width(), size);
  };
  switch (part) {
    case QStyle::SC_ScrollBarGroove:
      return track;
    case QStyle::SC_ScrollBarSlider:
      return along(start, thumb);
    case QStyle::SC_ScrollBarSubPage:
      return along(0, start);
    case QStyle::SC_ScrollBarAddPage:
      return along(start + thumb, length - start - thumb);
    default:
      return {};
  }
}

}  // namespace

MervoStyle::MervoStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int MervoStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                            const QWidget* widget) const {
  if (metric == PM_ScrollBarExtent) return kScrollBarExtent;
  if (metric == PM_ScrollBarSliderMin) return kThumbMinimum;
  return QProxyStyle::pixelMetric(metric, option, widget);
}

QRect MervoStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                 SubControl subControl, const QWidget* widget) const {
  if (control == CC_ScrollBar) {
    if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
      return scrollBarPart(*bar, subControl);
    }
  }
  return QProxyStyle::subControlRect(control, option, subControl, widget);
}

QStyle::SubControl MervoStyle::hitTestComplexControl(ComplexControl control,
                                                     const QStyleOptionComplex* option,
                                                     const QPoint& position,
                                                     const QWidget* widget) const {
  if (control == CC_ScrollBar) {
    if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
      // These three parts tile the track without overlapping, so their order does not change the
      // answer; a point outside them gives SC_None. The groove is not tested, as it covers them
      // all.
      for (const SubControl part : {SC_ScrollBarSlider, SC_ScrollBarSubPage, SC_ScrollBarAddPage}) {
        if (scrollBarPart(*bar, part).contains(position)) return part;
      }
      return SC_None;
    }
  }
  return QProxyStyle::hitTestComplexControl(control, option, position, widget);
}

void MervoStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                    QPainter* painter, const QWidget* widget) const {
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
  if (control != CC_ScrollBar || !bar) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  if (bar->maximum <= bar->minimum) return;
  // The track stays clear; the thumb is the text colour, faint, stronger under the pointer.
  QColor thumb = bar->palette.color(QPalette::WindowText);
  const bool active = (bar->activeSubControls & SC_ScrollBarSlider) &&
                      (bar->state & (State_MouseOver | State_Sunken));
  thumb.setAlphaF(active ? 0.55f : 0.35f);
  // Only the painted thumb is inset: 6 px show in a 10 px bar, while the hit test keeps the full
  // width.
  const QRect rect = scrollBarPart(*bar, SC_ScrollBarSlider).adjusted(2, 2, -2, -2);
  if (rect.isEmpty()) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  painter->setBrush(thumb);
  // Half the shorter side makes the ends full semicircles, a radius of 3 for a 6 px thumb.
  const qreal radius = std::min(rect.width(), rect.height()) / 2.0;
  painter->drawRoundedRect(QRectF(rect), radius, radius);
  painter->restore();
}

void MervoStyle::polish(QWidget* widget) {
  QProxyStyle::polish(widget);
  if (auto* tool = qobject_cast<QToolButton*>(widget)) tool->setAutoRaise(true);
}

void MervoStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
  // The icon buttons of bars and rows show focus by their hover fill, not by a dotted frame.
  if (element == PE_FrameFocusRect && qobject_cast<const QToolButton*>(widget)) return;
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

int MervoStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                          QStyleHintReturn* returnData) const {
  // No context menu of the toolkit on the scroll bars (Scroll here, Top, Page up, ...).
  if (hint == SH_ScrollBar_ContextMenu) return 0;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void installMervoStyle() {
  // Does nothing before the application object exists or when the style is already in place;
  // otherwise QApplication takes ownership of the new style.
  if (!qApp || dynamic_cast<MervoStyle*>(QApplication::style())) return;
  QApplication::setStyle(new MervoStyle);
}

}  // namespace mervo
