/*
 * Shows two password fields and a button that gives way to a progress ring while the password is
 * being stored. Edits go to the presenter, which judges length and equality; its `rebuilt` signal
 * leads to refresh(), which reads the result back into button and ring. draw() lays out the kept
 * widgets and ends with refresh(), so a new layout starts in the presenter's current state.
 */
#include "ui/setup/set_application_password_widget.h"

#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "ui/shared/circular_progress.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/editable_field_widget.h"
#include "ui/widgets/ui_functions.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mervo {

namespace {
constexpr int kPasswordColumnWidth = 480;
}  // namespace

// The field comes back without a parent, so the caller has to take it over; this page does so with
// keep().
EditableFieldWidget* setupPasswordField(const QString& hint, std::function<void(QString)> changed,
                                        std::function<void(QString)> submitted) {
  EditableFieldOptions options;
  options.fieldType = EditableFieldType::password;
  options.initialText = QString();
  options.allowEmpty = true;
  options.maxLength = 128;
  options.hintText = hint;
  options.textAlign = Qt::AlignCenter;
  options.autofocus = true;
  options.onChanged = std::move(changed);
  options.onSubmitted = std::move(submitted);
  return new EditableFieldWidget(options);
}

SetApplicationPasswordWidget::SetApplicationPasswordWidget(
    std::function<void()> onPasswordSet, QWidget* parent,
    SetApplicationPasswordPresenter* presenter)
    : SetupPage(QStringLiteral("setApplicationPasswordWidget"), parent),
      _presenter(presenter ? presenter : new SetApplicationPasswordPresenter({}, this)) {
  // A presenter handed in from outside is taken over here, so the page owns it in either case.
  _presenter->setParent(this);
  // An empty callback leaves one already set on the presenter in place. AcceptTacWidget::accept()
  // passes an empty one and sets its own afterwards.
  if (onPasswordSet) _presenter->setOnPasswordSet(std::move(onPasswordSet));
  const auto s = l10n::S::current();
  QPointer<SetApplicationPasswordPresenter> p(_presenter);
  _password = keep(setupPasswordField(s->enterPasswordMessage(), [p](QString text) {
    if (p) p->passwordEdited(text);
  }));
  _password->setObjectName(QStringLiteral("passwordField"));
  _passwordCopy = keep(setupPasswordField(s->repeateNewPassword(), [p](QString text) {
    if (p) p->passwordCopyEdited(text);
  }));
  _passwordCopy->setObjectName(QStringLiteral("passwordCopyField"));
  _button = keep(ui_functions::elevatedButton(s->setNewPassword(), [p] {
    if (p) runDetached(p->_setPassword(), QStringLiteral("_setPassword"));
  }));
  _button->setObjectName(QStringLiteral("setPasswordButton"));
  _progress = keep(new CircularProgress(36, 4));
  _progress->setObjectName(QStringLiteral("setPasswordProgress"));
  // Goes to refresh() and not to draw(), so that the fields stay where they are and keep focus and
  // cursor while the user types.
  connect(_presenter, &Presenter::rebuilt, this, &SetApplicationPasswordWidget::refresh);
}

void SetApplicationPasswordWidget::draw() {
  const auto s = l10n::S::current();
  setAppBar(setup_page::pageBackArrow(this), s->setNewPassword());
  QVBoxLayout* page = resetBody();
  auto* column = new QWidget;
  column->setFixedWidth(kPasswordColumnWidth);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  auto* explanation = setup_page::centredText(s->setNewPasswordMessage());
  explanation->setObjectName(QStringLiteral("setNewPasswordMessage"));
  layout->addWidget(explanation);
  layout->addWidget(new GroupedWidget({_password}, s->setNewPassword()));
  layout->addWidget(new GroupedWidget({_passwordCopy}, s->repeateNewPassword()));
  layout->addWidget(_progress, 0, Qt::AlignHCenter);
  layout->addWidget(_button, 0, Qt::AlignHCenter);
  // Just the two fields are shown outright; whether ring or button is visible is left to
  // refresh().
  _password->show();
  _passwordCopy->show();
  page->addWidget(column, 0, Qt::AlignHCenter);
  page->addStretch(1);
  refresh();
}

// Exactly one of ring and button is visible at a time, since both follow the same flag.
void SetApplicationPasswordWidget::refresh() {
  const bool busy = _presenter->busy();
  _progress->setVisible(busy);
  _button->setVisible(!busy);
  _button->setEnabled(_presenter->buttonEnabled());
}

}  // namespace mervo
