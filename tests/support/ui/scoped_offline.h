// The device offline, as after a failed connectivity check, while the hold lives; online again
// (a fresh device state and the real host lookup) when it ends.
#pragma once

#include "platform/host_lookup.h"
#include "state/device_state.h"
#include "support/fake_core_platform.h"
#include "support/task_helpers.h"

#include <memory>

namespace mervo::test {

class ScopedOffline {
 public:
  ScopedOffline() {
    auto lookup = std::make_shared<FakeHostLookup>();
    lookup->standing = FakeHostLookup::failure();
    HostLookup::setInstanceForTests(lookup);
    DeviceState::resetForTests();
    runTask(DeviceState::instance().checkConnectivity(QStringLiteral("main.example"), true, false));
  }
  ~ScopedOffline() {
    HostLookup::setInstanceForTests(nullptr);
    DeviceState::resetForTests();
  }
  ScopedOffline(const ScopedOffline&) = delete;
  ScopedOffline& operator=(const ScopedOffline&) = delete;
};

}  // namespace mervo::test
