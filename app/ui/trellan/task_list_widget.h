// The tasks tab: the bar, the task cards with their open or done badge, pull-to-refresh and "+".
#pragma once

#include "model/trellan/task.h"
#include "ui/trellan/filtered_list_screen.h"
#include "ui/trellan/idea_detail_data.h"

#include <functional>

namespace mervo::trellan {

class TaskListPresenter;

// "Erledigt" in green or "Offen" in orange on a pill of the colour at 12 %, outlined at 40 %.
QWidget* _TaskBadge(bool completed, QWidget* parent = nullptr);

class TaskListWidget : public FilteredListScreen {
  Q_OBJECT

 public:
  explicit TaskListWidget(std::function<void(TaskDetailData)> onTaskSelected,
                          QWidget* parent = nullptr);

  TaskListPresenter* presenter() const;

 protected:
  std::vector<QWidget*> makeCards(QWidget* holder) override;

 private:
  QWidget* makeCard(const TaskPtr& task, QWidget* parent);
};

}  // namespace mervo::trellan
