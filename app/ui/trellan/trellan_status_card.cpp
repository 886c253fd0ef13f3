/*
 * Builds a status card, a tile with icon, title and a coloured badge, and works out a badge text
 * colour that stays legible. The badge's fill is translucent, so statusBadge first mixes it with
 * the surface below and lets readableInk judge the text against that mix.
 */
#include "ui/trellan/trellan_status_card.h"

#include "ui/theme/platform_theme.h"
#include "ui/trellan/rounded_tile.h"
#include "ui/trellan/trellan_icons.h"

#include <QHBoxLayout>
#include <QLabel>

#include <cmath>

namespace mervo::trellan {

namespace {
QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(alpha);
  return color;
}

// The WCAG relative luminance, from 0 for black to 1 for white.
double luminance(const QColor& color) {
  const auto channel = [](double c) {
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
         0.0722 * channel(color.blueF());
}

// The order of the colours doesn't matter; equal ones give 1, black and white 21.
double contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
}  // namespace

// Gives the opaque colour seen when `tint` lies over `under`: alpha 0 is `under`, 1 is `tint`.
QColor tintOver(const QColor& under, const QColor& tint, double alpha) {
  const auto mix = [alpha](double u, double t) { return float(u * (1 - alpha) + t * alpha); };
  return QColor::fromRgbF(mix(under.redF(), tint.redF()), mix(under.greenF(), tint.greenF()),
                          mix(under.blueF(), tint.blueF()));
}

QColor readableInk(const QColor& ink, const QColor& background, double ratio) {
  // A margin over the ratio: small text is drawn softer than its colour.
  const double needed = ratio * 1.5;
  // Near a luminance of 0.18, black and white contrast about equally with the background, at
  // roughly 4.6. Above it black reaches further, below it white.
  const QColor toward = luminance(background) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
  QColor shown = ink;
  for (int step = 1; step <= 20 && contrast(shown, background) < needed; ++step) {
    // Each step mixes from the original ink, 5% more at a time, so the first sufficient step keeps
    // most of its hue. Step 20 is pure black or white, returned even if the ratio is still not
    // met.
    shown = tintOver(ink, toward, step / 20.0);
  }
  return shown;
}

QWidget* statusBadge(const QString& label, const QColor& color, const QColor& under,
                     QWidget* parent) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(parent);
  auto* badge = new RoundedTile(withAlpha(color, 0.12), 20, parent);
  badge->setObjectName(QStringLiteral("statusBadge"));
  badge->setOutline(withAlpha(color, 0.35), 1);
  auto* row = new QHBoxLayout(badge);
  row->setContentsMargins(10, 4, 10, 4);
  auto* text = textLabel(label, theme.text.labelSmall(), QFont::DemiBold,
                         readableInk(color, tintOver(under, color, 0.12)), badge);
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
  auto* title =
      textLabel(data.title, theme.text.bodyMedium, QFont::Medium, theme.schemeOnSurface, card);
  title->setObjectName(QStringLiteral("statusCardTitle"));
  title->setWordWrap(true);
  // Room for two lines: a line spacing of 20 gives 42. Further lines are cut off.
  title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
  row->addWidget(title, 1);
  row->addSpacing(10);
  row->addWidget(statusBadge(data.statusLabel, data.statusColor, theme.surfaceContainerLow, card));
  if (data.onTap) card->setOnTap(data.onTap);
  return card;
}

}  // namespace mervo::trellan
