// A loopback HTTP server that answers every request with one scripted response.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace mervo::test {

class HttpTestServer : public QObject {
 public:
  int status = 200;
  QByteArray contentType = "application/json; charset=utf-8";
  QByteArray body;
  QList<QByteArray> requestLines;

  HttpTestServer() {
    EXPECT_TRUE(_server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&_server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = _server.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          _buffer[socket] += socket->readAll();
          const QByteArray& data = _buffer[socket];
          if (!data.contains("\r\n\r\n")) return;
          requestLines << data.left(data.indexOf("\r\n"));
          QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) + " X\r\n";
          reply += "Content-Type: " + contentType + "\r\n";
          reply += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
          reply += "Connection: close\r\n\r\n" + body;
          socket->write(reply);
          socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
          _buffer.remove(socket);
          socket->deleteLater();
        });
      }
    });
  }

  QString baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort());
  }

 private:
  QTcpServer _server;
  QHash<QTcpSocket*, QByteArray> _buffer;
};

}  // namespace mervo::test
