/*
 * Serves emoji out of a generated table, by category, by name or from a stored list of recent
 * ones, and shows them in a grid of buttons. The model decides which emoji are listed and in which
 * skin tone; the widget keeps the current tab and the search text and passes both to it. A change
 * of tab, tone or query ends in refreshGrid, which asks the model again and builds a new grid. A
 * tap goes through choose, which records the emoji as recent before it tells the owner.
 */
#include "ui/composer/emoji_picker_widget.h"

#include "functions/async.h"
#include "generated/emoji_picker_data.h"
#include "generated/l10n/l10n.h"
#include "middleware/preferences/preferences_manager.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace mervo {
namespace {

using generated::kEmojiPickerEntries;
using generated::kEmojiPickerEntryCount;

// `units` must end with a zero unit, since no length is passed.
QString emojiText(const char16_t* units) {
  return QString::fromUtf16(units);
}

// Tones 1 to 5 use skins[0] to skins[4], so tone 3 reads skins[2]. Tone 0, a tone out of range or
// an entry without that variant gives the plain emoji.
QString entryInTone(const generated::EmojiPickerEntry& entry, int tone) {
  if (tone > 0 && tone <= 5 && entry.skins[tone - 1]) return emojiText(entry.skins[tone - 1]);
  return emojiText(entry.emoji);
}

QFont emojiFont(int pixels) {
  QFont font(QStringLiteral("Noto Color Emoji"));
  font.setPixelSize(pixels);
  return font;
}

// The glyph is drawn at `pixels`; the button adds no frame of the toolkit's own.
QToolButton* emojiButton(const QString& text, int pixels, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setText(text);
  button->setFont(emojiFont(pixels));
  return button;
}

}  // namespace

// One more than the categories, for the recents at tab 0; tab n therefore stands for category n -
// 1.
int EmojiPickerModel::tabCount() {
  return int(generated::kEmojiCategoryCount) + 1;
}

// A category is represented by its first entry in the table, so reordering the table can change
// the icon. A tab past the last category gets an empty text.
QString EmojiPickerModel::tabIcon(int tab) {
  if (tab <= 0) return QStringLiteral("\U0001F552");  // a clock face for the recents
  const auto category = generated::EmojiCategory(tab - 1);
  for (std::size_t i = 0; i < kEmojiPickerEntryCount; ++i)
    if (kEmojiPickerEntries[i].category == category) return emojiText(kEmojiPickerEntries[i].emoji);
  return {};
}

// A width of 400 gives 6 columns, as 400 / 60 is cut down to 6; a width of 50 would give 0. The
// minimum of 1 also matters to refreshGrid, which divides by this number.
int EmojiPickerModel::columnsFor(double detailsColumnWidth) {
  return std::max(1, int(detailsColumnWidth / kCellWidth));
}

QString EmojiPickerModel::recentsKey() {
  return QStringLiteral("kEmojiRecents");
}

// The recents are stored as one string with a line feed between them. Empty parts are skipped, so
// an empty stored string gives an empty list and not one blank emoji. A stored list that is too
// long loses its last, oldest entries.
EmojiPickerModel::EmojiPickerModel() {
  if (const auto stored = PreferencesManager::instance().getString(recentsKey())) {
    _recents = stored->split(QChar(u'\n'), Qt::SkipEmptyParts);
    while (_recents.size() > kMaxRecents) _recents.removeLast();
  }
}

// A query overrides the tab: it is trimmed and lowercased, so " Cat " looks for "cat" in the names
// of all categories, tab 0 included. The names themselves are not lowercased, so a capital letter
// in the table would never match.
QStringList EmojiPickerModel::emojis(int tab, const QString& query) const {
  const QString needle = query.trimmed().toLower();
  // Recents are returned as they were stored, so each keeps the tone it was picked in whatever
  // tone is set now.
  if (tab == 0 && needle.isEmpty()) return _recents;
  QStringList result;
  for (std::size_t i = 0; i < kEmojiPickerEntryCount; ++i) {
    const auto& entry = kEmojiPickerEntries[i];
    if (!needle.isEmpty()) {
      if (!QString::fromUtf8(entry.name).contains(needle)) continue;
    } else if (int(entry.category) != tab - 1) {
      continue;
    }
    result << entryInTone(entry, _skinTone);
  }
  return result;
}

// Removing the emoji first moves a repeated one to the front instead of listing it twice. `emoji`
// must not refer to an element of recents(), which the removal would destroy before the prepend.
// Two tones of one emoji are different strings and take two places.
void EmojiPickerModel::used(const QString& emoji) {
  _recents.removeAll(emoji);
  _recents.prepend(emoji);
  while (_recents.size() > kMaxRecents) _recents.removeLast();
  // The save is not awaited; the list in memory is already up to date.
  runDetached(PreferencesManager::instance().setString(recentsKey(), _recents.join(QChar(u'\n'))),
              QStringLiteral("EmojiPicker.recents"));
}

EmojiPickerWidget::EmojiPickerWidget(double detailsColumnWidth,
                                     std::function<void(QString)> onSelected,
                                     std::function<void()> onBackspace, QWidget* parent)
    : QWidget(parent),
      _columns(EmojiPickerModel::columnsFor(detailsColumnWidth)),
      _onSelected(std::move(onSelected)),
      _onBackspace(std::move(onBackspace)) {
  setObjectName(QStringLiteral("emojiPicker"));
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  const QColor background = theme.appBarBackground.value_or(QColor(Qt::white));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, background);
  setPalette(palette);
  setMaximumHeight(EmojiPickerModel::kMaxHeight);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  _tabs = new QWidget(this);
  _tabs->setObjectName(QStringLiteral("emojiTabs"));
  auto* tabRow = new QHBoxLayout(_tabs);
  tabRow->setContentsMargins(4, 0, 4, 0);
  tabRow->setSpacing(0);
  // The current tab is underlined in the accent colour; the others, hovered or not, are flat.
  _tabs->setStyleSheet(
      QStringLiteral("QToolButton { border: none; border-bottom: 2px solid transparent;"
                     " background: transparent; padding: 4px; }"
                     "QToolButton:checked { border-bottom-color: %1; }")
          .arg(theme.schemePrimary.name()));
  for (int tab = 0; tab < EmojiPickerModel::tabCount(); ++tab) {
    auto* button = emojiButton(EmojiPickerModel::tabIcon(tab), 21, _tabs);
    button->setObjectName(QStringLiteral("emojiTab%1").arg(tab));
    // The buttons are not exclusive among themselves. A click on the current tab would uncheck it,
    // and showTab puts the marks right again.
    button->setCheckable(true);
    connect(button, &QToolButton::clicked, this, [this, tab] { showTab(tab); });
    tabRow->addWidget(button);
  }
  column->addWidget(_tabs);

  _area = new QScrollArea(this);
  _area->setObjectName(QStringLiteral("emojiGrid"));
  _area->setFrameShape(QFrame::NoFrame);
  _area->setWidgetResizable(true);
  _area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Lets the picker's own background show through behind the grid.
  _area->viewport()->setAutoFillBackground(false);
  column->addWidget(_area, 1);

  auto* tones = new QWidget(this);
  tones->setObjectName(QStringLiteral("emojiSkinTones"));
  auto* toneRow = new QHBoxLayout(tones);
  toneRow->setContentsMargins(4, 0, 4, 0);
  // The index is the tone: the plain hand is 0, and the five with a modifier are 1 to 5, matching
  // what setSkinTone expects.
  const QString toneSamples[] = {
      QStringLiteral("\U0001F44B"),           QStringLiteral("\U0001F44B\U0001F3FB"),
      QStringLiteral("\U0001F44B\U0001F3FC"), QStringLiteral("\U0001F44B\U0001F3FD"),
      QStringLiteral("\U0001F44B\U0001F3FE"), QStringLiteral("\U0001F44B\U0001F3FF")};
  for (int tone = 0; tone < 6; ++tone) {
    auto* button = emojiButton(toneSamples[tone], 18, tones);
    button->setObjectName(QStringLiteral("emojiSkinTone%1").arg(tone));
    connect(button, &QToolButton::clicked, this, [this, tone] {
      _model.setSkinTone(tone);
      refreshGrid();
    });
    toneRow->addWidget(button);
  }
  toneRow->addStretch(1);

  auto* bottom = new QWidget(this);
  bottom->setObjectName(QStringLiteral("emojiBottomBar"));
  auto* bottomRow = new QHBoxLayout(bottom);
  bottomRow->setContentsMargins(4, 0, 4, 0);
  auto* search = new QToolButton(bottom);
  search->setObjectName(QStringLiteral("emojiSearchButton"));
  search->setAutoRaise(true);
  search->setIcon(PlatformIcons::qicon(QStringLiteral("search"), theme.schemeOnSurface, 24));
  _search = new QLineEdit(bottom);
  _search->setObjectName(QStringLiteral("emojiSearch"));
  _search->setPlaceholderText(l10n::S::current()->search());
  _search->hide();
  // Closing the field also clears it, as a hidden query would go on filtering the grid.
  connect(search, &QToolButton::clicked, this, [this] {
    _search->setVisible(!_search->isVisible());
    if (_search->isVisible()) {
      _search->setFocus();
    } else {
      _search->clear();
    }
    refreshGrid();
  });
  connect(_search, &QLineEdit::textChanged, this, [this] { refreshGrid(); });
  auto* backspace = new QToolButton(bottom);
  backspace->setObjectName(QStringLiteral("emojiBackspace"));
  backspace->setAutoRaise(true);
  backspace->setText(QStringLiteral("\u232B"));
  connect(backspace, &QToolButton::clicked, this, [this] {
    if (_onBackspace) _onBackspace();
  });
  bottomRow->addWidget(search);
  bottomRow->addWidget(_search, 1);
  bottomRow->addWidget(backspace);
  column->addWidget(tones);
  column->addWidget(bottom);
  // Has to come last: it fills the grid and so needs _tabs, _area and _search to exist.
  showTab(0);
}

// A tab out of range goes to the nearest valid one, so -1 shows the recents. The search text is
// kept, and while there is one the grid shows the same matches on every tab.
void EmojiPickerWidget::showTab(int tab) {
  _tab = std::clamp(tab, 0, EmojiPickerModel::tabCount() - 1);
  for (auto* button : _tabs->findChildren<QToolButton*>())
    button->setChecked(button->objectName() == QStringLiteral("emojiTab%1").arg(_tab));
  refreshGrid();
}

void EmojiPickerWidget::choose(const QString& emoji) {
  _model.used(emoji);
  if (_onSelected) _onSelected(emoji);
  // Only the recents tab lists what used() has just reordered; the categories are unaffected.
  if (_tab == 0) refreshGrid();
}

// Builds the whole grid anew from the current tab, query and tone, with nothing carried over from
// the last one. An empty list gives a centred text in place of the cells.
void EmojiPickerWidget::refreshGrid() {
  const QStringList list = _model.emojis(_tab, _search->text());
  auto* grid = new QWidget();
  grid->setObjectName(QStringLiteral("emojiGridContent"));
  if (list.isEmpty()) {
    auto* layout = new QVBoxLayout(grid);
    auto* none = new QLabel(l10n::S::current()->none(), grid);
    none->setObjectName(QStringLiteral("emojiNone"));
    none->setAlignment(Qt::AlignCenter);
    layout->addWidget(none);
  } else {
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < list.size(); ++i) {
      auto* button = emojiButton(list[i], EmojiPickerModel::kEmojiSize, grid);
      button->setObjectName(QStringLiteral("emojiCell"));
      // Cells are 60 wide, the width columnsFor divides by, and 44 high (32 + 12).
      button->setFixedSize(EmojiPickerModel::kCellWidth, EmojiPickerModel::kEmojiSize + 12);
      const QString emoji = list[i];
      connect(button, &QToolButton::clicked, this, [this, emoji] { choose(emoji); });
      // Fills row by row: with 6 columns, item 8 goes to row 1, column 2.
      layout->addWidget(button, i / _columns, i % _columns);
    }
    // The first unused row and column take the spare room, so the cells stay together at the top
    // left. With 8 items in 6 columns, 7 / 6 + 1 makes that row 2.
    layout->setRowStretch(int(list.size() - 1) / _columns + 1, 1);
    layout->setColumnStretch(_columns, 1);
  }
  _area->setWidget(grid);
  // Must follow setWidget, which switches the background filling of its widget on.
  grid->setAutoFillBackground(false);
}

}  // namespace mervo
