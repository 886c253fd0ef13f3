// A flat card of an idea or task summary: icon, title and a coloured status badge.
#pragma once

#include <QColor>
#include <QString>

#include <functional>

namespace mervo::trellan {

class RoundedTile;

struct TrellanStatusCardData {
  QString icon;  // outlined glyph name
  QString title;
  QString statusLabel;
  QColor statusColor;
  std::function<void()> onTap;
};

RoundedTile* trellanStatusCard(const TrellanStatusCardData& data, QWidget* parent = nullptr);

// The badge: the label in the colour on a capsule of it at 12 % with an outline at 35 %, the
// capsule lying on `under` (the card's colour).
QWidget* statusBadge(const QString& label, const QColor& color, const QColor& under,
                     QWidget* parent = nullptr);

// `ink` made darker (on a light background) or lighter (on a dark one), keeping its hue, until
// it stands out from `background` by `ratio`: the status colours are too pale on the light
// cards and the tints of their badges.
QColor readableInk(const QColor& ink, const QColor& background, double ratio = 4.5);
// `tint` at `alpha` over `under`, opaque.
QColor tintOver(const QColor& under, const QColor& tint, double alpha);

}  // namespace mervo::trellan
