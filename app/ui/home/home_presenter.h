// The home page's state: it drives the start-up steps of the application state, decides what the
// page shows (nothing under the lock screen, the start-up view or the working view with its two
// columns), and holds the selection rules of the list and details columns.
#pragma once

#include "functions/change_notifier.h"
#include "ui/home/home_screens.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/shared/app_bar_state.h"
#include "ui/shared/bottom_bar_state.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace mervo {

class Chat;
class Navigator;

inline const QString kDetailColumnRoute = QStringLiteral("DetailColumn");
inline const QString kCheckApplicationPasswordRoute = QStringLiteral("checkApplicationPassword");

enum class HomeView { nothing, startUp, working };

// What the details column shows; the page makes the widget.
struct HomeDetails {
  enum class Kind { placeholder, chatStream, contact, settings, trellan, idea, task };
  Kind kind = Kind::placeholder;
  QString message;  // of the placeholder
  std::shared_ptr<Chat> chat;
  std::optional<QString> messageGuid;
  QString itemId;  // contact GUID or settings item
  // The identity of the chat stream or contact page: the same key keeps the same widget.
  quint64 key = 0;
  TrellanDetailData trellan;
  IdeaDetailData idea;
  TaskDetailData task;
};

// Makes the widget of a details description (the page's code; a placeholder carries the
// object name "emptyScaffold").
QWidget* makeHomeDetailsWidget(const HomeDetails& details);

class HomePresenter : public Presenter {
  Q_OBJECT

 public:
  explicit HomePresenter(QObject* parent = nullptr);
  ~HomePresenter() override;

  // Starts initApp; its completion runs _stateChanged.
  void initState();
  void dispose();

  // After each frame that shows the main view (the permission requests of the first start).
  void setMainViewShownHook(std::function<void()> hook) { _mainViewShown = std::move(hook); }
  // Where the chats come from; the chat controller unless set.
  void setChatLookup(std::function<std::shared_ptr<Chat>(const QString& guid)> lookup) {
    _chatLookup = std::move(lookup);
  }
  void setGroupRefresh(std::function<void(const QString& guid)> refresh) {
    _groupRefresh = std::move(refresh);
  }
  // Makes the content of the password check page.
  void setPasswordScreenBuilder(std::function<QWidget*()> builder) {
    _passwordScreenBuilder = std::move(builder);
  }

  // The result of the last build.
  HomeView view() const { return _view; }
  bool twoColumns() const { return _twoColumns; }
  int mainColumnFlex() const { return _mainFlex; }
  int detailsColumnFlex() const { return _detailsFlex; }
  // In the one-column layout: whether the details stand in place of the list.
  bool showsDetailsInPlace() const { return _detailsInPlace; }
  BottomBarItem listItem() const { return _listItem; }
  // Changes whenever the list column is made anew (another bottom-bar item).
  quint64 listKey() const { return _listKey; }
  const HomeDetails& details() const { return _details; }
  bool accountReady() const { return _accountReady; }

  // The height the list column may take in a window of this height.
  static double listColumnMaxHeight(double screenHeight);

  void _stateChanged();
  void _getAndSetPasswordState();
  void _passwordScreen();
  void _executeSelection(std::optional<QString> itemId);
  void _selectTrellan(TrellanDetailData data);
  void _selectIdea(IdeaDetailData data);
  void _selectTask(TaskDetailData data);
  void _bottomBarChanged();
  // The idea lists changed: a draft shown in the details column that the drafts store no longer
  // holds (it was deleted) leaves the column to "Select an idea".
  void _ideasChanged();
  // The idea the details column shows now; the selected one unless set.
  void setShownIdeaLookup(std::function<trellan::IdeaPtr()> lookup) {
    _shownIdea = std::move(lookup);
  }
  // The user's back action on the list column: back to the chats, never out of the program.
  void listColumnBack();

  // The selection callbacks handed to the lists.
  ItemSelection selectionCallback();

 protected:
  void prepare() override;

 private:
  void engageListeners();
  // Writes the flavour (and the partner module's title); the item the list column is for.
  BottomBarItem _mainColumnListWidget();
  HomeDetails _detailsColumnWidget(std::optional<QString> itemId);
  void showDetailPage(const HomeDetails& details);
  void selectPartnerItem(std::optional<QString> id, const HomeDetails& details);
  QString identityHash() const;
  static QCoro::Task<> runInitApp(QPointer<HomePresenter> self);
  static QCoro::Task<> runInitAccount(QPointer<HomePresenter> self);
  static QCoro::Task<> runFinishInit(QPointer<HomePresenter> self);
  static QCoro::Task<> runDraftCheck(QPointer<HomePresenter> self);
  trellan::IdeaPtr shownIdea() const;

  std::function<void()> _mainViewShown;
  std::function<QWidget*()> _passwordScreenBuilder;
  std::function<std::shared_ptr<Chat>(const QString&)> _chatLookup;
  std::function<void(const QString&)> _groupRefresh;
  std::optional<TrellanDetailData> _selectedTrellan;
  std::optional<IdeaDetailData> _selectedIdea;
  std::function<trellan::IdeaPtr()> _shownIdea;
  ChangeSubscription _ideasListener;
  std::optional<TaskDetailData> _selectedTask;
  bool _passwordRequired = true;
  bool _accountReady = false;
  AppBarFlavour _appBarFlavour = AppBarFlavour::chats;
  quint64 _chatStreamKey = 0;
  quint64 _contactKey = 0;
  bool _listenersEngaged = false;
  bool _engagePending = false;
  ChangeSubscription _bottomBarListener;
  ChangeSubscription _stateListener;

  HomeView _view = HomeView::startUp;
  bool _twoColumns = true;
  bool _detailsInPlace = false;
  int _mainFlex = 314;
  int _detailsFlex = 686;
  BottomBarItem _listItem = BottomBarItem::none;
  quint64 _listKey = 0;
  HomeDetails _details;
};

}  // namespace mervo
