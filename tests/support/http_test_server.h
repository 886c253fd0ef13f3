// A loopback HTTP/1.1 server for tests, on 127.0.0.1 with an ephemeral port, on the test's event
// loop. Each request is answered, in this order of precedence, by the next scripted answer, by
// the handler, or by the default answer (`status`, `contentType`, `body`). Every complete
// request is kept in the journal with its raw bytes.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <deque>
#include <functional>
#include <optional>

namespace mervo::test {

using HttpTestHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpTestRequest {
  QByteArray method;
  QByteArray target;  // path with query, as sent
  HttpTestHeaders headers;
  QByteArray body;   // de-chunked when sent in chunks
  quint16 port = 0;  // the listener that took it

  // The first header of that name (any case); nothing when absent.
  std::optional<QByteArray> header(const QByteArray& name) const;
  bool hasHeader(const QByteArray& name) const { return header(name).has_value(); }
  // The target without its query.
  QByteArray path() const;
};

struct HttpTestAnswer {
  enum class Mode {
    normal,
    noAnswer,  // read the request, never answer
    drop,      // close the connection without an answer
    holdBody,  // send the head at once, the body when the test releases it
  };

  int status = 200;
  QByteArray contentType = "application/json; charset=utf-8";  // empty: no Content-Type
  HttpTestHeaders headers;                                     // further headers, repeats allowed
  QByteArray body;
  Mode mode = Mode::normal;
  int delayMs = 0;  // real time before the answer goes out

  static HttpTestAnswer json(int status, QByteArray body) {
    HttpTestAnswer a;
    a.status = status;
    a.body = std::move(body);
    return a;
  }
  static HttpTestAnswer withMode(Mode mode) {
    HttpTestAnswer a;
    a.mode = mode;
    return a;
  }
};

class HttpTestServer : public QObject {
 public:
  // The default answer.
  int status = 200;
  QByteArray contentType = "application/json; charset=utf-8";
  QByteArray body;
  // The request line of every request ("GET /path HTTP/1.1").
  QList<QByteArray> requestLines;

  // Answers taken one per request, in order.
  std::deque<HttpTestAnswer> script;
  // Asked when the script is empty; nothing falls back to the default answer.
  std::function<std::optional<HttpTestAnswer>(const HttpTestRequest&)> handler;

  HttpTestServer();
  ~HttpTestServer() override;

  quint16 port() const { return _server.serverPort(); }
  QString baseUrl() const;
  const QList<HttpTestRequest>& journal() const { return _journal; }
  void clearJournal() { _journal.clear(); }
  // Connections the clients have not closed yet.
  int openConnections() const;
  // Sends the bodies of the answers held so far.
  void releaseHeldBodies();

 private:
  void onReadyRead(QTcpSocket* socket);
  void respond(QTcpSocket* socket, const HttpTestAnswer& answer);

  QTcpServer _server;
  QHash<QTcpSocket*, QByteArray> _buffer;
  QList<QPair<QPointer<QTcpSocket>, QByteArray>> _held;
  QList<HttpTestRequest> _journal;
};

}  // namespace mervo::test
