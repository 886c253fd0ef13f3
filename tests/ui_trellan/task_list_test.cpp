// The tasks tab against the module server: filters, search, sorts, opening, reloads.
#include "support/ui/ui_fixture.h"
#include "trellan_ui_fixture.h"
#include "ui/kernel/snack_bar.h"
#include "ui/trellan/refreshable_scroll_area.h"
#include "ui/trellan/task_list_presenter.h"
#include "ui/trellan/task_list_widget.h"
#include "ui/trellan/trellan_list_notifiers.h"

#include <QLabel>

namespace mervo::trellan::test_ui {
namespace {

// Runs the tasks tab against a fake module server and checks which tasks it shows, in which order,
// and what opening one does. serverTask() builds the server's JSON, and the fixture seeds four
// tasks whose missing and negative values drive the sorting cases. The tests mostly steer the
// presenter and read the result from titles(), while some checks look at the widgets. After an
// action that loads the list, finishLoad() has to run before the result is read.
Json serverTask(qint64 id, const char* title, bool completed, Json extra = Json::object()) {
  Json task{{"id", id}, {"title", title}, {"completed", completed}};
  // Extra keys are added to the three basic ones and replace them on a clash. A key not given
  // stays absent, which is how a task without budget or date is made.
  for (auto& [key, value] : extra.items()) task[key] = value;
  return task;
}

class TaskListTest : public TrellanUiTest {
 protected:
  void SetUp() override {
    TrellanUiTest::SetUp();
    signIn();
    makeUi(460, 760);
    // Task 3 has nothing beyond the basics, and task 4 has a negative budget and no due date. The
    // expected orders below depend on these gaps.
    server.list("tasks") = {
        serverTask(1, "Zähler ablesen", false,
                   {{"budget", 500},
                    {"date", "2025-03-01"},
                    {"created_at", "2024-01-02T00:00:00Z"},
                    {"trellan_display_name", "Energie Büro"}}),
        serverTask(2, "Fenster prüfen", true,
                   {{"budget", 20},
                    {"date", "2024-12-24"},
                    {"created_at", "2024-05-01T00:00:00Z"},
                    {"updated_at", "2024-06-01T00:00:00Z"}}),
        serverTask(3, "Ohne alles", false),
        serverTask(4, "Rückbau", true,
                   {{"budget", -5},
                    {"description", "alte Heizung"},
                    {"created_at", "2024-03-01T00:00:00Z"}}),
    };
  }
  // The list must be seeded before this call, since showing the widget leads to the first load.
  // Tasks the user opens end up in selected.
  TaskListWidget* open() {
    list = new TaskListWidget([this](TaskDetailData data) { selected.push_back(data); });
    showHome(list);
    finishLoad();
    return list;
  }
  // Moves the clock on before it asks whether loading is over, then lets the widgets catch up. A
  // failed ASSERT in here leaves just this helper; the test goes on.
  void finishLoad() {
    ui->advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(test::waitUntil([&] { return !list->presenter()->loading(); }));
    settle();
  }
  // Reads the items after filter, search and sort, in display order.
  QStringList titles() const {
    QStringList out;
    for (const TaskPtr& task : list->presenter()->shownItems()) out << task->title;
    return out;
  }
  // Lets two lists be compared when their order does not matter.
  static QStringList sorted(QStringList list) {
    list.sort();
    return list;
  }
  QPointer<TaskListWidget> list;
  std::vector<TaskDetailData> selected;
};

TEST_F(TaskListTest, FiltersAndSearch) {
  open();
  struct Case {
    QStringList filters;
    const char* query;
    QStringList titles;
  };
  // Both filters together show the union. The search ignores case and also covers the description,
  // where "HEIZUNG" finds "alte Heizung". Filter and search must both match: "zähler" finds task
  // 1, but that one is open, so "Erledigt" leaves nothing.
  const Case cases[] = {
      {{"Offen"}, "", {"Zähler ablesen", "Ohne alles"}},
      {{"Erledigt"}, "", {"Fenster prüfen", "Rückbau"}},
      {{"Offen", "Erledigt"}, "", {"Zähler ablesen", "Fenster prüfen", "Ohne alles", "Rückbau"}},
      {{}, "büro", {"Zähler ablesen"}},  // the programme's name only
      {{}, "HEIZUNG", {"Rückbau"}},
      {{}, "zahler", {}},  // no umlaut folding
      {{"Erledigt"}, "zähler", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // Filters are toggled, so one left over from the previous round would be switched off instead
    // of on.
    list->presenter()->resetFilters();
    for (const QString& filter : c.filters) list->presenter()->_toggleFilter(filter);
    list->presenter()->setSearchQuery(QString::fromUtf8(c.query));
    EXPECT_EQ(sorted(titles()), sorted(c.titles));
  }
  settle();
  // The label names the query of the last case, which had no match.
  EXPECT_EQ(list->emptyResultLabel()->text(), QStringLiteral("Keine Treffer für „zähler\""));
  list->presenter()->_clearSearch();
  list->presenter()->resetFilters();
  settle();
  EXPECT_FALSE(list->bar()->filterMenu()->actions().first()->isEnabled());
}

TEST_F(TaskListTest, SortsWithMissingAndNegativeValues) {
  open();
  struct Case {
    const char* sort;
    QStringList titles;
  };
  // Budget runs downwards with a missing value counted as 0: 500, 20, none, -5. The due date runs
  // upwards with undated tasks first. The creation date runs from newest to oldest, with the
  // undated task last.
  const Case cases[] = {
      {"Budget", {"Zähler ablesen", "Fenster prüfen", "Ohne alles", "Rückbau"}},
      {"Fälligkeitsdatum", {"Ohne alles", "Rückbau", "Fenster prüfen", "Zähler ablesen"}},
      {"Erstellt am", {"Fenster prüfen", "Rückbau", "Zähler ablesen", "Ohne alles"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sort);
    list->presenter()->setSort(QString::fromUtf8(c.sort));
    QStringList shown = titles();
    if (QString::fromUtf8(c.sort) == QStringLiteral("Fälligkeitsdatum")) {
      // The two undated tasks tie at the head.
      EXPECT_EQ(sorted(shown.mid(0, 2)), sorted(c.titles.mid(0, 2)));
      EXPECT_EQ(shown.mid(2), c.titles.mid(2));
    } else {
      EXPECT_EQ(shown, c.titles);
    }
  }
  // The card: the budget as written, the due date from its own fields.
  settle();
  // items() keeps the server's order whatever the sort, so index 0 is task 1 although "Fenster
  // prüfen" is shown first.
  const TaskPtr first = list->presenter()->items()[0];
  EXPECT_EQ(TaskListPresenter::budgetText(*first), QStringLiteral("500"));
  EXPECT_EQ(TaskListPresenter::dueDateText(*first), QStringLiteral("2025-03-01"));
  QStringList badges;
  for (QWidget* badge : list->findChildren<QWidget*>(QStringLiteral("taskBadge"))) {
    // Skips badges that exist but are hidden, which would spoil the counts.
    if (badge->isVisibleTo(list)) badges << badge->accessibleName();
  }
  EXPECT_EQ(badges.count(QStringLiteral("Erledigt")), 2);
  EXPECT_EQ(badges.count(QStringLiteral("Offen")), 2);
}

TEST_F(TaskListTest, ANotificationReloadsKeepingFiltersSearchAndSort) {
  open();
  list->presenter()->_toggleFilter(QStringLiteral("Erledigt"));
  list->presenter()->setSearchQuery(QStringLiteral("e"));
  list->presenter()->setSort(QStringLiteral("Budget"));
  // "Rückbau" has no "e" in its title and is found through its description "alte Heizung". The
  // budgets 20 and -5 give the order.
  EXPECT_EQ(titles(), (QStringList{"Fenster prüfen", "Rückbau"}));
  // Task 1 was completed elsewhere; the list reads the server again.
  server.list("tasks")[0]["completed"] = true;
  // Clears the recorded calls, so those found after the reload can only come from it.
  server.main.clearJournal();
  TaskListNotifier::instance().notify();
  finishLoad();
  EXPECT_EQ(titles(), (QStringList{"Zähler ablesen", "Fenster prüfen", "Rückbau"}));
  EXPECT_EQ(list->presenter()->_activeFilters, QStringList{"Erledigt"});
  EXPECT_EQ(list->presenter()->_searchQuery, QStringLiteral("e"));
  EXPECT_EQ(list->presenter()->_sortBy, QStringLiteral("Budget"));
  EXPECT_FALSE(server.calls().isEmpty());

  // Opening: a failing load shows the snack bar; a task without id opens without a request.
  server.tasks.clear();
  // The tasks by id are gone from the server, but the list still holds its items, so opening task
  // 1 fails while its details are loaded.
  list->presenter()->_openTaskDetailsWithOverlay(list->presenter()->items()[0], list);
  ASSERT_TRUE(test::waitUntil([&] { return !list->presenter()->opening(); }));
  ASSERT_TRUE(SnackBar::current());
  EXPECT_TRUE(SnackBar::current()->text().startsWith(
      QStringLiteral("Aufgabe konnte nicht geladen werden: ")));
  auto bare = std::make_shared<const Task>(Task{.title = QStringLiteral("Neu")});
  const auto before = server.calls().size();
  list->presenter()->_openTaskDetailsWithOverlay(bare, list);
  ASSERT_TRUE(test::waitUntil([&] { return !list->presenter()->opening(); }));
  // One entry means that the failed opening before it reported nothing.
  ASSERT_EQ(selected.size(), 1u);
  // The very same object is handed on, not a copy, and the call count shows that no request was
  // made.
  EXPECT_EQ(selected[0].task.get(), bare.get());
  EXPECT_EQ(server.calls().size(), before);
}

TEST_F(TaskListTest, EmptyServerListAndAPull) {
  server.list("tasks") = {};
  open();
  // An empty server list has a view of its own and hides the bar, unlike a search without a match,
  // which shows a text naming the query.
  EXPECT_EQ(list->presenter()->view(), FilteredListPresenter::View::empty);
  EXPECT_TRUE(list->emptyView()->isVisibleTo(list));
  EXPECT_FALSE(list->bar()->isVisibleTo(list));
  ASSERT_TRUE(list->addButton());
  server.list("tasks") = {serverTask(9, "Neu da", false)};
  // A pull of exactly the threshold is already enough to reload, and it has to work from the empty
  // view, where there is no list to pull.
  list->emptyView()->pull(RefreshableScrollArea::kThreshold);
  finishLoad();
  EXPECT_EQ(titles(), QStringList{"Neu da"});
  EXPECT_TRUE(list->bar()->isVisibleTo(list));
}

}  // namespace
}  // namespace mervo::trellan::test_ui
