// The picker of the chats a message goes to: tabs of contacts, groups and (optionally) broadcast
// lists, a preview of what is sent and "Next", which hands the chats of the selection to the
// caller. The picker sends nothing and does not close itself.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QButtonGroup;
class QPushButton;
class QStackedWidget;

namespace mervo {

class BroadcastList;
class Chat;

// The broadcast area's list as the picker's broadcast page: one row per list, the selection
// reported on each change. Without one the page shows that there are no lists.
class SelectChatBroadcastLists {
 public:
  virtual ~SelectChatBroadcastLists() = default;
  virtual QWidget* broadcastListPage(
      bool multiselect, std::optional<std::vector<std::shared_ptr<BroadcastList>>> preselected,
      std::function<void(std::vector<std::shared_ptr<BroadcastList>>)> onSelected) = 0;

  static SelectChatBroadcastLists* current();
  static void install(SelectChatBroadcastLists* lists);
};

// Where the picker looks chats and flags up; the default is the chat controller and the
// broadcast-list manager.
struct SelectChatSources {
  std::function<std::shared_ptr<Chat>(const QString&)> chatWithGuid;
  std::function<bool()> hasGroups;
  std::function<bool()> hasBroadcastLists;

  static SelectChatSources current();
  // For tests; none restores the default.
  static void install(std::optional<SelectChatSources> sources);
};

// The selection rules of the picker, without a window.
class SelectChatSelection {
 public:
  SelectChatSelection(bool multiselect, SelectChatSources sources);

  bool multiselect() const { return _multiselect; }
  // Read once when the picker opens.
  bool hasGroups() const { return _hasGroups; }
  bool hasBroadcastLists() const { return _hasBroadcastLists; }

  void contactsChanged(QStringList guids);
  void groupsChanged(QStringList guids);
  void broadcastListsChanged(std::vector<std::shared_ptr<BroadcastList>> lists);

  const std::optional<QStringList>& contacts() const { return _contacts; }
  const std::optional<QStringList>& groups() const { return _groups; }
  const std::optional<std::vector<std::shared_ptr<BroadcastList>>>& broadcastLists() const {
    return _lists;
  }
  bool hasSelection() const;
  // The contacts in order, then the groups, then each list member not yet there.
  QStringList selectedGuids() const;
  // The chats of selectedGuids(); guids without a chat are skipped.
  std::vector<std::shared_ptr<Chat>> next() const;

 private:
  bool _multiselect;
  SelectChatSources _sources;
  bool _hasGroups;
  bool _hasBroadcastLists;
  std::optional<QStringList> _contacts;
  std::optional<QStringList> _groups;
  std::optional<std::vector<std::shared_ptr<BroadcastList>>> _lists;
};

struct SelectChatOptions {
  bool multiselect = false;
  bool includeBroadcastLists = false;
  // The chats of "Next", and the picker (which the caller may close).
  std::function<void(std::vector<std::shared_ptr<Chat>>, QPointer<QWidget>)> onSelected;
  QWidget* preview = nullptr;
  std::optional<QString> title;
  QStringList excludedGuids;
};

class SelectChatWidget : public QWidget {
  Q_OBJECT

 public:
  explicit SelectChatWidget(SelectChatOptions options, QWidget* parent = nullptr);

  SelectChatSelection& selection() { return _selection; }
  QPushButton* nextButton() const { return _next; }
  QButtonGroup* segments() const { return _segments; }
  QStackedWidget* pages() const { return _pages; }
  int currentTab() const;
  void selectTab(int index);
  // "Next".
  void performNext();
  // Draws the selection again (the pages' preselection, the Next button).
  void redraw();
  QWidget* previewCard() const { return _previewCard; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* contactsPage();
  QWidget* groupsPage();
  QWidget* broadcastListsPage();
  void replacePage(int index, QWidget* page);

  SelectChatOptions _options;
  SelectChatSelection _selection;
  QButtonGroup* _segments = nullptr;
  QWidget* _bar = nullptr;
  QWidget* _previewCard = nullptr;
  int _pagesFloor = 0;  // three quarters of the screen, with a preview
  QStackedWidget* _pages = nullptr;
  QPushButton* _next = nullptr;
};

namespace select_chat_widget {
// The picker in a floating sheet (single selection, no broadcast lists); completes when the
// sheet is closed.
QCoro::Task<> presentSelectChatWidget(
    QPointer<QWidget> context, QWidget* preview, QStringList excludedGuids,
    std::function<void(std::vector<std::shared_ptr<Chat>>, QPointer<QWidget>)> onSelected,
    std::optional<QString> title);
}  // namespace select_chat_widget

}  // namespace mervo
