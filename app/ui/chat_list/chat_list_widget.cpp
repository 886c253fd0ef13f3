#include "ui/chat_list/chat_list_widget.h"

#include "functions/async.h"
#include "functions/file_types.h"
#include "functions/image_functions.h"
#include "generated/l10n/l10n.h"
#include "middleware/providers/chat_message_provider.h"
#include "model/chat.h"
#include "ui/chat_list/chat_list_entry_widget.h"
#include "ui/chat_list/pinned_chat_widget.h"
#include "ui/chat_list/system_chat_list_entry_widget.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/kernel/guarded_timer.h"
#include "ui/messages/message_views_warm_up.h"
#include "ui/messages/text_linkifier.h"
#include "ui/shared/circular_progress.h"
#include "ui/shared/progress_indicator.h"
#include "ui/theme/bundled_fonts.h"
#include "ui/theme/mervo_theme.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/slidable_row.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <utility>

namespace mervo {

namespace {
// A coloured action (mute, pin, archive) keeps its label readable in both themes: the theme's
// on-surface colour where it stands out on the action, else the other theme's.
QColor swipeActionLabel(const QColor& background, const QColor& onSurface) {
  if (contrastRatio(onSurface, background) >= 4.5) return onSurface;
  const QColor light = mervoBaseLightTheme().schemeOnSurface;
  const QColor dark = mervoBaseDarkTheme().schemeOnSurface;
  return contrastRatio(light, background) >= contrastRatio(dark, background) ? light : dark;
}

constexpr int kChatListBarHeight = 56;
constexpr int kEmptyRowHeight = 56;
constexpr std::chrono::seconds kPermissionQueryDelay{5};
constexpr int kEagerRows = 24;
constexpr int kEstimatedRowHeight = 64;
constexpr int kLazyRowBatch = 8;
// Rows built ahead of the scroll per turn: each turn stays short enough for a key's frame.
constexpr int kAheadRowBatch = 2;
// Rows kept aside for a search that lists their chats again.
constexpr std::size_t kParkedRows = 96;
constexpr int kEvictedRowBatch = 8;
// Rows built anew per turn once the list is drawn: a key that lists chats never shown before
// shows the first of them in its frame and the others in the next.
constexpr int kNewRowsPerTurn = 4;
constexpr std::chrono::milliseconds kFillAfterFrameBound{16};

// Runs `then` two turns after `watched` is first painted, while `owner` lives: what the frame
// queued itself (its flush, whoever waits for it) goes first.
class FirstPaintWatch : public QObject {
 public:
  FirstPaintWatch(QWidget* watched, QObject* owner, std::function<void()> then)
      : QObject(owner), _then(std::move(then)) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && _then) {
      watched->removeEventFilter(this);
      QTimer::singleShot(0, parent(), [owner = parent(), then = std::exchange(_then, {})] {
        QTimer::singleShot(0, owner, then);
      });
      deleteLater();
    }
    return false;
  }

 private:
  std::function<void()> _then;
};

QWidget* chatListDivider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setObjectName(QStringLiteral("chatListDivider"));
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, PlatformTheme::instance().themeOf(parent).dividerColor);
  line->setPalette(palette);
  return line;
}
}  // namespace

ChatListWidget::ChatListWidget(std::function<void(QString)> onSelected,
                               std::optional<QString> selectedItemId, ChatListSource* source,
                               QWidget* parent)
    : QWidget(parent), _source(source ? *source : ChatListSource::instance()) {
  setObjectName(QStringLiteral("chatListWidget"));
  _presenter =
      new ChatListPresenter(_source, std::move(onSelected), std::move(selectedItemId), this);
  _layout = new QVBoxLayout(this);
  _layout->setContentsMargins(0, 0, 0, 0);
  _layout->setSpacing(0);

  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("chatListAppBar"));
  bar->setFixedHeight(kChatListBarHeight);
  if (const auto colour = PlatformTheme::instance().chatStreamAppBarColor(this)) {
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, *colour);
    bar->setPalette(palette);
  }
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(8, 4, 8, 4);
  QPointer<ChatListPresenter> presenter(_presenter);
  _search = new VersatileSearchWidget(
      2,
      [presenter](QString text) {
        if (presenter) presenter->_searchChanged(std::move(text));
      },
      bar);
  _search->setObjectName(QStringLiteral("chatListSearch"));
  barRow->addWidget(_search, 1);
  _layout->addWidget(bar);

  _turnEnd = new QTimer(this);
  _turnEnd->setSingleShot(true);
  _turnEnd->setInterval(0);
  connect(_turnEnd, &QTimer::timeout, this, [this] { _newRowsThisTurn = 0; });
  _fillAfterFrame = new QTimer(this);
  _fillAfterFrame->setSingleShot(true);
  connect(_fillAfterFrame, &QTimer::timeout, this, [this] {
    if (_frameWatched) _frameWatched->removeEventFilter(this);
    _frameWatched = nullptr;
    _newRowsThisTurn = 0;
    fillPendingRows(_fillAhead);
  });

  _fillAheadTimer = new QTimer(this);
  _fillAheadTimer->setSingleShot(true);
  _fillAheadTimer->setInterval(0);
  connect(_fillAheadTimer, &QTimer::timeout, this, [this] {
    if (_pending) fillPendingRows(true);
  });

  connect(_presenter, &Presenter::rebuilt, this, &ChatListWidget::draw);
  _presenter->initState();
  _presenter->rebuild();
}

ChatListWidget::~ChatListWidget() {
  // The rows go first: their callbacks point into the presenter.
  delete _body;
}

QList<ChatListEntryWidget*> ChatListWidget::rows() const {
  QList<ChatListEntryWidget*> shown;
  if (!_body || !_column) return shown;
  for (int i = 0; i < _column->count(); ++i) {
    auto* frame = qobject_cast<SlidableRow*>(_column->itemAt(i)->widget());
    if (auto* entry = frame ? qobject_cast<ChatListEntryWidget*>(frame->child()) : nullptr) {
      shown << entry;
    }
  }
  return shown;
}

QList<PinnedChatWidget*> ChatListWidget::pinnedTiles() const {
  return _body ? _body->findChildren<PinnedChatWidget*>() : QList<PinnedChatWidget*>();
}

void ChatListWidget::draw() {
  const ChatListBody& shown = _presenter->body();
  const bool changed = _presenter->bodyIsNew() || _presenter->bodyIsPatched();
  if (_body && changed && drawnBodyMatches(shown)) {
    // An open, a read mark or a new preview keeps the order: only rows that look different
    // are built again.
    updateRowsInPlace(shown);
  } else if (_body && changed && _column && _drawnLoaded && !_presenter->initialLoad()) {
    // A search key or a reload: the drawn list takes the new rows; a new body would restyle
    // every widget it moves in.
    relayBody(shown);
    ++_bodyBuilds;
    _drawnSelection = _presenter->selectedItemId();
  } else if (changed || !_body) {
    if (_body) {
      for (SlidableRow* slidable :
           _body->findChildren<SlidableRow*>(QStringLiteral("chatListSlidable"))) {
        if (auto* entry = qobject_cast<ChatListEntryWidget*>(slidable->child())) {
          _spareRows[entry->chat()->guid()] = slidable;
        }
      }
      _sparePinned = _pinned;
    }
    _builtRows.clear();
    _parkedRows.clear();
    _parkOrder.clear();
    QWidget* body = buildBody();
    _spareRows.clear();
    _sparePinned = nullptr;
    if (_body) {
      delete _layout->replaceWidget(_body, body);
      _body->deleteLater();
      _body->hide();
    } else {
      _layout->addWidget(body, 1);
    }
    // The layout would show it on a later turn, after the next frame: that frame would paint
    // the list without its rows.
    if (isVisible()) body->show();
    _body = body;
    ++_bodyBuilds;
    body->installEventFilter(this);
    for (QWidget* child : body->findChildren<QWidget*>()) child->installEventFilter(this);
    _drawnSelection = _presenter->selectedItemId();
  }
  if (_drawnSelection != _presenter->selectedItemId()) syncSelection();
  FrameScheduler::instance().postBuild(this, [this] { afterFrame(); });
}

void ChatListWidget::relayBody(const ChatListBody& body) {
  // Everything the column holds may be placed again; what is not goes once the new items are in.
  for (const auto& [guid, built] : _builtRows) {
    if (auto* frame = qobject_cast<SlidableRow*>(built.data())) _spareRows[guid] = frame;
  }
  for (const auto& [guid, parked] : _parkedRows) {
    if (parked) _spareRows.emplace(guid, parked);
  }
  _parkedRows.clear();
  const std::vector<QString> parkOrder = std::exchange(_parkOrder, {});
  _sparePinned = _pinned;
  while (_column->count() > 0) {
    QLayoutItem* item = _column->takeAt(_column->count() - 1);
    QWidget* widget = item->widget();
    if (widget && widget != _pinned && widget != _pending && !qobject_cast<SlidableRow*>(widget)) {
      _spareWidgets.emplace_back(widget);
    }
    delete item;
  }
  if (_pending) {
    // Its rows are the old body's: the new body has a spacer of its own.
    _pending->hide();
    _pending->deleteLater();
    _pending = nullptr;
  }
  _builtRows.clear();
  fillColumn(body);
  // Parked in the order they left the list: the rows just shown are the last to go.
  for (const QString& guid : parkOrder) {
    const auto spare = _spareRows.find(guid);
    if (spare == _spareRows.end()) continue;
    if (spare->second) parkRow(spare->second);
    _spareRows.erase(spare);
  }
  for (auto& [guid, spare] : _spareRows) {
    if (spare) parkRow(spare);
  }
  _spareRows.clear();
  if (_sparePinned) {
    _sparePinned->hide();
    _sparePinned->setParent(nullptr);
    _sparePinned->deleteLater();
  }
  _sparePinned = nullptr;
  for (const QPointer<QWidget>& spare : _spareWidgets) delete spare.data();
  _spareWidgets.clear();
  // A new list starts at its top, laid out at once: a paint before the layout's own turn would
  // draw the moved rows where they were.
  if (_scroll) _scroll->verticalScrollBar()->setValue(0);
  _column->activate();
}

void ChatListWidget::parkRow(SlidableRow* frame) {
  auto* entry = qobject_cast<ChatListEntryWidget*>(frame->child());
  frame->hide();
  if (!entry || entry->tapPending() || frame->ratio() != 0 || frame->targetRatio() != 0 ||
      frame->isAnimating() || frame->dismissed()) {
    // Out of the list at once; its report may be what led here, so it goes a turn later.
    frame->setParent(nullptr);
    frame->deleteLater();
    return;
  }
  entry->setParked(true);
  const QString guid = entry->chat()->guid();
  _parkedRows[guid] = frame;
  _parkOrder.push_back(guid);
  while (_parkedRows.size() > kParkedRows && !_parkOrder.empty()) {
    const auto oldest = _parkedRows.find(_parkOrder.front());
    _parkOrder.erase(_parkOrder.begin());
    if (oldest == _parkedRows.end()) continue;
    if (SlidableRow* evicted = oldest->second) _evicted.emplace_back(evicted);
    _parkedRows.erase(oldest);
  }
  if (!_evicted.empty()) deleteEvictedRows();
}

void ChatListWidget::deleteEvictedRows() {
  if (_evictionQueued) return;
  _evictionQueued = true;
  // A few per turn: a key after a scroll through the whole list parks hundreds of rows.
  QTimer::singleShot(0, this, [this] {
    _evictionQueued = false;
    const std::size_t count = std::min(_evicted.size(), std::size_t(kEvictedRowBatch));
    for (std::size_t i = 0; i < count; ++i) delete _evicted[i].data();
    _evicted.erase(_evicted.begin(), _evicted.begin() + std::ptrdiff_t(count));
    if (!_evicted.empty()) deleteEvictedRows();
  });
}

QWidget* ChatListWidget::takeSpareWidget(const QString& name) {
  for (auto at = _spareWidgets.begin(); at != _spareWidgets.end(); ++at) {
    if (*at && (*at)->objectName() == name) {
      QWidget* spare = *at;
      _spareWidgets.erase(at);
      return spare;
    }
  }
  return nullptr;
}

bool ChatListWidget::drawnBodyMatches(const ChatListBody& body) const {
  // The tiles stay only for the very same chats: their reorder works on the drawn ones.
  if (!_drawnRows || _drawnPinned != body.pinned || !_drawnLoaded || _presenter->initialLoad() ||
      _drawnEmptyText != body.showEmptyText || _drawnRows->size() != body.rows.size()) {
    return false;
  }
  for (std::size_t i = 0; i < body.rows.size(); ++i) {
    const std::shared_ptr<Chat>& drawn = (*_drawnRows)[i];
    if (drawn != body.rows[i] && drawn->guid() != body.rows[i]->guid()) return false;
  }
  return true;
}

void ChatListWidget::updateRowsInPlace(const ChatListBody& body) {
  *_drawnRows = body.rows;
  const std::optional<QString>& selected = _presenter->selectedItemId();
  // A new body may follow a change of a pinned chat's own fields (a read mark, a mute); a
  // filter key that keeps the rows changes none.
  if (_presenter->bodyIsNew()) {
    for (PinnedChatWidget* tile : pinnedTiles()) {
      if (!tile->showsUnchanged(tile->chat(), tile->chat()->guid() == selected)) {
        tile->_stateChanged();
      }
    }
  }
  for (const std::shared_ptr<Chat>& chat : body.rows) {
    const auto found = _builtRows.find(chat->guid());
    if (found == _builtRows.end()) continue;  // not built yet: the lazy fill takes the new chat
    auto* frame = qobject_cast<SlidableRow*>(found->second.data());
    if (!frame) continue;
    const QString panes = panesKey(*chat);
    if (chat->type != ChatType::system) {
      auto* entry = qobject_cast<ChatListEntryWidget*>(frame->child());
      if (entry && entry->showsUnchanged(chat, chat->guid() == selected) &&
          frame->property("chatRowPanes").toString() == panes) {
        continue;
      }
    }
    replaceRow(frame, chat, panes);
  }
  _drawnSelection = selected;
}

void ChatListWidget::replaceRow(QWidget* old, const std::shared_ptr<Chat>& chat,
                                const QString& panes) {
  const int index = _column ? _column->indexOf(old) : -1;
  if (index < 0) return;
  QWidget* content = _column->parentWidget();
  QWidget* row = newRow(content, chat, panes, _scope, _longPress);
  // The old row may be the one whose report led here: it goes once the stack has unwound, out
  // of the list at once. Out before the new one shows: showing lays the column out, and with
  // both in it every row below would move down and back, and be painted again.
  _column->removeWidget(old);
  old->hide();
  old->setParent(nullptr);
  old->deleteLater();
  _column->insertWidget(index, row);
  if (content->isVisible()) row->show();
  row->installEventFilter(this);
  for (QWidget* child : row->findChildren<QWidget*>()) child->installEventFilter(this);
  _builtRows[chat->guid()] = row;
}

void ChatListWidget::syncSelection() {
  _drawnSelection = _presenter->selectedItemId();
  if (!_body) return;
  for (ChatListItemWidget* item : _body->findChildren<ChatListItemWidget*>()) {
    // A parked row is checked when it is listed again.
    if (item->tapPending() || item->isParked()) continue;
    item->setSelected(item->chat()->guid() == _drawnSelection);
  }
  // A system row draws its highlight once: a new row takes the new one.
  std::vector<std::pair<QWidget*, std::shared_ptr<Chat>>> stale;
  for (const auto& [guid, built] : _builtRows) {
    auto* frame = qobject_cast<SlidableRow*>(built.data());
    auto* system = frame ? qobject_cast<SystemChatListEntryWidget*>(frame->child()) : nullptr;
    if (system && system->isSelected() != (guid == _drawnSelection)) {
      stale.emplace_back(frame, system->chat());
    }
  }
  for (const auto& [frame, chat] : stale) replaceRow(frame, chat, panesKey(*chat));
}

namespace {
// Work that the first chat to open would otherwise do on the event loop's thread goes to
// workers once the list is drawn, so that neither the start nor the open waits for it.
QCoro::Task<> warmUpForFirstOpen() {
  co_await afterNextFrame(std::chrono::milliseconds(500));
  text_linkifier::warmUpPhoneFinder();
  warmUpPictureDecoders();
  // The attachments' previews name their file types from tables parsed on first use.
  workerPool().start([] { fileType2Desc(QString()); });
  warmUpIconFonts();
  // Held until the frame: the start read them while the password's workers ran.
  releaseBundledFontPages();
  message_views_warm_up::start();
}
}  // namespace

void ChatListWidget::afterFrame() {
  // Once the chats are there: before, the warm-up's workers would compete with their decryption,
  // and without a shown window it would run at once, inside the list's construction.
  if (!_warmUpScheduled && !_presenter->initialLoad()) {
    _warmUpScheduled = true;
    runDetached(warmUpForFirstOpen(), QStringLiteral("first open warm-up"));
  }
  if (!_permissionCheckScheduled) {
    _permissionCheckScheduled = true;
    ChatListSource* source = &_source;
    GuardedTimer::singleShot(this, kPermissionQueryDelay,
                             [source] { source->queryNotificationPermission(); });
  }
  // The chat most likely opened first is the top one: its first pages are read ahead, and its
  // first screen's views built once.
  if (!_firstOpenWarmed && !_presenter->initialLoad() && !_presenter->body().rows.empty()) {
    _firstOpenWarmed = true;
    const std::shared_ptr<Chat> top = _presenter->body().rows.front();
    const QPointer<QWidget> self(this);
    ChatMessageProvider::warmUpFirstOpen(
        top->guid(), [self, top](std::vector<std::shared_ptr<ChatMessage>> newestFirst) {
          if (self)
            message_views_warm_up::rehearseFirstScreen(self->window(), top, std::move(newestFirst));
        });
  }
  if (_presenter->afterFrame()) _source.checkForIncomingShares();
}

QWidget* ChatListWidget::buildBody() {
  FlexibleProgressIndicatorOptions options;
  options.progressView = new CircularProgress();
  QPointer<ChatListPresenter> presenter(_presenter);
  options.providerProbe = [presenter] { return presenter && presenter->reloadingChatList(); };
  options.alwaysShowChild = !_presenter->initialLoad();
  // Every widget is made under its final parent, the rows last: moving a built tree to another
  // parent restyles each of its widgets that a style sheet reaches.
  auto* scroll = new QScrollArea;
  options.trailingWidget = scroll;
  auto* indicator = new FlexibleProgressIndicator(std::move(options), this);
  indicator->setObjectName(QStringLiteral("chatListBody"));
  buildList(scroll);
  return indicator;
}

void ChatListWidget::buildList(QScrollArea* scroll) {
  scroll->setObjectName(QStringLiteral("chatListScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(scroll->viewport());
  content->setObjectName(QStringLiteral("chatListContent"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 2, 0, 0);
  column->setSpacing(0);

  QPointer<ChatListPresenter> presenter(_presenter);
  auto* scope = new SlidableAutoCloseScope(content);
  scope->watchScrolling(scroll);
  // The chats listed when the menu opens: rows outlive the body they were built for.
  _longPress = [presenter] {
    if (presenter) {
      runDetached(presenter->_longPressAction(presenter->body().allListed),
                  QStringLiteral("chat list long press"));
    }
  };
  _scroll = scroll;
  _column = column;
  _scope = scope;
  _pending = nullptr;
  fillColumn(_presenter->body());
  scroll->setWidget(content);
}

void ChatListWidget::fillColumn(const ChatListBody& body) {
  QVBoxLayout* column = _column;
  QWidget* content = column->parentWidget();
  _pinned = nullptr;
  if (body.pinned) {
    preloadRowContacts(*body.pinned, 0, body.pinned->size());
    column->addSpacing(4);
    _pinned = pinnedRow(content, *body.pinned);
    placeInColumn(column->count(), _pinned);
  }
  _drawnPinned = body.pinned;
  _drawnEmptyText = body.showEmptyText;
  _drawnLoaded = !_presenter->initialLoad();
  // The rows of the first screen now, the next screens once it is drawn, the rest as the list
  // scrolls towards them: a list of a thousand chats builds (and filters) as fast as one of a
  // few, and its first frame waits for no row it does not show.
  const QWidget* frame = window();
  const int screen = std::max({height(), frame ? frame->height() : 0, kEstimatedRowHeight});
  int eager = screen / kEstimatedRowHeight + 1;
  if (_body && _scroll && _scroll->isVisible() && _pendingRowHeight > 0) {
    // A drawn list knows its view and its rows' height: a key builds no row below the view.
    int room = _scroll->viewport()->height() - column->contentsMargins().top();
    if (_pinned)
      room -= 4 + (_pinned->height() > 0 ? _pinned->height() : _pinned->sizeHint().height());
    eager = std::min(eager, std::max(1, (room + _pendingRowHeight - 1) / _pendingRowHeight));
  }
  _drawnRows = std::make_shared<std::vector<std::shared_ptr<Chat>>>(body.rows);
  const std::vector<std::shared_ptr<Chat>>& rows = *_drawnRows;
  preloadRowContacts(rows, 0, std::size_t(eager));
  // A drawn list builds a turn's share of new rows; the view's others follow after the frame.
  const bool drawn = _drawnLoaded && _body && _scroll && _scroll->isVisible();
  int built = 0;
  bool capped = false;
  for (; built < int(rows.size()) && built < eager; ++built) {
    if (drawn && built > 0 && !roomForNewRow() && !hasSpareRow(*rows[std::size_t(built)])) {
      capped = true;
      break;
    }
    if (addRow(column->count(), rows[std::size_t(built)], built == 0) && drawn) countNewRow();
  }
  _nextRow = built;
  if (built < int(rows.size())) {
    auto* spacer = new QWidget(content);
    spacer->setObjectName(QStringLiteral("chatListPendingRows"));
    _pendingRowHeight = kEstimatedRowHeight;
    if (QLayoutItem* last = column->itemAt(column->count() - 1); last && last->widget()) {
      _pendingRowHeight = std::max(1, last->widget()->sizeHint().height() + 1);
    }
    spacer->setFixedHeight(_pendingRowHeight * int(rows.size() - std::size_t(built)));
    placeInColumn(column->count(), spacer);
    _pending = spacer;
    _fillAhead = false;
    const auto fill = [this, spacer] {
      if (_pending == spacer) fillPendingRows(false);
    };
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, spacer, fill);
    connect(_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, spacer, fill);
    new FirstPaintWatch(content, spacer, [this, spacer] {
      if (_pending != spacer) return;
      _fillAhead = true;
      _fillAheadTimer->start();
    });
    if (capped) continueFillAfterFrame();
  }
  for (int i = 0; i < ChatListBody::kEmptyRows; ++i) {
    QWidget* empty = takeSpareWidget(QStringLiteral("chatListEmptyRow"));
    if (!empty) {
      empty = new QWidget(content);
      empty->setObjectName(QStringLiteral("chatListEmptyRow"));
      empty->setFixedHeight(kEmptyRowHeight);
    }
    placeInColumn(column->count(), empty);
  }
  if (body.showEmptyText) {
    auto* text = static_cast<QLabel*>(takeSpareWidget(QStringLiteral("chatListEmptyText")));
    if (!text) {
      text = new QLabel(content);
      text->setObjectName(QStringLiteral("chatListEmptyText"));
      text->setWordWrap(true);
      text->setAlignment(Qt::AlignCenter);
      text->setContentsMargins(24, 0, 24, 0);
    }
    text->setText(l10n::S::current()->emptyChatListMessage());
    placeInColumn(column->count(), text);
  }
  column->addStretch(1);
}

void ChatListWidget::preloadRowContacts(const std::vector<std::shared_ptr<Chat>>& chats,
                                        std::size_t begin, std::size_t end) {
  QStringList guids;
  for (std::size_t i = begin; i < std::min(end, chats.size()); ++i) {
    if (QString guid = ChatListItemWidget::contactGuidOf(*chats[i]); !guid.isEmpty()) {
      guids << std::move(guid);
    }
  }
  if (!guids.isEmpty()) _presenter->source().preloadContactItems(guids);
}

void ChatListWidget::placeInColumn(int index, QWidget* widget) {
  _column->insertWidget(index, widget);
  // Shown at once in a drawn list: the layout's own show comes a turn later, and until then the
  // row takes no room, which the lazy fill below the rows would read as not laid out. A widget
  // that was put aside is hidden until shown again.
  if (_column->parentWidget()->isVisible() ||
      widget->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
    widget->show();
  }
}

void ChatListWidget::fillPendingRows(bool ahead) {
  QPointer<QWidget> pending = _pending;
  // A body replaced meanwhile (a new search) is hidden: nothing more is built into it.
  if (!pending || !_scroll || !_scroll->isVisible() || !_drawnRows) return;
  const std::shared_ptr<std::vector<std::shared_ptr<Chat>>> rows = _drawnRows;
  const int total = int(rows->size());
  const int top = _scroll->verticalScrollBar()->value();
  const int screen = _scroll->viewport()->height();
  // The rows the view reaches are built now; those of the next screen, and the first
  // kEagerRows, a batch per turn once the list is drawn.
  const int needed = top + screen;
  const int wanted = _fillAhead ? top + 2 * screen : needed;
  const int least = _fillAhead ? kEagerRows : 0;
  int aheadBudget = ahead ? kAheadRowBatch : 0;
  while (_nextRow < total && pending == _pending) {
    const bool now = pending->y() < needed;
    if (!now && (aheadBudget <= 0 || (_nextRow >= least && pending->y() >= wanted))) break;
    const int before = pending->y();
    // As many as the view lacks: a row more than it shows costs the frame it is built in.
    const int lacking = (needed - pending->y() + _pendingRowHeight - 1) / _pendingRowHeight;
    const int batch = std::clamp(now ? lacking : aheadBudget, 1, kLazyRowBatch);
    const int end = std::min(total, _nextRow + batch);
    if (!now) aheadBudget -= end - _nextRow;
    preloadRowContacts(*rows, std::size_t(_nextRow), std::size_t(end));
    int i = _nextRow;
    for (; i < end; ++i) {
      const std::shared_ptr<Chat>& chat = (*rows)[std::size_t(i)];
      if (!roomForNewRow() && !hasSpareRow(*chat)) break;
      if (addRow(_column->indexOf(pending.data()), chat, false)) countNewRow();
    }
    const bool capped = i < end;
    _nextRow = i;
    pending->setFixedHeight(_pendingRowHeight * (total - _nextRow));
    _column->activate();
    if (capped) {
      continueFillAfterFrame();
      return;
    }
    if (pending->y() <= before) break;  // not laid out (hidden): the next scroll goes on
  }
  if (!pending || pending != _pending) return;
  if (_nextRow >= total) {
    pending->deleteLater();
    return;
  }
  if (_fillAhead && (_nextRow < least || pending->y() < wanted)) _fillAheadTimer->start();
}

PinnedChatsRow* ChatListWidget::pinnedRow(QWidget* content,
                                          const std::vector<std::shared_ptr<Chat>>& pinned) {
  QPointer<ChatListPresenter> presenter(_presenter);
  // A spare that is not taken goes with the old body, or at the end of the relay.
  PinnedChatsRow* pinnedRow = _sparePinned;
  if (pinnedRow && pinnedRow->showsUnchanged(pinned, _presenter->selectedItemId())) {
    // Moved into the new list (or left in the drawn one): its tiles, their listeners and their
    // callbacks stay.
    _sparePinned = nullptr;
    if (pinnedRow->parentWidget() != content) pinnedRow->setParent(content);
  } else {
    pinnedRow = new PinnedChatsRow(content);
    const double size = pinnedTileRequestedSize(width() > 0 ? width() : 400);
    for (const std::shared_ptr<Chat>& chat : pinned) {
      const QString guid = chat->guid();
      if (chat->type == ChatType::system) {
        // The system chat keeps its own row, pinned or not.
        pinnedRow->addTile(new SystemChatListEntryWidget(
            chat,
            [presenter, guid] {
              if (presenter) presenter->_onChatSelected(guid);
            },
            guid == _presenter->selectedItemId()));
        continue;
      }
      pinnedRow->addTile(new PinnedChatWidget(
          chat,
          [presenter, guid] {
            if (presenter) presenter->_onChatSelected(guid);
          },
          guid == _presenter->selectedItemId(),
          [presenter, chat, self = QPointer<ChatListWidget>(this)] {
            if (presenter) {
              runDetached(presenter->_showPinnedChatOptions(self, chat),
                          QStringLiteral("pinned chat options"));
            }
          },
          size, &_source, pinnedRow));
    }
  }
  auto order = std::make_shared<std::vector<std::shared_ptr<Chat>>>(pinned);
  pinnedRow->setOnReorder([presenter, order](int from, int to) {
    if (presenter) {
      runDetached(presenter->_reorderPinned(order, from, to),
                  QStringLiteral("pinned chats reorder"));
    }
  });
  return pinnedRow;
}

bool ChatListWidget::addRow(int at, const std::shared_ptr<Chat>& chat, bool first) {
  QWidget* content = _column->parentWidget();
  if (!first) placeInColumn(at++, divider(content));
  const QString guid = chat->guid();
  const bool selected = guid == _presenter->selectedItemId();
  const QString panes = panesKey(*chat);
  if (chat->type != ChatType::system) {
    if (SlidableRow* spare = takeSpareRow(chat, selected, panes)) {
      auto* entry = static_cast<ChatListEntryWidget*>(spare->child());
      entry->setOnLongPress(_longPress);
      entry->setParked(false);
      spare->setScope(_scope);
      placeInColumn(at, spare);
      _builtRows[guid] = spare;
      return false;
    }
  }
  QWidget* slidable = newRow(content, chat, panes, _scope, _longPress);
  placeInColumn(at, slidable);
  _builtRows[guid] = slidable;
  // Rows added after the body was drawn take the focus rule of the others.
  if (_body) {
    slidable->installEventFilter(this);
    for (QWidget* child : slidable->findChildren<QWidget*>()) child->installEventFilter(this);
  }
  return true;
}

bool ChatListWidget::roomForNewRow() const {
  return _newRowsThisTurn < kNewRowsPerTurn;
}

void ChatListWidget::countNewRow() {
  ++_newRowsThisTurn;
  if (!_turnEnd->isActive()) _turnEnd->start();
}

void ChatListWidget::continueFillAfterFrame() {
  if (_fillAfterFrame->isActive()) return;
  // Without a frame (a hidden window) the rest comes a frame's time later.
  _fillAfterFrame->start(kFillAfterFrameBound);
  QWidget* frame = window();
  if (frame && frame != this && frame != _frameWatched) {
    if (_frameWatched) _frameWatched->removeEventFilter(this);
    _frameWatched = frame;
    frame->installEventFilter(this);
  }
}

bool ChatListWidget::hasSpareRow(const Chat& chat) const {
  return _spareRows.count(chat.guid()) > 0 || _parkedRows.count(chat.guid()) > 0;
}

QWidget* ChatListWidget::divider(QWidget* content) {
  QWidget* line = takeSpareWidget(QStringLiteral("chatListDivider"));
  if (!line) return chatListDivider(content);
  const QColor colour = PlatformTheme::instance().themeOf(content).dividerColor;
  if (line->palette().color(QPalette::Window) != colour) {
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, colour);
    line->setPalette(palette);
  }
  return line;
}

QWidget* ChatListWidget::newRow(QWidget* content, const std::shared_ptr<Chat>& chat,
                                const QString& panes, SlidableAutoCloseScope* scope,
                                const std::function<void()>& longPress) {
  QPointer<ChatListPresenter> presenter(_presenter);
  const QString guid = chat->guid();
  // The row first, its entry made inside it: moving a built entry into the row restyles each of
  // its widgets that a style sheet reaches.
  SlidableRow* slidable = _chatWidget(chat, content, scope);
  QWidget* row = nullptr;
  if (chat->type == ChatType::system) {
    row = new SystemChatListEntryWidget(
        chat,
        [presenter, guid] {
          if (presenter) presenter->_onChatSelected(guid);
        },
        guid == _presenter->selectedItemId(), slidable);
  } else {
    QPointer<ChatListWidget> self(this);
    row = new ChatListEntryWidget(
        chat,
        [presenter, self, guid] {
          if (presenter) presenter->_onChatSelected(guid);
          // The tap turns its row's highlight after this: the list's selection follows.
          if (self) FrameScheduler::instance().postBuild(self, [self] { self->syncSelection(); });
        },
        guid == _presenter->selectedItemId(), false, longPress,
        [presenter](std::shared_ptr<Chat> changed) {
          if (presenter) presenter->_chatItemChanged(std::move(changed));
        },
        &_source, slidable);
  }
  slidable->setChild(row);
  slidable->setProperty("chatRowPanes", panes);
  return slidable;
}

SlidableRow* ChatListWidget::takeSpareRow(const std::shared_ptr<Chat>& chat, bool selected,
                                          const QString& panes) {
  QPointer<SlidableRow> spare;
  if (const auto found = _spareRows.find(chat->guid()); found != _spareRows.end()) {
    spare = found->second;
    _spareRows.erase(found);
  } else if (const auto parked = _parkedRows.find(chat->guid()); parked != _parkedRows.end()) {
    // The rows built after the body (the lazy fill) take parked rows too.
    spare = parked->second;
    _parkedRows.erase(parked);
    _parkOrder.erase(std::remove(_parkOrder.begin(), _parkOrder.end(), chat->guid()),
                     _parkOrder.end());
  }
  if (!spare) return nullptr;
  auto* entry = qobject_cast<ChatListEntryWidget*>(spare->child());
  if (spare->ratio() == 0 && spare->targetRatio() == 0 && !spare->isAnimating() &&
      !spare->dismissed() && spare->property("chatRowPanes").toString() == panes && entry &&
      entry->showsUnchanged(chat, selected)) {
    return spare.data();
  }
  // It would look different: a new row takes its place. A row of the old body goes with it.
  if (spare->parentWidget() == _column->parentWidget()) {
    spare->hide();
    spare->setParent(nullptr);
    spare->deleteLater();
  }
  return nullptr;
}

QString ChatListWidget::panesKey(Chat& chat) const {
  const ChatRowPanes panes =
      chatRowPanes(chat, _source, PlatformTheme::instance().isDarkMode(this));
  QString key = PlatformTheme::instance().themeOf(this).schemeOnSurface.name(QColor::HexArgb);
  for (const std::optional<ChatRowPane>& pane : {panes.start, std::optional(panes.end)}) {
    key += QLatin1Char('|');
    if (!pane) continue;
    key += QString::number(pane->extentRatio);
    for (const ChatRowAction& action : pane->actions) {
      key += QStringLiteral(";%1,%2,%3,%4,%5")
                 .arg(int(action.kind))
                 .arg(action.label, action.icon, action.background.name(QColor::HexArgb))
                 .arg(action.whiteLabel ? 1 : 0);
    }
  }
  return key;
}

SlidableRow* ChatListWidget::_chatWidget(const std::shared_ptr<Chat>& chat, QWidget* parent,
                                         SlidableAutoCloseScope* scope) {
  const ChatRowPanes panes =
      chatRowPanes(*chat, _source, PlatformTheme::instance().isDarkMode(this));
  const QColor label = PlatformTheme::instance().themeOf(this).schemeOnSurface;
  QPointer<ChatListPresenter> presenter(_presenter);
  QPointer<ChatListWidget> self(this);
  auto pane = [&](const ChatRowPane& description) {
    SlidablePane slidable;
    slidable.extentRatio = description.extentRatio;
    slidable.motion = SlideMotion::drawer;
    for (const ChatRowAction& action : description.actions) {
      VersatileSlideableAction drawn;
      drawn.label = action.label;
      drawn.icon = action.icon;
      drawn.backgroundColor = action.background;
      drawn.foregroundColor =
          action.whiteLabel ? QColor(Qt::white) : swipeActionLabel(action.background, label);
      drawn.borderRadius = 3;
      drawn.onPressed = [presenter, self, chat, kind = action.kind] {
        if (presenter) presenter->runRowAction(self, chat, kind);
      };
      slidable.actions << drawn;
    }
    return slidable;
  };
  std::optional<SlidablePane> start;
  if (panes.start) start = pane(*panes.start);
  auto* slidable =
      new SlidableRow(nullptr, start, pane(panes.end), QStringLiteral("CHAT"), scope, parent);
  slidable->setObjectName(QStringLiteral("chatListSlidable"));
  return slidable;
}

bool ChatListWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _frameWatched) {
    // The window paints the rows built so far: the others come on the loop's next turn.
    if (event->type() == QEvent::UpdateRequest) {
      watched->removeEventFilter(this);
      _frameWatched = nullptr;
      if (_fillAfterFrame->isActive()) _fillAfterFrame->start(0);
    }
    return false;
  }
  if (event->type() == QEvent::MouseButtonPress) {
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
  } else if (event->type() == QEvent::ChildPolished && qobject_cast<SlidableRow*>(watched)) {
    // A row's action pane is built when first uncovered: its actions take the rule too.
    if (auto* pane = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) {
      pane->installEventFilter(this);
      for (QWidget* child : pane->findChildren<QWidget*>()) child->installEventFilter(this);
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace mervo
