// The ideas tab against the module server and a temporary account database for the drafts.
#include "database/providers/trellan_db_provider.h"
#include "support/store_fixture.h"
#include "support/ui/ui_fixture.h"
#include "trellan_ui_fixture.h"
#include "ui/kernel/snack_bar.h"
#include "ui/trellan/filter_search_sort_bar.h"
#include "ui/trellan/idea_list_presenter.h"
#include "ui/trellan/idea_list_widget.h"
#include "ui/trellan/refreshable_scroll_area.h"
#include "ui/trellan/trellan_detail_header_widgets.h"
#include "ui/trellan/trellan_list_notifiers.h"

#include <QLabel>
#include <QMenu>
#include <QWidgetAction>

namespace mervo::trellan::test_ui {
namespace {

// Id of the signed-in user. An idea whose created_by id is 5 counts as the user's own, and one
// listing 5 in user_profiles as assigned; the tests use id 9 for somebody else.
constexpr qint64 kMe = 5;

// Builds one server idea. The entries of extra are written last, so a key given there replaces the
// basic one of the same name.
Json serverIdea(qint64 id, const char* title, int status, int state, Json extra = Json::object()) {
  Json idea{{"id", id}, {"title", title}, {"status", status}, {"state", state}};
  for (auto& [key, value] : extra.items()) idea[key] = value;
  return idea;
}

// Shared set-up for the tests of the list: a signed-in user, an open account database for the
// drafts and a list widget whose selections are recorded. A test fills the server and saves drafts
// first, then calls open(); whatever it changes afterwards needs a refresh or a notification
// followed by finishLoad().
class IdeaListTest : public TrellanUiTest {
 protected:
  void SetUp() override {
    TrellanUiTest::SetUp();
    signIn();
    TrellanUser user;
    user.id = kMe;
    user.firstName = QStringLiteral("Ada");
    TrellanAuthState::instance().setUser(user);
    ASSERT_TRUE(env.openCurrentAccount(test::newAccountGuid()));
    makeUi(460, 760);
  }
  // Takes the idea by value so that a missing guid can be filled in. The guid comes from the
  // title, for example "g-Entwurf neu", so two drafts in one test need different titles unless the
  // second is meant to take the place of the first.
  void saveDraft(Idea idea) {
    if (idea.localGuid.isEmpty()) idea.localGuid = QStringLiteral("g-") + idea.title;
    ASSERT_TRUE(*test::runTask(TrellanDbProvider::instance().saveIdea(idea)));
  }
  // Shows a new list and waits for its first load. Each idea the list opens successfully is
  // appended to selected, which is never cleared within a test, so tests compare its running size.
  IdeaListWidget* open() {
    list = new IdeaListWidget([this](IdeaDetailData data) { selected.push_back(data); });
    showHome(list);
    finishLoad();
    return list;
  }
  // Advances the UI clock, waits for the presenter to stop loading and then lets the widgets catch
  // up. A timeout fails the test but leaves only this helper, skipping settle(), so the caller
  // still runs on.
  void finishLoad() {
    ui->advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(test::waitUntil([&] { return !list->presenter()->loading(); }));
    settle();
  }
  // Reads shownItems(), the ideas left after filter and search in their sorted order. Tests that
  // care about the loaded order read items() instead.
  QStringList titles() const {
    QStringList out;
    for (const IdeaPtr& idea : list->presenter()->shownItems()) out << idea->title;
    return out;
  }

  test::StoreEnvironment env;
  // A QPointer turns null when the widget is deleted, so a list that went away with its window
  // leaves no dangling pointer here.
  QPointer<IdeaListWidget> list;
  std::vector<IdeaDetailData> selected;
};

TEST_F(IdeaListTest, DraftsComeFirstAndHideTheirServerVersion) {
  // Listed oldest first on purpose: the expected order puts March before January, so the test
  // passes only if the list really sorts, newest first.
  server.list("ideas") = {
      serverIdea(7, "Server sieben", 1, 1, {{"created_at", "2024-01-01T10:00:00Z"}}),
      serverIdea(8, "Server acht", 1, 1, {{"created_at", "2024-03-01T10:00:00Z"}})};
  // The single idea has another title than both its list entry and the later draft, which shows
  // where an opened idea came from. Idea 8 gets no such entry, and the last open below fails
  // because of that.
  server.ideas[7] = serverIdea(7, "Sieben vom Server", 1, 1);
  // No drafts: the server's list, sorted by creation.
  open();
  EXPECT_EQ(titles(), (QStringList{"Server acht", "Server sieben"}));
  EXPECT_EQ(list->presenter()->view(), FilteredListPresenter::View::listing);

  // The two drafts differ in their id: the first carries server id 7, the second has none. Two
  // drafts and two server ideas, less the hidden idea 7, make the three cards expected below.
  saveDraft(Idea{.id = 7, .title = QStringLiteral("Entwurf sieben")});
  saveDraft(Idea{.title = QStringLiteral("Entwurf neu")});
  // The drafts were saved after the first load, so the list has to load again before it can show
  // them.
  list->presenter()->_refresh();
  finishLoad();
  // Drafts first in store order; server idea 7 hidden by the draft with its id.
  QStringList loaded;
  for (const IdeaPtr& idea : list->presenter()->items()) loaded << idea->title;
  EXPECT_EQ(loaded, (QStringList{"Entwurf sieben", "Entwurf neu", "Server acht"}));
  ASSERT_EQ(list->cards().size(), 3);

  // A tap on the draft with id 7 opens the server's idea 7.
  const std::vector<IdeaPtr> ideas = list->presenter()->items();
  // Works on a copy of the items, so the indexes 0, 1 and 2 keep meaning the same ideas through
  // all three opens.
  list->presenter()->_openIdeaDetailsWithOverlay(ideas[0], list);
  ASSERT_TRUE(test::waitUntil([&] { return !list->presenter()->opening(); }));
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0].idea->title, QStringLiteral("Sieben vom Server"));

  // The draft without id opens as it is, without a request.
  const auto before = server.calls().size();
  list->presenter()->_openIdeaDetailsWithOverlay(ideas[1], list);
  ASSERT_TRUE(test::waitUntil([&] { return !list->presenter()->opening(); }));
  ASSERT_EQ(selected.size(), 2u);
  // Compares the pointers, not the contents: the very object from the list must be handed on, not
  // a reloaded or copied one.
  EXPECT_EQ(selected[1].idea.get(), ideas[1].get());
  EXPECT_EQ(server.calls().size(), before);

  // A failing open shows the snack bar and selects nothing.
  list->presenter()->_openIdeaDetailsWithOverlay(ideas[2], list);  // the server has no idea 8
  ASSERT_TRUE(test::waitUntil([&] { return !list->presenter()->opening(); }));
  ASSERT_TRUE(SnackBar::current());
  EXPECT_TRUE(
      SnackBar::current()->text().startsWith(QStringLiteral("Idee konnte nicht geladen werden: ")));
  EXPECT_EQ(selected.size(), 2u);
}

// Runs twice, with programme 3 in the server's list and without it. The draft stores only the
// programme's id, so its image address has to come from that list.
TEST_F(IdeaListTest, DraftTakesItsProgrammesImageWhenTheListHasIt) {
  struct Case {
    bool programmeListed;
  };
  const Case cases[] = {{true}, {false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.programmeListed);
    // Each pass needs a new window and empty caches; otherwise the programme loaded in the first
    // pass could still supply the image in the second, which expects none.
    makeUi(460, 760);
    TrellanService::clearCaches();
    server.list("trellans").clear();
    if (c.programmeListed) {
      server.list("trellans") = {
          Json{{"id", 3}, {"title", "Solar"}, {"category", {{"image_url", "/media/solar.png"}}}}};
    }
    // Both passes save the same title and so the same guid into the same database. The single item
    // expected below holds in the second pass because the draft is replaced, not added again.
    saveDraft(Idea{.title = QStringLiteral("Entwurf"), .trellan = 3});
    open();
    ASSERT_EQ(list->presenter()->items().size(), 1u);
    const QString url = list->presenter()->items()[0]->trellanCategoryImageUrl;
    // One comparison covers both passes: the address must end in the image path exactly when the
    // programme is listed. Only the end is checked, as the server gives a relative path.
    EXPECT_TRUE(url.endsWith(QStringLiteral("/media/solar.png")) == c.programmeListed)
        << url.toStdString();
    auto* image = list->cards()[0]->findChild<TrellanHeaderImage*>();
    ASSERT_TRUE(image);
    // The header widget is there in both passes; only the image view inside it depends on the
    // address.
    EXPECT_EQ(image->imageView() != nullptr, c.programmeListed);
  }
}

// Adds a fixed set of seven ideas, six from the server and one draft, that mixes ownership,
// status, state, budget and change date. The expected titles in the filter, search and sort tests
// all follow from this set, so a change to one idea can touch each of them.
class IdeaListContentTest : public IdeaListTest {
 protected:
  void SetUp() override {
    IdeaListTest::SetUp();
    const Json mine{{"created_by", {{"id", kMe}, {"display_name", "Ada"}}}};
    const Json assigned{{"created_by", {{"id", 9}}}, {"user_profiles", {kMe}}};
    const Json other{{"created_by", {{"id", 9}}}};
    // Copies base before adding to it, so that mine, assigned and other can be reused for several
    // ideas.
    auto with = [](Json base, Json more) {
      for (auto& [key, value] : more.items()) base[key] = value;
      return base;
    };
    // Status 1 is found under "Aktiv", 2 under "Geparkt" and 3 is obsolete; state 2 is found under
    // "Öffentlich". Idea 5 spells its title with "ue" but has "GRÜNE" in its description, so
    // either spelling finds it.
    server.list("ideas") = {
        serverIdea(1, "Eigene aktiv Grün", 1, 2,
                   with(mine, {{"budget", 20}, {"updated_at", "2024-02-01T00:00:00Z"}})),
        serverIdea(2, "Eigene geparkt", 2, 1, with(mine, {{"updated_at", "2024-05-01T00:00:00Z"}})),
        serverIdea(3, "Zugewiesen aktiv", 1, 1, with(assigned, {{"budget", 500}})),
        serverIdea(4, "Fremd obsolet", 3, 2, with(other, {{"budget", 500.5}})),
        serverIdea(5, "Fremd aktiv gruen", 1, 2,
                   with(other, {{"budget", 20}, {"description", "über GRÜNE Dächer"}})),
        serverIdea(6, "Fremd ohne", 2, 1, other),
    };
    // Saved before open() so that the first load already includes it. It names no creator, yet the
    // tests expect it among the user's own ideas.
    saveDraft(Idea{.title = QStringLiteral("Entwurf"),
                   .status = IdeaStatus::active,
                   .budget = TrellanNumber::integer(1)});
    open();
  }
  // Resets first because _toggleFilter flips an entry: a filter left on by the previous case would
  // be switched off instead of on.
  void useFilters(const QStringList& filters) {
    list->presenter()->resetFilters();
    for (const QString& filter : filters) list->presenter()->_toggleFilter(filter);
  }
};

// Filters of one group widen the result and different groups narrow it. "Nur meine" gives the
// draft and ideas 1 and 2, and "Aktiv" then drops the parked idea 2. In the last case only idea 3
// is both internal and assigned, and as it is active, "Geparkt" leaves nothing.
TEST_F(IdeaListContentTest, FiltersCombineByGroup) {
  struct Case {
    QStringList filters;
    QStringList titles;
  };
  const Case cases[] = {
      {{"Nur meine", "Aktiv"}, {"Entwurf", "Eigene aktiv Grün"}},
      {{"Nur meine", "Mir zugewiesene"},
       {"Entwurf", "Eigene aktiv Grün", "Eigene geparkt", "Zugewiesen aktiv"}},
      // Any status entry hides the obsolete idea.
      {{"Aktiv", "Geparkt"},
       {"Entwurf", "Eigene aktiv Grün", "Eigene geparkt", "Zugewiesen aktiv", "Fremd aktiv gruen",
        "Fremd ohne"}},
      {{"Lokale", "Öffentlich"},
       {"Entwurf", "Eigene aktiv Grün", "Fremd obsolet", "Fremd aktiv gruen"}},
      {{"Intern", "Mir zugewiesene", "Geparkt"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filters.join(QStringLiteral(", ")).toStdString());
    useFilters(c.filters);
    QStringList shown = titles();
    QStringList expected = c.titles;
    // Both lists are sorted because this test is about which ideas remain; their order is checked
    // in SortsInsideOwnershipRanks.
    shown.sort();
    expected.sort();
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(list->bar()->filterButton()->text(),
              QStringLiteral("Filter (%1)").arg(c.filters.size()));
  }
  // A filter matching nothing, with no search: its own text.
  settle();
  // Relies on the last case of the table, whose filters are still on and match nothing. A case
  // added after it would change what is checked from here on, including the enabled reset entry.
  EXPECT_TRUE(list->emptyResultLabel()->isVisibleTo(list));
  EXPECT_EQ(list->emptyResultLabel()->text(), QStringLiteral("Keine Ideen für diesen Filter"));
  // The menu: the reset entry enabled while a filter is active, then the groups.
  QStringList menu;
  for (QAction* action : list->bar()->filterMenu()->actions()) {
    // Headings are widget actions, while the entries that can be chosen are plain actions, for
    // which the cast gives null. The "# " prefix keeps the two apart in the collected texts.
    if (auto* heading = qobject_cast<QWidgetAction*>(action)) {
      menu << QStringLiteral("# ") + heading->text();
      // Drawn as the small semi-bold heading in the hint colour, not as a bare line.
      auto* label = qobject_cast<QLabel*>(heading->defaultWidget());
      ASSERT_TRUE(label);
      EXPECT_EQ(label->text(), heading->text());
      EXPECT_EQ(label->font().weight(), QFont::DemiBold);
    } else if (!action->isSeparator()) {
      menu << action->text();
      EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
    }
  }
  EXPECT_EQ(menu.first(), QStringLiteral("Zurücksetzen"));
  EXPECT_TRUE(list->bar()->filterMenu()->actions().first()->isEnabled());
  EXPECT_TRUE(menu.contains(QStringLiteral("# Status")));
  // Obsolete ideas have no entry of their own, so they appear only while no status filter is on.
  EXPECT_FALSE(menu.contains(QStringLiteral("Obsolet")));
  list->bar()->filterMenu()->actions().first()->trigger();
  EXPECT_TRUE(list->presenter()->_activeFilters.isEmpty());
}

// Search looks at title and description, ignoring case but keeping "ü", "u" and "ue" apart. "grün
// " with its trailing space finds nothing, since idea 1 ends right after the word and idea 5 goes
// on with an "E"; trimmed, it would find both.
TEST_F(IdeaListContentTest, SearchFoldsCaseButNotUmlauts) {
  struct Case {
    const char* query;
    QStringList titles;
  };
  const Case cases[] = {
      {"GRÜN", {"Eigene aktiv Grün", "Fremd aktiv gruen"}},  // the second by its description
      {"gruen", {"Fremd aktiv gruen"}},
      {"grun", {}},
      {"grün ", {}},  // not trimmed
      {"",
       {"Entwurf", "Eigene aktiv Grün", "Eigene geparkt", "Zugewiesen aktiv", "Fremd obsolet",
        "Fremd aktiv gruen", "Fremd ohne"}},
  };
  list->presenter()->setSort(QStringLiteral("Budget"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    list->presenter()->setSearchQuery(QString::fromUtf8(c.query));
    QStringList shown = titles();
    QStringList expected = c.titles;
    shown.sort();
    expected.sort();
    EXPECT_EQ(shown, expected);
  }
  list->presenter()->setSearchQuery(QStringLiteral("xyz"));
  settle();
  EXPECT_EQ(list->emptyResultLabel()->text(), QStringLiteral("Keine Treffer für „xyz\""));
  EXPECT_TRUE(list->cards().isEmpty());
}

// Ownership outweighs the sort value. By budget the own ideas run 20, 1, 0, then comes the
// assigned one with 500, then the others with 500.5, 20 and 0, so 500.5 stands below the draft's
// 1.
TEST_F(IdeaListContentTest, SortsInsideOwnershipRanks) {
  struct Case {
    const char* sort;
    QStringList titles;
  };
  const Case cases[] = {
      // Own (the draft too), then assigned, then the rest; a missing budget counts as 0.
      {"Budget",
       {"Eigene aktiv Grün", "Entwurf", "Eigene geparkt", "Zugewiesen aktiv", "Fremd obsolet",
        "Fremd aktiv gruen", "Fremd ohne"}},
      // Without a change date an idea comes last in its rank.
      {"Geändert am",
       {"Eigene geparkt", "Eigene aktiv Grün", "Entwurf", "Zugewiesen aktiv", "Fremd obsolet",
        "Fremd aktiv gruen", "Fremd ohne"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sort);
    list->presenter()->setSort(QString::fromUtf8(c.sort));
    const QStringList shown = titles();
    // The first four places are the three own ideas and the assigned one, whose order is fixed
    // under both sorts.
    EXPECT_EQ(shown.mid(0, 4), c.titles.mid(0, 4));
    // Ties among the others' ideas keep no particular order without change dates.
    if (QString::fromUtf8(c.sort) == QStringLiteral("Budget")) {
      EXPECT_EQ(shown, c.titles);
    }
  }
  // The stripe: primary for own ideas, light green for assigned ones, none for the rest.
  list->presenter()->setSort(QStringLiteral("Budget"));
  settle();
  const QList<QWidget*> cards = list->cards();
  ASSERT_EQ(cards.size(), 7);
  // The stripe's accessible name carries its colour as #aarrggbb text. A card without a stripe
  // gives an empty string.
  auto stripe = [](QWidget* card) {
    auto* found = card->findChild<QWidget*>(QStringLiteral("cardStripe"));
    return found ? found->accessibleName() : QString();
  };
  const MervoTheme theme = PlatformTheme::instance().themeOf(list);
  // The indexes follow the budget order: cards 0 to 2 are own, 3 is assigned and 4 to 6 belong to
  // others.
  EXPECT_EQ(stripe(cards[0]), theme.schemePrimary.name(QColor::HexArgb));
  EXPECT_EQ(stripe(cards[3]), QStringLiteral("#ff8bc34a"));
  EXPECT_EQ(stripe(cards[6]), QString());
  EXPECT_EQ(IdeaListWidget::statusColor(IdeaStatus::obsolete), QColor::fromRgba(0xFFF44336));
}

// With no account left the load fails, and the list shows only the error, without add button, bar
// or empty view. Once an account is open again, a notification alone makes the same widget load
// and recover.
TEST_F(IdeaListTest, FailedLoadOffersNothingUntilANotification) {
  env.accounts.clear();
  open();
  EXPECT_EQ(list->presenter()->view(), FilteredListPresenter::View::failed);
  EXPECT_TRUE(list->failureLabel()->isVisibleTo(list));
  EXPECT_TRUE(list->failureLabel()->text().startsWith(QStringLiteral("Fehler: ")));
  EXPECT_FALSE(list->addButton());
  EXPECT_FALSE(list->bar()->isVisibleTo(list));
  EXPECT_FALSE(list->emptyView()->isVisibleTo(list));

  ASSERT_TRUE(env.openCurrentAccount(test::newAccountGuid()));
  server.list("ideas") = {serverIdea(1, "Wieder da", 1, 1)};
  IdeaListNotifier::instance().notify();
  finishLoad();
  EXPECT_EQ(titles(), QStringList{"Wieder da"});
  EXPECT_TRUE(list->addButton());
  EXPECT_TRUE(list->bar()->isVisibleTo(list));
}

// Checks the empty list first, then a filled one in both brightnesses. The empty view and the add
// button show together, while the bar stays hidden as there is nothing to filter.
TEST_F(IdeaListTest, EmptyListAndScreenshots) {
  open();
  EXPECT_EQ(list->presenter()->view(), FilteredListPresenter::View::empty);
  ASSERT_TRUE(list->addButton());
  EXPECT_TRUE(list->emptyView()->isVisibleTo(list));
  EXPECT_FALSE(list->bar()->isVisibleTo(list));

  server.list("ideas") = {
      serverIdea(1, "Regenwasser im Garten sammeln und für die Bewässerung nutzen", 1, 2,
                 {{"created_by", {{"id", kMe}}}, {"description", "Zisterne am Bürogebäude"}}),
      serverIdea(2, "Fahrradständer", 2, 1,
                 {{"created_by", {{"id", 9}}}, {"user_profiles", {kMe}}}),
      serverIdea(3, "Papierlos drucken", 3, 2, {{"created_by", {{"id", 9}}}})};
  saveDraft(Idea{.title = QStringLiteral("Solardach für die Kantine"),
                 .description = QStringLiteral("Ein Entwurf"),
                 .status = IdeaStatus::active});
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    makeUi(460, 760, brightness);
    // Without this the new list could be built from answers kept from an earlier load.
    TrellanService::clearCaches();
    open();
    // Three server ideas and the draft; the obsolete one counts too, because no status filter is
    // on.
    ASSERT_EQ(list->cards().size(), 4);
    // QRect::bottomRight() is the last pixel inside the rectangle, so 21 here means a margin of 20
    // pixels: in a list 460 wide the button's last column is 439, leaving columns 440 to 459 free.
    EXPECT_EQ(list->addButton()->geometry().bottomRight(),
              QPoint(list->width() - 21, list->height() - 21));
  }
}

}  // namespace
}  // namespace mervo::trellan::test_ui
