// The module home, the programme list and the programme details against the module server.
#include "support/ui/ui_fixture.h"
#include "trellan_ui_fixture.h"
#include "ui/kernel/snack_bar.h"
#include "ui/trellan/add_idea_presenter.h"
#include "ui/trellan/add_idea_widget.h"
#include "ui/trellan/detail_data_row.h"
#include "ui/trellan/modal_loading_overlay.h"
#include "ui/trellan/refreshable_scroll_area.h"
#include "ui/trellan/rounded_tile.h"
#include "ui/trellan/trellan_detail_header_widgets.h"
#include "ui/trellan/trellan_detail_presenter.h"
#include "ui/trellan/trellan_detail_widget.h"
#include "ui/trellan/trellan_home_presenter.h"
#include "ui/trellan/trellan_home_widget.h"
#include "ui/trellan/trellan_list_presenter.h"
#include "ui/trellan/trellan_list_widget.h"
#include "ui/trellan/trellan_routes.h"

#include <QGraphicsBlurEffect>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

namespace mervo::trellan::test_ui {
namespace {

// The state is fixed at 2, which the cards show as "Öffentlich". The description key is present
// even when the caller gives none, with an empty text as its value.
Json programme(qint64 id, const char* title, const char* description = "") {
  return Json{{"id", id}, {"title", title}, {"description", description}, {"state", 2}};
}

// Visibility is judged relative to `root`, so a label counts as long as nothing between it and
// `root` is hidden, whether or not `root` itself is on screen.
QStringList visibleTexts(QWidget* root) {
  QStringList texts;
  for (QLabel* label : root->findChildren<QLabel*>()) {
    if (label->isVisibleTo(root) && !label->text().isEmpty()) texts << label->text();
  }
  return texts;
}

// ---- module home

class HomeTest : public TrellanUiTest {
 protected:
  // The base must run first: it resets the auth state, so a token set before it would be lost.
  void SetUp() override {
    TrellanUiTest::SetUp();
    signIn();
    makeUi(420, 760);
  }
  TrellanHomeWidget* open() {
    auto* home = new TrellanHomeWidget();
    showHome(home);
    return home;
  }
  // The end of loading says nothing about success. A failed refresh ends it too, so the tests look
  // at `shownData()` separately.
  static bool loaded(TrellanHomeWidget* home) { return !home->presenter()->loading(); }
};

// Goes through three loads in a row on one page: the first one, a pull that succeeds and a refresh
// that fails. Each part relies on the state the one before it left behind.
TEST_F(HomeTest, CountsPullsAndFailures) {
  server.list("trellans") = {programme(1, "A"), programme(2, "B")};
  server.list("tasks") = {Json{{"id", 1}}, Json{{"id", 2}}, Json{{"id", 3}}};
  server.list("ideas") = {};
  TrellanHomeWidget* home = open();
  // The counts are still missing here, since `open()` only starts the load and does not wait for
  // the answers.
  EXPECT_FALSE(home->presenter()->shownData());
  ASSERT_TRUE(test::waitUntil([&] { return loaded(home); }));
  ASSERT_TRUE(home->presenter()->shownData());
  EXPECT_EQ(home->presenter()->shownData()->trellanCount, 2);
  EXPECT_EQ(home->presenter()->shownData()->taskCount, 3);
  // An empty list counts 0, not a progress circle.
  EXPECT_EQ(home->presenter()->shownData()->ideaCount, 0);
  // The first load refreshed no profile.
  EXPECT_FALSE(server.calls().join(' ').contains("user-profile"));
  // A user without company.
  EXPECT_EQ(home->companyLabel()->text(), QStringLiteral("Keine Firma zugeordnet"));

  // A pull keeps the old counts until the new ones arrive.
  server.list("trellans").push_back(programme(3, "C"));
  // Pulling exactly as far as the threshold is enough to start a reload, and `loading()` is
  // already true when the call returns.
  home->feed()->pull(RefreshableScrollArea::kThreshold);
  EXPECT_TRUE(home->presenter()->loading());
  EXPECT_EQ(home->presenter()->shownData()->trellanCount, 2);
  ASSERT_TRUE(test::waitUntil([&] { return loaded(home); }));
  EXPECT_EQ(home->presenter()->shownData()->trellanCount, 3);
  // Unlike the first load, the pull also fetched the profile, which is where the company name
  // comes from.
  EXPECT_EQ(home->companyLabel()->text(), QStringLiteral("Acme"));
  EXPECT_FALSE(home->presenter()->forceReload());

  // A failing profile refresh turns the chips into circles and keeps the next load forced.
  server.main.script.push_back(test::HttpTestAnswer::json(500, "down"));
  // The 500 has to be queued before this call so that it is waiting when the refresh sends its
  // request.
  home->presenter()->_refresh();
  ASSERT_TRUE(test::waitUntil([&] { return loaded(home); }));
  EXPECT_FALSE(home->presenter()->shownData());
  EXPECT_TRUE(home->presenter()->forceReload());
  // The circle is looked up inside the first chip. It must be visible as well as present, because
  // a hidden child would also be found by its name.
  auto* circle = home->chip(0)->findChild<QWidget*>(QStringLiteral("circularProgress"));
  ASSERT_TRUE(circle);
  EXPECT_TRUE(circle->isVisibleTo(home));
  EXPECT_EQ(circle->size(), QSize(16, 16));
}

TEST_F(HomeTest, NineFixedEntriesAndScreenshots) {
  const QStringList expected = {"Jorin hat eine neue Idee veröffentlicht",
                                "Fenja hat 3 Aufgaben abgeschlossen",
                                "Büro-Trellan 1 ist jetzt in Phase Workshop",
                                "Wiebke wurde dem Trellan zugewiesen",
                                "Trellan 1 hat das Ziel erreicht",
                                "Greta hat eine Idee als erledigt markiert",
                                "Neuer Trellan \"Produktion\" wurde erstellt",
                                "Jorin hat eine Aufgabe abgeschlossen",
                                "Hauke wurde als Teammitglied hinzugefügt"};
  QStringList texts;
  // Both the texts and their order are compared, so inserting an entry also shifts the index 4
  // used below.
  for (const auto& item : _activities()) texts << item.text;
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(_activities()[4].icon, QStringLiteral("emoji_events"));
  // The value is read as ARGB: alpha FF, red FF, green A0, blue 00, an opaque orange of 255, 160,
  // 0.
  EXPECT_EQ(_activities()[4].color, QColor::fromRgba(0xFFFFA000));
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    // Replaces the UI that `SetUp` built, because the brightness is handed over when the fixture
    // is constructed.
    makeUi(420, 760, brightness);
    // Without this the dark round could be served from the answers the light round left in the
    // cache.
    TrellanService::clearCaches();
    server.list("trellans") = {programme(1, "A")};
    TrellanHomeWidget* home = open();
    ASSERT_TRUE(test::waitUntil([&] { return loaded(home); }));
    settle();
    // The server holds a single programme here, yet there are nine entries: the feed does not
    // depend on the loaded data.
    EXPECT_EQ(home->findChildren<RoundedTile*>(QStringLiteral("activityEntry")).size(), 9);
  }
}

// ---- programme list

class ListTest : public TrellanUiTest {
 protected:
  // The list and the single programme 1 carry different titles, "Solar Dach" and "Solar Dach
  // (voll)", so a test can tell which answer it was given. Programmes 2 and 3 exist only in the
  // list, which makes opening them fail.
  void SetUp() override {
    TrellanUiTest::SetUp();
    signIn();
    makeUi(420, 760);
    server.list("trellans") = {programme(1, "Solar Dach", "Strom vom Dach"),
                               programme(2, "Regenwasser", "Garten GIESSEN"),
                               programme(3, "Fahrrad", "")};
    server.trellans[1] = programme(1, "Solar Dach (voll)", "Strom vom Dach");
  }
  // The callback stores what the list hands on in `selected`, which stands in for the details
  // page. It captures the fixture, which outlives the widget.
  TrellanListWidget* open() {
    list = new TrellanListWidget([this](TrellanDetailData data) { selected.push_back(data); });
    showHome(list);
    return list;
  }
  // Asks the presenter for its filtered programmes and not the cards, so a test can check the
  // filter and the drawn cards independently.
  QStringList titles() const {
    QStringList out;
    for (const TrellanPtr& t : list->presenter()->_filter()) out << t->title;
    return out;
  }
  // Becomes null when the UI that holds the widget goes, for instance when `makeUi` is called
  // again, instead of dangling.
  QPointer<TrellanListWidget> list;
  // Grows over the whole test and is not emptied between steps, so the expected sizes are running
  // totals.
  std::vector<TrellanDetailData> selected;
};

TEST_F(ListTest, StatesSearchAndBottomBar) {
  open();
  // Must be read before any waiting, as this view lasts only until the first answer arrives.
  EXPECT_EQ(list->presenter()->view(), TrellanListPresenter::View::initialLoading);
  ASSERT_TRUE(test::waitUntil(
      [&] { return list->presenter()->view() == TrellanListPresenter::View::listing; }));
  EXPECT_EQ(BottomBarState::instance().selectedBottomBarItem(), BottomBarItem::trellans);
  EXPECT_EQ(list->cards().size(), 3);
  EXPECT_EQ(list->searchField()->height(), 42);
  struct Case {
    const char* query;
    QStringList titles;
  };
  // The query is trimmed and compared without regard to case, in title and description. " dach "
  // becomes "dach" and finds "Solar Dach", "giessen" finds "Garten GIESSEN", and three blanks trim
  // to nothing and keep all three programmes in their order.
  const Case cases[] = {
      {"   ", {"Solar Dach", "Regenwasser", "Fahrrad"}},
      {"SOLAR", {"Solar Dach"}},
      {"giessen", {"Regenwasser"}},  // in the description
      {" dach ", {"Solar Dach"}},
      {"nichts", {}},
  };
  // The clear button follows the raw text and not the trimmed one: it is there for the three
  // blanks as well, although they filter nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // The text is set on the presenter's own search field state, and the cards have to follow at
    // once, since no events are processed before they are counted.
    list->presenter()->search.setText(QString::fromUtf8(c.query));
    EXPECT_EQ(titles(), c.titles);
    EXPECT_EQ(list->cards().size(), c.titles.size());
    // The clear icon only while there is text.
    EXPECT_TRUE(list->searchField()->findChild<QToolButton*>(QStringLiteral("clearSearch")));
  }
  // The field still holds "nichts" from the last case, so there is text to clear.
  list->searchField()->findChild<QToolButton*>(QStringLiteral("clearSearch"))->click();
  EXPECT_TRUE(list->presenter()->search.text().isEmpty());
  // Gives the button time to go before it is looked for again, since a widget is not deleted in
  // the middle of its own click.
  settle();
  EXPECT_FALSE(list->searchField()->findChild<QToolButton*>(QStringLiteral("clearSearch")));
}

TEST_F(ListTest, EmptyAndFailedViews) {
  // Replaces the three programmes from `SetUp` and must come before `open()`, which starts the
  // load.
  server.list("trellans") = {};
  open();
  ASSERT_TRUE(test::waitUntil(
      [&] { return list->presenter()->view() == TrellanListPresenter::View::empty; }));
  EXPECT_TRUE(visibleTexts(list->emptyView()).contains(QStringLiteral("Keine Trellans vorhanden")));
  EXPECT_FALSE(list->searchField()->isVisibleTo(list));
  // A pull after the programmes came back shows them.
  server.list("trellans") = {programme(5, "Neu")};
  // The empty view takes pulls itself, so the user can leave this state without the list being
  // there.
  list->emptyView()->pull(RefreshableScrollArea::kThreshold);
  ASSERT_TRUE(test::waitUntil(
      [&] { return list->presenter()->view() == TrellanListPresenter::View::listing; }));
  EXPECT_EQ(titles(), QStringList{"Neu"});
}

TEST_F(ListTest, OpeningPullsAndTheIdeaForm) {
  open();
  ASSERT_TRUE(test::waitUntil(
      [&] { return list->presenter()->view() == TrellanListPresenter::View::listing; }));
  // Holds shared pointers to the listed programmes, so the entries can be passed on later whatever
  // the list does meanwhile. Index 0 is programme 1, index 1 is programme 2.
  const std::vector<TrellanPtr> shown = list->presenter()->_filter();
  // A double tap opens once; the full programme is fetched.
  list->presenter()->_selectTrellan(shown[0], list);
  // Taps a different programme on purpose: if the second tap were not ignored, `selected` would
  // show a second entry or the wrong title.
  list->presenter()->_selectTrellan(shown[1], list);
  test::UiFixture::processEvents();
  EXPECT_EQ(ui->navigator.currentRouteName(), kModalLoadingOverlayRoute);
  // `opening()` falls back to false after success and after failure, which makes it the one
  // condition that suits every open in this test.
  ASSERT_TRUE(test::waitUntil([&] { return !list->presenter()->opening(); }));
  ASSERT_EQ(selected.size(), 1u);
  // This title exists only in the single-programme answer, so it proves that the full programme
  // was fetched and the list entry was not just passed through.
  EXPECT_EQ(selected[0].trellan->title, QStringLiteral("Solar Dach (voll)"));
  EXPECT_NE(ui->navigator.currentRouteName(), kModalLoadingOverlayRoute);

  // A failed open shows the snack bar; the next tap works.
  list->presenter()->_selectTrellan(shown[1], list);  // the server has no programme 2
  // Waiting for a new entry in `selected` would never end here, because a failed open hands
  // nothing on.
  ASSERT_TRUE(test::waitUntil([&] { return !list->presenter()->opening(); }));
  ASSERT_TRUE(SnackBar::current());
  // The message goes on with details of the failed request, so only its beginning is compared.
  EXPECT_TRUE(SnackBar::current()->text().startsWith(
      QStringLiteral("Trellan konnte nicht geladen werden: GET ")));
  EXPECT_EQ(selected.size(), 1u);

  // A programme without id is handed on as the list holds it, without a request.
  auto bare = std::make_shared<Trellan>();
  bare->title = QStringLiteral("Ohne");
  // The number of requests so far; an unchanged number after the open shows that the server was
  // not asked.
  const int before = server.main.journal().size();
  list->presenter()->_selectTrellan(bare, list);
  ASSERT_TRUE(test::waitUntil([&] { return !list->presenter()->opening(); }));
  ASSERT_EQ(selected.size(), 2u);
  // Compares the pointers and not the titles: the very same object has to come out.
  EXPECT_EQ(selected[1].trellan.get(), bare.get());
  EXPECT_EQ(server.main.journal().size(), before);

  // A second pull while one runs does nothing.
  server.main.clearJournal();
  // Both calls come without any event processing between them, so the first refresh cannot have
  // ended when the second begins.
  list->presenter()->_refresh();
  list->presenter()->_refresh();
  ASSERT_TRUE(test::waitUntil([&] { return !list->presenter()->refreshing(); }));
  int loads = 0;
  // Only calls that name "trellans" count, so other requests sent by the refresh do not disturb
  // the result.
  for (const QByteArray& call : server.calls()) loads += call.contains("trellans") ? 1 : 0;
  EXPECT_EQ(loads, 1);

  // The idea form: leaving it shows nothing, a saved idea "Idee gespeichert".
  SnackBar::hideCurrent();
  // The form's reference loads end before it goes, so no request outlives the test server.
  const auto formLoaded = [&] {
    // The cast gives null while another page is on top, which reads as not loaded, so the wait
    // also covers the time until the form appears.
    auto* form = qobject_cast<AddIdeaWidget*>(ui->navigator.currentWidget());
    return form && !form->presenter()->_loading;
  };
  list->presenter()->openIdeaForm(shown[0], list);
  settle();
  ASSERT_EQ(ui->navigator.currentRouteName(), kAddIdeaRoute);
  ASSERT_TRUE(test::waitUntil(formLoaded));
  ui->navigator.pop();
  settle();
  // The bar of the failed open was hidden above, so a bar found here could only come from leaving
  // the form.
  EXPECT_FALSE(SnackBar::current());
  list->presenter()->openIdeaForm(shown[0], list);
  settle();
  ASSERT_TRUE(test::waitUntil(formLoaded));
  // The `true` handed back by the page is what marks the idea as saved; the plain `pop()` above
  // carries no value.
  ui->navigator.pop(QVariant(true));
  settle();
  ASSERT_TRUE(SnackBar::current());
  EXPECT_EQ(SnackBar::current()->text(), QStringLiteral("Idee gespeichert"));
}

TEST_F(ListTest, CardPicturesCapsulesAndScreenshots) {
  server.list("trellans") = {
      Json{{"id", 1},
           {"title", "Solar Dach"},
           {"description", "Strom vom eigenen Dach für das ganze Büro"},
           {"state", 2},
           {"category", {{"id", 1}, {"title", "Energie"}, {"image_url", "/media/solar.png"}}},
           {"target_group", {{"id", 2}, {"title", "Alle"}}}},
      Json{{"id", 2},
           {"title", "Regenwasser"},
           {"description", "Garten giessen"},
           {"state", 1},
           {"category", {{"id", 3}, {"title", ""}, {"image_url", "/missing/none.png"}}}},
  };
  // Each round builds a new UI and reopens the list, which sets `list` to the new widget.
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    makeUi(420, 760, brightness);
    TrellanService::clearCaches();
    open();
    ASSERT_TRUE(test::waitUntil(
        [&] { return list->presenter()->view() == TrellanListPresenter::View::listing; }));
    const QList<QWidget*> cards = list->cards();
    ASSERT_EQ(cards.size(), 2);
    // A failed picture counts as finished too. Waiting for success would never end, since the
    // second card's picture does not exist on the server.
    ASSERT_TRUE(test::waitUntil([&] {
      for (auto* view : list->findChildren<NetworkImageView*>()) {
        if (view->state() == NetworkImageView::State::loading) return false;
      }
      return true;
    }));
    QStringList capsules;
    for (auto* capsule : cards[0]->findChildren<QWidget*>(QStringLiteral("capsule"))) {
      capsules << capsule->accessibleName();
    }
    // State 2 gives "Öffentlich", followed by the titles of the category and the target group.
    EXPECT_EQ(capsules, (QStringList{"Öffentlich", "Energie", "Alle"}));
    QStringList second;
    for (auto* capsule : cards[1]->findChildren<QWidget*>(QStringLiteral("capsule"))) {
      second << capsule->accessibleName();
    }
    // State 1 gives "Intern". The empty category title and the absent target group add no capsule,
    // so no blank ones appear.
    EXPECT_EQ(second, QStringList{"Intern"});
    // The failing picture falls back to the eco box.
    EXPECT_TRUE(cards[1]->findChild<QWidget*>(QStringLiteral("staticImageFallback")));
    EXPECT_FALSE(cards[0]->findChild<QWidget*>(QStringLiteral("staticImageFallback")));
  }
}

// ---- programme details

class DetailTest : public TrellanUiTest {
 protected:
  // Each call tears down the previous UI through `makeUi`, so a widget returned by an earlier call
  // must not be used afterwards. The programme is copied, and the caller's own object stays
  // independent of the page.
  TrellanDetailWidget* open(Trellan trellan, int width = 800) {
    makeUi(width, 700);
    auto* widget = new TrellanDetailWidget(TrellanDetailData{std::make_shared<Trellan>(trellan)});
    showHome(widget);
    settle();
    return widget;
  }
  // Leaves out the labels named "detailValue", so the result holds headings and row names but not
  // their contents. An expected list therefore stays the same whatever id or state the programme
  // has.
  static QStringList sheetTexts(TrellanDetailWidget* widget) {
    QStringList texts;
    for (QWidget* child : widget->sheet()->findChildren<QWidget*>()) {
      if (!child->isVisibleTo(widget->sheet())) continue;
      if (auto* label = qobject_cast<QLabel*>(child)) {
        if (label->objectName() == QLatin1String("detailValue")) continue;
        if (!label->text().isEmpty()) texts << label->text();
      }
    }
    return texts;
  }
};

TEST_F(DetailTest, MinimalProgrammeShowsOnlyItsFrame) {
  Trellan t;
  t.id = 42;
  t.title = QStringLiteral("Kurz");
  TrellanDetailWidget* widget = open(t);
  // Only id and title are set, so any further text would mean that a section without data is
  // drawn.
  EXPECT_EQ(sheetTexts(widget),
            (QStringList{"Kurz", "Details", "Trellan-ID", "Sichtbarkeit", "Zuordnung"}));
  auto* pair = widget->sheet()->findChild<QWidget*>(QStringLiteral("pairedRows"));
  ASSERT_TRUE(pair);
  const auto tiles = pair->findChildren<DetailDataRow*>();
  ASSERT_EQ(tiles.size(), 2);
  // Equal tops together with the first tile ending left of the second mean that the two stand side
  // by side and do not overlap.
  EXPECT_EQ(tiles[0]->geometry().top(), tiles[1]->geometry().top());
  EXPECT_LT(tiles[0]->geometry().right(), tiles[1]->geometry().left());
  // The state was never set, so this is also the check that a programme counts as internal by
  // default.
  EXPECT_EQ(tiles[1]->data().value, QStringLiteral("Intern"));
  // No back pill in the details column.
  EXPECT_FALSE(widget->backPill());
  // Without a picture: the green gradient.
  auto* image = widget->findChild<TrellanHeaderImage*>();
  ASSERT_TRUE(image);
  EXPECT_FALSE(image->imageView());
}

TEST_F(DetailTest, RowsBudgetsAndCards) {
  // A null `text` stands for a budget row without a value.
  struct Case {
    std::optional<TrellanNumber> budget;
    const char* text;
  };
  // A budget of 0 is a value and shows as "0.00 €"; only a missing one leaves the row empty.
  // Integers get two decimals just like real numbers.
  const Case budgets[] = {{TrellanNumber::real(12.5), "12.50 €"},
                          {TrellanNumber::integer(0), "0.00 €"},
                          {std::nullopt, nullptr}};
  for (const Case& c : budgets) {
    Trellan t;
    t.id = 1;
    t.budget = c.budget;
    t.categoryTitle = QStringLiteral("Energie");
    // The presenter works without a widget, so the rows can be checked without opening a page.
    TrellanDetailPresenter presenter(TrellanDetailData{std::make_shared<Trellan>(t)});
    const auto rows = presenter.detailsRows();
    // There are four rows with or without a budget. Row 2 holds category and target group, row 3
    // the budget.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3].first.hasValue(), c.text != nullptr);
    if (c.text) {
      EXPECT_EQ(rows[3].first.value, QString::fromUtf8(c.text));
    }
    // One category title alone fills the width.
    const QList<QWidget*> category = pairedRows(rows[2].first, *rows[2].second);
    ASSERT_EQ(category.size(), 1);
    EXPECT_TRUE(qobject_cast<DetailDataRow*>(category[0]));
    // The widgets were made for this check alone and have no page to delete them, so the test
    // does.
    qDeleteAll(category);
  }

  Trellan t;
  t.id = 1;
  t.title = QStringLiteral("Mit Karten");
  t.ideas = {TrellanIdeaSummary{7, QStringLiteral("Idee A"), 0},
             TrellanIdeaSummary{std::nullopt, QStringLiteral("Ohne Id"), 1}};
  t.tasks = {TrellanTaskSummary{8, QStringLiteral("Aufgabe B"), 0}};
  TrellanDetailWidget* widget = open(t);
  const auto cards =
      widget->sheet()->findChildren<RoundedTile*>(QStringLiteral("trellanStatusCard"));
  // Two ideas and one task give three cards, the ideas first; the indexes below rely on that
  // order.
  ASSERT_EQ(cards.size(), 3);
  QStringList statuses;
  for (auto* card : cards) {
    statuses << card->findChild<QLabel*>(QStringLiteral("statusLabel"))->text();
  }
  // The number 0 is read differently by kind: "Unbekannt" for an idea, "Keine" for a task.
  EXPECT_EQ(statuses, (QStringList{"Unbekannt", "Aktiv", "Keine"}));
  EXPECT_TRUE(cards[0]->tappable());
  // This idea has no id, so there is nothing to fetch and a tap must not be offered.
  EXPECT_FALSE(cards[1]->tappable());
  // The idea is fetched behind the overlay; the server has none: the snack bar.
  cards[0]->tap();
  ASSERT_TRUE(test::waitUntil([] { return SnackBar::current() != nullptr; }));
  EXPECT_TRUE(
      SnackBar::current()->text().startsWith(QStringLiteral("Idee konnte nicht geladen werden: ")));
  // The overlay has to be gone after a failure as well, or it would keep covering the page.
  EXPECT_NE(ui->navigator.currentRouteName(), kModalLoadingOverlayRoute);
  // With the idea on the server its page is pushed.
  server.ideas[7] = Json{{"id", 7}, {"title", "Idee A"}};
  cards[0]->tap();
  ASSERT_TRUE(
      test::waitUntil([&] { return ui->navigator.currentRouteName() == kIdeaDetailsRoute; }));
}

TEST_F(DetailTest, BackPillOnlyInOneColumn) {
  Trellan t;
  t.id = 1;
  t.title = QStringLiteral("Schmal");
  // The same programme is opened at both widths, so the width alone decides: none at 800, a pill
  // at 700. `wide` is gone once the narrow page is opened.
  TrellanDetailWidget* wide = open(t, 800);
  EXPECT_FALSE(wide->backPill());
  TrellanDetailWidget* narrow = open(t, 700);
  ASSERT_TRUE(narrow->backPill());
  // The pushed page gives the pill something to leave, with the home page underneath to return to.
  // The lambda copies the programme, since the builder may run after this statement.
  auto push = ui->navigator.push(
      test::kDetailColumnRoute,
      [t](const QVariant&) {
        return new TrellanDetailWidget(TrellanDetailData{std::make_shared<Trellan>(t)});
      },
      RouteOptions{});
  // The push completes only when its page is popped, so waiting on this task further down proves
  // that the click closed the page.
  test::PendingTask<QVariant> page(std::move(push));
  settle();
  auto* shown = qobject_cast<TrellanDetailWidget*>(ui->navigator.currentWidget());
  ASSERT_TRUE(shown && shown->backPill());
  shown->backPill()->click();
  ASSERT_TRUE(page.wait());
  EXPECT_EQ(ui->navigator.currentRouteName(), test::kHomeRoute);
}

TEST_F(DetailTest, TitleFadesAsItSlidesUnderTheHeader) {
  Trellan t;
  t.id = 1;
  t.title = QStringLiteral("Ein Titel");
  // 400 repetitions make 2400 characters, enough height for the page to scroll as far as the test
  // needs.
  t.description = QString(QStringLiteral("Lang. ")).repeated(400);
  TrellanDetailWidget* widget = open(t);
  EXPECT_DOUBLE_EQ(widget->presenter()->titleOpacity(), 0);
  QWidget* title = widget->pageTitle();
  // Measured before scrolling, so it is the title's distance from the top of the page at scroll
  // position 0.
  const int top = title->mapTo(widget, QPoint()).y();
  // Half the title under the 56 of the collapsed header.
  const int target = top - 56 + title->height() / 2;
  widget->scrollArea()->verticalScrollBar()->setValue(target);
  settle();
  // A scroll bar silently limits a value to its maximum. Should the page be too short, this stops
  // the test with the numbers printed, before the opacity check could mislead.
  ASSERT_EQ(widget->scrollArea()->verticalScrollBar()->value(), target)
      << widget->scrollArea()->verticalScrollBar()->maximum() << " top " << top;
  // The opacity follows the eased share of the title that is covered. The tolerance absorbs
  // rounding to whole pixels, such as halving an odd height.
  EXPECT_NEAR(widget->presenter()->titleOpacity(), easeOut(0.5), 0.03);
  EXPECT_EQ(widget->header()->height(), 56);
  // The wheel over the header scrolls the page too.
  QWheelEvent wheel(QPointF(100, 20), widget->mapToGlobal(QPointF(100, 20)), QPoint(0, 0),
                    QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  // The event goes straight to the header, not to the scroll area. The positive angle delta means
  // scrolling up, so the value has to drop.
  QApplication::sendEvent(widget->header(), &wheel);
  EXPECT_LT(widget->scrollArea()->verticalScrollBar()->value(), target);
}

TEST_F(DetailTest, PullBeyondTheTopStretchesTheHeader) {
  Trellan t;
  t.id = 1;
  t.title = QStringLiteral("Ein Titel");
  t.description = QString(QStringLiteral("Lang. ")).repeated(400);
  TrellanDetailWidget* widget = open(t);
  QWidget* image = widget->header()->findChild<QWidget*>(QStringLiteral("headerImage"));
  ASSERT_TRUE(image);
  // Taken before any pull, as the reference for how far the sheet moves down.
  const int sheetTop = widget->sheet()->mapTo(widget, QPoint()).y();
  // Sends a wheel turn to the viewport at once. The same call stretches the header at the top and
  // scrolls the page further down, which the last part of the test compares.
  const auto wheelUp = [&](int delta) {
    QWheelEvent wheel(QPointF(100, 300), widget->mapToGlobal(QPointF(100, 300)), QPoint(0, 0),
                      QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget->scrollArea()->viewport(), &wheel);
  };
  // At the top, the wheel pulls: the header grows by half the pull, the picture with it, blurred.
  wheelUp(240);
  // An angle delta of 240 gives 60, a quarter of it, whereas the drag of 100 pixels below gives
  // 50.
  EXPECT_EQ(widget->stretch(), 60);
  EXPECT_EQ(widget->header()->height(), 240 + 60);
  EXPECT_GE(image->height(), 240 + 60 - 24);
  auto* blur = qobject_cast<QGraphicsBlurEffect*>(image->graphicsEffect());
  ASSERT_TRUE(blur);
  EXPECT_DOUBLE_EQ(blur->blurRadius(), 12);
  settle();
  // The sheet moves down by the stretch while the scroll bar stays at 0: a stretch changes the
  // layout, not the scroll position.
  EXPECT_EQ(widget->sheet()->mapTo(widget, QPoint()).y(), sheetTop + 60);
  EXPECT_EQ(widget->scrollArea()->verticalScrollBar()->value(), 0);
  // It goes back once the wheel rests.
  ui->advance(std::chrono::milliseconds(300));
  settle();
  EXPECT_EQ(widget->stretch(), 0);
  EXPECT_EQ(widget->header()->height(), 240);
  // The blur effect is removed altogether, not merely set to a radius of 0.
  EXPECT_FALSE(image->graphicsEffect());
  // A drag down from the top stretches too, and the release lets go.
  QWidget* viewport = widget->scrollArea()->viewport();
  QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(100, 300));
  // In a Qt move event the changed button is none, while the held buttons still list the left one;
  // without that it would not count as a drag.
  QMouseEvent move(QEvent::MouseMove, QPointF(100, 400), viewport->mapToGlobal(QPointF(100, 400)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
  // The drag goes from y 300 to y 400, and half of these 100 pixels becomes the stretch.
  EXPECT_EQ(widget->stretch(), 50);
  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(100, 400));
  // The release takes effect at once; no time has to pass as it does after the wheel.
  EXPECT_EQ(widget->stretch(), 0);
  // Scrolled down, the wheel scrolls back instead.
  widget->scrollArea()->verticalScrollBar()->setValue(200);
  wheelUp(120);
  EXPECT_EQ(widget->stretch(), 0);
  EXPECT_LT(widget->scrollArea()->verticalScrollBar()->value(), 200);
}

TEST_F(DetailTest, FailingPictureAndScreenshots) {
  Trellan t;
  t.id = 42;
  t.title = QStringLiteral("Solar Dach");
  t.description = QStringLiteral("Strom vom eigenen Dach für das ganze Büro.");
  // The path is set but the server has nothing there. That differs from a programme without a
  // picture, which gets no image view at all.
  t.categoryImageUrl = QStringLiteral("/missing/none.png");
  t.state = TrellanState::public_;
  t.goal = QStringLiteral("30 % weniger Netzstrom");
  t.categoryTitle = QStringLiteral("Energie");
  t.targetGroupTitle = QStringLiteral("Alle");
  t.budget = TrellanNumber::real(12.5);
  t.company = Company{3, QStringLiteral("Acme")};
  t.createdBy = UserProfileSummary{7, QStringLiteral("Ada L")};
  t.createdAt = DateTime::utc(2024, 3, 5, 9, 7);
  t.currentWorkstep = WorkstepRef{1, QStringLiteral("Workshop")};
  // From here on the optional sections are filled too, so the page is built with effects, methods,
  // ideas, tasks and people together.
  PotentialEffect effect;
  effect.title = QStringLiteral("CO2");
  effect.rating = 3;
  effect.iconName = QStringLiteral("co2");
  effect.description = QStringLiteral("Weniger Ausstoß");
  t.potentialEffects = {effect};
  Method method;
  method.id = 2;
  method.title = QStringLiteral("Workshop");
  t.methods = {method};
  t.ideas = {TrellanIdeaSummary{7, QStringLiteral("Module aufs Carport"), 1}};
  t.tasks = {TrellanTaskSummary{8, QStringLiteral("Angebote einholen"), 2}};
  t.userProfiles = {UserProfileSummary{7, QStringLiteral("Ada L")},
                    UserProfileSummary{8, QStringLiteral("Bo K")}};
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    makeUi(700, 760, brightness);
    auto* widget = new TrellanDetailWidget(TrellanDetailData{std::make_shared<Trellan>(t)});
    showHome(widget);
    auto* image = widget->findChild<TrellanHeaderImage*>();
    // The image view exists as soon as a picture address is set, even before loading has finished.
    // It is checked first because the wait below uses it.
    ASSERT_TRUE(image && image->imageView());
    // Waits for the failed state itself, so a picture that unexpectedly loaded would fail the test
    // here.
    ASSERT_TRUE(test::waitUntil(
        [&] { return image->imageView()->state() == NetworkImageView::State::failed; }));
    EXPECT_TRUE(image->findChild<QWidget*>(QStringLiteral("box_image_not_supported")));
  }
}

}  // namespace
}  // namespace mervo::trellan::test_ui
