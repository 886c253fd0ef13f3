/*
 * Moves the start-up along and decides what the home route shows. A notification of the
 * application state lands in _stateChanged, which checks the password, starts whichever account
 * step is still due and otherwise asks for a redraw; prepare() then turns the shared state into a
 * view, a list item and a details description for the page to read. A selection writes its item id
 * into ApplicationState and goes back through _stateChanged on tablets and desktops, or pushes a
 * page of its own elsewhere. The asynchronous steps hold a QPointer and test it after the await,
 * because the presenter may be gone by then.
 */
#include "ui/home/home_presenter.h"

#include "api/trellan/trellan_auth_state.h"
#include "controller/chat_controller.h"
#include "database/providers/trellan_db_provider.h"
#include "functions/async.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/feed_manager.h"
#include "middleware/secure_storage.h"
#include "middleware/settings/locale_settings_manager.h"
#include "model/chat.h"
#include "state/application_state.h"
#include "state/device_state.h"
#include "state/state_services.h"
#include "ui/trellan/trellan_list_notifiers.h"
#include "ui/widgets/navigator.h"

#include <QWidget>

namespace mervo {

namespace {
const Logger homePageLogger("HomePage");

// Counts up before returning, so the first key is 1 and the 0 of a default HomeDetails or a fresh
// _listKey is never a key made here. The counter is shared by lists, chat streams and contacts, so
// a key of one kind does not turn up again in another.
quint64 newHomeKey() {
  static quint64 next = 0;
  return ++next;
}

QString homeBoolText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool homeHasCurrentAccount() {
  return StateServices::instance().hasCurrentAccount();
}

// The items that need the partner module to be enabled; _mainColumnListWidget replaces them with
// the chats when it is not.
bool isTrellanItem(BottomBarItem item) {
  return item == BottomBarItem::trellanHome || item == BottomBarItem::trellans ||
         item == BottomBarItem::ideas || item == BottomBarItem::tasks;
}

// Leaves kind at its default, which is already the placeholder, and key at 0.
HomeDetails placeholder(QString message) {
  HomeDetails details;
  details.message = std::move(message);
  return details;
}
}  // namespace

// The chat lookup and the group refresh start out bound to the chat controller and can be replaced
// through their setters. Both keys are drawn at once: the first presenter of the process gets 1
// for the chat stream and 2 for the contact page.
HomePresenter::HomePresenter(QObject* parent)
    : Presenter(parent),
      _chatLookup(
          [](const QString& guid) { return ChatController::instance().chatWithGuid(guid); }),
      _groupRefresh([](const QString& guid) {
        runDetached(ChatController::instance().refreshGroupInfoFromServerIfNeeded(guid),
                    QStringLiteral("refreshGroupInfoFromServerIfNeeded"));
      }),
      _chatStreamKey(newHomeKey()),
      _contactKey(newHomeKey()) {}

HomePresenter::~HomePresenter() {
  dispose();
}

// The object's address in hex, used to tell presenters apart in the log.
QString HomePresenter::identityHash() const {
  return QString::number(reinterpret_cast<quintptr>(this), 16);
}

void HomePresenter::initState() {
  homePageLogger.fine(QStringLiteral("initState: called (") + identityHash() + QLatin1Char(')'));
  // After the first build has registered the listeners, so that no notification of the steps
  // is missed.
  FrameScheduler::instance().postBuild(this, [this] {
    runDetached(runInitApp(QPointer<HomePresenter>(this)), QStringLiteral("initApp"));
  });
}

// Static with a QPointer instead of a member coroutine: the coroutine may outlive the presenter,
// and a member would go on with a dangling this after the await.
QCoro::Task<> HomePresenter::runInitApp(QPointer<HomePresenter> self) {
  co_await ApplicationState::instance().initApp();
  if (self) self->_stateChanged();
}

// May run twice, once by an explicit call and once from the destructor; the second run finds both
// listeners stopped and returns before logging.
void HomePresenter::dispose() {
  _ideasListener.stop();
  if (!_bottomBarListener.listening() && !_stateListener.listening()) return;
  homePageLogger.fine(QStringLiteral("dispose: called (") + identityHash() + QLatin1Char(')'));
  _bottomBarListener.stop();
  _stateListener.stop();
}

// Runs after the build that asked for it in prepare(). _listenersEngaged stays true from here on,
// so later builds do not subscribe a second time.
void HomePresenter::engageListeners() {
  _engagePending = false;
  if (_listenersEngaged) return;
  _listenersEngaged = true;
  _bottomBarListener.listen(&BottomBarState::instance(), [this] { _bottomBarChanged(); });
  _stateListener.listen(&ApplicationState::instance(), [this] { _stateChanged(); });
  _ideasListener.listen(&trellan::IdeaListNotifier::instance(), [this] { _ideasChanged(); });
}

// The lookup set from outside wins, but a null answer from it falls back to the selected idea. The
// result is null when neither has one.
trellan::IdeaPtr HomePresenter::shownIdea() const {
  if (_shownIdea) {
    if (trellan::IdeaPtr shown = _shownIdea()) return shown;
  }
  return _selectedIdea ? _selectedIdea->idea : nullptr;
}

void HomePresenter::_ideasChanged() {
  const trellan::IdeaPtr shown = shownIdea();
  // Only a local draft can vanish from the drafts store, so ideas in other states are not checked
  // against it.
  if (!_selectedIdea || !shown || shown->ideaState != trellan::IdeaState::local_) return;
  runDetached(runDraftCheck(QPointer<HomePresenter>(this)),
              QStringLiteral("HomePage._ideasChanged"));
}

QCoro::Task<> HomePresenter::runDraftCheck(QPointer<HomePresenter> self) {
  // Dereferenced without a test because _ideasChanged has just checked it and a QCoro task runs at
  // once up to its first suspension. The GUID is copied here since another idea may be shown by
  // the time the load ends.
  const QString guid = self->shownIdea()->localGuid;
  bool held = false;
  try {
    auto load = trellan::TrellanDbProvider::instance().loadIdeas();
    const std::optional<std::vector<trellan::IdeaPtr>> drafts = co_await std::move(load);
    for (const trellan::IdeaPtr& draft : drafts.value_or(std::vector<trellan::IdeaPtr>())) {
      if (draft && !guid.isEmpty() && draft->localGuid == guid) held = true;
    }
  } catch (...) {
    held = false;
  }
  if (!self || held) co_return;
  // A publish meanwhile put the returned idea in the column: that one stays.
  const trellan::IdeaPtr shown = self->shownIdea();
  if (!shown || shown->ideaState != trellan::IdeaState::local_ || shown->localGuid != guid) {
    co_return;
  }
  // Both are cleared before the redraw: the two-column layout finds its placeholder through the
  // empty _selectedIdea, the one-column layout returns to the list through the missing item id.
  self->_selectedIdea.reset();
  ApplicationState::instance().setDetailColumnItemId(std::nullopt);
  self->redraw();
}

// A window 800 high leaves 800 - 56 - 56 = 688 for the list.
double HomePresenter::listColumnMaxHeight(double screenHeight) {
  // The app bar's preferred height, no insets on a desktop, and the bottom bar.
  return screenHeight - 56 - 0 - 0 - 56;
}

// Works out the view for one build. The lock screen comes first and hides everything else; the
// working view needs both an account and a loaded main window; whatever remains is the start-up
// view.
void HomePresenter::prepare() {
  // The pending flag covers the time between this build and the posted call, so that several
  // builds in a row post engageListeners once.
  if (!_listenersEngaged && !_engagePending) {
    _engagePending = true;
    FrameScheduler::instance().postBuild(this, [this] { engageListeners(); });
  }
  ApplicationState& state = ApplicationState::instance();
  if (state.hasLoadedMainWindow()) {
    if (state.showingLockScreen()) {
      // Returns without touching the columns, so the list item, its key and the details keep their
      // values while the page is locked.
      _view = HomeView::nothing;
      return;
    }
    FrameScheduler::instance().postBuild(this, [this] {
      if (_mainViewShown) _mainViewShown();
    });
  }
  if (_accountReady && state.hasLoadedMainWindow()) {
    _view = HomeView::working;
    _twoColumns = DeviceState::isTabletOrDesktop();
    // Must come before the details: it may switch the bottom bar to the chats, and
    // _detailsColumnWidget chooses by the selected item.
    _listItem = _mainColumnListWidget();
    if (_twoColumns) {
      const std::optional<LayoutContext> context = DeviceState::rootLayoutContext();
      // Without a usable width the last flex values stay, at first 314 to 686, which gives the
      // list 314 of every 1000 pixels.
      if (context && context->screenWidth > 0) {
        _mainFlex = DeviceState::ovMainColumnFlex(*context);
        _detailsFlex = DeviceState::ovDetailsColumnFlex(*context);
      }
      _detailsInPlace = false;
      _details = _detailsColumnWidget(state.detailColumnItemId());
    } else {
      _detailsInPlace = state.detailColumnItemId().has_value();
      // With no item id _details keeps its old content, so in this layout it counts only while
      // showsDetailsInPlace() is true.
      if (_detailsInPlace) _details = _detailsColumnWidget(state.detailColumnItemId());
    }
    return;
  }
  _view = HomeView::startUp;
  state.mainWindowUnloaded();
}

// A ladder of start-up steps: each call starts at most one of initAccount and finishInit and then
// returns. The redraw is left out on those paths because the started coroutine redraws when it is
// done.
void HomePresenter::_stateChanged() {
  ApplicationState& state = ApplicationState::instance();
  homePageLogger.fine(
      QStringLiteral("----------==========> _stateChanged ") + identityHash() +
      QStringLiteral(", applicationState = ") + appStateText(state.applicationState()) +
      QStringLiteral(", accountReady = ") + homeBoolText(homeHasCurrentAccount()) +
      QStringLiteral(", passive = ") + homeBoolText(state.appIsPassive()) +
      QStringLiteral(", showingLockScreen = ") + homeBoolText(state.showingLockScreen()));
  // Has to run before the tests below, since _passwordRequired begins as true and would otherwise
  // be stale.
  _getAndSetPasswordState();
  if (_accountReady && !homeHasCurrentAccount()) {
    homePageLogger.info(QStringLiteral("_stateChanged: Reset app/account state!"));
    // Cleared first, so that notifications during initAccount do not start it again; and the
    // finishing step must run again for the account that opens next.
    _accountReady = false;
    state.restartAccountInit();
    runDetached(runInitAccount(QPointer<HomePresenter>(this)), QStringLiteral("initAccount"));
    return;
  }
  _accountReady = homeHasCurrentAccount();
  // While the password is outstanding initAccount is not started from here; the call that finds it
  // verified takes the other branch.
  if (_passwordRequired) {
    _passwordScreen();
  } else if (!state.didInitAccount() &&
             state.applicationState() != AppState::configurationRequired) {
    // Without a configuration the configuration screen opens the account once it has one.
    runDetached(runInitAccount(QPointer<HomePresenter>(this)), QStringLiteral("initAccount"));
    return;
  }
  if (_accountReady && !state.didFinishInit()) {
    runDetached(runFinishInit(QPointer<HomePresenter>(this)), QStringLiteral("finishInit"));
    return;
  }
  if (state.chatSelectionPending()) {
    const std::optional<QString> guid = state.takeChatSelection();
    homePageLogger.fine(QStringLiteral("_stateChanged: _executeSelection => ") +
                        guid.value_or(QStringLiteral("null")));
    // A pending selection may come without a GUID; then nothing is posted and only the redraw
    // follows.
    if (guid) {
      FrameScheduler::instance().postBuild(this, [this, guid] {
        // The selection of chats clears the selection before this one sets it.
        BottomBarState::instance().setSelectedBottomBarItem(BottomBarItem::chats);
        _executeSelection(guid);
      });
    }
  }
  redraw();
}

QCoro::Task<> HomePresenter::runInitAccount(QPointer<HomePresenter> self) {
  co_await ApplicationState::instance().initAccount();
  if (!self) co_return;
  // Read again because the account may have been opened during the await. Without this prepare()
  // would stay on the start-up view.
  self->_accountReady = homeHasCurrentAccount();
  self->redraw();
}

QCoro::Task<> HomePresenter::runFinishInit(QPointer<HomePresenter> self) {
  co_await ApplicationState::instance().finishInit();
  if (self) self->redraw();
}

void HomePresenter::_getAndSetPasswordState() {
  SecureStorage& storage = SecureStorage::instance();
  const bool required = storage.requiresApplicationPasswordVerification();
  const bool verified = storage.isVerified();
  homePageLogger.fine(QStringLiteral("_getAndSetPasswordState: requiresPassword = ") +
                      homeBoolText(required) + QStringLiteral(", isVerified = ") +
                      homeBoolText(verified));
  // Needed and not yet given: with a password required, verified = false gives true and verified =
  // true gives false. No password required gives false in either case.
  _passwordRequired = required && !verified;
  ApplicationState& state = ApplicationState::instance();
  if (!_passwordRequired) {
    state.setShowingPasswordScreen(false, QStringLiteral("_getAndSetPasswordState"));
  }
}

// Called on each state change while the password is outstanding; the showing flag keeps it from
// pushing a second page. The flag is set before the navigator is touched, so a state change raised
// by the pop or the push finds it set already.
void HomePresenter::_passwordScreen() {
  ApplicationState& state = ApplicationState::instance();
  if (state.showingPasswordScreen()) return;
  state.setShowingPasswordScreen(true, QStringLiteral("_passwordScreen"));
  Navigator* navigator = Navigator::root();
  // Without a navigator the flag stays set, so that this is not tried again.
  if (!navigator) return;
  navigator->popUntil(QStringLiteral("/"));
  // Copied so that the page's builder does not reach back into a presenter that may have been
  // destroyed.
  std::function<QWidget*()> builder = _passwordScreenBuilder;
  runDetached(navigator->push(
                  kCheckApplicationPasswordRoute,
                  [builder](const QVariant&) -> QWidget* { return builder ? builder() : nullptr; },
                  RouteOptions{RouteKind::page, true}),
              QStringLiteral("_passwordScreen"));
}

// Besides returning the item it writes the flavour, and for the partner module's items the title,
// to AppBarState. Other items leave the title as it is.
BottomBarItem HomePresenter::_mainColumnListWidget() {
  BottomBarState& bar = BottomBarState::instance();
  BottomBarItem item = bar.selectedBottomBarItem();
  if (isTrellanItem(item) && !LocaleSettingsManager::instance().getTrellanEnabled()) {
    bar.setSelectedBottomBarItem(BottomBarItem::chats);
    // Read back from the bar instead of assumed, so the rest follows what the bar really holds.
    item = bar.selectedBottomBarItem();
  }
  std::optional<QString> title;
  bool setsTitle = false;
  switch (item) {
    case BottomBarItem::contacts:
    case BottomBarItem::addressBook:
      _appBarFlavour = AppBarFlavour::contacts;
      break;
    case BottomBarItem::chats:
      _appBarFlavour = AppBarFlavour::chats;
      break;
    case BottomBarItem::unreadMessages:
      _appBarFlavour = AppBarFlavour::unreadMessages;
      break;
    case BottomBarItem::feeds:
      _appBarFlavour = AppBarFlavour::feeds;
      break;
    case BottomBarItem::trellanHome: {
      homePageLogger.fine(QStringLiteral("_mainColumnListWidget: Trellan Home"));
      _appBarFlavour = AppBarFlavour::trellan;
      const auto& user = trellan::TrellanAuthState::instance().user();
      title = user && !user->firstName.isEmpty() ? QStringLiteral("Hallo ") + user->firstName
                                                 : QStringLiteral("Home");
      setsTitle = true;
      break;
    }
    case BottomBarItem::trellans:
      homePageLogger.fine(QStringLiteral("_mainColumnListWidget: Trellans"));
      _appBarFlavour = AppBarFlavour::trellan;
      title = QStringLiteral("Meine Trellans");
      setsTitle = true;
      break;
    case BottomBarItem::ideas:
      homePageLogger.fine(QStringLiteral("_mainColumnListWidget: Ideas"));
      _appBarFlavour = AppBarFlavour::trellan;
      title = QStringLiteral("Meine Ideen");
      setsTitle = true;
      break;
    case BottomBarItem::tasks:
      homePageLogger.fine(QStringLiteral("_mainColumnListWidget: Tasks"));
      _appBarFlavour = AppBarFlavour::trellan;
      title = QStringLiteral("Meine Aufgaben");
      setsTitle = true;
      break;
    case BottomBarItem::settings:
    case BottomBarItem::none:
      _appBarFlavour = AppBarFlavour::settings;
      break;
  }
  // A list lives while its item stays selected.
  if (item != _listItem) _listKey = newHomeKey();
  if (setsTitle) AppBarState::instance().setTitle(title);
  AppBarState::instance().setFlavour(_appBarFlavour);
  // prepare() stores this in _listItem only after the comparison above, which therefore sees the
  // item of the previous build. On the first build _listItem is none, so starting with the chats
  // draws a new key, while a repeated build with the chats keeps it.
  return item;
}

// Describes the details for the selected bottom-bar item and also writes itemId to the application
// state. The same id means different things under different items, a chat GUID here and a settings
// entry there, so the id and the selected item must belong together.
HomeDetails HomePresenter::_detailsColumnWidget(std::optional<QString> itemId) {
  ApplicationState& state = ApplicationState::instance();
  state.setDetailColumnItemId(itemId);
  const auto s = l10n::S::current();
  switch (BottomBarState::instance().selectedBottomBarItem()) {
    case BottomBarItem::chats: {
      std::shared_ptr<Chat> chat = itemId ? _chatLookup(*itemId) : std::shared_ptr<Chat>();
      // Covers both no id and an id the lookup does not know.
      if (!chat) return placeholder(s->selectChatMessage());
      HomeDetails details;
      details.kind = HomeDetails::Kind::chatStream;
      details.chat = std::move(chat);
      // Taken only once a chat was found, so a placeholder does not use up the message to jump to.
      details.messageGuid = state.takeMessageGuidToShow();
      details.key = _chatStreamKey;
      return details;
    }
    case BottomBarItem::contacts: {
      if (!itemId) return placeholder(s->selectContactMessage());
      HomeDetails details;
      details.kind = HomeDetails::Kind::contact;
      details.itemId = *itemId;
      details.key = _contactKey;
      return details;
    }
    case BottomBarItem::addressBook:
      return placeholder(s->selectContactMessage());
    case BottomBarItem::feeds:
      if (itemId && !FeedManager::instance().feedWithGuid(*itemId)) {
        homePageLogger.info(QStringLiteral("No Feed"));
      }
      return placeholder(s->selectSettingsMessage());
    // The three partner items go by the stored selection and ignore itemId. As _bottomBarChanged
    // clears just the id, the two-column layout shows the last selected trellan again when the
    // user comes back to this item.
    case BottomBarItem::trellans: {
      if (!_selectedTrellan) return placeholder(QStringLiteral("Select a trellan"));
      HomeDetails details;
      details.kind = HomeDetails::Kind::trellan;
      details.trellan = *_selectedTrellan;
      return details;
    }
    case BottomBarItem::ideas: {
      if (!_selectedIdea) return placeholder(QStringLiteral("Select an idea"));
      HomeDetails details;
      details.kind = HomeDetails::Kind::idea;
      details.idea = *_selectedIdea;
      return details;
    }
    case BottomBarItem::tasks: {
      if (!_selectedTask) return placeholder(QStringLiteral("Select a task"));
      HomeDetails details;
      details.kind = HomeDetails::Kind::task;
      details.task = *_selectedTask;
      return details;
    }
    case BottomBarItem::settings: {
      if (!itemId) return placeholder(s->selectSettingsMessage());
      HomeDetails details;
      details.kind = HomeDetails::Kind::settings;
      details.itemId = *itemId;
      return details;
    }
    case BottomBarItem::unreadMessages:
    case BottomBarItem::trellanHome:
    case BottomBarItem::none:
      break;
  }
  return placeholder(s->selectChatMessage());
}

ItemSelection HomePresenter::selectionCallback() {
  // The lists may call this after the presenter is gone; the call then does nothing.
  QPointer<HomePresenter> self(this);
  return [self](std::optional<QString> itemId) {
    if (self) self->_executeSelection(std::move(itemId));
  };
}

// Draws a new key even when the same chat or contact is chosen again, so its page is made anew;
// plain rebuilds keep the key and with it the widget.
void HomePresenter::_executeSelection(std::optional<QString> itemId) {
  const BottomBarItem item = BottomBarState::instance().selectedBottomBarItem();
  if (item == BottomBarItem::chats) {
    _chatStreamKey = newHomeKey();
    if (itemId) _groupRefresh(*itemId);
  } else if (item == BottomBarItem::contacts) {
    _contactKey = newHomeKey();
  }
  ApplicationState& state = ApplicationState::instance();
  state.setDetailColumnItemId(itemId);
  const QString idText = itemId.value_or(QStringLiteral("null"));
  if (DeviceState::isTabletOrDesktop()) {
    homePageLogger.fine(QStringLiteral("_executeSelection: detailColumn itemId = ") + idText);
    // The id is already in the application state, where prepare() picks it up for the details
    // column.
    _stateChanged();
    return;
  }
  homePageLogger.fine(QStringLiteral("_executeSelection: mainColumn itemId = ") + idText);
  Navigator* navigator = Navigator::root();
  // Closes pages above the home route first, so that detail pages do not pile up.
  if (navigator) navigator->popUntil(QStringLiteral("/"));
  const HomeDetails details = _detailsColumnWidget(itemId);
  // _detailsColumnWidget has just written the id again. Left set, it would make prepare() show the
  // details in place of the list, beneath the pushed page.
  state.setDetailColumnItemId(std::nullopt);
  showDetailPage(details);
}

void HomePresenter::showDetailPage(const HomeDetails& details) {
  Navigator* navigator = Navigator::root();
  if (!navigator) return;
  // The lambda holds its own copy of the details, so the pushed page does not depend on the
  // caller's object or on _details changing later.
  runDetached(
      navigator->push(
          kDetailColumnRoute, [details](const QVariant&) { return makeHomeDetailsWidget(details); },
          RouteOptions{}),
      QStringLiteral("DetailColumn"));
}

// The partner module's counterpart of _executeSelection. On tablets and desktops the given details
// are not used, because prepare() builds them from the stored selection; callers must therefore
// store it before calling.
void HomePresenter::selectPartnerItem(std::optional<QString> id, const HomeDetails& details) {
  ApplicationState& state = ApplicationState::instance();
  state.setDetailColumnItemId(std::move(id));
  if (DeviceState::isTabletOrDesktop()) {
    _stateChanged();
    return;
  }
  if (Navigator* navigator = Navigator::root()) navigator->popUntil(QStringLiteral("/"));
  state.setDetailColumnItemId(std::nullopt);
  showDetailPage(details);
}

void HomePresenter::_selectTrellan(TrellanDetailData data) {
  // Stored before selectPartnerItem, whose rebuild reads it.
  _selectedTrellan = data;
  HomeDetails details;
  details.kind = HomeDetails::Kind::trellan;
  details.trellan = data;
  selectPartnerItem(data.idText(), details);
}

void HomePresenter::_selectIdea(IdeaDetailData data) {
  _selectedIdea = data;
  HomeDetails details;
  details.kind = HomeDetails::Kind::idea;
  details.idea = data;
  selectPartnerItem(data.idText(), details);
}

void HomePresenter::_selectTask(TaskDetailData data) {
  _selectedTask = data;
  HomeDetails details;
  details.kind = HomeDetails::Kind::task;
  details.task = data;
  selectPartnerItem(data.idText(), details);
}

void HomePresenter::_bottomBarChanged() {
  homePageLogger.fine(QStringLiteral("----------==========> _bottomBarChanged ") + identityHash());
  // The id belongs to the item just left; kept, a chat's GUID would be taken for a contact's.
  ApplicationState::instance().setDetailColumnItemId(std::nullopt);
  redraw();
}

void HomePresenter::listColumnBack() {
  // The home route itself never pops.
  const bool popped = false;
  homePageLogger.fine(QStringLiteral("Trying to pop _mainColumnListWidget with ") +
                      homeBoolText(popped) + QStringLiteral(" - null"));
  BottomBarState& bar = BottomBarState::instance();
  // The chats are the end of the way back, so here the action changes nothing.
  if (bar.selectedBottomBarItem() == BottomBarItem::chats) return;
  // Cleared before the switch, so that the id of the old item is not looked up as a chat.
  ApplicationState::instance().setDetailColumnItemId(std::nullopt);
  bar.itemSelected(BottomBarItem::chats);
  redraw();
}

}  // namespace mervo
