// The engine's ports as the application installs them: the settings store's per-chat keys.
#include "controller/engine_ports.h"
#include "engine_fixture.h"
#include "middleware/mixins/settings/settings_manager.h"
#include "model/private_chat.h"

namespace mervo {
namespace {

class EngineWiringTest : public test::EngineTest {
 protected:
  void TearDown() override {
    SettingsManager::resetForTests();
    EngineTest::TearDown();
  }
};

// A chat's own read-receipt key wins over the global one, for a chat the controller does not
// hold too; without a chat the global value counts.
TEST_F(EngineWiringTest, SettingsAreReadPerChat) {
  const QString chatGuid = QStringLiteral("0:{22222222-2222-4222-8222-222222222222}");
  const QString other = QStringLiteral("0:{33333333-2222-4222-8222-222222222222}");
  const auto& settings = enginePorts().settings;
  ASSERT_TRUE(settings);
  EXPECT_TRUE(settings->shouldSendReadReceiptsForChat(chatGuid));
  const PrivateChat chat(chatGuid, true);
  SettingsManager::instance().toggleShouldSendReadReceiptsForChat(&chat);
  EXPECT_FALSE(settings->shouldSendReadReceiptsForChat(chatGuid));
  EXPECT_TRUE(settings->shouldSendReadReceiptsForChat(other));
  EXPECT_TRUE(settings->deleteOnAllDevicesForChat(std::nullopt));
  SettingsManager::instance().toggleDeleteOnAllDevicesForChat();
  EXPECT_FALSE(settings->deleteOnAllDevicesForChat(chatGuid));
}

}  // namespace
}  // namespace mervo
