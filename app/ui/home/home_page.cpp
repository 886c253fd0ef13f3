/*
 * Turns the state kept by HomePresenter into the widgets of the home page. The presenter's rebuilt
 * signal leads to draw, which picks one of three stacked views: nothing, start-up or working. For
 * the working view drawWorking creates the two bars once, then replaces the list widget when the
 * presenter's list key changes and the details widget when its signature changes, so that an
 * unchanged screen keeps its state across redraws. The screens themselves come from
 * HomeScreenFactory, and selections made in them go back to the presenter, which closes the loop.
 */
#include "ui/home/home_page.h"

#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "model/chat.h"
#include "state/application_state.h"
#include "state/device_state.h"
#include "state/locale_controller.h"
#include "ui/home/check_application_password_widget.h"
#include "ui/home/dynamic_app_bar.h"
#include "ui/home/dynamic_bottom_bar.h"
#include "ui/shared/circular_progress.h"
#include "ui/shared/display_functions.h"
#include "ui/theme/platform_theme.h"
#include "ui/trellan/idea_details_presenter.h"
#include "ui/trellan/idea_details_widget.h"
#include "ui/trellan/task_details_widget.h"
#include "ui/widgets/ui_functions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace mervo {

namespace {
const Logger homePageWidgetLogger("HomePage");

QWidget* startUpView(QWidget* parent) {
  auto* view = new QWidget(parent);
  view->setObjectName(QStringLiteral("startUpView"));
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  QWidget* bar =
      themedPageAppBar(l10n::S::current()->startingUp(), QStringLiteral("startingUpTitle"),
                       ui_functions::getAppInfoMenu(view), view);
  column->addWidget(bar);
  // Equal stretches above and below keep the progress circle in the middle of the space under the
  // bar.
  column->addStretch();
  column->addWidget(new CircularProgress(64, 4, view), 0, Qt::AlignCenter);
  column->addStretch();
  return view;
}

// Names what the details column shows; drawWorking keeps the current widget as long as this text
// stays the same. A contact with key 3 and item id "a7" gives "contact:3:a7", so a new key
// replaces the page even for the same contact. A chat stream without a chat gets an empty last
// part.
QString detailsSignature(const HomeDetails& details) {
  switch (details.kind) {
    case HomeDetails::Kind::placeholder:
      return QStringLiteral("placeholder:") + details.message;
    case HomeDetails::Kind::chatStream:
      return QStringLiteral("chat:%1:%2")
          .arg(details.key)
          .arg(details.chat ? details.chat->guid() : QString());
    case HomeDetails::Kind::contact:
      return QStringLiteral("contact:%1:%2").arg(details.key).arg(details.itemId);
    case HomeDetails::Kind::settings:
      return QStringLiteral("settings:") + details.itemId;
    case HomeDetails::Kind::trellan:
      return QStringLiteral("trellan:") + details.trellan.idText().value_or(QString());
    case HomeDetails::Kind::idea:
      // One details screen is kept and handed each new idea.
      return QStringLiteral("idea");
    // A constant as for ideas: drawWorking passes another task to the existing widget through
    // setData and does not make a new one.
    case HomeDetails::Kind::task:
      return QStringLiteral("task");
  }
  // Reached only by a value outside the listed kinds, since each case returns.
  return {};
}
}  // namespace

// Makes a new widget for the details on every call; drawWorking decides whether one is needed and
// puts it into the details cell's layout, which gives it its parent.
QWidget* makeHomeDetailsWidget(const HomeDetails& details) {
  HomeScreenFactory& screens = HomeScreenFactory::instance();
  switch (details.kind) {
    case HomeDetails::Kind::placeholder:
      break;
    case HomeDetails::Kind::chatStream:
      return screens.chatStream(details.chat, details.messageGuid);
    case HomeDetails::Kind::contact:
      return screens.contactPage(details.itemId, false, false);
    case HomeDetails::Kind::settings:
      return screens.settingsWidget(details.itemId);
    case HomeDetails::Kind::trellan:
      return screens.trellanDetail(details.trellan);
    case HomeDetails::Kind::idea:
      return screens.ideaDetails(details.idea);
    case HomeDetails::Kind::task:
      return screens.taskDetails(details.task);
  }
  // Only the placeholder kind gets here. It has no app bar of its own because the page's bar
  // already lies above both columns.
  return new EmptyScaffold(std::nullopt, details.message, false);
}

// The title is used only when showAppBar is true; a missing title or message becomes an empty
// text, not a missing label.
EmptyScaffold::EmptyScaffold(std::optional<QString> title, std::optional<QString> message,
                             bool showAppBar, QWidget* parent)
    : QWidget(parent), _message(message.value_or(QString())) {
  setObjectName(QStringLiteral("emptyScaffold"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  if (showAppBar) {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(DynamicAppBar::kToolbarHeight);
    auto* row = new QHBoxLayout(bar);
    // No back button beside the list; the default one on a page of its own.
    if (DeviceState::isNotTabletOrDesktop()) row->addWidget(ui_functions::backButton(this, false));
    row->addWidget(new QLabel(title.value_or(QString()), bar), 1);
    column->addWidget(bar);
  }
  auto* text = new QLabel(_message, this);
  text->setObjectName(QStringLiteral("emptyScaffoldMessage"));
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  column->addWidget(text, 1);
}

void EmptyScaffold::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  // Without an app bar colour in the theme the page background is used.
  painter.fillRect(rect(), theme.appBarBackground.value_or(theme.pageBackground));
}

HomePage::HomePage(QWidget* parent, bool startSteps)
    : QWidget(parent), _presenter(new HomePresenter(this)), _views(new QStackedLayout(this)) {
  homePageWidgetLogger.fine(QStringLiteral("createState: called."));
  setObjectName(QStringLiteral("homePage"));
  // Lets the presenter ask which idea is on screen. The cast gives null when there is no details
  // widget or when it is of another kind, and the lookup then answers null.
  _presenter->setShownIdeaLookup([this]() -> trellan::IdeaPtr {
    auto* idea = qobject_cast<trellan::IdeaDetailsWidget*>(_detailsWidget.data());
    return idea ? idea->presenter()->idea() : nullptr;
  });
  _nothing = new QWidget(this);
  _nothing->setObjectName(QStringLiteral("homeNothing"));
  _startUp = startUpView(this);
  _working = new QWidget(this);
  _working->setObjectName(QStringLiteral("workingView"));
  auto* column = new QVBoxLayout(_working);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  _workingColumn = column;
  auto* body = new QWidget(_working);
  _columns = new QHBoxLayout(body);
  _columns->setContentsMargins(0, 0, 0, 0);
  _columns->setSpacing(0);
  _listCell = new QWidget(body);
  _listCell->setObjectName(QStringLiteral("listCell"));
  auto* listLayout = new QVBoxLayout(_listCell);
  listLayout->setContentsMargins(0, 0, 0, 0);
  _detailsCell = new QWidget(body);
  _detailsCell->setObjectName(QStringLiteral("detailsCell"));
  auto* detailsLayout = new QVBoxLayout(_detailsCell);
  detailsLayout->setContentsMargins(0, 0, 0, 0);
  // Starting proportions: of 1000 pixels the list would get 314 and the details 686. drawWorking
  // replaces both factors with the presenter's values when two columns are shown.
  _columns->addWidget(_listCell, 314);
  _columns->addWidget(_detailsCell, 686);
  column->addWidget(body, 1);
  _views->addWidget(_nothing);
  _views->addWidget(_startUp);
  _views->addWidget(_working);
  _views->setCurrentWidget(_startUp);

  // The back action on the list column returns to the chats; it never leaves the program.
  auto* back = new QShortcut(QKeySequence(Qt::Key_Escape), _listCell);
  // Limits Escape to the moments when the focus is in the list cell or one of its children; the
  // default context would take the key anywhere in the window, including the details column.
  back->setContext(Qt::WidgetWithChildrenShortcut);
  connect(back, &QShortcut::activated, _presenter, &HomePresenter::listColumnBack);

  _presenter->setPasswordScreenBuilder(homePasswordScreenBuilder());
  // Connected before rebuild is called, so that a signal sent from there already reaches draw. The
  // three views must exist by then, because draw switches between them.
  connect(_presenter, &HomePresenter::rebuilt, this, &HomePage::draw);
  _presenter->rebuild();
  if (startSteps) _presenter->initState();
}

HomePage::~HomePage() {
  // The presenter is shut down first, while the page's members, which draw and the idea lookup
  // use, still exist.
  _presenter->dispose();
}

void HomePage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The list's maximum height is derived from the window's height, so a new size needs another
  // pass through drawWorking.
  _presenter->redraw();
}

// Makes the list for a bottom bar item. The contact, chat, feed and settings lists report through
// the presenter's selection callback; the trellan, idea and task lists call the presenter's own
// select methods with their typed data.
QWidget* HomePage::makeListWidget(BottomBarItem item) {
  HomeScreenFactory& screens = HomeScreenFactory::instance();
  const ItemSelection select = _presenter->selectionCallback();
  const std::optional<QString> selected = ApplicationState::instance().detailColumnItemId();
  // The list callbacks hold a guarded pointer, so a selection that arrives after the presenter is
  // gone is dropped and does not touch freed memory.
  QPointer<HomePresenter> presenter(_presenter);
  // Hands the gate a function and not a finished widget, so the list is not created until the gate
  // calls it. The second function, when called, sends the user to the chats.
  const auto gate = [&screens](std::function<QWidget*()> list) {
    return screens.trellanAuthGate(
        std::move(list), [] { BottomBarState::instance().itemSelected(BottomBarItem::chats); });
  };
  switch (item) {
    case BottomBarItem::contacts:
    case BottomBarItem::addressBook:
      return screens.contactList(select, selected);
    case BottomBarItem::chats:
      return screens.chatList(select, selected);
    case BottomBarItem::unreadMessages:
      return screens.unreadMessages(true, true, 0);
    case BottomBarItem::feeds:
      return screens.feedList(select, selected);
    case BottomBarItem::trellanHome:
      return gate([] { return HomeScreenFactory::instance().trellanHome(); });
    case BottomBarItem::trellans:
      return gate([presenter] {
        return HomeScreenFactory::instance().trellanList([presenter](TrellanDetailData data) {
          if (presenter) presenter->_selectTrellan(std::move(data));
        });
      });
    case BottomBarItem::ideas:
      return gate([presenter] {
        return HomeScreenFactory::instance().ideaList([presenter](IdeaDetailData data) {
          if (presenter) presenter->_selectIdea(std::move(data));
        });
      });
    case BottomBarItem::tasks:
      return gate([presenter] {
        return HomeScreenFactory::instance().taskList([presenter](TaskDetailData data) {
          if (presenter) presenter->_selectTask(std::move(data));
        });
      });
    // These two leave the switch for the settings list below, so none shows that list as well.
    case BottomBarItem::settings:
    case BottomBarItem::none:
      break;
  }
  return screens.settingsList(select, selected);
}

void HomePage::draw() {
  switch (_presenter->view()) {
    case HomeView::nothing:
      _views->setCurrentWidget(_nothing);
      return;
    case HomeView::startUp:
      _views->setCurrentWidget(_startUp);
      return;
    case HomeView::working:
      // The working view is brought up to date before it becomes the current one, so the page does
      // not switch to outdated content.
      drawWorking();
      _views->setCurrentWidget(_working);
      return;
  }
}

// Brings the working view in line with the presenter and may run any number of times; what already
// fits is kept.
void HomePage::drawWorking() {
  const HomePresenter& p = *_presenter;
  // Made with the first working view: their badges listen to the open account's engine.
  if (!_appBar) {
    // A new language gives the title in it at once.
    _appBar = new DynamicAppBar({&LocaleController::instance()}, AppBarFlavour::chats, _working);
    // The body was added in the constructor, so index 0 puts the bar above it, and the plain
    // addWidget below puts the bottom bar under it.
    _workingColumn->insertWidget(0, _appBar);
  }
  if (!_bottomBar) {
    _bottomBar = new DynamicBottomBar({}, _working);
    _workingColumn->addWidget(_bottomBar);
  }
  // A new key means a new list; with the same key the widget stays, even while its cell is hidden
  // behind details shown in place, and so keeps its state.
  if (!_listWidget || _listKey != p.listKey()) {
    delete _listWidget.data();
    _listKey = p.listKey();
    _listWidget = makeListWidget(p.listItem());
    _listCell->layout()->addWidget(_listWidget);
  }
  // When no details are to be shown, the old widget is left as it is in its hidden cell. It is
  // used again if the signature still matches the next time details appear.
  const bool showDetails = p.twoColumns() || p.showsDetailsInPlace();
  if (showDetails) {
    const QString signature = detailsSignature(p.details());
    // The same key keeps the same chat stream or contact page across redraws.
    if (!_detailsWidget || signature != _detailsSignature) {
      delete _detailsWidget.data();
      _detailsSignature = signature;
      _detailsWidget = makeHomeDetailsWidget(p.details());
      _detailsCell->layout()->addWidget(_detailsWidget);
    } else if (p.details().kind == HomeDetails::Kind::idea) {
      // Only a kept widget needs this; a new one was given its idea by makeHomeDetailsWidget.
      if (auto* idea = qobject_cast<trellan::IdeaDetailsWidget*>(_detailsWidget.data())) {
        idea->setData(p.details().idea);
      }
    } else if (p.details().kind == HomeDetails::Kind::task) {
      if (auto* task = qobject_cast<trellan::TaskDetailsWidget*>(_detailsWidget.data())) {
        task->setData(p.details().task);
      }
    }
  }
  if (p.twoColumns()) {
    _columns->setStretchFactor(_listCell, p.mainColumnFlex());
    _columns->setStretchFactor(_detailsCell, p.detailsColumnFlex());
    _listCell->setVisible(true);
    _detailsCell->setVisible(true);
    const QWidget* top = window();
    // The cap is worked out from the height of the top-level window, not from that of this page.
    _listWidget->setMaximumHeight(int(HomePresenter::listColumnMaxHeight(top->height())));
  } else {
    // In one column exactly one of the two cells is visible.
    _listCell->setVisible(!p.showsDetailsInPlace());
    _detailsCell->setVisible(p.showsDetailsInPlace());
    // Lifts the cap that an earlier pass with two columns may have set; otherwise the list would
    // stay limited in the single column.
    _listWidget->setMaximumHeight(QWIDGETSIZE_MAX);
  }
}

}  // namespace mervo
