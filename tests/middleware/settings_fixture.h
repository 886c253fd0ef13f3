// The settings store over a real account database: the current account with its account
// preferences, fakes of the identity services, and a count of the store's notifications.
#pragma once

#include "middleware/preferences/account_preferences.h"
#include "middleware/settings/settings_manager.h"
#include "model/account.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "support/fake_identity_services.h"
#include "support/store_fixture.h"
#include "support/task_helpers.h"

#include <gtest/gtest.h>

#include <memory>

namespace mervo::test {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    guid = newAccountGuid();
    ASSERT_TRUE(env.openCurrentAccount(guid));
    account = std::make_shared<Account>(guid, OVKeyPairMap{});
    preferences = std::make_shared<AccountPreferences>();
    ASSERT_TRUE(*runTask(preferences->initializeWithAccount(testAccountInfo(guid))));
    account->setAccountPreferences(preferences);
    identity.directory->account = account;
    identity.secureStorage->hasStorageKey = true;
    SettingsManager::resetForTests();
    listening.listen(&settings(), [this] { ++notifications; });
  }
  void TearDown() override { SettingsManager::resetForTests(); }

  static SettingsManager& settings() { return SettingsManager::instance(); }
  // Stores the document and loads it; the notifications of the load are counted afresh.
  void load(const QString& document) {
    ASSERT_TRUE(*runTask(preferences->setString(document)));
    notifications = 0;
    ASSERT_TRUE(runVoidTask(settings().initializeSettings()));
  }
  QString document() { return *runTask(preferences->getString()); }
  void flush(bool notify = false) { ASSERT_TRUE(runVoidTask(settings().flushSettings(notify))); }
  QString mapText() const { return QString::fromUtf8(toJsonBytes(settings().settings().toJson())); }

  StoreEnvironment env;
  IdentityServicesFixture identity;
  QString guid;
  std::shared_ptr<Account> account;
  std::shared_ptr<AccountPreferences> preferences;
  int notifications = 0;
  ChangeSubscription listening;
  Chat chat{QStringLiteral("100:{11111111-1111-4111-8111-111111111111}"), true, ChatType::private_};
  Chat other{QStringLiteral("0:{22222222-2222-4222-8222-222222222222}"), true, ChatType::private_};
};

}  // namespace mervo::test
