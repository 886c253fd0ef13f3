// Shared by the files of the contact manager.
#pragma once

#include "functions/logger.h"

namespace mervo {

// "ContactManager".
const Logger& contactManagerLogger();

// Whether the end of the process uploads the held private-index entries.
void registerPendingIndexUploads(bool registered);

}  // namespace mervo
