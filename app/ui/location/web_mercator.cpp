/*
 * Converts between coordinates, world pixels, tiles and screen positions. The conversions rest on
 * project() and its inverse unproject(), whose world is a square of 256 * 2^zoom pixels with y
 * growing southward. A screen position is therefore the world offset from the camera's centre plus
 * half the viewport. Nothing here keeps state; a changed camera is returned as a new value.
 */
#include "ui/location/web_mercator.h"

#include "functions/number_text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace mervo {

QString LatLng::text() const {
  return QStringLiteral("LatLng(latitude:") + doubleToText(latitude) +
         QStringLiteral(", longitude:") + doubleToText(longitude) + QStringLiteral(")");
}

namespace web_mercator {

namespace {
double mercatorWorldSize(double zoom) {
  return kTileSize * std::exp2(zoom);
}
}  // namespace

QPointF project(const LatLng& point, double zoom) {
  const double size = mercatorWorldSize(zoom);
  // At a pole the sine is 1 or -1 and the logarithm below has no finite value; the cut-off
  // latitude is also the one that makes the world square.
  const double latitude = std::clamp(point.latitude, -kMaxLatitude, kMaxLatitude);
  const double sinLat = std::sin(latitude * std::numbers::pi / 180);
  const double x = (point.longitude + 180) / 360 * size;
  const double y = (0.5 - std::log((1 + sinLat) / (1 - sinLat)) / (4 * std::numbers::pi)) * size;
  return {x, y};
}

LatLng unproject(const QPointF& world, double zoom) {
  const double size = mercatorWorldSize(zoom);
  const double longitude = world.x() / size * 360 - 180;
  const double n = std::numbers::pi - 2 * std::numbers::pi * world.y() / size;
  const double latitude = 180 / std::numbers::pi * std::atan(std::sinh(n));
  return {latitude, longitude};
}

TileIndex tileOf(const LatLng& point, int zoom) {
  const QPointF world = project(point, zoom);
  // Longitude 180 lands one past the last column, for example 8 at zoom 3, and is clamped to 7.
  const int last = (1 << zoom) - 1;
  return {std::clamp(int(std::floor(world.x() / kTileSize)), 0, last),
          std::clamp(int(std::floor(world.y() / kTileSize)), 0, last), zoom};
}

QPointF Camera::latLngToScreen(const LatLng& point) const {
  const QPointF offset = project(point, zoom) - project(center, zoom);
  return offset + QPointF(viewport.width() / 2, viewport.height() / 2);
}

LatLng Camera::screenToLatLng(const QPointF& screen) const {
  const QPointF world =
      project(center, zoom) + screen - QPointF(viewport.width() / 2, viewport.height() / 2);
  return unproject(world, zoom);
}

Camera Camera::panned(const QPointF& delta) const {
  Camera moved = *this;
  moved.center = unproject(project(center, zoom) - delta, zoom);
  return moved;
}

Camera between(const Camera& from, const Camera& to, double t) {
  Camera camera = to;
  // World positions at two zooms differ only by a factor, so zoom 0 serves both ends even when
  // their own zooms differ.
  const QPointF a = project(from.center, 0);
  const QPointF b = project(to.center, 0);
  camera.center = unproject(a + (b - a) * t, 0);
  camera.zoom = from.zoom + (to.zoom - from.zoom) * t;
  return camera;
}

double screensApart(const Camera& from, const Camera& to) {
  const QPointF apart = project(to.center, from.zoom) - project(from.center, from.zoom);
  const double diagonal = std::hypot(from.viewport.width(), from.viewport.height());
  // Without a viewport the distance is infinite, so a comparison with an upper limit fails instead
  // of dividing by zero.
  return diagonal > 0 ? std::hypot(apart.x(), apart.y()) / diagonal
                      : std::numeric_limits<double>::infinity();
}

std::vector<PlacedTile> visibleTiles(const Camera& camera) {
  // Zoom 17.5 takes tiles of zoom 17 drawn about 362 pixels wide; zoom 20 takes those of zoom 19
  // at scale 2, so 512 wide.
  const int tileZoom = std::clamp(int(std::floor(camera.zoom)), 0, kMaxTileZoom);
  const double scale = std::exp2(camera.zoom - tileZoom);
  const double shown = kTileSize * scale;
  // The viewport's top-left corner in world pixels of the tile zoom.
  const QPointF centre = project(camera.center, tileZoom);
  const QPointF topLeft =
      centre - QPointF(camera.viewport.width() / 2, camera.viewport.height() / 2) / scale;
  const int count = 1 << tileZoom;
  // Cut to the tiles that exist: beyond the world's edge nothing is placed, and the map does not
  // wrap at longitude 180.
  const int firstX = std::max(0, int(std::floor(topLeft.x() / kTileSize)));
  const int firstY = std::max(0, int(std::floor(topLeft.y() / kTileSize)));
  const int lastX = std::min(
      count - 1, int(std::floor((topLeft.x() + camera.viewport.width() / scale) / kTileSize)));
  const int lastY = std::min(
      count - 1, int(std::floor((topLeft.y() + camera.viewport.height() / scale) / kTileSize)));
  std::vector<PlacedTile> tiles;
  for (int y = firstY; y <= lastY; ++y) {
    for (int x = firstX; x <= lastX; ++x) {
      const QPointF origin = (QPointF(x * kTileSize, y * kTileSize) - topLeft) * scale;
      tiles.push_back({{x, y, tileZoom}, QRectF(origin, QSizeF(shown, shown))});
    }
  }
  return tiles;
}

}  // namespace web_mercator

}  // namespace mervo
