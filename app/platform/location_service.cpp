#include "platform/location_service.h"

#include "platform/permission_service.h"

namespace mervo {
namespace {

class PlatformLocation final : public LocationService {
 public:
  QCoro::Task<bool> serviceEnabled() override {
#ifdef _WIN32
    const PermissionStatus status =
        co_await PermissionService::instance().status(QStringLiteral("Permission.location"));
    co_return permissionAllows(status);
#else
    co_return false;
#endif
  }
  // The desktop's positioning has no accuracy setting of its own.
  QCoro::Task<> setHighAccuracy() override {
    co_return;
  }
};

LocationService*& installedLocation() {
  static LocationService* service = nullptr;
  return service;
}

}  // namespace

// Neither desktop has a positioning source wired in yet.
QCoro::Task<GeoPosition> LocationService::currentPosition() {
  throw PositionError("no position source on this platform");
  co_return GeoPosition{};
}

LocationService& LocationService::instance() {
  if (installedLocation()) return *installedLocation();
  static PlatformLocation platform;
  return platform;
}

void LocationService::setInstanceForTests(LocationService* service) {
  installedLocation() = service;
}

}  // namespace mervo
