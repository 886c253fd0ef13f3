/*
 * Gives the program a location source while keeping the positioning library in a separate module.
 * createPositioningLocationService asks positioningModule for the function table and builds the
 * source through it; when there is no table, it returns a source that reports the service as off.
 */
#include "platform/positioning_module.h"

#ifndef _WIN32
#include "functions/library_module.h"
#include "functions/logger.h"
#include "platform/location_service_positioning.h"

#include <utility>

namespace mervo {
namespace {

const Logger positioningModuleLogger(QStringLiteral("LocationService"));

// Without the module there is no source, as on a platform without one.
class NoPositioning final : public LocationService {
 public:
  QCoro::Task<bool> serviceEnabled() override { co_return false; }
  QCoro::Task<> setHighAccuracy() override { co_return; }
};

}  // namespace

const PositioningModule* positioningModule(QString* error) {
  // Static, so that later calls work on the same load state as the first.
  static LoadedModule<PositioningModule> loaded;
  return loadModuleOnce(
      loaded, "libmervo_positioning.so", "mervo_positioning_module",
      [](const QString& reason) {
        positioningModuleLogger.warning(QStringLiteral("positioning module not loaded: ") + reason);
      },
      error);
}

std::unique_ptr<LocationService> createPositioningLocationService(QString sourceName,
                                                                  QVariantMap parameters,
                                                                  int boundMs) {
  const PositioningModule* module = positioningModule();
  // The caller is not told of a failed load here; it sees it as serviceEnabled giving false.
  if (!module) return std::make_unique<NoPositioning>();
  return module->locationService(std::move(sourceName), std::move(parameters), boundMs);
}

}  // namespace mervo
#endif
