/*
 * Lets the user pick chats on tabs of contacts, groups and optionally broadcast lists, and hands
 * the result to a callback. The tab pages report their picks to SelectChatSelection, which holds
 * one optional list per tab and, in single choice, drops the other tabs' picks. The widget then
 * rebuilds the pages whose picks were dropped and shows or hides the Next button. Next turns the
 * picks into chats through SelectChatSources. presentSelectChatWidget shows the widget as a
 * single-choice sheet without broadcast lists, with a preview below the tabs.
 */
#include "ui/chat_stream/select_chat_widget.h"

#include "controller/chat_controller.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/broadcastlist_manager.h"
#include "model/broadcastlist.h"
#include "model/chat.h"
#include "ui/chat_stream/message_action_ports.h"
#include "ui/chat_stream/option_dialog.h"
#include "ui/contacts/select_contact_widget.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace mervo {
namespace {

const Logger selectChatLogger(QStringLiteral("SelectChatWidget"));

std::optional<SelectChatSources>& installedSelectSources() {
  static std::optional<SelectChatSources> sources;
  return sources;
}

QWidget* emptyTab(const QString& icon, const QString& text, const QString& name) {
  auto* page = new QWidget();
  page->setObjectName(name);
  auto* layout = new QVBoxLayout(page);
  layout->addStretch();
  QWidget* glyph =
      PlatformIcons::icon(icon, page->palette().color(QPalette::WindowText), false, 64.0);
  layout->addWidget(glyph, 0, Qt::AlignHCenter);
  auto* label = new QLabel(text);
  label->setObjectName(name + QStringLiteral("Text"));
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label);
  layout->addStretch();
  return page;
}

}  // namespace

namespace {
// A plain pointer, not owned here: whoever installs the lists must keep them alive or install null
// before they go.
SelectChatBroadcastLists*& installedBroadcastLists() {
  static SelectChatBroadcastLists* lists = nullptr;
  return lists;
}
}  // namespace

SelectChatBroadcastLists* SelectChatBroadcastLists::current() {
  return installedBroadcastLists();
}

void SelectChatBroadcastLists::install(SelectChatBroadcastLists* lists) {
  installedBroadcastLists() = lists;
}

SelectChatSources SelectChatSources::current() {
  if (installedSelectSources()) return *installedSelectSources();
  SelectChatSources sources;
  sources.chatWithGuid = [](const QString& guid) {
    return ChatController::instance().chatWithGuid(guid);
  };
  sources.hasGroups = [] { return ChatController::instance().hasGroups(); };
  sources.hasBroadcastLists = [] { return BroadcastlistManager::instance().hasBroadcastLists(); };
  return sources;
}

void SelectChatSources::install(std::optional<SelectChatSources> sources) {
  installedSelectSources() = std::move(sources);
}

// The two answers are taken once here, through _sources rather than the moved-from parameter, so
// _sources must be declared before the two flags. An absent function counts as no.
SelectChatSelection::SelectChatSelection(bool multiselect, SelectChatSources sources)
    : _multiselect(multiselect),
      _sources(std::move(sources)),
      _hasGroups(_sources.hasGroups && _sources.hasGroups()),
      _hasBroadcastLists(_sources.hasBroadcastLists && _sources.hasBroadcastLists()) {}

void SelectChatSelection::contactsChanged(QStringList guids) {
  // Worked out before the move empties guids. An empty report leaves the other tabs alone, so
  // unticking a contact does not wipe a chosen group. In single choice, with group g1 picked, a
  // report of c1 leaves contacts c1 and resets the group and list picks.
  const bool clearOthers = !_multiselect && !guids.isEmpty();
  _contacts = std::move(guids);
  if (clearOthers) {
    _groups.reset();
    _lists.reset();
  }
}

// Same rule as for contacts. The others are reset rather than set to an empty list, because an
// unset value is what the page callbacks look for when they decide which pages to rebuild.
void SelectChatSelection::groupsChanged(QStringList guids) {
  const bool clearOthers = !_multiselect && !guids.isEmpty();
  _groups = std::move(guids);
  if (clearOthers) {
    _contacts.reset();
    _lists.reset();
  }
}

void SelectChatSelection::broadcastListsChanged(std::vector<std::shared_ptr<BroadcastList>> lists) {
  const bool clearOthers = !_multiselect && !lists.empty();
  _lists = std::move(lists);
  if (clearOthers) {
    _contacts.reset();
    _groups.reset();
  }
}

// A picked list counts even if it has no members, so true here does not promise that next()
// returns a chat.
bool SelectChatSelection::hasSelection() const {
  return (_contacts && !_contacts->isEmpty()) || (_groups && !_groups->isEmpty()) ||
         (_lists && !_lists->empty());
}

// Goes through contacts, groups, then list members. Members are added only if not there yet, so
// someone picked directly and also on a list, or on two lists, is named once: contact a with a
// list of a and b gives a, b.
QStringList SelectChatSelection::selectedGuids() const {
  QStringList guids;
  if (_contacts) guids << *_contacts;
  if (_groups) guids << *_groups;
  if (_lists) {
    for (const auto& list : *_lists) {
      for (const QString& member : list->memberGuids) {
        if (!guids.contains(member)) guids << member;
      }
    }
  }
  return guids;
}

// Guids for which no chat is found are left out, so the result can be shorter than the selection,
// or empty.
std::vector<std::shared_ptr<Chat>> SelectChatSelection::next() const {
  std::vector<std::shared_ptr<Chat>> chats;
  for (const QString& guid : selectedGuids()) {
    if (auto chat = _sources.chatWithGuid ? _sources.chatWithGuid(guid) : nullptr)
      chats.push_back(std::move(chat));
  }
  return chats;
}

// The bar with its segments comes first, then the pages, then the first tab is selected and Next
// hidden. selectTab() needs both _pages and _segments, and redraw() needs _next, so these two
// calls stay last.
SelectChatWidget::SelectChatWidget(SelectChatOptions options, QWidget* parent)
    : QWidget(parent),
      _options(std::move(options)),
      _selection(_options.multiselect, SelectChatSources::current()) {
  setObjectName(QStringLiteral("selectChatWidget"));
  selectChatLogger.info(QStringLiteral("multiselect = ") +
                        (_options.multiselect ? QStringLiteral("true") : QStringLiteral("false")));
  const auto s = l10n::S::current();
  const QColor accent = PlatformColors().accentColor();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* bar = new QWidget();
  bar->setObjectName(QStringLiteral("selectChatAppBar"));
  auto* barLayout = new QVBoxLayout(bar);
  barLayout->setContentsMargins(4, 0, 8, 4);
  auto* titleRow = new QHBoxLayout();
  QPointer<SelectChatWidget> self = this;
  titleRow->addWidget(ui_functions::backButton(this, false, [self] {
    if (Navigator* navigator = Navigator::root(); navigator && self) navigator->removeRouteOf(self);
  }));
  auto* title = new QLabel(_options.title.value_or(s->sendToTitle()));
  title->setObjectName(QStringLiteral("selectChatTitle"));
  QFont titleFont = title->font();
  titleFont.setBold(true);
  title->setFont(titleFont);
  titleRow->addWidget(title, 1);
  _next = new QPushButton(s->next());
  _next->setObjectName(QStringLiteral("selectChatNext"));
  _next->setFlat(true);
  connect(_next, &QPushButton::clicked, this, [this] { performNext(); });
  titleRow->addWidget(_next);
  barLayout->addLayout(titleRow);

  // One segment per tab: a single choice of our own on a button group.
  auto* segmentsRow = new QWidget();
  segmentsRow->setObjectName(QStringLiteral("selectChatSegments"));
  segmentsRow->setFixedHeight(48);
  auto* segmentsLayout = new QHBoxLayout(segmentsRow);
  segmentsLayout->setContentsMargins(8, 4, 8, 4);
  segmentsLayout->setSpacing(0);
  _segments = new QButtonGroup(this);
  _segments->setExclusive(true);
  // The position of an icon is the button's id and the index of the page it opens, so the order
  // here must match the order in which the pages are added: 0 contacts, 1 groups, 2 broadcast
  // lists. The page callbacks use the same numbers.
  QStringList icons{QStringLiteral("person"), QStringLiteral("group")};
  if (_options.includeBroadcastLists) icons << QStringLiteral("broadcast");
  for (int i = 0; i < icons.size(); ++i) {
    auto* segment = new QToolButton();
    segment->setObjectName(QStringLiteral("segment%1").arg(i));
    segment->setCheckable(true);
    segment->setIcon(PlatformIcons::qicon(icons[i], accent, 28));
    segment->setIconSize(QSize(28, 28));
    segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Rounds the outer ends of the row: with three segments, 0 gets left corners, 2 gets right
    // ones and 1 none.
    const QString left = i == 0 ? QStringLiteral("8px") : QStringLiteral("0px");
    const QString right = i == icons.size() - 1 ? QStringLiteral("8px") : QStringLiteral("0px");
    segment->setStyleSheet(
        QStringLiteral("QToolButton { border: 1px solid %1; border-top-left-radius: %2; "
                       "border-bottom-left-radius: %2; border-top-right-radius: %3; "
                       "border-bottom-right-radius: %3; }"
                       "QToolButton:checked { background: %4; }")
            .arg(accent.name(), left, right,
                 // Light enough that the accent icon on it keeps 3:1.
                 QColor(accent.red(), accent.green(), accent.blue(), 40).name(QColor::HexArgb)));
    _segments->addButton(segment, i);
    segmentsLayout->addWidget(segment);
  }
  connect(_segments, &QButtonGroup::idClicked, this, [this](int id) { selectTab(id); });
  barLayout->addWidget(segmentsRow);
  layout->addWidget(bar);
  _bar = bar;

  _pages = new QStackedWidget();
  _pages->setObjectName(QStringLiteral("selectChatPages"));
  _pages->addWidget(contactsPage());
  _pages->addWidget(groupsPage());
  if (_options.includeBroadcastLists) _pages->addWidget(broadcastListsPage());
  if (_options.preview) {
    // The tabs keep three quarters of the screen; the preview follows in a card.
    const QWidget* window = Navigator::root() && Navigator::root()->currentWidget()
                                ? Navigator::root()->currentWidget()->window()
                                : nullptr;
    // Without a window to measure, 800 stands in, which gives a floor of 600.
    const int screenHeight = window ? window->height() : 800;
    _pagesFloor = screenHeight * 3 / 4;
    _pages->setMinimumHeight(_pagesFloor);
    layout->addWidget(_pages, 1);
    auto* card = new QFrame();
    _previewCard = card;
    // Never squeezed below its height by the long list above.
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    card->setObjectName(QStringLiteral("selectChatPreview"));
    card->setFrameShape(QFrame::StyledPanel);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(8, 8, 8, 8);
    // The layout gives the preview a parent in this widget's tree, so it is deleted with it;
    // presentSelectChatWidget relies on that.
    cardLayout->addWidget(_options.preview);
    layout->addWidget(card);
  } else {
    layout->addWidget(_pages, 1);
  }
  selectTab(0);
  redraw();
}

// Gives the tabs the height left over by bar and preview, up to the floor from the constructor.
// With a floor of 600, a height of 700, a bar of 100 and a preview of 150, room is 450 and becomes
// the minimum; a negative room becomes 0.
void SelectChatWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!_previewCard) return;
  // A sheet lower than the screen keeps the whole preview below the tabs: they give way.
  const int bar = std::max(_bar->height(), _bar->sizeHint().height());
  const int room = height() - bar - _previewCard->sizeHint().height();
  const int floor = std::max(0, std::min(_pagesFloor, room));
  if (_pages->minimumHeight() != floor) _pages->setMinimumHeight(floor);
}

int SelectChatWidget::currentTab() const {
  return _pages->currentIndex();
}

// Also called by the constructor, so it checks the button itself. setChecked() does not emit
// idClicked, so this does not call back into itself.
void SelectChatWidget::selectTab(int index) {
  if (index < 0 || index >= _pages->count()) return;
  _pages->setCurrentIndex(index);
  if (QAbstractButton* button = _segments->button(index)) button->setChecked(true);
}

void SelectChatWidget::redraw() {
  _next->setVisible(_selection.hasSelection());
}

// Swaps one page in place, which leaves the later pages at their indexes. Inserting and removing
// can both move the current index, so it is saved and put back: replacing page 0 while 1 is open
// shifts it to 2 and back to 1. removeWidget() does not delete the old page, so that is done here.
void SelectChatWidget::replacePage(int index, QWidget* page) {
  QWidget* old = _pages->widget(index);
  const int current = _pages->currentIndex();
  _pages->insertWidget(index, page);
  if (old) {
    _pages->removeWidget(old);
    old->deleteLater();
  }
  _pages->setCurrentIndex(current);
}

QWidget* SelectChatWidget::contactsPage() {
  SelectContactOptions options;
  options.embedded = true;
  options.multiSelect = _options.multiselect;
  options.showAddContact = false;
  options.filterType = FilterContactType::all;
  options.withBlockAction = false;
  options.excludedGuids = _options.excludedGuids;
  options.preselectedGuids = _selection.contacts().value_or(QStringList());
  QPointer<SelectChatWidget> self = this;
  auto changed = [self](QStringList guids) {
    if (!self) return;
    // Remembered before the change, because contactsChanged() may reset the other picks. A page is
    // rebuilt when other picks existed and its own are now unset, so that it no longer shows them;
    // in multiple choice nothing is reset and a page with picks stays. Once both are reset,
    // further contact picks rebuild nothing.
    const bool hadOthers = self->_selection.groups() || self->_selection.broadcastLists();
    self->_selection.contactsChanged(std::move(guids));
    if (hadOthers && !self->_selection.groups()) self->replacePage(1, self->groupsPage());
    if (hadOthers && !self->_selection.broadcastLists() && self->_options.includeBroadcastLists)
      self->replacePage(2, self->broadcastListsPage());
    self->redraw();
  };
  options.onSelectionChanged = changed;
  // Nothing is awaited before the captured function runs. With a co_await ahead of it, the lambda
  // object holding the capture might be gone on resuming.
  options.onContactsSelected = [changed](QStringList guids) -> QCoro::Task<bool> {
    changed(std::move(guids));
    co_return false;
  };
  return new SelectContactWidget(std::move(options));
}

QWidget* SelectChatWidget::groupsPage() {
  if (!_selection.hasGroups()) {
    return emptyTab(QStringLiteral("group"), l10n::S::current()->noGroups(),
                    QStringLiteral("noGroupsPage"));
  }
  QPointer<SelectChatWidget> self = this;
  return ConversationPages::current().selectGroup(
      _selection.groups().value_or(QStringList()), _options.excludedGuids,
      [self](QStringList guids) {
        if (!self) return;
        const bool hadOthers = self->_selection.contacts() || self->_selection.broadcastLists();
        self->_selection.groupsChanged(std::move(guids));
        // The other pages are replaced, not page 1: it is the one reporting and must not be
        // swapped out during its own callback.
        if (hadOthers && !self->_selection.contacts()) self->replacePage(0, self->contactsPage());
        if (hadOthers && !self->_selection.broadcastLists() && self->_options.includeBroadcastLists)
          self->replacePage(2, self->broadcastListsPage());
        self->redraw();
      });
}

QWidget* SelectChatWidget::broadcastListsPage() {
  SelectChatBroadcastLists* pages = SelectChatBroadcastLists::current();
  // Needs both lists to show and an installed page provider; lacking either, the tab shows the
  // empty notice.
  if (!_selection.hasBroadcastLists() || !pages) {
    return emptyTab(QStringLiteral("broadcast"), l10n::S::current()->noBroadcastLists(),
                    QStringLiteral("noBroadcastListsPage"));
  }
  QPointer<SelectChatWidget> self = this;
  auto onSelected = [self](std::vector<std::shared_ptr<BroadcastList>> lists) {
    if (!self) return;
    const bool hadOthers = self->_selection.contacts() || self->_selection.groups();
    self->_selection.broadcastListsChanged(std::move(lists));
    if (hadOthers && !self->_selection.contacts()) self->replacePage(0, self->contactsPage());
    if (hadOthers && !self->_selection.groups()) self->replacePage(1, self->groupsPage());
    self->redraw();
  };
  return pages->broadcastListPage(_options.multiselect, _selection.broadcastLists(),
                                  std::move(onSelected));
}

// Leaves the widget open: closing it is up to the callback, which gets a guarded pointer to it.
// The test repeats the rule by which the button is shown.
void SelectChatWidget::performNext() {
  if (!_selection.hasSelection()) return;
  std::vector<std::shared_ptr<Chat>> chats = _selection.next();
  if (_options.onSelected) _options.onSelected(std::move(chats), QPointer<QWidget>(this));
}

namespace select_chat_widget {

QCoro::Task<> presentSelectChatWidget(
    QPointer<QWidget> context, QWidget* preview, QStringList excludedGuids,
    std::function<void(std::vector<std::shared_ptr<Chat>>, QPointer<QWidget>)> onSelected,
    std::optional<QString> title) {
  SelectChatOptions options;
  options.multiselect = false;
  options.includeBroadcastLists = false;
  options.preview = preview;
  options.title = std::move(title);
  options.excludedGuids = std::move(excludedGuids);
  options.onSelected = std::move(onSelected);
  // Watches the preview across the wait: once it sits in the sheet it is deleted with it, and the
  // guard then reads null instead of pointing at freed memory.
  QPointer<QWidget> guard(preview);
  DialogBuilder builder = [options](Navigator*) -> QWidget* {
    return new SelectChatWidget(options);
  };
  auto showing = floating_modal_widget::showFloatingModalBottomSheet(std::move(builder), context,
                                                                     sheetBarrierColor(context));
  co_await std::move(showing);
  // A preview the sheet never took (no navigator) is ours to free.
  if (guard && !guard->parent()) delete guard.data();
}

}  // namespace select_chat_widget
}  // namespace mervo
