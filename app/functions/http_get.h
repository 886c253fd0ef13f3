// A plain HTTP GET of a small document (help pages, the update notice).
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <qcoro/qcorotask.h>

namespace mervo {

struct HttpAnswer {
  int status = 0;
  QByteArray body;
  QString contentType;
};

using HttpRequestHeaders = QList<QPair<QByteArray, QByteArray>>;

// Gives up after 30 s. A reply without an HTTP status (no connection, a time-out) throws
// MervoError with the network's error text. `headers` are set on the request as they are.
QCoro::Task<HttpAnswer> httpGet(QString address, HttpRequestHeaders headers = {});

}  // namespace mervo
