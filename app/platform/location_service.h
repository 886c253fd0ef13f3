// Whether the system's location service is on, and its accuracy. Linux desktops have no
// location service a program can rely on: it counts as off. On Windows the location consent
// setting decides.
#pragma once

#include <qcoro/qcorotask.h>

namespace mervo {

// Every call may throw PermissionError (platform/permission_service.h).
class LocationService {
 public:
  virtual ~LocationService() = default;
  virtual QCoro::Task<bool> serviceEnabled() = 0;
  virtual QCoro::Task<> setHighAccuracy() = 0;

  // The platform's layer unless a test installed another (nullptr restores it).
  static LocationService& instance();
  static void setInstanceForTests(LocationService* service);
};

}  // namespace mervo
