// The data and storage page: automatic downloads by attachment kind, background downloads and
// the keeping times of attachments and files, each with its reset.
#pragma once

#include "functions/change_notifier.h"
#include "middleware/settings/settings_types.h"
#include "ui/settings/settings_page.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace mervo {

enum class DownloadKind { images, videos, documents };

class DataAndStorageSettings : public SettingsPage {
  Q_OBJECT

 public:
  explicit DataAndStorageSettings(QWidget* parent = nullptr);
  ~DataAndStorageSettings() override;

  // The choice dialog of a download row; stores the option chosen.
  QCoro::Task<> chooseAutoDownload(DownloadKind kind);

 protected:
  QString title() const override;
  void buildBody(QVBoxLayout* list) override;

 private:
  void _stateChanged();

  ChangeSubscription _listener;
};

}  // namespace mervo
