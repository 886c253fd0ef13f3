/*
 * Turns effects and methods into `ChipItem` values and builds the chip widgets from them.
 * `chipSection` wraps one `buildDetailChip` per item in a titled box, and a tap on a chip with a
 * description leads to `showChipDescription`, which starts a dialog in a detached task.
 * `userChipsRow` stands apart: its chips are built directly from the users and take no taps.
 * Colours and text sizes are read from the theme when a widget is built, so existing widgets keep
 * the ones they were built with.
 */
#include "ui/trellan/trellan_detail_chips.h"

#include "functions/async.h"
#include "model/trellan/trellan_records.h"
#include "ui/theme/platform_theme.h"
#include "ui/trellan/flow_layout.h"
#include "ui/trellan/rounded_tile.h"
#include "ui/trellan/trellan_icons.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mervo::trellan {

namespace {
// The title, or the kind's name with the id when there is no title.
QString titleOr(const QString& title, const QString& prefix, const std::optional<qint64>& id) {
  if (!title.isEmpty()) return title;
  // Without an id the word "null" is shown, as in "Methode #null", so the label is never empty.
  return prefix + (id ? QString::number(*id) : QStringLiteral("null"));
}
}  // namespace

ChipItem ChipItem::fromEffect(const PotentialEffect& effect) {
  ChipItem item;
  item.label = titleOr(effect.title, QStringLiteral("Wirkung #"), effect.id);
  // The rating is appended to either form of the label: an untitled effect with id 4 and rating 3
  // reads "Wirkung #4 (3)". `arg` runs on the suffix alone, so a "%1" inside a title stays
  // untouched.
  if (effect.rating) item.label += QStringLiteral(" (%1)").arg(*effect.rating);
  item.description = effect.description;
  item.icon = trellanEffectIcon(effect.iconName);
  return item;
}

// Leaves `icon` unset, so `buildDetailChip` adds no glyph for methods.
ChipItem ChipItem::fromMethod(const Method& method) {
  ChipItem item;
  item.label = titleOr(method.title, QStringLiteral("Methode #"), method.id);
  item.description = method.description;
  return item;
}

// `context` serves only to find the theme; the chip is returned without a parent, and the caller
// has to place it.
QWidget* buildDetailChip(QWidget* context, const ChipItem& item) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(context);
  auto* chip = new RoundedTile(theme.schemeSurface, 8);
  chip->setObjectName(QStringLiteral("detailChip"));
  chip->setAccessibleName(item.label);
  chip->setOutline(theme.dividerColor, 1);
  auto* row = new QHBoxLayout(chip);
  row->setContentsMargins(8, 4, 10, 4);
  row->setSpacing(6);
  if (item.icon) row->addWidget(outlinedIcon(*item.icon, theme.schemePrimary, 18, chip));
  auto* label =
      textLabel(item.label, theme.text.labelLarge(), QFont::Medium, theme.schemeOnSurface, chip);
  label->setObjectName(QStringLiteral("chipLabel"));
  row->addWidget(label);
  if (!item.description.isEmpty()) {
    QPointer<QWidget> anchor(chip);
    // The item is captured by value, because the reference passed in may be gone by the time of
    // the tap.
    chip->setOnTap([anchor, item] { showChipDescription(anchor, item); });
  }
  return chip;
}

QWidget* chipSection(QWidget* context, const std::vector<ChipItem>& items, const QString& title) {
  // Returns a widget of height 0 instead of null, so callers can add the result to a layout
  // without a check.
  if (items.empty()) {
    auto* empty = new QWidget();
    empty->setObjectName(QStringLiteral("emptyChipSection"));
    empty->setFixedHeight(0);
    return empty;
  }
  const MervoTheme theme = PlatformTheme::instance().themeOf(context);
  auto* box = new RoundedTile(theme.surfaceContainerLow, 14);
  box->setObjectName(QStringLiteral("chipSection"));
  box->setAccessibleName(title);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(8);
  column->addWidget(
      textLabel(title, theme.text.labelLarge(), QFont::Medium, theme.onSurfaceVariant, box));
  auto* chips = new QWidget(box);
  auto* flow = new FlowLayout(chips, 8, 8);
  for (const ChipItem& item : items) flow->addWidget(buildDetailChip(context, item));
  column->addWidget(chips);
  return box;
}

// Everything the dialog needs is copied into locals first. The builder passed below captures no
// reference to `context` or `item`, so it may run after both are gone.
void showChipDescription(QWidget* context, const ChipItem& item) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(context);
  const QString title = item.label;
  // Chips from `buildDetailChip` never get here with an empty description; the substitute text, in
  // the muted colour, serves direct calls.
  const bool empty = item.description.isEmpty();
  const QString text = empty ? QStringLiteral("Keine Beschreibung vorhanden.") : item.description;
  const QColor color = empty ? theme.onSurfaceVariant : theme.schemeOnSurface;
  const double titleSize = theme.text.titleLarge();
  const double bodySize = theme.text.bodyMedium;
  runDetached(
      ui_functions::showPlatformAlertDialog(
          true,
          [title, text, color, titleSize, bodySize](Navigator* navigator) -> QWidget* {
            auto* ok = new QPushButton(QStringLiteral("OK"));
            ok->setObjectName(QStringLiteral("chipDescriptionOk"));
            ok->setFlat(true);
            QPointer<Navigator> nav(navigator);
            // The navigator is guarded, since the click comes later than the building and the
            // pointer may have become null by then.
            QObject::connect(ok, &QPushButton::clicked, ok, [nav] {
              if (nav) nav->pop();
            });
            // The colour is set a second time through the style sheet below, as `HexArgb`, because
            // the plain colour name would drop the alpha value.
            auto* content = textLabel(text, bodySize, QFont::Normal, color);
            content->setObjectName(QStringLiteral("chipDescription"));
            content->setWordWrap(true);
            // Over the dialog box's own label colour.
            content->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
            auto* heading = textLabel(title, titleSize, QFont::Normal);
            auto* box = ui_functions::alertDialog({ok}, content, heading);
            return box;
          },
          nullptr, QStringLiteral("chipDescription")),
      QStringLiteral("showChipDescription"));
}

// No users give a row without chips, not null. The row belongs to `parent`, which also supplies
// the theme.
QWidget* userChipsRow(const std::vector<UserProfileSummary>& users, QWidget* parent) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(parent);
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("assignedUsers"));
  auto* flow = new FlowLayout(row, 8, 8);
  for (const auto& user : users) {
    auto* chip = new RoundedTile(theme.schemeSurface, 8, row);
    chip->setObjectName(QStringLiteral("userChip"));
    chip->setOutline(theme.dividerColor, 1);
    auto* chipLayout = new QVBoxLayout(chip);
    chipLayout->setContentsMargins(10, 5, 10, 5);
    chipLayout->addWidget(textLabel(user.displayName, theme.text.labelLarge(), QFont::Medium,
                                    theme.schemeOnSurface, chip));
    flow->addWidget(chip);
  }
  return row;
}

}  // namespace mervo::trellan
