// The wizard's step that sets the application password.
#pragma once

#include "ui/setup/set_application_password_presenter.h"
#include "ui/setup/setup_page.h"

class QPushButton;

namespace mervo {

class CircularProgress;
class EditableFieldWidget;

class SetApplicationPasswordWidget : public SetupPage {
  Q_OBJECT

 public:
  // `onPasswordSet` runs once the password is stored.
  explicit SetApplicationPasswordWidget(std::function<void()> onPasswordSet,
                                        QWidget* parent = nullptr,
                                        SetApplicationPasswordPresenter* presenter = nullptr);

  SetApplicationPasswordPresenter* presenter() const { return _presenter; }
  EditableFieldWidget* passwordField() const { return _password; }
  EditableFieldWidget* passwordCopyField() const { return _passwordCopy; }
  QPushButton* setButton() const { return _button; }

 protected:
  void draw() override;

 private:
  void refresh();

  SetApplicationPasswordPresenter* _presenter;
  EditableFieldWidget* _password;
  EditableFieldWidget* _passwordCopy;
  QPushButton* _button;
  CircularProgress* _progress;
};

// One password field of the setup pages: obscured with its toggle, at most 128 characters,
// centred, empty allowed, autofocus.
EditableFieldWidget* setupPasswordField(const QString& hint, std::function<void(QString)> changed,
                                        std::function<void(QString)> submitted = {});

}  // namespace mervo
