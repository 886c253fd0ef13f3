/*
 * Fetches pictures over HTTP, decodes them off the calling thread and paints them scaled into a
 * widget. A NetworkImageView starts one load in its constructor and moves from loading to loaded
 * or failed when the callback arrives, with a null image meaning failure. The views share one
 * NetworkImageLoader, whose network manager and disk cache are made at the first request.
 * Callbacks are tied to a context object, so a view may be destroyed at any point of the fetch or
 * the decoding.
 */
#include "ui/trellan/network_image_view.h"

#include "functions/file_functions.h"
#include "functions/image_functions.h"
#include "functions/trusted_roots.h"

#include <QDir>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QtConcurrent>

namespace mervo::trellan {

namespace {
// No module picture is near this; a larger answer is cut off rather than held in memory.
constexpr qint64 kMaxImageBytes = 32 * 1024 * 1024;
// 64 MiB, room for two answers of the largest accepted size.
constexpr qint64 kDiskCacheBytes = 64 * 1024 * 1024;

// Returns a reference to the pointer itself, so that instance() can fill it and resetForTests()
// can null it.
NetworkImageLoader*& loaderInstance() {
  static NetworkImageLoader* loader = nullptr;
  return loader;
}
}  // namespace

NetworkImageLoader::NetworkImageLoader() = default;

NetworkImageLoader& NetworkImageLoader::instance() {
  auto*& loader = loaderInstance();
  if (!loader) loader = new NetworkImageLoader();
  return *loader;
}

// The manager has no parent and the loader holds it only through a QPointer, so it has to be
// deleted separately. The next instance() starts with a new loader and a request count of 0.
void NetworkImageLoader::resetForTests() {
  auto*& loader = loaderInstance();
  if (!loader) return;
  delete loader->_manager.data();
  delete loader;
  loader = nullptr;
}

bool NetworkImageLoader::isLoadable(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// The wait for the trusted roots comes before the manager is made or handed out, so no request
// starts ahead of it. Without a cache directory the manager works uncached.
QNetworkAccessManager* NetworkImageLoader::manager() {
  waitForTrustedRoots();
  if (_manager) return _manager;
  _manager = new QNetworkAccessManager();
  if (const auto cacheDir = ovGetCacheDirectory()) {
    auto* cache = new QNetworkDiskCache(_manager);
    cache->setCacheDirectory(QDir(*cacheDir).filePath(QStringLiteral("trellan_images")));
    cache->setMaximumCacheSize(kDiskCacheBytes);
    _manager->setCache(cache);
  }
  return _manager;
}

void NetworkImageLoader::load(const QUrl& url, QObject* context, std::function<void(QImage)> done) {
  QPointer<QObject> guard(context);
  const auto finish = [guard, done](QImage image) {
    if (guard) done(std::move(image));
  };
  if (!isLoadable(url)) {
    // The failure is queued, so `done` never runs inside load(): a view's constructor has returned
    // before its state turns to failed.
    QMetaObject::invokeMethod(
        context, [finish] { finish(QImage()); }, Qt::QueuedConnection);
    return;
  }
  QNetworkRequest request(url);
  // Redirects are followed, except from https to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  // A cached copy is used even when it may be stale; the network is asked only when there is none.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
  ++_requests;
  QNetworkReply* reply = manager()->get(request);
  // The size is checked while data arrives, without relying on an announced length. abort() ends
  // the reply with an error, so the finished handler below reports a null image.
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                   [reply](qint64 received, qint64) {
                     if (received > kMaxImageBytes) reply->abort();
                   });
  // With `context` as receiver, Qt drops this connection when the context is destroyed.
  QObject::connect(reply, &QNetworkReply::finished, context, [reply, finish, context] {
    reply->deleteLater();
    // An answer without an HTTP status reads as 0 and so counts as a failure.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
      finish(QImage());
      return;
    }
    const QByteArray bytes = reply->readAll();
    // As a child of the context, the watcher goes with it; a decoding still running then ends
    // unheard, working on its own copy of the bytes.
    auto* watcher = new QFutureWatcher<QImage>(context);
    // Connected before setFuture, so that even a very quick decoding is not missed.
    QObject::connect(watcher, &QFutureWatcher<QImage>::finished, watcher, [watcher, finish] {
      watcher->deleteLater();
      finish(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run([bytes] { return decodePicture(bytes); }));
  });
  // A reply whose view is gone still finishes and frees itself.
  QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

// Cover takes the larger of the two ratios, contain the smaller. A 400x200 image in a 100x100
// target has ratios 0.25 and 0.5: cover draws 200x100 and loses 50 on the left and right, contain
// draws 100x50 with 25 free above and below.
void paintImage(QPainter& painter, const QRectF& target, const QImage& image,
                NetworkImageView::Fit fit) {
  if (image.isNull() || target.isEmpty()) return;
  const QSizeF source = image.size();
  const double scale =
      fit == NetworkImageView::Fit::cover
          ? std::max(target.width() / source.width(), target.height() / source.height())
          : std::min(target.width() / source.width(), target.height() / source.height());
  const QSizeF drawn = source * scale;
  const QRectF placed(target.center().x() - drawn.width() / 2,
                      target.center().y() - drawn.height() / 2, drawn.width(), drawn.height());
  painter.save();
  // Intersecting keeps a clip the caller has already set; save and restore undo this one.
  painter.setClipRect(target, Qt::IntersectClip);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(placed, image);
  painter.restore();
}

NetworkImageView::NetworkImageView(const QString& url, Fit fit, BoxBuilder loadingBox,
                                   BoxBuilder failureBox, QWidget* parent)
    : QWidget(parent),
      _fit(fit),
      _loadingBox(std::move(loadingBox)),
      _failureBox(std::move(failureBox)) {
  setObjectName(QStringLiteral("networkImage"));
  setState(State::loading);
  QPointer<NetworkImageView> self(this);
  NetworkImageLoader::instance().load(QUrl(url.trimmed()), this, [self](QImage image) {
    if (!self) return;
    self->_image = std::move(image);
    self->setState(self->_image.isNull() ? State::failed : State::loaded);
  });
}

// The old box is deleted first, which also clears the QPointer, so a state without a builder
// leaves no box behind.
void NetworkImageView::setState(State state) {
  _state = state;
  delete _box.data();
  // The loaded state yields an empty builder, hence no box over the picture.
  const BoxBuilder& builder = state == State::loading  ? _loadingBox
                              : state == State::failed ? _failureBox
                                                       : BoxBuilder();
  if (builder) {
    _box = builder(this);
    _box->setGeometry(rect());
    // A child added to a widget that is already visible stays hidden until shown.
    _box->show();
  }
  update();
  Q_EMIT stateChanged(state);
}

void NetworkImageView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The box is in no layout, so it has to follow the view's size here.
  if (_box) _box->setGeometry(rect());
}

void NetworkImageView::paintEvent(QPaintEvent*) {
  if (_state != State::loaded) return;
  QPainter painter(this);
  paintImage(painter, QRectF(rect()), _image, _fit);
}

}  // namespace mervo::trellan
