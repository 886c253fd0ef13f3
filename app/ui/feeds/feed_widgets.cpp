/*
 * Builds the feed screens: the feed list with its pinned tiles, the picker opened from its app
 * bar, and the page of a single feed. Lists are read straight from FeedManager on each rebuild,
 * while loading, checking, refreshing and saving go through the shared FeedScreenServices object.
 * A finished operation or a new search text leads to a redraw, which empties the layout and fills
 * it again around a search box that is kept. Asynchronous work runs detached and holds its page
 * through a QPointer, so a page may close while work is under way; the pointer is tested before
 * the page is touched again.
 */
#include "ui/feeds/feed_widgets.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/feed_manager.h"
#include "model/feed.h"
#include "state/device_state.h"
#include "ui/account/account_app_bar.h"
#include "ui/kernel/shared_colors.h"
#include "ui/shared/bottom_bar_state.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/trellan/refreshable_scroll_area.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/custom_text_entry_widget.h"
#include "ui/widgets/editable_field_widget.h"
#include "ui/widgets/reorderable_wrap.h"
#include "ui/widgets/slidable_row.h"
#include "ui/widgets/ui_functions.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace mervo {
namespace {

const Logger feedListLogger(QStringLiteral("FeedListWidget"));
const Logger feedSelectorLogger(QStringLiteral("FeedSelectorWidget"));
const Logger feedInfoLogger(QStringLiteral("FeedInfoWidget"));

constexpr int kFeedPullDisplacement = 40;

// The list and the picker take the keyboard focus away at any press on them.
class FocusDropper : public QObject {
 public:
  using QObject::QObject;
  // Clears the focus and then lets the event go on, so the press still reaches the widget it was
  // meant for. The base class returns false here, which in Qt means the event is not consumed.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) {
      if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    }
    return QObject::eventFilter(watched, event);
  }
};

// Fills the widget with a plain colour through its palette. Qt paints the Window role only when
// auto fill is on, so both settings are needed. Without a colour the widget is left as it was and
// shows what is behind it.
void paintBackground(QWidget* widget, const std::optional<QColor>& color) {
  if (!color) return;
  widget->setAutoFillBackground(true);
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, *color);
  widget->setPalette(palette);
}

// Makes a flat app bar button whose object name comes from the icon: "edit" gives "editAction". An
// empty `onPressed` gives a disabled button, which serves as a plain status icon. The button has
// no parent yet, so the caller has to place it in something that takes ownership.
QToolButton* iconAction(const QString& icon, const QString& tooltip, QWidget* context,
                        std::function<void()> onPressed) {
  auto* button = new QToolButton;
  const MervoTheme theme = PlatformTheme::instance().themeOf(context);
  button->setIcon(PlatformIcons::qicon(icon, theme.appBarForeground, 24));
  button->setIconSize(QSize(24, 24));
  button->setAutoRaise(true);
  button->setToolTip(tooltip);
  button->setObjectName(icon + QStringLiteral("Action"));
  if (onPressed) {
    QObject::connect(button, &QToolButton::clicked, button, std::move(onPressed));
  } else {
    button->setEnabled(false);
  }
  return button;
}

QWidget* divider(QWidget* context) {
  auto* line = new QWidget;
  line->setFixedHeight(1);
  paintBackground(line, PlatformTheme::instance().themeOf(context).dividerColor);
  return line;
}

// Blank space below the last row, as high as two feed rows: 2 * 56 = 112.
QWidget* emptyRows() {
  auto* rows = new QWidget;
  rows->setFixedHeight(2 * 56);
  return rows;
}

// The one-line search box of both lists: 42 high, a bottom line 0.3 wide.
QWidget* feedSearchBox(TextEditingController* controller, std::function<void()> onChanged,
                       CustomTextEntryWidget** field, QWidget* context) {
  auto* box = new QWidget();
  box->setObjectName(QStringLiteral("feedSearch"));
  box->setFixedHeight(42);
  const MervoTheme theme = PlatformTheme::instance().themeOf(context);
  // The rule is bound to the object name, so the bottom line is drawn for the box and is not
  // inherited by the text entry inside it.
  box->setStyleSheet(QStringLiteral("#feedSearch { border-bottom: 0.3px solid %1; }")
                         .arg(theme.dividerColor.name()));
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(8, 4, 8, 4);
  CustomTextEntryOptions options;
  options.controller = controller;
  options.hintText = l10n::S::current()->search();
  options.prefixIcon = PlatformIcons::icon(QStringLiteral("search"));
  // The new text is dropped on purpose of the signature: the callback takes no argument, and the
  // lists read the text from the controller through `searchOf` when they rebuild.
  options.onChanged = [onChanged = std::move(onChanged)](QString) {
    if (onChanged) onChanged();
  };
  auto* entry = new CustomTextEntryWidget(std::move(options));
  // `field` is an optional out parameter: the feed list keeps the entry, the picker passes null.
  if (field) *field = entry;
  layout->addWidget(entry);
  return box;
}

// Turns an empty box into "no search" instead of a search for the empty string. The text is not
// trimmed, so a single space already counts as a search.
std::optional<QString> searchOf(const TextEditingController* controller) {
  const QString text = controller->text();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

// A row of a feed: a feed carries no more than its identity here.
class FeedRow : public QWidget {
 public:
  FeedRow(const std::shared_ptr<Feed>& feed, bool selected, std::function<void()> onTap)
      : _selected(selected), _onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("feedRow"));
    setFixedHeight(56);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    // The row copies the guid into its label and does not keep the feed, so a later change of the
    // feed shows only after a rebuild.
    auto* title = new QLabel(feed->guid());
    title->setObjectName(QStringLiteral("feedRowTitle"));
    row->addWidget(title, 1);
  }
  bool selected() const { return _selected; }
  QSize sizeHint() const override { return {200, 56}; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    const MervoTheme theme = PlatformTheme::instance().themeOf(this);
    // A plain list row paints no shape of its own. A selected one gets the selection colour, which
    // also wins over the card colour of a tile. The rounded shape is inset by 4 at the sides and 2
    // at top and bottom, so a 200 by 56 row has a shape of 192 by 52. The painter ends with this
    // block, before the base class paints.
    if (_selected || _card) {
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(_selected ? selectedRowColor(!theme.isLight()) : theme.cardBackground);
      painter.drawRoundedRect(rect().adjusted(4, 2, -4, -2), 8, 8);
    }
    QWidget::paintEvent(event);
  }
  // Tiles stand on a card.
  void setCard(bool card) { _card = card; }
  // A tap counts on release and only inside the row, so dragging off the row before letting go
  // cancels it. Other buttons do nothing here.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        _onTap) {
      _onTap();
    }
  }

 private:
  bool _selected;
  bool _card = false;
  std::function<void()> _onTap;
};

// A pinned feed's tile: a tap opens it, a long press or a secondary click offers options.
class FeedTile : public FeedRow {
 public:
  FeedTile(const std::shared_ptr<Feed>& feed, bool selected, std::function<void()> onTap,
           std::function<void()> onLongPress)
      : FeedRow(feed, selected, std::move(onTap)), _onLongPress(std::move(onLongPress)) {
    // Replaces the name set by the FeedRow constructor, so tiles and list rows can be told apart
    // by object name.
    setObjectName(QStringLiteral("pinnedFeedTile"));
    setCard(true);
  }

 protected:
  void contextMenuEvent(QContextMenuEvent*) override {
    if (_onLongPress) _onLongPress();
  }

 private:
  std::function<void()> _onLongPress;
};

// The one slot behind `current` and `install`. It is returned by reference so that both work on
// the same pointer, and being a local static it is created at first use, independent of the order
// in which other statics are initialized.
std::shared_ptr<FeedScreenServices>& installedFeedServices() {
  static std::shared_ptr<FeedScreenServices> services;
  return services;
}

}  // namespace

void FeedScreenServices::selectFeedsTab() {
  BottomBarState::instance().setSelectedBottomBarItem(BottomBarItem::feeds);
}

// Like the operations below, this passes the call to FeedManager and hands back its result. The
// pages await it here rather than on the manager; only reading the feeds bypasses this object.
QCoro::Task<bool> FeedScreenServices::loadAvailableFeeds() {
  auto loading = FeedManager::instance().loadAvailableFeeds();
  const bool loaded = co_await std::move(loading);
  co_return loaded;
}

QCoro::Task<bool> FeedScreenServices::checkForNewFeedMessages(bool force) {
  auto checking = FeedManager::instance().checkForNewFeedMessages(force);
  const bool found = co_await std::move(checking);
  co_return found;
}

QCoro::Task<> FeedScreenServices::refreshFeeds(bool force) {
  auto refreshing = FeedManager::instance().refreshFeeds(force);
  co_await std::move(refreshing);
}

QCoro::Task<> FeedScreenServices::initialize() {
  auto initializing = FeedManager::instance().initialize();
  co_await std::move(initializing);
}

QCoro::Task<> FeedScreenServices::saveFeed(std::shared_ptr<Feed> feed) {
  auto saving = FeedManager::instance().saveFeed(std::move(feed));
  co_await std::move(saving);
}

QCoro::Task<> FeedScreenServices::unpinFeed(std::shared_ptr<Feed> feed) {
  auto unpinning = FeedManager::instance().unpinFeed(std::move(feed));
  co_await std::move(unpinning);
}

// Creates the default services on first use. Callers get shared ownership and keep it across their
// awaits, so installing other services in the meantime does not destroy the object they are
// working with.
std::shared_ptr<FeedScreenServices> FeedScreenServices::current() {
  if (!installedFeedServices()) installedFeedServices() = std::make_shared<FeedScreenServices>();
  return installedFeedServices();
}

// Replaces the services for later calls of `current`. Installing null clears the slot, and the
// next `current` then makes a default object again.
void FeedScreenServices::install(std::shared_ptr<FeedScreenServices> services) {
  installedFeedServices() = std::move(services);
}

// The order matters: `_body` needs both the layout `_list` and the search box, so these are made
// first. The first `_body` shows what FeedManager already holds, and `initState` comes last
// because the work it starts may redraw the finished page.
FeedListWidget::FeedListWidget(std::function<void(QString)> onSelected,
                               std::optional<QString> selectedId, QWidget* parent)
    : QWidget(parent),
      _onSelected(std::move(onSelected)),
      _selectedId(std::move(selectedId)),
      _controller(new TextEditingController(QString(), this)),
      _reorderLock(std::make_unique<AsyncMutex>()) {
  setObjectName(QStringLiteral("feedListWidget"));
  paintBackground(this, PlatformTheme::instance().chatStreamAppBarColor(this));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(_appBar());
  auto* scroll = new trellan::RefreshableScrollArea;
  scroll->setObjectName(QStringLiteral("feedListScroll"));
  scroll->setThreshold(kFeedPullDisplacement);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  QPointer<FeedListWidget> self(this);
  scroll->setOnRefresh([self] {
    if (self) runDetached(self->refresh(), QStringLiteral("FeedListWidget.refresh"));
  });
  auto* content = new QWidget;
  // The filter is a child of the widget it watches and is deleted along with it.
  content->installEventFilter(new FocusDropper(content));
  _list = new QVBoxLayout(content);
  _list->setContentsMargins(0, 0, 0, 0);
  _list->setSpacing(0);
  _searchBox = _searchWidget();
  scroll->setWidget(content);
  layout->addWidget(scroll, 1);
  _body();
  initState();
}

FeedListWidget::~FeedListWidget() = default;

// Either condition is enough: feeds already known can be picked from without a connection, and
// with a connection they can be fetched. Only when both fail does the app bar show the disabled
// no-network icon instead of the edit action.
bool FeedListWidget::canSubscribeToNewFeeds() const {
  return FeedManager::instance().hasFeeds() || DeviceState::instance().online();
}

QWidget* FeedListWidget::_appBar() {
  const auto s = l10n::S::current();
  QPointer<FeedListWidget> self(this);
  QToolButton* action =
      canSubscribeToNewFeeds()
          ? iconAction(QStringLiteral("edit"), s->subscribeToFeed(), this,
                       [self] {
                         if (self) {
                           runDetached(self->_editSubscriptions(),
                                       QStringLiteral("FeedListWidget._editSubscriptions"));
                         }
                       })
          : iconAction(QStringLiteral("no_network"), s->noNetwork(), this, nullptr);
  // An empty widget of 40 by 40 in the place where the picker's app bar has its back button.
  auto* leading = new QWidget;
  leading->setFixedSize(40, 40);
  return new AccountAppBar(leading, s->feedsTitle(), {action});
}

// Rebuilds the whole content in order: search box, pinned tiles if there are some, the filtered
// rows with dividers between them, then blank space. The pinned tiles are not filtered by the
// search text.
void FeedListWidget::_body() {
  // The search box outlives the rebuilds, so typing keeps its focus.
  _searchBox->setParent(nullptr);
  // Removing the box from its parent has also removed its item from the layout, so this loop does
  // not delete it. The other widgets go through `deleteLater`, because a rebuild can be started by
  // an action of one of them, whose handler must be able to return first.
  while (QLayoutItem* item = _list->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  _list->addWidget(_searchBox);
  FeedManager& feeds = FeedManager::instance();
  std::vector<std::shared_ptr<Feed>> pinned = feeds.getPinnedFeeds();
  if (!pinned.empty()) _list->addWidget(_pinnedFeedsWidget(pinned));
  auto* scope = new SlidableAutoCloseScope(_list->parentWidget());
  bool first = true;
  for (const std::shared_ptr<Feed>& feed :
       feeds.filteredFeeds(false, searchOf(_controller), true)) {
    if (!first) _list->addWidget(divider(this));
    first = false;
    _list->addWidget(_feedWidget(feed, scope));
  }
  _list->addWidget(emptyRows());
  _list->addStretch(1);
}

// Wraps a feed row in swipe actions. `scope` must be a SlidableAutoCloseScope, as it is cast
// without a check; all rows of one rebuild get the same one. The row is highlighted when its guid
// equals `_selectedId`; without a selected id no row is.
QWidget* FeedListWidget::_feedWidget(const std::shared_ptr<Feed>& feed, QObject* scope) {
  const auto s = l10n::S::current();
  QPointer<FeedListWidget> self(this);
  const QString guid = feed->guid();
  auto* row = new FeedRow(feed, _selectedId && *_selectedId == guid, [self, guid] {
    if (self && self->_onSelected) self->_onSelected(guid);
  });
  auto action = [](const QString& label, const QString& icon, QRgb color,
                   std::function<void()> onPressed) {
    VersatileSlideableAction made;
    made.label = label;
    made.icon = icon;
    made.backgroundColor = QColor(color);
    made.foregroundColor = Qt::white;
    made.onPressed = std::move(onPressed);
    return made;
  };
  SlidablePane start;
  start.extentRatio = 0.25;
  // The swipe actions hold the feed itself, which keeps it alive as long as the row, but hold the
  // page only weakly.
  start.actions << action(s->pinFeed(), QStringLiteral("pin"), 0xFF4CAF50, [self, feed] {
    if (self) runDetached(self->_togglePin(feed), QStringLiteral("FeedListWidget._togglePin"));
  });
  SlidablePane end;
  end.extentRatio = 0.75;
  end.actions << action(s->clearFeedMessages(), QStringLiteral("delete_text"), 0xFFF44336,
                        [self, feed] {
                          if (self) self->clearFeed(feed);
                        });
  // The connection is looked at while the row is built. Offline, the end pane has the clear action
  // alone.
  if (DeviceState::instance().online()) {
    end.actions << action(s->unsubscribeFeed(), QStringLiteral("delete"), 0xFF2196F3, [self, feed] {
      if (self) self->unsubscribeFromFeed(feed);
    });
  }
  auto* slidable = new SlidableRow(row, start, end, QStringLiteral("FEEDLIST"),
                                   static_cast<SlidableAutoCloseScope*>(scope));
  slidable->setObjectName(QStringLiteral("feedSlidableRow"));
  return slidable;
}

// Builds the tiles in the order of their pin positions and remembers that order in `_pinnedOrder`.
// The indices later passed to `_reorderPinned` refer to it, so tiles must be added in exactly this
// order.
QWidget* FeedListWidget::_pinnedFeedsWidget(const std::vector<std::shared_ptr<Feed>>& pinned) {
  _pinnedOrder = pinned;
  // A feed without a position counts as 0. The sort is stable, so feeds with equal positions keep
  // the order in which FeedManager gave them.
  std::stable_sort(_pinnedOrder.begin(), _pinnedOrder.end(), [](const auto& a, const auto& b) {
    return a->pinPosition.value_or(0) < b->pinPosition.value_or(0);
  });
  QWidget* window = this->window();
  // Three tiles take up nine tenths of the window's width: a window of 400 gives int(0.9 * 400 /
  // 3) = 120.
  const int tileWidth = int(0.9 * (window ? window->width() : width()) / 3);
  auto* wrap = new ReorderableWrap([tileWidth](int width, int count) {
    QList<QRect> places;
    const int usable = std::max(1, width - 16);
    const int perLine = std::max(1, usable / std::max(1, tileWidth));
    for (int i = 0; i < count; ++i) {
      places << QRect(8 + (i % perLine) * tileWidth, (i / perLine) * 64, tileWidth, 64);
    }
    return places;
  });
  wrap->setObjectName(QStringLiteral("pinnedFeeds"));
  QPointer<FeedListWidget> self(this);
  for (const std::shared_ptr<Feed>& feed : _pinnedOrder) {
    const QString guid = feed->guid();
    wrap->addTile(new FeedTile(
        feed, _selectedId && *_selectedId == guid,
        [self, guid] {
          if (self && self->_onSelected) self->_onSelected(guid);
        },
        [self, feed] {
          if (self) {
            runDetached(self->_showPinnedFeedOptions(feed),
                        QStringLiteral("FeedListWidget._showPinnedFeedOptions"));
          }
        }));
  }
  wrap->setOnReorder([self](int from, int to) {
    if (self) {
      runDetached(self->_reorderPinned(from, to), QStringLiteral("FeedListWidget reorder"));
    }
  });
  return wrap;
}

// Moves a pinned feed and saves the new positions. The lock makes moves run one after another, so
// a second drag waits until the positions of the first are written.
QCoro::Task<> FeedListWidget::_reorderPinned(int from, int to) {
  QPointer<FeedListWidget> self(this);
  std::shared_ptr<FeedScreenServices> services = FeedScreenServices::current();
  auto locking = _reorderLock->lock();
  AsyncMutexLocker locker = co_await locking;
  // The page may have closed while this waited for the lock, so it is tested before `_pinnedOrder`
  // is read.
  if (!self) co_return;
  // Read after the lock is held, so a move that had to wait starts from the order its predecessor
  // left. The working copy is local, as a redraw during the saves replaces `_pinnedOrder`.
  std::vector<std::shared_ptr<Feed>> order = _pinnedOrder;
  const int count = int(order.size());
  if (from < 0 || from >= count || to < 0 || to >= count) co_return;
  std::shared_ptr<Feed> moved = order[from];
  // `to` is the index after removal. Moving 0 to 2 in A B C D first gives B C D, then B C A D.
  // Since `to` is below the old count, it is at most the end of the shortened list and still valid
  // for the insert.
  order.erase(order.begin() + from);
  order.insert(order.begin() + to, moved);
  _pinnedOrder = order;
  // Each feed gets its index as position, not just the moved one, because a move shifts the feeds
  // between `from` and `to`. This also closes gaps and removes equal positions. The saves run one
  // by one and use only local values.
  for (int i = 0; i < count; ++i) {
    order[i]->pinPosition = i;
    auto saving = services->saveFeed(order[i]);
    co_await std::move(saving);
  }
  locker.unlock();
  // The redraw sorts the pinned feeds anew by the positions just written.
  if (self) self->_stateChanged();
}

QCoro::Task<> FeedListWidget::_showPinnedFeedOptions(std::shared_ptr<Feed> feed) {
  const QString guid = feed->guid();
  // The options of a pinned feed are not defined while feeds are off: a dialog named after it.
  auto showing = ui_functions::showPlatformDialog(
      [guid](Navigator*) -> QWidget* { return ui_functions::simpleDialog({}, guid); });
  co_await std::move(showing);
}

QCoro::Task<> FeedListWidget::_togglePin(std::shared_ptr<Feed> feed) {
  QPointer<FeedListWidget> self(this);
  std::shared_ptr<FeedScreenServices> services = FeedScreenServices::current();
  feedListLogger.fine(QStringLiteral("PinFeed: ") + feed->guid());
  if (FeedManager::isPinned(*feed)) {
    auto unpinning = services->unpinFeed(feed);
    co_await std::move(unpinning);
  } else {
    auto initializing = services->initialize();
    co_await std::move(initializing);
  }
  if (self) self->_stateChanged();
}

void FeedListWidget::_confirm(const QString& message, const QString& title) {
  // What unsubscribing and clearing do is not defined while feeds are off: the question is all.
  const auto s = l10n::S::current();
  AlertOptions options;
  options.alternateButtonTitle = s->ok();
  runDetached(showAlertDialog(s->cancel(), message, nullptr, title, options),
              QStringLiteral("FeedListWidget confirmation"));
}

void FeedListWidget::clearFeed(const std::shared_ptr<Feed>& feed) {
  _confirm(l10n::S::current()->clearAllFeedMessagesMessage().arg(feed->guid()),
           l10n::S::current()->clearFeedMessages());
}

void FeedListWidget::unsubscribeFromFeed(const std::shared_ptr<Feed>& feed) {
  _confirm(l10n::S::current()->unsubscribeFeedMessage().arg(feed->guid()),
           l10n::S::current()->unsubscribeFeed());
}

// Opens the picker as a floating sheet over this page and waits until the showing is done. The
// barrier is a dark grey at 80 percent in the dark theme and black at 75 percent in the light one.
QCoro::Task<> FeedListWidget::_editSubscriptions() {
  QPointer<FeedListWidget> self(this);
  const bool dark = PlatformTheme::instance().themeOf(this).brightness == Brightness::dark;
  const QColor barrier = dark ? QColor::fromRgbF(0x23 / 255.0, 0x23 / 255.0, 0x23 / 255.0, 0.8)
                              : QColor::fromRgbF(0, 0, 0, 0.75);
  auto showing = floating_modal_widget::showFloatingModalBottomSheet(
      [self](Navigator*) -> QWidget* {
        // Passed to the picker as its change callback. It redraws the list at once and then starts
        // a forced check for new messages, without waiting for the result.
        return new FeedSelectorWidget([self] {
          if (!self) return;
          self->_stateChanged();
          runDetached(FeedScreenServices::current()->checkForNewFeedMessages(true),
                      QStringLiteral("checkForNewFeedMessages"));
        });
      },
      this, barrier);
  co_await std::move(showing);
}

const QString& FeedListWidget::searchText() const {
  return _controller->text();
}

// Selects the feeds tab and starts two independent tasks, which may finish in either order. Each
// one redraws by itself when it is done.
void FeedListWidget::initState() {
  std::shared_ptr<FeedScreenServices> services = FeedScreenServices::current();
  services->selectFeedsTab();
  // The coroutine lambdas capture nothing and take what they need as parameters. Parameters are
  // copied into the coroutine's frame, whereas captures would live in the lambda object, which is
  // gone once `initState` returns.
  auto run = [](QPointer<FeedListWidget> self,
                std::shared_ptr<FeedScreenServices> services) -> QCoro::Task<> {
    auto loading = services->loadAvailableFeeds();
    const bool loaded = co_await std::move(loading);
    // Redraws only if loading reported success; the message check below redraws whatever it found.
    if (loaded && self) self->_stateChanged();
  };
  runDetached(run(this, services), QStringLiteral("loadAvailableFeeds"));
  auto check = [](QPointer<FeedListWidget> self,
                  std::shared_ptr<FeedScreenServices> services) -> QCoro::Task<> {
    auto checking = services->checkForNewFeedMessages(false);
    co_await std::move(checking);
    if (self) self->_stateChanged();
  };
  runDetached(check(this, services), QStringLiteral("checkForNewFeedMessages"));
  feedListLogger.fine(QStringLiteral("================= FEED LIST WIDGET INITIATED ==========="));
}

// Run when the list is pulled down. It forces the check, unlike the one at the start, and redraws
// only when new messages were found.
QCoro::Task<> FeedListWidget::refresh() {
  QPointer<FeedListWidget> self = this;
  std::shared_ptr<FeedScreenServices> services = FeedScreenServices::current();
  auto checking = services->checkForNewFeedMessages(true);
  const bool found = co_await std::move(checking);
  if (found && self) self->_stateChanged();
}

void FeedListWidget::_stateChanged() {
  feedListLogger.fine(QStringLiteral("----------==========> _stateChanged called for instance ") +
                      QString::number(quintptr(this), 16) + QStringLiteral("!"));
  // Counts redraws only: the first `_body` call in the constructor does not pass through here.
  ++_redraws;
  _body();
}

QWidget* FeedListWidget::_searchWidget() {
  QPointer<FeedListWidget> self = this;
  return feedSearchBox(
      _controller,
      [self] {
        if (self) self->_stateChanged();
      },
      &_search, this);
}

FeedSelectorWidget::FeedSelectorWidget(std::function<void()> onChanged, QWidget* parent)
    : QWidget(parent),
      _onChanged(std::move(onChanged)),
      _controller(new TextEditingController(QString(), this)) {
  setObjectName(QStringLiteral("feedSelectorWidget"));
  feedSelectorLogger.fine(
      QStringLiteral("================= FEED Selector WIDGET INITIATED ==========="));
  const auto s = l10n::S::current();
  paintBackground(this, PlatformTheme::instance().chatStreamAppBarColor(this));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  QPointer<FeedSelectorWidget> self(this);
  layout->addWidget(new AccountAppBar(
      ui_functions::backButton(this, true), s->feedsTitle(),
      {iconAction(QStringLiteral("refresh"), s->tooltipRefreshFeedList(), this, [self] {
        if (self) runDetached(self->_refreshFeeds(true), QStringLiteral("refreshFeeds"));
      })}));
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("feedSelectorContent"));
  content->installEventFilter(new FocusDropper(content));
  _content = new QVBoxLayout(content);
  _content->setContentsMargins(0, 0, 0, 0);
  _content->setSpacing(0);
  _searchBox = _searchWidget();
  scroll->setWidget(content);
  layout->addWidget(scroll, 1);
  // Set before the first `_body`, so the picker opens with the progress bar and not with the empty
  // message.
  _loading = true;
  _body();
  // First tries to load the available feeds. If that reports failure, a refresh without force
  // follows; it sets `_refreshing` and redraws before it waits, so the progress bar returns until
  // it is done.
  auto run = [](QPointer<FeedSelectorWidget> self,
                std::shared_ptr<FeedScreenServices> services) -> QCoro::Task<> {
    auto loading = services->loadAvailableFeeds();
    const bool loaded = co_await std::move(loading);
    if (!self) co_return;
    self->_loading = false;
    self->redraw();
    if (loaded) {
      self->redraw();
      co_return;
    }
    auto refreshing = self->_refreshFeeds(false);
    co_await std::move(refreshing);
  };
  runDetached(run(this, FeedScreenServices::current()), QStringLiteral("loadAvailableFeeds"));
}

QWidget* FeedSelectorWidget::_searchWidget() {
  QPointer<FeedSelectorWidget> self = this;
  return feedSearchBox(
      _controller,
      [self] {
        if (self) self->redraw();
      },
      nullptr, this);
}

// Draws one of three states: progress while loading or refreshing, a message when there are no
// feeds, or the search box with the rows. As in the feed list, the box is taken out of its parent
// first so that clearing the layout does not delete it.
void FeedSelectorWidget::_body() {
  _searchBox->setParent(nullptr);
  while (QLayoutItem* item = _content->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  std::vector<std::shared_ptr<Feed>> feeds =
      FeedManager::instance().filteredFeeds(true, searchOf(_controller), false);
  if (_loading || _refreshing) {
    auto* progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("feedSelectorProgress"));
    // An equal minimum and maximum of 0 makes Qt show a busy indicator without a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(120);
    _content->addStretch(1);
    _content->addWidget(progress, 0, Qt::AlignCenter);
    _content->addStretch(1);
    _searchBox->hide();
    return;
  }
  // Asks for feeds in general and not for matches. A search without a hit therefore still shows
  // the search box, and the text can be changed.
  if (!FeedManager::instance().hasFeeds()) {
    auto* none = new QLabel(QStringLiteral("No Feeds"));
    none->setObjectName(QStringLiteral("feedSelectorEmpty"));
    _content->addStretch(1);
    _content->addWidget(none, 0, Qt::AlignCenter);
    _content->addStretch(1);
    _searchBox->hide();
    return;
  }
  _content->addWidget(_searchBox);
  // The other two states hide the box explicitly, and an explicitly hidden widget stays hidden in
  // a layout until it is shown again.
  _searchBox->show();
  QPointer<FeedSelectorWidget> self(this);
  bool first = true;
  for (const std::shared_ptr<Feed>& feed : feeds) {
    if (!first) _content->addWidget(divider(this));
    first = false;
    _content->addWidget(new FeedRow(feed, false, [self, feed] {
      if (self) runDetached(self->_onFeedSelected(feed), QStringLiteral("_onFeedSelected"));
    }));
  }
  _content->addWidget(emptyRows());
  _content->addStretch(1);
}

// Opens the page of the feed on top of the picker. Its change callback redraws the picker and then
// passes the change on to `_onChanged`, which for the feed list means a redraw and a forced check.
QCoro::Task<> FeedSelectorWidget::_onFeedSelected(std::shared_ptr<Feed> feed) {
  QPointer<FeedSelectorWidget> self(this);
  auto showing = floating_modal_widget::showFloatingModalBottomSheet(
      [self, feed](Navigator*) -> QWidget* {
        return new FeedInfoWidget(feed, [self] {
          if (!self) return;
          self->redraw();
          if (self->_onChanged) self->_onChanged();
        });
      },
      this, QColor(Qt::transparent));
  co_await std::move(showing);
}

// Shows progress while the services refresh the feeds. The flag is set before the first redraw and
// reset before the last one, because `_body` chooses its state from it. After the wait, `self` is
// tested before members are used.
QCoro::Task<> FeedSelectorWidget::_refreshFeeds(bool force) {
  QPointer<FeedSelectorWidget> self = this;
  std::shared_ptr<FeedScreenServices> services = FeedScreenServices::current();
  _refreshing = true;
  redraw();
  auto refreshing = services->refreshFeeds(force);
  co_await std::move(refreshing);
  if (!self) co_return;
  _refreshing = false;
  redraw();
}

void FeedSelectorWidget::redraw() {
  ++_redraws;
  _body();
}

// Builds the app bar with the feed's guid as title, or an empty title when there is no feed. The
// check mark is a label with a picture, so it takes no clicks.
FeedInfoWidget::FeedInfoWidget(std::shared_ptr<Feed> feed, std::function<void()> onChanged,
                               QWidget* parent)
    : QWidget(parent), _feed(std::move(feed)), _onChanged(std::move(onChanged)) {
  setObjectName(QStringLiteral("feedInfoWidget"));
  feedInfoLogger.info(QStringLiteral("initState: Will clear sections"));
  _sections.clear();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* check = new QLabel;
  check->setObjectName(QStringLiteral("feedInfoCheck"));
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  check->setPixmap(PlatformIcons::pixmap(QStringLiteral("check"), theme.appBarForeground, 24));
  layout->addWidget(new AccountAppBar(ui_functions::backButton(this, true),
                                      _feed ? _feed->guid() : QString(), {check}));
  layout->addStretch(1);
}

}  // namespace mervo
