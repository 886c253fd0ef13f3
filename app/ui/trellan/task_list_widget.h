// The tasks tab: the bar, the task cards with their open or done badge, pull-to-refresh and "+".
#pragma once

#include "model/trellan/task.h"
#include "ui/trellan/item_list_screen.h"
#include "ui/trellan/task_list_presenter.h"

#include <functional>

namespace mervo::trellan {

// "Erledigt" in green or "Offen" in orange on a pill of the colour at 12 %, outlined at 40 %.
QWidget* _TaskBadge(bool completed, QWidget* parent = nullptr);

class TaskListWidget : public ItemListScreen<TaskListPresenter> {
  Q_OBJECT

 public:
  explicit TaskListWidget(std::function<void(TaskDetailData)> onTaskSelected,
                          QWidget* parent = nullptr);

 protected:
  QWidget* makeCard(const TaskPtr& task, QWidget* parent) override;
};

}  // namespace mervo::trellan
