// The location page without a window: the pinned coordinate with its address, the zoom, the
// attribution, the device's position, and the pick. The map view comes in through a narrow
// seam; offline there is none.
#pragma once

#include "ui/kernel/frame_scheduler.h"
#include "ui/location/web_mercator.h"

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace mervo {

// The default coordinate.
inline constexpr LatLng kMunich{48.137568805070494, 11.574842690868369};
inline constexpr double kInitialLocationZoom = 17;

// The result of a pick; the image takes no part in equality.
struct PickedData {
  LatLng latLong;
  QString address;
  std::optional<QByteArray> image;

  friend bool operator==(const PickedData& a, const PickedData& b) {
    return a.latLong.latitude == b.latLong.latitude && a.latLong.longitude == b.latLong.longitude &&
           a.address == b.address;
  }
  // The coordinate's hash combined with the address's by exclusive or; found only through ADL,
  // so that it hides no other qHash.
  friend size_t qHash(const PickedData& data, size_t seed = 0) { return data.hash(seed); }
  // "PickedData{latLong: …, address: … }"
  QString text() const;
  size_t hash(size_t seed) const;
};

struct LocationWidgetConfig {
  // Present in picking mode: long presses move the pin and the pick button is shown.
  std::function<void(PickedData)> onPicked;
  std::optional<LatLng> location;
  QString title;
  std::optional<QString> pickButtonText;
  bool captureImage = false;
};

// What the page asks of its map view.
class LocationMapView {
 public:
  virtual ~LocationMapView() = default;
  virtual bool drawnOnce() const = 0;
  virtual void moveCamera(const LatLng& center, double zoom) = 0;
  virtual QPointF latLngToScreen(const LatLng& point) const = 0;
  virtual QImage capture(double devicePixelRatio) = 0;
};

class LocationPresenter : public Presenter {
  Q_OBJECT

 public:
  explicit LocationPresenter(LocationWidgetConfig config, QObject* parent = nullptr);

  const LocationWidgetConfig& config() const { return _config; }
  bool pickingMode() const { return bool(_config.onPicked); }
  // Starts the location service check; the page redraws when it has ended.
  void start();
  // The map view of the page (none offline); not owned.
  void setMapView(LocationMapView* map) { _map = map; }
  // Whether the page is shown: a closed page redraws nothing.
  void setShown(bool shown) { _shown = shown; }
  void setDevicePixelRatio(double ratio) { _devicePixelRatio = ratio; }

  // The state.
  LatLng _selectedLocation;
  QString _displayName;
  double _zoom = kInitialLocationZoom;
  QString _licence;
  std::optional<LatLng> _center;
  std::optional<QPointF> _pinOffset;
  bool _serviceEnabled = true;
  bool _mapReady = false;
  bool _processing = false;
  std::optional<double> _devicePixelRatio;

  QCoro::Task<> _initLocationService();
  QCoro::Task<> _showSelectedLocation(LatLng location, bool move);
  void _mapLongPressed(LatLng point);
  void _mapMoved();
  void mapReady();
  QCoro::Task<> _setNameCurrentPosAtInit();
  QCoro::Task<PickedData> pickData();

  bool zoomInEnabled() const { return !(_mapReady && _zoom >= 20); }
  bool zoomOutEnabled() const { return !(_mapReady && _zoom <= 15); }
  bool centerButtonShown() const { return _pinOffset.has_value() || !_mapReady; }
  void zoomIn() { _zoomBy(1); }
  void zoomOut() { _zoomBy(-1); }
  void centerPressed();
  // Does nothing while a pick runs, so that one press sends the place once.
  void pickPressed();

  // "/reverse?format=json&lat=…&lon=…&zoom=…&addressdetails=1" on the geocoding server.
  static QString reverseUrl(const LatLng& point, double zoom);

 private:
  QCoro::Task<> _start();
  void _stateChanged();
  void _zoomBy(double step);
  QCoro::Task<> _pick();
  bool mapDrawn() const { return _map && _map->drawnOnce(); }

  LatLng _firstCameraCenter;
  LocationWidgetConfig _config;
  LocationMapView* _map = nullptr;
  bool _shown = true;
};

}  // namespace mervo
