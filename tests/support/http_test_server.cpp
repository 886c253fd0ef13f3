/*
 * Accepts loopback connections, gathers the bytes of each socket until one whole request is there,
 * records it and sends back a scripted, computed or default answer. onReadyRead does the parsing
 * and choosing, and respond does the writing. Everything runs in slots on the event loop of the
 * thread that owns the server, so a test must keep that loop turning while it waits. An answer
 * that is sent in full ends its connection.
 */
#include "support/http_test_server.h"

#include <QHostAddress>
#include <QTimer>

#include <gtest/gtest.h>

namespace mervo::test {
namespace {

// A chunked body from `start`: the decoded bytes and where the message ends, or nothing while
// it is incomplete.
std::optional<std::pair<QByteArray, qsizetype>> dechunk(const QByteArray& data, qsizetype start) {
  // For "4\r\nWiki\r\n0\r\n\r\n" from 0, the size line ends at 1 and the data starts at 3; 9 bytes
  // are needed for chunk and line break. The zero chunk then ends the message, giving "Wiki" and
  // 14.
  QByteArray out;
  qsizetype at = start;
  for (;;) {
    const qsizetype lineEnd = data.indexOf("\r\n", at);
    if (lineEnd < 0) return std::nullopt;
    bool ok = false;
    // Sizes are hexadecimal, and anything after ';' is a chunk extension: "1a;x=y" means 26 bytes.
    const qsizetype size =
        data.mid(at, lineEnd - at).split(';').first().trimmed().toLongLong(&ok, 16);
    if (!ok) return std::nullopt;
    at = lineEnd + 2;
    if (size == 0) {
      const qsizetype end = data.indexOf("\r\n", at);  // no trailers are sent to us
      if (end < 0) return std::nullopt;
      return std::make_pair(out, end + 2);
    }
    // The 2 is for the line break that closes the chunk's data.
    if (data.size() < at + size + 2) return std::nullopt;
    out += data.mid(at, size);
    at += size + 2;
  }
}

}  // namespace

std::optional<QByteArray> HttpTestRequest::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return std::nullopt;
}

QByteArray HttpTestRequest::path() const {
  const qsizetype query = target.indexOf('?');
  return query < 0 ? target : target.left(query);
}

HttpTestServer::HttpTestServer() {
  // Port 0 lets the system pick a free one, so tests running side by side do not collide. A failed
  // listen marks the test as failed but does not stop it.
  EXPECT_TRUE(_server.listen(QHostAddress::LocalHost, 0));
  QObject::connect(&_server, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::readyRead, this,
                       [this, socket] { onReadyRead(socket); });
      QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        // Drops a half-received request. The socket is deleted later because it is still emitting
        // this signal; the QPointers to it turn null then.
        _buffer.remove(socket);
        socket->deleteLater();
      });
    }
  });
}

HttpTestServer::~HttpTestServer() {
  // The sockets are children of _server, which goes after the buffers: one still connected says
  // "disconnected" as it goes, and the slot would reach the buffers already destroyed.
  for (QTcpSocket* socket : _server.findChildren<QTcpSocket*>()) {
    QObject::disconnect(socket, nullptr, this, nullptr);
  }
  QObject::disconnect(&_server, nullptr, this, nullptr);
}

int HttpTestServer::openConnections() const {
  int open = 0;
  for (const QTcpSocket* socket : _server.findChildren<QTcpSocket*>()) {
    // A socket that has begun to close is in another state and is not counted, though it is still
    // a child of the server.
    if (socket->state() == QAbstractSocket::ConnectedState) ++open;
  }
  return open;
}

QString HttpTestServer::baseUrl() const {
  return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void HttpTestServer::onReadyRead(QTcpSocket* socket) {
  // Data may arrive in pieces, so each call parses the buffer again from its start. Nothing is
  // recorded and no script entry is taken until the request is complete.
  QByteArray& data = _buffer[socket];
  data += socket->readAll();
  const qsizetype headEnd = data.indexOf("\r\n\r\n");
  if (headEnd < 0) return;

  HttpTestRequest request;
  request.port = port();
  // Splitting at '\n' leaves a '\r' on the lines, which trimmed() removes.
  const QList<QByteArray> lines = data.left(headEnd).split('\n');
  const QByteArray requestLine = lines.first().trimmed();
  const QList<QByteArray> parts = requestLine.split(' ');
  request.method = parts.value(0);
  request.target = parts.value(1);
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
      request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
  }
  const qsizetype bodyStart = headEnd + 4;
  if (request.header("transfer-encoding").value_or(QByteArray()).toLower().contains("chunked")) {
    const auto chunked = dechunk(data, bodyStart);
    if (!chunked) return;
    request.body = chunked->first;
  } else {
    // A missing or unreadable length counts as 0. With the head ending at 50 and a length of 10,
    // the body starts at 54 and the buffer must hold 64 bytes.
    const qsizetype length = request.header("content-length").value_or("0").toLongLong();
    if (data.size() < bodyStart + length) return;
    request.body = data.mid(bodyStart, length);
  }
  // Ends the life of `data`; the request holds its own copies by now.
  _buffer.remove(socket);
  requestLines << requestLine;
  // Recorded before the handler runs, so the handler finds its own request last in the journal.
  _journal << request;

  std::optional<HttpTestAnswer> answer;
  if (!script.empty()) {
    answer = std::move(script.front());
    script.pop_front();
  } else if (handler) {
    answer = handler(request);
  }
  if (!answer) {
    answer.emplace();
    answer->status = status;
    answer->contentType = contentType;
    answer->body = body;
  }
  if (answer->delayMs > 0) {
    // The client may hang up during the delay, and the socket is then deleted. The answer is
    // copied into the timer because the local one is gone by then.
    QPointer<QTcpSocket> guarded(socket);
    QTimer::singleShot(answer->delayMs, this, [this, guarded, a = *answer] {
      if (guarded) respond(guarded, a);
    });
  } else {
    respond(socket, *answer);
  }
}

void HttpTestServer::respond(QTcpSocket* socket, const HttpTestAnswer& answer) {
  switch (answer.mode) {
    case HttpTestAnswer::Mode::noAnswer:
      return;
    case HttpTestAnswer::Mode::drop:
      socket->abort();
      return;
    default:
      break;
  }
  QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Scripted\r\n";
  if (!answer.contentType.isEmpty()) head += "Content-Type: " + answer.contentType + "\r\n";
  for (const auto& [name, value] : answer.headers) head += name + ": " + value + "\r\n";
  // Gives the full size even for a held body, so the client knows that more is to come.
  head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  if (answer.mode == HttpTestAnswer::Mode::holdBody) {
    socket->write(head);
    socket->flush();
    _held.append({QPointer<QTcpSocket>(socket), answer.body});
    return;
  }
  socket->write(head + answer.body);
  // Closes after the pending bytes are written, unlike abort(), which discards them.
  socket->disconnectFromHost();
}

void HttpTestServer::releaseHeldBodies() {
  // Emptying the list first means a second call cannot send the same body again.
  const auto held = std::exchange(_held, {});
  for (const auto& [socket, bytes] : held) {
    if (!socket) continue;
    socket->write(bytes);
    socket->disconnectFromHost();
  }
}

}  // namespace mervo::test
