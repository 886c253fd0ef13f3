// One screenshot per kind of shared widget, in both themes, for a person to look at
// (screenshots/gallery/), and the drawing rules that can be read from the widgets themselves.
// The screenshots here draw shared widgets alone, with no account's data: they keep sample
// values of their own instead of the realistic account.
#include "functions/async.h"
#include "functions/change_notifier.h"
#include "model/tenant.h"
#include "support/ui/ui_fixture.h"
#include "ui/kernel/shared_colors.h"
#include "ui/shared/badges.h"
#include "ui/shared/identity_fields.h"
#include "ui/shared/progress_indicator.h"
#include "ui/shared/tan_widget.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/editable_field_widget.h"
#include "ui/widgets/ui_functions.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace mervo::gallery_test {
namespace {

using namespace std::chrono_literals;

// The returned word ends up in screenshot file names and in the names of the parameterised tests,
// so it has to stay within letters, digits and underscores. Anything other than dark counts as
// light.
const char* themeName(Brightness brightness) {
  return brightness == Brightness::dark ? "dark" : "light";
}

// Composes colour `over` onto the opaque `under`, as the painter does.
QRgb blend(QColor over, QColor under) {
  // Each channel is a weighted mean, rounded to the nearest integer. Black with alpha 51 over
  // white gives a = 0.2, so every channel becomes 255 * 0.8 = 204. The alpha of `under` is never
  // read, and qRgb makes the result opaque.
  const double a = over.alphaF();
  auto mix = [a](int top, int bottom) { return int(std::lround(top * a + bottom * (1 - a))); };
  return qRgb(mix(over.red(), under.red()), mix(over.green(), under.green()),
              mix(over.blue(), under.blue()));
}

// The tolerance applies to each channel on its own and includes its limit: with the default of 3,
// a red of 100 matches 103 but not 104. Alpha is not compared, so translucent colours have to go
// through blend() or sameColor().
bool near(QRgb a, QRgb b, int tolerance = 3) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// A colour read back from a style sheet: its alpha may be rounded the other way.
bool sameColor(QColor a, QColor b) {
  // rgb() drops the real alpha, which is why alpha gets a comparison of its own. Red, green and
  // blue must match exactly.
  return near(a.rgb(), b.rgb(), 0) && std::abs(a.alpha() - b.alpha()) <= 1;
}

// Gives the "#rrggbb" form for failure messages, so that a failed pixel check shows the colour
// that was actually drawn.
std::string rgbText(QRgb c) {
  return QColor(c).name().toStdString();
}

// Every text a widget of the page shows is drawn in the text font (icon glyphs aside).
void expectTextsInLato(QWidget* page) {
  // The families are collected once per call, before the walk over the widgets, because every text
  // widget is compared with the whole list.
  const QStringList iconFonts = [] {
    QStringList names;
    for (auto font :
         {IconFont::materialIcons, IconFont::materialIconsOutlined, IconFont::materialIconsRound,
          IconFont::materialIconsSharp, IconFont::materialSymbolsOutlined, IconFont::ios}) {
      names << iconFontFamily(font);
    }
    return names;
  }();
  // findChildren searches the whole subtree, hidden widgets included, but not `page` itself.
  for (QWidget* w : page->findChildren<QWidget*>()) {
    const bool text = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                      qobject_cast<QLineEdit*>(w) || qobject_cast<QListWidget*>(w);
    // An icon is a label or button whose font is one of the icon families, so the requested family
    // is enough to leave it out.
    if (!text || iconFonts.contains(w->font().family())) continue;
    // An empty label draws no glyphs, so its font does not matter. The check covers labels only:
    // an empty line edit is still tested, since it may show a hint.
    if (auto* label = qobject_cast<QLabel*>(w); label && label->text().isEmpty()) continue;
    // QFontInfo reports the font that Qt really resolved, not the one asked for. A text font that
    // failed to load would therefore show up here as its substitute.
    EXPECT_EQ(QFontInfo(w->font()).family(), textFontFamily())
        << w->metaObject()->className() << " " << w->objectName().toStdString();
  }
}

// Each TEST_P below runs once per Brightness value, and GetParam() hands that value to the
// helpers. The tests pass brightness() to their UiFixture before they read any colour from
// theme().
class GalleryTest : public ::testing::TestWithParam<Brightness> {
 protected:
  Brightness brightness() const { return GetParam(); }
  // The kind must be unique within the suite, or one test would write over another's picture. For
  // "fields" in the dark theme the result is "gallery/fields_dark".
  QString shotName(const char* kind) const {
    return QStringLiteral("gallery/%1_%2")
        .arg(QLatin1String(kind), QLatin1String(themeName(brightness())));
  }
  // Reads the shared PlatformTheme at the moment of the call and keeps nothing, so it is called
  // only while the test's UiFixture exists.
  MervoTheme theme() const { return PlatformTheme::instance().themeOf(); }

  // A page of the window's stack, in the page background.
  QWidget* page(test::UiFixture& ui) {
    auto* widget = new QWidget;
    // A plain child widget does not fill its own background by default. The pixel checks compare
    // blank places with the page colour, so the page has to paint it.
    widget->setAutoFillBackground(true);
    ui.pages->addWidget(widget);
    // The new page has to be the current one, since a stack shows only its current widget and lays
    // out what is visible.
    ui.pages->setCurrentWidget(widget);
    return widget;
  }
};

TEST_P(GalleryTest, FieldsOfEveryKind) {
  test::UiFixture ui(brightness(), 520, 760);
  QWidget* shown = page(ui);
  auto* layout = new QVBoxLayout(shown);
  // One sample text per field type. They differ in length and characters, and the pixel checks
  // further down rely on every one of them ending well before the right end of its box.
  const std::pair<EditableFieldType, const char*> kinds[] = {
      {EditableFieldType::phone, "+49 170 1234567"},
      {EditableFieldType::email, "anna@example.com"},
      {EditableFieldType::accountID, "AB12CD34"},
      {EditableFieldType::alphanumeric, "Team 7"},
      {EditableFieldType::alpha, "Anna"},
      {EditableFieldType::tan, "X7Y8"},
      {EditableFieldType::couplingTan, "123"},
      {EditableFieldType::password, "secret"},
  };
  QList<EditableFieldWidget*> fields;
  for (const auto& [kind, text] : kinds) {
    // The options are built afresh in every pass, so nothing set for one kind carries over to the
    // next.
    EditableFieldOptions options;
    options.fieldType = kind;
    options.initialText = QString::fromUtf8(text);
    fields << new EditableFieldWidget(options);
    layout->addWidget(fields.last());
  }
  // This field has a hint and no initial text. It joins `fields`, so the box checks below also run
  // on an empty field.
  EditableFieldOptions hinted;
  hinted.hintText = QStringLiteral("Please enter email address");
  fields << new EditableFieldWidget(hinted);
  layout->addWidget(fields.last());
  CustomTextEntryOptions entry;
  entry.hintText = QStringLiteral("A text entry box");
  // The text entry and the search field are not added to `fields`: they appear in the screenshot
  // and in the font check, but the box geometry is not asserted for them.
  layout->addWidget(new CustomTextEntryWidget(entry));
  layout->addWidget(new VersatileSearchWidget(3, [](QString) {}));
  layout->addStretch();
  // Layouts settle only when events are handled. Without this step the sizes and positions read
  // below could still be the initial ones.
  test::UiFixture::processEvents();
  expectTextsInLato(shown);
  ASSERT_FALSE(test::writeGrab(shown, shotName("fields")).isEmpty());

  // One rounded box per field, at least 30 high inside its margins; the line edit inside draws
  // nothing of its own, so the box's fill shows right up to its rounded ends.
  const QImage shot = shown->grab().toImage();
  // Inside this test the name now means the colour and hides the fixture's page() method, so a
  // further page would have to be created above this line.
  const QColor page = theme().pageBackground;
  for (EditableFieldWidget* field : fields) {
    SCOPED_TRACE(field->lineEdit()->text().toStdString());
    const QRect box = field->boxRect();
    EXPECT_GE(box.height(), EditableFieldWidget::kMinimumBoxHeight);
    EXPECT_EQ(box.top(), EditableFieldWidget::kBoxMargin);
    // QRect::bottom() is the last row inside the box, hence the extra 1. In a field 38 high with a
    // box from row 4 to row 33, the space below is 38 - 33 - 1 = 4 rows.
    EXPECT_EQ(field->height() - box.bottom() - 1, EditableFieldWidget::kBoxMargin);
    // A base colour with alpha 0 lets the box show through. An opaque one would paint a rectangle
    // over the rounded ends.
    EXPECT_EQ(field->lineEdit()->palette().color(QPalette::Base).alpha(), 0);
    // boxRect() is in the field's own coordinates while the grab covers the whole page, so every
    // sample point is shifted by the field's position on the page.
    const QPoint origin = field->mapTo(shown, QPoint(0, 0));
    // The fill may be translucent, so the expected pixel is the fill composed onto the page and
    // not the fill colour itself.
    const QRgb fill = blend(field->boxFill(), page);
    // Inside the box, right of the text, and near its rounded left end.
    const QPoint blankInside = origin + QPoint(box.right() - 60, box.center().y());
    const QPoint nearLeftEnd = origin + QPoint(box.left() + 9, box.center().y());
    EXPECT_TRUE(near(shot.pixel(blankInside), fill)) << rgbText(shot.pixel(blankInside));
    EXPECT_TRUE(near(shot.pixel(nearLeftEnd), fill)) << rgbText(shot.pixel(nearLeftEnd));
    // The corner of the widget lies outside the rounded box: the page shows there.
    const QPoint corner = origin + QPoint(1, box.top() + 1);
    EXPECT_TRUE(near(shot.pixel(corner), page.rgb())) << rgbText(shot.pixel(corner));
  }
}

TEST_P(GalleryTest, ButtonsOfEveryStyleAndState) {
  test::UiFixture ui(brightness(), 560, 300);
  QWidget* shown = page(ui);
  auto* grid = new QGridLayout(shown);
  const std::pair<ButtonType, const char*> styles[] = {{ButtonType::defaultButton, "Continue"},
                                                       {ButtonType::alertButton, "Cancel"},
                                                       {ButtonType::destructiveButton, "Delete"}};
  QList<QPushButton*> enabled;
  QList<QPushButton*> disabled;
  int row = 0;
  for (const auto& [type, title] : styles) {
    enabled << ui_functions::elevatedButton(
        title, [] {}, type);
    // A null callback is what makes a button disabled here. The two lists run in parallel: index 0
    // is the default style, 1 the alert style and 2 the destructive one.
    disabled << ui_functions::elevatedButton(title, nullptr, type);
    grid->addWidget(enabled.last(), row, 0);
    grid->addWidget(disabled.last(), row, 1);
    ++row;
  }
  auto* flat = new QPushButton(QStringLiteral("Resend"));
  flat->setFlat(true);
  grid->addWidget(flat, row, 0);
  QList<bool> switched;
  // The callback records every reported value in order, so the click below can be checked for both
  // its value and the number of calls.
  QCheckBox* switchOn = ui_functions::platformSwitch(true, [&](bool on) { switched << on; });
  QCheckBox* switchOff = ui_functions::platformSwitch(false, [](bool) {});
  // As with the buttons, passing no callback disables the switch, even though its value is on.
  QCheckBox* switchDisabled = ui_functions::platformSwitch(true, nullptr);
  auto* switches = new QHBoxLayout;
  for (QCheckBox* s : {switchOn, switchOff, switchDisabled}) switches->addWidget(s);
  switches->addStretch();
  grid->addLayout(switches, row, 1);
  // After three styles `row` is 3, the row shared by the flat button and the switches. Row 4 is
  // empty and takes the spare height, so the buttons keep their natural size.
  grid->setRowStretch(row + 1, 1);
  test::UiFixture::processEvents();
  expectTextsInLato(shown);
  ASSERT_FALSE(test::writeGrab(shown, shotName("buttons")).isEmpty());

  const QImage shot = shown->grab().toImage();
  const QColor pageColor = theme().pageBackground;
  // The fill at the middle of the button's left padding, where no text is drawn.
  auto fillOf = [&](QPushButton* b) {
    // The point is mapped into page coordinates because `shot` is a picture of the page. Only 12
    // px in from the left edge, it stays clear of the title.
    return shot.pixel(b->mapTo(shown, QPoint(12, b->height() / 2)));
  };
  // Switches: a track with the thumb at the end that shows the value, in the accent when on.
  EXPECT_EQ(switchOn->size(), QSize(44, 24));
  EXPECT_FALSE(switchDisabled->isEnabled());
  // The two sample points mirror each other on the 44 px track: 12 from the left, and 32, which is
  // 12 from the right. Row 12 is the middle of the 24 px height.
  const auto thumbAt = [&](QCheckBox* s, int x) {
    return shot.pixel(s->mapTo(shown, QPoint(x, 12)));
  };
  EXPECT_TRUE(near(thumbAt(switchOn, 32), theme().schemePrimary.rgb()))
      << rgbText(thumbAt(switchOn, 32));
  // An off switch must show the accent at neither end, so both points are tested: neither the
  // thumb nor the track may be drawn in it.
  EXPECT_FALSE(near(thumbAt(switchOff, 32), theme().schemePrimary.rgb()));
  EXPECT_FALSE(near(thumbAt(switchOff, 12), theme().schemePrimary.rgb()));
  // The picture was taken before this click, so the pixel checks describe the untouched switch.
  // One click turns it from on to off and must report false exactly once.
  QTest::mouseClick(switchOn, Qt::LeftButton);
  EXPECT_EQ(switched, QList<bool>{false});
  EXPECT_FALSE(switchOn->isChecked());

  const QRgb raised = fillOf(enabled[0]);
  EXPECT_TRUE(near(raised, theme().schemePrimary.rgb())) << rgbText(raised);
  const QRgb raisedOff = fillOf(disabled[0]);
  // The disabled fill is composed onto the page first, since the grab holds only the final colour.
  EXPECT_TRUE(near(raisedOff, blend(theme().disabledButtonFill(), pageColor)))
      << rgbText(raisedOff);
  // A disabled raised button is still a filled button, told apart from the page.
  EXPECT_FALSE(near(raisedOff, pageColor.rgb(), 4)) << rgbText(raisedOff);
  // These styles have no fill of their own, so the page colour must show inside them, whether they
  // are enabled or not.
  for (QPushButton* b : {enabled[1], enabled[2], disabled[1], disabled[2], flat}) {
    EXPECT_TRUE(near(fillOf(b), pageColor.rgb())) << b->text().toStdString();
  }
  // Texts: white on the raised button, the accent on outlined and flat ones, red for the
  // destructive one, the faded on-surface colour when disabled.
  EXPECT_EQ(enabled[0]->palette().color(QPalette::ButtonText).rgb(), QColor(Qt::white).rgb());
  EXPECT_EQ(enabled[1]->palette().color(QPalette::ButtonText).rgb(), theme().schemePrimary.rgb());
  EXPECT_EQ(enabled[2]->palette().color(QPalette::ButtonText).rgb(), CustomColors::red().rgb());
  EXPECT_EQ(flat->palette().color(QPalette::ButtonText).rgb(), theme().schemePrimary.rgb());
  for (QPushButton* b : disabled) {
    // The colour is read from the Disabled group by name. The enabled buttons above are read
    // through the palette's current group.
    EXPECT_TRUE(sameColor(b->palette().color(QPalette::Disabled, QPalette::ButtonText),
                          theme().disabledButtonText()))
        << b->text().toStdString();
  }
  EXPECT_GE(enabled[0]->height(), 40);
}

TEST_P(GalleryTest, AlertsWithOneToThreeButtons) {
  // Every pass builds its own window, so an alert never opens on top of the previous one.
  // SCOPED_TRACE adds the button count to any failure.
  for (int buttons = 1; buttons <= 3; ++buttons) {
    SCOPED_TRACE(buttons);
    test::UiFixture ui(brightness(), 800, 500);
    AlertOptions options;
    // The thresholds add up: one button leaves both titles unset, two set only "Delete", three set
    // "Delete" and "Archive". The destructive mark goes with "Delete", so it is set from two
    // buttons on.
    if (buttons > 1) options.alternateButtonTitle = QStringLiteral("Delete");
    if (buttons > 2) options.otherButtonTitle = QStringLiteral("Archive");
    if (buttons > 1) options.destructiveButton = AlertDialogButton::alternateButton;
    // The alert is started without waiting for its answer. The test has to go on while the alert
    // is open, to inspect it and then press a button itself.
    runDetached(showAlertDialog(QStringLiteral("Cancel"),
                                QStringLiteral("The chat and its messages are deleted."), nullptr,
                                QStringLiteral("Delete chat?"), options),
                QStringLiteral("gallery alert"));
    test::UiFixture::processEvents();
    QWidget* barrier = ui.navigator.currentWidget();
    ASSERT_TRUE(barrier);
    expectTextsInLato(barrier);
    ASSERT_FALSE(
        test::writeGrab(barrier, shotName("alert").append(QString::number(buttons))).isEmpty());
    // The barrier covers the whole window, down to its last row of pixels.
    EXPECT_EQ(barrier->geometry(), ui.window.rect());
    // The barrier is translucent, so its own pixels do not give the final colour. The composed
    // grab contains the page beneath as well, which is what `expected` is computed for.
    const QImage shot = test::composedGrab(barrier);
    EXPECT_EQ(shot.size(), ui.window.size());
    const QColor barrierColor = dialogBarrierColor(brightness() == Brightness::dark);
    const QRgb expected = blend(barrierColor, theme().pageBackground);
    // The window is 800 by 500, so its last pixel is (799, 499). The points lie 2 px inside three
    // of its corners, far from the dialog in the middle.
    for (const QPoint at : {QPoint(2, 2), QPoint(2, 497), QPoint(797, 497)}) {
      EXPECT_TRUE(near(shot.pixel(at), expected))
          << at.x() << "," << at.y() << " " << rgbText(shot.pixel(at));
    }
    // Answers the open alert through the shared service, and the events handled next let it finish
    // before this pass's window is destroyed.
    AlertDialogService::instance().press(AlertDialogButton::defaultButton);
    test::UiFixture::processEvents();
  }
}

TEST_P(GalleryTest, FloatingSheet) {
  // The window is much wider than the sheet, so the width limit and the centring can both be seen.
  test::UiFixture ui(brightness(), 1500, 900);
  QWidget* shown = page(ui);
  auto* text = new QLabel(QStringLiteral("The page under the sheet"), shown);
  text->move(24, 24);
  runDetached(floating_modal_widget::showFloatingModalBottomSheet(
                  [](Navigator*) -> QWidget* {
                    auto* content = new QWidget;
                    auto* column = new QVBoxLayout(content);
                    column->setContentsMargins(24, 24, 24, 24);
                    column->addWidget(new QLabel(QStringLiteral("Sheet title")));
                    column->addWidget(new QLabel(QStringLiteral("A line of the sheet's content")));
                    column->addStretch();
                    // This minimum is the source of the height of 240 expected below: the two
                    // short labels need less, and the stretch takes up the rest.
                    content->setMinimumHeight(240);
                    return content;
                  },
                  shown),
              QStringLiteral("gallery sheet"));
  test::UiFixture::processEvents();
  QWidget* barrier = ui.navigator.currentWidget();
  ASSERT_TRUE(barrier);
  auto* sheet = barrier->findChild<FloatingModalWidget*>();
  ASSERT_TRUE(sheet);
  expectTextsInLato(barrier);
  ASSERT_FALSE(test::writeGrab(barrier, shotName("sheet")).isEmpty());

  // 600 wide and centred, as high as its content, standing on the bottom edge.
  const QRect surface = sheet->surface()->geometry().translated(sheet->mapTo(barrier, QPoint()));
  // (1500 - 600) / 2 = 450 px remain on each side.
  EXPECT_EQ(surface.left(), 450);
  EXPECT_EQ(surface.width(), 600);
  EXPECT_EQ(surface.height(), 240);
  // bottom() is the last row inside the rectangle, so in a window 900 high it is 899, and the
  // surface starts at row 660.
  EXPECT_EQ(surface.bottom(), ui.window.height() - 1);
  const QImage shot = test::composedGrab(barrier);
  // The labels stand at the top left, so a point 30 px in from the bottom right shows the bare
  // surface.
  const QRgb body = shot.pixel(surface.right() - 30, surface.bottom() - 30);
  EXPECT_TRUE(near(body, theme().schemeSurface.rgb())) << rgbText(body);
  // The top corners are rounded: the barrier shows at the very corner.
  const QRgb dimmed =
      blend(dialogBarrierColor(brightness() == Brightness::dark), theme().pageBackground);
  // The tolerance is 12 instead of 3 because this pixel lies right beside the rounded edge. The
  // point 40 px outside the surface is held to the usual tolerance.
  EXPECT_TRUE(near(shot.pixel(surface.topLeft()), dimmed, 12))
      << rgbText(shot.pixel(surface.topLeft()));
  EXPECT_TRUE(near(shot.pixel(surface.left() - 40, surface.top() - 40), dimmed));
  // Closes the sheet while the window still exists.
  ui.navigator.pop();
}

TEST_P(GalleryTest, TanEntry) {
  // The same entry is checked in a wide and a narrow window. The width also chooses the screenshot
  // name, so the two pictures do not overwrite each other.
  for (const int width : {1000, 600}) {
    SCOPED_TRACE(width);
    test::UiFixture ui(brightness(), width, 420);
    TanWidgetOptions options;
    options.tanLength = 6;
    // The handler rejects every code. It is a coroutine, so it has to use co_return even though it
    // waits for nothing.
    options.onTanEntered = [](QString) -> QCoro::Task<bool> { co_return false; };
    auto* tan = new TanWidget(std::move(options));
    tan->setAutoFillBackground(true);
    ui.pages->addWidget(tan);
    ui.pages->setCurrentWidget(tan);
    test::UiFixture::processEvents();
    // Four of six characters leave the code incomplete, so the screenshot shows the verify button
    // in its disabled colour. The last two follow only after the picture is taken.
    QTest::keyClicks(tan->field()->lineEdit(), QStringLiteral("1234"));
    expectTextsInLato(tan);
    EXPECT_TRUE(
        sameColor(tan->verifyButton()->palette().color(QPalette::Disabled, QPalette::ButtonText),
                  theme().disabledButtonText()));
    EXPECT_EQ(tan->resendButton()->palette().color(QPalette::ButtonText).rgb(),
              theme().schemePrimary.rgb());
    ASSERT_FALSE(
        test::writeGrab(tan, shotName(width == 1000 ? "tan_wide" : "tan_narrow")).isEmpty());
    QTest::keyClicks(tan->field()->lineEdit(), QStringLiteral("56"));
    ASSERT_TRUE(tan->verifyButton()->isEnabled());
    // Starts the resend directly instead of clicking its button. The code stays complete, so the
    // wide picture shows a full entry together with the state after a resend.
    tan->_onResendTan();
    test::UiFixture::processEvents();
    if (width == 1000) {
      ASSERT_FALSE(test::writeGrab(tan, shotName("tan_complete_countdown")).isEmpty());
    }
  }
}

TEST_P(GalleryTest, IdentityEntriesAndTheCountrySheet) {
  test::UiFixture ui(brightness(), 700, 900);
  QWidget* shown = page(ui);
  auto* column = new QVBoxLayout(shown);
  column->addWidget(new EmailEntryWidget([](QString) {}, QStringLiteral("Anna@Example.com")));
  auto* phone = new PhoneEntryWidget([](QString, QString) {}, QStringLiteral("1701234567"),
                                     QStringLiteral("+49"), true);
  column->addWidget(phone);
  column->addWidget(new AccountIdEntryWidget([](QString) {}));
  column->addWidget(new AccountIdentificationOptionWidget(
      [](AccountIdentificationOption) {}, AccountIdentificationOption::none,
      QStringLiteral("Identify by"), {AccountIdentificationOption::accountID}));
  column->addStretch();
  test::UiFixture::processEvents();
  expectTextsInLato(shown);
  ASSERT_FALSE(test::writeGrab(shown, shotName("identity_entries")).isEmpty());

  // Opens the list through the selector's own method. The sheet goes onto the navigator and not
  // into `shown`, so it is looked up from the navigator's current widget.
  phone->selector()->openCountryList();
  test::UiFixture::processEvents();
  QWidget* barrier = ui.navigator.currentWidget();
  ASSERT_TRUE(barrier);
  auto* list = barrier->findChild<QListWidget*>(QStringLiteral("countryList"));
  ASSERT_TRUE(list);
  expectTextsInLato(barrier);
  ASSERT_FALSE(test::writeGrab(barrier, shotName("country_sheet")).isEmpty());
  // The sheet is the list: nothing of the surface shows above or below it.
  auto* sheet = barrier->findChild<FloatingModalWidget*>();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->surface()->height(), 500);
  // The list must begin exactly where a surface 500 high begins: 900 - 500 = row 400. A title or
  // padding above the list would push it further down.
  EXPECT_EQ(list->mapTo(barrier, QPoint()).y(), ui.window.height() - 500);
  ui.navigator.pop();
}

// Gives the badge and the progress indicator a real notifier to be attached to, with a public way
// to trigger it.
class Notifier : public ChangeNotifier {
 public:
  void notify() { notifyListeners(QStringLiteral("gallery")); }
};

TEST_P(GalleryTest, BadgesAndProgressIndicators) {
  test::UiFixture ui(brightness(), 520, 360);
  QWidget* shown = page(ui);
  auto* grid = new QGridLayout(shown);
  // Both widgets get the bare address of this local object. It is destroyed before `ui`, which was
  // declared earlier, so the widgets using it are deleted by hand at the end of the test.
  Notifier notifier;
  auto* active =
      new ActiveBadgeWidget(new QLabel(QStringLiteral("Chats")), {&notifier}, [] { return true; });
  grid->addWidget(active, 0, 0);
  auto* settingsLabel = new QLabel(QStringLiteral("Settings"));
  QWidget* badged = ui_functions::badgedWidget(shown, settingsLabel);
  grid->addWidget(badged, 0, 1);
  auto* privateBadge = new TenantBadgeWidget(Tenant::defaultTenant());
  auto* businessBadge =
      new TenantBadgeWidget(Tenant::fromIdent(QString::fromLatin1(Tenant::kBusinessIdent)));
  grid->addWidget(privateBadge, 1, 0);
  grid->addWidget(businessBadge, 1, 1);
  int column = 0;
  // One icon per trust status, placed in columns 0 to 3 of row 2. The progress indicator below
  // spans the same four columns.
  for (const auto status : {TrustStatus::unspecified, TrustStatus::untrusted,
                            TrustStatus::messageExchanged, TrustStatus::verified}) {
    grid->addWidget(new TrustStatusWidget(status, 24), 2, column++);
  }
  FlexibleProgressIndicatorOptions options;
  auto* bar = new QProgressBar;
  // A range from 0 to 0 makes QProgressBar a busy indicator with no percentage.
  bar->setRange(0, 0);
  options.progressView = bar;
  options.providers = {&notifier};
  // The probe reports work in progress from the start, so the progress view is expected at once,
  // without any notification.
  options.providerProbe = [] { return true; };
  options.trailingWidget = new QLabel(QStringLiteral("Loaded"));
  auto* indicator = new FlexibleProgressIndicator(std::move(options));
  grid->addWidget(indicator, 3, 0, 1, 4);
  grid->setRowStretch(4, 1);
  test::UiFixture::processEvents();
  EXPECT_TRUE(indicator->showsProgressView());
  EXPECT_TRUE(active->dot()->isVisible());
  // The card backs the child instead of hiding it; the dot tops both.
  const QObjectList layers = active->children();
  EXPECT_LT(layers.indexOf(active->card()), layers.indexOf(active->findChild<QLabel*>()));
  EXPECT_GT(layers.indexOf(active->dot()), layers.indexOf(active->findChild<QLabel*>()));
  // The update dot stands 4 px beyond the child's top-end corner and is drawn whole.
  auto* dot = badged->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).last();
  // A child is clipped to its parent, so the wrapper must be large enough to hold the part of the
  // dot that reaches beyond the label.
  EXPECT_TRUE(badged->rect().contains(dot->geometry()));
  EXPECT_EQ(dot->geometry().top(), settingsLabel->geometry().top() - 4);
  EXPECT_EQ(dot->geometry().right(), settingsLabel->geometry().right() + 4);
  EXPECT_TRUE(privateBadge->hasImage());
  EXPECT_TRUE(businessBadge->hasImage());
  expectTextsInLato(shown);
  ASSERT_FALSE(test::writeGrab(shown, shotName("badges_progress")).isEmpty());
  // The indicator and the badge go first, while `notifier` is still alive. The shared progress
  // state is reset after them, so the next test does not inherit it.
  delete indicator;
  delete active;
  ProgressIndicatorState::resetForTests();
}

TEST_P(GalleryTest, RowsCardsAndOptionDialog) {
  test::UiFixture ui(brightness(), 600, 560);
  QWidget* shown = page(ui);
  auto* column = new QVBoxLayout(shown);
  QList<QWidget*> rows;
  for (const char* title : {"Notifications", "Privacy", "Delete account"}) {
    CustomListTileOptions tile;
    tile.title = QString::fromLatin1(title);
    tile.leading = PlatformIcons::icon(QStringLiteral("settings"));
    tile.trailingText = QStringLiteral("On");
    // The title decides the look, so the three rows give one plain, one selected and one
    // destructive tile. A changed title has to be changed in these comparisons too.
    tile.isDestructive = tile.title == QLatin1String("Delete account");
    tile.selected = tile.title == QLatin1String("Privacy");
    rows << new CustomListTile(tile);
  }
  column->addWidget(new GroupedWidget(rows, QStringLiteral("Settings"),
                                      QStringLiteral("A footer below the card")));
  // A group without rows is a case of its own: it must still lay out and draw with just its title.
  column->addWidget(new GroupedWidget({}, QStringLiteral("Empty card")));
  column->addWidget(new CaptionedWidget(QStringLiteral("Account ID"), new QLabel("AB12CD34")));
  column->addStretch();
  test::UiFixture::processEvents();
  expectTextsInLato(shown);
  ASSERT_FALSE(test::writeGrab(shown, shotName("rows_cards")).isEmpty());

  // Started without waiting, like the alert, since the dialog stays open until it is popped below.
  // Only the first option has an icon, so the picture shows how options with and without one line
  // up.
  runDetached(ui_functions::showPlatformDialog([](Navigator*) -> QWidget* {
                return ui_functions::simpleDialog(
                    {ui_functions::optimizedDialogOption([] {}, QStringLiteral("Mute for 8 hours"),
                                                         QStringLiteral("settings")),
                     ui_functions::optimizedDialogOption([] {}, QStringLiteral("Mute for a week")),
                     ui_functions::optimizedDialogOption([] {}, QStringLiteral("Always"))},
                    QStringLiteral("Mute notifications"));
              }),
              QStringLiteral("gallery option dialog"));
  test::UiFixture::processEvents();
  QWidget* barrier = ui.navigator.currentWidget();
  ASSERT_TRUE(barrier);
  expectTextsInLato(barrier);
  ASSERT_FALSE(test::writeGrab(barrier, shotName("option_dialog")).isEmpty());
  ui.navigator.pop();
}

// The last argument names each instance after its theme, giving for example
// BothThemes/GalleryTest.FloatingSheet/dark. These names must be unique, which holds as each theme
// is listed once.
INSTANTIATE_TEST_SUITE_P(BothThemes, GalleryTest,
                         ::testing::Values(Brightness::light, Brightness::dark),
                         [](const ::testing::TestParamInfo<Brightness>& info) {
                           return std::string(themeName(info.param));
                         });

}  // namespace
}  // namespace mervo::gallery_test
