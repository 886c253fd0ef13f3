// Our own duration and date-and-time dialogs of the message options page.
#include "generated/l10n/l10n.h"
#include "ui/composer/message_configuration_presenter.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace mervo {
namespace {

QLabel* optionDialogTitle(const QString& title) {
  auto* label = new QLabel(title);
  label->setObjectName(QStringLiteral("optionDialogTitle"));
  return label;
}

// Cancel closes without a value; OK with what `value` reads.
QList<QWidget*> optionDialogActions(Navigator* navigator, std::function<QVariant()> value) {
  const auto s = l10n::S::current();
  // The dialog may outlive its navigator or the other way round, so both buttons hold a guarded
  // pointer and do nothing once the navigator is gone.
  QPointer<Navigator> nav = navigator;
  // A pop without a value reaches the awaiting picker as an invalid QVariant, which it turns into
  // nullopt.
  auto* cancel = ui_functions::dialogAction(s->cancel(), false, [nav] {
    if (nav) nav->pop();
  });
  cancel->setObjectName(QStringLiteral("optionDialogCancel"));
  // value() runs at the click, so it reads what the fields hold then and not what they held when
  // the dialog was built.
  auto* ok = ui_functions::dialogAction(s->ok(), false, [nav, value] {
    if (nav) nav->pop(value());
  });
  ok->setObjectName(QStringLiteral("optionDialogOk"));
  return {cancel, ok};
}

}  // namespace

MessageOptionDialogs::~MessageOptionDialogs() = default;

// Returns whole seconds, or nullopt when the dialog closes without a value. The start is clamped
// to 0 to 3599 because each unit has one field of 0 to 59: 4000 opens as 59 minutes 59 seconds,
// and -5 as zero.
QCoro::Task<std::optional<qint64>> MessageOptionDialogs::pickDuration(QWidget*, QString title,
                                                                      qint64 initialSeconds) {
  // Minutes and seconds; the base unit is the second.
  const qint64 start = std::clamp<qint64>(initialSeconds, 0, 59 * 60 + 59);
  auto showing = ui_functions::showPlatformDialog([title, start](Navigator* navigator) {
    const auto s = l10n::S::current();
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("durationDialogTime"));
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    // One field per unit, each saying its unit, so that 125 seconds reads "2 minutes 5 s".
    const auto unitField = [content](const QString& name, int value, const QString& unit) {
      auto* field = new QSpinBox(content);
      field->setObjectName(name);
      // The same bounds as the clamp above, so setValue never has to cut a start value down.
      field->setRange(0, 59);
      field->setValue(value);
      field->setSuffix(QStringLiteral(" ") + unit);
      field->setAlignment(Qt::AlignRight);
      return field;
    };
    auto* minutes =
        unitField(QStringLiteral("durationDialogMinutes"), int(start / 60), s->minutesPluralAbbr());
    auto* seconds =
        unitField(QStringLiteral("durationDialogSeconds"), int(start % 60), s->secondsPluralAbbr());
    row->addWidget(minutes, 1);
    row->addWidget(seconds, 1);
    QPointer<QSpinBox> m = minutes;
    QPointer<QSpinBox> sec = seconds;
    // Puts the split back together: 2 minutes and 5 seconds give 2 * 60 + 5 = 125. If either field
    // is already destroyed the result is invalid and counts as a cancel.
    auto actions = optionDialogActions(navigator, [m, sec] {
      return m && sec ? QVariant(qint64(m->value()) * 60 + sec->value()) : QVariant();
    });
    auto* dialog = ui_functions::alertDialog(actions, content, optionDialogTitle(title));
    dialog->setObjectName(QStringLiteral("durationDialog"));
    return dialog;
  });
  const QVariant result = co_await std::move(showing);
  // Validity is tested and not the number, because OK on 0 minutes 0 seconds is a real answer of
  // 0.
  if (!result.isValid()) co_return std::nullopt;
  const qint64 seconds = result.toLongLong();
  co_return seconds;
}

// Shows and reads the moment in local time, to the minute: a start of 14:35:50 opens as 14:35 and
// comes back as 14:35:00 if left alone. No earliest date is set on the calendar, so a caller that
// needs a future moment has to check the result.
QCoro::Task<std::optional<DateTime>> MessageOptionDialogs::pickDateTime(QWidget*, QString title,
                                                                        DateTime start) {
  const DateTime local = start.toLocal();
  const QDate date(local.year(), local.month(), local.day());
  const QTime time(local.hour(), local.minute());
  auto showing = ui_functions::showPlatformDialog([title, date, time](Navigator* navigator) {
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* calendar = new QCalendarWidget(content);
    calendar->setObjectName(QStringLiteral("dateTimeDialogCalendar"));
    calendar->setSelectedDate(date);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    auto* clock = new QTimeEdit(time, content);
    clock->setObjectName(QStringLiteral("dateTimeDialogTime"));
    clock->setDisplayFormat(QStringLiteral("HH:mm"));
    column->addWidget(calendar);
    column->addWidget(clock);
    QPointer<QCalendarWidget> day = calendar;
    QPointer<QTimeEdit> hour = clock;
    auto actions = optionDialogActions(navigator, [day, hour] {
      // A destroyed field gives the same invalid value as Cancel.
      if (!day || !hour) return QVariant();
      const QDate d = day->selectedDate();
      const QTime t = hour->time();
      // The moment passes through the QVariant as a plain count of microseconds since the epoch;
      // the end of this coroutine must unpack it in the same unit.
      return QVariant(DateTime::local(d.year(), d.month(), d.day(), t.hour(), t.minute())
                          .microsecondsSinceEpoch());
    });
    auto* dialog = ui_functions::alertDialog(actions, content, optionDialogTitle(title));
    dialog->setObjectName(QStringLiteral("dateTimeDialog"));
    return dialog;
  });
  const QVariant result = co_await std::move(showing);
  if (!result.isValid()) co_return std::nullopt;
  const DateTime moment = DateTime::fromMicrosecondsSinceEpoch(result.toLongLong());
  co_return moment;
}

}  // namespace mervo
