/*
 * Paints and assembles the small widgets that lists and cards are built from. The floating button
 * sits in no layout: it watches its parent's events and moves itself. Its drawing goes through
 * paintAddDisc, which takes colours, inset and pressed shade as a look, so other buttons can share
 * it. The stripe, badge and card come from factory functions that hang the new widget under the
 * parent passed in.
 */
#include "ui/trellan/trellan_list_parts.h"

#include "ui/trellan/trellan_status_card.h"

#include "ui/theme/platform_theme.h"
#include "ui/trellan/rounded_tile.h"
#include "ui/trellan/trellan_icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace mervo::trellan {

namespace {
constexpr int kFabSize = 56;
constexpr int kFabMargin = 20;
}  // namespace

FloatingAddButton::FloatingAddButton(QWidget* parent) : QToolButton(parent) {
  setObjectName(QStringLiteral("addButton"));
  setFixedSize(kFabSize, kFabSize);
  setCursor(Qt::PointingHandCursor);
  // The parent's events are what keeps the button in its corner, so the constructor needs a
  // non-null parent.
  parent->installEventFilter(this);
  place();
}

void FloatingAddButton::place() {
  if (!parentWidget()) return;
  // In a parent 400 wide and 600 high the button lands at 324, 524, since 400 - 20 - 56 = 324.
  move(parentWidget()->width() - kFabMargin - kFabSize,
       parentWidget()->height() - kFabMargin - kFabSize);
  raise();
}

bool FloatingAddButton::eventFilter(QObject* watched, QEvent* event) {
  // A child added later would lie above the button, so that event also leads to place(), whose
  // raise() brings it back to the top. The event is passed on, not consumed.
  if (watched == parentWidget() &&
      (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
    place();
  }
  return QToolButton::eventFilter(watched, event);
}

void FloatingAddButton::paintEvent(QPaintEvent*) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  paintAddDisc(this, {theme.schemePrimary, theme.onPrimary, 1, 30});
}

void paintAddDisc(QToolButton* button, const AddDiscLook& look) {
  const QRectF area(button->rect());
  QPainter painter(button);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(look.fill);
  painter.drawEllipse(area.adjusted(look.inset, look.inset, -look.inset, -look.inset));
  if (button->isDown()) {
    // The pressed shade covers the whole button area, so with an inset it reaches slightly past
    // the disc.
    painter.setBrush(QColor(0, 0, 0, look.pressedAlpha));
    painter.drawEllipse(area);
  }
  paintOutlined(painter, area, QStringLiteral("add"), look.sign, 24);
}

QWidget* cardEndStripe(QColor color, double radius, QWidget* parent) {
  auto* stripe = new PaintedLayer(
      [color, radius](QPainter& painter, const QWidget& self) {
        painter.setRenderHint(QPainter::Antialiasing);
        // A rounded rectangle twice as wide, cut to its right half, rounds only the right side.
        QPainterPath path;
        // With a radius of 12 the box runs from -12 to 4, so its left corners fall outside the
        // clip.
        const QRectF box(-radius, 0, self.width() + radius, self.height());
        path.addRoundedRect(box, radius, radius);
        painter.setClipRect(self.rect());
        painter.fillPath(path, color);
      },
      parent);
  stripe->setObjectName(QStringLiteral("cardStripe"));
  stripe->setFixedWidth(4);
  stripe->setAccessibleName(color.name(QColor::HexArgb));
  return stripe;
}

QWidget* solidBadge(const QString& text, QColor color, QWidget* parent) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(parent);
  // The fill darkened as far as its white text needs.
  auto* badge = new RoundedTile(readableInk(color, Qt::white), 4, parent);
  badge->setObjectName(QStringLiteral("statusBadge"));
  badge->setAccessibleName(text);
  auto* row = new QHBoxLayout(badge);
  row->setContentsMargins(6, 2, 6, 2);
  row->addWidget(textLabel(text, theme.text.labelSmall(), QFont::DemiBold, Qt::white, badge));
  badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return badge;
}

RoundedTile* listCard(const QString& objectName, const QString& title, std::function<void()> onTap,
                      QWidget* parent) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(parent);
  auto* card = new RoundedTile(theme.cardBackground, 12, parent);
  card->setObjectName(objectName);
  card->setAccessibleName(title);
  card->setOutline(theme.dividerColor, 1);
  card->setOnTap(std::move(onTap));
  return card;
}

}  // namespace mervo::trellan
