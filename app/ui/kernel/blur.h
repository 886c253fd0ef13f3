// An exact separable Gaussian blur for the frosted backdrops.
#pragma once

#include <QImage>

class QWidget;

namespace mervo {

// Radius ceil(3 sigma), normalised weights, premultiplied ARGB, edges clamped. Sigma 0 (or less)
// returns the image unchanged.
QImage gaussianBlur(const QImage& image, double sigma);

// The backdrop of a blurred overlay: a grab of what lies behind `area` of `window`, blurred and
// clipped to the area.
QImage blurredBackdrop(QWidget* window, const QRect& area, double sigma);

}  // namespace mervo
