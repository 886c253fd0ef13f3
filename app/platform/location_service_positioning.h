// The position from Qt Positioning: on Linux its GeoClue 2 source. Declared without the module's
// types, as the rest of the library does not see it.
#pragma once

#include "platform/location_service.h"

#include <QString>
#include <QVariantMap>

#include <memory>

namespace mervo {

// Over the named source with its parameters (empty name: the platform's default). Off where no
// such source can be made; a position that does not come within the bound is a PositionError.
std::unique_ptr<LocationService> createPositioningLocationService(QString sourceName = {},
                                                                  QVariantMap parameters = {},
                                                                  int boundMs = 15000);

}  // namespace mervo
