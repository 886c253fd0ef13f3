// logind's sleep broadcast behind the sleep events. Declared without D-Bus types, as the rest of
// the library does not see the D-Bus module.
#pragma once

#include "platform/sleep_events.h"

#include <QString>

#include <memory>

namespace mervo {

// "sleep" before the machine suspends, "wake_up" once it has resumed, from logind's
// PrepareForSleep on the system bus at this address (empty: the usual system bus). Where logind
// does not run, it never reports, as before.
std::unique_ptr<SleepEventSource> createDBusSleepEventSource(const QString& systemAddress = {});

}  // namespace mervo
