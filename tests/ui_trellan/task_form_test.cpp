// The task form against the module server: the choices it loads, the checks, the task it sends,
// leaving with and without changes, the due date and the failures of loading and saving.
#include "support/ui/ui_fixture.h"
#include "trellan_ui_fixture.h"
#include "ui/shared/circular_progress.h"
#include "ui/trellan/add_task_presenter.h"
#include "ui/trellan/add_task_widget.h"
#include "ui/trellan/button_spinner.h"
#include "ui/trellan/trellan_routes.h"
#include "ui/widgets/alert_dialog.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

namespace mervo::trellan::test_ui {
namespace {

using test::HttpTestAnswer;
using test::HttpTestRequest;

// Drives the task form through its widgets and its presenter against a fake module server, and
// checks what the user sees, what the server stores and what the page returns when it closes.
// SetUp seeds the server's lists before a form exists, because the form loads its choices as it
// opens. open() then pushes the form as a route and waits for that load. The pending result of the
// push is shared state: closed() and resultTask() read it to tell a saved task from a discarded
// one. A test that needs an existing task, another role or a failing server arranges that before
// the form is opened.
class TaskFormTest : public TrellanUiTest {
 protected:
  // The gaps in the seeded data are deliberate. Work step 12 has no title, so its entry has to
  // fall back to its number, and idea 33 belongs to no programme, so it may appear just while no
  // programme is chosen.
  void SetUp() override {
    TrellanUiTest::SetUp();
    signIn();
    makeUi(500, 900);
    showHome(new QWidget());
    snacks = std::make_unique<SnackRecorder>(&ui->window);
    server.list("trellans") = {
        Json{{"id", 1},
             {"title", "Erstes"},
             {"worksteps", {Json{{"id", 11}, {"title", "Planung"}}, Json{{"id", 12}}}}},
        Json{{"id", 2}, {"title", "Zweites"}, {"worksteps", {Json{{"id", 21}, {"title", "Bau"}}}}}};
    server.list("ideas") = {Json{{"id", 31}, {"title", "Zisterne"}, {"trellan", 1}},
                            Json{{"id", 32}, {"title", "Solar"}, {"trellan", 2}},
                            Json{{"id", 33}, {"title", "Frei"}}};
    server.list("methods") = {Json{{"id", 3}, {"title", "Messung"}}};
    server.list("task-types") = {Json{{"id", 4}, {"title", "Monatlich"}}};
    server.list("user-profiles") = {Json{{"id", 5}, {"display_name", "Ada"}},
                                    Json{{"id", 6}, {"display_name", "Bob"}}};
  }
  // form is null here if the page has already closed and been destroyed, so the route is removed
  // just when it is still there. The snack recorder was given a pointer to the window, so it goes
  // before the base class tears down.
  void TearDown() override {
    if (form) ui->navigator.removeRouteOf(form);
    settle();
    snacks.reset();
    TrellanUiTest::TearDown();
  }
  // Returns once the choices are loaded, so a test can read entries and defaults at once. Without
  // arguments it gives a new task with no programme; a task switches the form to editing.
  AddTaskWidget* open(std::optional<qint64> trellanId = std::nullopt, TaskPtr task = nullptr) {
    form = new AddTaskWidget(trellanId, std::move(task));
    // The builder holds a guarded pointer, so it yields null instead of a dangling page if the
    // form is destroyed first.
    QPointer<AddTaskWidget> page = form;
    auto push = ui->navigator.push(
        kAddTaskRoute, [page](const QVariant&) { return page.data(); }, RouteOptions{});
    // Kept in the fixture because the push finishes later, when the page leaves the navigator.
    result = std::make_unique<test::PendingTask<QVariant>>(std::move(push));
    EXPECT_TRUE(test::waitUntil([&] { return !form->presenter()->_loading; }));
    settle();
    return form;
  }
  void close() {
    ui->navigator.removeRouteOf(form);
    settle();
  }
  AddTaskPresenter& p() { return *form->presenter(); }
  // A task as the server holds it, read through the service.
  TaskPtr storedTask(Json json) {
    // The id is read before the JSON is moved into the server's map; after the move it could no
    // longer be relied on.
    const qint64 id = json["id"].get<qint64>();
    server.tasks[id] = std::move(json);
    // Going through the service gives the form a task parsed in the same way as a real one. A load
    // without a result gives null.
    return test::runTask(TrellanService().loadTaskById(id)).value_or(nullptr);
  }
  // Sets title and description but not the programme, which is required too. A test that wants to
  // save must pass a programme to open() or edit a task that has one.
  void fillRequired() {
    p()._titleController.setText(QStringLiteral("Zähler ablesen"));
    p()._descriptionController.setText(QStringLiteral("Jeden Monat"));
  }
  static QStringList texts(const std::vector<SafeDropdownEntry>& entries) {
    QStringList out;
    for (const SafeDropdownEntry& entry : entries) out << entry.text;
    return out;
  }
  // Counts whole request lines, with or without a closing slash, so a call for task 1 is not
  // mistaken for one for task 12.
  int callsTo(const QByteArray& line) const {
    int count = 0;
    for (const QByteArray& call : server.calls())
      count += call == line || call == line + "/" ? 1 : 0;
    return count;
  }
  // Counts POST and PUT on whatever path, so 0 means that the form tried neither to create nor to
  // update anything.
  int writes() const {
    int count = 0;
    for (const QByteArray& call : server.calls()) {
      count += call.startsWith("POST") || call.startsWith("PUT") ? 1 : 0;
    }
    return count;
  }
  // False before open() too, when there is no push to ask.
  bool closed() const { return result && result->done(); }
  // Call it only after closed() is true. A page left without saving returns an empty QVariant,
  // which gives a null task here.
  TaskPtr resultTask() { return result->result().value<TaskPtr>(); }

  // Guarded, because closing the route can destroy the widget while the fixture still refers to
  // it; TearDown relies on it turning null.
  QPointer<AddTaskWidget> form;
  std::unique_ptr<test::PendingTask<QVariant>> result;
  std::unique_ptr<SnackRecorder> snacks;
};

TEST_F(TaskFormTest, EditedTaskIsPrefilledAndItsMissingProgrammeComesFirst) {
  // Programme 42 is missing from the seeded list, so its entry must be built from the bare id. In
  // task_users, 70 is the id of the assignment and 6 that of the user; the form has to pick up the
  // 6.
  const TaskPtr task =
      storedTask(Json{{"id", 9},
                      {"title", "Dach prüfen"},
                      {"description", "Einmal im Jahr"},
                      {"trellan", 42},
                      {"budget", "1500.0"},
                      {"unit", 3},
                      {"status", 2},
                      {"date", "2025-03-07"},
                      {"task_users", Json::array({Json{{"id", 70}, {"user_profile", 6}}})}});
  ASSERT_TRUE(task);
  open(std::nullopt, task);
  EXPECT_EQ(form->titleLabel()->text(), QStringLiteral("Aufgabe bearbeiten"));
  EXPECT_EQ(form->submitButton()->text(), QStringLiteral("Änderungen speichern"));
  // The unknown programme stands before the loaded ones. Without this entry the field could not
  // show the task's own programme.
  EXPECT_EQ(texts(p().trellanEntries()), (QStringList{"Trellan #42", "Erstes", "Zweites"}));
  EXPECT_EQ(form->trellanField()->comboBox()->currentText(), QStringLiteral("Trellan #42"));
  // The budget text is taken over as the server wrote it, with its trailing zero, not reformatted.
  EXPECT_EQ(p()._budgetController.text(), QStringLiteral("1500.0"));
  EXPECT_EQ(p()._unitController.text(), QStringLiteral("3"));
  EXPECT_EQ(p()._userIds, IdSet{6});
  EXPECT_EQ(form->dueDateField()->text(), QStringLiteral("2025-03-07"));
  EXPECT_EQ(form->statusField()->comboBox()->currentText(), QStringLiteral("In Arbeit"));
  // Loading the choices never makes the form dirty.
  EXPECT_FALSE(p()._isDirty());
  // The section stays folded even though the task brings a budget and a unit.
  EXPECT_FALSE(form->optionalSectionOpen());
}

TEST_F(TaskFormTest, NewTaskWithoutProgrammeIsRefused) {
  open();
  EXPECT_EQ(form->titleLabel()->text(), QStringLiteral("Neue Aufgabe"));
  EXPECT_EQ(form->submitButton()->text(), QStringLiteral("Aufgabe erstellen"));
  // Index -1 means that nothing is selected: the first programme is not chosen on the user's
  // behalf.
  EXPECT_EQ(form->trellanField()->comboBox()->currentIndex(), -1);
  // An empty field shows no error until the first attempt to submit.
  EXPECT_EQ(form->fieldError(QStringLiteral("title")), QString());
  form->submitButton()->click();
  settle();
  EXPECT_EQ(snacks->texts, QStringList{"Bitte Pflichtfelder ausfüllen."});
  EXPECT_EQ(form->fieldError(QStringLiteral("title")), QStringLiteral("Bezeichnung erforderlich"));
  EXPECT_EQ(form->fieldError(QStringLiteral("description")),
            QStringLiteral("Beschreibung erforderlich"));
  // Takes the last label inside the field to be the error line. A label added after it in the
  // widget would break this lookup.
  auto* trellanError = form->trellanField()->findChildren<QLabel*>().last();
  EXPECT_TRUE(trellanError->isVisibleTo(form));
  EXPECT_EQ(trellanError->text(), QStringLiteral("Trellan erforderlich"));
  // From then on each field is checked as it changes.
  fillRequired();
  EXPECT_EQ(form->fieldError(QStringLiteral("title")), QString());
  EXPECT_EQ(writes(), 0);
}

TEST_F(TaskFormTest, ProgrammeChoiceDecidesTheIdeasAndWorkSteps) {
  open();
  // No programme: the ideas of no programme, and no work steps.
  EXPECT_EQ(texts(p().ideaEntries()), (QStringList{"Keine Auswahl", "#33 – Frei"}));
  EXPECT_EQ(texts(p().workstepEntries()), QStringList{"Keine Auswahl"});
  // Emits the combo box's signal as a user's choice would. The programme list has no empty entry,
  // so row 0 is programme 1, whereas in the idea and work step lists row 0 is "Keine Auswahl".
  form->trellanField()->comboBox()->activated(0);
  ASSERT_EQ(p()._trellanId, std::optional<qint64>(1));
  // The object name carries the programme's id, which shows that the field belongs to the current
  // choice.
  EXPECT_EQ(form->ideaField()->objectName(), QStringLiteral("idea_1"));
  EXPECT_EQ(form->workstepField()->objectName(), QStringLiteral("ws_1"));
  EXPECT_EQ(texts(p().ideaEntries()), (QStringList{"Keine Auswahl", "#31 – Zisterne"}));
  EXPECT_EQ(texts(p().workstepEntries()), (QStringList{"Keine Auswahl", "Planung", "Schritt #12"}));
  form->ideaField()->comboBox()->activated(1);
  // Row 2 is the untitled step: "Keine Auswahl" is 0, "Planung" 1 and "Schritt #12" 2.
  form->workstepField()->comboBox()->activated(2);
  EXPECT_EQ(p()._ideaId, std::optional<qint64>(31));
  EXPECT_EQ(p()._workstepId, std::optional<qint64>(12));
  // Another programme empties both, and its fields are made anew.
  form->trellanField()->comboBox()->activated(1);
  EXPECT_FALSE(p()._ideaId);
  EXPECT_FALSE(p()._workstepId);
  EXPECT_EQ(form->ideaField()->objectName(), QStringLiteral("idea_2"));
  EXPECT_EQ(form->ideaField()->comboBox()->currentText(), QStringLiteral("Keine Auswahl"));
  // Two rows are left, the empty entry and idea 32, the one idea of programme 2.
  EXPECT_EQ(form->ideaField()->comboBox()->count(), 2);
  EXPECT_EQ(form->workstepField()->comboBox()->itemText(1), QStringLiteral("Bau"));
}

TEST_F(TaskFormTest, BudgetsUnitsAndTheSentTask) {
  // The programme is given here, so after fillRequired() the budget alone decides whether the form
  // can be sent.
  open(1);
  fillRequired();
  struct Case {
    const char* budget;
    bool sends;
    std::optional<double> sent;
  };
  // A comma is a decimal sign, so "12,5" becomes 12.5. "1.234,5" mixes both separators and is
  // refused rather than read as 1234.5. An empty text is valid and leaves the budget unset.
  const Case cases[] = {{"12,5", true, 12.5}, {"1.234,5", false, {}}, {"", true, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    snacks->texts.clear();
    p()._budgetController.setText(QString::fromUtf8(c.budget));
    const Task built = p()._buildTaskFromForm(std::nullopt);
    EXPECT_EQ(built.budget.has_value(), c.sent.has_value());
    if (c.sent && built.budget) {
      EXPECT_DOUBLE_EQ(built.budget->toDouble(), *c.sent);
    }
    // Just the refused case is submitted. A successful submit would close the page and end the
    // loop's use of the form.
    if (!c.sends) {
      form->submitButton()->click();
      settle();
      EXPECT_EQ(snacks->texts, QStringList{"Budget ist ungültig"});
      EXPECT_EQ(writes(), 0);
    }
  }
  // Only digits, "." and "," reach the budget; only digits the unit.
  form->setOptionalSectionOpen(true);
  auto* budget = form->findChild<QLineEdit*>(QStringLiteral("budgetField"));
  auto* unit = form->findChild<QLineEdit*>(QStringLiteral("unitField"));
  ASSERT_TRUE(budget && unit);
  p()._budgetController.setText(QString());
  // Typed key by key so that the input filter sees each character: "-1a2,5" loses "-" and "a" and
  // leaves "12,5", and "4x.2" leaves "42".
  QTest::keyClicks(budget, QStringLiteral("-1a2,5"));
  QTest::keyClicks(unit, QStringLiteral("4x.2"));
  EXPECT_EQ(p()._budgetController.text(), QStringLiteral("12,5"));
  EXPECT_EQ(p()._unitController.text(), QStringLiteral("42"));

  form->ideaField()->comboBox()->activated(1);
  form->findChild<SafeDropdownFormField*>(QStringLiteral("methodField"))->comboBox()->activated(1);
  form->findChild<SafeDropdownFormField*>(QStringLiteral("taskTypeField"))
      ->comboBox()
      ->activated(1);
  // The order 6, 5 is chosen on purpose: the end of the test expects the assignments in this
  // order, not sorted by id.
  p().setUserIds(IdSet{6, 5});
  p()._controlMethodController.setText(QStringLiteral("  Zählerstand  "));
  form->submitButton()->click();
  // While it saves, the button is disabled and shows the progress circle instead of its label.
  EXPECT_TRUE(form->busySpinner()->circle()->isVisibleTo(form));
  EXPECT_FALSE(form->submitButton()->isEnabled());
  EXPECT_EQ(form->submitButton()->text(), QString());
  // Two more attempts during the save. The click does nothing on a disabled button, so the direct
  // call is what tests the presenter's own guard; the single POST below proves both.
  form->submitButton()->click();
  p()._submitTask();
  ASSERT_TRUE(test::waitUntil([&] { return closed(); }));
  EXPECT_EQ(callsTo("POST /api/trellan/tasks"), 1);
  ASSERT_EQ(server.tasks.size(), 1u);
  const Json& sent = server.tasks.begin()->second;
  // The budget travels as a string with a point, "12,5" becoming "12.5", while the unit travels as
  // a number.
  EXPECT_EQ(sent["budget"], Json("12.5"));
  EXPECT_EQ(sent["unit"], Json(42));
  EXPECT_EQ(sent["idea"], Json(31));
  EXPECT_EQ(sent["control_method"], Json("Zählerstand"));
  EXPECT_EQ(sent["trellan"], Json(1));
  // A due date that was not set is stored as null.
  EXPECT_EQ(sent["date"], Json());
  // The saved task is read again before the page closes with it.
  const TaskPtr saved = resultTask();
  ASSERT_TRUE(saved && saved->id);
  // Once by the service after assigning the users, once by the form.
  EXPECT_EQ(callsTo("GET /api/trellan/tasks/" + QByteArray::number(*saved->id)), 2);
  EXPECT_EQ(saved->title, QStringLiteral("Zähler ablesen"));
  EXPECT_EQ(snacks->texts.last(), QStringLiteral("Aufgabe erstellt"));
  QList<qint64> assigned;
  for (const Json& user : sent["task_users"]) assigned << user["user_profile"].get<qint64>();
  EXPECT_EQ(assigned, (QList<qint64>{6, 5}));
}

TEST_F(TaskFormTest, EmployeeSeesNoStatusOrUsersAndKeepsThem) {
  // The role is changed before open(), so the form is built for an employee from the start.
  TrellanAuthState::instance().setUser(TrellanUser{.id = 1, .role = TrellanRole::mitarbeiterin});
  const TaskPtr task =
      storedTask(Json{{"id", 9},
                      {"title", "Dach prüfen"},
                      {"description", "Jährlich"},
                      {"trellan", 1},
                      {"status", 2},
                      {"task_users", Json::array({Json{{"id", 70}, {"user_profile", 6}}})}});
  open(std::nullopt, task);
  // For this role the fields are not created at all, so these accessors return null and must be
  // checked before use.
  EXPECT_FALSE(form->statusField());
  EXPECT_FALSE(form->usersField());
  EXPECT_FALSE(form->findChild<TrellanMultiSelectFormField*>());
  p()._titleController.setText(QStringLiteral("Dach prüfen lassen"));
  form->submitButton()->click();
  ASSERT_TRUE(test::waitUntil([&] { return closed(); }));
  EXPECT_EQ(snacks->texts.last(), QStringLiteral("Aufgabe aktualisiert"));
  EXPECT_EQ(server.tasks[9]["title"], Json("Dach prüfen lassen"));
  // The employee could not see the status or the user, so saving a new title must leave both as
  // they were: status 2 and user 6.
  EXPECT_EQ(server.tasks[9]["status"], Json(2));
  ASSERT_EQ(server.tasks[9]["task_users"].size(), 1u);
  EXPECT_EQ(server.tasks[9]["task_users"][0]["user_profile"], Json(6));
  // Any other role, or no user at all, sees both.
  for (std::optional<TrellanRole> role :
       {std::optional<TrellanRole>(TrellanRole::administrator), std::optional<TrellanRole>()}) {
    TrellanAuthState::instance().setUser(TrellanUser{.id = 1, .role = role});
    EXPECT_TRUE(AddTaskPresenter::canAssign());
  }
  TrellanAuthState::instance().setUser(std::nullopt);
  EXPECT_TRUE(AddTaskPresenter::canAssign());
}

TEST_F(TaskFormTest, LeavingAsksOnlyAfterRealChanges) {
  const TaskPtr task = storedTask(Json{
      {"id", 9}, {"title", "Dach"}, {"description", "D"}, {"trellan", 1}, {"date", "2025-03-07"}});
  open(std::nullopt, task);
  auto* title = form->findChild<QLineEdit*>(QStringLiteral("titleField"));
  // Typing a letter and deleting it again makes the form clean, so the check compares contents
  // with the starting values instead of remembering that something was touched.
  QTest::keyClicks(title, QStringLiteral("x"));
  EXPECT_TRUE(p()._isDirty());
  QTest::keyClick(title, Qt::Key_Backspace);
  EXPECT_FALSE(p()._isDirty());
  // A back request on a clean form leaves at once.
  EXPECT_TRUE(form->allowBack());
  // Clearing the due date counts as a change.
  form->dueDateTrailing()->click();
  EXPECT_FALSE(p()._dueDate);
  EXPECT_EQ(form->dueDateField()->text(), QString());
  EXPECT_TRUE(p()._isDirty());
  // On a changed form the call refuses the back request and also brings up the question, which
  // appears after settle().
  EXPECT_FALSE(form->allowBack());
  settle();
  ASSERT_TRUE(AlertDialogService::instance().topAlert());
  EXPECT_EQ(AlertDialogService::instance().topAlert()->title,
            QStringLiteral("Eingaben verwerfen?"));
  // The alternate button keeps the page open, and the changes with it; the default button further
  // down discards them.
  EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::alternateButton));
  settle();
  EXPECT_FALSE(closed());
  // The page's own back button has to lead to the same question as the back request.
  form->findChild<QToolButton*>(QStringLiteral("backButton"))->click();
  settle();
  EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  ASSERT_TRUE(test::waitUntil([&] { return closed(); }));
  // Leaving without saving returns an invalid QVariant, so the caller can tell it from a saved
  // task.
  EXPECT_FALSE(result->result().isValid());
  EXPECT_EQ(writes(), 0);
}

TEST_F(TaskFormTest, APressBesideTheFieldsTakesTheFocusAway) {
  open(std::nullopt, nullptr);
  // A widget has keyboard focus only in an active window, so the window is activated before the
  // focus is set and waited for.
  ui->window.activateWindow();
  auto* title = form->findChild<QLineEdit*>(QStringLiteral("titleField"));
  ASSERT_TRUE(title);
  title->setFocus();
  ASSERT_TRUE(test::waitUntil([&] { return title->hasFocus(); }));
  // On a field the focus moves as usual; beside the fields nothing holds it any more.
  QWidget* host = form->findChild<QScrollArea*>(QStringLiteral("formScroll"))->widget();
  // Clicks two pixels in from the lower left corner of the scrolled content, a spot that must stay
  // free of fields.
  QTest::mouseClick(host, Qt::LeftButton, {}, QPoint(2, host->height() - 2));
  EXPECT_FALSE(title->hasFocus());
  // focusWidget() can still name the child that last had focus, so it counts only if that child
  // really has it.
  EXPECT_FALSE(form->focusWidget() && form->focusWidget()->hasFocus());
}

TEST_F(TaskFormTest, DueDatePicker) {
  // A fixed day is passed in, so the cases do not depend on the clock.
  const QDate today(2026, 5, 4);
  struct Case {
    std::optional<DateTime> due;
    QDate start;
  };
  // No due date starts at today and a date in range starts at itself. Dates outside are moved to
  // the nearer limit: 2019-12-31 to 2020-01-01, and 2041-06-01 to 2040-01-01.
  const Case cases[] = {{std::nullopt, today},
                        {DateTime::local(2025, 3, 7), QDate(2025, 3, 7)},
                        {DateTime::local(2019, 12, 31), QDate(2020, 1, 1)},
                        {DateTime::local(2041, 6, 1), QDate(2040, 1, 1)}};
  for (const Case& c : cases) {
    EXPECT_EQ(AddTaskPresenter::pickerStartDate(c.due, today), c.start);
  }
  // The year is padded to four digits, 987 becoming 0987.
  EXPECT_EQ(AddTaskPresenter::_formatDate(DateTime::local(987, 3, 7)),
            QStringLiteral("0987-03-07"));

  open(1);
  form->dueDateField()->click();
  settle();
  // Looked up from the window, since the picker need not be a child of the form.
  auto* calendar = ui->window.findChild<QCalendarWidget*>(QStringLiteral("dueDateCalendar"));
  ASSERT_TRUE(calendar);
  EXPECT_EQ(calendar->minimumDate(), QDate(2020, 1, 1));
  EXPECT_EQ(calendar->maximumDate(), QDate(2040, 1, 1));
  calendar->setSelectedDate(QDate(2027, 2, 28));
  ui->window.findChild<QPushButton*>(QStringLiteral("dueDateOk"))->click();
  ASSERT_TRUE(test::waitUntil([&] { return p()._dueDate.has_value(); }));
  EXPECT_EQ(form->dueDateField()->text(), QStringLiteral("2027-02-28"));
  EXPECT_TRUE(p()._isDirty());
  // Cancelling changes nothing.
  form->dueDateField()->click();
  settle();
  ui->window.findChild<QPushButton*>(QStringLiteral("dueDateCancel"))->click();
  settle();
  EXPECT_EQ(AddTaskPresenter::_formatDate(p()._dueDate), QStringLiteral("2027-02-28"));
}

TEST_F(TaskFormTest, FailingServerLoadAndReload) {
  // The list loads give empty lists then, which shows the lines about the bundle.
  server.pageSize = 50;
  // Has to be set before open(), because the form starts loading as it opens; 0 turns the failure
  // off again below.
  server.failingPage = 1;
  open();
  EXPECT_TRUE(form->loadErrorLabel()->isVisibleTo(form));
  EXPECT_EQ(form->loadErrorLabel()->text(),
            QStringLiteral("Konnte Referenzdaten nicht laden.\nReferenzdaten sind leer. "
                           "Wahrscheinlich wurden die neuen Assets noch nicht ins Bundle "
                           "übernommen.\nTipp: App vollständig neu starten."));
  EXPECT_TRUE(p().trellanEntries().empty());
  fillRequired();
  // Title and description are filled, but without loaded programmes none can be chosen, so the
  // submit is refused for that field.
  form->submitButton()->click();
  settle();
  EXPECT_EQ(snacks->texts, QStringList{"Bitte Pflichtfelder ausfüllen."});
  EXPECT_EQ(p().trellanError(), std::optional<QString>(QStringLiteral("Trellan erforderlich")));
  server.failingPage = 0;
  // Empties the service's caches so that nothing kept from the failed load can answer the reload.
  TrellanService::clearCaches();
  form->findChild<QPushButton*>(QStringLiteral("reloadButton"))->click();
  ASSERT_TRUE(test::waitUntil([&] { return !p()._loading; }));
  settle();
  EXPECT_FALSE(form->loadErrorLabel()->isVisibleTo(form));
  EXPECT_EQ(texts(p().trellanEntries()), (QStringList{"Erstes", "Zweites"}));
  // The inputs outlive the reload.
  EXPECT_EQ(p()._titleController.text(), QStringLiteral("Zähler ablesen"));
}

TEST_F(TaskFormTest, FailedSaveKeepsTheInputs) {
  const TaskPtr task =
      storedTask(Json{{"id", 9}, {"title", "Dach"}, {"description", "D"}, {"trellan", 1}});
  // Makes the server refuse the update. Reading the task beforehand is not affected.
  server.taskPutStatus = 400;
  open(std::nullopt, task);
  p()._titleController.setText(QStringLiteral("Dach neu"));
  form->submitButton()->click();
  // The wait relies on _saving being set during the click itself; were it set later, the wait
  // would end before the save had begun.
  ASSERT_TRUE(test::waitUntil([&] { return !p()._saving; }));
  settle();
  EXPECT_FALSE(closed());
  ASSERT_FALSE(snacks->texts.isEmpty());
  // Checks the prefix alone, as the rest of the message depends on the error.
  EXPECT_TRUE(snacks->texts.last().startsWith(QStringLiteral("Fehler: ")))
      << snacks->texts.last().toStdString();
  EXPECT_EQ(p()._titleController.text(), QStringLiteral("Dach neu"));
  // The label, the enabled button and the hidden circle together show that the busy state is
  // undone after a failure, so the user can try again.
  EXPECT_EQ(form->submitButton()->text(), QStringLiteral("Änderungen speichern"));
  EXPECT_TRUE(form->submitButton()->isEnabled());
  EXPECT_FALSE(form->busySpinner()->circle()->isVisibleTo(form));
}

TEST_F(TaskFormTest, RouteTakesTheRequest) {
  const TaskPtr task =
      storedTask(Json{{"id", 9}, {"title", "Dach"}, {"description", "D"}, {"trellan", 2}});
  // Opens the page by its route and a request object instead of through open(). The fixture's form
  // therefore stays null and TearDown will not remove this page, so the test pops it itself.
  auto push = pushTrellanPage(kAddTaskRoute, QVariant::fromValue(AddTaskRequest{2, task}));
  test::PendingTask<QVariant> page(std::move(push));
  settle();
  auto* shown = qobject_cast<AddTaskWidget*>(ui->navigator.currentWidget());
  ASSERT_TRUE(shown);
  // Read before the wait for loading: programme and editing mode come from the request, not from
  // the loaded choices.
  EXPECT_EQ(shown->presenter()->_trellanId, std::optional<qint64>(2));
  EXPECT_TRUE(shown->presenter()->editing());
  ASSERT_TRUE(test::waitUntil([&] { return !shown->presenter()->_loading; }));
  ui->navigator.pop();
  ASSERT_TRUE(page.wait());
}

}  // namespace
}  // namespace mervo::trellan::test_ui
