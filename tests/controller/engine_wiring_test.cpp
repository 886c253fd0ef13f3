// The engine's ports as the application installs them: the settings store's per-chat keys.
#include "application/messaging_wiring.h"
#include "controller/engine_ports.h"
#include "controller/notification_manager.h"
#include "controller/outgoing_message_processor.h"
#include "controller/processor_ports.h"
#include "controller/voip_call_manager.h"
#include "engine_fixture.h"
#include "middleware/settings/settings_manager.h"
#include "model/model_services.h"
#include "model/private_chat.h"

namespace mervo::engine_wiring_test {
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

// The processors read the privacy and call settings of the store; the model's configuration
// source answers from the configuration and the file-type table.
TEST_F(EngineWiringTest, MessagingServicesReadTheStore) {
  installMessagingServices();
  const auto& settings = processorPorts().settings;
  ASSERT_TRUE(settings);
  ASSERT_TRUE(processorPorts().chats);
  ASSERT_TRUE(processorPorts().services);
  EXPECT_EQ(settings->allowedChatPartners(), AllowedChatPartners::everybody);
  SettingsManager::instance().setAllowedChatPartners(AllowedChatPartners::onlyContacts);
  EXPECT_EQ(settings->allowedChatPartners(), AllowedChatPartners::onlyContacts);
  EXPECT_TRUE(settings->enableGroupCalls());
  SettingsManager::instance().setEnableGroupCalls(false);
  EXPECT_FALSE(settings->enableGroupCalls());
  settings->setShowOnlineStatusAndTyping(false);
  EXPECT_FALSE(SettingsManager::instance().getShouldShowOnlineStatusForChat());
  EXPECT_FALSE(SettingsManager::instance().getShouldShowTypingIndicatorsForChat());

  const auto configuration = makeConfigurationSource();
  EXPECT_EQ(configuration->mimeTypeForExtension(QStringLiteral(".pdf")),
            QStringLiteral("application/pdf"));
  EXPECT_FALSE(configuration->avCallEnabled());  // no configuration loaded

  setProcessorPorts({});
  OutgoingMessageProcessor::setSettings(nullptr);
  NotificationManager::resetForTests();
  VoipCallManager::resetForTests();
}

}  // namespace
}  // namespace mervo::engine_wiring_test
