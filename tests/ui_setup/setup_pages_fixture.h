// The wizard's pages in an offscreen window over the local backend and the real account
// manager, with the device's online flag as a test sets it.
#pragma once

#include "../ui_account/account_fixture.h"

#include "api/service_fixture.h"
#include "setup_window.h"
#include "state/device_state.h"
#include "support/ui/ui_fixture.h"

#include <memory>

namespace mervo::test {

class SetupPagesFixture : public ServiceTest, protected SetupWindow {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    accounts = std::make_unique<AccountFixture>();
  }
  void TearDown() override {
    ui.reset();
    UiFixture::processEvents();
    accounts.reset();
    ServiceTest::TearDown();
  }
  // The fixture's clock is the one in force once the window exists.
  void online(bool value) {
    if (ui) ui->clock.advance(DeviceState::kThrottle);
    setDeviceOnline(value);
  }

  std::unique_ptr<AccountFixture> accounts;
};

}  // namespace mervo::test
