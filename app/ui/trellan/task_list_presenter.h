// The tasks tab: the server's tasks, filtered by open or done, searched in title, description
// and programme name, and sorted by one key; a tap loads the full task for the home shell.
#pragma once

#include "model/trellan/task.h"
#include "ui/trellan/idea_detail_data.h"
#include "ui/trellan/item_list_presenter.h"

namespace mervo::trellan {

class TaskListPresenter : public ItemListPresenter<Task, TaskDetailData> {
  Q_OBJECT

 public:
  using ItemListPresenter::ItemListPresenter;

  std::vector<TaskPtr> _filter(const std::vector<TaskPtr>& tasks) const override;
  bool _matchesSearch(const Task& task) const override;
  std::vector<TaskPtr> _sort(std::vector<TaskPtr> tasks) const override;
  std::vector<FilterMenuEntry> _buildFilterMenuItems() override;

  void _openTaskDetailsWithOverlay(TaskPtr task, QWidget* screen) { openItem(task, screen); }

  // The card's texts: the budget as written, the due date as "2025-03-01".
  static QString budgetText(const Task& task);
  static QString dueDateText(const Task& task);

 protected:
  QCoro::Task<std::vector<TaskPtr>> fetchItems(bool forceReload) override;
};

}  // namespace mervo::trellan
