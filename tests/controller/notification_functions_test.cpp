// The tap of a notification opens its chat half a second later, from the in-app toast, the
// application's method channel and the platform service's response alike.
#include "controller/notification_manager_functions.h"

#include "controller/notification_manager.h"
#include "engine_fixture.h"
#include "functions/package_info.h"
#include "platform/method_channel.h"
#include "platform/platform_native_channel.h"
#include "state/application_state.h"

#include "support/fake_state_services.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <QVariantMap>

namespace mervo::notification_functions_test {
namespace {

using namespace std::chrono_literals;
namespace nmf = notification_manager_functions;

// The two guids differ, so the start-up case can tell which route opened a chat: kChat comes
// through the service's response, kPartner through the method channel.
const QString kChat = QStringLiteral("1:{44444444-4444-4444-8444-444444444444}");
const QString kPartner = QStringLiteral("0:{22222222-2222-4222-8222-222222222222}");

// Keeps the callback given to initialize, so that a case can play the platform's part by calling
// onResponse. That works only after initializeLocalNotifications has run.
class RecordingNotificationService : public LocalNotificationService {
 public:
  std::optional<LocalNotificationSettings> settings;
  ResponseCallback onResponse;
  QCoro::Task<> initialize(LocalNotificationSettings s, ResponseCallback callback) override {
    settings = std::move(s);
    onResponse = std::move(callback);
    co_return;
  }
};

class NotificationFunctionsTest : public test::EngineTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first and torn down last, because the cases rely on its clock and
    // models throughout.
    EngineTest::SetUp();
    NotificationManager::resetForTests();
    LocalNotificationService::setInstance(service);
  }
  void TearDown() override {
    LocalNotificationService::setInstance(nullptr);
    NotificationManager::resetForTests();
    EngineTest::TearDown();
  }
  std::optional<QString> openedChat() const {
    return ApplicationState::instance().currentChatGuid();
  }
  // Steps past the delay and lets the resumed coroutine finish.
  void passDelay() {
    clock.advance(nmf::kTapDelay);
    // The result of the wait is ignored on purpose, so the helper also serves cases that expect no
    // chat; those use up the full 200 ms. If a chat is already open, the wait ends at once.
    test::waitUntil([this] { return openedChat().has_value(); }, 200ms);
  }

  test::FakeStateServices state;
  std::shared_ptr<RecordingNotificationService> service =
      std::make_shared<RecordingNotificationService>();
};

TEST_F(NotificationFunctionsTest, PushTappedOpensTheChatAfterTheDelay) {
  // Started detached because the coroutine waits on the test clock, which moves only when the case
  // advances it further down.
  runDetached(nmf::processNotificationResponse(QStringLiteral("pushTapped"),
                                               QVariantMap{{QStringLiteral("chatGuid"), kChat}}),
              QStringLiteral("test"));
  // Stops one millisecond short of the delay, and the event loop then gets a turn, so that a chat
  // opened too early would show. With a delay of 500 ms the clock stands at 499 ms here and at 999
  // ms after passDelay.
  clock.advance(nmf::kTapDelay - 1ms);
  QCoreApplication::processEvents();
  EXPECT_FALSE(openedChat());
  passDelay();
  EXPECT_EQ(openedChat(), kChat);
  EXPECT_TRUE(state.calls.contains(QStringLiteral("chatsTab")));
}

TEST_F(NotificationFunctionsTest, OtherCallsOpenNothing) {
  test::LogCapture logs;
  runDetached(nmf::processNotificationResponse(QStringLiteral("other"),
                                               QVariantMap{{QStringLiteral("chatGuid"), kChat}}),
              QStringLiteral("test"));
  // The guid is a number here and is absent in the next call; neither may open a chat.
  runDetached(nmf::processNotificationResponse(QStringLiteral("pushTapped"),
                                               QVariantMap{{QStringLiteral("chatGuid"), 7}}),
              QStringLiteral("test"));
  runDetached(nmf::processNotificationResponse(QStringLiteral("pushTapped"), QVariantMap{}),
              QStringLiteral("test"));
  passDelay();
  EXPECT_FALSE(openedChat());
  // Three calls but two warnings: the unusable payloads are caught and logged, while a call with
  // another name is passed over quietly.
  EXPECT_EQ(logs.messages(LogLevel::Warning)
                .filter(QStringLiteral("processNotificationResponse: Caught "))
                .size(),
            2);

  // Signed out during the delay.
  runDetached(nmf::processNotificationResponse(QStringLiteral("pushTapped"),
                                               QVariantMap{{QStringLiteral("chatGuid"), kChat}}),
              QStringLiteral("test"));
  // The response is already waiting when the account goes away, so the state has to be checked
  // after the delay and not just at the tap.
  models.signOut();
  passDelay();
  EXPECT_FALSE(openedChat());
}

TEST_F(NotificationFunctionsTest, StartUpRoutesEveryKindOfTap) {
  // Set before the initialization, which derives the application id from the package name:
  // "mervo2" must come back as the ending ".mervo2".
  setCurrentPackageInfo(PackageInfo{QStringLiteral("mervo2"), QStringLiteral("net.mervo.test"),
                                    QStringLiteral("1"), QStringLiteral("2")});
  ASSERT_TRUE(test::runVoidTask(nmf::initializeLocalNotifications()));
  ASSERT_TRUE(service->settings);
  EXPECT_EQ(service->settings->appName, QStringLiteral("Mervo"));
  EXPECT_TRUE(service->settings->appUserModelId.endsWith(QStringLiteral(".mervo2")));
  EXPECT_FALSE(service->settings->activatorGuid.isEmpty());

  // The platform's response: only a selection whose payload holds "/".
  service->onResponse({true, kChat + QStringLiteral("/100:{m}")});
  // Each of the two responses breaks one condition: the one above has the slash but true in its
  // first field, this one has false but no slash. A single passDelay covers both.
  service->onResponse({false, kChat});
  passDelay();
  EXPECT_FALSE(openedChat());
  // The chat is the part of the payload before the slash; the rest must not end up in the opened
  // guid.
  service->onResponse({false, kChat + QStringLiteral("/100:{m}")});
  passDelay();
  EXPECT_EQ(openedChat(), kChat);

  // The method channel.
  ApplicationState::instance().clearCurrentChat(QStringLiteral("test"));
  // The chat opened above was cleared first, otherwise passDelay would return at once on the old
  // guid.
  const QString channel = PlatformNativeChannel::nativeChannel().name();
  EXPECT_TRUE(channel.endsWith(QStringLiteral(".platformChannel")));
  EXPECT_TRUE(MethodChannelRegistry::instance().invoke(
      channel, QStringLiteral("pushTapped"), QVariantMap{{QStringLiteral("chatGuid"), kPartner}}));
  passDelay();
  EXPECT_EQ(openedChat(), kPartner);
  // The package info is global, so it is cleared for the cases that follow.
  setCurrentPackageInfo(std::nullopt);
}

}  // namespace
}  // namespace mervo::notification_functions_test
