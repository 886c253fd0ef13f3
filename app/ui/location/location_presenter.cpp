/*
 * Holds the state of a location page and changes it in answer to map signals, button presses and
 * coroutines that wait for the device's position or a geocoding server. Redraws go through
 * _stateChanged(), which other methods call after setting the fields. The presenter can be
 * destroyed while a coroutine waits, so the coroutines keep a QPointer to it and test that before
 * touching members again. The position may arrive before the map's first frame; then only the
 * coordinate is stored, and mapReady() brings the camera to it later.
 */
#include "ui/location/location_presenter.h"

#include "config/globals.h"
#include "functions/async.h"
#include "functions/http_get.h"
#include "functions/image_functions.h"
#include "functions/json.h"
#include "functions/logger.h"
#include "functions/number_text.h"
#include "generated/l10n/l10n.h"
#include "platform/location_service.h"
#include "ui/location/tile_map.h"
#include "ui/shared/permission_and_advice_functions.h"

#include <QBuffer>
#include <QHashFunctions>
#include <QPointer>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <cmath>

namespace mervo {

namespace {
const Logger locationWidgetLogger(QStringLiteral("LocationWidget"));

QString pinOffsetText(const std::optional<QPointF>& point) {
  if (!point) return QStringLiteral("null");
  return QStringLiteral("Offset(%1, %2)").arg(point->x()).arg(point->y());
}

// The answer of the geocoding server as a JSON object, the body read as UTF-8 whatever its
// declared character set and the status ignored. Throws on a failed request or a body that is
// no JSON object.
QCoro::Task<Json> reverseGeocode(QString url, QString logPrefix) {
  // Both strings are taken by value, so the coroutine owns them while it waits; references to the
  // callers' temporaries would dangle.
  const HttpRequestHeaders headers{{"User-Agent", Globals::userAgent().toUtf8()}};
  auto getting = httpGet(url, headers);
  const HttpAnswer answer = co_await std::move(getting);
  // The answer names a place of the user's: only its size goes into the log.
  locationWidgetLogger.fine(logPrefix + QStringLiteral("url = ") + url +
                            QStringLiteral(", response = ") + QString::number(answer.status));
  locationWidgetLogger.fine(logPrefix + QStringLiteral("decodedResponse = ") +
                            QString::number(answer.body.size()) + QStringLiteral(" bytes"));
  Json json = parseJson(answer.body);
  if (!json.is_object()) throw JsonReadError(QStringLiteral("the answer is ") + jsonKindText(json));
  co_return json;
}

// The member's text; nothing when missing or null. Throws for another JSON type.
std::optional<QString> geocodeOptionalText(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    throw JsonReadError(
        QStringLiteral("\"%1\" is %2").arg(QString::fromLatin1(key), jsonKindText(*it)));
  }
  return jsonToText(it->get<std::string>());
}

// A missing or null member becomes an exception here, so callers that assign the result to
// _displayName leave it untouched in that case.
QString geocodeRequiredText(const Json& object, const char* key) {
  std::optional<QString> text = geocodeOptionalText(object, key);
  if (!text) throw JsonReadError(QStringLiteral("\"%1\" is missing").arg(QString::fromLatin1(key)));
  return *text;
}

// Encodes the capture as PNG in memory and hands the bytes to croppedCenterOfImage(). A null image
// or a failed encoding gives no image. It runs on a pool thread for pickData(), so it must not
// touch presenter state.
std::optional<QByteArray> croppedPng(QImage capture) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (capture.isNull() || !capture.save(&buffer, "PNG")) return std::nullopt;
  return croppedCenterOfImage(png);
}
}  // namespace

QString PickedData::text() const {
  return QStringLiteral("PickedData{latLong: ") + latLong.text() + QStringLiteral(", address: ") +
         address + QStringLiteral(" }");
}

// Leaves out the image just as operator== does, so that equal picks have equal hashes.
size_t PickedData::hash(size_t seed) const {
  return qHashMulti(seed, latLong.latitude, latLong.longitude) ^ ::qHash(address, seed);
}

// Members are initialised in the order of their declaration, not of this list. _config is declared
// after _selectedLocation, so config.location is read before config is moved from; keep that
// order. _firstCameraCenter remembers the starting coordinate for the comparison in mapReady().
LocationPresenter::LocationPresenter(LocationWidgetConfig config, QObject* parent)
    : Presenter(parent),
      _selectedLocation(config.location.value_or(kMunich)),
      _licence(l10n::S::current()->locationDefaultLicence()),
      _firstCameraCenter(_selectedLocation),
      _config(std::move(config)) {}

void LocationPresenter::start() {
  runDetached(_start(), QStringLiteral("LocationWidget.start"));
}

QCoro::Task<> LocationPresenter::_start() {
  QPointer<LocationPresenter> self(this);
  auto init = _initLocationService();
  co_await std::move(init);
  // Redraws whatever the check found, so that a disabled service shows its warning too.
  if (self) _stateChanged();
}

// The zoom is cut to a whole number, not rounded: 17 stays 17, and 16.8 would be sent as 16.
QString LocationPresenter::reverseUrl(const LatLng& point, double zoom) {
  return location_hosts::geocoder() + QStringLiteral("/reverse?format=json&lat=") +
         doubleToText(point.latitude) + QStringLiteral("&lon=") + doubleToText(point.longitude) +
         QStringLiteral("&zoom=") + QString::number(qint64(std::trunc(zoom))) +
         QStringLiteral("&addressdetails=1");
}

void LocationPresenter::_stateChanged() {
  locationWidgetLogger.fine(QStringLiteral("----------==========> stateChanged ") +
                            QString::number(quintptr(this), 16) + QStringLiteral("!"));
  if (_shown) redraw();
}

QCoro::Task<> LocationPresenter::_initLocationService() {
  QPointer<LocationPresenter> self(this);
  LocationService& service = LocationService::instance();
  auto checking = permission_and_advice_functions::checkLocationService(service);
  const bool enabled = co_await std::move(checking);
  if (!self) co_return;
  // When the service is disabled _center stays empty, and centerPressed() falls back to kMunich.
  _serviceEnabled = enabled;
  if (!enabled) {
    locationWidgetLogger.warning(
        QStringLiteral("_initLocationService: No location service available"));
    co_return;
  }
  locationWidgetLogger.info(QStringLiteral("_initLocationService: Service enabled"));
  try {
    auto locating = service.currentPosition();
    const GeoPosition position = co_await std::move(locating);
    if (!self) co_return;
    const LatLng here{position.latitude, position.longitude};
    locationWidgetLogger.fine(QStringLiteral("_initLocationService: => ") + here.text());
    if (_config.location) co_return;  // showing mode: fetched and not used
    // From here on the centre button leads to the device's position.
    _center = here;
    if (_shown) {
      auto showing = _showSelectedLocation(here, true);
      co_await std::move(showing);
    }
  } catch (const std::exception& error) {
    locationWidgetLogger.warning(QStringLiteral("_initLocationService: Error ") +
                                 QString::fromUtf8(error.what()));
  }
}

// With `move` set the camera follows the pin and a redraw comes before the address is asked for.
// Without it the camera stays, and the redraw waits until the request has ended. A coordinate that
// is already selected ends the call at once, without a request.
QCoro::Task<> LocationPresenter::_showSelectedLocation(LatLng location, bool move) {
  if (location == _selectedLocation) co_return;
  _selectedLocation = location;
  if (move) {
    // Before the first frame only the coordinate is kept; mapReady() moves the camera and asks for
    // the address.
    if (!mapDrawn()) co_return;
    _map->moveCamera(location, _zoom);
    _stateChanged();
  }
  QPointer<LocationPresenter> self(this);
  try {
    auto asking =
        reverseGeocode(reverseUrl(location, _zoom), QStringLiteral("_showSelectedLocation: "));
    const Json answer = co_await std::move(asking);
    if (!self) co_return;
    _displayName = geocodeRequiredText(answer, "display_name");
  } catch (const std::exception& error) {
    if (!self) co_return;
    locationWidgetLogger.warning(QStringLiteral("_showSelectedLocation: Cannot parse ") +
                                 QString::fromUtf8(error.what()));
  }
  // A failed request gets here as well, so the pin still moves to the new coordinate. The map view
  // is tested again because it is not owned and can be taken away during the wait.
  if (!mapDrawn()) co_return;
  _pinOffset = _map->latLngToScreen(location);
  locationWidgetLogger.info(QStringLiteral("showSelectedLocation: = ") +
                            QString::number(_displayName.size()) + QStringLiteral(" characters"));
  _stateChanged();
}

// The pressed point is already in view, so the camera is left alone. In showing mode the press is
// ignored.
void LocationPresenter::_mapLongPressed(LatLng point) {
  if (!pickingMode()) return;
  runDetached(_showSelectedLocation(point, false), QStringLiteral("_mapLongPressed"));
}

// The pin is a widget above the map, not part of it, so its screen position must be worked out
// again after the map has moved.
void LocationPresenter::_mapMoved() {
  if (!mapDrawn()) return;
  _pinOffset = _map->latLngToScreen(_selectedLocation);
  _stateChanged();
}

void LocationPresenter::mapReady() {
  // Until this is set both zoom buttons count as enabled and the centre button is shown even
  // without a pin offset.
  _mapReady = true;
  // A position that came before the first frame moved the pin but not the camera: the map
  // would show another place than the one picked.
  if (mapDrawn() && !(_selectedLocation == _firstCameraCenter)) {
    _map->moveCamera(_selectedLocation, _zoom);
    _pinOffset = _map->latLngToScreen(_selectedLocation);
  }
  _stateChanged();
  // While the pin is on the default coordinate no address is asked for.
  if (!(_selectedLocation == kMunich)) {
    runDetached(_setNameCurrentPosAtInit(), QStringLiteral("_setNameCurrentPosAtInit"));
  }
}

QCoro::Task<> LocationPresenter::_setNameCurrentPosAtInit() {
  QPointer<LocationPresenter> self(this);
  try {
    auto asking = reverseGeocode(reverseUrl(_selectedLocation, _zoom),
                                 QStringLiteral("_setNameCurrentPosAtInit: "));
    const Json answer = co_await std::move(asking);
    if (!self) co_return;
    // Both members are read before either is stored, so a licence of the wrong type leaves the
    // name unchanged too.
    const std::optional<QString> name = geocodeOptionalText(answer, "display_name");
    const std::optional<QString> licence = geocodeOptionalText(answer, "licence");
    // Unlike in the other lookups a missing name is no error here: a localised text takes its
    // place.
    _displayName = name.value_or(l10n::S::current()->locationMoveToCurrentPosition());
    if (licence) _licence = *licence;
  } catch (const std::exception& error) {
    if (!self) co_return;
    locationWidgetLogger.warning(QStringLiteral("_setNameCurrentPosAtInit: Cannot parse ") +
                                 QString::fromUtf8(error.what()));
  }
  _stateChanged();
}

// The range is not checked here but kept by zoomInEnabled() and zoomOutEnabled(): from the initial
// 17, three steps in reach 20 and two steps out reach 15, where the button concerned is disabled.
void LocationPresenter::_zoomBy(double step) {
  _zoom += step;
  if (!mapDrawn()) return;
  // The camera centres on the pin, so zooming also brings back a map that was dragged away from
  // it.
  _map->moveCamera(_selectedLocation, _zoom);
  _pinOffset = _map->latLngToScreen(_selectedLocation);
  _stateChanged();
}

void LocationPresenter::centerPressed() {
  locationWidgetLogger.fine(QStringLiteral("centerButton: _center = ") +
                            (_center ? _center->text() : QStringLiteral("null")) +
                            QStringLiteral(", location = ") + pinOffsetText(_pinOffset) +
                            QStringLiteral(", _selectedLocation = ") + _selectedLocation.text());
  runDetached(_showSelectedLocation(_center.value_or(kMunich), true),
              QStringLiteral("centerButton"));
}

QCoro::Task<PickedData> LocationPresenter::pickData() {
  QPointer<LocationPresenter> self(this);
  const LatLng location = _selectedLocation;
  try {
    auto asking = reverseGeocode(reverseUrl(location, _zoom), QStringLiteral("pickData: "));
    const Json answer = co_await std::move(asking);
    if (self) _displayName = geocodeRequiredText(answer, "display_name");
  } catch (const std::exception& error) {
    locationWidgetLogger.warning(QStringLiteral("pickData: Cannot parse ") +
                                 QString::fromUtf8(error.what()));
  }
  // Without the presenter only the coordinate copied at the start is left to return; _pick() then
  // drops the result.
  if (!self) co_return PickedData{location, QString(), std::nullopt};
  PickedData data{_selectedLocation, _displayName, std::nullopt};
  if (_config.captureImage && _map) {
    // The view is read before the work leaves this thread; only the image goes to the pool, where
    // encoding and cropping do not hold up the page. The ratio is 1 until the page has reported
    // its own.
    const QImage capture = _map->capture(_devicePixelRatio.value_or(1));
    QFuture<std::optional<QByteArray>> cropping = QtConcurrent::run(croppedPng, capture);
    // Nothing of the presenter is used after this wait, so `self` needs no further test here.
    data.image = co_await cropping;
  }
  co_return data;
}

void LocationPresenter::pickPressed() {
  if (_processing || !pickingMode()) return;
  runDetached(_pick(), QStringLiteral("pickButton"));
}

QCoro::Task<> LocationPresenter::_pick() {
  QPointer<LocationPresenter> self(this);
  // Set before the first wait, so that pickPressed() refuses a second press while the request
  // runs.
  _processing = true;
  _stateChanged();
  auto picking = pickData();
  const PickedData data = co_await std::move(picking);
  if (!self) co_return;
  if (_config.onPicked) {
    // The callback may close the page and destroy the presenter along with _config. The copy keeps
    // the function alive while it runs, and `self` is tested again afterwards.
    const auto onPicked = _config.onPicked;
    onPicked(data);
  }
  if (!self) co_return;
  _processing = false;
  _stateChanged();
}

}  // namespace mervo
