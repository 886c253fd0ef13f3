// The module's shared elements: value rules, icon tables, the pairing of data rows, the picture
// view's address rule and the blurred button.
#include "support/ui/ui_fixture.h"
#include "trellan_ui_fixture.h"
#include "ui/trellan/blur_icon_button.h"
#include "ui/trellan/detail_data_row.h"
#include "ui/trellan/refreshable_scroll_area.h"
#include "ui/trellan/rounded_tile.h"
#include "ui/trellan/trellan_detail_chips.h"
#include "ui/trellan/trellan_detail_presenter.h"
#include "ui/trellan/trellan_form_utils.h"
#include "ui/trellan/trellan_icons.h"
#include "ui/trellan/trellan_status_card.h"

#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

#include <ctime>

namespace mervo::trellan::test_ui {
namespace {

// Either a comma or a dot may mark the decimals, but "1.234,56" with both is refused rather than
// read as a grouped number. Text without a mark is expected as an integer, so " 7 " gives 7 after
// trimming. The rows for "inf" and "nan" matter because Qt's own number parsing accepts those
// words.
TEST(TrellanFormUtilsTest, BudgetTexts) {
  struct Case {
    const char* text;
    std::optional<TrellanNumber> expected;
  };
  const Case cases[] = {
      {"12,50", TrellanNumber::real(12.5)},
      {" 7 ", TrellanNumber::integer(7)},
      {"-3", TrellanNumber::integer(-3)},
      {"0.25", TrellanNumber::real(0.25)},
      {"1.234,56", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tryParseBudget(QString::fromUtf8(c.text)), c.expected);
  }
  // Output has two decimals, a dot and no grouping, whichever kind of number goes in: the integer
  // 1500 becomes "1500.00 €", and zero is written out rather than left blank.
  EXPECT_EQ(formatBudget(TrellanNumber::real(12.5)), QStringLiteral("12.50 €"));
  EXPECT_EQ(formatBudget(TrellanNumber::integer(0)), QStringLiteral("0.00 €"));
  EXPECT_EQ(formatBudget(TrellanNumber::integer(1500)), QStringLiteral("1500.00 €"));
}

// The zone is the process's: set for the case and put back.
class ScopedZone {
 public:
  // Both members are read in the initialiser list, before the body overwrites TZ. Reading them any
  // later would save the test's zone as the old one.
  explicit ScopedZone(const char* zone)
      : _old(qgetenv("TZ")), _had(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", zone);
    // Changing the variable alone is not enough: tzset makes the C library read it again.
    tzset();
  }
  // qgetenv returns an empty array both for an unset and for an empty variable, so _had decides
  // between the two. Putting back an empty TZ where none was set could leave the process in
  // another zone than before.
  ~ScopedZone() {
    if (_had) {
      qputenv("TZ", _old);
    } else {
      qunsetenv("TZ");
    }
    tzset();
  }

 private:
  QByteArray _old;
  bool _had;
};

// Tokyo is nine hours ahead of UTC all year, so 23:59 on 31 December becomes 08:59 on 1 January
// and day, month and year all roll over. A time that is already local passes through unshifted.
// Day and month are padded to two digits, while the year 987 keeps its three.
TEST(TrellanFormUtilsTest, DatesInLocalTime) {
  // The guard needs a name: an unnamed temporary would restore the old zone at the end of this
  // very statement.
  ScopedZone zone("Asia/Tokyo");
  EXPECT_EQ(formatDate(DateTime::utc(2024, 12, 31, 23, 59)), QStringLiteral("01.01.2025 08:59"));
  EXPECT_EQ(formatDate(DateTime::local(2024, 3, 5, 9, 7)), QStringLiteral("05.03.2024 09:07"));
  EXPECT_EQ(formatDate(DateTime::local(987, 1, 2, 0, 0)), QStringLiteral("02.01.987 00:00"));
}

// Names match after trimming and without regard to case, as " Energy " and "LEAF" show. The two
// lookups differ only for unknown or empty names: the effect lookup falls back to "auto_awesome",
// the item lookup returns nothing.
TEST(TrellanIconsTest, EffectAndItemTables) {
  struct Case {
    const char* name;
    const char* effect;
    const char* item;  // nullptr: no icon
  };
  const Case cases[] = {
      {" Energy ", "bolt", "bolt"},
      {"LEAF", "eco", "eco"},
      {"people", "groups", "groups"},
      {"savings", "trending_up", "trending_up"},
      {"air", "cloud", "cloud"},
      {"water", "water_drop", "water_drop"},
      {"recycle", "recycling", "recycling"},
      {"unknown", "auto_awesome", nullptr},
      {"", "auto_awesome", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trellanEffectIcon(QString::fromUtf8(c.name)), QString::fromUtf8(c.effect));
    const auto item = _resolveIcon(QString::fromUtf8(c.name));
    // The missing icon needs a branch of its own: fromUtf8 would turn the null pointer into a null
    // QString, which is not equal to an optional without a value.
    if (c.item) {
      EXPECT_EQ(item, QString::fromUtf8(c.item));
    } else {
      EXPECT_FALSE(item);
    }
    // This runs over the effect column, so the fallback icon has to exist in outlined form as
    // well.
    EXPECT_TRUE(PlatformIcons::outlined(QString::fromUtf8(c.effect)));
  }
}

// The four margin sides all differ, so a test can tell a margin passed through untouched from one
// that was replaced or had its sides swapped.
DetailDataRowData rowOf(const char* label, std::optional<QString> value) {
  DetailDataRowData data;
  data.label = QString::fromUtf8(label);
  data.value = std::move(value);
  data.icon = QStringLiteral("flag");
  data.margin = QMargins(1, 2, 3, 4);
  return data;
}

TEST(DetailDataRowTest, PairsAndBlankValues) {
  test::ScopedTheme theme;
  struct Case {
    std::optional<QString> first;
    std::optional<QString> second;
    // Counts the widgets in the returned list, not the data rows: a pair comes back as one wrapper
    // holding two rows, so it counts 1 just like a single row.
    int widgets;
    const char* shown;  // the label of a single row, or "pair"
  };
  // A missing value, a null string and one of blanks all count as blank. When only the first is
  // blank, the second row stands alone instead of leaving a gap.
  const Case cases[] = {
      {std::nullopt, std::nullopt, 0, ""},
      {QStringLiteral("  "), QString(), 0, ""},
      {QStringLiteral("a"), std::nullopt, 1, "A"},
      {QStringLiteral(" "), QStringLiteral("b"), 1, "B"},
      {QStringLiteral("a"), QStringLiteral("b"), 1, "pair"},
  };
  for (const Case& c : cases) {
    const QList<QWidget*> rows = pairedRows(rowOf("A", c.first), rowOf("B", c.second));
    // Has to stop the test on a mismatch, because rows[0] is read below.
    ASSERT_EQ(rows.size(), c.widgets);
    if (c.widgets == 0) continue;
    const QString shown = QString::fromUtf8(c.shown);
    if (shown == QLatin1String("pair")) {
      const auto tiles = rows[0]->findChildren<DetailDataRow*>();
      ASSERT_EQ(tiles.size(), 2);
      // Pairing replaces the rows' own margins (order: left, top, right, bottom). Each row keeps 5
      // on its inner side, which makes a gap of 10 between them, and 10 below.
      EXPECT_EQ(tiles[0]->data().margin, QMargins(0, 0, 5, 10));
      EXPECT_EQ(tiles[1]->data().margin, QMargins(5, 0, 0, 10));
      // The layout hands out widths only once the wrapper has a size, is shown and its events have
      // run; comparing earlier would say nothing about the split.
      rows[0]->resize(600, 200);
      rows[0]->show();
      test::UiFixture::processEvents();
      EXPECT_EQ(tiles[0]->width(), tiles[1]->width());
    } else {
      // A lone row is returned as the DetailDataRow itself, with no wrapper around it, so the cast
      // is made on the list entry.
      auto* single = qobject_cast<DetailDataRow*>(rows[0]);
      ASSERT_TRUE(single);
      EXPECT_EQ(single->data().label, shown);
      // Unchanged, with its own margin.
      EXPECT_EQ(single->data().margin, QMargins(1, 2, 3, 4));
    }
    // The returned widgets belong to the caller, so each round deletes its own.
    qDeleteAll(rows);
  }
  // A blank row built directly, without the pairing to filter it out, takes no space and creates
  // no labels. The tab shows that blank means any whitespace, not just spaces.
  DetailDataRow blank(rowOf("A", QStringLiteral(" \t")));
  EXPECT_EQ(blank.sizeHint(), QSize(0, 0));
  EXPECT_TRUE(blank.findChildren<QLabel*>().isEmpty());
}

// An effect's label joins title and rating; without a title a German noun and the id stand in, as
// in "Wirkung #4". The effect's icon name goes through a lookup ("air" gives "cloud"), while a
// method's chip has no icon.
TEST(DetailChipsTest, LabelsAndReactions) {
  PotentialEffect effect;
  effect.title = QStringLiteral("CO2");
  effect.rating = 3;
  effect.iconName = QStringLiteral("air");
  EXPECT_EQ(ChipItem::fromEffect(effect).label, QStringLiteral("CO2 (3)"));
  EXPECT_EQ(ChipItem::fromEffect(effect).icon, QStringLiteral("cloud"));
  PotentialEffect untitled;
  untitled.id = 4;
  EXPECT_EQ(ChipItem::fromEffect(untitled).label, QStringLiteral("Wirkung #4"));
  Method method;
  method.id = 9;
  EXPECT_EQ(ChipItem::fromMethod(method).label, QStringLiteral("Methode #9"));
  EXPECT_FALSE(ChipItem::fromMethod(method).icon);

  test::UiFixture ui(Brightness::light, 600, 400);
  // The second field of ChipItem is the description, and it alone decides whether the chip reacts
  // to a tap. Built without a parent, both chips are owned by the test.
  std::unique_ptr<QWidget> plain(buildDetailChip(nullptr, ChipItem{QStringLiteral("P"), {}, {}}));
  std::unique_ptr<QWidget> action(
      buildDetailChip(nullptr, ChipItem{QStringLiteral("A"), QStringLiteral("Text"), {}}));
  EXPECT_FALSE(static_cast<RoundedTile*>(plain.get())->tappable());
  ASSERT_TRUE(static_cast<RoundedTile*>(action.get())->tappable());
  // Called directly because a chip without a description cannot be tapped. Even with a null parent
  // the dialog opens in the fixture's navigator.
  showChipDescription(nullptr, ChipItem{QStringLiteral("Leer"), {}, {}});
  test::UiFixture::processEvents();
  ASSERT_EQ(ui.navigator.currentRouteName(), QStringLiteral("chipDescription"));
  auto* text = ui.navigator.currentWidget()->findChild<QLabel*>(QStringLiteral("chipDescription"));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), QStringLiteral("Keine Beschreibung vorhanden."));
  const auto buttons = ui.navigator.currentWidget()->findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 1);
  EXPECT_EQ(buttons[0]->text(), QStringLiteral("OK"));
  buttons[0]->click();
  test::UiFixture::processEvents();
  EXPECT_NE(ui.navigator.currentRouteName(), QStringLiteral("chipDescription"));
}

// The same number means different things in the two tables: 3 is "Obsolet" for an idea but
// "Erledigt" for a task. Numbers outside a table fall back to "Unbekannt" for ideas and "Keine"
// for tasks.
TEST(TrellanDetailRulesTest, StatusesAndCurve) {
  const std::pair<qint64, const char*> ideas[] = {
      {1, "Aktiv"}, {2, "Geparkt"}, {3, "Obsolet"}, {4, "Unbekannt"}, {0, "Unbekannt"}};
  for (const auto& [status, label] : ideas) {
    EXPECT_EQ(ideaSummaryStatus(status).label, QString::fromUtf8(label)) << status;
  }
  EXPECT_EQ(ideaSummaryStatus(3).color, QColor::fromRgba(0xFF9E9E9E));
  const std::pair<qint64, const char*> tasks[] = {{1, "Geplant"},  {2, "In Arbeit"},
                                                  {3, "Erledigt"}, {4, "Abgebrochen"},
                                                  {0, "Keine"},    {7, "Keine"}};
  for (const auto& [status, label] : tasks) {
    EXPECT_EQ(taskSummaryStatus(status).label, QString::fromUtf8(label)) << status;
  }
  EXPECT_EQ(taskSummaryStatus(4).color, QColor::fromRgba(0xFFF44336));
  // The curve runs ahead of a straight line in the middle but must meet 0 and 1 at its ends, hence
  // the much tighter tolerance there.
  EXPECT_NEAR(easeOut(0.5), 0.6846, 0.0005);
  EXPECT_NEAR(easeOut(0), 0, 1e-9);
  EXPECT_NEAR(easeOut(1), 1, 1e-9);

  // updateTitleOpacity reports whether it stored a new value, and compares with the one stored
  // last. The second call below therefore depends on the first.
  TrellanDetailPresenter presenter(TrellanDetailData{});
  // Title 40 high with its top at 36: half of it under the 56 of the collapsed header.
  EXPECT_TRUE(presenter.updateTitleOpacity(36, 40));
  // (56 - 36) / 40 = 0.5 of the title is covered, and easing 0.5 gives 0.6846.
  EXPECT_NEAR(presenter.titleOpacity(), 0.6846, 0.0005);
  // Less than 0.01 away: not stored.
  EXPECT_FALSE(presenter.updateTitleOpacity(35.9, 40));
  // The ratio is linear between the collapsed height 56 and the expanded 240: (148 - 56) / 184 =
  // 0.5.
  EXPECT_DOUBLE_EQ(TrellanDetailPresenter::expansionRatio(240), 1);
  EXPECT_DOUBLE_EQ(TrellanDetailPresenter::expansionRatio(56), 0);
  EXPECT_DOUBLE_EQ(TrellanDetailPresenter::expansionRatio(148), 0.5);
}

TEST_F(TrellanUiTest, PictureViewReadsOnlyWebAddresses) {
  makeUi();
  struct Case {
    QString url;
    NetworkImageView::State state;
  };
  const Case cases[] = {
      {QStringLiteral("file:///etc/hostname"), NetworkImageView::State::failed},
      {QStringLiteral("qrc:/fonts/x.ttf"), NetworkImageView::State::failed},
      {QStringLiteral("data:image/png;base64,AAAA"), NetworkImageView::State::failed},
      {server.baseUrl() + QStringLiteral("/media/a.png"), NetworkImageView::State::loaded},
      {server.baseUrl() + QStringLiteral("/nothing.png"), NetworkImageView::State::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.toStdString());
    // The loader is one shared instance whose count carries over from earlier cases, so only the
    // difference is compared.
    const int before = NetworkImageLoader::instance().requestCount();
    NetworkImageView view(
        c.url, NetworkImageView::Fit::cover, [](QWidget* p) { return new QLabel("loading", p); },
        [](QWidget* p) { return new QLabel("failed", p); });
    // Even a refused address starts out as loading and fails later, so callers see the same
    // sequence for every address.
    EXPECT_EQ(view.state(), NetworkImageView::State::loading);
    ASSERT_TRUE(test::waitUntil([&] { return view.state() != NetworkImageView::State::loading; }));
    EXPECT_EQ(view.state(), c.state);
    auto* box = qobject_cast<QLabel*>(view.box());
    if (c.state == NetworkImageView::State::failed) {
      ASSERT_TRUE(box);
      EXPECT_EQ(box->text(), QStringLiteral("failed"));
    } else {
      EXPECT_FALSE(view.image().isNull());
    }
    // Only web addresses reach the network, and none of them carries the module token.
    const bool web = c.url.startsWith(QStringLiteral("http"));
    EXPECT_EQ(NetworkImageLoader::instance().requestCount() - before, web ? 1 : 0);
  }
  for (const auto& request : server.main.journal()) {
    EXPECT_FALSE(request.hasHeader("authorization"));
  }
}

TEST(BlurIconButtonTest, OnImageLookTooltipAndBackdrop) {
  test::UiFixture ui(Brightness::light, 400, 400);
  std::unique_ptr<OvBlurIconButton> spaced(OvBlurIconButton::onImage(
      QStringLiteral("close"), [] {}, QStringLiteral("   ")));
  EXPECT_TRUE(spaced->toolTip().isEmpty());
  const auto& o = spaced->options();
  // The first byte is alpha: 0x40 is 64 of 255, about a quarter black, and 0x24 is 36 of 255,
  // about 14 percent white.
  EXPECT_EQ(o.backgroundColor, QColor::fromRgba(0x40000000));
  EXPECT_EQ(o.borderColor, QColor::fromRgba(0x24FFFFFF));
  EXPECT_EQ(o.blurSigma, 14);
  EXPECT_EQ(o.iconSize, 22);
  EXPECT_EQ(spaced->size(), QSize(40, 40));
  std::unique_ptr<OvBlurIconButton> named(OvBlurIconButton::onImage(
      QStringLiteral("close"), [] {}, QStringLiteral(" Schließen ")));
  EXPECT_EQ(named->toolTip(), QStringLiteral("Schließen"));

  // A striped page scrolls behind a button that stays in place.
  auto* page = new QWidget();
  auto* scroll = new QScrollArea(page);
  scroll->setGeometry(0, 0, 400, 400);
  auto* stripes = new QWidget();
  auto* column = new QVBoxLayout(stripes);
  column->setSpacing(0);
  column->setContentsMargins(0, 0, 0, 0);
  // Forty stripes of 30 make 1200 pixels in a view of 400, so there is room to scroll by 45. That
  // distance is no multiple of 60, the height of a blue and red pair; after 60 the same pattern
  // would lie under the button again.
  for (int i = 0; i < 40; ++i) {
    auto* stripe = new QWidget();
    // Without this a plain child widget does not paint its palette's window colour.
    stripe->setAutoFillBackground(true);
    QPalette palette = stripe->palette();
    palette.setColor(QPalette::Window, i % 2 ? QColor(Qt::red) : QColor(Qt::blue));
    stripe->setPalette(palette);
    stripe->setFixedHeight(30);
    column->addWidget(stripe);
  }
  scroll->setWidgetResizable(true);
  scroll->setWidget(stripes);
  int presses = 0;
  // The button is a child of the page, not of the scroll area, and is created after it, so it lies
  // on top and does not move with the stripes.
  auto* button = OvBlurIconButton::onImage(
      QStringLiteral("close"), [&presses] { ++presses; }, std::nullopt, page);
  button->move(20, 20);
  ui.pages->addWidget(page);
  ui.pages->setCurrentWidget(page);
  test::UiFixture::processEvents();
  button->refreshBackdrop();
  const QImage before = button->grab().toImage();
  ASSERT_FALSE(button->backdrop().isNull());
  const QImage backdropBefore = button->backdrop();
  scroll->verticalScrollBar()->setValue(45);
  test::UiFixture::processEvents();
  button->refreshBackdrop();
  EXPECT_NE(button->grab().toImage(), before);
  EXPECT_NE(button->backdrop(), backdropBefore);
  button->click();
  EXPECT_EQ(presses, 1);
}

// Over a light page the white arrow would vanish: it turns dark there, and stays white over a
// dark picture.
TEST(BlurIconButtonTest, IconDarkensOverALightBackdrop) {
  test::UiFixture ui(Brightness::light, 200, 200);
  // The middle grey, 187 of 255 per channel, still counts as light. This QColor constructor
  // ignores the alpha byte, so the six-digit values are opaque.
  for (const auto& [under, light] :
       {std::pair{QColor(0xF9FAFB), true}, std::pair{QColor(0xBBBBBC), true},
        std::pair{QColor(0x2E4A36), false}}) {
    auto* page = new QWidget();
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, under);
    page->setPalette(palette);
    auto* button = OvBlurIconButton::onImage(
        QStringLiteral("arrow_back"), [] {}, {}, page);
    button->move(20, 20);
    ui.pages->addWidget(page);
    ui.pages->setCurrentWidget(page);
    test::UiFixture::processEvents();
    button->refreshBackdrop();
    // 0xDE is 222 of 255, so the dark icon is black at about 87 percent.
    EXPECT_EQ(button->shownIconColor(), light ? QColor::fromRgba(0xDE000000) : QColor(Qt::white))
        << under.name().toStdString();
  }
}

// The status colours on their tints, in either theme, come out readable; a colour that reads
// already stays as it is.
TEST(TrellanStatusCardTest, ReadableInkOnTints) {
  // Worked out here on its own, so that readableInk is not measured with its own arithmetic.
  const auto luminance = [](const QColor& c) {
    const auto ch = [](double v) {
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
  };
  const auto contrast = [&](const QColor& a, const QColor& b) {
    const double x = luminance(a), y = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter; black on
    // white gives 1.05 / 0.05 = 21.
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
  };
  for (const QRgb status : {0xFF4CAF50u, 0xFFFF9800u, 0xFFF44336u, 0xFF2196F3u}) {
    for (const QRgb card : {0xFFF9FAFBu, 0xFF1C1C1Cu}) {
      const QColor background = tintOver(QColor::fromRgba(card), QColor::fromRgba(status), 0.12);
      const QColor ink = readableInk(QColor::fromRgba(status), background);
      // 4.5 is the usual WCAG minimum for text of normal size.
      EXPECT_GE(contrast(ink, background), 4.5) << QColor::fromRgba(status).name().toStdString()
                                                << " on " << background.name().toStdString();
    }
  }
  // This pair already has a contrast of about 19, so the ink must come back unchanged.
  EXPECT_EQ(readableInk(QColor(0x101010), QColor(Qt::white)), QColor(0x101010));
}

TEST(RefreshableScrollAreaTest, PullsByWheelDragAndKey) {
  test::UiFixture ui(Brightness::light, 300, 300);
  auto* area = new RefreshableScrollArea();
  auto* body = new QWidget();
  body->setMinimumHeight(900);
  area->setWidget(body);
  int refreshes = 0;
  area->setOnRefresh([&refreshes] { ++refreshes; });
  ui.pages->addWidget(area);
  ui.pages->setCurrentWidget(area);
  test::UiFixture::processEvents();
  const auto wheel = [area](int dy) {
    // A wheel notch is 120, and a positive value turns up. No scroll phase is given, so the event
    // does not say when a turn ends; only the pause between events can. sendEvent delivers at
    // once, so the counts can be checked straight after.
    QWheelEvent event(QPointF(50, 50), area->mapToGlobal(QPointF(50, 50)), QPoint(0, 0),
                      QPoint(0, dy), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(area->viewport(), &event);
  };
  // One notch up at the top is not enough; two are, once.
  wheel(120);
  EXPECT_EQ(refreshes, 0);
  wheel(120);
  wheel(120);
  EXPECT_EQ(refreshes, 1);
  // After the wheel rests a new pull may start.
  ui.advance(std::chrono::milliseconds(400));
  // One event of 240 weighs as much as two notches.
  wheel(240);
  EXPECT_EQ(refreshes, 2);
  // Scrolled down, turning up scrolls and does not refresh.
  ui.advance(std::chrono::milliseconds(400));
  area->verticalScrollBar()->setValue(300);
  wheel(240);
  EXPECT_EQ(refreshes, 2);
  // A drag down from the top past the threshold.
  area->verticalScrollBar()->setValue(0);
  // The move goes 5 past the threshold, measured from the press at 20. In a move event the held
  // button appears only in the buttons argument, which is why the one before it is NoButton.
  QTest::mousePress(area->viewport(), Qt::LeftButton, {}, QPoint(50, 20));
  QMouseEvent move(QEvent::MouseMove, QPointF(50, 20 + RefreshableScrollArea::kThreshold + 5),
                   area->viewport()->mapToGlobal(QPointF(50, 105)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(area->viewport(), &move);
  QTest::mouseRelease(area->viewport(), Qt::LeftButton, {}, QPoint(50, 105));
  EXPECT_EQ(refreshes, 3);
  area->setFocus();
  QTest::keyClick(area, Qt::Key_F5);
  EXPECT_EQ(refreshes, 4);
}

}  // namespace
}  // namespace mervo::trellan::test_ui
