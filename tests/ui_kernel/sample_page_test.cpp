// A page of the shared elements drawn in the light and the dark theme, for a person to look at.
// The screenshots here draw shared widgets alone, with no account's data: they keep sample
// values of their own instead of the realistic account.
#include "support/ui/ui_fixture.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/editable_field_widget.h"
#include "ui/widgets/slidable_row.h"
#include "ui/widgets/ui_functions.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace mervo::sample_page_test {
namespace {

QWidget* buildSamplePage(QWidget* parent) {
  // The parent given here is provisional: adding the page to the stacked pages later makes the
  // stack its owner. Widgets added to the layout become children of the page in the same way.
  auto* page = new QWidget(parent);
  page->setObjectName("samplePage");
  // A plain child widget does not fill its background by default, and the test reads a background
  // pixel of this page.
  page->setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(page);

  auto* appBar = new QLabel("Sample page", page);
  // The themed widgets test shows that a plain widget with this object name takes the app bar's
  // style sheet.
  appBar->setObjectName("appBar");
  appBar->setAutoFillBackground(true);
  appBar->setContentsMargins(16, 12, 16, 12);
  layout->addWidget(appBar);
  layout->addWidget(new VersatileSearchWidget(
      3, [](QString) {}, page));

  // One loop covers three looks of a tile: ordinary, selected ("Privacy") and destructive ("Delete
  // account").
  QList<QWidget*> rows;
  for (const char* title : {"Notifications", "Privacy", "Delete account"}) {
    CustomListTileOptions tile;
    tile.title = title;
    tile.leading = PlatformIcons::icon("settings");
    tile.trailingText = QString("On");
    tile.isDestructive = QString(title) == "Delete account";
    tile.selected = QString(title) == "Privacy";
    rows << new CustomListTile(tile);
  }
  layout->addWidget(
      new GroupedWidget(rows, QString("Settings"), QString("A footer below the card")));
  layout->addWidget(new CaptionedWidget("Account ID", new QLabel("AB12CD34")));

  EditableFieldOptions field;
  field.fieldType = EditableFieldType::email;
  field.initialText = QString("anna@example.com");
  layout->addWidget(new EditableFieldWidget(field));

  SlidablePane end;
  end.extentRatio = 0.25;
  VersatileSlideableAction reply;
  reply.label = "Reply";
  reply.icon = "reply";
  // Alpha 0x80 is 128 of 255, so the action is drawn in black at about half strength and the theme
  // shows through.
  reply.backgroundColor = QColor::fromRgba(0x80000000);
  reply.foregroundColor = Qt::white;
  reply.borderRadius = 48;
  end.actions << reply;
  // The row gets no start pane, just the end pane, which is the one the test opens.
  auto* row = new SlidableRow(new QLabel("A row slid open"), std::nullopt, end, "MSG", nullptr);
  row->setMinimumHeight(56);
  layout->addWidget(row);

  auto* buttons = new QHBoxLayout();
  buttons->addWidget(ui_functions::elevatedButton("Continue", [] {}));
  buttons->addWidget(ui_functions::elevatedButton(
      "Cancel", [] {}, ButtonType::alertButton));
  buttons->addWidget(ui_functions::elevatedButton(
      "Delete", [] {}, ButtonType::destructiveButton));
  // A null callback instead of an empty one is what sets this button apart from the three before
  // it.
  buttons->addWidget(ui_functions::elevatedButton("Disabled", nullptr));
  buttons->addWidget(ui_functions::platformSwitch(true, [](bool) {}));
  layout->addLayout(buttons);
  // The stretch takes the spare height, which keeps the elements together at the top and leaves
  // plain background below them.
  layout->addStretch();
  return page;
}

TEST(SamplePageTest, ScreenshotsInBothThemes) {
  std::optional<QRgb> lightBackground;
  // Light has to come first, because the dark pass compares its background with the one saved by
  // the light pass.
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    test::UiFixture ui(dark ? Brightness::dark : Brightness::light, 600, 760);
    ASSERT_EQ(PlatformTheme::instance().isDarkMode(), dark);

    QWidget* page = buildSamplePage(ui.pages);
    ui.pages->addWidget(page);
    ui.pages->setCurrentWidget(page);
    // Pending layout and show events are handled before the row is opened, so the pane works with
    // real sizes.
    test::UiFixture::processEvents();
    auto* row = page->findChild<SlidableRow*>();
    ASSERT_TRUE(row);
    row->openEndPane();
    // Moves time on by the whole settle duration, so that the grab shows the pane at rest and not
    // halfway.
    ui.advance(SlidableRow::kSettleDuration);

    const QImage shot = page->grab().toImage();
    // The page is drawn in the theme's page background, which differs between the two.
    const QRgb background = shot.pixel(2, shot.height() - 3);
    EXPECT_EQ(background, PlatformTheme::instance().themeOf().pageBackground.rgb());
    if (dark) {
      ASSERT_TRUE(lightBackground);
      EXPECT_NE(background, *lightBackground);
    } else {
      lightBackground = background;
    }
    // The file name depends on the theme, so the second pass does not replace the first picture.
    EXPECT_FALSE(test::writeGrab(page, dark ? "sample_page_dark" : "sample_page_light").isEmpty());
  }
}

}  // namespace
}  // namespace mervo::sample_page_test
