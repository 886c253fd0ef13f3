#include "platform/location_service.h"

#include "platform/permission_service.h"

#ifndef _WIN32
#include "platform/location_service_positioning.h"
#endif

namespace mervo {
namespace {

#ifdef _WIN32

class PlatformLocation final : public LocationService {
 public:
  QCoro::Task<bool> serviceEnabled() override {
    const PermissionStatus status =
        co_await PermissionService::instance().status(QStringLiteral("Permission.location"));
    co_return permissionAllows(status);
  }
  // The desktop's positioning has no accuracy setting of its own.
  QCoro::Task<> setHighAccuracy() override { co_return; }
};
#endif

LocationService*& installedLocation() {
  static LocationService* service = nullptr;
  return service;
}

}  // namespace

// Windows has no positioning source wired in yet.
QCoro::Task<GeoPosition> LocationService::currentPosition() {
  throw PositionError("no position source on this platform");
  co_return GeoPosition{};
}

LocationService& LocationService::instance() {
  if (installedLocation()) return *installedLocation();
#ifdef _WIN32
  static PlatformLocation platform;
  return platform;
#else
  // Never destroyed: its source must not outlive the application object in a static.
  static LocationService* const platform = createPositioningLocationService().release();
  return *platform;
#endif
}

void LocationService::setInstanceForTests(LocationService* service) {
  installedLocation() = service;
}

}  // namespace mervo
