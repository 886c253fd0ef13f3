/*
 * Checks that the process-wide MdmController takes over company policies, logo and theme, and
 * returns to its defaults when they are withdrawn. Values reach it by three routes:
 * setCompanyConfig with the parts themselves, loadStoredCompanyConfig with a CompanyInfo, and an
 * update run through the installed CompanyInfoUpdater. The tests read the result back through the
 * typed getters and through settings(), a list of names with text getters. Controller and updater
 * both outlive a single test, so their state has to be put back.
 */
#include "config/mdm_controller.h"

#include "support/fake_settings_hooks.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"

#include <gtest/gtest.h>

namespace mervo::mdm_controller_test {
namespace {

class MdmControllerTest : public ::testing::Test {
 protected:
  // Without the reset, a policy set in one test would still hold when DefaultsBeforeAnyCompanyData
  // looks for the defaults.
  void TearDown() override { MdmController::resetForTests(); }

  // Expects the named settings to read true and the other boolean ones false, so an empty list
  // means that no flag is on.
  static void expectOnlyTheseFlags(const MdmController& c, const QStringList& set) {
    for (const auto& [name, getter] : c.settings()) {
      const QString value = getter(c);
      // Settings whose text is neither word, such as numbers and enum values, are passed over; the
      // tests check those through their typed getters.
      if (value == QStringLiteral("true") || value == QStringLiteral("false")) {
        EXPECT_EQ(value == QStringLiteral("true"), set.contains(name)) << name.toStdString();
      }
    }
  }
};

TEST_F(MdmControllerTest, DefaultsBeforeAnyCompanyData) {
  const auto& c = MdmController::instance();
  EXPECT_TRUE(c.isInitialized());
  ASSERT_EQ(c.settings().size(), 39u);
  EXPECT_EQ(c.settings().front().first, QStringLiteral("allowChatRequestsFrom"));
  EXPECT_EQ(c.settings().back().first, QStringLiteral("vanishingMessageTtl"));
  expectOnlyTheseFlags(c, {});
  EXPECT_FALSE(c.allowChatRequestsFrom());
  EXPECT_FALSE(c.allowGroupInvitationsFrom());
  EXPECT_FALSE(c.screenLockTimeout());
  EXPECT_FALSE(c.vanishingMessageTtl());
}

TEST_F(MdmControllerTest, SetCompanyConfigStoresLogsAndDoesNotNotify) {
  auto& c = MdmController::instance();
  int notified = 0;
  const ChangeSubscription listening(&c, [&] { ++notified; });
  MdmConfig config;
  config.disableCamera = true;
  config.disableBackup = false;
  config.allowChatRequestsFrom = AllowedChatPartners::onlyContacts;
  // Zero counts as a value here: the getter must return 0, not the empty optional that stands for
  // no policy.
  config.screenLockTimeout = 0;
  test::LogCapture logs;
  c.setCompanyConfig(std::nullopt, QByteArray("png"), config);
  expectOnlyTheseFlags(c, {QStringLiteral("disableCamera")});
  EXPECT_EQ(c.allowChatRequestsFrom(), AllowedChatPartners::onlyContacts);
  EXPECT_EQ(c.screenLockTimeout(), 0);
  EXPECT_EQ(notified, 0);
  const QStringList messages = logs.messages(LogLevel::Info);
  // One line covers logo and theme, and one follows for each of the 39 settings, so messages[1]
  // belongs to the first setting.
  ASSERT_EQ(messages.size(), 40);
  EXPECT_EQ(messages[0], QStringLiteral("We now have: appLogo = true, appTheme = null, "));
  EXPECT_EQ(messages[1], QStringLiteral("allowChatRequestsFrom: AllowedChatPartners.onlyContacts"));
  EXPECT_EQ(messages[2], QStringLiteral("allowGroupInvitationsFrom: null"));
  EXPECT_EQ(messages[6], QStringLiteral("disableCamera: true"));
  EXPECT_EQ(messages[38], QStringLiteral("screenLockTimeout: 0"));

  // None for the configuration: every policy back to its default, theme and logo as passed.
  AppTheme theme;
  c.setCompanyConfig(theme, std::nullopt, std::nullopt);
  expectOnlyTheseFlags(c, {});
  EXPECT_FALSE(c.allowChatRequestsFrom());
  EXPECT_EQ(c.appTheme(), theme);
  EXPECT_FALSE(c.appLogo());
}

TEST_F(MdmControllerTest, LoadingAStoredCompanyConfigurationReplacesThePreviousAccounts) {
  auto& c = MdmController::instance();
  CompanyInfo company(QStringLiteral("7:{00000000-0000-4000-8000-000000000001}"));
  MdmConfig config;
  config.requirePinProtection = true;
  config.disableBackup = true;
  company.setMdmConfig(config);
  company.setLogo(QByteArray("logo"));
  c.loadStoredCompanyConfig(&company);
  EXPECT_TRUE(c.requirePinProtection());
  EXPECT_TRUE(c.disableBackup());
  EXPECT_EQ(c.appLogo(), QByteArray("logo"));

  // The next account has no company: nothing of the first one's stays.
  c.loadStoredCompanyConfig(nullptr);
  expectOnlyTheseFlags(c, {});
  EXPECT_FALSE(c.appLogo());
  EXPECT_FALSE(c.appTheme());
}

}  // namespace
}  // namespace mervo::mdm_controller_test

namespace mervo::mdm_controller_test {
namespace {

TEST_F(MdmControllerTest, TheCompanyUpdateHandsItsValuesOver) {
  auto updater = std::make_shared<test::FakeCompanyInfoUpdater>();
  updater->config = MdmConfig{};
  updater->config->disableCamera = true;
  CompanyInfoUpdater::setInstance(updater);
  ASSERT_TRUE(test::runVoidTask(CompanyInfoUpdater::instance()->updateCompanyInfo()));
  EXPECT_TRUE(MdmController::instance().disableCamera());
  EXPECT_FALSE(MdmController::instance().disableBackup());
  // The updater is global too; taking the fake out keeps it from serving later tests.
  CompanyInfoUpdater::setInstance(nullptr);
}

}  // namespace
}  // namespace mervo::mdm_controller_test
