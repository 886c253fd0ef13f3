// The backup page: a full backup of the current account into one password-protected archive,
// the proposed random password, the archive's time and size, and its export.
#pragma once

#include "functions/change_notifier.h"
#include "ui/settings/maintenance_rules.h"
#include "ui/settings/settings_page.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QVBoxLayout;

namespace mervo {

class Backup;
class EditableFieldWidget;

class BackupRestoreSettings : public SettingsPage {
  Q_OBJECT

 public:
  static constexpr int kPasswordMaxLength = 128;

  explicit BackupRestoreSettings(QWidget* parent = nullptr);
  ~BackupRestoreSettings() override;

  // The password the next backup uses; none until the stored one has been read.
  std::optional<QString> password() const;
  bool isBackupRunning() const { return _isBackupRunning; }
  EditableFieldWidget* passwordField() const { return _field; }

  void _collectBackupData();
  QCoro::Task<> _initiateBackup();
  void _dicePassword();
  void _onPasswordEdited(const QString& text);
  void _toggleIncludeAttachments();
  void _stateChanged();
  // The rows below the password field, after taking the manager's running flag.
  void draw();

 protected:
  QString title() const override;
  void buildBody(QVBoxLayout* list) override;

 private:
  static QCoro::Task<> loadPassword(QPointer<BackupRestoreSettings> self);
  void listenTo(std::shared_ptr<Backup> backup);
  QWidget* _infoWidget();
  QWidget* _dicePasswordWidget();
  QWidget* _backupFileWidget();
  QWidget* _exportBackupWidget();

  std::optional<BackupLine> _line;
  std::optional<QString> _backupFile;
  std::optional<qint64> _backupDate;
  std::optional<qint64> _backupSize;
  bool _isBackupRunning = false;
  std::shared_ptr<Backup> _backup;
  ChangeSubscription _backupListener;
  EditableFieldWidget* _field = nullptr;
  QWidget* _rows = nullptr;
  QVBoxLayout* _rowsLayout = nullptr;
};

namespace backup_files {
// The file's last modification in microseconds since the epoch; none when it cannot be read.
std::optional<qint64> modifiedMicros(const QString& path);
}  // namespace backup_files

}  // namespace mervo
