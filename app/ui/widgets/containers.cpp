/*
 * Puts screen pieces together from Qt layouts, adding painting, masking and click handling where a
 * layout is not enough. Children handed to a constructor go into a layout, which reparents them,
 * so the new piece then owns them. The chat notifier and the two bottom inset providers live in
 * function-local statics shared by the whole process: setters fill them, and an unset provider
 * reads as 0. Providers are called at every read, while a search field picks up the notifier once,
 * when it registers its listeners. A floating sheet is pushed as a route on the root navigator and
 * works out its own place whenever its size or content changes.
 */
#include "ui/widgets/containers.h"

#include "functions/change_notifier.h"
#include "functions/logger.h"
#include "state/application_state.h"
#include "state/device_state.h"
#include "ui/kernel/shared_colors.h"
#include "ui/kernel/ui_texts.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/navigator.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace mervo {

namespace {
const Logger searchLogger("VersatileSearchWidget");

// Returning a reference to the static pointer lets one function serve both the setter and the
// reader. It is null until setSearchFieldChatNotifier runs, and nothing here deletes the notifier.
ChangeNotifier*& chatNotifier() {
  static ChangeNotifier* notifier = nullptr;
  return notifier;
}
// Starts as an empty std::function, which throws when called, so bottomInset tests it first. The
// safe area provider below follows the same pattern.
std::function<int()>& bottomInsetProvider() {
  static std::function<int()> provider;
  return provider;
}
std::function<int()>& bottomSafeAreaProvider() {
  static std::function<int()> provider;
  return provider;
}
// A null context gives 0, which the centring code below treats as a narrow window and so adds no
// side space.
double windowWidth(const QWidget* context) {
  if (context && context->window()) return context->window()->width();
  return 0;
}
}  // namespace

// On a two-column layout a window 800 wide gives a sheet of 480 with 160 on each side; at 1200 the
// 600 cap applies and leaves 300 on each side. An explicit geometry replaces all four insets,
// including the 30 on top.
QMargins floatingSheetInsets(double width, bool tabletOrDesktop,
                             const std::optional<QMargins>& geometry) {
  if (geometry) return *geometry;
  const double side = tabletOrDesktop ? (width - std::min(0.6 * width, 600.0)) / 2 : 0;
  // Both sides take the same rounded value, so the sheet can be a pixel off its nominal width: at
  // 1001 the side of 200.5 becomes 201 and 599 remain for the sheet.
  const int inset = static_cast<int>(std::lround(side));
  return QMargins(inset, 30, inset, 0);
}

// Builds the surface and its content but gives the surface no geometry; place() does that on the
// first resize or layout request. The surface colour is read once, here, and written into the
// style sheet.
FloatingModalWidget::FloatingModalWidget(QWidget* child, std::optional<QMargins> geometry,
                                         QWidget* parent)
    : QWidget(parent), _geometry(geometry) {
  setObjectName(QStringLiteral("floatingModal"));
  _surface = new QFrame(this);
  _surface->setObjectName(QStringLiteral("floatingModalSurface"));
  _surface->setAttribute(Qt::WA_StyledBackground);
  // The rule is bound to the object name so that the background and the rounded corners do not
  // spread to the widgets inside the surface.
  _surface->setStyleSheet(
      QStringLiteral("#floatingModalSurface { background: %1; border-top-left-radius: %2px; "
                     "border-top-right-radius: %2px; }")
          .arg(surfaceColor().name(QColor::HexArgb))
          .arg(kSheetRadius));
  auto* layout = new QVBoxLayout(_surface);
  layout->setContentsMargins(0, 0, 0, 0);
  if (child) layout->addWidget(child);
}

QColor FloatingModalWidget::surfaceColor() const {
  return PlatformTheme::instance().themeOf(this).schemeSurface;
}

void FloatingModalWidget::resizeEvent(QResizeEvent*) {
  place();
}

// This widget has no layout of its own, so when the surface's size hint changes Qt posts the
// request here and the surface has to be placed by hand. The event still goes on to the base
// class.
bool FloatingModalWidget::event(QEvent* event) {
  // The content's size changed: the sheet follows its height.
  if (event->type() == QEvent::LayoutRequest) place();
  return QWidget::event(event);
}

void FloatingModalWidget::paintEvent(QPaintEvent*) {
  // A soft edge above and beside the surface, for its small elevation, in the theme's shadow
  // colour (a light one in the dark theme, where a black shadow would not show).
  const QColor shadow = PlatformTheme::instance().themeOf(this).shadowColor;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // The rings are painted on this widget around the surface, which as a child is drawn on top of
  // them and hides their middle.
  const QRectF surface = _surface->geometry();
  // The rings have alpha 28, 16 and 4 and grow by one pixel each. They overlap, so the pixel next
  // to the surface gets all three and the outermost one only the faintest, which makes the edge
  // fade out.
  for (int i = 1; i <= 3; ++i) {
    QPainterPath path;
    // Each ring reaches 8 px below the surface, so with a bottom inset of 0 its lower edge falls
    // outside this widget and no line shows along the bottom.
    path.addRoundedRect(surface.adjusted(-i, -i, i, kSheetRadius), kSheetRadius + i,
                        kSheetRadius + i);
    QColor ring = shadow;
    ring.setAlpha(40 - 12 * i);
    painter.fillPath(path, ring);
  }
}

namespace {
// What the scrolling pages inside `surface` would show beyond their scroll areas' own size
// hints (a scroll area asks for little): the sheet opens as high as the page's content, up to
// the room, instead of a few rows behind a scroll bar.
int scrolledRemainder(QWidget* surface) {
  int remainder = 0;
  for (QScrollArea* area : surface->findChildren<QScrollArea*>()) {
    QWidget* content = area->widget();
    // isVisibleTo asks whether the area would show once the surface does, so it also works before
    // the sheet is on screen, while pages hidden inside the surface are left out.
    if (!content || !area->isVisibleTo(surface)) continue;
    // Only the outermost areas: an inner one is part of its outer one's content.
    bool nested = false;
    for (QWidget* up = area->parentWidget(); up && up != surface; up = up->parentWidget()) {
      nested = nested || qobject_cast<QScrollArea*>(up) != nullptr;
    }
    if (nested) continue;
    // Wrapped content needs a width to tell its height. The area's own width stands in while the
    // viewport has none.
    const int width = area->viewport()->width() > 0 ? area->viewport()->width() : area->width();
    const int need = content->hasHeightForWidth() ? content->heightForWidth(width)
                                                  : content->sizeHint().height();
    // The area's size hint is already part of the surface layout's wanted height, so only the
    // excess is added. Content of 900 with a frame of 1 and a hint of 192 adds 710; content lower
    // than the hint adds nothing.
    remainder += std::max(0, need + 2 * area->frameWidth() - area->sizeHint().height());
  }
  return remainder;
}
}  // namespace

// Runs on every resize and layout request. The window's width decides between the one- and
// two-column insets, but the insets are then taken off this widget's own rectangle.
void FloatingModalWidget::place() {
  const double width = window() ? window()->width() : this->width();
  const QMargins insets =
      floatingSheetInsets(width, DeviceState::isTabletOrDesktop(LayoutContext{width}), _geometry);
  const QRect room = rect().marginsRemoved(insets);
  // As high as its content, at most the room above the bottom edge; it stands on that edge.
  QLayout* layout = _surface->layout();
  int wanted = layout->hasHeightForWidth() ? layout->heightForWidth(room.width())
                                           : layout->sizeHint().height();
  // The layout's minimum is a floor for the wanted height, and the scrolled content comes on top.
  // The room caps the sum afterwards, so a long page still scrolls inside the sheet.
  wanted = std::max(wanted, layout->minimumSize().height()) + scrolledRemainder(_surface);
  const int height = std::min(wanted, room.height());
  // QRect::bottom() is the last row inside the rectangle, hence the + 1. In a 1200 by 800 widget
  // on two columns the room covers rows 30 to 799; content 400 high gets its top at 799 + 1 - 400
  // = 400 and ends on the bottom edge.
  const QRect placed(room.left(), room.bottom() + 1 - height, room.width(), height);
  if (_surface->geometry() != placed) _surface->setGeometry(placed);
  // Children are clipped to the rounded top corners too.
  QPainterPath shape;
  // The shape is made 8 px taller than the surface, exactly the corner radius, so its lower
  // rounded corners lie below the surface and the visible bottom stays square.
  shape.addRoundedRect(QRectF(0, 0, placed.width(), placed.height() + kSheetRadius), kSheetRadius,
                       kSheetRadius);
  _surface->setMask(QRegion(shape.toFillPolygon().toPolygon()));
  // The shadow belongs to this widget, not to the surface, so it has to be repainted around the
  // new place.
  update();
}

namespace floating_modal_widget {

// Without a root navigator the task completes at once with an empty QVariant, the caller seeing no
// error. Otherwise it stays suspended until the pushed route completes.
QCoro::Task<QVariant> showFloatingModalBottomSheet(DialogBuilder builder, QWidget* context,
                                                   std::optional<QColor> barrierColor,
                                                   std::optional<QMargins> geometry) {
  Q_UNUSED(context);
  QPointer<Navigator> navigator = Navigator::root();
  if (!navigator) co_return QVariant();
  Navigator* raw = navigator.data();
  // The sheet and its barrier are created when the route is built, not at the call, so the lambda
  // keeps its own copies of the builder, the colour and the geometry.
  RouteBuilder route = [raw, builder, barrierColor, geometry](const QVariant&) -> QWidget* {
    auto* sheet = new FloatingModalWidget(builder ? builder(raw) : nullptr, geometry);
    auto* barrier = new DialogBarrier(sheet, true, raw, nullptr, /*fill=*/true);
    barrier->setObjectName(QStringLiteral("floatingSheet"));
    if (barrierColor) barrier->setBarrierColor(*barrierColor);
    // A tap on the sheet's surface stays on the sheet; one beside it reaches the barrier.
    QPointer<FloatingModalWidget> guard(sheet);
    // The sheet widget also covers the space beside its surface, so the test uses the surface's
    // rectangle, moved from the sheet's coordinates into those of the sheet's parent. The guarded
    // pointer makes the test answer false once the sheet is gone.
    barrier->setContentHitTest([guard](QPoint at) {
      return guard && guard->surface()->geometry().translated(guard->pos()).contains(at);
    });
    return barrier;
  };
  auto task = navigator->push(QStringLiteral("floatingSheet"), route,
                              RouteOptions{RouteKind::sheet, false});
  QVariant result = co_await std::move(task);
  co_return result;
}

}  // namespace floating_modal_widget

// Lays the row out as leading, title, trailing. The given widgets become children of the row and
// are deleted with it.
CustomListTile::CustomListTile(CustomListTileOptions options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)) {
  setObjectName(QStringLiteral("customListTile"));
  setAttribute(Qt::WA_Hover);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 0, 12, 0);
  layout->setSpacing(12);
  if (_options.leading) layout->addWidget(_options.leading);
  _title = new QLabel(_options.title, this);
  _title->setObjectName(QStringLiteral("customListTileTitle"));
  if (_options.isSelectable) _title->setTextInteractionFlags(Qt::TextSelectableByMouse);
  if (_options.isDestructive) {
    QFont font = _title->font();
    setLogicalPixelSize(font, PlatformTheme::instance().themeOf(this).text.titleMedium());
    _title->setFont(font);
    _title->setStyleSheet(QStringLiteral("color: %1;").arg(CustomColors::red().name()));
  }
  // The stretch of 1 gives the title all the spare width, which pushes the trailing element to the
  // row's end.
  layout->addWidget(_title, 1);
  if (_options.trailing) {
    _trailing = _options.trailing;
  } else if (_options.trailingText) {
    auto* label = new QLabel(*_options.trailingText, this);
    label->setObjectName(QStringLiteral("customListTileTrailingText"));
    _trailing = label;
  }
  if (_trailing) layout->addWidget(_trailing);
  setMinimumHeight(48);
}

// Paints the selected state alone; an unselected row leaves its background to what lies beneath
// it.
void CustomListTile::paintEvent(QPaintEvent*) {
  if (!_options.selected) return;
  QPainter painter(this);
  painter.fillRect(rect(), selectedRowColor(PlatformTheme::instance().isDarkMode(this)));
}

// A release outside the row does not count as a tap, so dragging off the row cancels it.
void CustomListTile::mouseReleaseEvent(QMouseEvent* event) {
  if (_options.onTap && rect().contains(event->position().toPoint())) {
    // The action may delete this row, and its options with it. The local copy keeps the function
    // alive while it runs, and no member is touched afterwards.
    auto fn = _options.onTap;
    fn();
  }
}

namespace custom_list_tile {
// The surface has no parent, so it belongs to the caller until it is placed in a layout. A null
// row gives an empty surface.
QWidget* materialWrappedListTile(QWidget* row) {
  auto* surface = new QWidget();
  surface->setObjectName(QStringLiteral("listTileSurface"));
  surface->setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QVBoxLayout(surface);
  layout->setContentsMargins(0, 0, 0, 0);
  if (row) layout->addWidget(row);
  return surface;
}
}  // namespace custom_list_tile

GroupedWidget::GroupedWidget(QList<QWidget*> children, std::optional<QString> title,
                             std::optional<QString> footer, std::optional<QMargins> padding,
                             QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("groupedWidget"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(padding.value_or(QMargins(12, 0, 12, 0)));
  outer->setSpacing(4);
  _card = new QFrame(this);
  _card->setObjectName(QStringLiteral("card"));
  auto* cardLayout = new QVBoxLayout(_card);
  cardLayout->setContentsMargins(0, 0, 0, 0);
  cardLayout->setSpacing(0);
  if (children.isEmpty()) {
    cardLayout->addWidget(new QLabel(QStringLiteral("ERROR"), _card));
  } else {
    for (QWidget* child : children) cardLayout->addWidget(child);
  }
  // Shared by title and footer so that both captions get the same inset, size and alignment. With
  // the default padding their text starts 12 + 16 = 28 px from the widget's edge.
  auto caption = [this](const QString& text, const char* name) {
    auto* label = new QLabel(text, this);
    label->setObjectName(QString::fromLatin1(name));
    label->setContentsMargins(16, 0, 0, 0);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont font = label->font();
    setLogicalPixelSize(font, currentTextTheme().labelMedium());
    label->setFont(font);
    return label;
  };
  if (title) {
    _titleLabel = caption(title->toUpper(), "groupedWidgetTitle");
    outer->addWidget(_titleLabel);
  }
  outer->addWidget(_card);
  if (footer) {
    _footerLabel = caption(*footer, "groupedWidgetFooter");
    // A long explanation wraps instead of widening the page.
    _footerLabel->setWordWrap(true);
    outer->addWidget(_footerLabel);
  }
}

CaptionedWidget::CaptionedWidget(const QString& caption, QWidget* child, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("captionedWidget"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* label = new QLabel(caption, this);
  label->setObjectName(QStringLiteral("caption"));
  layout->addWidget(label);
  if (child) {
    // findChildren returns descendants but not the child itself, so a child that is a label is
    // handled by the cast below. Labels added to the child after this point keep their own flags.
    for (auto* text : child->findChildren<QLabel*>()) {
      text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    if (auto* text = qobject_cast<QLabel*>(child)) {
      text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    layout->addWidget(child);
  }
}

StickyBottomAppBar::StickyBottomAppBar(QWidget* child, QWidget* parent)
    : QWidget(parent), _child(child) {
  setObjectName(QStringLiteral("stickyBottomAppBar"));
  auto* layout = new QVBoxLayout(this);
  // The inset becomes the layout's bottom margin, which lifts the child by that much. A negative
  // inset is cut to 0.
  layout->setContentsMargins(0, 0, 0, std::max(0, bottomInset()));
  layout->setSpacing(0);
  if (child) layout->addWidget(child);
}

// Sets the margin before emitting, so a listener that reads the bar finds the new value.
void StickyBottomAppBar::applyInsets() {
  layout()->setContentsMargins(0, 0, 0, std::max(0, bottomInset()));
  Q_EMIT insetsChanged();
}

void StickyBottomAppBar::setBottomInsetProvider(std::function<int()> provider) {
  bottomInsetProvider() = std::move(provider);
}

int StickyBottomAppBar::bottomInset() {
  const auto& provider = bottomInsetProvider();
  return provider ? provider() : 0;
}

void StickyBottomAppBar::setBottomSafeAreaProvider(std::function<int()> provider) {
  bottomSafeAreaProvider() = std::move(provider);
}

int StickyBottomAppBar::bottomSafeArea() {
  const auto& provider = bottomSafeAreaProvider();
  return provider ? std::max(0, provider()) : 0;
}

// A shown keyboard already lifts the whole bar, so adding the safe area would leave a gap above
// it. With a safe area of 34 the child keeps 34 free while the inset is 0, and nothing once the
// inset is 300.
int StickyBottomAppBar::childBottomPadding() {
  return bottomInset() == 0 ? bottomSafeArea() : 0;
}

// Has to be called whenever the values behind the providers change, as bars do not watch them. The
// search below a window leaves out the window itself, so a bar that is its own window gets a
// separate check.
void StickyBottomAppBar::viewInsetsChanged() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    for (StickyBottomAppBar* bar : top->findChildren<StickyBottomAppBar*>()) bar->applyInsets();
    if (auto* bar = qobject_cast<StickyBottomAppBar*>(top)) bar->applyInsets();
  }
}

namespace {
// An action panel runs its action when clicked.
class ActionPanel : public QWidget {
 public:
  ActionPanel(std::function<void()> action, QWidget* parent)
      : QWidget(parent), _action(std::move(action)) {}

 protected:
  // Accepting the press keeps Qt from passing it on to the parent widget, so pressing an action
  // does not also press the row behind it.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    event->accept();
    if (rect().contains(event->position().toPoint()) && _action) {
      // Copied for the same reason as in CustomListTile: running the action may delete the panel
      // that holds it.
      auto fn = _action;
      fn();
    }
  }

 private:
  std::function<void()> _action;
};
}  // namespace

// Creates a new panel at each call. The panel gets its own copy of the action, so later changes to
// this struct do not reach panels already built.
QWidget* VersatileSlideableAction::build(QWidget* parent) const {
  auto* panel = new ActionPanel(onPressed, parent);
  panel->setObjectName(QStringLiteral("slideableAction"));
  panel->setAttribute(Qt::WA_StyledBackground);
  // The second rule colours the labels inside the panel; the icon does not follow style sheets
  // here and is given the foreground colour directly.
  panel->setStyleSheet(QStringLiteral("#slideableAction { background: %1; border-radius: %2px; }"
                                      "#slideableAction QLabel { color: %3; }")
                           .arg(backgroundColor.name(QColor::HexArgb))
                           .arg(borderRadius)
                           .arg(foregroundColor.name(QColor::HexArgb)));
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(padding.value_or(QMargins()));
  layout->setAlignment(alignment);
  layout->setSpacing(2);
  if (icon) {
    auto* view = PlatformIcons::icon(*icon, foregroundColor);
    layout->addWidget(view, 0, Qt::AlignHCenter);
  }
  if (label) {
    auto* text = new QLabel(*label, panel);
    text->setObjectName(QStringLiteral("slideableActionLabel"));
    layout->addWidget(text, 0, Qt::AlignHCenter);
  }
  return panel;
}

// The previous text counts too, so that shortening a search below the minimum is reported once and
// the results can be reset. With a minimum of 3, typing "a" and "ab" is silent and "abc" is
// reported; going back to "ab" is reported because the previous text had 3 characters, and "a"
// after that is silent. A minimum of 0 reports every change.
void SearchFieldState::textChanged(const QString& text) {
  if (text.size() >= _minSearchInputLength || _lastReported.size() >= _minSearchInputLength) {
    if (_searchCb) _searchCb(text);
  }
  // Stored whether or not the callback ran, so this is the last text seen, and the clear button
  // shows from the first character on.
  _lastReported = text;
}

// Reports an empty text whatever the minimum length is, so clearing ends the search even after a
// short input.
void SearchFieldState::clear() {
  _lastReported.clear();
  if (_searchCb) _searchCb(QString());
}

// Takes effect for search fields that register their listeners later; a field already listening
// stays with the notifier it found.
void setSearchFieldChatNotifier(ChangeNotifier* notifier) {
  chatNotifier() = notifier;
}

VersatileSearchWidget::VersatileSearchWidget(int minSearchInputLength,
                                             std::function<void(QString)> searchCb, QWidget* parent)
    : QWidget(parent), _state(minSearchInputLength, std::move(searchCb)) {
  setObjectName(QStringLiteral("versatileSearch"));
  searchLogger.fine(QStringLiteral("initState: called (") +
                    QString::number(reinterpret_cast<quintptr>(this), 16) + QLatin1Char(')'));
  _controller = new TextEditingController(QString(), this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 4, 16, 4);
  CustomTextEntryOptions options;
  options.controller = _controller;
  options.autofocus = true;
  options.hintText = uiText(u"search");
  options.prefixIcon = PlatformIcons::icon(QStringLiteral("search"));
  // The state must take the new text first, because redraw reads from it whether the clear button
  // is wanted.
  options.onChanged = [this](QString text) {
    _state.textChanged(text);
    redraw();
  };
  _entry = new CustomTextEntryWidget(options, this);
  _entry->setFixedHeight(42);
  layout->addWidget(_entry);
  // Listeners are registered once, after the first build.
  FrameScheduler::instance().postBuild(this, [this] { registerListeners(); });
}

// The callbacks capture this widget, so both subscriptions are stopped before its members go. A
// widget destroyed before its listeners were registered has nothing to stop.
VersatileSearchWidget::~VersatileSearchWidget() {
  if (!_listenersRegistered) return;
  _appStateListener.stop();
  _chatListener.stop();
}

void VersatileSearchWidget::registerListeners() {
  if (_listenersRegistered) return;
  _listenersRegistered = true;
  // One handler serves both sources. It asks the scheduler for a redraw instead of changing the
  // widgets in the middle of a notification.
  auto onChange = [this] {
    searchLogger.fine(QStringLiteral("----------==========> stateChanged for ") +
                      QString::number(reinterpret_cast<quintptr>(this), 16) + QStringLiteral("!"));
    FrameScheduler::instance().requestRedraw(this, [this] { redraw(); });
  };
  _appStateListener.listen(&ApplicationState::instance(), onChange);
  // Removed from the notifier it was added to, whatever is installed by then.
  _chatListener.listen(chatNotifier(), onChange);
}

// Changes the entry's suffix only when the need for the clear button flips; otherwise a call just
// raises the counter.
void VersatileSearchWidget::redraw() {
  ++_redraws;
  const bool wanted = _state.showsClearButton();
  if (wanted && !_clear) {
    auto* button = new QToolButton();
    button->setObjectName(QStringLiteral("searchClear"));
    button->setAutoRaise(true);
    button->setIcon(
        PlatformIcons::qicon(QStringLiteral("clear"), palette().color(QPalette::WindowText), 18));
    connect(button, &QToolButton::clicked, this, [this] {
      // Text first, then state, then redraw: by then the state is empty, so redraw takes the
      // button away.
      _controller->clear();
      _state.clear();
      redraw();
    });
    _clear = button;
    _entry->setSuffix(button);
  } else if (!wanted && _clear) {
    _entry->setSuffix(nullptr);
    // Reset by hand so that the next text gets a new button, whatever becomes of the old object.
    _clear = nullptr;
  }
}

namespace ui_functions {

// Restyles the given area in place and returns the same pointer, with no wrapper around it. The
// thumb colour is taken from the palette at the time of the call.
QWidget* wrapInScrollerIfNeed(QAbstractScrollArea* area, Qt::Orientation orientation) {
  if (!area) return nullptr;
  const bool horizontal = orientation == Qt::Horizontal;
  area->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  QScrollBar* bar = horizontal ? area->horizontalScrollBar() : area->verticalScrollBar();
  QColor thumb = area->palette().color(QPalette::WindowText);
  thumb.setAlphaF(0.35);
  // A thin thumb on a clear track: the toolkit's own bar brings arrow buttons and a groove.
  const QString side = horizontal ? QStringLiteral("horizontal") : QStringLiteral("vertical");
  const QString thickness = horizontal ? QStringLiteral("height") : QStringLiteral("width");
  const QString length = horizontal ? QStringLiteral("min-width") : QStringLiteral("min-height");
  // For a vertical bar this gives a width of 10px and a thumb with a min-height of 24px, which
  // keeps the thumb easy to grab in very long content. The radius of 5 is half the thickness and
  // rounds the thumb's ends fully.
  bar->setStyleSheet(
      QStringLiteral("QScrollBar:%1 { %2: 10px; background: transparent; border: none; margin: 0; }"
                     "QScrollBar::handle:%1 { background: %4; border-radius: 5px; %3: 24px; }"
                     "QScrollBar::add-line:%1, QScrollBar::sub-line:%1 { border: none; "
                     "background: none; width: 0; height: 0; }"
                     "QScrollBar::add-page:%1, QScrollBar::sub-page:%1 { background: none; }")
          .arg(side, thickness, length, thumb.name(QColor::HexArgb)));
  return area;
}

// A two-column window 1000 wide gets (1000 - 700) / 2 = 150 on each side. Halves round up, so at
// 701 each side gets 1 and the content 699.
int nicelyCenteredSideInset(double width, bool tabletOrDesktop) {
  if (!tabletOrDesktop || width <= 700) return 0;
  return static_cast<int>(std::lround((width - 700) / 2));
}

// With no side space the child itself comes back, so a caller cannot count on getting a frame. The
// margins come from the window's width at the call and are not updated when it is resized.
QWidget* nicelyCenteredFullscreenWidget(QWidget* context, QWidget* child) {
  const double width = windowWidth(context);
  const int side =
      nicelyCenteredSideInset(width, DeviceState::isTabletOrDesktop(LayoutContext{width}));
  if (side == 0) return child;
  auto* frame = new QWidget();
  frame->setObjectName(QStringLiteral("nicelyCentered"));
  auto* layout = new QHBoxLayout(frame);
  layout->setContentsMargins(side, 0, side, 0);
  layout->addWidget(child);
  return frame;
}

namespace {
class BadgeDot : public QWidget {
 public:
  explicit BadgeDot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("badgeDot"));
    setFixedSize(18, 18);  // 8 by 8 with 5 of padding
    // Clicks on the dot go through to the child beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(CustomColors::darkRed());
    // The ellipse fills the whole widget, padding included, so the red disc is 18 px across.
    painter.drawEllipse(rect());
  }
};

class Badged : public QWidget {
  static constexpr int kOut = 4;  // the dot's shift beyond the child's top-end corner

 public:
  Badged(QWidget* child) : _dot(nullptr) {
    // Room for the dot where it stands out of the child's corner, so it is not clipped.
    auto* layout = new QVBoxLayout(this);
    // Both sides get the margin, so the dot has room in either layout direction. A child 40 wide
    // makes this widget 48 wide: the child covers 4 to 43 and the dot 30 to 47, standing out by 4.
    layout->setContentsMargins(kOut, kOut, kOut, 0);
    layout->addWidget(child);
    // The dot is a child outside the layout, so that it can overlap the content; resizeEvent
    // places it.
    _dot = new BadgeDot(this);
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The end corner is on the left in a right-to-left layout and on the right otherwise.
    const int x = rtl ? 0 : width() - _dot->width();
    _dot->move(x, 0);
    _dot->raise();
  }

 private:
  BadgeDot* _dot;
};
}  // namespace

// The result has no parent yet and owns the child from here on.
QWidget* badgedWidget(QWidget* context, QWidget* child) {
  Q_UNUSED(context);
  auto* badged = new Badged(child);
  badged->setObjectName(QStringLiteral("badgedWidget"));
  return badged;
}

}  // namespace ui_functions

}  // namespace mervo
