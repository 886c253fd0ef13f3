// Screenshots of the module's tabs and details over the realistic module data, both themes.
#include "trellan_shots_fixture.h"
#include "ui/kernel/snack_bar.h"
#include "ui/trellan/add_idea_presenter.h"
#include "ui/trellan/add_idea_widget.h"
#include "ui/trellan/filter_search_sort_bar.h"
#include "ui/trellan/idea_details_presenter.h"
#include "ui/trellan/idea_details_widget.h"
#include "ui/trellan/idea_list_presenter.h"
#include "ui/trellan/idea_list_widget.h"
#include "ui/trellan/modal_loading_overlay.h"
#include "ui/trellan/network_image_view.h"
#include "ui/trellan/rounded_tile.h"
#include "ui/trellan/task_details_presenter.h"
#include "ui/trellan/task_details_widget.h"
#include "ui/trellan/task_list_presenter.h"
#include "ui/trellan/task_list_widget.h"
#include "ui/trellan/trellan_detail_widget.h"
#include "ui/trellan/trellan_home_presenter.h"
#include "ui/trellan/trellan_home_widget.h"
#include "ui/trellan/trellan_list_presenter.h"
#include "ui/trellan/trellan_list_widget.h"
#include "ui/trellan/trellan_photo_grid.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <cstdlib>

namespace mervo::trellan::test_ui {
namespace {

// Every picture under `root` has come or failed.
bool picturesSettled(QWidget* root) {
  // Looks through the whole tree below `root`, but sees just the views that exist now. With none
  // there yet the answer is true at once, so callers wait for the content first and for the
  // pictures second.
  for (auto* view : root->findChildren<NetworkImageView*>()) {
    // A failed picture counts as settled, which keeps a missing one from holding up the wait.
    // Whether the pictures really came needs a check of its own.
    if (view->state() == NetworkImageView::State::loading) return false;
  }
  return true;
}

// Shared steps for the tests below, which mostly go the same way: build a window in the wanted
// theme, show a widget, wait for its data, then for its pictures, and call settle() before the
// shot.
class ScreensShotsTest : public TrellanShotsTest {
 protected:
  // The first programme's details, fetched as a tap on it would, with their pictures in.
  TrellanDetailWidget* openProgramme(Brightness brightness) {
    // value_or() folds a load without a result into a null pointer, so one test below covers both
    // that and an empty answer.
    const TrellanPtr programme =
        test::runTask(TrellanService().loadTrellanById(1)).value_or(nullptr);
    // ASSERT_* works only in functions that return void, so a failure is passed on as nullptr here
    // and the calling test asserts on the pointer.
    if (!programme) return nullptr;
    makeUi(700, 760, brightness);
    auto* widget = new TrellanDetailWidget(TrellanDetailData{programme});
    showHome(widget);
    if (!test::waitUntil([&] { return picturesSettled(widget); })) return nullptr;
    settle();
    return widget;
  }
  // Waits for the list tab's 100 ms debounce and its load.
  template <typename List>
  void finishListLoad(List* list) {
    // Moves the time past the debounce first; the wait for the end of loading makes sense only
    // once the load has been started.
    ui->advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(test::waitUntil([&] { return !list->presenter()->loading(); }));
    // Comes after the load, because the cards bring the picture views with them. A failed ASSERT
    // in this helper ends the helper, not the test that called it.
    ASSERT_TRUE(test::waitUntil([&] { return picturesSettled(list); }));
    settle();
  }
};

TEST_F(ScreensShotsTest, HomeAndProgrammes) {
  for (const Brightness brightness : kBothThemes) {
    makeUi(420, 760, brightness);
    // The caches outlive a window. Without this the second theme could show what the first one
    // loaded instead of asking the server.
    TrellanService::clearCaches();
    auto* home = new TrellanHomeWidget();
    showHome(home);
    ASSERT_TRUE(test::waitUntil([&] { return !home->presenter()->loading(); }));
    settle();
    EXPECT_TRUE(shownTexts(home).contains(QStringLiteral("Grünwerk Logistik GmbH")));
    shootWindow(QStringLiteral("home"));

    makeUi(420, 760, brightness);
    auto* list = new TrellanListWidget([](TrellanDetailData) {});
    showHome(list);
    // Waits for the listing view and not just for the end of loading, so a load that fails or
    // finds nothing stops the test here instead of being photographed.
    ASSERT_TRUE(test::waitUntil(
        [&] { return list->presenter()->view() == TrellanListPresenter::View::listing; }));
    ASSERT_TRUE(test::waitUntil([&] { return picturesSettled(list); }));
    settle();
    ASSERT_EQ(list->cards().size(), 3);
    const QStringList texts = shownTexts(list);
    EXPECT_TRUE(texts.contains(QStringLiteral("Energie sparen im Büro")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Mobilität 2030")));
    // picturesSettled() also accepts failures, so this is the check that no card fell back to the
    // static picture.
    EXPECT_TRUE(list->findChildren<QWidget*>(QStringLiteral("staticImageFallback")).isEmpty());
    shootWindow(QStringLiteral("list"));
  }
}

TEST_F(ScreensShotsTest, ProgrammeDetailsTopAndRows) {
  for (const Brightness brightness : kBothThemes) {
    TrellanDetailWidget* widget = openProgramme(brightness);
    ASSERT_TRUE(widget);
    EXPECT_TRUE(shownTexts(widget).contains(QStringLiteral("Energie sparen im Büro")));
    shoot(widget, QStringLiteral("details"));
    // Scrolled to its data rows: id, visibility and goal among them.
    QScrollBar* bar = widget->scrollArea()->verticalScrollBar();
    // Half of the scroll range brings the data rows into view; the position follows the content's
    // height instead of being a fixed number of pixels.
    bar->setValue(bar->maximum() / 2);
    settle();
    // Reads the texts of the sheet alone, so a text in the header cannot satisfy the checks.
    const QStringList texts = shownTexts(widget->sheet());
    for (const char* label : {"Trellan-ID", "Sichtbarkeit", "Ziel"}) {
      EXPECT_TRUE(texts.contains(QString::fromUtf8(label))) << label;
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("20 % weniger Strom und Wärme bis Dezember 2024")));
    shoot(widget, QStringLiteral("details_rows"));
  }
}

TEST_F(ScreensShotsTest, IdeaListWithADraft) {
  // Saved once, before the loop: the draft has to survive clearCaches() and show up in both
  // themes.
  saveRealisticDraft();
  for (const Brightness brightness : kBothThemes) {
    makeUi(460, 760, brightness);
    TrellanService::clearCaches();
    auto* list = new IdeaListWidget([](IdeaDetailData) {});
    showHome(list);
    finishListLoad(list);
    // Six ideas from the server and the one local draft.
    ASSERT_EQ(list->cards().size(), 7);
    EXPECT_TRUE(list->bar()->isVisibleTo(list));
    const QStringList texts = shownTexts(list);
    // "Fahrradständer überdachen" is in none of the seeded ideas, so it must come from the draft.
    for (const char* shown : {"Bewegungsmelder in den Fluren", "Fahrradständer überdachen",
                              "Lokaler Entwurf", "Obsolet"}) {
      EXPECT_TRUE(texts.contains(QString::fromUtf8(shown))) << shown;
    }
    EXPECT_EQ(list->bar()->sortBox()->currentText(), QStringLiteral("Erstellt am"));
    shootWindow(QStringLiteral("idea_list"));
  }
}

TEST_F(ScreensShotsTest, IdeaDetailsWithPhotosAndTasks) {
  // Loaded once and shared by both themes; what changes in each round is the window and the
  // widget.
  const IdeaPtr idea =
      test::runTask(TrellanService().loadIdeaById(kRealisticPhotoIdea)).value_or(nullptr);
  ASSERT_TRUE(idea);
  for (const Brightness brightness : kBothThemes) {
    makeUi(700, 800, brightness);
    auto* details = new IdeaDetailsWidget(IdeaDetailData{idea});
    showHome(details);
    // The header picture has its own loading flag in the presenter, so it is waited for separately
    // from the picture views.
    ASSERT_TRUE(test::waitUntil([&] { return !details->presenter()->loadingHeaderImage(); }));
    ASSERT_TRUE(test::waitUntil([&] { return picturesSettled(details); }));
    settle();
    EXPECT_TRUE(shownTexts(details).contains(QStringLiteral("Bewegungsmelder in den Fluren")));
    // The pointer is checked before its use, as the button may be absent. The seeded idea grants
    // write permission, and the test expects the button for it.
    EXPECT_TRUE(details->editButton() && details->editButton()->isVisibleTo(details));
    shoot(details, QStringLiteral("idea_details"));
    // The tasks and photos are checked at the end of the page. The range is read after settle(),
    // when the pictures are in and the height is final.
    QScrollBar* bar = details->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    settle();
    EXPECT_TRUE(shownTexts(details->sheet())
                    .contains(QStringLiteral("Angebote für Bewegungsmelder einholen")));
    // The three photos, each a whole square tile.
    auto* grid = details->sheet()->findChild<TrellanPhotoGrid*>();
    ASSERT_TRUE(grid);
    const QList<QWidget*> photos = grid->findChildren<QWidget*>(QStringLiteral("networkPhoto"));
    EXPECT_EQ(photos.size(), 3);
    for (QWidget* photo : photos) {
      // One pixel of difference is allowed between width and height.
      EXPECT_NEAR(photo->width(), photo->height(), 1);
      // geometry() is in the parent's coordinates and rect() in the grid's own, so the comparison
      // holds as long as the tiles are direct children of the grid.
      EXPECT_TRUE(grid->rect().contains(photo->geometry()));
      EXPECT_GE(grid->height(), photo->geometry().bottom());
    }
    shoot(details, QStringLiteral("idea_details_end"));
  }
}

TEST_F(ScreensShotsTest, TaskListAndDetails) {
  // Task 302 is open and has the signed-in profile 7 among its users; the check of the complete
  // button further down relies on this record.
  const TaskPtr task =
      test::runTask(TrellanService().loadTaskById(kRealisticBusyTask)).value_or(nullptr);
  ASSERT_TRUE(task);
  for (const Brightness brightness : kBothThemes) {
    makeUi(460, 760, brightness);
    TrellanService::clearCaches();
    auto* list = new TaskListWidget([](TaskDetailData) {});
    showHome(list);
    finishListLoad(list);
    // The number of tasks in the seeded data; a task added there changes it.
    ASSERT_EQ(list->cards().size(), 5);
    EXPECT_TRUE(shownTexts(list).contains(QStringLiteral("Zählerstände erfassen")));
    shootWindow(QStringLiteral("task_list"));

    makeUi(700, 800, brightness);
    auto* details = new TaskDetailsWidget(TaskDetailData{task});
    showHome(details);
    ASSERT_TRUE(test::waitUntil([&] { return picturesSettled(details); }));
    settle();
    EXPECT_TRUE(details->completeButton() && details->completeButton()->isVisibleTo(details));
    EXPECT_TRUE(shownTexts(details).contains(QStringLiteral("Zählerstände erfassen")));
    shoot(details, QStringLiteral("task_details"));
  }
}

TEST_F(ScreensShotsTest, ProgrammeListEmptyAndSavedIdea) {
  for (const Brightness brightness : kBothThemes) {
    makeUi(420, 760, brightness);
    TrellanService::clearCaches();
    // A real copy, not a reference: clear() on the next line would otherwise empty it too, and the
    // list could not be put back.
    const std::vector<Json> programmes = server.list("trellans");
    server.list("trellans").clear();
    auto* list = new TrellanListWidget([](TrellanDetailData) {});
    showHome(list);
    ASSERT_TRUE(test::waitUntil(
        [&] { return list->presenter()->view() == TrellanListPresenter::View::empty; }));
    settle();
    EXPECT_TRUE(shownTexts(list).contains(QStringLiteral("Keine Trellans vorhanden")));
    shootWindow(QStringLiteral("list_empty"));

    makeUi(420, 760, brightness);
    TrellanService::clearCaches();
    // Has to be back before the new widget loads. The caches are cleared just above, so the empty
    // answer of the first half cannot be shown again.
    server.list("trellans") = programmes;
    list = new TrellanListWidget([](TrellanDetailData) {});
    showHome(list);
    ASSERT_TRUE(test::waitUntil(
        [&] { return list->presenter()->view() == TrellanListPresenter::View::listing; }));
    ASSERT_TRUE(test::waitUntil([&] { return picturesSettled(list); }));
    // Opens the form for the first programme of the list, with the list as the place the result
    // returns to.
    list->presenter()->openIdeaForm(list->presenter()->_filter().front(), list);
    settle();
    // While another page is on top the cast gives null and the condition is simply false, so one
    // wait covers both the form's arrival and its loading.
    ASSERT_TRUE(test::waitUntil([&] {
      auto* form = qobject_cast<AddIdeaWidget*>(ui->navigator.currentWidget());
      return form && !form->presenter()->_loading;
    }));
    // Closes the form with the result true instead of filling it in. The list must take that as a
    // saved idea and show the message; no idea is sent from here.
    ui->navigator.pop(QVariant(true));
    settle();
    ASSERT_TRUE(SnackBar::current());
    EXPECT_EQ(SnackBar::current()->text(), QStringLiteral("Idee gespeichert"));
    shootWindow(QStringLiteral("list_idea_saved"));
    // SnackBar::current() does not belong to a window, so the message is removed here, or the next
    // theme could find the old one.
    SnackBar::hideCurrent();
  }
}

TEST_F(ScreensShotsTest, IdeaListEmptySearchFilterAndMenu) {
  for (const Brightness brightness : kBothThemes) {
    makeUi(460, 760, brightness);
    TrellanService::clearCaches();
    const std::vector<Json> ideas = server.list("ideas");
    // The list is emptied for the first half alone; the copy goes back before the second window is
    // built.
    server.list("ideas").clear();
    auto* list = new IdeaListWidget([](IdeaDetailData) {});
    showHome(list);
    finishListLoad(list);
    EXPECT_TRUE(shownTexts(list).contains(QStringLiteral("Keine Ideen vorhanden")));
    // With no ideas there is nothing to search or sort, and the bar has to be hidden.
    // isVisibleTo() asks about the bar within the list, whatever the window's own state.
    EXPECT_FALSE(list->bar()->isVisibleTo(list));
    shootWindow(QStringLiteral("idea_list_empty"));
    server.list("ideas") = ideas;

    makeUi(460, 760, brightness);
    TrellanService::clearCaches();
    list = new IdeaListWidget([](IdeaDetailData) {});
    showHome(list);
    finishListLoad(list);
    FilterSearchSortBar* bar = list->bar();
    // Typing in the open search field narrows the list.
    bar->searchButton()->click();
    // Runs past the end of the switching animation, with 20 ms to spare, so that the field is in
    // place before keys are sent to it. The later switches wait in the same way.
    ui->advance(FilterSearchSortBar::kSwitchDuration + std::chrono::milliseconds(20));
    QTest::keyClicks(bar->searchField(), QStringLiteral("wasser"));
    settle();
    EXPECT_TRUE(bar->searchField()->isVisibleTo(list));
    EXPECT_GE(list->cards().size(), 1);
    EXPECT_LT(list->cards().size(), 7);
    shootWindow(QStringLiteral("idea_list_search_field"));
    // Closed, the search stays as a pill.
    QTest::keyClick(bar->searchField(), Qt::Key_Return);
    ui->advance(FilterSearchSortBar::kSwitchDuration + std::chrono::milliseconds(20));
    settle();
    EXPECT_TRUE(bar->searchPill()->isVisibleTo(list));
    shootWindow(QStringLiteral("idea_list_search_pill"));
    // A search that matches nothing.
    bar->pillClearButton()->click();
    settle();
    // The pill was cleared just before; otherwise the new word could meet the old "wasser", and
    // the message below would not name "Solarzaun" alone.
    bar->searchButton()->click();
    ui->advance(FilterSearchSortBar::kSwitchDuration + std::chrono::milliseconds(20));
    QTest::keyClicks(bar->searchField(), QStringLiteral("Solarzaun"));
    settle();
    EXPECT_TRUE(list->emptyResultLabel()->isVisibleTo(list));
    EXPECT_EQ(list->emptyResultLabel()->text(),
              QStringLiteral("Keine Treffer für \u201eSolarzaun\""));
    // The text stands in the middle of the list area, not under its top.
    const QRect area(list->list()->mapTo(list, QPoint()), list->list()->size());
    // Both rectangles are mapped into the list widget's coordinates first, since the label and the
    // list area may have different parents. Then the vertical centres may differ by at most 24
    // pixels.
    const QPoint middle =
        list->emptyResultLabel()->mapTo(list, list->emptyResultLabel()->rect().center());
    EXPECT_LE(std::abs(middle.y() - area.center().y()), 24)
        << middle.y() << " in " << area.top() << ".." << area.bottom();
    shootWindow(QStringLiteral("idea_list_no_match"));
    bar->closeButton()->click();
    ui->advance(FilterSearchSortBar::kSwitchDuration + std::chrono::milliseconds(20));
    settle();

    // Two filters on: the button counts them; the menu open over the list.
    // A trigger rebuilds the menu: each round takes the next entry from the new one.
    for (int round = 0; round < 2; ++round) {
      QAction* next = nullptr;
      // Takes the first entry that can be checked and is not checked yet. In the second round the
      // entry from the first is skipped, so two different filters end up on.
      for (QAction* action : list->bar()->filterMenu()->actions()) {
        if (!next && action->isCheckable() && !action->isChecked()) next = action;
      }
      ASSERT_TRUE(next);
      next->trigger();
      settle();
    }
    EXPECT_EQ(list->bar()->filterButton()->text(), QStringLiteral("Filter (2)"));
    shootWindow(QStringLiteral("idea_list_filtered"));
    QMenu* menu = list->bar()->filterMenu();
    // The test goes on right after the click, so the button has to open the menu without a
    // blocking event loop.
    list->bar()->filterButton()->click();
    settle();
    ASSERT_TRUE(menu->isVisible());
    // A menu is a window of its own, so it is photographed directly; it is hidden afterwards,
    // before the next round builds a new window.
    shoot(menu, QStringLiteral("idea_list_menu"));
    menu->hide();
  }
}

TEST_F(ScreensShotsTest, OverlayChipDialogAndStretchedHeader) {
  for (const Brightness brightness : kBothThemes) {
    TrellanDetailWidget* widget = openProgramme(brightness);
    ASSERT_TRUE(widget);
    // Pulled down at the top: the picture stretches and blurs.
    widget->pullBeyondTop(160);
    settle();
    EXPECT_GT(widget->stretch(), 0);
    shoot(widget, QStringLiteral("details_stretched"));
    widget->releaseStretch();
    settle();
    // Scrolled to the chips, the header collapsed: the barrier dims the page, not a picture.
    QScrollBar* scroll = widget->scrollArea()->verticalScrollBar();
    scroll->setValue(scroll->maximum() / 2);
    settle();

    // The overlay is a route on top of the page and is closed again before the chip is tapped;
    // otherwise it would still lie over the page.
    LoadingOverlayHandle overlay;
    overlay.show();
    settle();
    ASSERT_EQ(ui->navigator.currentRouteName(), kModalLoadingOverlayRoute);
    EXPECT_TRUE(
        shownTexts(ui->navigator.currentWidget()).contains(QStringLiteral("Wird geladen…")));
    shoot(ui->navigator.currentWidget(), QStringLiteral("loading_overlay"));
    overlay.close();
    settle();

    auto* chip = widget->sheet()->findChild<QWidget*>(QStringLiteral("detailChip"));
    ASSERT_TRUE(chip);
    // The cast is not checked at run time. It relies on the name "detailChip" being given to a
    // RoundedTile and to nothing else.
    static_cast<RoundedTile*>(chip)->tap();
    settle();
    // This is the description of effect 1 in programme 1, so the first chip found has to be the
    // one for that effect.
    EXPECT_TRUE(shownTexts(ui->navigator.currentWidget())
                    .contains(QStringLiteral("Weniger Ausstoß durch geringeren Strom- und "
                                             "Wärmebedarf")));
    shoot(ui->navigator.currentWidget(), QStringLiteral("chip_dialog"));
    // Takes the dialog off again, so that the round ends with the page on top as it began.
    ui->navigator.pop();
    settle();
  }
}

}  // namespace
}  // namespace mervo::trellan::test_ui
