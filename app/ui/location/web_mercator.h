// Web Mercator (EPSG:3857) for 256-pixel tiles: a coordinate to world pixels and tiles and back,
// and to a camera's screen and back.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <vector>

namespace mervo {

struct LatLng {
  double latitude = 0;
  double longitude = 0;

  friend bool operator==(const LatLng&, const LatLng&) = default;
  // "LatLng(latitude:…, longitude:…)" with the shortest round-trip digits.
  QString text() const;
};

namespace web_mercator {

inline constexpr int kTileSize = 256;
// The deepest zoom the tile server has; deeper zooms enlarge its tiles.
inline constexpr int kMaxTileZoom = 19;
// The latitude beyond which the projection is cut off.
inline constexpr double kMaxLatitude = 85.05112877980659;

// World pixels at `zoom` (256 * 2^zoom wide), from the top-left corner.
QPointF project(const LatLng& point, double zoom);
LatLng unproject(const QPointF& world, double zoom);

struct TileIndex {
  int x = 0;
  int y = 0;
  int zoom = 0;
  friend bool operator==(const TileIndex&, const TileIndex&) = default;
};
TileIndex tileOf(const LatLng& point, int zoom);

// A view of `viewport` centred on `center` at a fractional zoom.
struct Camera {
  LatLng center;
  double zoom = 17;
  QSizeF viewport;

  QPointF latLngToScreen(const LatLng& point) const;
  LatLng screenToLatLng(const QPointF& screen) const;
  // The camera moved so that the screen moves by `delta` pixels.
  Camera panned(const QPointF& delta) const;
};

// The camera a fraction `t` (0..1) of the way from `from` to `to`: the centre on the straight line
// in world pixels, the zoom in proportion; the viewport is `to`'s.
Camera between(const Camera& from, const Camera& to, double t);
// How far apart the two centres are, in viewport diagonals of `from` at its zoom.
double screensApart(const Camera& from, const Camera& to);

struct PlacedTile {
  TileIndex tile;
  QRectF screen;  // where it is drawn
};
// The tiles covering the viewport: of the camera's zoom rounded down, at most kMaxTileZoom,
// scaled by 2^(zoom - tile zoom).
std::vector<PlacedTile> visibleTiles(const Camera& camera);

}  // namespace web_mercator

}  // namespace mervo
