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
  ~TaskListPresenter() override;

  void start();
  void _refresh();

  std::size_t loadedCount() const override { return _tasks.size(); }
  const std::vector<TaskPtr>& tasks() const { return _tasks; }
  std::vector<TaskPtr> shownTasks() const;
  std::vector<TaskPtr> _filter(const std::vector<TaskPtr>& tasks) const;
  bool _matchesSearch(const Task& task) const;
  std::vector<TaskPtr> _sort(std::vector<TaskPtr> tasks) const;
  std::vector<FilterMenuEntry> _buildFilterMenuItems();
  QString emptyResultText() const;

  void _openTaskDetailsWithOverlay(TaskPtr task, QWidget* screen);
  void openTaskForm();
  bool opening() const { return _opening; }

  // The card's texts: the budget as written, the due date as "2025-03-01".
  static QString budgetText(const Task& task);
  static QString dueDateText(const Task& task);

 private:
  static QCoro::Task<> runLoad(QPointer<TaskListPresenter> self, int generation);
  static QCoro::Task<> runOpen(QPointer<TaskListPresenter> self, TaskPtr task,
                               QPointer<QWidget> screen);
  static QCoro::Task<> runTaskForm(QPointer<TaskListPresenter> self);

  std::function<void(TaskDetailData)> _onTaskSelected;
  std::vector<TaskPtr> _tasks;
  quint64 _listener = 0;
  bool _started = false;
  bool _opening = false;
};

}  // namespace mervo::trellan
