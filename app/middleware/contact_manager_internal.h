// Shared by the files of the contact manager.
#pragma once

#include "functions/logger.h"

namespace mervo {

// "ContactManager".
const Logger& contactManagerLogger();

}  // namespace mervo
