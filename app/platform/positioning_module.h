// The position over Qt Positioning is a module of its own beside the library, loaded when the
// position is first asked for: Qt Positioning stays off the program's start. The library
// reaches the module only through this table.
#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

namespace mervo {

class LocationService;

struct PositioningModule {
  std::unique_ptr<LocationService> (*locationService)(QString sourceName, QVariantMap parameters,
                                                      int boundMs);
};

// Loads the module on the first call (from any thread); null, with the reason in `error`,
// when it cannot be loaded. The module stays loaded.
const PositioningModule* positioningModule(QString* error = nullptr);

}  // namespace mervo

// The module's only export.
extern "C" const mervo::PositioningModule* mervo_positioning_module();
