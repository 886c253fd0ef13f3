// Fakes of the settings and account-manager hooks of the application core.
#pragma once

#include "config/mdm_controller.h"
#include "config/settings_hooks.h"

namespace mervo::test {

class FakeLocaleSettings : public LocaleSettingsSource {
 public:
  std::optional<QString> selected;
  std::optional<QString> userSelectedLocale() const override { return selected; }
};

// Hands the scripted company values to the MDM controller, as the real update does after its
// fetch.
class FakeCompanyInfoUpdater : public CompanyInfoUpdater {
 public:
  std::optional<AppTheme> theme;
  std::optional<QByteArray> logo;
  std::optional<MdmConfig> config;
  int calls = 0;
  QCoro::Task<> updateCompanyInfo() override {
    ++calls;
    MdmController::instance().setCompanyConfig(theme, logo, config);
    co_return;
  }
};

}  // namespace mervo::test
