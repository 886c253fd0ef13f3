/*
 * Runs one call as a web page in a window of its own. startCall checks the account, the call
 * configuration, the data directory, the server address and the window factory in turn, and
 * returns without a window at the first that fails. The window's callback leads to windowClosed,
 * which tells the delegate of the end. _closeReported keeps that to one report per opened window,
 * and the destructor sets it to stay silent.
 */
#include "model/jitsicall_desktop.h"

#include "functions/logger.h"

#include "model/model_files.h"
#include "model/model_services.h"

#include <QDir>

namespace mervo {

namespace {

const Logger jitsicallDesktopLogger(QStringLiteral("DesktopJitsiCall"));

// Escapes the characters that separate query parts: "a&b" becomes "a%26b", so a room name or
// password cannot end its own parameter or add another.
QString encoded(const QString& value) {
  return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// scheme, host and port, with the scheme's default port filled in.
struct Origin {
  QString scheme;
  QString host;
  int port = -1;
  bool operator==(const Origin&) const = default;
};

Origin originOf(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return {scheme, url.host().toLower(), url.port(scheme == QLatin1String("https") ? 443 : 80)};
}

}  // namespace

JitsiCall::JitsiCall(QString room, QString password, QString server, QString title,
                     JitsiCallDelegate* delegate)
    : room(std::move(room)),
      password(std::move(password)),
      server(std::move(server)),
      title(std::move(title)),
      delegate(delegate) {}

DesktopJitsiCall::DesktopJitsiCall(QString room, QString password, QString server, QString title,
                                   JitsiCallDelegate* delegate,
                                   std::shared_ptr<CallWindowFactory> windows)
    : JitsiCall(std::move(room), std::move(password), std::move(server), std::move(title),
                delegate),
      _windows(std::move(windows)) {}

DesktopJitsiCall::~DesktopJitsiCall() {
  // The owner is going away: close without telling it.
  _closeReported = true;
  // The flag must be set before this, since closing may call windowClosed, which would otherwise
  // reach the delegate.
  if (auto window = std::move(_window)) window->close();
}

QString DesktopJitsiCall::conferenceAddress(const QString& server, const QString& appName,
                                            const QString& room, const QString& password,
                                            const QString& displayName, const QString& accountId) {
  return server + QStringLiteral("/mervodesktop.html?isGroupCall=0&appName=") + encoded(appName) +
         QStringLiteral("&room=") + encoded(room) + QStringLiteral("&password=") +
         encoded(password) + QStringLiteral("&displayName=") + encoded(displayName) +
         QStringLiteral("&mervoID=") + encoded(accountId);
}

QCoro::Task<> DesktopJitsiCall::startCall() {
  const auto account = currentAccount();
  if (!account) {
    jitsicallDesktopLogger.warning(QStringLiteral("startCall: No account data!"));
    co_return;
  }
  const auto& configuration = modelServices().configuration;
  // Three outcomes: no value when the configuration or its setting is missing, else true or false.
  // The first two checks below keep "unknown" and "switched off" apart in the log.
  const auto enabled = configuration ? configuration->avCallEnabled() : std::nullopt;
  if (!enabled) {
    jitsicallDesktopLogger.warning(QStringLiteral("startCall: AVC config == null"));
    co_return;
  }
  if (!*enabled) {
    jitsicallDesktopLogger.warning(QStringLiteral("startCall: AVC not enabled"));
    co_return;
  }
  const auto& directories = modelServices().directories;
  const auto userData =
      directories ? directories->userDataDirectory(account->guid()) : std::nullopt;
  if (!userData) co_return;

  // The address carries the room password: it goes only over TLS and is never logged.
  const QUrl serverUrl(server, QUrl::StrictMode);
  if (!serverUrl.isValid() ||
      serverUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
      serverUrl.host().isEmpty()) {
    jitsicallDesktopLogger.warning(
        QStringLiteral("startCall: call server is not an https address"));
    co_return;
  }
  if (!_windows) {
    jitsicallDesktopLogger.warning(QStringLiteral("startCall: no web view available"));
    co_return;
  }
  // Both rules below capture this by value, because the window asks them after startCall has ended
  // and its locals are gone.
  const Origin serverOrigin = originOf(serverUrl);

  CallWindowRequest request;
  request.title = title;
  request.applicationName = clientEnvironment().appName();
  request.address = conferenceAddress(server, request.applicationName, room, password,
                                      account->strippedDisplayNickname(), account->accountId());
  request.storagePath = modelfs::joinPath(*userData, QStringLiteral("callview"));
  // Both conditions must hold: a feature classed as other is refused even to the call server, and
  // a known one is refused to a page from elsewhere.
  request.allowFeature = [serverOrigin](const QUrl& origin, CallWindowFeature feature) {
    return feature != CallWindowFeature::other && originOf(origin) == serverOrigin;
  };
  // Embedded frames may load from any origin; the main frame must stay on the call server.
  request.allowNavigation = [serverOrigin](const QUrl& target, bool isMainFrame) {
    return !isMainFrame || originOf(target) == serverOrigin;
  };
  // Reset before opening, as an earlier call leaves it true and the end of this one would then go
  // unreported.
  _closeReported = false;
  _window = _windows->open(std::move(request), [this] { windowClosed(); });
}

QCoro::Task<> DesktopJitsiCall::hangUp() {
  // Moving the window out first leaves _window empty, so windowClosed, if called during close,
  // does not destroy the window being closed. Without a window nothing happens.
  if (auto window = std::move(_window)) window->close();
  co_return;
}

void DesktopJitsiCall::windowClosed() {
  if (_closeReported) return;
  _closeReported = true;
  _window.reset();
  jitsicallDesktopLogger.info(QStringLiteral("*********** Call completed ****************"));
  if (delegate) {
    // By now hasWindow() is false, so the delegate sees a finished call.
    delegate->onConferenceTerminated();
    delegate->onClosed();
  }
}

}  // namespace mervo
