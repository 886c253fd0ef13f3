/*
 * Turns the drag events of a widget wrapped around the conversation into item counts and readers
 * for its owner's callbacks, and paints an overlay while a drag hovers. Enter and move events both
 * go through over(), which asks onDropOver and then either ignores the event or sizes and shows
 * the overlay. Leaving and dropping both fade the overlay out and call onDropLeave; a drop then
 * hands the readers on. Exceeding the item limit changes only what the overlay paints, so refusing
 * such a drag is up to onDropOver.
 */
#include "ui/chat_stream/chat_drop_region.h"

#include "functions/logger.h"
#include "functions/text_format.h"
#include "generated/l10n/l10n.h"
#include "ui/kernel/blur.h"
#include "ui/kernel/clock_animation.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace mervo {
namespace {
constexpr std::chrono::milliseconds kOverlayFade{200};
constexpr int kValidIconSize = 64;
constexpr int kInvalidIconSize = 92;
const Logger dropRegionLogger(QStringLiteral("ChatStreamWidget"));
}  // namespace

// The reader is only borrowed. A null reader gives an info without a name, and one whose name
// request throws still comes back with its pointer set. Only errors derived from std::exception
// are caught.
QCoro::Task<ReaderInfo> ReaderInfo::fromReader(DropItemReader* reader, QString caller) {
  ReaderInfo info;
  info.reader = reader;
  try {
    info.suggestedName = reader ? reader->suggestedName() : std::nullopt;
  } catch (const std::exception& error) {
    dropRegionLogger.warning(caller + QStringLiteral(": no suggested name: ") +
                             QString::fromUtf8(error.what()));
  }
  co_return info;
}

QString dropOverlayText(int count) {
  const auto s = l10n::S::current();
  if (count == 1) return s->oneFile();
  return formatTextOrUnfilled(s->manyFiles(), {count}, QStringLiteral("dropOverlayText"));
}

DropOverlay::DropOverlay(int cornerRadius, int maxItems, QWidget* parent)
    : QWidget(parent),
      _radius(cornerRadius),
      _maxItems(maxItems),
      _fade(new ClockAnimation(this, kOverlayFade, [this](double) { update(); })) {
  setObjectName(QStringLiteral("dropOverlay"));
  // Mouse events must reach the area below, because this widget can stay shown at zero opacity
  // after a fade.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  hide();
}

double DropOverlay::opacity() const {
  return _fade->value();
}

void DropOverlay::showFor(int count, QWidget* backdrop) {
  // Each accepted move event comes here again. Once the fade has reached 1.0 the overlay no longer
  // counts as appearing, so such a call needs no new blur and no new animation.
  const bool appearing = !isVisible() || _fade->value() < 1.0;
  _count = count;
  if (backdrop && appearing) {
    // Only what lies behind the box, once per appearance.
    const bool wasVisible = isVisible();
    hide();
    _backdrop = blurredBackdrop(backdrop, box(), kBlurSigma);
    if (wasVisible) show();
  }
  show();
  raise();
  if (appearing && !_fade->isRunning()) _fade->start(_fade->value(), 1.0);
  update();
}

void DropOverlay::fadeOut() {
  if (!isVisible()) return;
  // Starting from the current value avoids a jump: a fade caught at 0.4 runs from 0.4 to 0. The
  // widget is not hidden at the end; paintEvent draws nothing at 0, and showFor takes the value
  // below 1.0 as a new appearance.
  _fade->start(_fade->value(), 0.0);
}

QRect DropOverlay::box() const {
  const int width = std::min(kMaxWidth, this->width());
  // The symbol's 92 plus 48 is 140, so 160 wins unless the widget is lower. In a 1000 by 700
  // region the box is 400 by 160 at (300, 270).
  const int height = std::min(this->height(), std::max(160, kInvalidIconSize + 48));
  return QRect((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void DropOverlay::paintEvent(QPaintEvent*) {
  const double opacity = _fade->value();
  if (opacity <= 0.0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(opacity);
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  const QRect box = this->box();
  QPainterPath outer;
  outer.addRoundedRect(QRectF(box), _radius, _radius);
  painter.save();
  painter.setClipPath(outer);
  if (!_backdrop.isNull()) painter.drawImage(box, _backdrop);
  QColor fill = theme.pageBackground;
  // 192 of 255 lets about a quarter of the blurred picture show through.
  fill.setAlpha(192);
  painter.fillPath(outer, fill);
  painter.restore();
  QPainterPath inner;
  inner.addRoundedRect(QRectF(box), 10, 10);
  painter.setClipPath(inner);
  if (overLimit()) {
    const QIcon icon = PlatformIcons::qicon(QStringLiteral("invalid_attachment"),
                                            QColor::fromRgba(kInvalidColor), kInvalidIconSize);
    const QRect at(box.center() - QPoint(kInvalidIconSize / 2, kInvalidIconSize / 2),
                   QSize(kInvalidIconSize, kInvalidIconSize));
    icon.paint(&painter, at);
    return;
  }
  const QColor accent = PlatformColors().accentColor();
  QFont font = theme.font();
  setLogicalPixelSize(font, theme.text.titleLarge());
  const QFontMetrics metrics(font);
  const QString label = text();
  const int gap = 8;
  // With a label 100 px wide this is 64 + 8 + 100 = 172, so the icon starts 86 px left of the
  // centre.
  const int contentWidth = kValidIconSize + gap + metrics.horizontalAdvance(label);
  const int left = box.center().x() - contentWidth / 2;
  const QIcon icon = PlatformIcons::qicon(QStringLiteral("attachments"), accent, kValidIconSize);
  icon.paint(&painter,
             QRect(left, box.center().y() - kValidIconSize / 2, kValidIconSize, kValidIconSize));
  painter.setFont(font);
  painter.setPen(accent);
  painter.drawText(QRect(left + kValidIconSize + gap, box.top(), box.right() - left, box.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, label);
}

ChatDropRegion::ChatDropRegion(QWidget* area, DropRegionCallbacks callbacks, int overlayRadius,
                               int maxItems, QWidget* parent)
    : QWidget(parent), _area(area), _callbacks(std::move(callbacks)) {
  setObjectName(QStringLiteral("dropRegion"));
  setAcceptDrops(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(area);
  // The overlay stays out of the layout, so over() and resizeEvent have to set its geometry.
  _overlay = new DropOverlay(overlayRadius, maxItems, this);
}

int ChatDropRegion::itemCount(const QMimeData* data) {
  // The readers are built only to be counted, which keeps this number in step with the items
  // dropEvent hands on.
  return int(dropItemReaders(data).size());
}

bool ChatDropRegion::over(QDropEvent* event) {
  const int count = itemCount(event->mimeData());
  const bool accepted = _callbacks.onDropOver ? _callbacks.onDropOver(count) : false;
  if (!accepted) {
    event->ignore();
    return false;
  }
  _overlay->setGeometry(rect());
  _overlay->showFor(count, _area);
  // The first operation the drag allows.
  const Qt::DropActions allowed = event->possibleActions();
  // The order is the preference: a drag allowing move and link gets move. accept() keeps the
  // action set here, where acceptProposedAction() would put the proposed one back.
  for (Qt::DropAction action : {Qt::CopyAction, Qt::MoveAction, Qt::LinkAction}) {
    if (allowed & action) {
      event->setDropAction(action);
      event->accept();
      return true;
    }
  }
  event->ignore();
  return false;
}

void ChatDropRegion::dragEnterEvent(QDragEnterEvent* event) {
  over(event);
}

void ChatDropRegion::dragMoveEvent(QDragMoveEvent* event) {
  over(event);
}

void ChatDropRegion::dragLeaveEvent(QDragLeaveEvent* event) {
  _overlay->fadeOut();
  if (_callbacks.onDropLeave) _callbacks.onDropLeave();
  event->accept();
}

void ChatDropRegion::dropEvent(QDropEvent* event) {
  _overlay->fadeOut();
  // Qt sends no leave event after a drop, so the owner is told here, before it receives the items.
  if (_callbacks.onDropLeave) _callbacks.onDropLeave();
  auto items = dropItemReaders(event->mimeData());
  event->acceptProposedAction();
  if (_callbacks.onPerformDrop) _callbacks.onPerformDrop(std::move(items));
}

void ChatDropRegion::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _overlay->setGeometry(rect());
}

}  // namespace mervo
