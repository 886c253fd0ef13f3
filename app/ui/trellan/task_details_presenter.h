// One task: its rows and links, who may complete or edit it, the header's texts, and the
// completion and edit flows, whose late answers for a task no longer shown are dropped.
#pragma once

#include "model/trellan/task.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/trellan/idea_detail_data.h"
#include "ui/trellan/trellan_detail_presenter.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace mervo::trellan {

class TaskDetailsPresenter : public DetailPagePresenter {
  Q_OBJECT

 public:
  static constexpr double kExpandedHeight = 260;

  explicit TaskDetailsPresenter(TaskDetailData data, QObject* parent = nullptr);

  const TaskPtr& task() const { return _task; }
  // Another task for the same screen: taken only when its id differs. True when taken.
  bool setData(TaskDetailData data);

  bool _isCompleted() const { return _task->completed; }
  bool _canEdit() const { return _task->hasWritePermissions; }
  bool _isAssigned() const;
  bool showsCompleteButton() const { return !_isCompleted() && _isAssigned(); }
  bool _isCompleting() const { return _completing; }

  static QString _shortDate(const std::optional<DateTime>& date);
  static QString _budgetLabel(const std::optional<TrellanNumber>& budget);
  // The header's date: the completion time of a completed task, else the due date.
  QString headerDateLabel() const;

  std::vector<TrellanDetailPresenter::RowGroup> overviewRows() const;
  std::vector<DetailDataRowData> linkRows(std::function<void(qint64)> openTrellan,
                                          std::function<void(qint64)> openIdea) const;
  // "Profil #" and the id for a user without name.
  static QString userLabel(const TaskUser& user);

  // `screen` bounds the snack bars; `celebrate` shows the card and completes when it closes.
  void _onCompletePressed(QWidget* screen, std::function<QCoro::Task<>()> celebrate);
  // The form's answer; reloaded by id, the form's task when that fails.
  void _editTask();

 private:
  static QCoro::Task<> runComplete(QPointer<TaskDetailsPresenter> self, qint64 id,
                                   QPointer<QWidget> screen,
                                   std::function<QCoro::Task<>()> celebrate);
  static QCoro::Task<> runEdit(QPointer<TaskDetailsPresenter> self, TaskPtr task);
  bool stillShows(const std::optional<qint64>& id) const { return _task->id == id; }

  TaskPtr _task;
  bool _completing = false;
};

}  // namespace mervo::trellan
