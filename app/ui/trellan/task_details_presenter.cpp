/*
 * Supplies the task detail page with its labels and rows and runs its two actions, completing and
 * editing. All getters read the shared, read-only _task; a change replaces that pointer and calls
 * rebuild(). Both actions run as detached coroutines that hold the presenter weakly, since it may
 * be destroyed or switched to another task while they wait. After such a wait they check that it
 * still exists and still shows the same task before replacing _task.
 */
#include "ui/trellan/task_details_presenter.h"

#include "api/trellan/trellan_auth_state.h"
#include "api/trellan/trellan_service.h"
#include "functions/async.h"
#include "ui/kernel/snack_bar.h"
#include "ui/trellan/collapsing_detail_page.h"
#include "ui/trellan/idea_details_presenter.h"
#include "ui/trellan/modal_loading_overlay.h"
#include "ui/trellan/trellan_form_utils.h"
#include "ui/trellan/trellan_list_notifiers.h"
#include "ui/trellan/trellan_routes.h"

#include <QWidget>

#include <chrono>

namespace mervo::trellan {

namespace {
// An empty name is replaced by prefix and id, such as "Idee #12".
QString numberedOr(const QString& name, const char* prefix, qint64 id) {
  return name.isEmpty() ? QString::fromUtf8(prefix) + QString::number(id) : name;
}
}  // namespace

// Missing data becomes an empty Task, so the getters can dereference _task from the start.
TaskDetailsPresenter::TaskDetailsPresenter(TaskDetailData data, QObject* parent)
    : DetailPagePresenter(parent), _task(data.task ? data.task : std::make_shared<const Task>()) {}

bool TaskDetailsPresenter::setData(TaskDetailData data) {
  // Data for the id already shown is ignored, so it does not overwrite a task that was completed
  // or edited here. True means that the page has switched to another task.
  if (!data.task || data.task->id == _task->id) return false;
  _task = data.task;
  rebuild();
  return true;
}

// Compares the profile id of each assignment with the signed-in user's id; with nobody signed in
// the answer is false.
bool TaskDetailsPresenter::_isAssigned() const {
  const auto& user = TrellanAuthState::instance().user();
  if (!user) return false;
  for (const TaskUser& entry : _task->taskUsers) {
    if (entry.userProfile == user->id) return true;
  }
  return false;
}

// Day, month and the last two digits of the year, each padded to two places: 5 March 2024 becomes
// 05.03.24. A missing date gives a dash.
QString TaskDetailsPresenter::_shortDate(const std::optional<DateTime>& date) {
  if (!date) return QStringLiteral("–");
  return QStringLiteral("%1.%2.%3")
      .arg(date->day(), 2, 10, QLatin1Char('0'))
      .arg(date->month(), 2, 10, QLatin1Char('0'))
      .arg(date->year() % 100, 2, 10, QLatin1Char('0'));
}

QString TaskDetailsPresenter::_budgetLabel(const std::optional<TrellanNumber>& budget) {
  if (!budget) return QStringLiteral("–");
  return formatBudget(*budget);
}

QString TaskDetailsPresenter::headerDateLabel() const {
  // The completion date is shown only if the task is marked completed and carries one; otherwise
  // the task's own date is used.
  if (_task->completed && _task->completedAt) return _shortDate(_task->completedAt);
  return _shortDate(_task->date);
}

// Each group holds two cells; std::nullopt as the second marks a text that stands alone. Absent
// type and unit values are passed on as empty optionals, so their rows remain in the list.
std::vector<TrellanDetailPresenter::RowGroup> TaskDetailsPresenter::overviewRows() const {
  const Task& task = *_task;
  std::vector<TrellanDetailPresenter::RowGroup> rows;
  rows.push_back({detailRow(QStringLiteral("Aufgabenstatus"), taskStatusLook(task.status).label,
                            QStringLiteral("flag")),
                  detailRow(QStringLiteral("Sichtbarkeit"),
                            task.state == TrellanState::public_ ? QStringLiteral("Öffentlich")
                                                                : QStringLiteral("Intern"),
                            QStringLiteral("lock"))});
  rows.push_back(
      {detailRow(QStringLiteral("Zusätzliche Infos"), task.additionalInfo, QStringLiteral("info")),
       std::nullopt});
  rows.push_back(
      {detailRow(QStringLiteral("Kontrollmethode"), task.controlMethod, QStringLiteral("rule")),
       std::nullopt});
  rows.push_back(
      {detailRow(QStringLiteral("Häufigkeit"),
                 task.type ? std::optional<QString>(task.type->title) : std::nullopt,
                 QStringLiteral("repeat")),
       detailRow(QStringLiteral("Einheit"),
                 task.unit ? std::optional<QString>(QString::number(*task.unit)) : std::nullopt,
                 QStringLiteral("straighten"))});
  appendAuthorshipRows(rows, task);
  return rows;
}

// The method row is present even without a method, while the other rows appear only when the task
// has the link. Trellan and idea rows can be tapped, the work step row cannot.
std::vector<DetailDataRowData> TaskDetailsPresenter::linkRows(
    std::function<void(qint64)> openTrellan, std::function<void(qint64)> openIdea) const {
  const Task& task = *_task;
  std::vector<DetailDataRowData> rows;
  rows.push_back(detailRow(QStringLiteral("Methode"),
                           task.method ? std::optional<QString>(task.method->title) : std::nullopt,
                           QStringLiteral("build")));
  if (task.trellan) {
    const qint64 id = *task.trellan;
    DetailDataRowData row =
        detailRow(QStringLiteral("Trellan"), numberedOr(task.trellanDisplayName, "Trellan #", id),
                  QStringLiteral("eco"));
    // The id is captured by value, so the tap still opens the right item after _task has been
    // replaced.
    row.onTap = [openTrellan, id] { openTrellan(id); };
    rows.push_back(row);
  }
  if (task.workstep) {
    rows.push_back(
        detailRow(QStringLiteral("Arbeitsschritt"),
                  numberedOr(task.workstepDisplayName, "Arbeitsschritt #", *task.workstep),
                  QStringLiteral("timeline")));
  }
  if (task.idea) {
    const qint64 id = *task.idea;
    DetailDataRowData row =
        detailRow(QStringLiteral("Idee"), numberedOr(task.ideaDisplayName, "Idee #", id),
                  QStringLiteral("lightbulb"));
    row.onTap = [openIdea, id] { openIdea(id); };
    rows.push_back(row);
  }
  return rows;
}

QString TaskDetailsPresenter::userLabel(const TaskUser& user) {
  return numberedOr(user.displayName, "Profil #", user.userProfile);
}

void TaskDetailsPresenter::_onCompletePressed(QWidget* screen,
                                              std::function<QCoro::Task<>()> celebrate) {
  // A task without an id cannot be completed on the server, and a second press while one is
  // running does nothing.
  if (!_task->id || _completing) return;
  // Set before the rebuild and before the coroutine starts, so both already see the action as
  // running.
  _completing = true;
  rebuild();
  runDetached(runComplete(QPointer<TaskDetailsPresenter>(this), *_task->id,
                          QPointer<QWidget>(screen), std::move(celebrate)),
              QStringLiteral("TaskDetailsWidget._onCompletePressed"));
}

// Takes the presenter as a weak pointer instead of using `this`, because the coroutine can outlive
// it.
QCoro::Task<> TaskDetailsPresenter::runComplete(QPointer<TaskDetailsPresenter> self, qint64 id,
                                                QPointer<QWidget> screen,
                                                std::function<QCoro::Task<>()> celebrate) {
  try {
    // The service lives in the coroutine's frame and so outlasts the awaited call.
    TrellanService service;
    auto complete = service.completeTask(id);
    const TaskPtr done = co_await std::move(complete);
    // The server changed in any case; the lists reload.
    TaskListNotifier::instance().notify();
    // A late answer for a task no longer shown is dropped, with no celebration.
    if (self && self->stillShows(id) && done) {
      self->_task = done;
      // The page shows the completed task before the celebration starts; _completing stays set
      // until that has ended.
      self->rebuild();
      auto party = celebrate();
      co_await std::move(party);
    }
  } catch (...) {
    // The failure is reported only while the screen exists and the page still shows the task it
    // concerns.
    if (self && screen && self->stillShows(id)) {
      SnackBar::show(screen, QStringLiteral("Fehler: ") + failureText(std::current_exception()),
                     std::chrono::seconds(4));
    }
  }
  // Checked anew, as the presenter may have gone during either wait. The flag belongs to the
  // presenter and not to one task, so it is cleared after success and failure alike, even if
  // another task is shown by now.
  if (!self) co_return;
  self->_completing = false;
  self->rebuild();
}

void TaskDetailsPresenter::_editTask() {
  // Passing _task keeps that version alive for the form, even if the page switches to another
  // task.
  runDetached(runEdit(QPointer<TaskDetailsPresenter>(this), _task),
              QStringLiteral("TaskDetailsWidget._editTask"));
}

QCoro::Task<> TaskDetailsPresenter::runEdit(QPointer<TaskDetailsPresenter> self, TaskPtr task) {
  // Remembered now, to tell after the waits whether the page has moved on.
  const std::optional<qint64> shownId = task->id;
  auto push =
      pushTrellanPage(kAddTaskRoute, QVariant::fromValue(AddTaskRequest{task->trellan, task}));
  const QVariant result = co_await std::move(push);
  // Only a result of type TaskPtr counts as saved; leaving the form with anything else changes
  // nothing and notifies no list.
  if (!self || result.metaType() != QMetaType::fromType<TaskPtr>()) co_return;
  TaskPtr saved = result.value<TaskPtr>();
  if (!saved) co_return;
  // A saved task with an id is read again from the server, so the page shows the stored version.
  if (saved->id) {
    try {
      TrellanService service;
      auto reload = service.loadTaskById(*saved->id);
      saved = co_await std::move(reload);
    } catch (...) {
      // The form's task stands in, silently.
    }
  }
  // Comes before the check below, so the lists reload even when the page was closed or switched
  // during the reload.
  TaskListNotifier::instance().notify();
  if (!self || !self->stillShows(shownId)) co_return;
  self->_task = saved;
  self->rebuild();
}

}  // namespace mervo::trellan
