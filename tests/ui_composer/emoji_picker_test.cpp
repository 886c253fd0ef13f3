/*
 * Checks an emoji picker at two levels: its model alone, for recents, search, skin tones and
 * column counts, and the widget on top, for tabs, cells, callbacks and screenshots. Recents are
 * kept in the application-wide preferences, so they pass from one model or picker to the next
 * within a test. The fixture therefore points the preferences at a file in a new temporary
 * directory before each test and lets go of it afterwards.
 */
#include "middleware/preferences/preferences_manager.h"
#include "support/task_helpers.h"
#include "support/ui/realistic_account.h"
#include "support/ui/shown_texts.h"
#include "support/ui/ui_fixture.h"
#include "ui/composer/emoji_picker_widget.h"
#include "ui/theme/bundled_fonts.h"

#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace mervo::emoji_picker_test {
namespace {

class EmojiPickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset to the new path comes first, so that initialize() works on this test's file and
    // not on one from an earlier test.
    PreferencesManager::instance().resetForTests(dir.filePath("prefs.json"));
    ASSERT_TRUE(test::runVoidTask(PreferencesManager::instance().initialize()));
  }
  // The preferences object outlives the test, while the directory is removed with the fixture, so
  // it is reset before that happens.
  void TearDown() override { PreferencesManager::instance().resetForTests(QString()); }
  QTemporaryDir dir;
};

TEST_F(EmojiPickerTest, RecentsKeepTheLast28NewestFirstAndAreStored) {
  EmojiPickerModel model;
  EXPECT_TRUE(model.emojis(0).isEmpty());
  const QStringList smileys = model.emojis(1);
  ASSERT_GT(smileys.size(), 30);
  // Thirty emoji go in and 28 stay: the newest, 29, is first, 0 and 1 fall out, and 2 is last.
  for (int i = 0; i < 30; ++i) model.used(smileys[i]);
  model.used(smileys[29]);  // again: moves to the front, no copy
  EXPECT_EQ(model.recents().size(), 28);
  EXPECT_EQ(model.recents().first(), smileys[29]);
  EXPECT_EQ(model.recents().last(), smileys[2]);
  // Gives a save still waiting in the event loop the chance to run before a second model reads the
  // recents back.
  test::UiFixture::processEvents();
  EmojiPickerModel reloaded;
  EXPECT_EQ(reloaded.recents(), model.recents());
  EXPECT_TRUE(PreferencesManager::instance().getString("kEmojiRecents"));
}

TEST_F(EmojiPickerTest, SearchSkinTonesAndColumns) {
  EmojiPickerModel model;
  // Tab 0 holds the recents, which are empty here, so a hit shows that a search looks beyond the
  // chosen tab. The lower-case query below finds the same emoji, so case does not matter.
  const QStringList waving = model.emojis(0, QStringLiteral("Waving Hand"));
  ASSERT_FALSE(waving.isEmpty());
  EXPECT_EQ(waving.first(), QStringLiteral("\U0001F44B"));
  // Tone 5 is the darkest: the result is the base emoji followed by the modifier U+1F3FF.
  model.setSkinTone(5);
  EXPECT_EQ(model.emojis(0, QStringLiteral("waving hand")).first(),
            QStringLiteral("\U0001F44B\U0001F3FF"));
  EXPECT_TRUE(model.emojis(0, QStringLiteral("no such emoji name")).isEmpty());
  // A column is 60 wide and only whole ones count: 659 gives 10, 660 gives 11. A width of 20 would
  // give 0 and is raised to 1.
  EXPECT_EQ(EmojiPickerModel::columnsFor(659), 10);
  EXPECT_EQ(EmojiPickerModel::columnsFor(660), 11);
  EXPECT_EQ(EmojiPickerModel::columnsFor(20), 1);
  EXPECT_EQ(EmojiPickerModel::tabCount(), 10);
}

TEST_F(EmojiPickerTest, StartsOnTheEmptyRecentsAndAChosenEmojiIsReported) {
  test::UiFixture ui(Brightness::light, 800, 600);
  // The colour emoji come with the application.
  EXPECT_TRUE(loadBundledFonts().contains(QStringLiteral("Noto Color Emoji")));
  QStringList chosen;
  int backspaces = 0;
  auto* picker = new EmojiPickerWidget(
      600, [&](QString e) { chosen << e; }, [&] { ++backspaces; }, &ui.window);
  picker->resize(600, 480);
  picker->show();
  test::UiFixture::processEvents();
  EXPECT_EQ(picker->currentTab(), 0);
  auto* none = picker->findChild<QLabel*>("emojiNone");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->text(), "None");
  picker->showTab(1);
  auto cells = picker->findChildren<QToolButton*>("emojiCell");
  ASSERT_FALSE(cells.isEmpty());
  const QString first = cells.first()->text();
  cells.first()->click();
  EXPECT_EQ(chosen, QStringList{first});
  picker->findChild<QToolButton*>("emojiBackspace")->click();
  EXPECT_EQ(backspaces, 1);
  // The click on tab 1 also entered the emoji in the recents, so tab 0 now shows one cell in place
  // of the "None" label.
  picker->showTab(0);
  cells = picker->findChildren<QToolButton*>("emojiCell");
  ASSERT_EQ(cells.size(), 1);
  EXPECT_EQ(cells.first()->text(), first);
  EXPECT_EQ(picker->findChild<QLineEdit*>("emojiSearch")->placeholderText(), "Search");
  // Deleted by hand because its callbacks refer to `chosen` and `backspaces`, which go out of
  // scope before the window that owns the picker.
  delete picker;
}

// The tabs marked as checked; exactly the current one should be.
QStringList checkedTabs(const EmojiPickerWidget& picker) {
  QStringList names;
  // Only buttons inside the tab bar are searched, so a checked tool button elsewhere in the picker
  // cannot appear in the result.
  for (const QToolButton* tab :
       picker.findChild<QWidget*>("emojiTabs")->findChildren<QToolButton*>())
    if (tab->isChecked()) names << tab->objectName();
  return names;
}

TEST_F(EmojiPickerTest, ScreenshotsOfTheEmptyRecentsAndOfACategoryInBothThemes) {
  test::ScopedRealisticAccount realistic;
  test::UiFixture ui(Brightness::light, 800, 600);
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    ui.useTheme(brightness);
    const QString theme = brightness == Brightness::light ? "light" : "dark";
    // No emoji used yet on this device: the recents say so.
    auto* picker = new EmojiPickerWidget(600, nullptr, nullptr, &ui.window);
    picker->resize(600, 480);
    picker->show();
    test::UiFixture::processEvents();
    EXPECT_EQ(checkedTabs(*picker), QStringList{"emojiTab0"});
    EXPECT_TRUE(test::shownTexts(picker).contains("None"));
    EXPECT_TRUE(picker->findChildren<QToolButton*>("emojiCell").isEmpty());
    EXPECT_FALSE(test::writeGrab(picker, "composer/emoji_none_" + theme).isEmpty());

    picker->showTab(1);
    test::UiFixture::processEvents();
    EXPECT_EQ(checkedTabs(*picker), QStringList{"emojiTab1"});
    const auto cells = picker->findChildren<QToolButton*>("emojiCell");
    // The check below reads index 9, the tenth cell, which starts at 9 * 60 = 540 when the first
    // row holds ten.
    ASSERT_GE(cells.size(), 10);
    // Ten columns of 60 on 600, glyphs of 32.
    EXPECT_EQ(cells[9]->x(), 540);
    EXPECT_EQ(cells.first()->font().pixelSize(), EmojiPickerModel::kEmojiSize);
    EXPECT_FALSE(test::writeGrab(picker, "composer/emoji_picker_" + theme).isEmpty());
    // Removed before the next round, which builds its own picker in the other theme. No cell was
    // clicked, so that one starts with empty recents again.
    delete picker;
  }
}

}  // namespace
}  // namespace mervo::emoji_picker_test
