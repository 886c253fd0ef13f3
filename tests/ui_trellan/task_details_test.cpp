// The task details against the module server: states and formats, who may complete or edit,
// the completion with its celebration, linked items and which new selection replaces the task.
#include "support/ui/ui_fixture.h"
#include "trellan_ui_fixture.h"
#include "ui/kernel/snack_bar.h"
#include "ui/shared/circular_progress.h"
#include "ui/trellan/add_task_presenter.h"
#include "ui/trellan/add_task_widget.h"
#include "ui/trellan/detail_data_row.h"
#include "ui/trellan/modal_loading_overlay.h"
#include "ui/trellan/task_details_presenter.h"
#include "ui/trellan/task_details_widget.h"
#include "ui/trellan/trellan_list_notifiers.h"
#include "ui/trellan/trellan_routes.h"
#include "ui/widgets/vector_animation_view.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

namespace mervo::trellan::test_ui {
namespace {

// The same id goes into the signed-in module user and into the assigned tasks; that match is what
// makes a task count as the user's own.
constexpr qint64 kTaskUser = 5;

// Each test shows one details page as the home page and drives it against the fixture's server.
// SetUp signs in and sets the module user before the interface is built.
class TaskDetailsTest : public TrellanUiTest {
 protected:
  void SetUp() override {
    TrellanUiTest::SetUp();
    signIn();
    TrellanUser user;
    user.id = kTaskUser;
    TrellanAuthState::instance().setUser(user);
    makeUi(700, 800);
  }
  // The task form on top has loaded its choices (a load left running outlives the server).
  bool formLoaded() {
    // The cast gives null when another page is on top, so the result is false at once instead of a
    // wait on the wrong widget.
    auto* form = qobject_cast<AddTaskWidget*>(ui->navigator.currentWidget());
    return form && test::waitUntil([form] { return !form->presenter()->_loading; });
  }
  // The blanks around the title are there to check trimming. Without assignment taskUsers stays
  // empty, and budget and date are fixed so that the header texts can be compared literally.
  static Task openTask(qint64 id, bool assigned) {
    Task task{.id = id, .title = QStringLiteral("  Zähler ablesen  ")};
    task.budget = TrellanNumber::integer(1500);
    task.date = DateTime::utc(2025, 3, 5);
    if (assigned)
      task.taskUsers = {TaskUser{.userProfile = kTaskUser, .displayName = QStringLiteral("Ada")}};
    return task;
  }
  TaskDetailsWidget* open(const Task& task) {
    details = new TaskDetailsWidget(TaskDetailData{std::make_shared<const Task>(task)});
    showHome(details);
    // Lets the new page finish building, so tests can ask for its buttons right after open
    // returns.
    settle();
    return details;
  }
  QStringList heroTexts() const {
    QStringList out;
    for (QLabel* label : details->header()->findChildren<QLabel*>(QStringLiteral("heroText"))) {
      out << label->text();
    }
    return out;
  }
  // A QPointer turns null when the page is deleted, so a stale page is never mistaken for a live
  // one.
  QPointer<TaskDetailsWidget> details;
};

// Completing needs an assigned task that is still open, and write permission does not replace
// that. Editing needs only write permission, even on a finished task. The third header text is the
// completion date if there is one (07.04.25), otherwise the task's own date (05.03.25).
TEST_F(TaskDetailsTest, StatesFormatsAndWhoMayAct) {
  EXPECT_EQ(TaskDetailsPresenter::_shortDate(DateTime::utc(2025, 3, 5)),
            QStringLiteral("05.03.25"));
  // A missing date or budget shows an en dash, not an empty text.
  EXPECT_EQ(TaskDetailsPresenter::_shortDate(std::nullopt), QStringLiteral("–"));
  EXPECT_EQ(TaskDetailsPresenter::_budgetLabel(TrellanNumber::integer(1500)),
            QStringLiteral("1500.00 €"));
  EXPECT_EQ(TaskDetailsPresenter::_budgetLabel(TrellanNumber::real(12.5)),
            QStringLiteral("12.50 €"));
  EXPECT_EQ(TaskDetailsPresenter::_budgetLabel(std::nullopt), QStringLiteral("–"));

  struct Case {
    const char* name;
    bool assigned;
    bool completed;
    bool completedAt;
    bool writable;
    bool complete;
    QStringList hero;
  };
  const Case cases[] = {
      {"assigned open", true, false, false, false, true, {"1500.00 €", "Offen", "05.03.25"}},
      {"writer only", false, false, false, true, false, {"1500.00 €", "Offen", "05.03.25"}},
      {"done with time", true, true, true, false, false, {"1500.00 €", "Erledigt", "07.04.25"}},
      {"done without time", true, true, false, true, false, {"1500.00 €", "Erledigt", "05.03.25"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Task task = openTask(30, c.assigned);
    task.completed = c.completed;
    if (c.completedAt) task.completedAt = DateTime::utc(2025, 4, 7);
    task.hasWritePermissions = c.writable;
    open(task);
    EXPECT_EQ(details->completeButton() != nullptr, c.complete);
    EXPECT_EQ(details->editButton() != nullptr, c.writable);
    EXPECT_EQ(heroTexts(), c.hero);
    auto* title = details->sheet()->findChild<QLabel*>(QStringLiteral("pageTitle"));
    EXPECT_EQ(title->text(), QStringLiteral("Zähler ablesen"));
  }
  // No module user known: not assigned.
  TrellanAuthState::instance().clearUserSilently();
  open(openTask(30, true));
  EXPECT_FALSE(details->completeButton());
}

TEST_F(TaskDetailsTest, CompletingCelebratesAndReloadsTheLists) {
  server.tasks[30] = Json{{"id", 30},
                          {"title", "Zähler ablesen"},
                          {"completed", false},
                          {"task_users", {{{"user_profile", kTaskUser}, {"display_name", "Ada"}}}}};
  int notified = 0;
  // The callback holds a reference to the counter, so the counter is declared first and outlives
  // the subscription.
  ChangeSubscription listener(&TaskListNotifier::instance(), [&] { ++notified; });
  open(openTask(30, true));
  ASSERT_TRUE(details->completeButton());
  details->completeButton()->click();
  // No events have run since the click, so the request is still open; the disabled button keeps a
  // second click from sending another.
  EXPECT_FALSE(details->completeButton()->isEnabled());
  // A white circle stands where the icon was; the label stays.
  EXPECT_TRUE(details->completeSpinner()->circle()->isVisibleTo(details));
  EXPECT_EQ(details->completeSpinner()->circle()->color(), std::optional<QColor>(Qt::white));
  EXPECT_EQ(details->completeButton()->text(), QStringLiteral("Aufgabe abschließen"));
  ASSERT_TRUE(
      test::waitUntil([&] { return ui->navigator.currentRouteName() == kTaskCompletedRoute; }));
  EXPECT_TRUE(details->presenter()->task()->completed);
  EXPECT_EQ(notified, 1);
  settle();
  // The button goes only after the page has settled with the completed task.
  EXPECT_FALSE(details->completeButton());

  // The celebration: both files load; the firework runs 1.5 times its length, then hides.
  auto* card = qobject_cast<TaskCompletedWidget*>(ui->navigator.currentWidget());
  ASSERT_TRUE(card);
  _FireworkAnimation* animation = card->animation();
  EXPECT_EQ(animation->firework()->frameCount(), 45);
  EXPECT_EQ(animation->trophy()->frameCount(), 48);
  // 1.5 times a length of 1500 ms gives 2250.
  EXPECT_EQ(animation->fireworkDurationMs(), 2250);
  ui->advance(std::chrono::milliseconds(500));
  EXPECT_GT(animation->firework()->currentFrame(), 0);
  EXPECT_FALSE(animation->trophy()->frameImage().isNull());
  // 500 + 1700 = 2200 ms is just short of the 2250, and the next 100 ms pass it. The steps have to
  // stay on either side of that limit if the duration changes.
  ui->advance(std::chrono::milliseconds(1700));
  EXPECT_FALSE(animation->fireworkDone());
  ui->advance(std::chrono::milliseconds(100));
  EXPECT_TRUE(animation->fireworkDone());
  EXPECT_FALSE(animation->firework()->isVisible());
  card->doneButton()->click();
  settle();
  EXPECT_NE(ui->navigator.currentRouteName(), kTaskCompletedRoute);
  EXPECT_FALSE(details->presenter()->_isCompleting());
  listener.stop();
}

TEST_F(TaskDetailsTest, LateCompletionForATaskNoLongerShownIsDropped) {
  server.tasks[30] = Json{{"id", 30}, {"title", "A"}, {"completed", false}};
  int notified = 0;
  ChangeSubscription listener(&TaskListNotifier::instance(), [&] { ++notified; });
  open(openTask(30, true));
  details->completeButton()->click();
  Task other = openTask(31, true);
  other.title = QStringLiteral("Andere");
  // Swapped in before any events run, so the answer for task 30 is certain to arrive while 31 is
  // shown.
  details->setData(TaskDetailData{std::make_shared<const Task>(other)});
  ASSERT_TRUE(test::waitUntil([&] { return !details->presenter()->_isCompleting(); }));
  settle();
  EXPECT_NE(ui->navigator.currentRouteName(), kTaskCompletedRoute);
  EXPECT_EQ(details->presenter()->task()->id, std::optional<qint64>(31));
  EXPECT_FALSE(details->presenter()->task()->completed);
  EXPECT_EQ(notified, 1);  // the server changed all the same
  EXPECT_FALSE(SnackBar::current());
  // The same id again keeps what is shown.
  Task again = other;
  again.title = QStringLiteral("Neu geladen");
  // False means nothing was replaced: selection goes by id, so a new title under the same id does
  // not get through.
  EXPECT_FALSE(details->presenter()->setData(TaskDetailData{std::make_shared<const Task>(again)}));
  EXPECT_EQ(details->presenter()->task()->title, QStringLiteral("Andere"));
  listener.stop();
}

TEST_F(TaskDetailsTest, ProgrammeLinkAndFailures) {
  Task task = openTask(30, false);
  // Only the ids are set, without titles, so the rows have to fall back to texts such as "Trellan
  // #9".
  task.trellan = 9;
  task.workstep = 4;
  open(task);
  std::map<QString, QString> rows;
  for (DetailDataRow* row : details->sheet()->findChildren<DetailDataRow*>()) {
    // Only rows with a value are collected. The checks for absent rows use count, because
    // operator[] would insert the missing label.
    if (row->data().hasValue()) rows[row->data().label] = *row->data().value;
  }
  EXPECT_EQ(rows[QStringLiteral("Trellan")], QStringLiteral("Trellan #9"));
  EXPECT_EQ(rows[QStringLiteral("Arbeitsschritt")], QStringLiteral("Arbeitsschritt #4"));
  EXPECT_FALSE(rows.count(QStringLiteral("Methode")));
  EXPECT_FALSE(rows.count(QStringLiteral("Häufigkeit")));
  server.trellans[9] = Json{{"id", 9}, {"title", "Neun"}};
  details->_openTrellan(9);
  ASSERT_TRUE(
      test::waitUntil([&] { return ui->navigator.currentRouteName() == kTrellanDetailsRoute; }));
  ui->navigator.pop();
  settle();
  // The server holds 9 but not 10, so this load fails. The loading overlay must be gone
  // afterwards, or it would keep covering the page.
  details->_openTrellan(10);
  ASSERT_TRUE(test::waitUntil([&] { return SnackBar::current() != nullptr; }));
  EXPECT_TRUE(SnackBar::current()->text().startsWith(
      QStringLiteral("Trellan konnte nicht geladen werden: ")));
  settle();
  EXPECT_NE(ui->navigator.currentRouteName(), kModalLoadingOverlayRoute);
  // A failed completion shows "Fehler: " and keeps the task.
  Task mine = openTask(77, true);
  // The server has no task 77, so completing it fails. The button must come back enabled to allow
  // another try.
  open(mine);
  details->completeButton()->click();
  ASSERT_TRUE(test::waitUntil([&] { return !details->presenter()->_isCompleting(); }));
  ASSERT_TRUE(SnackBar::current());
  EXPECT_TRUE(SnackBar::current()->text().startsWith(QStringLiteral("Fehler: ")));
  settle();
  ASSERT_TRUE(details->completeButton());
  EXPECT_TRUE(details->completeButton()->isEnabled());
}

TEST_F(TaskDetailsTest, EditingShowsTheReloadedTaskOrTheFormsOne) {
  server.tasks[30] = Json{{"id", 30}, {"title", "Vom Server"}, {"completed", false}};
  struct Case {
    qint64 savedId;
    const char* shown;
  };
  // Task 30 exists on the server, so its reloaded title wins over the form's. For 99 the task
  // handed back by the form is shown instead, so a saved edit is not lost from view.
  const Case cases[] = {{30, "Vom Server"}, {99, "Aus dem Formular"}};  // 99: the reload fails
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Task task = openTask(30, false);
    task.hasWritePermissions = true;
    open(task);
    int notified = 0;
    ChangeSubscription listener(&TaskListNotifier::instance(), [&] { ++notified; });
    static_cast<QAbstractButton*>(details->editButton())->click();
    settle();
    ASSERT_EQ(ui->navigator.currentRouteName(), kAddTaskRoute);
    ASSERT_TRUE(formLoaded());
    // Left without saving: nothing changes.
    ui->navigator.pop();
    settle();
    // Trimmed here because the presenter keeps the title as it came, blanks included.
    EXPECT_EQ(details->presenter()->task()->title.trimmed(), QStringLiteral("Zähler ablesen"));
    static_cast<QAbstractButton*>(details->editButton())->click();
    settle();
    ASSERT_TRUE(formLoaded());
    Task saved{.id = c.savedId, .title = QStringLiteral("Aus dem Formular")};
    // The saved task travels as the route's result. It must be wrapped as exactly TaskPtr, since a
    // QVariant hands a custom type back only under the type it was stored with; the plain pop
    // above stands for leaving without saving.
    ui->navigator.pop(QVariant::fromValue(TaskPtr(std::make_shared<const Task>(saved))));
    // The list is notified in both cases, even when the reload fails. The counter starts anew in
    // each round, so 1 means this save.
    ASSERT_TRUE(test::waitUntil([&] { return notified == 1; }));
    settle();
    EXPECT_EQ(details->presenter()->task()->title, QString::fromUtf8(c.shown));
    listener.stop();
  }
}

}  // namespace
}  // namespace mervo::trellan::test_ui
