// The application's widget style: the toolkit's Fusion style with the theme's own scroll bars
// (a rounded thumb on a clear track, no arrow buttons), which every list, sheet and code block
// shows, and flat tool buttons without a focus frame.
#pragma once

#include <QProxyStyle>

namespace mervo {

class MervoStyle final : public QProxyStyle {
 public:
  MervoStyle();

  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                       SubControl subControl, const QWidget* widget = nullptr) const override;
  SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                   const QPoint& position,
                                   const QWidget* widget = nullptr) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget = nullptr) const override;
  // Tool buttons take the theme's flat form: no bevel until pressed or hovered.
  void polish(QWidget* widget) override;
  using QProxyStyle::polish;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;
};

// Makes MervoStyle the application's style, once.
void installMervoStyle();

}  // namespace mervo
