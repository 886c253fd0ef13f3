// The configuration screen's rules: fetch the client configuration again, explain a failure,
// offer a retry where one can help, and hand over to the account start-up on success.
#pragma once

#include "config/application_configuration.h"
#include "functions/change_notifier.h"
#include "ui/kernel/frame_scheduler.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace mervo {

class ConfigurationPresenter : public Presenter {
  Q_OBJECT

 public:
  enum class View { complete, error, retry, checking };

  using Updater = std::function<QCoro::Task<RetrieveConfigurationResult>(bool force)>;

  explicit ConfigurationPresenter(QObject* parent = nullptr);
  ~ConfigurationPresenter() override;

  void setUpdater(Updater updater) { _updater = std::move(updater); }
  void setConfigurationChanged(std::function<QCoro::Task<>()> changed) {
    _configurationChanged = std::move(changed);
  }

  // Of the last build.
  View view() const { return _view; }
  bool notAuthorized() const { return _notAuthorized; }
  bool illegalServer() const { return _illegalServer; }
  bool checking() const { return _checking; }
  int attempts() const { return _attempts; }

  void retry();
  void stateChanged();
  QCoro::Task<> _checkConfiguration();

 protected:
  void prepare() override;

 private:
  bool _notAuthorized = false;
  bool _retryOffered = false;
  bool _illegalServer = false;
  bool _checking = false;
  int _attempts = 0;
  View _view = View::checking;
  Updater _updater;
  std::function<QCoro::Task<>()> _configurationChanged;
  ChangeSubscription _stateListener;
};

}  // namespace mervo
