/*
 * Builds a single-choice list as a dialog and hands the marked index to an asynchronous callback.
 * show() wraps the widget in a builder and starts the route; a tap goes through select(), which
 * changes only `_selected` and the radio marks. done() starts applyChoice(), which awaits the
 * callback and then removes the route, while cancel() removes the route without calling it. Rows
 * are known by position alone, so the caller has to map the index back to its own values.
 */
#include "ui/pickers/choice_dialog.h"

#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace mervo {

namespace {
constexpr int kChoiceRowHeight = 40;
constexpr int kChoiceListMaxHeight = 400;

// Takes everything by value, because the task runs detached from the dialog: coroutine parameters
// are kept in its frame, so the callback and the index outlive the widget. Without a callback Done
// just closes the dialog.
QCoro::Task<> applyChoice(QPointer<ChoiceDialog> dialog, std::function<QCoro::Task<>(int)> onDone,
                          int index) {
  if (onDone) {
    auto applying = onDone(index);
    co_await std::move(applying);
  }
  // The widget may have been destroyed during the wait; the QPointer is null then and there is no
  // route to look up.
  if (!dialog) co_return;
  if (Navigator* navigator = Navigator::root()) navigator->removeRouteOf(dialog);
}
}  // namespace

ChoiceDialog::ChoiceDialog(QString title, QStringList rows, int selected,
                           std::function<QCoro::Task<>(int)> onDone, QWidget* parent)
    : QWidget(parent),
      _title(std::move(title)),
      _texts(std::move(rows)),
      _selected(selected),
      _onDone(std::move(onDone)) {
  setObjectName(QStringLiteral("choiceDialog"));
  const MervoTheme theme = PlatformTheme::instance().themeOf();
  const l10n::S& s = *l10n::S::current();

  auto* list = new QWidget();
  list->setObjectName(QStringLiteral("choiceList"));
  auto* listLayout = new QVBoxLayout(list);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(0);
  for (int i = 0; i < _texts.size(); ++i) {
    auto* row = new QRadioButton(_texts.at(i));
    row->setObjectName(QStringLiteral("choiceRow_%1").arg(i));
    row->setMinimumHeight(kChoiceRowHeight);
    // `clicked` is emitted for a tap but not for setChecked(), so neither this initial mark nor
    // the marks set in select() call select() again.
    row->setChecked(i == _selected);
    connect(row, &QRadioButton::clicked, this, [this, i] { select(i); });
    listLayout->addWidget(row);
    _rows << row;
  }
  auto* scroll = new QScrollArea();
  scroll->setObjectName(QStringLiteral("choiceScroll"));
  scroll->setWidget(list);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The list gets its natural height up to the cap. Seven rows of 40 need 282 with the 2 extra
  // pixels and show whole; sixteen would need 642, so they are cut to 400 and scroll.
  scroll->setFixedHeight(std::min(kChoiceListMaxHeight, list->sizeHint().height() + 2));
  scroll->setStyleSheet(QStringLiteral("QScrollArea, #choiceList { background: transparent; }"));

  auto* titleLabel = new QLabel(_title);
  titleLabel->setObjectName(QStringLiteral("choiceTitle"));
  QFont font = titleLabel->font();
  setLogicalPixelSize(font, theme.text.titleLarge());
  titleLabel->setFont(font);

  // The button callbacks hold a guarded pointer, so a call after the dialog's destruction does
  // nothing.
  QPointer<ChoiceDialog> self(this);
  auto* cancelButton = ui_functions::dialogAction(s.cancel(), false, [self] {
    if (self) self->cancel();
  });
  cancelButton->setObjectName(QStringLiteral("choiceCancel"));
  auto* doneButton = ui_functions::dialogAction(s.done(), false, [self] {
    if (self) self->done();
  });
  doneButton->setObjectName(QStringLiteral("choiceDone"));

  QWidget* box = ui_functions::alertDialog({cancelButton, doneButton}, scroll, titleLabel);
  const QColor text = theme.isLight() ? QColor(Qt::black) : QColor(Qt::white);
  // The radio marks in the theme's colours: a ring in the text's colour, the chosen one a ring
  // and a dot in the accent colour (the toolkit's grey dot on a black circle is hard to see).
  const QString accent = theme.schemePrimary.name();
  // The alpha survives only because the style sheet gets this colour as HexArgb below; a plain
  // name() would drop it.
  QColor ring = text;
  ring.setAlphaF(0.6);
  // The indicator is a circle because its radius of 10 is half of 16 plus two borders of 2. The
  // dot is a gradient that is solid up to 0.55 of the radius and gone at 0.6, which leaves a soft
  // edge.
  box->setStyleSheet(
      QStringLiteral(
          "#alertBox { background: %1; border-radius: 12px; } "
          "#alertBox QLabel, #alertBox QRadioButton { color: %2; } "
          "#alertBox QRadioButton { spacing: 12px; } "
          "#alertBox QRadioButton::indicator { width: 16px; height: 16px; border-radius: 10px; "
          "border: 2px solid %3; background: transparent; } "
          "#alertBox QRadioButton::indicator:checked { border: 2px solid %4; background: "
          "qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 %4, stop:0.55 %4, "
          "stop:0.6 transparent, stop:1 transparent); }")
          .arg(theme.pickerDialogBackground.name(), text.name(), ring.name(QColor::HexArgb),
               accent));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(box);
}

// An index outside the rows is ignored and the earlier choice stays. The marks are set from the
// index, so a direct call shows the same state as a tap.
void ChoiceDialog::select(int index) {
  if (index < 0 || index >= _rows.size()) return;
  _selected = index;
  for (int i = 0; i < _rows.size(); ++i) _rows.at(i)->setChecked(i == index);
}

// Nothing here stops a callback that Done has already started.
void ChoiceDialog::cancel() {
  if (Navigator* navigator = Navigator::root()) navigator->removeRouteOf(this);
}

void ChoiceDialog::done() {
  // Set once and not reset, so a second press of Done while the callback is still running does not
  // apply the choice twice. The index is copied at the first press; rows tapped later no longer
  // change what is applied.
  if (_applying) return;
  _applying = true;
  runDetached(applyChoice(QPointer<ChoiceDialog>(this), _onDone, _selected),
              QStringLiteral("ChoiceDialog.done"));
}

namespace choice_dialog {

void show(QString routeName, QString title, QStringList rows, int selected,
          std::function<QCoro::Task<>(int)> onDone) {
  // Captured by value, since show() returns without waiting and the builder must not depend on its
  // parameters still being there.
  DialogBuilder builder = [title, rows, selected, onDone](Navigator*) -> QWidget* {
    return new ChoiceDialog(title, rows, selected, onDone);
  };
  runDetached(ui_functions::showPlatformAlertDialog(true, builder, nullptr, routeName), routeName);
}

}  // namespace choice_dialog

}  // namespace mervo
