#include "ui/trellan/task_list_presenter.h"

#include "api/trellan/trellan_service.h"
#include "functions/async.h"
#include "functions/clock.h"
#include "ui/trellan/modal_loading_overlay.h"
#include "ui/trellan/trellan_list_notifiers.h"
#include "ui/trellan/trellan_routes.h"

#include <QWidget>

#include <algorithm>

namespace mervo::trellan {

namespace {
const QStringList kTaskSorts = {QStringLiteral("Erstellt am"), QStringLiteral("Geändert am"),
                                QStringLiteral("Fälligkeitsdatum"), QStringLiteral("Budget")};

// A missing moment counts as 1 January 1970, 00:00 local time.
qint64 taskMoment(const std::optional<DateTime>& moment) {
  static const qint64 epochLocal = DateTime::local(1970).microsecondsSinceEpoch();
  return moment ? moment->microsecondsSinceEpoch() : epochLocal;
}

QCoro::Task<ShowItem> fetchFullTask(TaskPtr task, std::function<void(TaskDetailData)> onSelected) {
  TaskPtr full = task;
  if (task->id) {
    TrellanService service;
    auto load = service.loadTaskById(*task->id);
    full = co_await std::move(load);
  }
  co_return ShowItem([full, onSelected] {
    if (onSelected) onSelected(TaskDetailData{full});
  });
}
}  // namespace

TaskListPresenter::TaskListPresenter(std::function<void(TaskDetailData)> onTaskSelected,
                                     QObject* parent)
    : FilteredListPresenter(QStringLiteral("Erstellt am"), kTaskSorts, TaskListNotifier::instance(),
                            kAddTaskRoute, parent),
      _onTaskSelected(std::move(onTaskSelected)) {}

void TaskListPresenter::load(int generation) {
  runDetached(runLoad(QPointer<TaskListPresenter>(this), generation),
              QStringLiteral("TaskListWidget._loadTasks"));
}

QCoro::Task<> TaskListPresenter::runLoad(QPointer<TaskListPresenter> self, int generation) {
  std::vector<TaskPtr> tasks;
  std::optional<QString> failure;
  try {
    auto wait = Clock::instance().sleep(std::chrono::milliseconds(100));
    co_await std::move(wait);
    if (!self) co_return;
    // The flag is read after the wait.
    TrellanService service;
    auto load = service.loadTasks(self->_forceReload);
    const SharedList<Task> list = co_await std::move(load);
    if (self) self->_forceReload = false;
    if (list) tasks.assign(list->begin(), list->end());
  } catch (...) {
    failure = failureText(std::current_exception());
  }
  if (!self || !self->acceptLoad(generation, failure)) co_return;
  self->_tasks = std::move(tasks);
  self->tookList(generation);
}

std::vector<TaskPtr> TaskListPresenter::_filter(const std::vector<TaskPtr>& tasks) const {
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
  if (_searchQuery.isEmpty()) return true;
  const QString query = _searchQuery.toLower();
  return task.title.toLower().contains(query) || task.description.toLower().contains(query) ||
         task.trellanDisplayName.toLower().contains(query);
}

std::vector<TaskPtr> TaskListPresenter::_sort(std::vector<TaskPtr> tasks) const {
  const QString sortBy = _sortBy;
  std::stable_sort(tasks.begin(), tasks.end(), [&sortBy](const TaskPtr& a, const TaskPtr& b) {
    if (sortBy == QLatin1String("Budget")) {
      const double budgetA = a->budget ? a->budget->toDouble() : 0;
      const double budgetB = b->budget ? b->budget->toDouble() : 0;
      return budgetA > budgetB;
    }
    if (sortBy == QStringLiteral("Fälligkeitsdatum"))
      return taskMoment(a->date) < taskMoment(b->date);
    if (sortBy == QStringLiteral("Geändert am")) {
      return taskMoment(a->updatedAt) > taskMoment(b->updatedAt);
    }
    return taskMoment(a->createdAt) > taskMoment(b->createdAt);
  });
  return tasks;
}

std::vector<TaskPtr> TaskListPresenter::shownTasks() const {
  std::vector<TaskPtr> searched;
  for (const TaskPtr& task : _filter(_tasks)) {
    if (_matchesSearch(*task)) searched.push_back(task);
  }
  return _sort(std::move(searched));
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
    entry.onToggle = [this, text] { _toggleFilter(text); };
    menu.push_back(entry);
  }
  return menu;
}

QString TaskListPresenter::emptyResultText() const {
  return emptyResultTextFor(QStringLiteral("Keine Aufgaben für diesen Filter"));
}

QString TaskListPresenter::budgetText(const Task& task) {
  return task.budget ? task.budget->toText() : QString();
}

QString TaskListPresenter::dueDateText(const Task& task) {
  if (!task.date) return {};
  return QStringLiteral("%1-%2-%3")
      .arg(task.date->year(), 4, 10, QLatin1Char('0'))
      .arg(task.date->month(), 2, 10, QLatin1Char('0'))
      .arg(task.date->day(), 2, 10, QLatin1Char('0'));
}

void TaskListPresenter::_openTaskDetailsWithOverlay(TaskPtr task, QWidget* screen) {
  if (!task) return;
  const std::function<void(TaskDetailData)> onSelected = _onTaskSelected;
  openBehindOverlay(
      screen, QStringLiteral("Aufgabe konnte nicht geladen werden: "),
      [task, onSelected] { return fetchFullTask(task, onSelected); },
      QStringLiteral("TaskListWidget._openTaskDetailsWithOverlay"));
}

}  // namespace mervo::trellan
