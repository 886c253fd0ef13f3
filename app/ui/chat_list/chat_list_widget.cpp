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
#include "ui/messages/text_linkifier.h"
#include "ui/shared/circular_progress.h"
#include "ui/shared/progress_indicator.h"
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

  connect(_presenter, &Presenter::rebuilt, this, &ChatListWidget::draw);
  _presenter->initState();
  _presenter->rebuild();
}

ChatListWidget::~ChatListWidget() {
  // The rows go first: their callbacks point into the presenter.
  delete _body;
}

QList<ChatListEntryWidget*> ChatListWidget::rows() const {
  return _body ? _body->findChildren<ChatListEntryWidget*>() : QList<ChatListEntryWidget*>();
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
  } else if (changed || !_body) {
    if (_body) {
      for (SlidableRow* slidable :
           _body->findChildren<SlidableRow*>(QStringLiteral("chatListSlidable"))) {
        if (auto* entry = qobject_cast<ChatListEntryWidget*>(slidable->child())) {
          _spareRows[entry->chat()->guid()] = slidable;
        }
      }
      _sparePinned = _body->findChild<PinnedChatsRow*>();
    }
    _builtRows.clear();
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
    _body = body;
    ++_bodyBuilds;
    body->installEventFilter(this);
    for (QWidget* child : body->findChildren<QWidget*>()) child->installEventFilter(this);
    _drawnSelection = _presenter->selectedItemId();
  }
  if (_drawnSelection != _presenter->selectedItemId()) syncSelection();
  FrameScheduler::instance().postBuild(this, [this] { afterFrame(); });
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
  _column->insertWidget(index, row);
  if (content->isVisible()) row->show();
  row->installEventFilter(this);
  for (QWidget* child : row->findChildren<QWidget*>()) child->installEventFilter(this);
  _builtRows[chat->guid()] = row;
  // The old row may be the one whose report led here: it goes once the stack has unwound, out
  // of the list at once.
  _column->removeWidget(old);
  old->hide();
  old->setParent(nullptr);
  old->deleteLater();
}

void ChatListWidget::syncSelection() {
  _drawnSelection = _presenter->selectedItemId();
  if (!_body) return;
  for (ChatListItemWidget* item : _body->findChildren<ChatListItemWidget*>()) {
    if (item->tapPending()) continue;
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
}
}  // namespace

void ChatListWidget::afterFrame() {
  if (!_permissionCheckScheduled) {
    _permissionCheckScheduled = true;
    runDetached(warmUpForFirstOpen(), QStringLiteral("first open warm-up"));
    ChatListSource* source = &_source;
    GuardedTimer::singleShot(this, kPermissionQueryDelay,
                             [source] { source->queryNotificationPermission(); });
  }
  // The chat most likely opened first is the top one: its first pages are read ahead.
  if (!_firstOpenWarmed && !_presenter->initialLoad() && !_presenter->body().rows.empty()) {
    _firstOpenWarmed = true;
    ChatMessageProvider::warmUpFirstOpen(_presenter->body().rows.front()->guid());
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
  const ChatListBody& body = _presenter->body();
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
  if (body.pinned) {
    column->addSpacing(4);
    column->addWidget(pinnedRow(content, *body.pinned));
  }
  auto* scope = new SlidableAutoCloseScope(content);
  scope->watchScrolling(scroll);
  // The chats listed when the menu opens: rows outlive the body they were built for.
  auto longPress = [presenter] {
    if (presenter) {
      runDetached(presenter->_longPressAction(presenter->body().allListed),
                  QStringLiteral("chat list long press"));
    }
  };
  _column = column;
  _scope = scope;
  _longPress = longPress;
  _drawnPinned = body.pinned;
  _drawnEmptyText = body.showEmptyText;
  _drawnLoaded = !_presenter->initialLoad();
  // The rows of the first screen now, the next screens once it is drawn, the rest as the list
  // scrolls towards them: a list of a thousand chats builds (and filters) as fast as one of a
  // few, and its first frame waits for no row it does not show.
  const QWidget* frame = window();
  const int screen = std::max({height(), frame ? frame->height() : 0, kEstimatedRowHeight});
  const int eager = screen / kEstimatedRowHeight + 1;
  auto rows = std::make_shared<std::vector<std::shared_ptr<Chat>>>(body.rows);
  _drawnRows = rows;
  int built = 0;
  for (; built < int(rows->size()) && built < eager; ++built) {
    addRow(column, column->count(), (*rows)[std::size_t(built)], built == 0, scope, longPress);
  }
  if (built < int(rows->size())) {
    auto* spacer = new QWidget(content);
    spacer->setObjectName(QStringLiteral("chatListPendingRows"));
    int rowHeight = kEstimatedRowHeight;
    if (QLayoutItem* last = column->itemAt(column->count() - 1); last && last->widget()) {
      rowHeight = std::max(1, last->widget()->sizeHint().height() + 1);
    }
    spacer->setFixedHeight(rowHeight * int(rows->size() - std::size_t(built)));
    column->addWidget(spacer);
    QPointer<QScrollArea> area(scroll);
    QPointer<QWidget> pending(spacer);
    auto next = std::make_shared<int>(built);
    auto drawn = std::make_shared<bool>(false);
    auto fill = [this, area, pending, column, rows, next, drawn, rowHeight, scope, longPress] {
      // A body replaced meanwhile (a new search) is hidden: nothing more is built into it.
      if (!area || !pending || !area->isVisible()) return;
      const int screens = *drawn ? 2 : 1;
      const int reach = area->verticalScrollBar()->value() + screens * area->viewport()->height();
      const int least = *drawn ? kEagerRows : 0;
      while (*next < int(rows->size()) && (*next < least || pending->y() < reach)) {
        const int before = pending->y();
        const int end = std::min(int(rows->size()), *next + kLazyRowBatch);
        for (int i = *next; i < end; ++i) {
          addRow(column, column->indexOf(pending.data()), (*rows)[std::size_t(i)], false, scope,
                 longPress);
        }
        *next = end;
        pending->setFixedHeight(rowHeight * int(rows->size() - std::size_t(end)));
        column->activate();
        if (pending->y() <= before) break;  // not laid out (hidden): the next scroll goes on
      }
      if (*next >= int(rows->size())) pending->deleteLater();
    };
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, spacer, fill);
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, spacer, fill);
    new FirstPaintWatch(content, spacer, [drawn, fill] {
      *drawn = true;
      fill();
    });
  }
  for (int i = 0; i < ChatListBody::kEmptyRows; ++i) {
    auto* empty = new QWidget(content);
    empty->setObjectName(QStringLiteral("chatListEmptyRow"));
    empty->setFixedHeight(kEmptyRowHeight);
    column->addWidget(empty);
  }
  if (body.showEmptyText) {
    auto* text = new QLabel(l10n::S::current()->emptyChatListMessage(), content);
    text->setObjectName(QStringLiteral("chatListEmptyText"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setContentsMargins(24, 0, 24, 0);
    column->addWidget(text);
  }
  column->addStretch(1);
  scroll->setWidget(content);
}

PinnedChatsRow* ChatListWidget::pinnedRow(QWidget* content,
                                          const std::vector<std::shared_ptr<Chat>>& pinned) {
  QPointer<ChatListPresenter> presenter(_presenter);
  PinnedChatsRow* pinnedRow = std::exchange(_sparePinned, nullptr);
  if (pinnedRow && pinnedRow->showsUnchanged(pinned, _presenter->selectedItemId())) {
    // Moved into the new list: its tiles, their listeners and their callbacks stay.
    pinnedRow->setParent(content);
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

void ChatListWidget::addRow(QVBoxLayout* column, int at, const std::shared_ptr<Chat>& chat,
                            bool first, SlidableAutoCloseScope* scope,
                            const std::function<void()>& longPress) {
  QWidget* content = column->parentWidget();
  // Shown at once in a drawn list: the layout's own show comes a turn later, and until then the
  // row takes no room, which the lazy fill below the rows would read as not laid out.
  const auto place = [column, content](int index, QWidget* widget) {
    column->insertWidget(index, widget);
    if (content->isVisible()) widget->show();
  };
  if (!first) place(at++, chatListDivider(content));
  const QString guid = chat->guid();
  const bool selected = guid == _presenter->selectedItemId();
  const QString panes = panesKey(*chat);
  if (chat->type != ChatType::system) {
    if (SlidableRow* spare = takeSpareRow(chat, selected, panes)) {
      static_cast<ChatListEntryWidget*>(spare->child())->setOnLongPress(longPress);
      spare->setScope(scope);
      place(at, spare);
      _builtRows[guid] = spare;
      return;
    }
  }
  QWidget* slidable = newRow(content, chat, panes, scope, longPress);
  place(at, slidable);
  _builtRows[guid] = slidable;
  // Rows added after the body was drawn take the focus rule of the others.
  if (_body) {
    slidable->installEventFilter(this);
    for (QWidget* child : slidable->findChildren<QWidget*>()) child->installEventFilter(this);
  }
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
  const auto found = _spareRows.find(chat->guid());
  if (found == _spareRows.end()) return nullptr;
  QPointer<SlidableRow> spare = found->second;
  _spareRows.erase(found);
  if (!spare || spare->ratio() != 0 || spare->targetRatio() != 0 || spare->isAnimating() ||
      spare->dismissed() || spare->property("chatRowPanes").toString() != panes) {
    return nullptr;
  }
  auto* entry = qobject_cast<ChatListEntryWidget*>(spare->child());
  return entry && entry->showsUnchanged(chat, selected) ? spare.data() : nullptr;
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
