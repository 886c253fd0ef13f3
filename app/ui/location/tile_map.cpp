#include "ui/location/tile_map.h"

#include "build_settings.h"
#include "config/globals.h"
#include "functions/image_functions.h"
#include "functions/logger.h"
#include "functions/trusted_roots.h"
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
constexpr double kMapDragThreshold = 4;

std::optional<QString>& tileServerOverride() {
  static std::optional<QString> host;
  return host;
}
std::optional<QString>& geocoderOverride() {
  static std::optional<QString> host;
  return host;
}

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
  setMouseTracking(false);
}

TileMap::~TileMap() = default;

void TileMap::move(const LatLng& center, double zoom) {
  _camera.center = center;
  _camera.zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
  _failed.clear();
  update();
}

QImage TileMap::capture(double devicePixelRatio) {
  QPixmap pixmap(size() * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  render(&pixmap);
  return pixmap.toImage();
}

void TileMap::resizeEvent(QResizeEvent*) {
  _camera.viewport = size();
}

void TileMap::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), PlatformTheme::instance().themeOf(this).mapBackground);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  _camera.viewport = size();
  for (const web_mercator::PlacedTile& placed : web_mercator::visibleTiles(_camera)) {
    const QString key = tileKey(placed.tile);
    if (const QImage* image = _tiles.object(key)) {
      painter.drawImage(placed.screen, *image);
    } else {
      request(placed.tile);
    }
  }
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
  _pending.insert(key);
  QNetworkRequest request(
      QUrl(location_hosts::tileServer() + QStringLiteral("/tile/") + key + QStringLiteral(".png")));
  request.setRawHeader("User-Agent", Globals::userAgent().toUtf8());
  request.setTransferTimeout(30000);
  waitForTrustedRoots();
  QNetworkReply* reply = _network->get(request);
  connect(reply, &QNetworkReply::finished, this, [this, reply, key] { received(reply, key); });
}

void TileMap::received(QNetworkReply* reply, const QString& key) {
  reply->deleteLater();
  _pending.remove(key);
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
  }
  _camera = _camera.panned(at - _lastDrag);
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
  const double steps = event->angleDelta().y() / 120.0;
  if (steps == 0) return;
  move(_camera.center, _camera.zoom + steps);
  Q_EMIT moveEnded();
}

}  // namespace mervo
