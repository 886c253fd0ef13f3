// The idea details against the module server: edit rule, header data, rows, links, chips,
// photos, tasks and which newly given idea replaces the shown one.
#include "support/ui/ui_fixture.h"
#include "trellan_ui_fixture.h"
#include "ui/kernel/snack_bar.h"
#include "ui/trellan/detail_data_row.h"
#include "ui/trellan/idea_details_presenter.h"
#include "ui/trellan/idea_details_widget.h"
#include "ui/trellan/modal_loading_overlay.h"
#include "ui/trellan/rounded_tile.h"
#include "ui/trellan/trellan_photo_grid.h"
#include "ui/trellan/trellan_routes.h"

#include <QLabel>

namespace mervo::trellan::test_ui {
namespace {

class IdeaDetailsTest : public TrellanUiTest {
 protected:
  void SetUp() override {
    TrellanUiTest::SetUp();
    signIn();
    makeUi(700, 800);
    // The programme list holds id 3 and nothing else. The tests rely on both sides of that: id 3
    // gets its title and picture from here, while ids 9 and 10 have to be looked up one by one.
    server.list("trellans") = {
        Json{{"id", 3}, {"title", "Solar"}, {"category", {{"image_url", "/media/solar.png"}}}}};
  }
  IdeaDetailsWidget* open(Idea idea) {
    details = new IdeaDetailsWidget(IdeaDetailData{std::make_shared<const Idea>(idea)});
    showHome(details);
    waitHeader();
    return details;
  }
  // Returns void because googletest's ASSERT macros need that; a failure here leaves this helper,
  // not the calling test. After the header load the settling lets the rows catch up, so tests read
  // rows() after this call.
  void waitHeader() {
    ASSERT_TRUE(test::waitUntil([&] { return !details->presenter()->loadingHeaderImage(); }));
    settle();
  }
  // Label → value of the rows shown now.
  std::map<QString, QString> rows() const {
    std::map<QString, QString> out;
    // Rows without a value are left out, so a test sees an absent key and not an empty text. Of
    // two rows with the same label the later one would win.
    for (DetailDataRow* row : details->sheet()->findChildren<DetailDataRow*>()) {
      if (row->data().hasValue()) out[row->data().label] = *row->data().value;
    }
    return out;
  }
  QStringList chips() const {
    QStringList out;
    for (QWidget* chip : details->sheet()->findChildren<QWidget*>(QStringLiteral("detailChip"))) {
      out << chip->accessibleName();
    }
    return out;
  }
  QPointer<IdeaDetailsWidget> details;
};

TEST_F(IdeaDetailsTest, EditButtonForDraftsAndWritableServerIdeas) {
  struct Case {
    IdeaState state;
    bool writable;
    bool edit;
  };
  // A local draft can be edited even without write permission; of the server ideas the one with
  // permission can, the one without cannot. Where editing is refused the button must be missing
  // altogether, not just disabled.
  const Case cases[] = {{IdeaState::local_, false, true},
                        {IdeaState::intern, true, true},
                        {IdeaState::public_, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    Idea idea{.id = 4, .title = QStringLiteral("Idee"), .ideaState = c.state};
    idea.hasWritePermissions = c.writable;
    open(idea);
    EXPECT_EQ(details->presenter()->_canEdit(), c.edit);
    EXPECT_EQ(details->editButton() != nullptr, c.edit);
    if (c.edit) {
      EXPECT_EQ(details->editButton()->toolTip(), QStringLiteral("Bearbeiten"));
    }
  }
}

TEST_F(IdeaDetailsTest, ProgrammeRowFollowsTheShownIdea) {
  open(Idea{.id = 1, .title = QStringLiteral("Mit"), .trellan = 3});
  EXPECT_EQ(rows()[QStringLiteral("Trellan")], QStringLiteral("Solar"));
  ASSERT_TRUE(details->presenter()->headerImageUrl());
  EXPECT_TRUE(details->presenter()->headerImageUrl()->endsWith(QStringLiteral("/media/solar.png")));

  // Another idea without programme: neither picture nor row stays.
  details->setData(IdeaDetailData{std::make_shared<const Idea>(Idea{.id = 2, .title = "Ohne"})});
  // setData starts another header load, so the wait is needed before the old picture and row can
  // be expected to be gone.
  waitHeader();
  EXPECT_FALSE(details->presenter()->headerImageUrl());
  EXPECT_FALSE(rows().count(QStringLiteral("Trellan")));

  // A programme missing from the list: "Trellan #" and the id; a tap opens it by id.
  server.trellans[9] = Json{{"id", 9}, {"title", "Neun"}};
  details->setData(
      IdeaDetailData{std::make_shared<const Idea>(Idea{.id = 5, .title = "X", .trellan = 9})});
  waitHeader();
  EXPECT_EQ(rows()[QStringLiteral("Trellan")], QStringLiteral("Trellan #9"));
  // Id 9 is missing from the list but known to the server by itself, so the page opens; id 10
  // further down is known nowhere, so the load fails and must leave a snack bar and no loading
  // overlay behind.
  details->_openTrellan(9);
  ASSERT_TRUE(
      test::waitUntil([&] { return ui->navigator.currentRouteName() == kTrellanDetailsRoute; }));
  ui->navigator.pop();
  settle();
  details->_openTrellan(10);
  ASSERT_TRUE(test::waitUntil([&] { return SnackBar::current() != nullptr; }));
  EXPECT_TRUE(SnackBar::current()->text().startsWith(
      QStringLiteral("Trellan konnte nicht geladen werden: ")));
  EXPECT_NE(ui->navigator.currentRouteName(), kModalLoadingOverlayRoute);
}

TEST_F(IdeaDetailsTest, RowsChipsPhotosAndTasks) {
  Idea idea{.id = 6,
            .title = QStringLiteral("  Zisterne  "),
            .status = IdeaStatus::active,
            .ideaState = IdeaState::intern,
            .originatingIdea = 2,
            .budget = TrellanNumber::integer(1500),
            .scaleEffectivity = 4};
  // One entry of each chip kind, checked as a single ordered list below: an effect shows its
  // rating in brackets, a barrier without title falls back to its id ("Barriere #12"), a supporter
  // shows its plain title.
  idea.potentialEffects = {PotentialEffect{.id = 1, .title = QStringLiteral("CO2"), .rating = 3}};
  idea.barriers = {Barrier{.id = 12}};
  idea.supporters = {Supporter{.id = 7, .title = QStringLiteral("Team")}};
  idea.images = {IdeaImage{.id = 1, .image = QStringLiteral("  ")}};
  idea.tasks = {Task{.title = QStringLiteral("Ohne Id"), .status = TaskStatus::planned},
                Task{.id = 77, .title = QStringLiteral("Mit Id"), .status = TaskStatus::done}};
  open(idea);
  const auto shown = rows();
  // The whole number 1500 is shown with two decimals. at() throws on a missing label, so a lost
  // row fails the test and is not mistaken for an empty value.
  EXPECT_EQ(shown.at(QStringLiteral("Budget")), QStringLiteral("1500.00 €"));
  EXPECT_EQ(shown.at(QStringLiteral("Status")), QStringLiteral("Aktiv"));
  EXPECT_EQ(shown.at(QStringLiteral("Sichtbarkeit")), QStringLiteral("Intern"));
  EXPECT_EQ(shown.at(QStringLiteral("Wirksamkeit")), QStringLiteral("4"));
  EXPECT_FALSE(shown.count(QStringLiteral("Machbarkeit")));
  EXPECT_EQ(shown.at(QStringLiteral("Ursprungsidee")), QStringLiteral("#2"));
  EXPECT_EQ(chips(), (QStringList{"CO2 (3)", "Barriere #12", "Team"}));
  auto* title = details->sheet()->findChild<QLabel*>(QStringLiteral("pageTitle"));
  ASSERT_TRUE(title);
  EXPECT_EQ(title->text(), QStringLiteral("Zisterne"));
  // The only image address is blank: no grid.
  EXPECT_FALSE(details->sheet()->findChild<TrellanPhotoGrid*>());
  QStringList hints;
  for (QLabel* hint : details->sheet()->findChildren<QLabel*>(QStringLiteral("hint"))) {
    hints << hint->text();
  }
  // Comparing the whole list also shows that no other section displays a hint: the photo hint is
  // the single one in the sheet.
  EXPECT_EQ(hints, QStringList{"Keine Fotos vorhanden."});
  // The task without id cannot be tapped; the other one's failing load shows the snack bar.
  const auto cards = details->sheet()->findChildren<RoundedTile*>(QStringLiteral("taskCard"));
  ASSERT_EQ(cards.size(), 2);
  EXPECT_FALSE(cards[0]->tappable());
  EXPECT_TRUE(cards[1]->tappable());
  cards[1]->tap();
  ASSERT_TRUE(test::waitUntil([&] { return SnackBar::current() != nullptr; }));
  EXPECT_TRUE(SnackBar::current()->text().startsWith(
      QStringLiteral("Aufgabe konnte nicht geladen werden: ")));
  settle();
  EXPECT_NE(ui->navigator.currentRouteName(), kModalLoadingOverlayRoute);

  // Only local photos: the grid with those.
  Idea local{.title = QStringLiteral("Entwurf"), .localGuid = QStringLiteral("g1")};
  // No file is written at this path; the grid still gets one cell for it.
  local.localPhotoPaths = {dir.filePath(QStringLiteral("a.jpg"))};
  open(local);
  auto* grid = details->sheet()->findChild<TrellanPhotoGrid*>();
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->cells().size(), 1u);
  EXPECT_EQ(rows().count(QStringLiteral("Trellan")), 0u);
  EXPECT_EQ(details->sheet()->findChild<QLabel*>(QStringLiteral("description"))->text(),
            QStringLiteral("Beschreibung fehlt."));
}

TEST_F(IdeaDetailsTest, NewIdeaReplacesTheShownOneByIdOrDraftGuid) {
  struct Case {
    Idea shown;
    Idea given;
    bool replaced;
  };
  // Two ideas count as the same when their ids are equal, or, with no id on either side, when
  // their draft guids are equal and set. Without id and guid nothing matches, so A gives way to B.
  // In the last case the equal guid g1 is not enough, since the shown idea has an id and the given
  // one has none.
  const Case cases[] = {
      {Idea{.id = 1, .title = "A"}, Idea{.id = 1, .title = "B"}, false},
      {Idea{.id = 1, .title = "A"}, Idea{.id = 2, .title = "B"}, true},
      {Idea{.title = "A", .localGuid = "g1"}, Idea{.title = "B", .localGuid = "g2"}, true},
      {Idea{.title = "A", .localGuid = "g1"}, Idea{.title = "B", .localGuid = "g1"}, false},
      {Idea{.title = "A"}, Idea{.title = "B"}, true},
      {Idea{.id = 1, .title = "A", .localGuid = "g1"}, Idea{.title = "B", .localGuid = "g1"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given.title.toStdString() + c.given.localGuid.toStdString());
    IdeaDetailsPresenter presenter(IdeaDetailData{std::make_shared<const Idea>(c.shown)});
    // The return value and the shown title have to agree: for an idea that counts as the same the
    // presenter keeps title A and ignores the new B.
    EXPECT_EQ(presenter.setData(IdeaDetailData{std::make_shared<const Idea>(c.given)}), c.replaced);
    EXPECT_EQ(presenter.idea()->title, c.replaced ? QStringLiteral("B") : QStringLiteral("A"));
  }
}

}  // namespace
}  // namespace mervo::trellan::test_ui
