// The filter, search and sort bar driven by a list screen's values, as the lists use it.
#include "platform/window_compositing.h"
#include "support/ui/ui_fixture.h"
#include "ui/trellan/filter_search_sort_bar.h"
#include "ui/trellan/rounded_tile.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

namespace mervo::trellan::test_ui {
namespace {

// What a list screen keeps for the bar, and its rebuild.
struct FakeListScreen {
  TextEditingController controller;
  QString query;
  bool expanded = false;
  std::vector<bool> filters = {false, false, false};
  QString sort = QStringLiteral("Neueste");
  QStringList calls;
  FilterSearchSortBar* bar = nullptr;

  FilterSearchSortBarOptions options() {
    FilterSearchSortBarOptions o;
    o.searchController = &controller;
    o.searchQuery = query;
    o.isSearchExpanded = expanded;
    o.onSearchChanged = [this](QString text) {
      calls << QStringLiteral("changed ") + text;
      query = text;
      rebuild();
    };
    o.onSearchOpen = [this] {
      calls << QStringLiteral("open");
      expanded = true;
      rebuild();
    };
    o.onSearchCollapse = [this] {
      calls << QStringLiteral("collapse");
      expanded = false;
      rebuild();
    };
    o.onSearchClear = [this] {
      calls << QStringLiteral("clear");
      controller.clear();
      query.clear();
      rebuild();
    };
    int active = 0;
    for (std::size_t i = 0; i < filters.size(); ++i) {
      active += filters[i] ? 1 : 0;
      o.filterMenuItems.push_back({QStringLiteral("F%1").arg(i), filters[i], [this, i] {
                                     filters[i] = !filters[i];
                                     rebuild();
                                   }});
    }
    o.activeFilterCount = active;
    o.sortOptions = {QStringLiteral("Neueste"), QStringLiteral("Titel")};
    o.selectedSort = sort;
    o.onSortChanged = [this](QString value) {
      sort = value;
      rebuild();
    };
    return o;
  }
  void rebuild() {
    if (bar) bar->setOptions(options());
  }
};

TEST(FilterSearchSortBarTest, SearchStatesAndLabel) {
  test::UiFixture ui(Brightness::light, 420, 200);
  FakeListScreen screen;
  screen.bar = new FilterSearchSortBar(screen.options());
  ui.pages->addWidget(screen.bar);
  ui.pages->setCurrentWidget(screen.bar);
  test::UiFixture::processEvents();
  FilterSearchSortBar* bar = screen.bar;
  EXPECT_EQ(bar->filterButton()->text(), QStringLiteral("Filter"));
  screen.filters = {true, true, true};
  screen.rebuild();
  EXPECT_EQ(bar->filterButton()->text(), QStringLiteral("Filter (3)"));
  EXPECT_EQ(FilterSearchSortBar::filterButtonText(QStringLiteral("Filter"), 2),
            QStringLiteral("Filter (2)"));
  // The menu shows the entries with their check marks.
  const auto actions = bar->filterMenu()->actions();
  ASSERT_EQ(actions.size(), 3);
  EXPECT_TRUE(actions[0]->isChecked());
  actions[1]->trigger();
  EXPECT_EQ(bar->filterButton()->text(), QStringLiteral("Filter (2)"));
  EXPECT_FALSE(bar->filterMenu()->actions()[1]->isChecked());

  // Idle: the icon.
  EXPECT_TRUE(bar->searchButton()->isVisibleTo(bar));
  EXPECT_FALSE(bar->searchPill()->isVisibleTo(bar));
  EXPECT_EQ(bar->searchButton()->toolTip(), QStringLiteral("Suchen"));
  bar->searchButton()->click();
  ui.advance(FilterSearchSortBar::kSwitchDuration + std::chrono::milliseconds(20));
  // Editing: the field, focused.
  EXPECT_TRUE(bar->searchFace()->isVisible());
  EXPECT_FALSE(bar->controlsFace()->isVisible());
  EXPECT_EQ(bar->searchField()->placeholderText(), QStringLiteral("Suchen…"));
  QTest::keyClicks(bar->searchField(), QStringLiteral("  "));
  EXPECT_EQ(screen.query, QStringLiteral("  "));
  EXPECT_EQ(screen.controller.text(), QStringLiteral("  "));
  QTest::keyClick(bar->searchField(), Qt::Key_Return);
  ui.advance(FilterSearchSortBar::kSwitchDuration + std::chrono::milliseconds(20));
  // Filtered: blanks count as text, the pill shows them.
  EXPECT_EQ(screen.calls.last(), QStringLiteral("collapse"));
  EXPECT_TRUE(bar->searchPill()->isVisibleTo(bar));
  EXPECT_EQ(bar->pillText()->toolTip(), QStringLiteral("  "));
  // A tap on the pill outside its clear button opens the field with the text.
  static_cast<RoundedTile*>(bar->searchPill())->tap();
  ui.advance(FilterSearchSortBar::kSwitchDuration + std::chrono::milliseconds(20));
  EXPECT_TRUE(screen.expanded);
  EXPECT_EQ(bar->searchField()->text(), QStringLiteral("  "));
  // The close button clears, then collapses: idle again.
  screen.calls.clear();
  bar->closeButton()->click();
  ui.advance(FilterSearchSortBar::kSwitchDuration + std::chrono::milliseconds(20));
  EXPECT_EQ(screen.calls, (QStringList{"clear", "collapse"}));
  EXPECT_TRUE(bar->searchButton()->isVisibleTo(bar));
  // The pill's clear button leaves the expanded flag alone.
  screen.query = QStringLiteral("x");
  screen.rebuild();
  bar->pillClearButton()->click();
  EXPECT_FALSE(screen.expanded);
  EXPECT_TRUE(screen.query.isEmpty());
  // Sorting.
  bar->sortBox()->setCurrentIndex(1);
  Q_EMIT bar->sortBox()->activated(1);
  EXPECT_EQ(screen.sort, QStringLiteral("Titel"));
}

TEST(FilterSearchSortBarTest, FacesStackLeftAlignedWhileTheySwap) {
  test::UiFixture ui(Brightness::light, 420, 200);
  FakeListScreen screen;
  screen.bar = new FilterSearchSortBar(screen.options());
  ui.pages->addWidget(screen.bar);
  ui.pages->setCurrentWidget(screen.bar);
  test::UiFixture::processEvents();
  screen.bar->searchButton()->click();
  ui.advance(std::chrono::milliseconds(160));
  FilterSearchSortBar* bar = screen.bar;
  EXPECT_TRUE(bar->switching());
  EXPECT_TRUE(bar->controlsFace()->isVisible());
  EXPECT_TRUE(bar->searchFace()->isVisible());
  EXPECT_EQ(bar->controlsFace()->y(), bar->searchFace()->y());
  EXPECT_EQ(bar->controlsFace()->x(), 0);
  EXPECT_GT(bar->searchFace()->x(), 0);
  EXPECT_LT(bar->searchFace()->x(), bar->width() / 4);
  // A quick switch back keeps both stacked, from the left edge.
  screen.expanded = false;
  screen.rebuild();
  ui.advance(std::chrono::milliseconds(100));
  EXPECT_TRUE(bar->controlsFace()->isVisible());
  EXPECT_TRUE(bar->searchFace()->isVisible());
  EXPECT_EQ(bar->searchFace()->x(), 0);
  ui.advance(FilterSearchSortBar::kSwitchDuration);
  EXPECT_FALSE(bar->switching());
  EXPECT_FALSE(bar->searchFace()->isVisible());
  EXPECT_EQ(bar->controlsFace()->x(), 0);
}

// The bar of `screen` shown in `ui`, its filter menu opened by a click on the filter button.
QMenu* openedFilterMenu(test::UiFixture& ui, FakeListScreen& screen) {
  screen.bar = new FilterSearchSortBar(screen.options());
  ui.pages->addWidget(screen.bar);
  ui.pages->setCurrentWidget(screen.bar);
  test::UiFixture::processEvents();
  screen.bar->filterButton()->click();
  test::UiFixture::processEvents();
  return screen.bar->filterMenu();
}

// The menu's panel and border have the page's colour in the light theme: the shadow the menu
// draws around its panel is its only edge. It must surround the panel, which stays under the
// button, and fade out before the popup's own edge instead of being cut there.
TEST(FilterSearchSortBarTest, MenuShadowSurroundsThePanel) {
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    test::UiFixture ui(brightness, 420, 300);
    FakeListScreen screen;
    QMenu* menu = openedFilterMenu(ui, screen);
    ASSERT_TRUE(menu->isVisible());
    QToolButton* button = screen.bar->filterButton();
    const QImage image = menu->grab().toImage();
    const int midX = image.width() / 2;
    const int midY = image.height() / 2;
    int left = 0;
    while (left < midX && qAlpha(image.pixel(left, midY)) < 255) ++left;
    int top = 0;
    while (top < midY && qAlpha(image.pixel(midX, top)) < 255) ++top;
    int bottom = image.height() - 1;
    while (bottom > midY && qAlpha(image.pixel(midX, bottom)) < 255) --bottom;
    ASSERT_GT(left, 0);
    // Under the button; at the screen's left edge the popup is pushed right.
    const QPoint panel = menu->mapToGlobal(QPoint(left, top));
    const QPoint under = button->mapToGlobal(QPoint(0, button->height()));
    EXPECT_EQ(panel.y(), under.y());
    EXPECT_GE(panel.x(), under.x());
    struct Probe {
      QPoint at;
      int minAlpha;
      int maxAlpha;
    };
    for (const Probe& probe : {Probe{{midX, bottom + 2}, 30, 254},  // strongest below
                               Probe{{left - 2, midY}, 10, 254}, Probe{{midX, top - 2}, 4, 254},
                               Probe{{midX, image.height() - 1}, 0, 3},  // faded out
                               Probe{{0, 0}, 0, 3}}) {
      const int alpha = qAlpha(image.pixel(probe.at));
      EXPECT_GE(alpha, probe.minAlpha) << probe.at.x() << "," << probe.at.y();
      EXPECT_LE(alpha, probe.maxAlpha) << probe.at.x() << "," << probe.at.y();
    }
    menu->hide();
  }
}

}  // namespace
// Without a compositing window manager a see-through popup's clear pixels show black: the menu
// is then opaque, the panel fills it under the button, and its outline is the divider colour.
TEST(FilterSearchSortBarTest, WithoutCompositingTheMenuIsOutlinedInsteadOfShadowed) {
  setTranslucentWindowsComposited(false);
  const auto restore = qScopeGuard([] { setTranslucentWindowsComposited(std::nullopt); });
  test::UiFixture ui(Brightness::light, 420, 300);
  FakeListScreen screen;
  QMenu* menu = openedFilterMenu(ui, screen);
  ASSERT_TRUE(menu->isVisible());
  QToolButton* button = screen.bar->filterButton();
  EXPECT_FALSE(menu->testAttribute(Qt::WA_TranslucentBackground));
  const QImage image = menu->grab().toImage();
  // The edge differs from the panel just inside it.
  const QColor inside = image.pixelColor(3, image.height() / 2);
  for (const QPoint at : {QPoint(image.width() / 2, 0), QPoint(0, image.height() / 2),
                          QPoint(image.width() / 2, image.height() - 1)}) {
    const QColor seen = image.pixelColor(at);
    EXPECT_EQ(seen.alpha(), 255) << at.x() << "," << at.y();
    EXPECT_NE(seen.rgb(), inside.rgb()) << at.x() << "," << at.y();
  }
  EXPECT_EQ(menu->mapToGlobal(QPoint(0, 0)).y(),
            button->mapToGlobal(QPoint(0, button->height())).y());
  menu->hide();
}

}  // namespace mervo::trellan::test_ui
