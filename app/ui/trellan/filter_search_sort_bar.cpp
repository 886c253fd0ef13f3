/*
 * Shows a one-line bar that switches between two stacked pages: the controls (filter menu, search
 * button or pill, sort box) and an open search field. The options hold the state: presses and
 * typing only run their callbacks, and the bar changes when setOptions brings new options and
 * apply writes them into the widgets. A changed isSearchExpanded starts the animation, whose steps
 * go through place, which sets position, opacity and visibility of both pages. Both pages are
 * built once in the constructor and have to exist before apply and place run.
 */
#include "ui/trellan/filter_search_sort_bar.h"

#include "platform/window_compositing.h"
#include "ui/theme/platform_theme.h"
#include "ui/trellan/animation_driver.h"
#include "ui/trellan/rounded_tile.h"
#include "ui/trellan/trellan_icons.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWidgetAction>

namespace mervo::trellan {

namespace {
constexpr int kControlHeight = 44;
// A control of 44 and the 4 above and 4 below it that the search layouts set as margins: 52 in
// all.
constexpr int kBarHeight = kControlHeight + 8;
// The room around the menu's panel that its shadow is drawn in.
constexpr int kMenuShadowRoom = 10;

// The filter menu raised by the theme's popup elevation: a popup here gets no shadow from the
// window system, and in the light theme the panel and its border are the page's colour, so the
// menu draws its own soft shadow around the panel.
// Without a compositing window manager its clear pixels would show black: it then keeps an
// outline in the divider colour instead.
class ElevatedMenu : public QMenu {
 public:
  // Whether windows are composited is asked once, here. The translucent background, the style
  // sheet's margin, the popup's offset and the painting all follow this one answer and so agree
  // for the menu's whole life.
  explicit ElevatedMenu(QWidget* parent)
      : QMenu(parent), _shadowed(translucentWindowsComposited()) {
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowFlag(Qt::NoDropShadowWindowHint);
    if (_shadowed) setAttribute(Qt::WA_TranslucentBackground);
  }
  bool shadowed() const { return _shadowed; }
  // The offset from the window's corner to the panel's corner: 10 with a shadow, 0 when the panel
  // fills the window.
  int shadowRoom() const { return _shadowed ? kMenuShadowRoom : 0; }

 protected:
  // The shadow goes down first, then QMenu paints its panel and entries over it. The style sheet's
  // margin keeps that panel off the outer 10 pixels, where the shadow shows.
  void paintEvent(QPaintEvent* event) override {
    if (!_shadowed) {
      QMenu::paintEvent(event);
      return;
    }
    const MervoTheme theme = PlatformTheme::instance().themeOf(this);
    {
      // The block ends this painter before QMenu::paintEvent opens its own, as a widget can have
      // only one active painter at a time.
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      // Rings from the outside in, each adding a little: the shadow darkens towards the panel,
      // half the elevation below it.
      const double elevation = theme.popupMenuElevation;
      // The same rectangle that the style sheet's margin leaves to the panel; the two have to
      // change together, or the shadow no longer sits around it.
      const QRectF panel = QRectF(rect()).adjusted(kMenuShadowRoom, kMenuShadowRoom,
                                                   -kMenuShadowRoom, -kMenuShadowRoom);
      const QRectF cast = panel.translated(0, elevation / 2);
      // The cast reaches 6 beyond the panel, 8 below it: inside the room, so it fades out.
      const int rings = 6;
      QColor ring = theme.shadowColor;
      // Each ring is about 0.037 opaque. Where all six overlap, next to the panel, they add up to
      // about 0.2, and the outermost one alone gives the faint edge.
      ring.setAlphaF(0.22 / rings);
      painter.setBrush(ring);
      // A ring reaches its spread plus half the elevation below the panel. With a spread of 6 and
      // a room of 10, an elevation above 8 would be cut off at the window's edge. The radius grows
      // with the spread, so the corners stay concentric.
      for (int spread = rings; spread >= 1; --spread) {
        painter.drawRoundedRect(cast.adjusted(-spread, -spread, spread, spread),
                                theme.popupMenuRadius + spread, theme.popupMenuRadius + spread);
      }
    }
    QMenu::paintEvent(event);
  }

 private:
  const bool _shadowed;
};

QToolButton* iconButton(const QString& glyph, double size, const QString& tooltip,
                        const QColor& color, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setIcon(outlinedQIcon(glyph, color, size));
  button->setIconSize(QSize(int(size), int(size)));
  button->setToolTip(tooltip);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// One line, cut with an ellipsis at whatever width it gets.
class ElidingLabel : public QLabel {
 public:
  using QLabel::QLabel;
  // Keeps the uncut text, since text() holds only what fitted: a label that grows again is cut
  // anew from the full one.
  void setFullText(const QString& text) {
    _full = text;
    refresh();
  }
  const QString& fullText() const { return _full; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    refresh();
  }

 private:
  void refresh() { setText(fontMetrics().elidedText(_full, Qt::ElideRight, std::max(0, width()))); }
  QString _full;
};

// Reuses the effect a widget already has, so the steps of an animation don't replace it each time.
// The widget owns the effect, and place removes it from the page that has arrived.
void setOpacity(QWidget* widget, double opacity) {
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(effect);
  }
  effect->setOpacity(opacity);
}
}  // namespace

// The count is added only when it isn't 0: "Filter" with 3 gives "Filter (3)", with 0 just
// "Filter". The label itself isn't run through arg, so a percent sign in it stays.
QString FilterSearchSortBar::filterButtonText(const QString& label, int activeCount) {
  if (activeCount == 0) return label;
  return label + QStringLiteral(" (%1)").arg(activeCount);
}

FilterSearchSortBar::FilterSearchSortBar(FilterSearchSortBarOptions options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)), _animation(new AnimationDriver(this)) {
  setObjectName(QStringLiteral("filterSearchSortBar"));
  setFixedHeight(kBarHeight);
  // Set before apply, which would otherwise see a change and animate a bar that starts with its
  // search open. place(1) then shows the starting page at once.
  _shownExpanded = _options.isSearchExpanded;
  _buildControlsRow();
  _buildSearchBar();
  apply();
  place(1);
}

bool FilterSearchSortBar::switching() const {
  return _animation->running();
}

QSize FilterSearchSortBar::sizeHint() const {
  return QSize(360, kBarHeight);
}

// Colours of the controls are read from the theme once, here. Search button and pill share one
// area, and apply shows one of them at a time.
void FilterSearchSortBar::_buildControlsRow() {
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  _controls = new QWidget(this);
  _controls->setObjectName(QStringLiteral("controls"));
  auto* row = new QHBoxLayout(_controls);
  row->setContentsMargins(4, 0, 4, 0);
  row->setSpacing(4);
  _filter = new QToolButton(_controls);
  _filter->setObjectName(QStringLiteral("filterButton"));
  _filter->setAutoRaise(true);
  _filter->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  _filter->setIcon(outlinedQIcon(QStringLiteral("filter_list"), theme.schemePrimary, 20));
  _filter->setIconSize(QSize(20, 20));
  auto* menu = new ElevatedMenu(_filter);
  _menu = menu;
  _menu->setObjectName(QStringLiteral("filterMenu"));
  const int room = menu->shadowRoom();
  // The entries carry their own check-box glyphs; a divider is 8 high with its line in the middle.
  // The margin leaves the room for the shadow.
  const QString frame = menu->shadowed() ? QStringLiteral("QMenu { margin: %2px; }")
                                         : QStringLiteral("QMenu { border: 1px solid %1; }");
  _menu->setStyleSheet(
      (frame + QStringLiteral(
                   " QMenu::indicator { width: 0px; height: 0px; }"
                   " QMenu::icon, QMenu::icon:checked { border: none; background: transparent; }"
                   " QMenu::separator { height: 1px; margin: 4px 0px 3px 0px; background: %1; }"))
          .arg(theme.dividerColor.name(QColor::HexArgb))
          .arg(room));
  // Lets eventFilter see the mouse releases before the menu does, which is what keeps it open
  // after a choice.
  _menu->installEventFilter(this);
  connect(_filter, &QToolButton::clicked, this, [this, room] {
    if (_menu->isVisible()) {
      _menu->hide();
      return;
    }
    // The panel's corner under the button's, its shadow around it.
    _menu->popup(_filter->mapToGlobal(QPoint(0, _filter->height())) - QPoint(room, room));
  });
  row->addWidget(_filter);

  auto* searchArea = new QWidget(_controls);
  searchArea->setObjectName(QStringLiteral("searchControl"));
  auto* searchLayout = new QHBoxLayout(searchArea);
  searchLayout->setContentsMargins(4, 4, 4, 4);
  _searchButton = iconButton(QStringLiteral("search"), 20, _options.searchTooltip,
                             theme.schemeOnSurface, searchArea);
  _searchButton->setObjectName(QStringLiteral("searchButton"));
  _searchButton->setFixedSize(kControlHeight, kControlHeight);
  connect(_searchButton, &QToolButton::clicked, this, [this] {
    if (_options.onSearchOpen) _options.onSearchOpen();
  });
  searchLayout->addWidget(_searchButton, 0, Qt::AlignLeft | Qt::AlignVCenter);
  _buildSearchPill();
  _pill->setParent(searchArea);
  searchLayout->addWidget(_pill, 1, Qt::AlignVCenter);
  row->addWidget(searchArea, 1);

  _sort = new QComboBox(_controls);
  _sort->setObjectName(QStringLiteral("sortBox"));
  // In the bar it is a text with its arrow, as the filter button beside it.
  _sort->setFrame(false);
  _sort->setCursor(Qt::PointingHandCursor);
  // activated comes only from the user's choice, not from the refill in apply. It also comes when
  // the current entry is chosen again, so onSortChanged can receive the value already selected.
  connect(_sort, &QComboBox::activated, this, [this](int index) {
    if (_syncing || index < 0) return;
    const QString value = _sort->itemText(index);
    if (_options.onSortChanged) _options.onSortChanged(value);
  });
  row->addWidget(_sort);
}

void FilterSearchSortBar::_buildSearchPill() {
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  auto* pill = new RoundedTile(theme.surfaceContainerHighest, 22);
  pill->setObjectName(QStringLiteral("searchPill"));
  pill->setFixedHeight(kControlHeight);
  pill->setOnTap([this] {
    if (_options.onSearchOpen) _options.onSearchOpen();
  });
  auto* row = new QHBoxLayout(pill);
  row->setContentsMargins(12, 0, 4, 0);
  row->setSpacing(6);
  row->addWidget(outlinedIcon(QStringLiteral("search"), theme.hintColor, 18, pill));
  auto* text = new ElidingLabel(pill);
  text->setFont(PlatformTheme::instance().fontOf(pill, theme.text.bodyMedium));
  QPalette textPalette = text->palette();
  textPalette.setColor(QPalette::WindowText, theme.schemeOnSurface);
  text->setPalette(textPalette);
  _pillText = text;
  _pillText->setObjectName(QStringLiteral("pillText"));
  // Ignored keeps the label's text out of the layout. Otherwise the width of the text already cut
  // would act as the label's minimum, and the pill could not get narrower.
  _pillText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // Presses on the text fall through to the tile, so tapping the words opens the search too.
  _pillText->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(_pillText, 1);
  _pillClear =
      iconButton(QStringLiteral("close"), 18, _options.clearSearchTooltip, theme.hintColor, pill);
  _pillClear->setObjectName(QStringLiteral("pillClear"));
  _pillClear->setFixedSize(28, 28);
  connect(_pillClear, &QToolButton::clicked, this, [this] {
    if (_options.onSearchClear) _options.onSearchClear();
  });
  row->addWidget(_pillClear);
  _pill = pill;
}

void FilterSearchSortBar::_buildSearchBar() {
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  _search = new QWidget(this);
  _search->setObjectName(QStringLiteral("search"));
  auto* outer = new QHBoxLayout(_search);
  outer->setContentsMargins(4, 4, 4, 4);
  auto* box = new RoundedTile(theme.surfaceContainerHighest, 24, _search);
  box->setObjectName(QStringLiteral("searchBox"));
  box->setFixedHeight(kControlHeight);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(12, 0, 4, 0);
  row->setSpacing(8);
  row->addWidget(outlinedIcon(QStringLiteral("search"), theme.hintColor, 20, box));
  _field = new QLineEdit(box);
  _field->setObjectName(QStringLiteral("searchField"));
  _field->setFrame(false);
  _field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
  _field->setFont(PlatformTheme::instance().fontOf(box, theme.text.bodyMedium));
  QPalette palette = _field->palette();
  palette.setColor(QPalette::PlaceholderText, theme.hintColor);
  _field->setPalette(palette);
  // textEdited reports only the user's typing. The setText in apply doesn't raise it, so new
  // options don't come back as a search. The controller is written first, so onSearchChanged
  // already finds the new text there.
  connect(_field, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (_options.searchController) {
      _syncing = true;
      _options.searchController->setText(text);
      _syncing = false;
    }
    if (_options.onSearchChanged) _options.onSearchChanged(text);
  });
  // Enter only collapses: the text stays and shows in the pill.
  connect(_field, &QLineEdit::returnPressed, this, [this] {
    if (_options.onSearchCollapse) _options.onSearchCollapse();
  });
  row->addWidget(_field, 1);
  _close =
      iconButton(QStringLiteral("close"), 20, _options.closeTooltip, theme.schemeOnSurface, box);
  _close->setObjectName(QStringLiteral("closeSearch"));
  _close->setFixedSize(36, 36);
  connect(_close, &QToolButton::clicked, this, [this] {
    // Both callbacks are copied before either runs: clearing may lead to setOptions, which
    // replaces _options, and the collapse that belongs to this press still has to follow.
    const auto clear = _options.onSearchClear;
    const auto collapse = _options.onSearchCollapse;
    if (clear) clear();
    if (collapse) collapse();
  });
  row->addWidget(_close);
  outer->addWidget(box);
}

// Replaces the options as a whole, callbacks included; nothing of the earlier ones is merged in.
void FilterSearchSortBar::setOptions(FilterSearchSortBarOptions options) {
  _options = std::move(options);
  apply();
}

// Rebuilds the entries from the options on each apply, also while the menu is open, so a toggled
// filter shows its new check box without the menu closing.
void FilterSearchSortBar::fillMenu() {
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  // A chosen entry refills the menu while its action still signals: delete the old ones later.
  for (QAction* old : _menu->actions()) {
    _menu->removeAction(old);
    // Only actions that the menu owns are deleted; one with another parent is just taken out.
    if (old->parent() == _menu) old->deleteLater();
  }
  for (const FilterMenuEntry& entry : _options.filterMenuItems) {
    if (entry.kind == FilterMenuEntry::Kind::divider) {
      _menu->addSeparator();
      continue;
    }
    if (entry.kind == FilterMenuEntry::Kind::heading) {
      // The toolkit's sections draw as bare lines here: the heading is a label of its own.
      auto* heading = new QWidgetAction(_menu);
      heading->setText(entry.label);
      auto* label = textLabel(entry.label, theme.text.labelSmall(), QFont::DemiBold,
                              theme.hintColor, nullptr);
      label->setObjectName(QStringLiteral("menuHeading"));
      label->setContentsMargins(2, 6, 12, 2);
      heading->setDefaultWidget(label);
      // Disabled, the heading can't be chosen: eventFilter passes over it as it does over
      // dividers.
      heading->setEnabled(false);
      _menu->addAction(heading);
      continue;
    }
    QAction* action = _menu->addAction(entry.label);
    const bool filter = entry.kind == FilterMenuEntry::Kind::filter;
    // Only filters can be checked. An entry that is neither divider, heading nor filter acts as a
    // plain command and gets the "clear" glyph.
    action->setCheckable(filter);
    action->setChecked(entry.checked);
    const QString glyph = !filter         ? QStringLiteral("clear")
                          : entry.checked ? QStringLiteral("check_box")
                                          : QStringLiteral("check_box_outline_blank");
    action->setIcon(outlinedQIcon(glyph, theme.schemeOnSurface, 20));
    action->setEnabled(entry.enabled);
    // The callback is copied into the connection because the entry belongs to _options, which the
    // callback itself may cause to be replaced.
    const auto toggle = entry.onToggle;
    connect(action, &QAction::triggered, this, [toggle] {
      if (toggle) toggle();
    });
  }
}

bool FilterSearchSortBar::eventFilter(QObject* watched, QEvent* event) {
  // A chosen entry toggles its filter and leaves the menu open.
  if (watched == _menu && event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    QAction* action = _menu->actionAt(mouse->position().toPoint());
    if (action && action->isEnabled() && !action->isSeparator()) {
      // Triggers the action here and swallows the release, since QMenu would close on it. Only the
      // mouse is handled this way: a choice by keyboard takes the menu's usual course and closes
      // it.
      action->trigger();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Writes all options into the widgets and may be called at any time after the build, also during a
// switch. Only a change of isSearchExpanded against the page last shown starts an animation; calls
// that repeat it leave a running one alone.
void FilterSearchSortBar::apply() {
  _filter->setText(filterButtonText(_options.filterLabel, _options.activeFilterCount));
  fillMenu();
  // A text of blanks is a text: the pill shows it.
  const bool pill = !_options.searchQuery.isEmpty();
  _searchButton->setVisible(!pill);
  _pill->setVisible(pill);
  // _pillText is kept as a plain label, but _buildSearchPill always makes it an ElidingLabel, on
  // which this cast relies.
  static_cast<ElidingLabel*>(_pillText)->setFullText(_options.searchQuery);
  _pillText->setToolTip(_options.searchQuery);
  _searchButton->setToolTip(_options.searchTooltip);
  _pillClear->setToolTip(_options.clearSearchTooltip);
  _close->setToolTip(_options.closeTooltip);
  _field->setPlaceholderText(_options.searchHint);
  // The controller's text goes before the query when there is a controller; the pill shows the
  // query in either case.
  const QString controllerText =
      _options.searchController ? _options.searchController->text() : _options.searchQuery;
  // Set only when it differs: setText moves the cursor to the end, which would disturb typing in
  // the middle of a text each time new options arrive.
  if (_field->text() != controllerText) _field->setText(controllerText);
  _syncing = true;
  _sort->clear();
  _sort->addItems(_options.sortOptions);
  // A selectedSort that isn't among the options gives -1, and the box then shows no choice.
  _sort->setCurrentIndex(static_cast<int>(_options.sortOptions.indexOf(_options.selectedSort)));
  _syncing = false;

  if (_options.isSearchExpanded != _shownExpanded) {
    _shownExpanded = _options.isSearchExpanded;
    if (_shownExpanded) _field->setFocus();
    _animation->start(
        kSwitchDuration, [this](double p) { place(p); }, [this] { place(1); });
  }
}

// Lays out both pages for one moment of the switch: 0 is its start, 1 its end and also the resting
// state. It can be repeated for the same progress, which the resize relies on.
void FilterSearchSortBar::place(double progress) {
  _progress = progress;
  QWidget* incoming = _shownExpanded ? _search : _controls;
  QWidget* outgoing = _shownExpanded ? _controls : _search;
  const int w = width();
  const int h = height();
  const double in = AnimationDriver::easeOutCubic(progress);
  // The incoming page starts a quarter of the width to the right and moves to 0. At a width of 360
  // that is 90 when in is 0, and 45 when in is 0.5.
  const int slide = static_cast<int>(std::lround((1 - in) * w / 4.0));
  // Stacked, aligned to the centre left, clipped to the bar.
  incoming->setGeometry(slide, 0, w, h);
  outgoing->setGeometry(0, 0, w, h);
  // Opacity is set before the page is made visible below, so it doesn't flash at the opacity left
  // from its last turn.
  setOpacity(incoming, in);
  setOpacity(outgoing, AnimationDriver::easeInCubic(1 - progress));
  const bool done = progress >= 1;
  // At the end the old page is hidden, not just transparent, so it takes neither presses nor
  // keyboard focus.
  outgoing->setVisible(!done);
  incoming->setVisible(true);
  incoming->raise();
  if (done) {
    // At rest the page is drawn directly again, without the detour through an effect; setOpacity
    // makes a new one for the next switch.
    incoming->setGraphicsEffect(nullptr);
    if (_shownExpanded) _field->setFocus();
  }
}

// The pages lie in no layout, so they follow the bar's size only through this. The last progress
// is used again, so a resize during a switch doesn't make it jump.
void FilterSearchSortBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place(_progress);
}

}  // namespace mervo::trellan
