// The restore branch: the archive and the new device's name, the backup password, and the run
// of the five restore jobs.
#pragma once

#include "ui/setup/job_run_page.h"
#include "ui/setup/restore_from_backup_presenter.h"
#include "ui/setup/setup_page.h"

namespace mervo {

class EditableFieldWidget;

// Device name and archive path live in the presenter; the page itself keeps the input field and
// draws again on the presenter's `rebuilt` signal.
class RestoreFromBackupWidget : public SetupPage {
  Q_OBJECT

 public:
  explicit RestoreFromBackupWidget(QWidget* parent = nullptr);
  RestoreFromBackupPresenter* presenter() const { return _presenter; }
  EditableFieldWidget* deviceNameField() const { return _deviceName; }

 protected:
  void draw() override;

 private:
  QWidget* _restoreButton();

  // A child of the page, so Qt deletes it together with the page.
  RestoreFromBackupPresenter* _presenter;
  EditableFieldWidget* _deviceName;
};

// Works without a presenter: file and name come in through the constructor, and _onNext() passes
// them on unchanged with the password.
class EnterBackupPasswordWidget : public SetupPage {
  Q_OBJECT

 public:
  EnterBackupPasswordWidget(QString backupFile, QString newDeviceName, QWidget* parent = nullptr);
  EditableFieldWidget* passwordField() const { return _field; }
  const QString& password() const { return _password; }
  void _onNext();

 protected:
  void draw() override;

 private:
  QString _backupFile;
  QString _newDeviceName;
  // Holds the field's latest text; empty until the first edit.
  QString _password;
  EditableFieldWidget* _field;
};

// The page pushed by EnterBackupPasswordWidget::_onNext() leaves `operations` empty, and the
// presenter receives it that way.
class DoRestoreWidget : public JobRunPage {
  Q_OBJECT

 public:
  DoRestoreWidget(QString backupFile, QString newDeviceName, QString backupPassword,
                  std::shared_ptr<RestoreOperations> operations = {}, QWidget* parent = nullptr);
  DoRestorePresenter* presenter() const { return _presenter; }

 protected:
  void draw() override;

 private:
  DoRestorePresenter* _presenter;
};

}  // namespace mervo
