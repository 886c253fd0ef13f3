/*
 * Builds the visible parts of the tasks tab: a card for each task and the badge showing its state.
 * The base screen drives the list and asks makeCard for each card, while the texts for budget and
 * date come from the presenter's static helpers. Colours are read from the theme when a card is
 * made, so they are as current as the card.
 */
#include "ui/trellan/task_list_widget.h"

#include "ui/trellan/trellan_status_card.h"

#include "ui/theme/platform_theme.h"
#include "ui/trellan/rounded_tile.h"
#include "ui/trellan/task_list_presenter.h"
#include "ui/trellan/trellan_icons.h"
#include "ui/trellan/trellan_list_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace mervo::trellan {

namespace {
const FilteredListLook kTaskListLook{"taskListWidget", QStringLiteral("task_alt"),
                                     QStringLiteral("Keine Aufgaben vorhanden"), 88, true};
}  // namespace

// One base colour yields fill, outline and ink, so changing it recolours the whole pill. The state
// is also set as the accessible name, so it does not depend on colour.
QWidget* _TaskBadge(bool completed, QWidget* parent) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(parent);
  const QColor color = QColor::fromRgba(completed ? 0xFF4CAF50 : 0xFFFF9800);
  QColor fill = color;
  fill.setAlphaF(0.12);
  QColor outline = color;
  outline.setAlphaF(0.4);
  const QString text = completed ? QStringLiteral("Erledigt") : QStringLiteral("Offen");
  auto* pill = new RoundedTile(fill, 20, parent);
  pill->setObjectName(QStringLiteral("taskBadge"));
  pill->setAccessibleName(text);
  pill->setOutline(outline, 1);
  auto* row = new QHBoxLayout(pill);
  row->setContentsMargins(8, 3, 8, 3);
  // The fill is translucent, so the ink is chosen against the colour that results on a card's
  // background. On another background the contrast would have to be worked out anew.
  row->addWidget(textLabel(text, theme.text.labelSmall(), QFont::DemiBold,
                           readableInk(color, tintOver(theme.cardBackground, color, 0.12)), pill));
  // The fixed policy holds the pill at its natural size, leaving the remaining width to the title.
  pill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return pill;
}

TaskListWidget::TaskListWidget(std::function<void(TaskDetailData)> onTaskSelected, QWidget* parent)
    : ItemListScreen(std::move(onTaskSelected), kTaskListLook, parent) {
  // Called from this constructor because makeCard is virtual and could not be reached while the
  // base was still being built.
  begin();
}

QWidget* TaskListWidget::makeCard(const TaskPtr& task, QWidget* parent) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  RoundedTile* card = openingCard("taskCard", task, parent);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(0);
  auto* first = new QHBoxLayout();
  first->setSpacing(8);
  auto* title =
      textLabel(task->title, theme.text.bodyMedium, QFont::Bold, theme.schemeOnSurface, card);
  title->setObjectName(QStringLiteral("taskCardTitle"));
  // Long titles wrap, and the top alignment below keeps the badge beside their first line.
  title->setWordWrap(true);
  first->addWidget(title, 1, Qt::AlignTop);
  first->addWidget(_TaskBadge(task->completed, card), 0, Qt::AlignTop);
  column->addLayout(first);
  // The gap belongs to the programme line and disappears with it.
  if (!task->trellanDisplayName.isEmpty()) {
    column->addSpacing(4);
    auto* programme = textLabel(task->trellanDisplayName, theme.text.bodySmall(), QFont::Normal,
                                theme.hintColor, card);
    programme->setObjectName(QStringLiteral("taskCardProgramme"));
    column->addWidget(programme);
  }
  column->addSpacing(10);
  auto* line = new QHBoxLayout();
  line->setSpacing(4);
  if (task->budget) {
    line->addWidget(outlinedIcon(QStringLiteral("euro"), theme.hintColor, 14, card));
    auto* budget = textLabel(TaskListPresenter::budgetText(*task), theme.text.bodySmall(),
                             QFont::Normal, theme.hintColor, card);
    budget->setObjectName(QStringLiteral("taskCardBudget"));
    line->addWidget(budget);
  }
  // The stretch is added whether or not there is a budget, so the date stays at the right edge
  // even when it stands alone.
  line->addStretch();
  if (task->date) {
    line->addWidget(outlinedIcon(QStringLiteral("calendar_today"), theme.hintColor, 14, card));
    auto* date = textLabel(TaskListPresenter::dueDateText(*task), theme.text.bodySmall(),
                           QFont::Normal, theme.hintColor, card);
    date->setObjectName(QStringLiteral("taskCardDate"));
    line->addWidget(date);
  }
  column->addLayout(line);
  return card;
}

}  // namespace mervo::trellan
