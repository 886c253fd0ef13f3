// The task form page: a new task or changes to one, with its fields, the optional section and
// the save button at the bottom. All rules live in AddTaskPresenter.
#pragma once

#include "model/trellan/task.h"
#include "ui/trellan/add_task_presenter.h"
#include "ui/trellan/trellan_form_page.h"
#include "ui/trellan/trellan_multi_select_form_field.h"

#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class QToolButton;

namespace mervo::trellan {

class AddTaskWidget : public TrellanFormPageOf<AddTaskPresenter> {
  Q_OBJECT

 public:
  AddTaskWidget(std::optional<qint64> trellanId, TaskPtr task, QWidget* parent = nullptr);

  QPushButton* submitButton() const { return _submit; }
  SafeDropdownFormField* statusField() const { return _statusField; }
  SafeDropdownFormField* ideaField() const { return _ideaField; }
  SafeDropdownFormField* workstepField() const { return _workstepField; }
  TrellanMultiSelectFormField* usersField() const { return _usersField; }
  QPushButton* dueDateField() const { return _dueDate; }
  QToolButton* dueDateTrailing() const { return _dueDateTrailing; }

 protected:
  void buildFields(QVBoxLayout* column) override;

 private:
  void draw() override;
  // The idea and work-step fields, made anew for each chosen programme.
  void buildProgrammeFields();
  static SafeDropdownFormField::Options idChoice(
      const QString& label, std::vector<SafeDropdownEntry> entries,
      const std::optional<qint64>& value, std::function<void(std::optional<qint64>)> onChanged);

  QPushButton* _submit;
  SafeDropdownFormField* _statusField = nullptr;
  QPointer<SafeDropdownFormField> _ideaField;
  QPointer<SafeDropdownFormField> _workstepField;
  TrellanMultiSelectFormField* _usersField = nullptr;
  QPushButton* _dueDate = nullptr;
  QToolButton* _dueDateTrailing = nullptr;
  QWidget* _programmeFields = nullptr;
  QString _programmeKey;
};

}  // namespace mervo::trellan
