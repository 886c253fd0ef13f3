/*
 * Lays an overlay with one message and its actions over the window, and keeps highlight, clicks
 * and keys in step with one state object. The constructor builds preview and card; the first show
 * places them, takes pictures of the chat and of the content, hides the live content and starts
 * the scale-in. While that runs, paintEvent draws the content's picture, and at the end the live
 * widgets return. Clicks and activation keys end in _state, which was made with the close
 * callback; arrow keys move its selection, from which the row fills are recomputed.
 */
#include "ui/conversation/message_context_menu_panel.h"

#include "state/device_state.h"
#include "ui/kernel/blur.h"
#include "ui/kernel/clock_animation.h"
#include "ui/kernel/shared_colors.h"
#include "ui/messages/chat_stream_functions.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"

#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mervo {
namespace message_context_menu_panel {

// The flex value counts thousandths of the window width: on a wide window of 1000 with a flex of
// 300 the inset is 36 + 300 = 336.
double leftInset(double windowWidth) {
  const LayoutContext context{windowWidth};
  if (!DeviceState::isTabletOrDesktop(context)) return kSideInset;
  return kSideInset + windowWidth * DeviceState::ovMainColumnFlex(context) / 1000.0;
}

// Each row takes a line of text plus 24 for its upper and lower margins of 12. With three entries
// and a line spacing of 20 the card is 80 + 72 - 16 = 136 high, the rows need about 132, and the
// stretch below them takes the rest.
double cardHeight(int entries, const QFont& font) {
  const double lines = QFontMetricsF(font).lineSpacing() * (entries + 1);
  return lines + 24.0 * entries - 16;
}

// Alpha 0x80 is 128 of 255, about half, so the blurred chat still shows through the layer.
QColor backdropColor(bool dark) {
  QColor color = dark ? QColor(0xFF232323) : QColor(Qt::black);
  color.setAlpha(0x80);
  return color;
}

}  // namespace message_context_menu_panel

namespace {

namespace panel = message_context_menu_panel;

// Divides both the picture's size and the blur's sigma, so the two stay matched: a sigma of 8
// becomes 2 on the small picture.
constexpr int kBackdropScale = 4;

// One entry of the card. It knows neither its index nor the selection: the panel pushes the fill
// in through setFill, and a tap goes out through the callback.
class ContextMenuRow final : public QWidget {
 public:
  ContextMenuRow(const MessageContextMenuItem& item, bool last, const QFont& font,
                 std::function<void()> onTap)
      : _last(last), _onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("messageContextMenuItem"));
    const MervoTheme theme = PlatformTheme::instance().themeOf(this);
    _divider = theme.dividerColor;
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    auto* title = new QLabel(item.title);
    title->setObjectName(QStringLiteral("messageContextMenuItemTitle"));
    title->setFont(font);
    // Title and icon share one colour, the entry's own if it has one and otherwise the theme's, so
    // they cannot drift apart.
    const QColor color = item.titleColor.value_or(theme.schemeOnSurface);
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, color);
    title->setPalette(palette);
    layout->addWidget(title, 1);
    auto* icon = new QLabel();
    icon->setPixmap(PlatformIcons::qicon(item.icon, color, 16).pixmap(16, 16));
    layout->addWidget(icon);
  }
  // The panel sets the fill of all rows after each move of the highlight; returning early on an
  // equal fill limits the repaint to rows that changed.
  void setFill(std::optional<QColor> fill) {
    if (fill == _fill) return;
    _fill = fill;
    update();
  }
  std::optional<QColor> fill() const { return _fill; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (_fill) painter.fillRect(rect(), *_fill);
    if (!_last) {
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(QPen(_divider, 0.5));
      // The pen is 0.5 wide and centred on y, so a quarter pixel above the edge keeps it inside
      // the row: at height 44 it covers 43.5 to 44.
      const double y = height() - 0.25;
      painter.drawLine(QPointF(0, y), QPointF(width(), y));
    }
  }
  // A release counts only inside the row, so dragging off it before letting go cancels the tap.
  // Accepting the event in both cases keeps it from the panel, whose own handler would treat it as
  // a click beside the entries.
  void mouseReleaseEvent(QMouseEvent* event) override {
    event->accept();
    if (rect().contains(event->position().toPoint()) && _onTap) _onTap();
  }
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }

 private:
  bool _last;
  std::function<void()> _onTap;
  QColor _divider;
  std::optional<QColor> _fill;
};

// The card's box: clipped to rounded corners, in the card colour.
class ContextMenuCard final : public QWidget {
 public:
  explicit ContextMenuCard(QColor color) : _color(color) {
    setObjectName(QStringLiteral("messageContextMenuCard"));
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), panel::kCardRadius, panel::kCardRadius);
    painter.fillPath(path, _color);
  }
  // Takes clicks that hit the card but no row, such as on the stretch under the last entry; a
  // release passed on would reach the panel and run tap(-1).
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }

 private:
  QColor _color;
};

}  // namespace

// _state is made from the parameter and not from _details, because members are initialised in the
// order of their declaration and _details comes after _state.
BaseMessageContextMenuDetails::BaseMessageContextMenuDetails(
    const MessageContextMenuDetails& details, std::function<void()> close, QWidget* parent)
    : QWidget(parent), _state(details.makeState(std::move(close))), _details(details) {
  setObjectName(QStringLiteral("messageContextMenu"));
  setFocusPolicy(Qt::StrongFocus);
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  const QFont font = PlatformTheme::instance().fontOf(this, theme.text.bodyMedium);

  _content = new QWidget(this);
  _content->setObjectName(QStringLiteral("messageContextMenuContent"));
  // The preview needs both chat and message. Without them an empty widget takes its place, so
  // later code can use _preview without a null check, and place() gives it no height.
  if (details.chat && details.message) {
    MessageViewOptions options;
    options.messagePreviewType = MessagePreviewType::small;
    options.autoMarkAsRead = false;
    _preview = chat_stream_functions::messageWidget(details.chat, details.message, 0, options);
    _preview->setParent(_content);
  } else {
    _preview = new QWidget(_content);
  }
  _preview->setObjectName(_preview->objectName().isEmpty()
                              ? QStringLiteral("messageContextMenuPreview")
                              : _preview->objectName());

  auto* frame = new QWidget(_content);
  frame->setObjectName(QStringLiteral("messageContextMenuFrame"));
  auto* shadow = new QGraphicsDropShadowEffect(frame);
  // The shadow is derived from the elevation: 8 gives a blur radius of 16 and a downward offset of
  // 4.
  shadow->setBlurRadius(2 * panel::kCardElevation);
  shadow->setOffset(0, panel::kCardElevation / 2.0);
  shadow->setColor(theme.cardShadow.isValid() ? theme.cardShadow : QColor(0, 0, 0, 80));
  frame->setGraphicsEffect(shadow);
  auto* frameLayout = new QVBoxLayout(frame);
  frameLayout->setContentsMargins(0, 0, 0, 0);
  auto* card = new ContextMenuCard(theme.cardBackground);
  frameLayout->addWidget(card);
  _card = frame;
  // The size is fixed before the list is built because the clip mask below is computed from it.
  _card->setFixedSize(MessageContextMenuDetails::kMenuWidth,
                      qRound(panel::cardHeight(int(_state.items().size()), font)));

  auto* cardLayout = new QVBoxLayout(card);
  cardLayout->setContentsMargins(0, 0, 0, 0);
  _list = new QScrollArea();
  _list->setObjectName(QStringLiteral("messageContextMenuList"));
  _list->setFrameShape(QFrame::NoFrame);
  _list->setWidgetResizable(true);
  _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _list->setStyleSheet(QStringLiteral("background: transparent"));
  // The rows are clipped to the card's rounded corners.
  QPainterPath clip;
  clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(_card->size())), panel::kCardRadius,
                      panel::kCardRadius);
  // The list fills the card without margins, so a path of the card's size starting at (0, 0) also
  // fits the list's own coordinates.
  _list->setMask(QRegion(clip.toFillPolygon().toPolygon()));
  auto* rows = new QWidget();
  auto* rowsLayout = new QVBoxLayout(rows);
  rowsLayout->setContentsMargins(0, 0, 0, 0);
  rowsLayout->setSpacing(0);
  const auto& items = _state.items();
  // The row and animation callbacks reach the panel through a QPointer, which turns null when the
  // panel is destroyed, so a late call does nothing.
  QPointer<BaseMessageContextMenuDetails> self = this;
  for (int i = 0; i < int(items.size()); ++i) {
    // The loop index is at once the item's index, the row's place in _rows and the number given to
    // tap(), so the three must keep the same order.
    auto* row = new ContextMenuRow(items[size_t(i)], i + 1 == int(items.size()), font, [self, i] {
      if (self) self->_state.tap(i);
    });
    _rows << row;
    rowsLayout->addWidget(row);
  }
  rowsLayout->addStretch(1);
  _list->setWidget(rows);
  cardLayout->addWidget(_list);
  for (int i = 0; i < _rows.size(); ++i)
    static_cast<ContextMenuRow*>(_rows[i])->setFill(_buildBoxDecoration(i));

  // Each tick repaints the panel. At 1 the live content is shown, which also makes paintEvent stop
  // drawing the snapshot.
  _scale = new ClockAnimation(this, panel::kScaleIn, [self](double value) {
    if (!self) return;
    if (value >= 1.0) self->_content->show();
    self->update();
  });
}

BaseMessageContextMenuDetails::~BaseMessageContextMenuDetails() = default;

bool BaseMessageContextMenuDetails::animating() const {
  return _scale->isRunning();
}

std::optional<QColor> BaseMessageContextMenuDetails::_buildBoxDecoration(int index) {
  if (index != _state.selection().indexSelected()) return std::nullopt;
  return selectedRowColor(PlatformTheme::instance().isDarkMode(this));
}

// Where the highlight goes is left to the selection object. Recomputing all fills from it
// afterwards means no earlier index has to be remembered.
void BaseMessageContextMenuDetails::_getNextPosition(bool next) {
  if (next)
    _state.selection().next();
  else
    _state.selection().previous();
  for (int i = 0; i < _rows.size(); ++i)
    static_cast<ContextMenuRow*>(_rows[i])->setFill(_buildBoxDecoration(i));
}

// The stored position is global and is mapped anew on each call, as the panel may have moved since
// the press.
QPointF BaseMessageContextMenuDetails::origin() const {
  return QPointF(mapFromGlobal(_details.position.toPoint()));
}

// Centres preview and card as one block. In a narrow panel of 400 by 800 the area starts at 36 and
// is 328 wide; a preview of 100 and a card of 136 make 236, so the block starts at 282 and the
// card at 382.
void BaseMessageContextMenuDetails::place() {
  const double left = panel::leftInset(width());
  const double right = panel::kSideInset;
  const int areaLeft = qRound(left);
  const int areaWidth = std::max(0, width() - areaLeft - int(right));
  _content->setGeometry(0, 0, width(), height());
  const QSize hint = _preview->sizeHint();
  const int previewWidth = std::min(std::max(hint.width(), 0), areaWidth);
  // heightForWidth() gives -1 for a widget whose height does not depend on its width; the maximum
  // then falls back to the size hint.
  const int previewHeight = _details.chat && _details.message
                                ? std::max(_preview->heightForWidth(previewWidth), hint.height())
                                : 0;
  const int total = previewHeight + _card->height();
  // Content taller than the panel starts at 0 and runs past the lower edge, so its beginning stays
  // in view.
  const int top = std::max(0, (height() - total) / 2);
  _preview->setGeometry(areaLeft + (areaWidth - previewWidth) / 2, top, previewWidth,
                        std::max(0, previewHeight));
  const int cardLeft =
      _state.cardAlignment() == Qt::AlignRight ? areaLeft + areaWidth - _card->width() : areaLeft;
  _card->move(cardLeft, top + previewHeight);
}

void BaseMessageContextMenuDetails::takeSnapshots() {
  // The chat under the panel: what the window shows below it, without the panel itself.
  QWidget* host = window();
  if (host && host != this) {
    const qreal ratio = host->devicePixelRatioF();
    // The picture is sized in device pixels, 1600 by 1200 for an 800 by 600 window at ratio 2.
    // Setting the ratio on it lets the painter work in logical coordinates, which child->pos()
    // needs.
    QImage under(host->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    under.setDevicePixelRatio(ratio);
    under.fill(host->palette().color(QPalette::Window));
    QPainter painter(&under);
    for (QObject* object : host->children()) {
      auto* child = qobject_cast<QWidget*>(object);
      // Child widgets are listed from the lowest to the topmost, so stopping at the panel leaves
      // out both it and what lies above it.
      if (child == this) break;
      if (!child || child->isWindow() || !child->isVisible()) continue;
      child->render(&painter, child->pos(), QRegion(),
                    QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    painter.end();
    // Blurred at a quarter of the size with a quarter of the sigma, then drawn at full size:
    // the same soft backdrop at a sixteenth of the work.
    const QSize small = under.size() / kBackdropScale;
    _backdrop = gaussianBlur(under.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                             panel::kBlurSigma / kBackdropScale);
  }
  _contentSnapshot = _content->grab().toImage();
}

void BaseMessageContextMenuDetails::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A widget can be shown again after being hidden; the flag keeps the pictures and the animation
  // to the first time.
  if (_shownOnce) return;
  _shownOnce = true;
  // The order matters: the content must have its geometry before it is captured, and it is hidden
  // only then, since hidden content is paintEvent's sign to draw the snapshot. The focus at the
  // end brings the keys here.
  place();
  takeSnapshots();
  _content->hide();
  _scale->start(0, 1);
  setFocus();
}

void BaseMessageContextMenuDetails::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void BaseMessageContextMenuDetails::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The small blurred picture is stretched back over the whole panel. It is null when the panel is
  // itself the window, and then only the colour layer is drawn.
  if (!_backdrop.isNull()) painter.drawImage(rect(), _backdrop);
  painter.fillRect(rect(), panel::backdropColor(PlatformTheme::instance().isDarkMode(this)));
  if (!_content->isVisible() && !_contentSnapshot.isNull()) {
    const QPointF at = origin();
    const double scale = _scale->value();
    // Scaling between the two translations keeps the pressed point still while the rest grows out
    // of it: with the point at (100, 50) and a scale of 0.5, the corner (0, 0) is drawn at (50,
    // 25).
    painter.translate(at);
    painter.scale(scale, scale);
    painter.translate(-at);
    painter.drawImage(QPointF(0, 0), _contentSnapshot);
  }
}

void BaseMessageContextMenuDetails::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      event->accept();
      _state.activate();
      return;
    case Qt::Key_Down:
    case Qt::Key_Right:
      event->accept();
      _getNextPosition(true);
      return;
    case Qt::Key_Up:
    case Qt::Key_Left:
      event->accept();
      _getNextPosition(false);
      return;
    default:
      // Other keys are left to QWidget, whose default handling lets them travel on to the parent.
      QWidget::keyPressEvent(event);
  }
}

void BaseMessageContextMenuDetails::mouseReleaseEvent(QMouseEvent* event) {
  // Rows and the card take their own clicks; what reaches here lies beside them.
  event->accept();
  // No row has the index -1, so it stands for a click that chose no entry.
  _state.tap(-1);
}

}  // namespace mervo
