/*
 * Drives the storage duration and language dialogs the way a user does: a test opens a picker on a
 * navigator, clicks rows, closes the dialog and then compares the stored settings. Choosing a row
 * only moves the mark; Done is what writes. The fixture finds the dialog through the navigator's
 * current route, so a test must call openUi first and let events run after showing a picker. The
 * language cases also change process-wide state, the locale and the text catalogue, which the
 * teardown puts back.
 */
#include "middleware/preferences/preferences_manager.h"
#include "state/locale_controller.h"
#include "support/task_helpers.h"
#include "support/ui/realistic_account.h"
#include "support/ui/shown_texts.h"
#include "support/ui/ui_fixture.h"
#include "ui/pickers/choice_dialog.h"
#include "ui/pickers/duration_picker.h"
#include "ui/widgets/ui_functions.h"
#include "ui_settings/settings_screens_fixture.h"

#include <QRadioButton>

#include <gtest/gtest.h>

namespace mervo::choosers_test {
namespace {

class ChoosersTest : public test::SettingsScreensTest {
 protected:
  // The interface goes first, while the locale and catalogue its widgets were built with are still
  // in place; the base fixture is torn down last.
  void TearDown() override {
    ui.reset();
    LocaleController::resetForTests();
    TextCatalogue::setCurrent(nullptr);  // the German of the language case stays otherwise
    test::SettingsScreensTest::TearDown();
  }
  void openUi(Brightness brightness = Brightness::light) {
    // Without this, make_unique would build the new fixture while the old one still exists, and
    // two interfaces would be alive at once.
    ui.reset();
    ui = std::make_unique<test::UiFixture>(brightness, 1000, 800);
    // An empty home page lies under the dialogs, so closing one leaves a current route that holds
    // no dialog.
    runDetached(
        ui->navigator.push(
            QStringLiteral("/"), [](const QVariant&) { return new QWidget; }, RouteOptions{}),
        QStringLiteral("home"));
    test::UiFixture::processEvents();
  }
  // Searches only the topmost route and returns null when that holds no dialog, which is how the
  // tests see that one has closed.
  ChoiceDialog* dialog() const {
    QWidget* top = ui->navigator.currentWidget();
    return top ? top->findChild<ChoiceDialog*>() : nullptr;
  }
  // Needs an open dialog, as it uses dialog() without a check. It returns a list so that a second
  // marked row would show up as a failure.
  QStringList marked() const {
    QStringList texts;
    for (QRadioButton* row : dialog()->rows()) {
      if (row->isChecked()) texts << row->text();
    }
    return texts;
  }
  void pressDone() {
    dialog()->findChild<QPushButton*>(QStringLiteral("choiceDone"))->click();
    // Closing takes some turns of the event loop, so this waits for it; the settings are read only
    // afterwards.
    ASSERT_TRUE(test::waitUntil([this] { return !dialog(); }));
  }

  std::unique_ptr<test::UiFixture> ui;
};

TEST(DurationRows, TheRowTextNamesTheUnitsOrTheZeroMeaning) {
  DurationPicker picker;
  picker.pickerUnits = QStringLiteral("Days");
  picker.zeroMeans = QStringLiteral("Always");
  EXPECT_EQ(picker.rowText(15), QStringLiteral("15 Days"));
  EXPECT_EQ(picker.rowText(0), QStringLiteral("Always"));
  // With no units the number stands alone, without a trailing space.
  picker.pickerUnits.clear();
  EXPECT_EQ(picker.rowText(7), QStringLiteral("7"));
}

TEST_F(ChoosersTest, TheStorageDialogsOpenOn30DaysAndOnlyDoneStores) {
  openUi();
  // Stores 90 first to show that the dialog does not mark the stored value: it still opens on 30
  // Days.
  settings().setStorageDurationFiles(90);
  showFileStorageDurationPicker(nullptr);
  test::UiFixture::processEvents();
  ASSERT_TRUE(dialog());
  EXPECT_EQ(ui->navigator.currentRouteName(), kDurationPickerRoute);
  EXPECT_EQ(dialog()->rowTexts(), (QStringList{"15 Days", "30 Days", "60 Days", "90 Days",
                                               "180 Days", "360 Days", "Always"}));
  EXPECT_EQ(marked(), QStringList{QStringLiteral("30 Days")});
  // Row 6 is Always, which is stored as 0. Until Done is pressed the setting stays at 90.
  dialog()->rows().at(6)->click();
  EXPECT_EQ(marked(), QStringList{QStringLiteral("Always")});
  EXPECT_EQ(settings().getStorageDurationFiles(), 90);
  pressDone();
  EXPECT_EQ(settings().getStorageDurationFiles(), 0);

  // Cancel and a tap outside store nothing.
  showAttachmentStorageDurationPicker(nullptr);
  test::UiFixture::processEvents();
  // Remembers the value before either attempt. Both then choose row 4 and must leave the value
  // alone, and the same row followed by Done stores 180.
  const qint64 attachments = settings().getStorageDurationAttachments();
  dialog()->rows().at(4)->click();
  dialog()->findChild<QPushButton*>(QStringLiteral("choiceCancel"))->click();
  test::UiFixture::processEvents();
  EXPECT_FALSE(dialog());
  showAttachmentStorageDurationPicker(nullptr);
  test::UiFixture::processEvents();
  dialog()->rows().at(4)->click();
  // The dialog's route is a barrier widget around it, so the current widget can be tapped as if
  // outside the dialog.
  auto* barrier = qobject_cast<DialogBarrier*>(ui->navigator.currentWidget());
  ASSERT_TRUE(barrier);
  EXPECT_TRUE(barrier->tapBarrier());
  test::UiFixture::processEvents();
  EXPECT_EQ(settings().getStorageDurationAttachments(), attachments);
  showAttachmentStorageDurationPicker(nullptr);
  test::UiFixture::processEvents();
  dialog()->rows().at(4)->click();
  pressDone();
  EXPECT_EQ(settings().getStorageDurationAttachments(), 180);
}

TEST_F(ChoosersTest, TheLanguageDialogStoresAChoiceAndSwitchesOnlyForALanguage) {
  openUi();
  // Fixes the device language, so the row names are in English whatever machine runs the test.
  setDeviceLocalesForTests(QStringList{QStringLiteral("en_GB")});
  language_selection_picker::showLanguagePicker(nullptr);
  test::UiFixture::processEvents();
  ASSERT_TRUE(dialog());
  EXPECT_EQ(dialog()->rowTexts().size(), 16);
  EXPECT_EQ(dialog()->rowTexts().first(), QStringLiteral("System"));
  EXPECT_EQ(marked(), QStringList{QStringLiteral("System")});
  EXPECT_TRUE(dialog()->rowTexts().contains(QStringLiteral("German - Deutsch")));

  // The row is looked up by its text, so its position in the list does not matter here.
  dialog()->rows().at(dialog()->rowTexts().indexOf(QStringLiteral("German - Deutsch")))->click();
  pressDone();
  ASSERT_TRUE(settings().userSelectedLocale());
  EXPECT_EQ(settings().userSelectedLocale()->languageCode, QStringLiteral("de"));
  EXPECT_EQ(LocaleController::instance().locale(), QStringLiteral("de"));

  // Now in German, with the stored choice marked; "System" removes it and keeps the language.
  language_selection_picker::showLanguagePicker(nullptr);
  test::UiFixture::processEvents();
  ASSERT_TRUE(dialog());
  ASSERT_EQ(marked().size(), 1);
  EXPECT_TRUE(marked().first().startsWith(QStringLiteral("Deutsch")));
  // Row 0 is System: it removes the stored locale but does not switch, so the interface remains in
  // German although the device says en_GB.
  dialog()->rows().at(0)->click();
  pressDone();
  EXPECT_FALSE(settings().userSelectedLocale());
  EXPECT_EQ(LocaleController::instance().locale(), QStringLiteral("de"));
}

// A device language outside the catalogue (or LANG=C) gives an English interface, and the picker
// names the languages in English with it.
TEST_F(ChoosersTest, ALanguageOutsideTheCatalogueStillGivesTheSystemRowAndFifteenLanguages) {
  // Each case gives a device locale, the expected interface language and the text of the German
  // row in that language. The country part is ignored: de_AT gives de. Names that are no language
  // at all, such as POSIX, end at en.
  const struct {
    QStringList device;
    QString code;
    QString german;
  } cases[] = {{{"ja_JP"}, "en", "German - Deutsch"},
               {{"iw_IL"}, "en", "German - Deutsch"},
               {{"c"}, "en", "German - Deutsch"},
               {{"POSIX"}, "en", "German - Deutsch"},
               {{"de_AT"}, "de", "Deutsch - Deutsch"}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.device.join(',').toStdString());
    setDeviceLocalesForTests(row.device);
    EXPECT_EQ(language_selection_picker::interfaceLanguageCode(), row.code);
    const QList<LanguageInfo> rows = language_selection_picker::languageRows();
    ASSERT_EQ(rows.size(), 16);
    // The System row is the one without a locale, which is what tells it apart from a choice of
    // language.
    EXPECT_FALSE(rows.first().locale);
    EXPECT_EQ(language_selection_picker::rowText(rows.first()), QStringLiteral("System"));
    // Index 2 is German in either interface language, so the order of the rows does not follow
    // their translated names.
    EXPECT_EQ(language_selection_picker::rowText(rows.at(2)), row.german);
  }
}

TEST_F(ChoosersTest, Screenshots) {
  test::ScopedRealisticAccount realistic;
  setDeviceLocalesForTests(QStringList{QStringLiteral("en_GB")});
  const auto checkedRows = [this] {
    QStringList rows;
    for (const QRadioButton* row : dialog()->findChildren<QRadioButton*>())
      if (row->isChecked()) rows << row->text();
    return rows;
  };
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    openUi(brightness);
    const QString suffix = brightness == Brightness::light ? "light" : "dark";
    showFileStorageDurationPicker(nullptr);
    test::UiFixture::processEvents();
    ASSERT_TRUE(dialog());
    const QStringList texts = test::shownTexts(dialog());
    EXPECT_TRUE(texts.contains("Keep Other Files")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("Always"));
    EXPECT_EQ(checkedRows(), QStringList{"30 Days"});
    EXPECT_FALSE(test::writeGrab(ui->navigator.currentWidget(), "pickers/duration_picker_" + suffix)
                     .isEmpty());
    // Cancelled before the next picker opens, so that dialog() finds the language dialog and
    // nothing is stored.
    dialog()->cancel();
    language_selection_picker::showLanguagePicker(nullptr);
    test::UiFixture::processEvents();
    ASSERT_TRUE(dialog());
    EXPECT_EQ(checkedRows(), QStringList{"System"});
    EXPECT_FALSE(test::writeGrab(ui->navigator.currentWidget(), "pickers/language_picker_" + suffix)
                     .isEmpty());
    dialog()->cancel();
    // The realistic account is local to this test and ends before TearDown runs, so the interface
    // showing it has to go here.
    ui.reset();
  }
}

}  // namespace
}  // namespace mervo::choosers_test
