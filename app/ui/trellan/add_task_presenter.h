// The task form's rules: the inputs with their snapshot, the choices loaded from the module
// server, the checks, the task built from the inputs and the save. The form widget only draws
// this state and forwards the user's input.
#pragma once

#include "model/trellan/idea.h"
#include "model/trellan/task.h"
#include "model/trellan/trellan.h"
#include "ui/trellan/trellan_form_presenter.h"
#include "ui/trellan/trellan_multi_select_form_field.h"
#include "ui/widgets/editable_field_widget.h"

#include <QDate>
#include <QSet>

#include <optional>
#include <vector>

namespace mervo::trellan {

class AddTaskPresenter : public TrellanFormPresenter {
  Q_OBJECT

 public:
  // The first and last day the due-date picker offers.
  static QDate firstDay() { return QDate(2020, 1, 1); }
  static QDate lastDay() { return QDate(2040, 1, 1); }

  AddTaskPresenter(std::optional<qint64> trellanId, TaskPtr task, QObject* parent = nullptr);
  void start();

  bool editing() const { return _task != nullptr; }
  QString pageTitle() const;
  QString submitLabel() const;
  // Status and assigned users are offered to everyone but a `mitarbeiterin`.
  static bool canAssign();

  // The drop-downs' entries (a null value: "Keine Auswahl").
  std::vector<SafeDropdownEntry> trellanEntries() const;
  std::vector<SafeDropdownEntry> statusEntries() const;
  std::vector<SafeDropdownEntry> ideaEntries() const;
  std::vector<SafeDropdownEntry> workstepEntries() const;
  std::vector<SafeDropdownEntry> methodEntries() const;
  std::vector<SafeDropdownEntry> taskTypeEntries() const;
  std::vector<MultiSelectItem> userItems() const;
  // The idea and work-step fields are made anew for each programme.
  QString ideaFieldKey() const;
  QString workstepFieldKey() const;

  void setTrellanId(std::optional<qint64> id);
  void setIdeaId(std::optional<qint64> id);
  void setWorkstepId(std::optional<qint64> id);
  void setMethodId(std::optional<qint64> id);
  void setTaskTypeId(std::optional<qint64> id);
  void setStatus(TaskStatus status);
  void setUserIds(IdSet ids);
  void setDueDate(std::optional<DateTime> date);

  TextEditingController _budgetController;
  TextEditingController _unitController;
  TextEditingController _controlMethodController;
  TextEditingController _additionalInfoController;

  std::vector<Method> _methods;
  std::vector<TaskType> _taskTypes;
  std::vector<_IdTitle> _trellanOptions;
  std::vector<IdeaPtr> _ideas;
  std::vector<TrellanPtr> _trellans;
  std::vector<UserProfileSummary> _users;
  std::optional<qint64> _trellanId, _ideaId, _methodId, _taskTypeId, _workstepId;
  IdSet _userIds;
  TrellanState _state = TrellanState::private_;
  TaskStatus _status = TaskStatus::none;
  std::optional<DateTime> _dueDate;

  void _loadReferenceData() override;
  // "Trellan erforderlich" unless the programme shown is one of the entries.
  std::optional<QString> trellanError() const;
  // Every field; sets `_submitAttempted`.
  bool _validateForm();
  Task _buildTaskFromForm(std::optional<qint64> id) const;
  void _submitTask();
  bool _isDirty() const override;

  // "2025-03-07".
  static QString _formatDate(const std::optional<DateTime>& date);
  // The day the picker opens on: the due date, else `today`, moved into the picker's range.
  static QDate pickerStartDate(const std::optional<DateTime>& dueDate, QDate today);
  void _pickDate();

 private:
  static QCoro::Task<> runSubmit(QPointer<AddTaskPresenter> self);
  static QCoro::Task<> runPickDate(QPointer<AddTaskPresenter> self);
  void _prefillFromExisting();
  void _captureInitialState();

  struct Snapshot {
    QStringList texts;
    std::vector<std::optional<qint64>> ids;
    QSet<qint64> users;
    TrellanState state = TrellanState::private_;
    TaskStatus status = TaskStatus::none;
    std::optional<DateTime> dueDate;
  };
  QStringList texts() const;
  std::vector<std::optional<qint64>> chosenIds() const;

  TaskPtr _task;
  Snapshot _snapshot;
};

}  // namespace mervo::trellan
