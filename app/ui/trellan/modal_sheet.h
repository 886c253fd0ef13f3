// A modal bottom sheet on the root navigator: the sheet stands on the window's bottom edge at a
// share of the window's height; a tap outside it closes it without a value.
#pragma once

#include "ui/widgets/navigator.h"

#include <QColor>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace mervo::trellan {

struct ModalSheetOptions {
  double heightFactor = 1;           // of the window's height
  int topRadius = 16;                // 0: square corners
  std::optional<QColor> background;  // the theme's surface colour unless given
  std::optional<QColor> barrierColor;
};

// `builder` makes the sheet's content for the navigator that shows it.
QCoro::Task<QVariant> showModalSheet(QString routeName, std::function<QWidget*(Navigator*)> builder,
                                     ModalSheetOptions options);

}  // namespace mervo::trellan
