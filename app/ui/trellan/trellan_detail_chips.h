// The chips of the details screens: effects and methods, each with a description that a tap
// opens in a dialog.
#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace mervo::trellan {

struct PotentialEffect;
struct Method;
struct UserProfileSummary;

struct ChipItem {
  QString label;
  QString description;
  std::optional<QString> icon;  // outlined glyph name

  // "CO2 (3)", "Wirkung #4"; the effect's icon through trellanEffectIcon.
  static ChipItem fromEffect(const PotentialEffect& effect);
  static ChipItem fromMethod(const Method& method);
};

// The titled box of chips; an empty widget for no items.
QWidget* chipSection(QWidget* context, const std::vector<ChipItem>& items, const QString& title);
// One chip; it opens the description only when there is one.
QWidget* buildDetailChip(QWidget* context, const ChipItem& item);
// The assigned users: one plain chip with the display name each, wrapping 8 apart.
QWidget* userChipsRow(const std::vector<UserProfileSummary>& users, QWidget* parent);

// The description dialog (a tap outside or "OK" closes it); returns at once.
void showChipDescription(QWidget* context, const ChipItem& item);

}  // namespace mervo::trellan
