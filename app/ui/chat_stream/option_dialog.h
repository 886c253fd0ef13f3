// The option dialogs of the chat stream: a centred title and a column of options, each closing
// the dialog with its index; and the barrier of its sheets.
#pragma once

#include <QColor>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class QWidget;

namespace mervo {

struct DialogChoice {
  QString text;
  std::optional<QString> icon;
  // Shown but does nothing, and leaves the dialog open.
  bool inert = false;
};

// The index of the option chosen; none when the dialog was closed another way.
QCoro::Task<std::optional<int>> chooseDialogOption(std::optional<QString> title,
                                                   std::vector<DialogChoice> options);

// 0xFF232323 at 0.8 in the dark theme, black at 0.75 in the light one.
QColor sheetBarrierColor(const QWidget* context);

}  // namespace mervo
