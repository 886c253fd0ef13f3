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

// The badge: the label in the colour on a capsule of it at 12 % with an outline at 35 %.
QWidget* statusBadge(const QString& label, const QColor& color, QWidget* parent = nullptr);

}  // namespace mervo::trellan
