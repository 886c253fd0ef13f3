#include "platform/positioning_module.h"

#ifndef _WIN32
#include "functions/library_module.h"
#include "functions/logger.h"
#include "platform/location_service_positioning.h"

#include <mutex>
#include <utility>

namespace mervo {
namespace {

const Logger positioningModuleLogger(QStringLiteral("LocationService"));

struct LoadedPositioningModule {
  std::once_flag once;
  const PositioningModule* module = nullptr;
  QString error;
};

LoadedPositioningModule& loadedPositioningModule() {
  static LoadedPositioningModule loaded;
  return loaded;
}

// Without the module there is no source, as on a platform without one.
class NoPositioning final : public LocationService {
 public:
  QCoro::Task<bool> serviceEnabled() override { co_return false; }
  QCoro::Task<> setHighAccuracy() override { co_return; }
};

}  // namespace

const PositioningModule* positioningModule(QString* error) {
  LoadedPositioningModule& loaded = loadedPositioningModule();
  std::call_once(loaded.once, [&loaded] {
    const OpenedModule opened =
        openModuleBesideLibrary("libmervo_positioning.so", "mervo_positioning_module");
    if (opened.entry) {
      loaded.module = reinterpret_cast<const PositioningModule* (*)()>(opened.entry)();
    } else {
      loaded.error = opened.error;
      positioningModuleLogger.warning(QStringLiteral("positioning module not loaded: ") +
                                      opened.error);
    }
  });
  if (!loaded.module && error) *error = loaded.error;
  return loaded.module;
}

std::unique_ptr<LocationService> createPositioningLocationService(QString sourceName,
                                                                  QVariantMap parameters,
                                                                  int boundMs) {
  const PositioningModule* module = positioningModule();
  if (!module) return std::make_unique<NoPositioning>();
  return module->locationService(std::move(sourceName), std::move(parameters), boundMs);
}

}  // namespace mervo
#endif
