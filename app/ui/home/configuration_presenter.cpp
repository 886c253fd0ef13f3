#include "ui/home/configuration_presenter.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "state/application_state.h"
#include "ui/widgets/alert_dialog.h"

#include <QPointer>

namespace mervo {

namespace {
const Logger configurationWidgetLogger("ConfigurationWidget");

QCoro::Task<RetrieveConfigurationResult> updateFromServer(bool force) {
  co_return co_await ApplicationConfiguration::instance().updateConfiguration(force);
}

QCoro::Task<> configurationArrived() {
  co_await ApplicationState::instance().applicationConfigurationChanged();
}

void configurationAlert(const QString& message) {
  const auto s = l10n::S::current();
  runDetached(showAlertDialog(s->dismiss(), message, nullptr, s->configurationError()),
              QStringLiteral("configurationError"));
}
}  // namespace

ConfigurationPresenter::ConfigurationPresenter(QObject* parent)
    : Presenter(parent), _updater(&updateFromServer), _configurationChanged(&configurationArrived) {
  configurationWidgetLogger.fine(QStringLiteral("initState: called."));
  _stateListener.listen(&ApplicationState::instance(), [this] { stateChanged(); });
}

ConfigurationPresenter::~ConfigurationPresenter() {
  _stateListener.stop();
}

void ConfigurationPresenter::prepare() {
  if (ApplicationConfiguration::instance().configurationComplete()) {
    _view = View::complete;
  } else if (_notAuthorized || _illegalServer) {
    _view = View::error;
  } else if (_retryOffered) {
    _retryOffered = false;
    _view = View::retry;
  } else {
    // A redraw while an attempt runs starts no second one.
    if (!_checking) runDetached(_checkConfiguration(), QStringLiteral("_checkConfiguration"));
    _view = View::checking;
  }
}

void ConfigurationPresenter::retry() {
  _notAuthorized = false;
  _retryOffered = false;
  stateChanged();
}

void ConfigurationPresenter::stateChanged() {
  configurationWidgetLogger.fine(QStringLiteral("----------==========> stateChanged for ") +
                                 QString::number(reinterpret_cast<quintptr>(this), 16) +
                                 QStringLiteral("!"));
  redraw();
}

QCoro::Task<> ConfigurationPresenter::_checkConfiguration() {
  QPointer<ConfigurationPresenter> self(this);
  _checking = true;
  ++_attempts;
  configurationWidgetLogger.fine(QStringLiteral("_checkConfiguration: Called"));
  const Updater updater = _updater;
  const std::function<QCoro::Task<>()> changed = _configurationChanged;
  const RetrieveConfigurationResult result = co_await updater(true);
  if (!self) co_return;
  const auto s = l10n::S::current();
  switch (result) {
    case RetrieveConfigurationResult::unauthorized:
      _notAuthorized = true;
      configurationAlert(s->configurationErrorApplicationNotAuthorized());
      break;
    case RetrieveConfigurationResult::grpcError:
      configurationAlert(s->configurationErrorGrpcError());
      _notAuthorized = false;
      _retryOffered = true;
      break;
    case RetrieveConfigurationResult::illegalServer:
      configurationAlert(s->configurationErrorIllegalServer());
      _notAuthorized = false;
      _retryOffered = false;
      _illegalServer = true;
      break;
    case RetrieveConfigurationResult::notNeeded:
    case RetrieveConfigurationResult::success:
      co_await changed();
      break;
    case RetrieveConfigurationResult::unspecified:
      break;
  }
  // The flags take effect at the next build.
  if (self) _checking = false;
}

}  // namespace mervo
