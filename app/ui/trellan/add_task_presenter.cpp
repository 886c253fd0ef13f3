/*
 * Keeps what the user has entered in the task form, supplies the choices for its drop-downs and
 * turns the input into a created or updated task. The constructor fills the inputs from a given
 * task and takes the snapshot that _isDirty() compares with; start() then fetches the choices. The
 * setters store a value and call rebuild(). _submitTask() checks the form and hands over to
 * runSubmit(), with _saving marking the time in between. The save and the date picker run as
 * static coroutines that hold the presenter by QPointer and test it after waiting, because the
 * page may be closed meanwhile.
 */
#include "ui/trellan/add_task_presenter.h"

#include "api/trellan/trellan_auth_state.h"
#include "functions/async.h"
#include "ui/trellan/modal_loading_overlay.h"
#include "ui/trellan/trellan_form_utils.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QCalendarWidget>
#include <QLabel>

#include <algorithm>

namespace mervo::trellan {

namespace {
// An empty id becomes an invalid QVariant, the same value the "Keine Auswahl" entries carry, and
// trellanError() tests for it with isValid().
QVariant optionalId(const std::optional<qint64>& id) {
  return id ? QVariant(*id) : QVariant();
}

const QString kNoChoice = QStringLiteral("Keine Auswahl");

// Carries the result of one complete load, so the presenter takes over the lists in a single step.
// The two shared lists may be null, which the receiver treats as empty.
struct TaskFormChoices {
  TrellanReferenceData reference;
  SharedList<Trellan> trellans;
  SharedList<Idea> ideas;
  std::vector<UserProfileSummary> users;
};

// The reference lists first, then programmes, ideas and users together.
QCoro::Task<TaskFormChoices> fetchTaskFormChoices() {
  TaskFormChoices choices;
  TrellanService referenceService;
  auto referenceLoad = referenceService.loadReferenceData();
  // Awaited before the other requests are created, so a failure here leaves the function without
  // starting them.
  choices.reference = co_await std::move(referenceLoad);
  TrellanService trellanService;
  TrellanService ideaService;
  TrellanService userService;
  // A QCoro task starts running when it is called, so these three requests are under way before
  // the first of them is awaited. If one throws, the exception leaves the function and no partly
  // filled choices are returned.
  auto trellanLoad = trellanService.loadTrellans();
  auto ideaLoad = ideaService.loadIdeas();
  auto userLoad = userService.loadCompanyUserProfiles();
  choices.trellans = co_await std::move(trellanLoad);
  choices.ideas = co_await std::move(ideaLoad);
  choices.users = co_await std::move(userLoad);
  co_return choices;
}
}  // namespace

AddTaskPresenter::AddTaskPresenter(std::optional<qint64> trellanId, TaskPtr task, QObject* parent)
    : TrellanFormPresenter(parent), _task(std::move(task)) {
  // The programme passed in wins over the task's own: with 7 passed and a task in programme 3, the
  // form starts on 7. As the snapshot is taken afterwards, this does not count as a change by the
  // user.
  _trellanId = trellanId ? trellanId : (_task ? _task->trellan : std::nullopt);
  // Both branches must end in a snapshot. The default snapshot has an empty text list while
  // texts() returns six strings, so an untouched form would otherwise already be dirty.
  if (_task) {
    _prefillFromExisting();
  } else {
    _captureInitialState();
  }
}

void AddTaskPresenter::start() {
  _loadReferenceData();
}

QString AddTaskPresenter::pageTitle() const {
  return _task ? QStringLiteral("Aufgabe bearbeiten") : QStringLiteral("Neue Aufgabe");
}

QString AddTaskPresenter::submitLabel() const {
  return _task ? QStringLiteral("Änderungen speichern") : QStringLiteral("Aufgabe erstellen");
}

// With no user known the answer is yes; a role has to be present to be refused.
bool AddTaskPresenter::canAssign() {
  const auto& user = TrellanAuthState::instance().user();
  return !user || user->role != TrellanRole::mitarbeiterin;
}

void AddTaskPresenter::_prefillFromExisting() {
  const Task& task = *_task;
  _titleController.setText(task.title);
  _descriptionController.setText(task.description);
  _controlMethodController.setText(task.controlMethod);
  _additionalInfoController.setText(task.additionalInfo);
  _budgetController.setText(task.budget ? task.budget->toText() : QString());
  _unitController.setText(task.unit ? QString::number(*task.unit) : QString());
  _state = task.state;
  _status = task.status;
  _dueDate = task.date;
  // A method's id is itself optional, so a method without one leaves the choice empty. A task
  // type's id is a plain number and has to be wrapped.
  _methodId = task.method ? task.method->id : std::nullopt;
  _taskTypeId = task.type ? std::optional<qint64>(task.type->id) : std::nullopt;
  _workstepId = task.workstep;
  _ideaId = task.idea;
  // The assigned users as the server lists them on the task, not its plain id list.
  _userIds.clear();
  for (const TaskUser& user : task.taskUsers) {
    // Keeps the first of repeated users and their order: 4, 9, 4 becomes 4, 9.
    if (!_userIds.contains(user.userProfile)) _userIds << user.userProfile;
  }
  // Has to come last, so that the filled-in values are the starting point and not an edit.
  _captureInitialState();
}

// Used for the snapshot and for the comparison with it, so the order matters only in being the
// same both times. A text input added to the form must be listed here, or edits to it go unnoticed
// by _isDirty().
QStringList AddTaskPresenter::texts() const {
  return {_titleController.text(),         _descriptionController.text(),
          _budgetController.text(),        _unitController.text(),
          _controlMethodController.text(), _additionalInfoController.text()};
}

// Compared position by position with the snapshot, empty choices included, so changing an id to
// "Keine Auswahl" is a change too.
std::vector<std::optional<qint64>> AddTaskPresenter::chosenIds() const {
  return {_trellanId, _ideaId, _methodId, _taskTypeId, _workstepId};
}

void AddTaskPresenter::_captureInitialState() {
  _snapshot.texts = texts();
  _snapshot.ids = chosenIds();
  // Stored as a set because the order of selection carries no meaning: 4, 9 and 9, 4 are the same
  // assignment.
  _snapshot.users = QSet<qint64>(_userIds.begin(), _userIds.end());
  _snapshot.state = _state;
  _snapshot.status = _status;
  _snapshot.dueDate = _dueDate;
}

// Compares values instead of remembering that something was touched, so undoing an edit makes the
// form clean again. The texts are compared untrimmed: an added trailing space counts, although
// _buildTaskFromForm() would cut it off.
bool AddTaskPresenter::_isDirty() const {
  return texts() != _snapshot.texts || chosenIds() != _snapshot.ids ||
         QSet<qint64>(_userIds.begin(), _userIds.end()) != _snapshot.users ||
         _state != _snapshot.state || _status != _snapshot.status || _dueDate != _snapshot.dueDate;
}

// ---- choices

std::vector<SafeDropdownEntry> AddTaskPresenter::trellanEntries() const {
  // Has no "Keine Auswahl" entry, unlike the optional choices below, because a task cannot be
  // submitted without a programme.
  std::vector<SafeDropdownEntry> entries;
  for (const _IdTitle& option : _trellanOptions) entries.push_back({option.id, option.title});
  return entries;
}

std::vector<SafeDropdownEntry> AddTaskPresenter::statusEntries() const {
  std::vector<SafeDropdownEntry> entries;
  for (TaskStatus status : {TaskStatus::none, TaskStatus::planned, TaskStatus::inProgress,
                            TaskStatus::done, TaskStatus::cancelled}) {
    // The enum's number is the entry's value; the form casts it back to TaskStatus when the user
    // chooses. "No status" is an ordinary entry here, not a null value.
    entries.push_back({static_cast<int>(status), label(status)});
  }
  return entries;
}

std::vector<SafeDropdownEntry> AddTaskPresenter::ideaEntries() const {
  std::vector<SafeDropdownEntry> entries{{QVariant(), kNoChoice}};
  for (const IdeaPtr& idea : _ideas) {
    // Leaves out ideas without an id, which could not be stored as a choice, and ideas of other
    // programmes. Idea 12 titled "Hecke" is listed as "#12 – Hecke".
    if (!idea || !idea->id || idea->trellan != _trellanId) continue;
    entries.push_back({*idea->id, QStringLiteral("#") + QString::number(*idea->id) +
                                      QStringLiteral(" – ") + idea->title});
  }
  return entries;
}

std::vector<SafeDropdownEntry> AddTaskPresenter::workstepEntries() const {
  std::vector<SafeDropdownEntry> entries{{QVariant(), kNoChoice}};
  // Work steps come with their programme, so the chosen programme is looked up first. While none
  // is chosen, or it is not among the loaded ones, the list holds just "Keine Auswahl".
  auto trellan = std::find_if(_trellans.begin(), _trellans.end(), [this](const TrellanPtr& t) {
    return t && _trellanId && t->id == _trellanId;
  });
  if (trellan == _trellans.end()) return entries;
  for (const WorkstepRef& step : (*trellan)->worksteps) {
    if (!step.id) continue;
    // A missing title and an empty one are treated alike: step 8 then reads "Schritt #8".
    const bool titled = step.title && !step.title->isEmpty();
    entries.push_back(
        {*step.id, titled ? *step.title : QStringLiteral("Schritt #") + QString::number(*step.id)});
  }
  return entries;
}

std::vector<SafeDropdownEntry> AddTaskPresenter::methodEntries() const {
  std::vector<SafeDropdownEntry> entries{{QVariant(), kNoChoice}};
  for (const Method& method : _methods) {
    // A method without an id is skipped, as the id is what the form stores and sends.
    if (method.id) entries.push_back({*method.id, method.title});
  }
  return entries;
}

std::vector<SafeDropdownEntry> AddTaskPresenter::taskTypeEntries() const {
  std::vector<SafeDropdownEntry> entries{{QVariant(), kNoChoice}};
  for (const TaskType& type : _taskTypes) entries.push_back({type.id, type.title});
  return entries;
}

std::vector<MultiSelectItem> AddTaskPresenter::userItems() const {
  std::vector<MultiSelectItem> items;
  for (const UserProfileSummary& user : _users) {
    items.push_back({user.id, user.displayName, QString(), QString()});
  }
  return items;
}

// Gives "idea_5" for programme 5 and "idea_" for none. The form compares this key with the one it
// last built for to decide whether the idea and work-step fields must be replaced.
QString AddTaskPresenter::ideaFieldKey() const {
  return QStringLiteral("idea_") + (_trellanId ? QString::number(*_trellanId) : QString());
}

QString AddTaskPresenter::workstepFieldKey() const {
  return QStringLiteral("ws_") + (_trellanId ? QString::number(*_trellanId) : QString());
}

// Ideas and work steps belong to one programme, so the old choices are dropped with it; kept, they
// would be sent with a programme they are not listed under. The three values change before the
// single rebuild(), so no drawing sees a mix.
void AddTaskPresenter::setTrellanId(std::optional<qint64> id) {
  _trellanId = id;
  _ideaId.reset();
  _workstepId.reset();
  rebuild();
}

void AddTaskPresenter::setIdeaId(std::optional<qint64> id) {
  _ideaId = id;
  rebuild();
}

void AddTaskPresenter::setWorkstepId(std::optional<qint64> id) {
  _workstepId = id;
  rebuild();
}

void AddTaskPresenter::setMethodId(std::optional<qint64> id) {
  _methodId = id;
  rebuild();
}

void AddTaskPresenter::setTaskTypeId(std::optional<qint64> id) {
  _taskTypeId = id;
  rebuild();
}

void AddTaskPresenter::setStatus(TaskStatus status) {
  _status = status;
  rebuild();
}

void AddTaskPresenter::setUserIds(IdSet ids) {
  _userIds = std::move(ids);
  rebuild();
}

void AddTaskPresenter::setDueDate(std::optional<DateTime> date) {
  _dueDate = date;
  rebuild();
}

// ---- loading the choices

void AddTaskPresenter::_loadReferenceData() {
  beginLoading();
  QPointer<AddTaskPresenter> self(this);
  auto fetch = fetchTaskFormChoices();
  // Runs with the finished choices. Null lists become empty ones, so the entry methods can loop
  // without a check, and _trellanId is read at this point, not when the load began.
  std::function<void(const TaskFormChoices&)> take = [self](const TaskFormChoices& choices) {
    self->_methods = choices.reference.methods;
    self->_taskTypes = choices.reference.taskTypes;
    self->_trellans = choices.trellans ? *choices.trellans : std::vector<TrellanPtr>();
    self->_ideas = choices.ideas ? *choices.ideas : std::vector<IdeaPtr>();
    self->_users = choices.users;
    self->_trellanOptions = trellanOptionsFor(choices.trellans, self->_trellanId);
    // An empty method list is reported as a load error even though the requests succeeded; the
    // other lists are kept.
    if (self->_methods.empty()) self->_loadError = emptyReferenceDataText();
  };
  runDetached(loadChoices(QPointer<TrellanFormPresenter>(this), std::move(fetch), std::move(take)),
              QStringLiteral("AddTaskWidget._loadReferenceData"));
}

// ---- checks and the built task

std::optional<QString> AddTaskPresenter::trellanError() const {
  // Asks the drop-down's own rule which value it shows for this id and these entries, so the check
  // and the visible field agree.
  const QVariant shown =
      SafeDropdownFormField::effectiveValue(optionalId(_trellanId), trellanEntries());
  if (!shown.isValid()) return QStringLiteral("Trellan erforderlich");
  return std::nullopt;
}

bool AddTaskPresenter::_validateForm() {
  // Marked before the checks, because the form shows its field errors depending on this flag, also
  // when the checks fail.
  markSubmitAttempted();
  return !titleError() && !descriptionError() && !trellanError();
}

// Builds a fresh task from the form's state, so an input added to the form needs a line here to be
// saved. The id is empty for a new task.
Task AddTaskPresenter::_buildTaskFromForm(std::optional<qint64> id) const {
  Task task;
  task.id = id;
  task.title = _titleController.text().trimmed();
  task.description = _descriptionController.text().trimmed();
  task.controlMethod = _controlMethodController.text().trimmed();
  task.additionalInfo = _additionalInfoController.text().trimmed();
  task.date = _dueDate;
  task.status = _status;
  task.state = _state;
  task.budget = tryParseBudget(_budgetController.text());
  bool isNumber = false;
  const qint64 unit = _unitController.text().toLongLong(&isNumber);
  // The unit is set only if the text is a whole number: "12" gives 12, while an empty or
  // unreadable text leaves it unset.
  if (!_unitController.text().isEmpty() && isNumber) task.unit = unit;
  task.trellan = _trellanId;
  task.idea = _ideaId;
  task.workstep = _workstepId;
  // A method, like a task type, is sent as a reference: just the id is filled in.
  if (_methodId) task.method = Method{.id = _methodId};
  if (_taskTypeId) task.type = TaskType{.id = *_taskTypeId};
  task.users = std::vector<qint64>(_userIds.begin(), _userIds.end());
  return task;
}

// ---- saving

void AddTaskPresenter::_submitTask() {
  // Stops a second click during a save, which would create the task twice, and a submit before the
  // choices are there to check the programme against.
  if (_saving || _loading) return;
  if (!_validateForm()) {
    snack(QStringLiteral("Bitte Pflichtfelder ausfüllen."));
    return;
  }
  const QString budget = _budgetController.text();
  // An empty budget is allowed. Unreadable text has to be stopped here, since _buildTaskFromForm()
  // would take the failed parse as no budget and save without a word.
  if (!budget.trimmed().isEmpty() && !tryParseBudget(budget)) {
    snack(QStringLiteral("Budget ist ungültig"));
    return;
  }
  // Set before the coroutine starts, so the guard above already holds while the request runs.
  // runSubmit() clears it on success and on failure.
  _saving = true;
  rebuild();
  runDetached(runSubmit(QPointer<AddTaskPresenter>(this)),
              QStringLiteral("AddTaskWidget._submitTask"));
}

// Static with a QPointer, so that nothing after a wait relies on an implicit this. Up to the first
// co_await it runs directly within _submitTask(), which is why self is used unchecked there.
QCoro::Task<> AddTaskPresenter::runSubmit(QPointer<AddTaskPresenter> self) {
  const bool editing = self->_task != nullptr;
  try {
    // The task and the users are copied before the first wait, so later edits or a closed page do
    // not affect the request.
    const Task built = self->_buildTaskFromForm(editing ? self->_task->id : std::nullopt);
    const std::vector<qint64> users(self->_userIds.begin(), self->_userIds.end());
    TrellanService service;
    TaskPtr saved;
    if (editing) {
      auto update = service.updateTask(built, users);
      saved = co_await std::move(update);
    } else {
      auto create = service.createTask(built, users);
      saved = co_await std::move(create);
    }
    if (saved && saved->id) {
      // Reads the task again to return the server's current state. It has its own try because the
      // write has already succeeded: a failed read must not reach the outer handler and be
      // reported as a failed save. The assignment then does not happen, so saved keeps its value.
      try {
        TrellanService reader;
        auto reload = reader.loadTaskById(*saved->id);
        saved = co_await std::move(reload);
      } catch (...) {
        // The saved task as the write answered stands in, silently.
      }
    }
    // If the page was closed during the save, the task stays saved and there is nobody left to
    // tell.
    if (!self) co_return;
    self->_saving = false;
    self->snack(editing ? QStringLiteral("Aufgabe aktualisiert")
                        : QStringLiteral("Aufgabe erstellt"));
    // The saved task becomes the page's result for whoever opened it.
    self->closePage(QVariant::fromValue(saved));
    co_return;
  } catch (...) {
    if (self) self->snack(QStringLiteral("Fehler: ") + failureText(std::current_exception()));
  }
  if (!self) co_return;
  // Reached after a failure: the form stays open with its input and the user can submit again.
  self->_saving = false;
  self->rebuild();
}

// ---- the due date

QString AddTaskPresenter::_formatDate(const std::optional<DateTime>& date) {
  if (!date) return QString();
  return QString::asprintf("%04d-%02d-%02d", date->year(), date->month(), date->day());
}

QDate AddTaskPresenter::pickerStartDate(const std::optional<DateTime>& dueDate, QDate today) {
  const QDate start = dueDate ? QDate(dueDate->year(), dueDate->month(), dueDate->day()) : today;
  // A stored date can lie outside the picker's range: 2019-05-10 opens on 2020-01-01, and
  // 2041-03-01 on 2040-01-01.
  return std::clamp(start, firstDay(), lastDay());
}

void AddTaskPresenter::_pickDate() {
  runDetached(runPickDate(QPointer<AddTaskPresenter>(this)),
              QStringLiteral("AddTaskWidget._pickDate"));
}

// Shows the calendar dialog and waits for its result. The buttons end the dialog through the
// navigator, and the value passed to pop() is what the co_await returns.
QCoro::Task<> AddTaskPresenter::runPickDate(QPointer<AddTaskPresenter> self) {
  const QDate start = pickerStartDate(self->_dueDate, QDate::currentDate());
  auto showing = ui_functions::showPlatformDialog([start](Navigator* navigator) {
    auto* calendar = new QCalendarWidget();
    calendar->setObjectName(QStringLiteral("dueDateCalendar"));
    calendar->setDateRange(firstDay(), lastDay());
    calendar->setSelectedDate(start);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    QPointer<Navigator> nav = navigator;
    QPointer<QCalendarWidget> day = calendar;
    auto* cancel = ui_functions::dialogAction(QStringLiteral("Abbrechen"), false, [nav] {
      if (nav) nav->pop();
    });
    cancel->setObjectName(QStringLiteral("dueDateCancel"));
    auto* ok = ui_functions::dialogAction(QStringLiteral("OK"), false, [nav, day] {
      // The date is read before pop() is entered, while the calendar still exists.
      if (nav) nav->pop(day ? QVariant(day->selectedDate()) : QVariant());
    });
    ok->setObjectName(QStringLiteral("dueDateOk"));
    auto* title = new QLabel(QStringLiteral("Datum auswählen"));
    auto* dialog = ui_functions::alertDialog({cancel, ok}, calendar, title);
    dialog->setObjectName(QStringLiteral("dueDateDialog"));
    return dialog;
  });
  const QVariant picked = co_await std::move(showing);
  // Cancelling pops without a value, so a result that is not a QDate leaves the due date as it
  // was.
  if (!self || picked.metaType() != QMetaType::fromType<QDate>()) co_return;
  const QDate date = picked.toDate();
  // Goes through the setter so that the form is redrawn with the new date.
  self->setDueDate(DateTime::local(date.year(), date.month(), date.day()));
}

}  // namespace mervo::trellan
