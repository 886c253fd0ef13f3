/*
 * Draws a street map from raster tiles fetched over HTTP and turns mouse input into camera
 * changes. Two cameras carry the state: `_camera` is the goal and `_shown` is what gets painted,
 * with the glide moving the second towards the first. Painting drives the loading: a frame draws
 * the cached tiles, requests the missing ones and aborts requests for tiles out of view, and a
 * decoded answer enters the cache and causes a repaint. A failed tile stays in `_failed`, and so
 * is not requested, until a move, a finished drag or a wheel step clears that set.
 */
#include "ui/location/tile_map.h"

#include "build_settings.h"
#include "config/globals.h"
#include "functions/image_functions.h"
#include "functions/logger.h"
#include "functions/trusted_roots.h"
#include "ui/kernel/clock_animation.h"
#include "ui/kernel/guarded_timer.h"
#include "ui/theme/platform_theme.h"

#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

namespace mervo {

namespace {
const Logger tileMapLogger(QStringLiteral("TileMap"));
// Horizontal and vertical distance added up, in pixels: 2 right and 1 down still counts as a
// press, 3 right and 1 down starts a drag.
constexpr double kMapDragThreshold = 4;

double easedOut(double t) {
  const double rest = 1 - t;
  return 1 - rest * rest * rest;
}

std::optional<QString>& tileServerOverride() {
  static std::optional<QString> host;
  return host;
}
std::optional<QString>& geocoderOverride() {
  static std::optional<QString> host;
  return host;
}

// The same text is the key of the cached, pending and failed tiles and the path in the tile URL,
// so its order of zoom, x and y is bound to the server's.
QString tileKey(const web_mercator::TileIndex& tile) {
  return QStringLiteral("%1/%2/%3").arg(tile.zoom).arg(tile.x).arg(tile.y);
}
}  // namespace

namespace location_hosts {
QString tileServer() {
  return tileServerOverride().value_or(QString::fromUtf8(build_settings::kTileServerUrl));
}
QString geocoder() {
  return geocoderOverride().value_or(QString::fromUtf8(build_settings::kGeocoderUrl));
}
void setForTests(std::optional<QString> tileServer, std::optional<QString> geocoder) {
  tileServerOverride() = std::move(tileServer);
  geocoderOverride() = std::move(geocoder);
}
}  // namespace location_hosts

TileMap::TileMap(LatLng center, double zoom, QWidget* parent)
    : QWidget(parent), _network(new QNetworkAccessManager(this)), _tiles(kTileCacheSize) {
  setObjectName(QStringLiteral("tileMap"));
  _camera.center = center;
  _camera.zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
  _shown = _camera;
  // Both ends give the exact camera, not an interpolated one, so a landed map compares equal in
  // move() and starts no needless glide.
  _glide = new ClockAnimation(this, kMoveDuration, [this](double t) {
    _shown = t <= 0   ? _glideFrom
             : t >= 1 ? _camera
                      : web_mercator::between(_glideFrom, _camera, easedOut(t));
    update();
  });
  setMouseTracking(false);
}

TileMap::~TileMap() = default;

bool TileMap::isGliding() const {
  return _glide->isRunning();
}

void TileMap::move(const LatLng& center, double zoom) {
  _camera.center = center;
  _camera.zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
  _failed.clear();
  const bool moves = _shown.center != _camera.center || _shown.zoom != _camera.zoom;
  if (_drawn && moves && web_mercator::screensApart(_shown, _camera) <= kMaxGlideScreens) {
    // From what is drawn, not from the former goal, so that a move during a glide goes on without
    // a jump.
    _glideFrom = _shown;
    _glide->start(0, 1);
  } else {
    landGlide();
  }
  update();
}

void TileMap::landGlide() {
  _glide->jumpTo(1);
}

void TileMap::stopGlideHere() {
  if (!isGliding()) return;
  // The goal is changed first: landing draws `_camera`, which would otherwise still be the far end
  // of the glide.
  _camera = _shown;
  landGlide();
}

QImage TileMap::capture(double devicePixelRatio) {
  landGlide();
  QPixmap pixmap(size() * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  render(&pixmap);
  return pixmap.toImage();
}

void TileMap::resizeEvent(QResizeEvent*) {
  _camera.viewport = size();
  _shown.viewport = size();
  _glideFrom.viewport = size();
}

void TileMap::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), PlatformTheme::instance().themeOf(this).mapBackground);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  _camera.viewport = size();
  _shown.viewport = size();
  QSet<QString> visible;
  for (const web_mercator::PlacedTile& placed : web_mercator::visibleTiles(_shown)) {
    const QString key = tileKey(placed.tile);
    visible.insert(key);
    if (const QImage* image = _tiles.object(key)) {
      painter.drawImage(placed.screen, *image);
    } else {
      request(placed.tile);
    }
  }
  cancelRequestsOutside(visible);
  _drawn = true;
  if (!_readySent) {
    _readySent = true;
    // After this frame, as a ready callback of the map view comes.
    QTimer::singleShot(0, this, [this] { Q_EMIT ready(); });
  }
}

void TileMap::request(const web_mercator::TileIndex& tile) {
  const QString key = tileKey(tile);
  if (_pending.contains(key) || _failed.contains(key)) return;
  QNetworkRequest request(
      QUrl(location_hosts::tileServer() + QStringLiteral("/tile/") + key + QStringLiteral(".png")));
  request.setRawHeader("User-Agent", Globals::userAgent().toUtf8());
  request.setTransferTimeout(30000);
  waitForTrustedRoots();
  QNetworkReply* reply = _network->get(request);
  _pending.insert(key, reply);
  connect(reply, &QNetworkReply::finished, this, [this, reply, key] { received(reply, key); });
}

void TileMap::cancelRequestsOutside(const QSet<QString>& visible) {
  QList<QString> gone;
  for (auto it = _pending.cbegin(); it != _pending.cend(); ++it) {
    if (!visible.contains(it.key())) gone.append(it.key());
  }
  for (const QString& key : gone) {
    // Not a failure: the tile is asked for again when it comes back into view.
    QNetworkReply* reply = _pending.take(key);
    // abort() emits finished(); if still connected, received() would put the tile among the failed
    // ones.
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
  }
}

void TileMap::received(QNetworkReply* reply, const QString& key) {
  reply->deleteLater();
  // The key may by now belong to a newer request, whose entry has to stay.
  if (_pending.value(key) == reply) _pending.remove(key);
  if (reply->error() != QNetworkReply::NoError) {
    tileMapLogger.fine(QStringLiteral("tile ") + key + QStringLiteral(": ") + reply->errorString());
    _failed.insert(key);
    return;
  }
  const QImage image = decodePicture(reply->readAll());
  if (image.isNull()) {
    _failed.insert(key);
    return;
  }
  // The cache owns the copy. An image costs 1 by default, so up to kTileCacheSize of them are kept
  // and the least recently used go first.
  _tiles.insert(key, new QImage(image));
  update();
}

void TileMap::cancelLongPress() {
  if (_longPress) {
    _longPress->deleteLater();
    _longPress = nullptr;
  }
}

void TileMap::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  _pressAt = event->position();
  _lastDrag = event->position();
  _dragging = false;
  cancelLongPress();
  _longPress = GuardedTimer::singleShot(this, std::chrono::milliseconds(kLongPressMs), [this] {
    _longPress = nullptr;
    if (!_pressAt || _dragging) return;
    const QPointF at = *_pressAt;
    // With the press forgotten, moving the still held button no longer starts a drag.
    _pressAt.reset();
    Q_EMIT longPressed(screenToLatLng(at));
  });
}

void TileMap::mouseMoveEvent(QMouseEvent* event) {
  if (!_pressAt && !_dragging) return;
  const QPointF at = event->position();
  if (!_dragging && _pressAt && (at - *_pressAt).manhattanLength() < kMapDragThreshold) return;
  if (!_dragging) {
    _dragging = true;
    cancelLongPress();
    // The user takes the map where it is drawn.
    stopGlideHere();
  }
  // On the first drag step `_lastDrag` is still the press position, so the threshold distance is
  // made up for and the map stays under the cursor.
  _camera = _camera.panned(at - _lastDrag);
  _shown = _camera;
  _lastDrag = at;
  update();
}

void TileMap::mouseReleaseEvent(QMouseEvent*) {
  cancelLongPress();
  _pressAt.reset();
  if (_dragging) {
    _dragging = false;
    _failed.clear();
    Q_EMIT moveEnded();
  }
}

void TileMap::wheelEvent(QWheelEvent* event) {
  // One wheel notch reports 120 and changes the zoom by one level; a finer device reporting 30
  // changes it by 0.25.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps == 0) return;
  stopGlideHere();
  _camera.zoom = std::clamp(_camera.zoom + steps, kMinZoom, kMaxZoom);
  _failed.clear();
  landGlide();
  update();
  Q_EMIT moveEnded();
}

}  // namespace mervo
