/*
 * Provides a multi-select form field with its modal sheet, and a drop-down that tolerates unknown
 * values. A tap on the field opens the sheet on copies of the options and the selection; the sheet
 * edits its own state, and "Fertig" sends the result back through the navigator. A coroutine waits
 * for that result and passes it to applyResult(), which redraws the summary and then notifies
 * listeners. A sheet closed without a result leaves the field as it was. Within the sheet,
 * ticking, clearing and searching rebuild the list, while rating and description edits only update
 * the state, so the widget in use survives.
 */
#include "ui/trellan/trellan_multi_select_form_field.h"

#include "functions/async.h"
#include "ui/theme/platform_theme.h"
#include "ui/trellan/modal_sheet.h"
#include "ui/trellan/rounded_tile.h"
#include "ui/trellan/trellan_icons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleOptionSlider>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>

namespace mervo::trellan {

// ---- the sheet's state

_MultiSelectSheetContentState::_MultiSelectSheetContentState(
    const TrellanMultiSelectOptions& options, IdSet value)
    : _options(options),
      _temp(std::move(value)),
      _descriptions(options.initialDescriptions),
      _ratings(options.initialRatings) {}

// Unticking forgets the item's description and rating; ticking fills in defaults only where
// nothing is stored. With ratings on, an item rated 3 that is unticked and ticked again restarts
// at 0, but after clearAll() it comes back with 3. New ids go to the end, so the selection keeps
// the order of ticking, not that of the items.
void _MultiSelectSheetContentState::toggle(const MultiSelectItem& item) {
  if (_temp.contains(item.id)) {
    _temp.removeAll(item.id);
    _descriptions.erase(item.id);
    _ratings.erase(item.id);
    return;
  }
  _temp.append(item.id);
  if (_options.withCustomDescription && !_descriptions.count(item.id)) {
    _descriptions[item.id] = item.description;
  }
  if (_options.withRating && !_ratings.count(item.id)) _ratings[item.id] = 0;
}

void _MultiSelectSheetContentState::clearAll() {
  // The ratings stay: an item ticked again shows the rating it had.
  _temp.clear();
  // Descriptions do go: an item ticked again starts from its own description.
  _descriptions.clear();
}

// Rounds to the nearest whole number, halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
// The range is not checked here; the slider sets it.
void _MultiSelectSheetContentState::setRating(qint64 id, double value) {
  _ratings[id] = static_cast<int>(std::lround(value));
}

// Looks up with find() because operator[] would insert an entry; an unrated item counts as 0.
int _MultiSelectSheetContentState::rating(qint64 id) const {
  const auto found = _ratings.find(id);
  return found == _ratings.end() ? 0 : found->second;
}

// Falls back to the item's own text only when nothing is stored. A description the user has
// emptied is stored as empty and stays so.
QString _MultiSelectSheetContentState::descriptionFor(const MultiSelectItem& item) const {
  const auto found = _descriptions.find(item.id);
  return found == _descriptions.end() ? item.description : found->second;
}

// Matches the label alone, ignoring case, and keeps the order of the options. A query of blanks
// only shows everything, but blanks beside other text count: " b" finds "Team B" and not "Berlin".
std::vector<MultiSelectItem> _MultiSelectSheetContentState::visibleItems() const {
  if (_query.trimmed().isEmpty()) return _options.items;
  // The text as typed, blanks included.
  const QString query = _query.toLower();
  std::vector<MultiSelectItem> shown;
  for (const MultiSelectItem& item : _options.items) {
    if (item.label.toLower().contains(query)) shown.push_back(item);
  }
  return shown;
}

// ---- the track and the slider

void _CenterOriginTrackShape::paint(QPainter& painter, const QRectF& track, double thumbCenterX,
                                    std::optional<QColor> activeColor,
                                    std::optional<QColor> inactiveColor) {
  // Paints the whole track in the inactive colour, then covers the stretch between centre and
  // thumb with the active one. On a track from 10 to 210 the centre is 110: a thumb at 150 fills
  // 110 to 150, a thumb at 70 fills 70 to 110, and a thumb at 110 fills nothing.
  const double radius = track.height() / 2;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // fromRgb() ignores the alpha byte and gives an opaque colour, so six hex digits are enough.
  painter.setBrush(inactiveColor.value_or(QColor::fromRgb(0x9E9E9E)));
  painter.drawRoundedRect(track, radius, radius);
  const double centre = track.left() + track.width() / 2;
  const double from = std::min(centre, thumbCenterX);
  const double to = std::max(centre, thumbCenterX);
  if (to > from) {
    painter.setBrush(activeColor.value_or(QColor::fromRgb(0x2196F3)));
    painter.drawRoundedRect(QRectF(from, track.top(), to - from, track.height()), radius, radius);
  }
  // Gives the caller its painter back unchanged, which is why paintEvent() sets antialiasing, pen
  // and brush again for the thumb.
  painter.restore();
}

_CenterOriginSlider::_CenterOriginSlider(double value, std::function<void(double)> onChanged,
                                         QWidget* parent)
    : QSlider(Qt::Horizontal, parent), _onChanged(std::move(onChanged)) {
  setObjectName(QStringLiteral("ratingSlider"));
  // Has to come before setValue(): the toolkit's default range starts at 0 and would turn negative
  // ratings into 0.
  setRange(-5, 5);
  setSingleStep(1);
  setPageStep(1);
  setTickPosition(QSlider::NoTicks);
  setMinimumHeight(28);
  // A rating outside the range puts the thumb at the nearest end; the rating itself stays.
  setValue(static_cast<int>(std::lround(std::clamp(value, -5.0, 5.0))));
  // Connected after setValue(), so the starting position is not reported as a change. A rating of
  // 8 is shown at 5 and remains 8 until the user moves the thumb.
  connect(this, &QSlider::valueChanged, this, [this](int v) {
    setToolTip(QString::number(v));
    if (_onChanged) _onChanged(v);
  });
}

// Leaves half a thumb free at either end, so the circle of radius 10 drawn in paintEvent() still
// fits at -5 and 5. The thumb size here and that radius belong together.
QRectF _CenterOriginSlider::trackRect() const {
  const double thumb = 20;
  return QRectF(thumb / 2, height() / 2.0 - 2, width() - thumb, 4);
}

// Maps the value linearly onto the track. In a slider 220 wide the track runs from 10 to 210, so 2
// lies at 10 + 200 * 7 / 10 = 150, and 0 falls exactly on the centre, where no active stretch is
// drawn.
double _CenterOriginSlider::thumbCenterX() const {
  const QRectF track = trackRect();
  return track.left() + track.width() * (value() - minimum()) / double(maximum() - minimum());
}

// Replaces the toolkit's drawing completely. Track and thumb take their places from the same two
// helpers, so they cannot drift apart, and the theme is read at each paint.
void _CenterOriginSlider::paintEvent(QPaintEvent*) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  QPainter painter(this);
  _CenterOriginTrackShape::paint(painter, trackRect(), thumbCenterX(), theme.schemePrimary,
                                 theme.surfaceContainerHighest);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(theme.schemePrimary);
  painter.drawEllipse(QPointF(thumbCenterX(), height() / 2.0), 10, 10);
}

// ---- the field

QString TrellanMultiSelectFormField::summaryText(const std::vector<MultiSelectItem>& items,
                                                 const IdSet& value, bool withRating,
                                                 const RatingMap& ratings) {
  // Walks the items, not the selection, so labels follow the order of the options, and selected
  // ids without an item are neither shown nor counted. Up to three labels are listed, as in "A
  // (3), B"; from four on only the number appears, as in "4 ausgewählt". A rating is added only
  // where the map has one, so an unrated item gets no "(0)".
  QStringList labels;
  for (const MultiSelectItem& item : items) {
    if (!value.contains(item.id)) continue;
    QString label = item.label;
    const auto rating = ratings.find(item.id);
    if (withRating && rating != ratings.end()) label += QStringLiteral(" (%1)").arg(rating->second);
    labels << label;
  }
  if (labels.isEmpty()) return QStringLiteral("Keine Auswahl");
  if (labels.size() >= 4) return QStringLiteral("%1 ausgewählt").arg(labels.size());
  return labels.join(QStringLiteral(", "));
}

OutlinedFieldFace::OutlinedFieldFace(const QString& label, QWidget* parent) : QWidget(parent) {
  setCursor(Qt::PointingHandCursor);
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 8, 12, 10);
  column->setSpacing(2);
  auto* title =
      textLabel(label, theme.text.bodySmall(), QFont::Normal, theme.onSurfaceVariant, this);
  title->setObjectName(QStringLiteral("fieldLabel"));
  column->addWidget(title);
  // Starts with just the gap and the arrow; setValueWidget() later puts the value in front of
  // them.
  _row = new QHBoxLayout();
  _row->addSpacing(8);
  _row->addWidget(
      outlinedIcon(QStringLiteral("arrow_drop_down"), theme.onSurfaceVariant, 24, this));
  column->addLayout(_row);
}

void OutlinedFieldFace::setValueWidget(QWidget* value) {
  // Index 0 places the value before the gap and the arrow, and the stretch lets it fill the row. A
  // second call would add another widget, not replace the first.
  _row->insertWidget(0, value, 1);
}

void OutlinedFieldFace::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(PlatformTheme::instance().themeOf(this).onSurfaceVariant);
  pen.setWidthF(1);
  painter.setPen(pen);
  // A 1px pen is centred on its path, so the half-pixel inset keeps the line inside the widget: at
  // a width of 100 it runs from 0.5 to 99.5. Without it the outer half would be cut off.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

// Acts on release and only inside the frame, so a press can be called off by dragging away before
// letting go.
void OutlinedFieldFace::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) {
    _onTap();
  }
}

// The base takes the title before the options are moved, and the value is read from the member,
// since the parameter has been moved from by then.
TrellanMultiSelectFormField::TrellanMultiSelectFormField(TrellanMultiSelectOptions options,
                                                         QWidget* parent)
    : OutlinedFieldFace(options.title, parent),
      _options(std::move(options)),
      _value(_options.initialValue) {
  setObjectName(QStringLiteral("multiSelectField"));
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  _summary =
      textLabel(QString(), theme.text.bodyMedium + 2, QFont::Normal, theme.schemeOnSurface, this);
  _summary->setObjectName(QStringLiteral("summary"));
  _summary->setWordWrap(true);
  // Caps the summary at two lines plus 2px of slack; with a line spacing of 20 that is 42px.
  // Longer text is cut off instead of making the form taller.
  _summary->setMaximumHeight(_summary->fontMetrics().lineSpacing() * 2 + 2);
  setValueWidget(_summary);
  setOnTap([this] { openSheet(); });
  draw();
}

QString TrellanMultiSelectFormField::summary() const {
  return summaryText(_options.items, _value, _options.withRating, _options.initialRatings);
}

void TrellanMultiSelectFormField::draw() {
  _summary->setText(summary());
}

namespace {
// The parameters are taken by value because they live on in the coroutine's frame while the sheet
// is open; references to openSheet()'s arguments would dangle by then. The field is a guarded
// pointer, as its form may be gone before the sheet closes.
QCoro::Task<> runSheet(QPointer<TrellanMultiSelectFormField> field,
                       TrellanMultiSelectOptions options, IdSet value) {
  ModalSheetOptions sheet;
  sheet.heightFactor = 0.85;
  sheet.topRadius = 16;
  auto task = showModalSheet(
      kMultiSelectSheetRoute,
      [options, value](Navigator* navigator) -> QWidget* {
        // The navigator may be destroyed before "Fertig" is clicked, so the callback checks it
        // first.
        QPointer<Navigator> nav(navigator);
        return new _MultiSelectSheetContent(options, value, [nav](_SheetResult result) {
          if (nav) nav->pop(QVariant::fromValue(result));
        });
      },
      sheet);
  const QVariant result = co_await std::move(task);
  // A sheet closed without "Fertig" brings no _SheetResult, and the field then keeps its
  // selection.
  if (!field || !result.canConvert<_SheetResult>()) co_return;
  field->applyResult(result.value<_SheetResult>());
}
}  // namespace

// Hands over copies, so nothing done in the sheet touches the field until applyResult(). The tap
// handler cannot wait, so the task runs detached.
void TrellanMultiSelectFormField::openSheet() {
  runDetached(runSheet(QPointer<TrellanMultiSelectFormField>(this), _options, _value),
              QStringLiteral("TrellanMultiSelectFormField"));
}

// Stores and draws the new selection first, so listeners already see the new summary. They are
// told even when the selection equals the old one. Descriptions and ratings are passed on only if
// the matching option is switched on.
void TrellanMultiSelectFormField::applyResult(const _SheetResult& result) {
  // A listener may delete the field. The callbacks therefore run from a local copy of the options,
  // and the last signal is sent only if the field still exists.
  QPointer<TrellanMultiSelectFormField> self(this);
  const TrellanMultiSelectOptions options = _options;
  _value = result.selected;
  draw();
  Q_EMIT changed();
  if (options.onChanged) options.onChanged(result.selected);
  if (options.withCustomDescription && options.onDescriptionsChanged) {
    options.onDescriptionsChanged(result.descriptions);
  }
  if (options.withRating && options.onRatingsChanged) options.onRatingsChanged(result.ratings);
  // No validator of its own: validating shows no message.
  if (self) Q_EMIT validated();
}

// ---- the sheet's content

_MultiSelectSheetContent::_MultiSelectSheetContent(const TrellanMultiSelectOptions& options,
                                                   IdSet value,
                                                   std::function<void(_SheetResult)> onDone,
                                                   QWidget* parent)
    : QWidget(parent),
      _options(options),
      _state(_options, std::move(value)),
      _onDone(std::move(onDone)) {
  setObjectName(QStringLiteral("multiSelectSheet"));
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 12, 0, 0);
  column->setSpacing(0);
  auto* heading = new QHBoxLayout();
  heading->setContentsMargins(16, 0, 8, 0);
  heading->addWidget(textLabel(_options.title, theme.text.titleMedium(), QFont::DemiBold,
                               theme.schemeOnSurface, this),
                     1);
  auto* clear = new QPushButton(QStringLiteral("Alles löschen"), this);
  clear->setObjectName(QStringLiteral("clearAll"));
  clear->setFlat(true);
  connect(clear, &QPushButton::clicked, this, [this] {
    _state.clearAll();
    rebuild();
  });
  heading->addWidget(clear);
  column->addLayout(heading);
  if (_options.showSearchBar) {
    auto* search = new QLineEdit(this);
    search->setObjectName(QStringLiteral("sheetSearch"));
    search->setPlaceholderText(QStringLiteral("Suchen…"));
    search->addAction(outlinedQIcon(QStringLiteral("search"), theme.hintColor, 20),
                      QLineEdit::LeadingPosition);
    // The search field lies outside _list, so rebuilding at each keystroke leaves its focus and
    // cursor alone.
    connect(search, &QLineEdit::textEdited, this, [this](const QString& text) {
      _state.setQuery(text);
      rebuild();
    });
    auto* holder = new QHBoxLayout();
    holder->setContentsMargins(16, 8, 16, 8);
    holder->addWidget(search);
    column->addLayout(holder);
  }
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  _list = new QWidget(scroll);
  _list->setObjectName(QStringLiteral("sheetItems"));
  // Given its parent, the layout installs itself on _list and is owned by it; rebuild() fetches it
  // from there and relies on its being a QVBoxLayout.
  new QVBoxLayout(_list);
  scroll->setWidget(_list);
  // The entries lie on the sheet's surface, not on the page colour the scroll area fills with.
  scroll->viewport()->setAutoFillBackground(false);
  _list->setAutoFillBackground(false);
  column->addWidget(scroll, 1);
  auto* done = new QPushButton(QStringLiteral("Fertig"), this);
  done->setObjectName(QStringLiteral("done"));
  done->setFixedHeight(48);
  // _onDone comes last because it closes the sheet; the result is taken from the state, which
  // already holds all edits.
  connect(done, &QPushButton::clicked, this, [this] {
    if (focusWidget()) focusWidget()->clearFocus();
    if (_onDone) _onDone(_state.result());
  });
  auto* doneRow = new QHBoxLayout();
  doneRow->setContentsMargins(12, 12, 12, 12);
  doneRow->addWidget(done);
  column->addLayout(doneRow);
  rebuild();
}

// Throws the entries away and creates them anew from the state, so anything kept only in a widget
// is lost. Each change has to be written to _state before this is called.
void _MultiSelectSheetContent::rebuild() {
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  auto* layout = static_cast<QVBoxLayout*>(_list->layout());
  while (QLayoutItem* item = layout->takeAt(0)) {
    // This often runs inside the click of a check box that sits in one of these entries. Deleting
    // it at once would destroy the sender during its own signal, so the widgets go when control
    // returns to the event loop. The layout item itself belongs to the caller after takeAt().
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  for (const MultiSelectItem& item : _state.visibleItems()) {
    const bool ticked = _state.ticked(item.id);
    auto* entry = new QWidget(_list);
    entry->setObjectName(QStringLiteral("item_%1").arg(item.id));
    auto* entryColumn = new QVBoxLayout(entry);
    entryColumn->setContentsMargins(16, 4, 16, 4);
    auto* row = new QHBoxLayout();
    auto* box = new QCheckBox(entry);
    box->setObjectName(QStringLiteral("check"));
    box->setChecked(ticked);
    // The toolkit's indicator is a small, nearly unseen square in the dark theme: the box shows
    // the module's check-box glyphs instead, ticked in the primary colour.
    box->setStyleSheet(
        QStringLiteral("QCheckBox::indicator { width: 0px; height: 0px; }"
                       " QCheckBox { spacing: 0px; }"));
    box->setIcon(outlinedQIcon(
        ticked ? QStringLiteral("check_box") : QStringLiteral("check_box_outline_blank"),
        ticked ? theme.schemePrimary : theme.onSurfaceVariant, 24));
    box->setIconSize(QSize(24, 24));
    box->setCursor(Qt::PointingHandCursor);
    // The item is captured by value because the list being looped over is a temporary, gone by the
    // time of the click.
    connect(box, &QCheckBox::clicked, this, [this, item] {
      _state.toggle(item);
      rebuild();
    });
    row->addWidget(box);
    if (!item.iconName.isEmpty()) {
      // A name that resolves to no glyph leaves the icon out, and the texts move up to the box.
      if (const auto glyph = _resolveIcon(item.iconName)) {
        row->addWidget(outlinedIcon(*glyph, theme.onSurfaceVariant, 24, entry));
      }
    }
    auto* texts = new QVBoxLayout();
    // With custom descriptions on, a ticked item has a bold title and loses its subtitle, as the
    // edit field further down shows the description instead.
    const bool bold = _options.withCustomDescription && ticked;
    auto* title = textLabel(item.label, theme.text.bodyMedium + 2,
                            bold ? QFont::Bold : QFont::Normal, theme.schemeOnSurface, entry);
    title->setObjectName(QStringLiteral("itemTitle"));
    texts->addWidget(title);
    if (!item.description.isEmpty() && !bold) {
      auto* subtitle = textLabel(item.description, theme.text.bodyMedium, QFont::Normal,
                                 theme.onSurfaceVariant, entry);
      subtitle->setObjectName(QStringLiteral("itemSubtitle"));
      subtitle->setWordWrap(true);
      texts->addWidget(subtitle);
    }
    row->addLayout(texts, 1);
    entryColumn->addLayout(row);
    if (ticked && _options.withRating) {
      auto* ratingRow = new QHBoxLayout();
      ratingRow->addWidget(textLabel(QStringLiteral("Bewertung:"), theme.text.bodyMedium,
                                     QFont::Normal, theme.schemeOnSurface, entry));
      const int rating = _state.rating(item.id);
      auto* number = textLabel(QString::number(rating), theme.text.bodyMedium, QFont::Bold,
                               theme.schemeOnSurface, entry);
      number->setObjectName(QStringLiteral("ratingValue"));
      number->setAlignment(Qt::AlignCenter);
      // A fixed width keeps the slider from changing length when the number goes from "5" to "-5".
      number->setFixedWidth(28);
      // Moving the thumb updates the number in place, so a drag is not cut short.
      QPointer<QLabel> shown(number);
      // Shows the number read back from the state, so the label matches the rounded rating that is
      // stored. Until the first move the label shows the stored rating, even one outside the
      // slider's range.
      auto* slider = new _CenterOriginSlider(
          rating,
          [this, id = item.id, shown](double value) {
            _state.setRating(id, value);
            if (shown) shown->setText(QString::number(_state.rating(id)));
          },
          entry);
      ratingRow->addWidget(slider, 1);
      ratingRow->addWidget(number);
      entryColumn->addLayout(ratingRow);
    }
    if (ticked && _options.withCustomDescription) {
      auto* description = new QLineEdit(entry);
      description->setObjectName(QStringLiteral("desc_%1").arg(item.id));
      description->setPlaceholderText(QStringLiteral("Beschreibung…"));
      description->setText(_state.descriptionFor(item));
      // Goes straight into the state without a rebuild, which would replace this field and take
      // the cursor away while typing.
      connect(description, &QLineEdit::textEdited, this,
              [this, id = item.id](const QString& text) { _state.setDescription(id, text); });
      // Enter only ends the editing; the sheet stays open.
      connect(description, &QLineEdit::returnPressed, description,
              [description] { description->clearFocus(); });
      entryColumn->addWidget(description);
    }
    layout->addWidget(entry);
  }
  // Keeps a short list at the top. The stretch is a layout item without a widget, which is why the
  // clearing loop above checks for one.
  layout->addStretch();
}

// ---- the safe drop-down

QVariant SafeDropdownFormField::effectiveValue(const QVariant& value,
                                               const std::vector<SafeDropdownEntry>& items) {
  // Lets a value through only if an entry carries it. With entries 1, 2 and 3 a stored 7 comes
  // back as an invalid variant, so it is treated like no choice.
  if (!value.isValid() || value.isNull()) return {};
  for (const SafeDropdownEntry& item : items) {
    if (item.value == value) return value;
  }
  return {};
}

SafeDropdownFormField::SafeDropdownFormField(Options options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)) {
  setObjectName(QStringLiteral("safeDropdown"));
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  // Framed and labelled as the multi-select fields; the box only shows the choice and its list.
  auto* face = new OutlinedFieldFace(_options.label, this);
  face->setObjectName(QStringLiteral("dropdownFace"));
  _box = new QComboBox(face);
  _box->setFont(PlatformTheme::instance().fontOf(this, theme.text.bodyMedium + 2, QFont::Normal));
  _box->setStyleSheet(QStringLiteral("QComboBox { border: none; background: transparent;"
                                     " padding: 0px; margin: 0px; color: %1; }"
                                     " QComboBox::drop-down { border: none; width: 0px; }"
                                     " QComboBox::down-arrow { image: none; width: 0px; }")
                          .arg(theme.schemeOnSurface.name()));
  // The frame supplies the padding, so the box is only as high as one line of its font.
  _box->setFixedHeight(QFontMetrics(_box->font()).height());
  face->setValueWidget(_box);
  // The box fills only part of the frame; this opens the list from the label, the margins and the
  // arrow too.
  face->setOnTap([this] { _box->showPopup(); });
  for (const SafeDropdownEntry& item : _options.items) _box->addItem(item.text, item.value);
  const QVariant shown = effectiveValue(_options.value, _options.items);
  int index = -1;
  // Runs to the end without stopping, so of several entries with the same value the last is
  // chosen. The loop after it, for the case of no value, stops at its first hit.
  for (int i = 0; i < _box->count(); ++i) {
    if (shown.isValid() && _box->itemData(i) == shown) index = i;
  }
  // No value shows the entry without a value ("Keine Auswahl"), where there is one.
  for (int i = 0; index < 0 && !shown.isValid() && i < _box->count(); ++i) {
    if (!_box->itemData(i).isValid() || _box->itemData(i).isNull()) index = i;
  }
  // An index of -1 selects nothing. That is the outcome when there is no usable value and no entry
  // without one.
  _box->setCurrentIndex(index);
  // activated reports the user's choices only, so neither filling the box nor setting the index
  // above calls onChanged. Picking the current entry again does call it.
  connect(_box, &QComboBox::activated, this, [this](int i) {
    if (_options.onChanged) _options.onChanged(_box->itemData(i));
  });
  column->addWidget(face);
  _error = textLabel(QString(), theme.text.bodySmall(), QFont::Normal, theme.errorColor, this);
  _error->hide();
  column->addWidget(_error);
}

// No selection and a chosen entry without a value both come back as a variant holding nothing, so
// a validator can treat them alike.
QVariant SafeDropdownFormField::currentValue() const {
  return _box->currentIndex() < 0 ? QVariant() : _box->currentData();
}

// Checks the entry shown now, not the value the field was created with. The returned message is
// also displayed; nullopt means no objection and hides the label. Without a validator the label is
// left untouched.
std::optional<QString> SafeDropdownFormField::validate() {
  if (!_options.validator) return std::nullopt;
  const std::optional<QString> message = _options.validator(currentValue());
  _error->setText(message.value_or(QString()));
  _error->setVisible(message.has_value());
  return message;
}

}  // namespace mervo::trellan
