/*
 * Drives VoipCallManager through outgoing and incoming calls with a fake window factory, prompt
 * and services, while a test clock stands in for waiting. A test starts a call, advances the clock
 * or presses a button through the callbacks kept by the prompt, then reads the answers recorded by
 * the services. The manager is a single shared instance, so it is reset before and after each
 * test.
 */
#include "controller/voip_call_manager.h"

#include "engine_fixture.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "model/private_chat.h"
#include "state/application_state.h"

#include "support/fake_call_window.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace mervo::voip_call_manager_test {
namespace {

using namespace std::chrono_literals;

const QString kPartner = QStringLiteral("0:{22222222-2222-4222-8222-222222222222}");

// Records answers instead of sending them and offers at most one chat. Its host stands in when an
// invitation names no server.
class FakeCallServices : public VoipCallServices {
 public:
  QStringList answers;
  std::shared_ptr<Chat> chat;
  std::optional<QString> host = QStringLiteral("meet.example");
  QCoro::Task<> acceptRejectVoipCall(bool accept, QString chatGuid, QString password, QString room,
                                     QString server) override {
    // Joins the whole answer into one string, such as "reject", the chat GUID and pw@room@host, so
    // a single comparison covers every argument.
    answers << QStringLiteral("%1 %2 %3@%4@%5")
                   .arg(accept ? "accept" : "reject", chatGuid, password, room, server);
    co_return;
  }
  std::shared_ptr<Chat> chatWithGuid(const QString& guid) const override {
    return chat && chat->guid() == guid ? chat : nullptr;
  }
  QCoro::Task<> markMessageAsRead(std::shared_ptr<ChatMessage>) override { co_return; }
  std::optional<QString> avCallHost() const override { return host; }
  bool isSystemContact(const QString&) const override { return false; }
};

// Counts what the manager asks of the screen and the speaker, and keeps the two button callbacks
// so that a test can press a button by calling one.
class FakePrompt : public IncomingCallPrompt {
 public:
  int shown = 0;
  int pops = 0;
  QStringList sounds;
  int stops = 0;
  std::function<void()> accept;
  std::function<void()> decline;
  bool hasContext() const override { return true; }
  void show(std::shared_ptr<Contact>, std::function<void()> a, std::function<void()> d) override {
    ++shown;
    accept = std::move(a);
    decline = std::move(d);
  }
  void popToHome() override { ++pops; }
  void playAudioAsset(const QString& asset) override { sounds << asset; }
  void stopAudioPlayer() override { ++stops; }
};

// Puts the fakes in place after resetting the manager. Tear-down resets the manager again before
// the window factory is taken away, so no call outlives the factory it was started with.
class VoipCallManagerTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    VoipCallManager::resetForTests();
    setCallWindowFactoryForTests(windows);
    models.addContact(kPartner, QStringLiteral("Partner"));
    services->chat = std::make_shared<PrivateChat>(kPartner, true);
    manager().setServices(services);
    manager().setPrompt(prompt);
  }
  void TearDown() override {
    VoipCallManager::resetForTests();
    setCallWindowFactoryForTests(nullptr);
    EngineTest::TearDown();
  }
  static VoipCallManager& manager() { return VoipCallManager::instance(); }
  // Builds an invitation from kPartner whose text has the form password@room@server. The send date
  // comes from the test clock, so its age is zero until the clock is advanced.
  std::shared_ptr<ChatMessage> invitation(const char* text) {
    auto m = std::make_shared<ChatMessage>(kPartner, QStringLiteral("call"),
                                           ChatMessageType::regularMessage);
    m->senderGuid = kPartner;
    m->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::legacyAvCallInvite);
    m->chatMessageData->content = QByteArray(text);
    m->sendDate = DateTime::fromMicrosecondsSinceEpoch(clock.nowMicrosSinceEpoch(), true);
    return m;
  }
  // Counts the dialling tone alone; the ringing sound of an incoming call goes into the same list
  // under another name.
  int tones() const { return static_cast<int>(prompt->sounds.count("rsrc/sounds/sent.mp3")); }

  std::shared_ptr<test::FakeCallWindowFactory> windows =
      std::make_shared<test::FakeCallWindowFactory>();
  std::shared_ptr<FakeCallServices> services = std::make_shared<FakeCallServices>();
  std::shared_ptr<FakePrompt> prompt = std::make_shared<FakePrompt>();
};

// Tones come every 2.5 seconds. The first sounds at 2.5 s and the eleventh at 27.5 s, as 11 times
// 2.5 is 27.5. At 30 s the call is refused in place of a twelfth tone.
TEST_F(VoipCallManagerTest, OutgoingCallSoundsElevenTonesAndRefusesOnceAtThirtySeconds) {
  test::runVoidTask(manager().startOutgoingVoipCall(services->chat, "pw", "room", "host"));
  EXPECT_TRUE(manager().isCallingOut());
  EXPECT_EQ(tones(), 0);  // no tone at the start
  clock.advance(2500ms);
  EXPECT_EQ(tones(), 1);
  clock.advance(25000ms);
  EXPECT_EQ(tones(), 11);
  EXPECT_TRUE(services->answers.isEmpty());
  clock.advance(2500ms);
  EXPECT_EQ(tones(), 11);
  EXPECT_FALSE(manager().isCallingOut());
  EXPECT_EQ(services->answers, QStringList{"reject " + kPartner + " pw@room@host"});
  // Another 30 seconds would bring a second refusal if the timer were still running.
  clock.advance(30s);
  EXPECT_EQ(services->answers.size(), 1);
  EXPECT_TRUE(ApplicationState::instance().performingAvc());  // the window stays open
}

TEST_F(VoipCallManagerTest, IncomingCallRingsThirtySecondsThenRefuses) {
  int notified = 0;
  // Has to stay in scope for the whole test, as it is what counts the manager's change notices.
  const ChangeSubscription listening(&manager(), [&] { ++notified; });
  test::runVoidTask(manager().voipCallReceived(invitation("pw@room@host")));
  EXPECT_GE(notified, 1);  // screens redraw their call buttons
  const int whileRinging = notified;
  EXPECT_EQ(prompt->shown, 1);
  EXPECT_TRUE(manager().isRinging());
  EXPECT_EQ(prompt->sounds, QStringList{"rsrc/sounds/nokia.mp3"});
  // One second short of the limit nothing has been sent; the next second ends the ringing, sends
  // the refusal, closes the prompt and clears the room.
  clock.advance(29s);
  EXPECT_TRUE(services->answers.isEmpty());
  clock.advance(1s);
  EXPECT_FALSE(manager().isRinging());
  EXPECT_EQ(services->answers, QStringList{"reject " + kPartner + " pw@room@host"});
  EXPECT_EQ(prompt->pops, 1);
  EXPECT_FALSE(manager().room.has_value());
  EXPECT_GT(notified, whileRinging);
}

TEST_F(VoipCallManagerTest, AnsweredElsewhereClosesThePromptAndSendsNothing) {
  test::runVoidTask(manager().voipCallReceived(invitation("pw@room@host")));
  ASSERT_TRUE(manager().isRinging());
  // The text "x" is no valid invitation, yet the call ends: an answer given elsewhere does not
  // need to repeat the call data.
  manager().voipCallAccepted(invitation("x"));
  EXPECT_FALSE(manager().isRinging());
  EXPECT_EQ(prompt->pops, 1);
  // Twice the ringing time, so a timer left running would have sent its refusal by now.
  clock.advance(60s);
  EXPECT_TRUE(services->answers.isEmpty());
}

TEST_F(VoipCallManagerTest, AcceptingSendsTheServerAsUrl) {
  test::runVoidTask(manager().voipCallReceived(invitation("pw@room@host")));
  // Calling an empty std::function throws, so the test stops here if the prompt was never shown.
  ASSERT_TRUE(prompt->accept);
  prompt->accept();
  EXPECT_FALSE(manager().isRinging());
  EXPECT_EQ(services->answers, QStringList{"accept " + kPartner + " pw@room@https://host"});
  EXPECT_TRUE(ApplicationState::instance().performingAvc());
}

TEST_F(VoipCallManagerTest, InvitationChecks) {
  struct Case {
    const char* text;
    bool valid;
    const char* server;
  };
  // Exactly three parts are needed, so two or four are refused. The room may not be empty, and a
  // password of one character is too short while "pw" passes. An empty server is filled in from
  // the services' host.
  const Case cases[] = {{"pw@room@host", true, "host"}, {"pw@room@", true, "meet.example"},
                        {"@room@host", false, ""},      {"p@room@host", false, ""},
                        {"pw@room", false, ""},         {"pw@@host", false, ""},
                        {"pw@r@h@x", false, ""}};
  for (const auto& c : cases) {
    // The manager keeps its values between cases, so room and server are cleared to stop an
    // earlier case from making a later one look right.
    manager().room.reset();
    manager().server.reset();
    EXPECT_EQ(manager()._validateAndSetCallData(*invitation(c.text)), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(manager().server, QString::fromLatin1(c.server)) << c.text;
    }
  }
  // With no host to fall back on, the same text that passed as "pw@room@" above is refused.
  services->host.reset();
  EXPECT_FALSE(manager()._validateAndSetCallData(*invitation("pw@room@")));
  EXPECT_EQ(manager().password, QStringLiteral("pw"));  // stored even though the check failed

  auto old = invitation("pw@room@host");
  // The age limit is inclusive: 14400 seconds, or four hours, is still valid and 14401 is expired.
  // The cast to qint64 is needed because 14400 times 1000000 is 14.4 billion, more than a 32-bit
  // int can hold.
  old->sendDate = DateTime::fromMicrosecondsSinceEpoch(
      clock.nowMicrosSinceEpoch() - qint64(14400) * 1000000, true);
  EXPECT_FALSE(VoipCallManager::callExpired(*old));
  old->sendDate = DateTime::fromMicrosecondsSinceEpoch(
      clock.nowMicrosSinceEpoch() - qint64(14401) * 1000000, true);
  EXPECT_TRUE(VoipCallManager::callExpired(*old));
}

}  // namespace
}  // namespace mervo::voip_call_manager_test
