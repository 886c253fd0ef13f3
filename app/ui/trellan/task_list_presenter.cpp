/*
 * Supplies the task-specific parts of a list whose general flow lives in the base class: loading,
 * filtering, searching, sorting and the filter menu. Filter and sort return new lists and leave
 * the caller's untouched. The German filter labels double as keys, so the menu and the filter must
 * use the same strings.
 */
#include "ui/trellan/task_list_presenter.h"

#include "api/trellan/trellan_service.h"
#include "functions/async.h"
#include "functions/clock.h"
#include "ui/trellan/modal_loading_overlay.h"

#include <QWidget>

#include <algorithm>

namespace mervo::trellan {

namespace {

// A missing moment counts as 1 January 1970, 00:00 local time.
qint64 taskMoment(const std::optional<DateTime>& moment) {
  // Local midnight is not 0 here: at one hour ahead of UTC it is -3600000000 microseconds. It is
  // computed on first use and kept, so a later change of time zone does not alter it.
  static const qint64 epochLocal = DateTime::local(1970).microsecondsSinceEpoch();
  return moment ? moment->microsecondsSinceEpoch() : epochLocal;
}

}  // namespace

QCoro::Task<std::vector<TaskPtr>> TaskListPresenter::fetchItems(bool forceReload) {
  return fetchList(&TrellanService::loadTasks, forceReload);
}

std::vector<TaskPtr> TaskListPresenter::_filter(const std::vector<TaskPtr>& tasks) const {
  // No active filter means no restriction, and both together also let every task through.
  if (_activeFilters.isEmpty()) return tasks;
  const bool open = _activeFilters.contains(QStringLiteral("Offen"));
  const bool done = _activeFilters.contains(QStringLiteral("Erledigt"));
  std::vector<TaskPtr> kept;
  for (const TaskPtr& task : tasks) {
    if ((open && !task->completed) || (done && task->completed)) kept.push_back(task);
  }
  return kept;
}

bool TaskListPresenter::_matchesSearch(const Task& task) const {
  // An empty query matches every task; otherwise one field containing the text is enough, whatever
  // its case.
  if (_searchQuery.isEmpty()) return true;
  const QString query = _searchQuery.toLower();
  return task.title.toLower().contains(query) || task.description.toLower().contains(query) ||
         task.trellanDisplayName.toLower().contains(query);
}

std::vector<TaskPtr> TaskListPresenter::_sort(std::vector<TaskPtr> tasks) const {
  const QString sortBy = _sortBy;
  // Stable sorting keeps tasks with equal keys in their incoming order. By due date, tasks without
  // one come before those due after 1970.
  std::stable_sort(tasks.begin(), tasks.end(), [&sortBy](const TaskPtr& a, const TaskPtr& b) {
    if (sortBy == QStringLiteral("Fälligkeitsdatum"))
      return taskMoment(a->date) < taskMoment(b->date);
    return comesFirst(sortBy, *a, *b, taskMoment);
  });
  return tasks;
}

std::vector<FilterMenuEntry> TaskListPresenter::_buildFilterMenuItems() {
  std::vector<FilterMenuEntry> menu{resetEntry()};
  FilterMenuEntry divider;
  divider.kind = FilterMenuEntry::Kind::divider;
  menu.push_back(divider);
  for (const QString& text : {QStringLiteral("Offen"), QStringLiteral("Erledigt")}) {
    FilterMenuEntry entry;
    entry.label = text;
    entry.checked = _activeFilters.contains(text);
    // The entry holds a plain pointer to this presenter, so a menu must not be used after the
    // presenter is gone.
    entry.onToggle = [this, text] { _toggleFilter(text); };
    menu.push_back(entry);
  }
  return menu;
}

QString TaskListPresenter::budgetText(const Task& task) {
  return task.budget ? task.budget->toText() : QString();
}

QString TaskListPresenter::dueDateText(const Task& task) {
  if (!task.date) return {};
  // Padding keeps the width constant: 5 July 2024 becomes 2024-07-05.
  return QStringLiteral("%1-%2-%3")
      .arg(task.date->year(), 4, 10, QLatin1Char('0'))
      .arg(task.date->month(), 2, 10, QLatin1Char('0'))
      .arg(task.date->day(), 2, 10, QLatin1Char('0'));
}

}  // namespace mervo::trellan
