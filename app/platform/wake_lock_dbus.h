// The desktop's inhibitors behind the wake lock: the screen saver's (idle) on the session bus and
// logind's (sleep) on the system bus. Declared without D-Bus types, as the rest of the library
// does not see the D-Bus module.
#pragma once

#include "platform/wake_lock.h"

#include <QString>

#include <memory>

namespace mervo {

// Over the buses at these addresses; an empty address is the usual bus of its kind.
std::unique_ptr<WakeLock> createDBusWakeLock(const QString& sessionAddress = {},
                                             const QString& systemAddress = {});

}  // namespace mervo
