#include "ui/trellan/trellan_status_card.h"

#include "ui/theme/platform_theme.h"
#include "ui/trellan/rounded_tile.h"
#include "ui/trellan/trellan_icons.h"

#include <QHBoxLayout>
#include <QLabel>

namespace mervo::trellan {

namespace {
QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(alpha);
  return color;
}
}  // namespace

QWidget* statusBadge(const QString& label, const QColor& color, QWidget* parent) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(parent);
  auto* badge = new RoundedTile(withAlpha(color, 0.12), 20, parent);
  badge->setObjectName(QStringLiteral("statusBadge"));
  badge->setOutline(withAlpha(color, 0.35), 1);
  auto* row = new QHBoxLayout(badge);
  row->setContentsMargins(10, 4, 10, 4);
  auto* text = textLabel(label, theme.text.labelSmall(), QFont::DemiBold, color, badge);
  text->setObjectName(QStringLiteral("statusLabel"));
  row->addWidget(text);
  badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return badge;
}

RoundedTile* trellanStatusCard(const TrellanStatusCardData& data, QWidget* parent) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(parent);
  auto* card = new RoundedTile(theme.surfaceContainerLow, 14, parent);
  card->setObjectName(QStringLiteral("trellanStatusCard"));
  card->setAccessibleName(data.title);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(14, 12, 14, 12);
  row->setSpacing(0);
  row->addWidget(outlinedIcon(data.icon, theme.onSurfaceVariant, 20, card));
  row->addSpacing(12);
  auto* title = textLabel(data.title, theme.text.bodyMedium, QFont::Medium, theme.schemeOnSurface,
                          card);
  title->setObjectName(QStringLiteral("statusCardTitle"));
  title->setWordWrap(true);
  title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
  row->addWidget(title, 1);
  row->addSpacing(10);
  row->addWidget(statusBadge(data.statusLabel, data.statusColor, card));
  if (data.onTap) card->setOnTap(data.onTap);
  return card;
}

}  // namespace mervo::trellan
