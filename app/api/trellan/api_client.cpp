/*
 * Sends HTTP requests through Qt and turns each reply into an ApiResponse or an ApiException. A
 * send builds a request from an address and a header list, starts it and passes the reply to
 * awaitReply, which owns it from then on, applies the time bound and collects status, headers and
 * body. An error status such as 404 is an ordinary response here; getJson alone turns it into an
 * exception. Headers are built anew for a send, so a changed login token takes effect with the
 * next request.
 */
#include "api/trellan/api_client.h"

#include "api/trellan/trellan_login.h"
#include "functions/clock.h"
#include "functions/trusted_roots.h"
#include "model/trellan/trellan_errors.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <qcoro/qcoronetworkreply.h>

namespace mervo::trellan {
namespace {

// Empty until setUserAgentSource installs a function; until then headers() leaves User-Agent out.
std::function<QString()>& userAgentSource() {
  static std::function<QString()> source;
  return source;
}

// The waiting coroutine can be resumed from the reply's own finished signal, where deleting the
// reply at once would destroy an object still in use. Deletion is therefore left to the event
// loop.
struct DeleteLater {
  void operator()(QObject* object) const {
    if (object) object->deleteLater();
  }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, DeleteLater>;

// The comparison is case-sensitive, so callers pass the verb already trimmed and in upper case.
bool isSupportedMethod(const QString& method) {
  static const QStringList methods = {QStringLiteral("GET"), QStringLiteral("DELETE"),
                                      QStringLiteral("POST"), QStringLiteral("PUT"),
                                      QStringLiteral("PATCH")};
  return methods.contains(method);
}

QNetworkRequest makeRequest(const QUrl& url, const HttpHeaders& headers, const QString& method) {
  QNetworkRequest request(url);
  // setRawHeader replaces an earlier value of the same name, so the last of two equal names in the
  // list wins.
  for (const auto& [name, value] : headers) request.setRawHeader(name.toUtf8(), value.toUtf8());
  // Writes must see 301/302/307/308 themselves (the idea PUT falls back on them); reads follow
  // only redirects that keep the origin, so the token never goes to another host.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       method == QLatin1String("GET") ? QNetworkRequest::SameOriginRedirectPolicy
                                                      : QNetworkRequest::ManualRedirectPolicy);
  return request;
}

// Whole seconds, rounded down: 15000 ms gives "timeout after 15s", 1500 ms gives "1s".
QString timeoutMessage(std::chrono::milliseconds timeout) {
  return QStringLiteral("timeout after %1s").arg(timeout.count() / 1000);
}

// Waits for the reply under the bound (only up to the response head when `untilHead`) and turns
// it into a response, or a failure into an ApiException.
QCoro::Task<ApiResponse> awaitReply(ReplyPtr reply, QUrl url, QString method,
                                    std::chrono::milliseconds timeout, bool untilHead) {
  QNetworkReply* raw = reply.get();
  bool timedOut = false;
  auto timer = Clock::instance().createTimer();
  // abort() makes the reply finish, which ends the wait below. The flag is set first because
  // finishing can resume this coroutine before abort() returns.
  timer->start(timeout, [raw, &timedOut] {
    timedOut = true;
    raw->abort();
  });
  QMetaObject::Connection headArrived;
  if (untilHead) {
    // Once the response head is in, the timer stops and the body may take as long as it needs.
    headArrived = QObject::connect(raw, &QNetworkReply::metaDataChanged, raw,
                                   [t = timer.get()] { t->stop(); });
  }
  if (!raw->isFinished()) {
    // Named locals: the wrapper must outlive the wait, and g++ 12 mishandles awaited temporaries.
    auto wrapper = qCoro(raw);
    auto finished = wrapper.waitForFinished();
    co_await finished;
  }
  // The connection's lambda holds a bare pointer to the timer, so it must go before the timer
  // does. Without `untilHead` the connection is empty and this does nothing.
  QObject::disconnect(headArrived);
  timer.reset();

  // Tested before the status: a reply aborted in the middle of its body already has a status and
  // would otherwise pass as a complete answer.
  if (timedOut) {
    throw ApiException(url, method, 0, timeoutMessage(timeout),
                       QStringLiteral("no answer within %1 s").arg(timeout.count() / 1000));
  }
  const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // Qt sets no status when no HTTP answer arrived, for example on a refused connection. A 404 also
  // counts as an error in Qt but has a status, so it goes on as a response.
  if (!status.isValid()) {
    throw ApiException(url, method, 0, QStringLiteral("request failed"), raw->errorString());
  }
  ApiResponse response{.uri = url, .method = method, .statusCode = status.toInt()};
  for (const auto& [name, value] : raw->rawHeaderPairs()) {
    // header() searches for the exact key, so lookups depend on this lower-casing.
    const QString key = QString::fromLatin1(name).toLower();
    const QString text = QString::fromLatin1(value);
    auto it = response.headers.find(key);
    if (it == response.headers.end()) {
      response.headers.insert(key, text);
    } else {
      *it += QLatin1Char(',') + text;
    }
  }
  response.bodyBytes = raw->readAll();
  co_return response;
}

// Quotes and line breaks in a file name would break the part's header.
QString encodedFileName(QString name) {
  return name.replace(QLatin1Char('"'), QStringLiteral("%22"))
      .replace(QLatin1Char('\r'), QStringLiteral("%0D"))
      .replace(QLatin1Char('\n'), QStringLiteral("%0A"));
}

}  // namespace

// ---- ApiException

ApiException::ApiException(QUrl uri, QString method, int statusCode, QString message,
                           std::optional<QString> body)
    : _uri(std::move(uri)),
      _method(std::move(method)),
      _statusCode(statusCode),
      _message(std::move(message)),
      _body(std::move(body)),
      _what(toString().toUtf8()) {}

// The constructor calls this to fill _what, so it may use only members declared before _what. A
// timeout reads "GET", the address, then " -> 0: timeout after 15s; body: no answer within 15 s".
QString ApiException::toString() const {
  QString text = _method + QLatin1Char(' ') + _uri.toString(QUrl::FullyEncoded) +
                 QStringLiteral(" -> ") + QString::number(_statusCode) + QStringLiteral(": ") +
                 _message;
  if (_body && !_body->isEmpty()) text += QStringLiteral("; body: ") + *_body;
  return text;
}

// ---- ApiResponse

std::optional<QString> ApiResponse::header(const QString& lowerCaseName) const {
  const auto it = headers.find(lowerCaseName);
  if (it == headers.end()) return std::nullopt;
  return *it;
}

QString ApiResponse::bodyText() const {
  return QString::fromUtf8(bodyBytes);
}

QString ApiResponse::snippet(int n) const {
  const QString text = bodyText();
  if (text.size() <= n) return text;
  qsizetype cut = n;
  // For "ab" followed by an emoji (4 code units) and n = 3, the unit at index 2 is a high
  // surrogate, so the cut moves back to 2 and "ab" remains. The test for cut > 0 keeps n = 0 from
  // reading before the text.
  if (cut > 0 && text[cut - 1].isHighSurrogate()) --cut;
  return text.left(cut);
}

Json ApiResponse::decodeJson() const {
  try {
    return parseJson(bodyText());
  } catch (const JsonParseError& e) {
    throw TrellanFormatError(e.message());
  }
}

ApiException ApiResponse::toException(const QString& message) const {
  return ApiException(uri, method, statusCode, message, snippet(600));
}

// ---- MultipartFilePart

MultipartFilePart MultipartFilePart::fromPath(const QString& field, const QString& path,
                                              const QString& fileName, const QString& contentType) {
  // Opening here reports an unreadable file before any request starts. Copies of the part share
  // this one open file and its read position.
  auto file = std::make_shared<QFile>(path);
  if (!file->open(QIODevice::ReadOnly)) {
    throw TrellanFileError(QStringLiteral("Cannot open file \"") + path + QStringLiteral("\": ") +
                           file->errorString());
  }
  return MultipartFilePart{.field = field,
                           .fileName = fileName,
                           .contentType = contentType,
                           .length = file->size(),
                           .file = std::move(file)};
}

// ---- ApiClient

ApiClient::ApiClient(QNetworkAccessManager* http, QUrl baseUri, const Logger* log,
                     std::chrono::milliseconds timeout)
    : _http(http), _baseUri(std::move(baseUri)), _log(log), _timeout(timeout) {}

// A token of blanks only becomes an empty string, which headers() treats like no token.
void ApiClient::setAuthToken(std::optional<QString> token) {
  _authToken = token ? std::optional<QString>(token->trimmed()) : std::nullopt;
}

QUrl ApiClient::resolve(const QString& path) const {
  QUrl url = _baseUri;
  // setPath takes the text as decoded, so a "?" in it is encoded as part of the path and starts no
  // query. With a host in the base, the path must begin with "/" or the address becomes invalid.
  url.setPath(path);
  return url;
}

HttpHeaders ApiClient::headers(bool jsonContentType) const {
  HttpHeaders out;
  out.append({QStringLiteral("Accept"), QStringLiteral("application/json")});
  if (const auto& source = userAgentSource()) {
    out.append({QStringLiteral("User-Agent"), source()});
  }
  std::optional<QString> token = trellanLogin().loginToken();
  // An empty login token counts as absent, so the client's own token steps in.
  if (!token || token->isEmpty()) token = _authToken;
  if (token && !token->isEmpty()) {
    out.append({QStringLiteral("Authorization"), QStringLiteral("Token ") + *token});
  }
  if (jsonContentType) {
    out.append({QStringLiteral("Content-Type"), QStringLiteral("application/json; charset=utf-8")});
  }
  return out;
}

QCoro::Task<ApiResponse> ApiClient::sendJson(QString method, QString path, std::optional<Json> body,
                                             std::optional<HttpHeaders> overrideHeaders) {
  const QUrl url = resolve(path);
  const QString verb = method.trimmed().toUpper();
  if (!isSupportedMethod(verb)) {
    throw ApiException(
        url, verb, 0, QStringLiteral("request failed"),
        QStringLiteral("Invalid argument (method): Unsupported HTTP method: ") + method);
  }
  // Override headers replace the whole standard list, so Authorization and Content-Type are sent
  // only if the caller put them in.
  const HttpHeaders requestHeaders = overrideHeaders ? *overrideHeaders : headers(body.has_value());
  const QNetworkRequest request = makeRequest(url, requestHeaders, verb);
  const QByteArray payload = body ? toJsonBytes(*body) : QByteArray();
  ReplyPtr reply;
  // Each sender calls this before handing its request to Qt; a new sender must do the same.
  waitForTrustedRoots();
  if (verb == QLatin1String("GET")) {
    reply.reset(_http->get(request));
  } else if (verb == QLatin1String("DELETE")) {
    reply.reset(_http->deleteResource(request));
  } else if (verb == QLatin1String("POST")) {
    reply.reset(_http->post(request, payload));
  } else if (verb == QLatin1String("PUT")) {
    reply.reset(_http->put(request, payload));
  } else {
    // Only PATCH gets here, since other verbs were handled above or refused by isSupportedMethod.
    reply.reset(_http->sendCustomRequest(request, verb.toLatin1(), payload));
  }
  auto waiting = awaitReply(std::move(reply), url, verb, _timeout, false);
  co_return co_await waiting;
}

QCoro::Task<Json> ApiClient::getJson(QString path) {
  // Copied before the wait, so nothing after it reads the client's members.
  const Logger* log = _log;
  const QString verb = QStringLiteral("GET");
  auto sending = sendJson(verb, std::move(path));
  const ApiResponse response = co_await sending;
  if (!response.isSuccess()) {
    throw ApiException(response.uri, response.method, response.statusCode,
                       QStringLiteral("request failed"), response.snippet(400));
  }
  // A decode failure is only logged in the handler; control then leaves the try block and reaches
  // the "invalid json" exception below.
  try {
    co_return response.decodeJson();
  } catch (const TrellanFormatError& e) {
    if (log) {
      log->fine(QStringLiteral("JSON decode failed for ") + response.uri.toString() +
                QStringLiteral(": ") + e.message());
    }
  }
  throw ApiException(response.uri, response.method, response.statusCode,
                     QStringLiteral("invalid json"), response.snippet(400));
}

QCoro::Task<ApiResponse> ApiClient::sendMultipart(QString path,
                                                  std::vector<MultipartFilePart> parts,
                                                  QString method) {
  const QString verb = method.trimmed().toUpper();
  // Unlike sendJson, this refuses GET alone; other verbs outside POST and PUT go out as custom
  // requests.
  if (verb == QLatin1String("GET"))
    throw TrellanArgumentError(QStringLiteral("Multipart GET not supported"));
  const QUrl url = resolve(path);
  auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
  for (const MultipartFilePart& part : parts) {
    QHttpPart http;
    // Both values must go into one arg() call. With chained calls, a "%22" left by encodedFileName
    // in the first value could be taken for a placeholder by the second.
    http.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"")
                       .arg(encodedFileName(part.field), encodedFileName(part.fileName)));
    http.setHeader(QNetworkRequest::ContentTypeHeader, part.contentType);
    // The part does not take ownership of the file; Qt reads from it while sending.
    http.setBodyDevice(part.file.get());
    multipart->append(http);
  }
  // No Content-Type is set here because Qt writes the multipart one itself, with the boundary it
  // generated.
  const QNetworkRequest request = makeRequest(url, headers(false), verb);
  ReplyPtr reply;
  waitForTrustedRoots();
  if (verb == QLatin1String("POST")) {
    reply.reset(_http->post(request, multipart));
  } else if (verb == QLatin1String("PUT")) {
    reply.reset(_http->put(request, multipart));
  } else {
    reply.reset(_http->sendCustomRequest(request, verb.toLatin1(), multipart));
  }
  // The reply now owns the multipart object, so both are deleted together.
  multipart->setParent(reply.get());
  // The files stay open until the request is done.
  const std::vector<MultipartFilePart> keepOpen = std::move(parts);
  // The bound includes the upload: with 15 s, a file still being sent after that time is aborted,
  // however much has gone out.
  auto waiting = awaitReply(std::move(reply), url, verb, _timeout, true);
  co_return co_await waiting;
}

// Neither the base address nor the standard headers are used, so a token is sent only if the
// caller includes it. The response's uri stays the requested address even after a followed
// redirect.
QCoro::Task<ApiResponse> ApiClient::getAbsolute(QUrl url, HttpHeaders headers) {
  const QString verb = QStringLiteral("GET");
  waitForTrustedRoots();
  ReplyPtr reply(_http->get(makeRequest(url, headers, verb)));
  auto waiting = awaitReply(std::move(reply), url, verb, _timeout, false);
  co_return co_await waiting;
}

void ApiClient::setUserAgentSource(std::function<QString()> source) {
  userAgentSource() = std::move(source);
}

QNetworkAccessManager& trellanNetworkManager() {
  static QPointer<QNetworkAccessManager> manager;
  // The QPointer turns null when the application object deletes its manager, so a later call makes
  // a new one instead of returning a dangling reference.
  if (!manager) manager = new QNetworkAccessManager(QCoreApplication::instance());
  return *manager;
}

}  // namespace mervo::trellan
