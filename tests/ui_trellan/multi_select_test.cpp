// The forms' multi-select field with its sheet and rating slider, and the safe drop-down.
#include "support/ui/ui_fixture.h"
#include "ui/trellan/trellan_multi_select_form_field.h"
#include "ui/widgets/ui_functions.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>

namespace mervo::trellan::test_ui {
namespace {

// Five items with ids 1 to 5 in this order, and the tests lean on both: items[0] is id 1 and
// items[1] is id 2. Just one label contains "wasser", and items 3 and 5 come without a description
// or an icon name.
std::vector<MultiSelectItem> sampleItems() {
  return {{1, QStringLiteral("Energie"), QStringLiteral("Strom sparen"), QStringLiteral("bolt")},
          {2, QStringLiteral("Regenwasser nutzen"), QStringLiteral("Zisterne"),
           QStringLiteral("water")},
          {3, QStringLiteral("Radfahren"), QString(), QString()},
          {4, QStringLiteral("Recycling"), QStringLiteral("Trennen"), QStringLiteral("unknown")},
          {5, QStringLiteral("Kantine"), QString(), QString()}};
}

TEST(MultiSelectTest, Summaries) {
  const auto items = sampleItems();
  struct Case {
    IdSet value;
    bool withRating;
    RatingMap ratings;
    const char* summary;
  };
  // The names come out in the order of the items, not of the value: {3, 1} gives "Energie,
  // Radfahren". Up to three names are written out, four turn into a count. A rating shows only
  // with the flag on, so the 3 of id 1 is left out in the second row and printed in the fourth. Id
  // 9 belongs to no item and reads as no selection.
  const Case cases[] = {
      {{}, false, {}, "Keine Auswahl"},
      {{3, 1}, false, {{1, 3}}, "Energie, Radfahren"},
      {{1, 2, 3}, false, {}, "Energie, Regenwasser nutzen, Radfahren"},
      {{1, 2}, true, {{1, 3}}, "Energie (3), Regenwasser nutzen"},
      {{2}, true, {{2, -2}}, "Regenwasser nutzen (-2)"},
      {{1, 2, 3, 4}, false, {}, "4 ausgewählt"},
      {{9}, false, {}, "Keine Auswahl"},
  };
  for (const Case& c : cases) {
    // The expected texts are plain char pointers, so fromUtf8() decodes the umlaut in
    // "ausgewählt".
    EXPECT_EQ(TrellanMultiSelectFormField::summaryText(items, c.value, c.withRating, c.ratings),
              QString::fromUtf8(c.summary));
  }
}

// Drives the sheet's state object without a widget. The steps build on each other: the ratings
// checked at the end depend on what was ticked and rated before.
TEST(MultiSelectTest, SheetRules) {
  TrellanMultiSelectOptions options;
  options.items = sampleItems();
  options.withCustomDescription = true;
  options.withRating = true;
  // Id 2 has a rating but is not selected yet; the value waits until the item is ticked further
  // down.
  options.initialRatings = {{2, 4}};
  _MultiSelectSheetContentState state(options, {});
  // The lambda asks the state anew at each call, so it shows the result of the latest setQuery().
  const auto labels = [&state] {
    QStringList out;
    for (const auto& item : state.visibleItems()) out << item.label;
    return out;
  };
  state.setQuery(QStringLiteral("WASSER"));
  EXPECT_EQ(labels(), QStringList{"Regenwasser nutzen"});
  // A search of blanks alone counts as no search, so the five items are back.
  state.setQuery(QStringLiteral("   "));
  EXPECT_EQ(labels().size(), 5);
  // Blanks inside a real search count.
  state.setQuery(QStringLiteral("n n"));
  EXPECT_TRUE(labels().isEmpty());

  const MultiSelectItem energy = options.items[0];
  // The search "n n" still hides the whole list here, and toggle() works all the same: it takes
  // the item itself, not a row that is shown.
  state.toggle(energy);
  // Ticking fills in the item's own description and, as id 1 has no initial rating, a 0.
  EXPECT_EQ(state.descriptions().at(1), QStringLiteral("Strom sparen"));
  EXPECT_EQ(state.ratings().at(1), 0);
  state.setDescription(1, QStringLiteral("eigener Text"));
  // The slider value is rounded, not cut off: 2.6 becomes 3, where a cut would give 2.
  state.setRating(1, 2.6);
  EXPECT_EQ(state.rating(1), 3);
  state.toggle(energy);
  EXPECT_FALSE(state.ticked(1));
  // Unticking removes the description and the rating with the tick. The next tick therefore starts
  // from "Strom sparen" and 0 again, not from "eigener Text" and 3.
  EXPECT_FALSE(state.descriptions().count(1));
  EXPECT_FALSE(state.ratings().count(1));
  state.toggle(energy);
  EXPECT_EQ(state.descriptionFor(energy), QStringLiteral("Strom sparen"));
  EXPECT_EQ(state.rating(1), 0);

  // "Alles löschen" keeps the ratings: rated 4 before, 4 again.
  const MultiSelectItem water = options.items[1];
  state.toggle(water);
  // Unlike id 1, id 2 finds its initial rating, so ticking gives 4 instead of 0.
  EXPECT_EQ(state.rating(2), 4);
  state.clearAll();
  EXPECT_TRUE(state.temp().isEmpty());
  EXPECT_TRUE(state.descriptions().empty());
  state.toggle(water);
  EXPECT_EQ(state.rating(2), 4);
  EXPECT_EQ(state.result().ratings.count(1), 1u);  // a rating of an id no longer selected
}

// Collects callbacks and signals in one list, so that a test can compare their order across both
// kinds. The callbacks hold this object's address: it has to stay in place and alive for as long
// as a field may call them.
struct Recorder {
  QStringList calls;
  TrellanMultiSelectOptions options(bool description, bool rating) {
    TrellanMultiSelectOptions o;
    o.items = sampleItems();
    o.title = QStringLiteral("Wirkungen");
    o.initialValue = {3};
    o.withCustomDescription = description;
    o.withRating = rating;
    o.onChanged = [this](IdSet ids) { calls << QStringLiteral("changed %1").arg(ids.size()); };
    o.onDescriptionsChanged = [this](DescriptionMap) { calls << QStringLiteral("descriptions"); };
    o.onRatingsChanged = [this](RatingMap) { calls << QStringLiteral("ratings"); };
    return o;
  }
};

TEST(MultiSelectTest, DoneAppliesInOrderAndOutsideChangesNothing) {
  test::UiFixture ui(Brightness::light, 600, 800);
  Recorder recorder;
  auto* field = new TrellanMultiSelectFormField(recorder.options(true, true));
  // The entry is built from field->summary() while the signal runs. "form Energie, Radfahren" thus
  // proves that the field holds the new value before it emits changed.
  QObject::connect(field, &TrellanMultiSelectFormField::changed,
                   [&recorder, field] { recorder.calls << "form " + field->summary(); });
  QObject::connect(field, &TrellanMultiSelectFormField::validated,
                   [&recorder] { recorder.calls << "validated"; });
  ui.pages->addWidget(field);
  ui.pages->setCurrentWidget(field);
  EXPECT_EQ(field->summaryLabel()->text(), QStringLiteral("Radfahren"));

  // Ticks, then a tap outside the sheet: nothing changes.
  field->openSheet();
  test::UiFixture::processEvents();
  ASSERT_EQ(ui.navigator.currentRouteName(), kMultiSelectSheetRoute);
  auto* sheet = ui.navigator.currentWidget()->findChild<_MultiSelectSheetContent*>();
  ASSERT_TRUE(sheet);
  // The sheet's parent takes 85 % of the window height in whole pixels; a window 800 high gives
  // 800 * 85 / 100 = 680.
  EXPECT_EQ(sheet->window()->height() * 85 / 100, sheet->parentWidget()->height());
  // This changes the sheet's own state. The field must keep {3}, since the sheet is left without
  // "Fertig".
  sheet->state().toggle(sampleItems()[0]);
  auto* barrier = qobject_cast<DialogBarrier*>(ui.navigator.currentWidget());
  ASSERT_TRUE(barrier);
  EXPECT_TRUE(barrier->tapBarrier());
  test::UiFixture::processEvents();
  EXPECT_TRUE(recorder.calls.isEmpty());
  EXPECT_EQ(field->value(), IdSet{3});

  // "Fertig": value and form, onChanged, descriptions, ratings, validation.
  field->openSheet();
  test::UiFixture::processEvents();
  // The second opening has its own content, so the sheet is looked up again instead of using the
  // earlier pointer.
  sheet = ui.navigator.currentWidget()->findChild<_MultiSelectSheetContent*>();
  ASSERT_TRUE(sheet);
  // The item ticked before carries its description field.
  EXPECT_TRUE(sheet->findChild<QLineEdit*>(QStringLiteral("desc_3")));
  auto* energy = sheet->findChild<QWidget*>(QStringLiteral("item_1"));
  ASSERT_TRUE(energy);
  // A click on the real check box has to add the description field of item 1, which is looked up
  // after the events have run.
  energy->findChild<QCheckBox*>(QStringLiteral("check"))->click();
  test::UiFixture::processEvents();
  ASSERT_TRUE(sheet->findChild<QLineEdit*>(QStringLiteral("desc_1")));
  sheet->findChild<QPushButton*>(QStringLiteral("done"))->click();
  test::UiFixture::processEvents();
  EXPECT_EQ(recorder.calls, (QStringList{"form Energie, Radfahren", "changed 2", "descriptions",
                                         "ratings", "validated"}));
  EXPECT_EQ(field->value(), (IdSet{3, 1}));

  // Without the flags the maps are not handed on.
  recorder.calls.clear();
  // This field gets no signal connections, so neither "form" nor "validated" can appear. The
  // result does carry a description and a rating, and the flags alone keep their callbacks quiet.
  TrellanMultiSelectFormField plain(recorder.options(false, false));
  plain.applyResult(_SheetResult{{1}, {{1, "x"}}, {{1, 2}}});
  EXPECT_EQ(recorder.calls, QStringList{"changed 1"});
}

// The track as drawn at a rating: which of three probe points are in the active colour.
QString trackAt(int rating) {
  _CenterOriginSlider slider(rating, {});
  slider.resize(220, 28);
  QImage image(220, 28, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  _CenterOriginTrackShape::paint(painter, slider.trackRect(), slider.thumbCenterX(), std::nullopt,
                                 std::nullopt);
  painter.end();
  const QRectF track = slider.trackRect();
  const int y = int(track.center().y());
  QString probes;
  // Two probes lie on each side of the middle, at 10 %, 40 %, 60 % and 90 % of the track. The
  // colours are compared exactly, and another colour gives '?', which fails the comparison.
  for (const double share : {0.1, 0.4, 0.6, 0.9}) {
    const QRgb pixel = image.pixel(int(track.left() + share * track.width()), y);
    probes += pixel == qRgb(0x21, 0x96, 0xF3) ? 'A' : pixel == qRgb(0x9E, 0x9E, 0x9E) ? 'i' : '?';
  }
  return probes;
}

TEST(MultiSelectTest, RenderedTracks) {
  test::ScopedTheme theme;
  // The active part runs from the middle to the thumb: 5 colours both right-hand probes. At -3 the
  // thumb stands between 10 % and 40 %, so just the second probe is active, and at 0 there is
  // nothing to colour.
  EXPECT_EQ(trackAt(5), QStringLiteral("iiAA"));
  EXPECT_EQ(trackAt(-3), QStringLiteral("iAii"));
  EXPECT_EQ(trackAt(0), QStringLiteral("iiii"));
  // Outside the range the thumb stands at the nearest end.
  _CenterOriginSlider far(9, {});
  EXPECT_EQ(far.value(), 5);
}

TEST(SafeDropdownTest, MissingValueShowsNothing) {
  test::ScopedTheme theme;
  std::vector<SafeDropdownEntry> entries = {{1, "Eins"}, {2, "Zwei"}, {3, "Drei"}};
  // The optional tells "validator not called" apart from "called with an invalid QVariant", which
  // is what this test expects.
  std::optional<QVariant> seen;
  SafeDropdownFormField::Options options;
  options.value = 7;
  options.items = entries;
  options.validator = [&seen](QVariant value) -> std::optional<QString> {
    seen = value;
    return std::nullopt;
  };
  SafeDropdownFormField field(options);
  EXPECT_EQ(field.comboBox()->currentIndex(), -1);
  // The validator must see the effective value. As no entry has the value 7, that is an invalid
  // QVariant and not the 7 itself.
  EXPECT_FALSE(field.validate());
  ASSERT_TRUE(seen);
  EXPECT_FALSE(seen->isValid());
  EXPECT_EQ(SafeDropdownFormField::effectiveValue(2, entries), QVariant(2));
  EXPECT_FALSE(SafeDropdownFormField::effectiveValue(QVariant(), entries).isValid());
  options.value = 2;
  SafeDropdownFormField shown(options);
  EXPECT_EQ(shown.comboBox()->currentText(), QStringLiteral("Zwei"));
  // With an entry without a value, no value and a missing one both show that entry.
  options.items.insert(options.items.begin(), {QVariant(), "Keine Auswahl"});
  // Both rounds show the entry's text while the current value stays invalid: the entry stands for
  // "no value" and does not become one.
  for (const QVariant& value : {QVariant(), QVariant(7)}) {
    options.value = value;
    SafeDropdownFormField none(options);
    EXPECT_EQ(none.comboBox()->currentText(), QStringLiteral("Keine Auswahl"));
    EXPECT_FALSE(none.currentValue().isValid());
  }
}

// The drop-down wears the multi-select fields' face: the label inside the frame, and a click on
// the frame (not only on the choice) opens the list.
TEST(SafeDropdownTest, FaceLikeTheMultiSelectFields) {
  test::ScopedTheme theme;
  SafeDropdownFormField::Options options;
  options.label = QStringLiteral("Status *");
  options.items = {{1, "Aktiv"}, {2, "Geparkt"}};
  options.value = 2;
  SafeDropdownFormField field(options);
  TrellanMultiSelectOptions multi;
  multi.title = QStringLiteral("Methoden (mehrfach)");
  TrellanMultiSelectFormField other(multi);
  // Neither field sits in a parent layout, so each gets its size by hand, with the height it asks
  // for itself.
  field.resize(320, field.sizeHint().height());
  other.resize(320, other.sizeHint().height());
  auto* face = field.findChild<OutlinedFieldFace*>(QStringLiteral("dropdownFace"));
  ASSERT_TRUE(face);
  EXPECT_EQ(face->sizeHint().height(), other.sizeHint().height());
  auto* label = face->findChild<QLabel*>(QStringLiteral("fieldLabel"));
  auto* otherLabel = other.findChild<QLabel*>(QStringLiteral("fieldLabel"));
  ASSERT_TRUE(label && otherLabel);
  EXPECT_EQ(label->text(), QStringLiteral("Status *"));
  // Size and colour are compared with the other field, not with fixed numbers, so a change of
  // style made to both leaves the test valid.
  EXPECT_EQ(label->font().pixelSize(), otherLabel->font().pixelSize());
  EXPECT_EQ(label->palette().color(QPalette::WindowText),
            otherLabel->palette().color(QPalette::WindowText));
  field.show();
  // The click goes to the frame itself, 20 pixels from its right edge and 6 below its top. The
  // field has to be shown first, or the list's view could not be visible.
  QTest::mouseClick(face, Qt::LeftButton, {}, QPoint(face->width() - 20, 6));
  EXPECT_TRUE(field.comboBox()->view()->isVisible());
  field.comboBox()->hidePopup();
}

}  // namespace
}  // namespace mervo::trellan::test_ui
