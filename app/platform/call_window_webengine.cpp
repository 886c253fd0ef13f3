// The call window on Qt WebEngine; built only with MERVO_WEBENGINE.
#include "platform/call_window.h"

#include <QCloseEvent>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace mervo {

namespace {

CallWindowFeature featureOf(QWebEnginePage::Feature feature) {
  switch (feature) {
    case QWebEnginePage::MediaAudioCapture:
      return CallWindowFeature::microphone;
    case QWebEnginePage::MediaVideoCapture:
      return CallWindowFeature::camera;
    case QWebEnginePage::MediaAudioVideoCapture:
      return CallWindowFeature::cameraAndMicrophone;
    // Screen capture, geolocation and the like all become other, so the opener cannot tell them
    // apart.
    default:
      return CallWindowFeature::other;
  }
}

// Puts each permission request and navigation to the opener's callbacks. A callback that is not
// set counts as a refusal.
class CallPage : public QWebEnginePage {
 public:
  // The page keeps its own copy of the policy: it may outlive the window's handle.
  CallPage(QWebEngineProfile* profile, const CallWindowRequest& request, QObject* parent)
      : QWebEnginePage(profile, parent),
        _allowFeature(request.allowFeature),
        _allowNavigation(request.allowNavigation) {
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, QWebEnginePage::Feature feature) {
              const bool allowed = _allowFeature && _allowFeature(origin, featureOf(feature));
              setFeaturePermission(origin, feature,
                                   allowed ? QWebEnginePage::PermissionGrantedByUser
                                           : QWebEnginePage::PermissionDeniedByUser);
            });
  }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    return _allowNavigation && _allowNavigation(url, isMainFrame);
  }

 private:
  std::function<bool(const QUrl&, CallWindowFeature)> _allowFeature;
  std::function<bool(const QUrl&, bool)> _allowNavigation;
};

// The widget of an open window, which outlives or predeceases its handle freely: it owns page and
// profile and reports its closing through closed.
class CallView : public QWebEngineView {
 public:
  std::function<void()> closed;
  bool closing = false;
  QPointer<QWebEnginePage> ownPage;

  // The page must go before its profile, which is a child of this view as well.
  ~CallView() override { delete ownPage.data(); }

 protected:
  void closeEvent(QCloseEvent* event) override {
    // Set before the callback, which may destroy the handle: the handle's destructor then sees it
    // and does not close the view a second time.
    closing = true;
    QWebEngineView::closeEvent(event);
    // Emptied before the call, so a further close event does not report again.
    if (auto callback = std::exchange(closed, nullptr)) callback();
  }
};

class WebEngineCallWindow : public CallWindow {
 public:
  WebEngineCallWindow(CallWindowRequest request, std::function<void()> onClosed)
      : _request(std::move(request)) {
    auto* view = new CallView;
    // Closing deletes the view; the handle never does so itself.
    view->setAttribute(Qt::WA_DeleteOnClose);
    // Without a storage path the profile is off the record and keeps its data in memory; a named
    // one can store it on disk.
    auto* profile = _request.storagePath.isEmpty()
                        ? new QWebEngineProfile(view)
                        : new QWebEngineProfile(QStringLiteral("call"), view);
    if (!_request.storagePath.isEmpty()) profile->setPersistentStoragePath(_request.storagePath);
    profile->setHttpUserAgent(profile->httpUserAgent() + QLatin1Char(' ') +
                              _request.applicationName);
    view->ownPage = new CallPage(profile, _request, view);
    view->setPage(view->ownPage);
    view->closed = std::move(onClosed);
    view->setWindowTitle(_request.title);
    view->resize(_request.width, _request.height);
    // The address is already encoded, so it is parsed as it stands. Strict mode turns a malformed
    // one into an invalid URL instead of repairing it.
    view->setUrl(QUrl::fromEncoded(_request.address.toUtf8(), QUrl::StrictMode));
    view->show();
    _view = view;
  }

  ~WebEngineCallWindow() override {
    if (_view && !_view->closing) {
      // Dropping the handle closes the window without a report, unlike close(), which goes through
      // closeEvent with the callback still set.
      _view->closed = nullptr;
      _view->close();
    }
  }

  void close() override {
    if (_view) _view->close();
  }

 private:
  CallWindowRequest _request;
  // Becomes null by itself once the closed view is deleted, so the handle can be used or destroyed
  // after that.
  QPointer<CallView> _view;
};

class WebEngineCallWindowFactory : public CallWindowFactory {
 public:
  std::unique_ptr<CallWindow> open(CallWindowRequest request,
                                   std::function<void()> onClosed) override {
    return std::make_unique<WebEngineCallWindow>(std::move(request), std::move(onClosed));
  }
};

}  // namespace

std::shared_ptr<CallWindowFactory> createWebEngineCallWindowFactory() {
  return std::make_shared<WebEngineCallWindowFactory>();
}

}  // namespace mervo
