// The HTTP layer between the module's service and its REST server: one request per call
// against the configured server, the standard headers and the login token, a 15-s bound, and
// every transport failure as an ApiException. Statuses are the caller's to judge (except in
// getJson). All JSON exchanged is UTF-8.
#pragma once

#include "functions/json.h"
#include "functions/logger.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFile;
class QNetworkAccessManager;

namespace mervo::trellan {

// Request headers in the order they are set.
using HttpHeaders = QList<QPair<QString, QString>>;

// The module's one request error. Its text form is shown by the module's screens.
class ApiException : public std::exception {
 public:
  ApiException(QUrl uri, QString method, int statusCode, QString message,
               std::optional<QString> body);

  const QUrl& uri() const { return _uri; }
  const QString& method() const { return _method; }
  int statusCode() const { return _statusCode; }  // 0 when no answer arrived
  const QString& message() const { return _message; }
  // An excerpt of the answer, or the underlying error's text.
  const std::optional<QString>& body() const { return _body; }

  // Method, blank, address, " -> ", status, ": ", message, and "; body: " with a non-empty body.
  QString toString() const;
  const char* what() const noexcept override { return _what.constData(); }

 private:
  QUrl _uri;
  QString _method;
  int _statusCode;
  QString _message;
  std::optional<QString> _body;
  QByteArray _what;
};

struct ApiResponse {
  QUrl uri;
  QString method;  // upper case
  int statusCode = 0;
  QMap<QString, QString> headers;  // names in lower case, repeats joined with ","
  QByteArray bodyBytes;

  bool isSuccess() const { return statusCode >= 200 && statusCode <= 299; }
  std::optional<QString> header(const QString& lowerCaseName) const;
  // UTF-8, malformed sequences replaced.
  QString bodyText() const;
  // The first n UTF-16 code units of bodyText; a cut inside a surrogate pair ends before it.
  QString snippet(int n) const;
  // bodyText parsed as JSON; TrellanFormatError when it is not JSON.
  Json decodeJson() const;
  // Built, not thrown: this answer with the message and 600 characters of the body.
  ApiException toException(const QString& message = QStringLiteral("request failed")) const;
};

// One file of a multipart request, opened when the part is made.
struct MultipartFilePart {
  QString field;
  QString fileName;
  QString contentType;
  qint64 length = 0;
  std::shared_ptr<QFile> file;

  // TrellanFileError when the file cannot be opened for reading.
  static MultipartFilePart fromPath(const QString& field, const QString& path,
                                    const QString& fileName, const QString& contentType);
};

class ApiClient {
 public:
  static constexpr std::chrono::seconds kTimeout{15};

  // `http` and `log` must outlive the client.
  ApiClient(QNetworkAccessManager* http, QUrl baseUri, const Logger* log,
            std::chrono::milliseconds timeout = kTimeout);

  const QUrl& baseUri() const { return _baseUri; }
  std::chrono::milliseconds timeout() const { return _timeout; }
  const std::optional<QString>& authToken() const { return _authToken; }
  // Trimmed; absent stays absent.
  void setAuthToken(std::optional<QString> token);

  // The base address with its path replaced; its query and fragment stay.
  QUrl resolve(const QString& path) const;
  // Accept, User-Agent, Authorization when a token is held (the login's, else the client's),
  // and the JSON content type when asked for. A fresh list on every call.
  HttpHeaders headers(bool jsonContentType = false) const;

  // GET and DELETE send no body; POST, PUT and PATCH the body's JSON text. Every status is
  // returned; only ApiException is thrown ("timeout after 15s" or "request failed", status 0).
  QCoro::Task<ApiResponse> sendJson(QString method, QString path,
                                    std::optional<Json> body = std::nullopt,
                                    std::optional<HttpHeaders> overrideHeaders = std::nullopt);
  // A GET whose status must be 2xx and whose body must be JSON; ApiException otherwise
  // ("request failed", "invalid json", 400 characters of the body).
  QCoro::Task<Json> getJson(QString path);
  // One multipart request with the parts in order; the bound covers the send and the response
  // head, the body is then read without bound. A multipart GET is refused (TrellanArgumentError)
  // before anything is sent.
  QCoro::Task<ApiResponse> sendMultipart(QString path, std::vector<MultipartFilePart> parts,
                                         QString method = QStringLiteral("POST"));
  // A GET of an absolute address with the given headers under the same bound and failures.
  QCoro::Task<ApiResponse> getAbsolute(QUrl url, HttpHeaders headers);

  // The User-Agent of every request (the application core installs its own).
  static void setUserAgentSource(std::function<QString()> source);

 private:
  QNetworkAccessManager* _http;
  QUrl _baseUri;
  const Logger* _log;
  std::chrono::milliseconds _timeout;
  std::optional<QString> _authToken;
};

// The process's one HTTP client for the module: connections are reused across service
// instances. Owned by the application object.
QNetworkAccessManager& trellanNetworkManager();

}  // namespace mervo::trellan
