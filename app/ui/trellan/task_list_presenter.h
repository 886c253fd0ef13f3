// The tasks tab: the server's tasks, filtered by open or done, searched in title, description
// and programme name, and sorted by one key; a tap loads the full task for the home shell.
#pragma once

#include "model/trellan/task.h"
#include "ui/trellan/idea_detail_data.h"
#include "ui/trellan/trellan_filtered_list.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

class QWidget;

namespace mervo::trellan {

class TaskListPresenter : public FilteredListPresenter {
  Q_OBJECT

 public:
  explicit TaskListPresenter(std::function<void(TaskDetailData)> onTaskSelected,
                             QObject* parent = nullptr);

  std::size_t loadedCount() const override { return _tasks.size(); }
  const std::vector<TaskPtr>& tasks() const { return _tasks; }
  std::vector<TaskPtr> shownTasks() const;
  std::vector<TaskPtr> _filter(const std::vector<TaskPtr>& tasks) const;
  bool _matchesSearch(const Task& task) const;
  std::vector<TaskPtr> _sort(std::vector<TaskPtr> tasks) const;
  std::vector<FilterMenuEntry> _buildFilterMenuItems() override;
  QString emptyResultText() const override;

  void _openTaskDetailsWithOverlay(TaskPtr task, QWidget* screen);

  // The card's texts: the budget as written, the due date as "2025-03-01".
  static QString budgetText(const Task& task);
  static QString dueDateText(const Task& task);

 protected:
  void load(int generation) override;

 private:
  static QCoro::Task<> runLoad(QPointer<TaskListPresenter> self, int generation);

  std::function<void(TaskDetailData)> _onTaskSelected;
  std::vector<TaskPtr> _tasks;
};

}  // namespace mervo::trellan
