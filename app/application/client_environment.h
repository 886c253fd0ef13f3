// The running client as the identity model reads it, answered by the application core.
#pragma once

#include "model/identity_services.h"

#include <memory>

namespace mervo {

// For the identity services that start-up installs.
std::shared_ptr<ClientEnvironment> createApplicationClientEnvironment();

}  // namespace mervo
