// The contacts tab of the home page: the search field above the sorted contacts, split into a
// private and a company tab for a business account; the deleted and the blocked view come from
// the home app bar.
#pragma once

#include "functions/change_notifier.h"
#include "ui/contacts/contact_list_presenter.h"
#include "ui/kernel/frame_scheduler.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;

namespace mervo {

class ContactSearchField;
class SortedContactListWidget;

class ContactListPresenter : public Presenter {
  Q_OBJECT

 public:
  explicit ContactListPresenter(QObject* parent = nullptr) : Presenter(parent) {}
  const ContactListValues& values() const { return _values; }
  QString searchText;
  int currentTab = 0;

 protected:
  // _refreshBuildValues: the values, written into the app bar.
  void prepare() override;

 private:
  ContactListValues _values;
};

class ContactListWidget : public QWidget {
  Q_OBJECT

 public:
  ContactListWidget(std::function<void(QString)> onContactSelected,
                    std::optional<QString> selectedContactGuid, QWidget* parent = nullptr);
  ~ContactListWidget() override;

  ContactListPresenter& presenter() { return _presenter; }
  ContactSearchField* searchField() const { return _search; }
  QTabBar* tabBar() const { return _tabs; }
  // The lists shown now: the single one, else the private and the company tab.
  SortedContactListWidget* singleList() const { return _single; }
  SortedContactListWidget* privateList() const { return _private; }
  SortedContactListWidget* companyList() const { return _company; }
  bool listenersRegistered() const { return _listenersRegistered; }
  int draws() const { return _draws; }

  // _contactsChanged: reload the maps, then refresh.
  void contactsChanged();
  // The pull past the top of the list.
  void pulledDown();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void draw();
  void handleListeners();
  static QCoro::Task<> reloadAndRefresh(QPointer<ContactListWidget> self);
  QScrollArea* listArea(SortedContactListWidget* list);

  std::function<void(QString)> _onContactSelected;
  std::optional<QString> _selectedContactGuid;
  ContactListPresenter _presenter;
  QVBoxLayout* _layout = nullptr;
  ContactSearchField* _search = nullptr;
  QTabBar* _tabs = nullptr;
  QWidget* _tabsHolder = nullptr;
  QStackedWidget* _pages = nullptr;
  SortedContactListWidget* _single = nullptr;
  SortedContactListWidget* _private = nullptr;
  SortedContactListWidget* _company = nullptr;
  bool _twoTabs = false;
  bool _listenersRegistered = false;
  ChangeSubscription _managerListener;
  ChangeSubscription _pieListener;
  ChangeSubscription _appBarListener;
  int _draws = 0;
};

}  // namespace mervo
