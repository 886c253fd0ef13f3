// The settings' page for a new application password.
#pragma once

#include "ui/setup/change_desktop_password_presenter.h"
#include "ui/setup/setup_page.h"

class QLabel;
class QPushButton;

namespace mervo {

class CircularProgress;
class EditableFieldWidget;

// The presenter owns the rules and the entered texts; this class owns the widgets and mirrors the
// presenter's state in them.
class ChangeDesktopPasswordWidget : public SetupPage {
  Q_OBJECT

 public:
  explicit ChangeDesktopPasswordWidget(std::shared_ptr<DesktopPasswordStore> store = {},
                                       QWidget* parent = nullptr);
  ChangeDesktopPasswordPresenter* presenter() const { return _presenter; }
  EditableFieldWidget* oldPasswordField() const { return _old; }
  EditableFieldWidget* newPasswordField() const { return _new; }
  EditableFieldWidget* newPasswordCopyField() const { return _copy; }
  QPushButton* verifyButton() const { return _verify; }
  QPushButton* setButton() const { return _set; }
  QLabel* wrongPasswordText() const { return _wrong; }
  QLabel* mismatchText() const { return _mismatch; }
  // Set password: the result's dialog, whose Dismiss closes the page.
  QCoro::Task<> setNewPassword();

 protected:
  // Lays out the widgets of the current stage and ends with refresh().
  void draw() override;

 private:
  // Sets visibility and enabled state only; it expects draw() to have laid out the same stage.
  void refresh();

  ChangeDesktopPasswordPresenter* _presenter;
  EditableFieldWidget* _old;
  EditableFieldWidget* _new;
  EditableFieldWidget* _copy;
  QPushButton* _verify;
  QPushButton* _set;
  CircularProgress* _progress;
  QLabel* _wrong;
  QLabel* _mismatch;
  // The stage last laid out, false for the current password and true for the new one; compared at
  // each rebuild to choose between draw() and refresh().
  bool _drawnVerified = false;
};

}  // namespace mervo
