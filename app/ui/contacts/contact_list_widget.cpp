/*
 * Builds the contacts screen and redraws it whenever the search text, the contacts or the app-bar
 * state change. The presenter's prepare computes and publishes the values, and draw, run on the
 * presenter's rebuilt signal, turns them into freshly sorted list pages. Contact changes first
 * reload the memory map and then redraw, while search and app-bar changes redraw straight away.
 * The search field, tab bar and page stack live as long as the widget; the pages inside the stack
 * are replaced on each draw.
 */
#include "ui/contacts/contact_list_widget.h"

#include "api/private_index_service.h"
#include "functions/async.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/account_manager.h"
#include "model/account.h"
#include "ui/contacts/contact_list_entry_widget.h"
#include "ui/shared/app_bar_state.h"
#include "ui/shared/bottom_bar_state.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/slidable_row.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace mervo {
namespace {

const Logger contactListLogger(QStringLiteral("ContactListWidget"));

QString ownAccountGuid() {
  const auto account = AccountManager::instance().currentAccount();
  return account ? account->guid() : QString();
}

QColor contactSearchBackground(const QWidget* context) {
  return PlatformTheme::instance().isLightMode(context) ? QColor::fromRgba(0xFFF9FAFB)
                                                        : QColor(Qt::black);
}

}  // namespace

void ContactListPresenter::prepare() {
  // Tab 1 is the company tab, which decides whose size refresh publishes.
  const ContactListInputs inputs = ContactListState::currentInputs(searchText, currentTab == 1);
  _values = ContactListState::refresh(
      inputs, [](FilterContactType type, const std::optional<QString>& search) {
        return ContactManager::instance().filteredContacts(type, search);
      });
  ContactListState::publish(_values);
}

// The rebuilt signal is connected before the closing rebuild(), so the first build already reaches
// draw. Loading contacts and registering listeners wait until after that build.
ContactListWidget::ContactListWidget(std::function<void(QString)> onContactSelected,
                                     std::optional<QString> selectedContactGuid, QWidget* parent)
    : QWidget(parent),
      _onContactSelected(std::move(onContactSelected)),
      _selectedContactGuid(std::move(selectedContactGuid)) {
  setObjectName(QStringLiteral("contactListWidget"));
  BottomBarState::instance().setSelectedBottomBarItem(BottomBarItem::contacts);
  // The number of tabs is fixed here, while each refresh reads the tenant type anew; draw has to
  // cope if the two differ.
  _twoTabs = ContactListState::currentInputs(QString(), false).businessTenant;

  _layout = new QVBoxLayout(this);
  _layout->setContentsMargins(0, 0, 0, 0);
  _layout->setSpacing(0);
  _search = new ContactSearchField(
      [this](QString text) {
        _presenter.searchText = text;
        _presenter.redraw();
      },
      contactSearchBackground(this), true);
  _layout->addWidget(_search);
  _tabs = new QTabBar;
  _tabs->setObjectName(QStringLiteral("contactListTabs"));
  _tabs->setExpanding(true);
  _tabs->addTab(l10n::S::current()->privateContacts());
  // The company tab starts without a text; draw fills in the title from the refreshed values.
  if (_twoTabs) _tabs->addTab(QString());
  // tabBarClicked comes from the user only, so the setCurrentIndex in draw does not lead back
  // here. It reports -1 for a click beside the tabs. The handler stores the index but leaves the
  // page alone; draw switches it.
  connect(_tabs, &QTabBar::tabBarClicked, this, [this](int index) {
    if (index < 0) return;
    _presenter.currentTab = index;
    AppBarState::instance().setStateValue(StateKey::contactListWidgetIndex, index);
  });
  // The segmented tabs stand 12 pixels from the sides, as the cards below do.
  _tabsHolder = new QWidget;
  auto* tabsRow = new QHBoxLayout(_tabsHolder);
  tabsRow->setContentsMargins(12, 4, 12, 4);
  tabsRow->addWidget(_tabs);
  _layout->addWidget(_tabsHolder);
  _pages = new QStackedWidget;
  _layout->addWidget(_pages, 1);

  connect(&_presenter, &Presenter::rebuilt, this, [this] { draw(); });
  QPointer<ContactListWidget> self(this);
  // The callback may run after the widget is gone, hence the QPointer.
  FrameScheduler::instance().postBuild(this, [self] {
    if (!self) return;
    self->contactsChanged();
    self->handleListeners();
  });
  _presenter.rebuild();
}

// A QPointer to this widget turns null only in the base class destructor, after the members are
// destroyed. Stopping the subscriptions here keeps a late notification from passing the self check
// and reaching dead members.
ContactListWidget::~ContactListWidget() {
  _managerListener.stop();
  _pieListener.stop();
  _appBarListener.stop();
}

void ContactListWidget::handleListeners() {
  if (_listenersRegistered) return;
  _listenersRegistered = true;
  QPointer<ContactListWidget> self(this);
  const auto contactsChanged = [self] {
    if (self) self->contactsChanged();
  };
  // Contact and PieService changes need the memory map reloaded. An app-bar change touches only
  // the inputs of refresh, so a redraw is enough for it.
  _managerListener.listen(&ContactManager::instance(), contactsChanged);
  _pieListener.listen(&PieService::instance(), contactsChanged);
  _appBarListener.listen(&AppBarState::instance(), [self] {
    if (!self) return;
    contactListLogger.fine(QStringLiteral("----------==========> stateChanged for ") +
                           QString::number(reinterpret_cast<quintptr>(self.data()), 16) +
                           QLatin1Char('!'));
    self->_presenter.redraw();
  });
}

void ContactListWidget::contactsChanged() {
  runDetached(reloadAndRefresh(this), QStringLiteral("ContactListWidget._contactsChanged"));
}

// Static and given a QPointer, because the widget may be destroyed while the reload is awaited;
// the redraw is then skipped.
QCoro::Task<> ContactListWidget::reloadAndRefresh(QPointer<ContactListWidget> self) {
  co_await ContactManager::instance().refreshContactsMemoryMap(false);
  if (self) self->_presenter.redraw();
}

// No redraw is requested here; the ContactManager listener is the path by which contact changes
// reach the screen.
void ContactListWidget::pulledDown() {
  runDetached(ContactManager::instance().syncContacts(), QStringLiteral("syncContacts"));
}

QScrollArea* ContactListWidget::listArea(SortedContactListWidget* list) {
  auto* area = new QScrollArea;
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  // The area takes ownership of the list, so deleting the page in draw deletes the list too.
  area->setWidget(list);
  // Wheel events arrive at the viewport, not at the area; eventFilter relies on this when it takes
  // the area from the viewport's parent.
  area->viewport()->installEventFilter(this);
  list->autoCloseScope()->watchScrolling(area);
  return area;
}

void ContactListWidget::draw() {
  ++_draws;
  const ContactListValues& values = _presenter.values();
  const QString own = ownAccountGuid();
  // removeWidget does not delete the page. deleteLater keeps the old rows alive until control is
  // back in the event loop, so a row's handler that led to this draw can still finish.
  while (_pages->count() > 0) {
    QWidget* page = _pages->widget(0);
    _pages->removeWidget(page);
    page->deleteLater();
  }
  // The old lists are about to be deleted, and the accessors must return null for a list that is
  // not shown.
  _single = _private = _company = nullptr;
  const auto make = [this, &own](const ContactList& contacts) {
    return new SortedContactListWidget(sortedContactList(contacts, own), _onContactSelected,
                                       _selectedContactGuid, true, true, true);
  };
  _tabsHolder->setVisible(!values.singleList);
  if (values.singleList) {
    _single = make(values.single);
    _pages->addWidget(listArea(_single));
    return;
  }
  if (_tabs->count() > 1) _tabs->setTabText(1, values.companyTabTitle);
  _private = make(values.privateContacts);
  _pages->addWidget(listArea(_private));
  // Without the second tab only the private page is added, even if the values hold company
  // contacts.
  if (_twoTabs) {
    _company = make(values.companyContacts);
    _pages->addWidget(listArea(_company));
  }
  // Keeps the index within the pages that exist: currentTab 1 with only the private page gives
  // min(1, 0) = 0.
  const int tab = std::min(_presenter.currentTab, _pages->count() - 1);
  _tabs->setCurrentIndex(tab);
  _pages->setCurrentIndex(tab);
}

bool ContactListWidget::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    auto* area = qobject_cast<QScrollArea*>(watched->parent());
    const auto* wheel = static_cast<QWheelEvent*>(event);
    // An upward turn while the bar already stands at its minimum counts as the pull. A list too
    // short to scroll is always at its minimum, so there any upward turn counts.
    if (area && wheel->angleDelta().y() > 0 &&
        area->verticalScrollBar()->value() == area->verticalScrollBar()->minimum()) {
      pulledDown();
    }
  }
  // The wheel event is not consumed, so normal scrolling goes on.
  return QWidget::eventFilter(watched, event);
}

void ContactListWidget::mousePressEvent(QMouseEvent* event) {
  // A press that reaches the widget itself takes the focus away from a child such as the search
  // field.
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  QWidget::mousePressEvent(event);
}

}  // namespace mervo
