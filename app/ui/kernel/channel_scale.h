// A pixel loop of the assets, kept apart so that debug builds compile it optimised.
#pragma once

#include <QImage>

namespace mervo {

// Each colour channel of `image` multiplied by factor / 255, alpha kept; the image becomes
// ARGB32 (not premultiplied) first.
void scaleColourChannels(QImage& image, int factor);

}  // namespace mervo
