/*
 * Fetches one address with a network manager made for that call and returns status, body and
 * content type once the reply has finished.
 */
#include "functions/http_get.h"

#include "functions/errors.h"
#include "functions/trusted_roots.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace mervo {

QCoro::Task<HttpAnswer> httpGet(QString address, HttpRequestHeaders headers) {
  waitForTrustedRoots();
  QNetworkAccessManager network;
  QNetworkRequest request{QUrl(address)};
  request.setTransferTimeout(30000);
  for (const auto& [name, value] : headers) request.setRawHeader(name, value);
  // Declared after `network`, so the reply is destroyed before its manager.
  std::unique_ptr<QNetworkReply> reply(network.get(request));
  co_await qCoro(reply.get()).waitForFinished();
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // Only a missing status throws; a 404 is an answer like any other, and the caller must check
  // `status`.
  if (!status.isValid()) throw MervoError(reply->errorString());
  HttpAnswer answer;
  answer.status = status.toInt();
  answer.body = reply->readAll();
  answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
  co_return answer;
}

}  // namespace mervo
