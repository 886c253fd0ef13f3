/*
 * Lays out a framed card in the constructor, glyph above label, and calls a stored callback when
 * the left button is released on it. The theme colours are read once here, so the card keeps the
 * look it was built with.
 */
#include "ui/widgets/icon_action_card.h"

#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QVBoxLayout>

namespace mervo {

IconActionCard::IconActionCard(const QString& icon, const std::optional<QColor>& color,
                               const QString& label, std::function<void()> onTap,
                               const IconActionCardLook& look, QWidget* parent)
    : QFrame(parent), _onTap(std::move(onTap)) {
  setObjectName(look.name);
  setAttribute(Qt::WA_StyledBackground);
  if (look.pointingCursor) setCursor(Qt::PointingHandCursor);
  // By a property, not by name: a card renamed for tests keeps its look, and its labels (frames
  // too) stay transparent.
  setProperty("actionCard", true);
  // HexArgb writes the alpha channel into the style sheet, so a translucent card background stays
  // translucent.
  setStyleSheet(
      QStringLiteral("QFrame[actionCard=\"true\"] { background: %1; border-radius: 8px; }")
          .arg(PlatformTheme::instance().themeOf(this).cardBackground.name(QColor::HexArgb)));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(look.sidePadding, 10, look.sidePadding, 10);
  layout->setSpacing(4);
  QWidget* glyph = PlatformIcons::icon(icon, color, false, 28);
  glyph->setProperty("icon", icon);
  layout->addWidget(glyph, 0, Qt::AlignHCenter);
  auto* text = new QLabel(label);
  text->setObjectName(look.labelName);
  if (look.labelScale) {
    QFont font = text->font();
    // The scale is relative to the theme: a labelLarge of 14 with a scale of 0.5 gives 7 points.
    font.setPointSizeF(PlatformTheme::instance().themeOf(this).text.labelLarge() *
                       *look.labelScale);
    text->setFont(font);
  }
  // Without a colour the label keeps its default palette.
  if (color) {
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, *color);
    text->setPalette(palette);
  }
  layout->addWidget(text, 0, Qt::AlignHCenter);
}

void IconActionCard::mouseReleaseEvent(QMouseEvent* event) {
  // An empty callback makes the card inert; calling an empty std::function would throw.
  if (event->button() == Qt::LeftButton && _onTap) _onTap();
}

}  // namespace mervo
