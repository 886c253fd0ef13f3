/*
 * Lays out the task form and keeps it in step with its presenter. buildFields() creates the inputs
 * from the presenter's current values and choices, and each input reports back through a presenter
 * setter. draw() then brings the changing parts up to date: errors, the due date, the spinner and
 * the idea and work-step fields. Those two depend on the chosen programme, so
 * buildProgrammeFields() is shared by both and replaces them when the programme changes.
 */
#include "ui/trellan/add_task_widget.h"

#include "ui/theme/platform_theme.h"
#include "ui/trellan/add_task_presenter.h"
#include "ui/trellan/button_spinner.h"
#include "ui/trellan/trellan_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace mervo::trellan {

namespace {
// The "Keine Auswahl" entry arrives as an invalid value. It has to be caught before toLongLong(),
// which would turn it into the id 0.
std::optional<qint64> chosenId(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return std::nullopt;
  return value.toLongLong();
}
}  // namespace

AddTaskWidget::AddTaskWidget(std::optional<qint64> trellanId, TaskPtr task, QWidget* parent)
    : TrellanFormPageOf(new AddTaskPresenter(trellanId, std::move(task)), "addTaskWidget", parent) {
  _submit = formButton(_presenter->submitLabel(), true, bottomRow()->parentWidget());
  _submit->setObjectName(QStringLiteral("submitButton"));
  connect(_submit, &QPushButton::clicked, this, [this] { _presenter->_submitTask(); });
  bottomRow()->addWidget(_submit, 1);
  _busy = new ButtonSpinner(_submit, ButtonSpinner::Place::label);

  // Comes last because draw() uses _busy without a null check, so the button and its spinner have
  // to exist before the form starts.
  startForm({&_presenter->_titleController, &_presenter->_descriptionController});
}

// Shared set-up for the drop-downs that choose an id: it translates between the optional ids of
// the presenter and the QVariants of the field, in both directions.
SafeDropdownFormField::Options AddTaskWidget::idChoice(
    const QString& label, std::vector<SafeDropdownEntry> entries,
    const std::optional<qint64>& value, std::function<void(std::optional<qint64>)> onChanged) {
  SafeDropdownFormField::Options options;
  options.label = label;
  options.isExpanded = true;
  options.items = std::move(entries);
  options.value = value ? QVariant(*value) : QVariant();
  // The callback is captured by value, since the options outlive this call.
  options.onChanged = [onChanged](QVariant chosen) { onChanged(chosenId(chosen)); };
  return options;
}

// Entries and starting values are copied into the fields here, so they show the presenter's lists
// as they stand at this moment. draw() does not refill the programme, status, method, frequency or
// user fields later; a setter called from elsewhere would not show in them.
void AddTaskWidget::buildFields(QVBoxLayout* column) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  AddTaskPresenter& p = *_presenter;
  QWidget* owner = form();
  lineField(QStringLiteral("Bezeichnung *"), &p._titleController, QStringLiteral("title"), column,
            owner);
  areaField(QStringLiteral("Beschreibung *"), &p._descriptionController,
            QStringLiteral("description"), column, owner);

  SafeDropdownFormField::Options trellan =
      idChoice(QStringLiteral("Trellan *"), p.trellanEntries(), p._trellanId,
               [this](std::optional<qint64> id) { _presenter->setTrellanId(id); });
  // Ignores the value handed in and asks the presenter, so the field and the submit check follow
  // the same rule.
  trellan.validator = [this](QVariant) { return _presenter->trellanError(); };
  addTrellanField(new SafeDropdownFormField(trellan, owner), column);
  column->addSpacing(10);

  // Cleared first, so it stays null when the user may not assign and the field is not built.
  _statusField = nullptr;
  if (AddTaskPresenter::canAssign()) {
    SafeDropdownFormField::Options status;
    status.label = QStringLiteral("Aufgabenstatus");
    status.isExpanded = true;
    status.items = p.statusEntries();
    // Uses the enum's number, as statusEntries() does; the callback below casts it back and takes
    // a missing value as TaskStatus::none.
    status.value = static_cast<int>(p._status);
    status.onChanged = [this](QVariant value) {
      _presenter->setStatus(value.isValid() && !value.isNull()
                                ? static_cast<TaskStatus>(value.toInt())
                                : TaskStatus::none);
    };
    _statusField = new SafeDropdownFormField(status, owner);
    _statusField->setObjectName(QStringLiteral("statusField"));
    column->addWidget(_statusField);
    column->addSpacing(10);
  }

  // The due date: a tap field with the calendar icon, or a clear button once a date is set.
  column->addWidget(formLabel(QStringLiteral("Fälligkeit (optional)"), owner));
  _dueDate = new QPushButton(owner);
  _dueDate->setObjectName(QStringLiteral("dueDateField"));
  _dueDate->setMinimumHeight(40);
  // Outlined as the text fields around it.
  _dueDate->setFont(PlatformTheme::instance().fontOf(owner, theme.text.bodyMedium + 2));
  // The 44px on the right keep the text clear of the icon button laid over it. %1 is the text
  // colour and %2 the border colour, although %2 appears first in the string. HexArgb keeps the
  // alpha part, which style sheets read as #AARRGGBB.
  _dueDate->setStyleSheet(
      QStringLiteral("QPushButton { text-align: left; padding: 0 44px 0 11px; border: 1px solid"
                     " %2; border-radius: 4px; background: transparent; color: %1; }")
          .arg(theme.schemeOnSurface.name(QColor::HexArgb),
               theme.onSurfaceVariant.name(QColor::HexArgb)));
  connect(_dueDate, &QPushButton::clicked, this, [this] { _presenter->_pickDate(); });
  // The layout sits inside the button itself, which places the icon button within the field's
  // outline. A click on the icon goes to that inner button, so clearing the date does not also
  // open the picker.
  auto* dueRow = new QHBoxLayout(_dueDate);
  dueRow->setContentsMargins(0, 0, 6, 0);
  dueRow->addStretch();
  _dueDateTrailing = new QToolButton(_dueDate);
  _dueDateTrailing->setObjectName(QStringLiteral("dueDateTrailing"));
  _dueDateTrailing->setAutoRaise(true);
  _dueDateTrailing->setIconSize(QSize(22, 22));
  // One button with two roles, decided at the time of the click by whether a date is set. draw()
  // picks the icon by the same condition; the two must stay alike.
  connect(_dueDateTrailing, &QToolButton::clicked, this, [this] {
    if (_presenter->_dueDate) {
      _presenter->setDueDate(std::nullopt);
    } else {
      _presenter->_pickDate();
    }
  });
  dueRow->addWidget(_dueDateTrailing);
  column->addWidget(_dueDate);
  column->addSpacing(16);

  QVBoxLayout* optional =
      addOptionalSection(QStringLiteral("Weitere optionale Felder"), QString(),
                         QByteArrayLiteral("trellan_add_task_optional_fields"), column);
  // Fetched after addOptionalSection(), which creates the section. The widget serves as the parent
  // of the fields, the returned layout places them.
  QWidget* body = optionalSection();
  auto* numbers = new QHBoxLayout();
  numbers->setSpacing(12);
  auto* left = new QVBoxLayout();
  auto* right = new QVBoxLayout();
  QLineEdit* budget = lineField(QStringLiteral("Budget"), &p._budgetController,
                                QStringLiteral("budget"), left, body);
  // Restricts typing to digits, points and commas, but not to a valid amount: "1.2.3" gets
  // through. The presenter therefore parses the budget again on submit.
  budget->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.,]*")), budget));
  QLineEdit* unit =
      lineField(QStringLiteral("Einheit"), &p._unitController, QStringLiteral("unit"), right, body);
  // Digits only, so neither a sign nor a decimal part can be typed; an empty field is accepted.
  unit->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), unit));
  numbers->addLayout(left, 1);
  numbers->addLayout(right, 1);
  optional->addLayout(numbers);
  lineField(QStringLiteral("Kontrollmethode"), &p._controlMethodController,
            QStringLiteral("controlMethod"), optional, body);
  areaField(QStringLiteral("Zusätzliche Informationen"), &p._additionalInfoController,
            QStringLiteral("additionalInfo"), optional, body);

  // The idea and work-step fields get a container of their own, so they can be replaced later
  // without losing their place above the method field.
  _programmeFields = new QWidget(body);
  _programmeFields->setObjectName(QStringLiteral("programmeFields"));
  auto* programmeColumn = new QVBoxLayout(_programmeFields);
  programmeColumn->setContentsMargins(0, 0, 0, 0);
  // The same gap as between the section's other choices (its own spacing and 10 more).
  programmeColumn->setSpacing(optional->spacing() + 10);
  optional->addWidget(_programmeFields);
  // No key from ideaFieldKey() is empty, as each begins with "idea_". Clearing the remembered key
  // thus forces the next call to build the fields for the new container.
  _programmeKey.clear();
  buildProgrammeFields();
  optional->addSpacing(10);

  auto* method = new SafeDropdownFormField(
      idChoice(QStringLiteral("Methode (optional)"), p.methodEntries(), p._methodId,
               [this](std::optional<qint64> id) { _presenter->setMethodId(id); }),
      body);
  method->setObjectName(QStringLiteral("methodField"));
  optional->addWidget(method);
  optional->addSpacing(10);
  // The task type appears to the user as "Häufigkeit".
  auto* type = new SafeDropdownFormField(
      idChoice(QStringLiteral("Häufigkeit (optional)"), p.taskTypeEntries(), p._taskTypeId,
               [this](std::optional<qint64> id) { _presenter->setTaskTypeId(id); }),
      body);
  type->setObjectName(QStringLiteral("taskTypeField"));
  optional->addWidget(type);
  optional->addSpacing(10);

  // As with the status field, null means that this user may not assign.
  _usersField = nullptr;
  if (AddTaskPresenter::canAssign()) {
    TrellanMultiSelectOptions users;
    users.title = QStringLiteral("Zugewiesene Nutzer (mehrfach)");
    users.items = p.userItems();
    users.initialValue = p._userIds;
    users.showSearchBar = true;
    users.onChanged = [this](IdSet ids) { _presenter->setUserIds(std::move(ids)); };
    _usersField = new TrellanMultiSelectFormField(users, body);
    _usersField->setObjectName(QStringLiteral("usersField"));
    optional->addWidget(_usersField);
  }
}

// Makes the two fields that depend on the programme. It is called on each draw of the form but
// does its work only when the key differs, for example when "idea_5" becomes "idea_7".
void AddTaskWidget::buildProgrammeFields() {
  AddTaskPresenter& p = *_presenter;
  const QString key = p.ideaFieldKey();
  // Without this return, choosing an idea would lead through setIdeaId() and a redraw to deleting
  // the very drop-down that reported the choice.
  if (key == _programmeKey && _ideaField) return;
  _programmeKey = key;
  // Deleted at once, which also takes them out of the container's layout, so the new pair does not
  // appear beneath the old one. Deleting a null pointer on the first call does nothing.
  delete _ideaField;
  delete _workstepField;
  _ideaField = new SafeDropdownFormField(
      idChoice(QStringLiteral("Idee (optional)"), p.ideaEntries(), p._ideaId,
               [this](std::optional<qint64> id) { _presenter->setIdeaId(id); }),
      _programmeFields);
  // The key doubles as the object name, so the field can be found by its programme.
  _ideaField->setObjectName(key);
  _workstepField = new SafeDropdownFormField(
      idChoice(QStringLiteral("Arbeitsschritt (optional)"), p.workstepEntries(), p._workstepId,
               [this](std::optional<qint64> id) { _presenter->setWorkstepId(id); }),
      _programmeFields);
  _workstepField->setObjectName(p.workstepFieldKey());
  _programmeFields->layout()->addWidget(_ideaField);
  _programmeFields->layout()->addWidget(_workstepField);
}

void AddTaskWidget::draw() {
  AddTaskPresenter& p = *_presenter;
  showBody(p._loading);
  // The widgets used below are created in buildFields(), so they may be touched only when there is
  // a form.
  if (form()) {
    const MervoTheme theme = PlatformTheme::instance().themeOf(this);
    showLoadError(QStringLiteral("Konnte Referenzdaten nicht laden."), p._loadError);
    showFieldError(QStringLiteral("title"), p.titleError(), p._submitAttempted);
    showFieldError(QStringLiteral("description"), p.descriptionError(), p._submitAttempted);
    // Held back until the first submit attempt, so a new form does not open with an error on a
    // field the user has not reached yet.
    if (p._submitAttempted) trellanField()->validate();
    // Picks up a programme change made since the last draw; otherwise it returns at once.
    buildProgrammeFields();
    _dueDate->setText(AddTaskPresenter::_formatDate(p._dueDate));
    _dueDateTrailing->setIcon(
        outlinedQIcon(p._dueDate ? QStringLiteral("clear") : QStringLiteral("calendar_today"),
                      theme.onSurfaceVariant, 22));
  }
  // Outside the form check, because the submit button belongs to the bottom row and exists from
  // the constructor on.
  _busy->setBusy(p._saving);
}

}  // namespace mervo::trellan
