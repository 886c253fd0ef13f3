// The diagnostics page: forgets remembered permission answers, repairs the contact index,
// compacts the database, rebuilds the file records and empties caches and logs, showing the
// sizes of the database, the caches and the logs.
#pragma once

#include "functions/change_notifier.h"
#include "ui/settings/settings_page.h"

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace mervo {

class DoctorWidget : public SettingsPage {
  Q_OBJECT

 public:
  static constexpr int kProgressSize = 24;
  static constexpr double kProgressStroke = 2;

  explicit DoctorWidget(QWidget* parent = nullptr);
  ~DoctorWidget() override;

  qint64 databaseSize() const { return _databaseSize; }
  qint64 cacheSize() const { return _cacheSize; }
  qint64 logSize() const { return _logSize; }
  bool isVacuuming() const { return _isVacuuming; }
  bool isDeduplicating() const { return _isDeduplicating; }

  void _refreshAllData();
  QCoro::Task<> _startDeduplicatePies();
  QCoro::Task<> _startVacuumDatabase();
  QCoro::Task<> _startImportingAttachmentFiles();
  void _clearCacheFolder();
  void _clearLogFolder();
  QCoro::Task<> _clearPermissionSetting(QString key);

 protected:
  QString title() const override;
  void buildBody(QVBoxLayout* list) override;
  void showEvent(QShowEvent* event) override;

 private:
  static QCoro::Task<> _collectDatabaseSize(QPointer<DoctorWidget> self);
  static QCoro::Task<> _collectCacheSizes(QPointer<DoctorWidget> self);
  static QCoro::Task<> _collectLogSizes(QPointer<DoctorWidget> self);
  // Stores a measured value only when it differs from the one shown, then refreshes.
  void storeMeasured(qint64 DoctorWidget::*field, qint64 value);
  void _refresh();
  QWidget* _infoWidget();
  QWidget* _permissionSettings();
  QWidget* _deduplicatePiesSetting();
  QWidget* _vacuumDatabaseSetting();
  QWidget* _importAttachmentFilesSetting();
  QWidget* _clearCachesSetting();
  // A card with one action that shows the progress circle while it runs.
  QWidget* runningActionCard(const QString& title, bool running,
                             QCoro::Task<> (DoctorWidget::*start)(), const QString& name,
                             const QString& caption, const QString& footer);
  QWidget* _clearLogsSetting();

  bool _isDeduplicating = false;
  bool _isVacuuming = false;
  bool _isImportingFiles = false;
  qint64 _databaseSize = 0;
  qint64 _cacheSize = 0;
  qint64 _logSize = 0;
  // A change arrived while the page was not shown; it is drawn when the page shows.
  bool _stale = false;
  std::vector<ChangeSubscription> _listeners;
};

}  // namespace mervo
