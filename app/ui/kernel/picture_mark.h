// The mark of a widget that draws a picture (a photo, a downloaded image) itself, so that a
// screenshot's look check reads its colours as a picture's, not as the theme's.
#pragma once

#include <QWidget>

namespace mervo {

inline constexpr char kPictureProperty[] = "mervoPicture";

inline void markPicture(QWidget* widget, bool shows = true) {
  widget->setProperty(kPictureProperty, shows);
}

inline bool showsPicture(const QWidget* widget) {
  return widget->property(kPictureProperty).toBool();
}

}  // namespace mervo
