// Whether the system's location service is on, its accuracy, and the current position. On Linux
// the desktop's position source (GeoClue 2) gives it where it runs; on Windows the location
// consent setting decides, and no position is wired in yet.
#pragma once

#include <qcoro/qcorotask.h>

#include <stdexcept>

namespace mervo {

// Degrees.
struct GeoPosition {
  double latitude = 0;
  double longitude = 0;
};

// The position cannot be had.
class PositionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every call may throw PermissionError (platform/permission_service.h).
class LocationService {
 public:
  virtual ~LocationService() = default;
  virtual QCoro::Task<bool> serviceEnabled() = 0;
  virtual QCoro::Task<> setHighAccuracy() = 0;
  // Throws PositionError where the platform has no position to give.
  virtual QCoro::Task<GeoPosition> currentPosition();

  // The platform's layer unless a test installed another (nullptr restores it).
  static LocationService& instance();
  static void setInstanceForTests(LocationService* service);
};

}  // namespace mervo
