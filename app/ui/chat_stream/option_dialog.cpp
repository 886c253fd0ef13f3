/*
 * Shows a list of options in a dialog and turns the navigator's result into a checked index, and
 * picks the barrier colour for sheets by theme. Each row that is not inert pops the route with its
 * own index, which the waiting coroutine then reads.
 */
#include "ui/chat_stream/option_dialog.h"

#include "ui/theme/platform_theme.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QLabel>
#include <QPointer>

namespace mervo {

QCoro::Task<std::optional<int>> chooseDialogOption(std::optional<QString> title,
                                                   std::vector<DialogChoice> options) {
  auto showing = ui_functions::showPlatformDialog([title, options](Navigator* navigator) {
    QList<QWidget*> rows;
    QPointer<Navigator> nav = navigator;
    for (int i = 0; i < int(options.size()); ++i) {
      const bool inert = options[size_t(i)].inert;
      rows << ui_functions::optimizedDialogOption(
          [nav, i, inert] {
            if (nav && !inert) nav->pop(QVariant(i));
          },
          options[size_t(i)].text, options[size_t(i)].icon);
    }
    QWidget* dialog = ui_functions::simpleDialog(rows, title);
    if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("simpleDialogTitle"))) {
      label->setAlignment(Qt::AlignCenter);
      label->setWordWrap(false);
    }
    return dialog;
  });
  const QVariant result = co_await std::move(showing);
  // Closing without a choice gives an invalid QVariant. Its toInt() would be 0, the first option,
  // so it has to be caught before the conversion.
  if (!result.isValid()) co_return std::nullopt;
  const int index = result.toInt();
  if (index < 0 || index >= int(options.size())) co_return std::nullopt;
  co_return index;
}

QColor sheetBarrierColor(const QWidget* context) {
  return PlatformTheme::instance().isDarkMode(context)
             ? QColor::fromRgbF(0x23 / 255.0, 0x23 / 255.0, 0x23 / 255.0, 0.8)
             : QColor::fromRgbF(0, 0, 0, 0.75);
}

}  // namespace mervo
