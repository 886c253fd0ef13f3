/*
 * Checks how the theme's style sheets reach the widgets. When a widget of a styled kind is
 * polished, the sheet for that kind is put before the widget's own, and the pair is composed again
 * when the theme or the own sheet changes. ScopedTheme installs a theme for as long as it lives.
 * The tests look for the theme's text inside the widget's sheet, and in places also for its
 * effect.
 */
#include "ui/theme/themed_widgets.h"
#include "support/ui/event_counter.h"
#include "support/ui/ui_fixture.h"

#include <QCalendarWidget>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace mervo {
namespace {

TEST(ThemedWidgetsTest, OnlyTheWidgetsTheThemeStylesTakeASheet) {
  test::ScopedTheme theme(Brightness::light);
  const MervoTheme light = mervoLightTheme();
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* label = new QLabel(QStringLiteral("Text"));
  auto* button = new QPushButton(QStringLiteral("Save"));
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("appBar"));
  // The casts give the list one element type, which the loop needs; bar is a QWidget pointer
  // already.
  for (QWidget* widget : {static_cast<QWidget*>(label), static_cast<QWidget*>(button), bar}) {
    column->addWidget(widget);
  }
  QMenu menu(&window);
  window.show();
  // Showing the window does not show the menu, so it is polished by hand; otherwise it would have
  // no theme sheet yet.
  menu.ensurePolished();

  EXPECT_TRUE(label->styleSheet().isEmpty());
  // An empty sheet alone is not enough: the attribute shows whether Qt treats the label as styled
  // by a sheet.
  EXPECT_FALSE(label->testAttribute(Qt::WA_StyleSheet));
  EXPECT_TRUE(button->styleSheet().contains(light.styleSheetFor(ThemedWidget::button)));
  EXPECT_GE(button->sizeHint().height(), 40);  // the theme's rule is in force
  EXPECT_TRUE(menu.styleSheet().contains(light.styleSheetFor(ThemedWidget::menu)));
  // The app bar's background is optional in a theme, and its sheet is expected just when there is
  // one.
  if (light.appBarBackground) {
    EXPECT_TRUE(bar->styleSheet().contains(light.styleSheetFor(ThemedWidget::appBar)));
  }
}

TEST(ThemedWidgetsTest, SpinBoxesAndCalendarsTakeTheThemeOfTheirBrightness) {
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    // Declared before the window, so the window and its children are destroyed while the theme is
    // still installed.
    test::ScopedTheme theme(brightness);
    const MervoTheme current =
        brightness == Brightness::light ? mervoLightTheme() : mervoDarkTheme();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* spin = new QSpinBox;
    auto* time = new QTimeEdit;
    auto* calendar = new QCalendarWidget;
    column->addWidget(spin);
    column->addWidget(time);
    column->addWidget(calendar);
    window.show();
    for (QWidget* widget : {static_cast<QWidget*>(spin), static_cast<QWidget*>(time)})
      EXPECT_TRUE(widget->styleSheet().contains(current.styleSheetFor(ThemedWidget::spinBox)));
    EXPECT_TRUE(calendar->styleSheet().contains(current.styleSheetFor(ThemedWidget::calendar)));
    // The arrows of the theme's brightness exist as resources.
    const QString suffix = brightness == Brightness::light ? "_light.png" : "_dark.png";
    for (const char* arrow : {"spin_up", "spin_down", "month_left", "month_right"}) {
      const QString path = ":/assets/rsrc/images/controls/" + QLatin1String(arrow) + suffix;
      // Two of the arrows belong to spin boxes and two to the calendar, so finding the path in
      // either sheet is enough.
      EXPECT_TRUE(current.styleSheetFor(ThemedWidget::spinBox).contains(path) ||
                  current.styleSheetFor(ThemedWidget::calendar).contains(path))
          << path.toStdString();
      // A style sheet with a wrong path fails silently, so the picture is loaded as well; a
      // missing one gives a null image.
      EXPECT_FALSE(QImage(path).isNull()) << path.toStdString();
    }
    // Weekends and the day names are written like the other days, not in the toolkit's red.
    EXPECT_EQ(calendar->weekdayTextFormat(Qt::Sunday).foreground().color(),
              current.schemeOnSurface);
    EXPECT_EQ(calendar->headerTextFormat().foreground().color(), current.schemeOnSurface);
  }
}

TEST(ThemedWidgetsTest, AWidgetsOwnSheetFollowsTheThemesAndOutlivesItsChanges) {
  // Held by pointer so that the test can take the theme away while the button is still alive.
  auto theme = std::make_unique<test::ScopedTheme>(Brightness::light);
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* button = new QPushButton(QStringLiteral("Call"));
  const QString round = QStringLiteral("QPushButton { border-radius: 16px; }");
  button->setStyleSheet(round);
  column->addWidget(button);
  window.show();

  const auto expectComposed = [&](const MervoTheme& with, const QString& own) {
    EXPECT_TRUE(button->styleSheet().contains(with.styleSheetFor(ThemedWidget::button)));
    EXPECT_TRUE(button->styleSheet().endsWith(own));  // last: it wins over rules of its weight
    // The own sheet must come back without the theme's part; if it did not, each new composition
    // would add the theme's text once more.
    EXPECT_EQ(ThemedWidgets::ownStyleSheet(button), own);
  };
  expectComposed(mervoLightTheme(), round);

  // A sheet set by the button's code after it was shown keeps the theme's before it.
  const QString padded = QStringLiteral("QPushButton { padding: 2px; }");
  // setStyleSheet replaces the whole text, including the theme's part, which therefore has to be
  // put back.
  button->setStyleSheet(padded);
  expectComposed(mervoLightTheme(), padded);

  // Switching themes must replace the old part, not add to it: the light sheet has to be gone
  // afterwards.
  theme->install(Brightness::dark);
  expectComposed(mervoDarkTheme(), padded);
  EXPECT_FALSE(
      button->styleSheet().contains(mervoLightTheme().styleSheetFor(ThemedWidget::button)));

  // Without a theme the button has its own sheet alone again.
  theme.reset();
  EXPECT_EQ(button->styleSheet(), padded);
}

TEST(ThemedWidgetsTest, AShownTreeMovedToAnotherParentIsNotRestyled) {
  test::ScopedTheme theme(Brightness::dark);
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* first = new QWidget;
  auto* second = new QWidget;
  column->addWidget(first);
  column->addWidget(second);
  auto* row = new QLabel(QStringLiteral("A row"), first);
  window.show();
  ASSERT_TRUE(row->isVisible());

  // Counting starts after the window is shown, so style changes from the first polish are left
  // out.
  test::EventCounter counter(QEvent::StyleChange);
  row->installEventFilter(&counter);
  // setParent also hides the label, and nothing shows it again here, so the zero stands for the
  // move itself.
  row->setParent(second);
  EXPECT_EQ(counter.count, 0);
}

}  // namespace
}  // namespace mervo
