// The groups tab of the chat selection: a search over the group chats and a toggle per group.
#pragma once

#include "ui/groups/group_rules.h"

#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace mervo {

class Chat;
class CustomTextEntryWidget;

// The chat controller's filtered chats, pinned ones included; tests install their own.
class GroupSelectionSource {
 public:
  virtual ~GroupSelectionSource();
  virtual std::vector<std::shared_ptr<Chat>> filteredChats(std::optional<QString> filter) const;

  static GroupSelectionSource& instance();
  // nullptr restores the controller's; not owned.
  static void install(GroupSelectionSource* source);
};

struct SelectGroupOptions {
  std::function<void(const QSet<QString>&)> onGroupsSelected;
  // The host's set, changed in place; absent: the page keeps its own.
  std::shared_ptr<QSet<QString>> selectedGroups;
  QStringList excludedGroups;
};

// The one-line search entry of the chat lists, with the search icon; every edit reports.
CustomTextEntryWidget* chatSearchField(std::function<void(QString)> onChanged);
// The thin line between two entries of a chat list.
QWidget* chatListDivider();

class SelectGroupWidget : public QWidget {
  Q_OBJECT

 public:
  explicit SelectGroupWidget(SelectGroupOptions options, QWidget* parent = nullptr);

  void refresh();
  // A tap on the group's entry, after the entry's own handling.
  void toggle(const QString& guid);
  const GroupSelection& selection() const { return _selection; }
  QStringList listedGuids() const { return _listed; }
  CustomTextEntryWidget* searchField() const { return _search; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  SelectGroupOptions _options;
  GroupSelection _selection;
  QString _searchText;
  CustomTextEntryWidget* _search = nullptr;
  QVBoxLayout* _entries = nullptr;
  QStringList _listed;
};

}  // namespace mervo
