/*
 * Picks fixed colours by palette; the barrier gets its translucency after its opaque base, while
 * the row colour stays opaque.
 */
#include "ui/kernel/shared_colors.h"

namespace mervo {

QColor dialogBarrierColor(bool darkPalette) {
  QColor color = darkPalette ? QColor::fromRgba(0xFF232323) : QColor::fromRgba(0xFF000000);
  color.setAlphaF(darkPalette ? 0.8f : 0.75f);
  return color;
}

QColor selectedRowColor(bool darkPalette) {
  return QColor::fromRgba(darkPalette ? 0xFF393C40 : 0xFFD2D5D9);
}

}  // namespace mervo
