// Our own street map: 256-pixel raster tiles from the tile server in Web Mercator, a camera with
// a fractional zoom clamped to the map's range, drag to pan, the wheel to zoom, and a long press
// (about 500 ms held still) that names the pressed coordinate. A move made by the page glides
// there; tiles that left the view before their answer came are no longer asked for.
#pragma once

#include "ui/location/web_mercator.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>
#include <QWidget>

#include <chrono>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace mervo {

class ClockAnimation;
class GuardedTimer;

namespace location_hosts {
// The tile and geocoding servers: the build settings unless a test named others.
QString tileServer();
QString geocoder();
void setForTests(std::optional<QString> tileServer, std::optional<QString> geocoder);
}  // namespace location_hosts

class TileMap : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kMinZoom = 15;
  static constexpr double kMaxZoom = 20;
  static constexpr int kLongPressMs = 500;
  static constexpr int kTileCacheSize = 256;
  static constexpr std::chrono::milliseconds kMoveDuration{300};
  // A move farther than this many view diagonals jumps: a glide would only blur past tiles that
  // are never seen.
  static constexpr double kMaxGlideScreens = 2;

  TileMap(LatLng center, double zoom, QWidget* parent = nullptr);
  ~TileMap() override;

  // Where the map is, or is gliding to; what is drawn is shownCamera().
  const web_mercator::Camera& camera() const { return _camera; }
  const web_mercator::Camera& shownCamera() const { return _shown; }
  bool isGliding() const;
  // The camera on the point at the zoom, clamped to kMinZoom..kMaxZoom; the drawn map glides
  // there over kMoveDuration once a frame was drawn and when it is near.
  void move(const LatLng& center, double zoom);
  // Of the camera the map is going to: the pin is placed where its point will be.
  QPointF latLngToScreen(const LatLng& point) const { return _camera.latLngToScreen(point); }
  // Of the map as drawn: what the user points at.
  LatLng screenToLatLng(const QPointF& point) const { return _shown.screenToLatLng(point); }
  // Whether a frame has been painted.
  bool drawnOnce() const { return _drawn; }
  // The view as JPEG-ready pixels at the pixel ratio.
  QImage capture(double devicePixelRatio);
  // Tiles loaded, by "z/x/y"; tiles waiting for their answer.
  int cachedTiles() const { return _tiles.size(); }
  int pendingTiles() const { return _pending.size(); }

 Q_SIGNALS:
  void ready();
  void moveEnded();
  void longPressed(mervo::LatLng point);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void request(const web_mercator::TileIndex& tile);
  void received(QNetworkReply* reply, const QString& key);
  // Aborts the requests of tiles that are not among `visible`.
  void cancelRequestsOutside(const QSet<QString>& visible);
  void cancelLongPress();
  // The glide ends where it was going or, for the user's own gestures, where it is now.
  void landGlide();
  void stopGlideHere();

  web_mercator::Camera _camera;
  web_mercator::Camera _shown;
  web_mercator::Camera _glideFrom;
  ClockAnimation* _glide;
  QNetworkAccessManager* _network;
  QCache<QString, QImage> _tiles;
  QHash<QString, QNetworkReply*> _pending;
  // Tiles that failed are asked again only after the camera moved, not on every frame.
  QSet<QString> _failed;
  bool _drawn = false;
  bool _readySent = false;
  GuardedTimer* _longPress = nullptr;
  std::optional<QPointF> _pressAt;
  QPointF _lastDrag;
  bool _dragging = false;
};

}  // namespace mervo
