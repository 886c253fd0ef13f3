/*
 * Builds a tile with an icon and a label above its value, and stands two such tiles side by side.
 * A row takes its whole look from its data in the constructor, and a value that is missing or
 * blank leaves it a bare widget of height 0. pairedRows checks both values first, so it creates no
 * empty row.
 */
#include "ui/trellan/detail_data_row.h"

#include "ui/theme/platform_theme.h"
#include "ui/trellan/rounded_tile.h"
#include "ui/trellan/trellan_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace mervo::trellan {

DetailDataRow::DetailDataRow(DetailDataRowData data, QWidget* parent)
    : QWidget(parent), _data(std::move(data)) {
  setObjectName(QStringLiteral("detailDataRow"));
  setAccessibleName(_data.label);
  // The names are set before this return, so an empty row can still be found by them. It gets no
  // layout, which is why the two size hints answer 0 by 0 themselves.
  if (!_data.hasValue()) {
    setFixedHeight(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return;
  }
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(_data.margin);
  auto* tile = new RoundedTile(theme.surfaceContainerLow, 14, this);
  tile->setObjectName(QStringLiteral("detailTile"));
  outer->addWidget(tile);
  auto* row = new QHBoxLayout(tile);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(0);
  auto* iconColumn = new QVBoxLayout();
  iconColumn->setContentsMargins(0, 2, 0, 0);
  iconColumn->addWidget(outlinedIcon(_data.icon, theme.onSurfaceVariant, 18, tile));
  iconColumn->addStretch();
  row->addLayout(iconColumn);
  row->addSpacing(10);
  auto* column = new QVBoxLayout();
  // These 2 and the 2 of the value's own top margin put 4 between the two texts.
  column->setSpacing(2);
  auto* label =
      textLabel(_data.label, theme.text.labelLarge(), QFont::Medium, theme.onSurfaceVariant, tile);
  label->setObjectName(QStringLiteral("detailLabel"));
  column->addWidget(label);
  auto* value = textLabel(_data.value->trimmed(), theme.text.bodyMedium, QFont::Normal,
                          theme.schemeOnSurface, tile);
  value->setObjectName(QStringLiteral("detailValue"));
  value->setWordWrap(true);
  // A wrapped label clips at its first line's ascent, which cuts the dots of "Ö": the gap to
  // the label is kept, but inside the value.
  value->setContentsMargins(0, 2, 0, 0);
  column->addWidget(value);
  row->addLayout(column, 1);
  if (_data.onTap) {
    row->addSpacing(8);
    row->addWidget(outlinedIcon(QStringLiteral("chevron_right"), theme.onSurfaceVariant, 20, tile),
                   0, Qt::AlignVCenter);
    tile->setOnTap(_data.onTap);
  }
}

QSize DetailDataRow::sizeHint() const {
  return _data.hasValue() ? QWidget::sizeHint() : QSize(0, 0);
}

QSize DetailDataRow::minimumSizeHint() const {
  return _data.hasValue() ? QWidget::minimumSizeHint() : QSize(0, 0);
}

// The returned widgets have no parent: the caller has to give them one or delete them. A row left
// alone keeps its own margin, while a pair replaces both.
QList<QWidget*> pairedRows(const DetailDataRowData& first, const DetailDataRowData& second) {
  const bool firstHas = first.hasValue();
  const bool secondHas = second.hasValue();
  if (!firstHas && !secondHas) return {};
  if (!firstHas) return {new DetailDataRow(second)};
  if (!secondHas) return {new DetailDataRow(first)};
  auto* pair = new QWidget();
  pair->setObjectName(QStringLiteral("pairedRows"));
  auto* row = new QHBoxLayout(pair);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  DetailDataRowData left = first;
  // 5 at each inner edge, with the layout's spacing at 0, leaves 10 between the tiles.
  left.margin = QMargins(0, 0, 5, 10);
  DetailDataRowData right = second;
  right.margin = QMargins(5, 0, 0, 10);
  auto* leftRow = new DetailDataRow(left, pair);
  auto* rightRow = new DetailDataRow(right, pair);
  row->addWidget(leftRow, 1);
  row->addWidget(rightRow, 1);
  // Equal widths whatever the texts hold.
  for (auto* tile : {leftRow, rightRow}) {
    // Ignored drops the width hints, so the equal stretch alone decides: a pair 300 wide gives
    // each row 150 and each tile 145. The vertical policy stays as it was.
    QSizePolicy policy = tile->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    tile->setSizePolicy(policy);
  }
  return {pair};
}

}  // namespace mervo::trellan
