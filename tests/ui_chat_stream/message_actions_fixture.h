// A fake engine for the message actions, and a chat stream with a presenter and its actions.
#pragma once

#include "chat_stream_fixture.h"
#include "functions/async.h"
#include "model/files.h"
#include "support/coroutine_gate.h"
#include "support/ui/ui_fixture.h"
#include "ui/calls/incoming_call_widget.h"
#include "ui/chat_stream/chat_stream_presenter.h"
#include "ui/chat_stream/message_actions.h"
#include "ui/widgets/navigator.h"

#include <QApplication>
#include <QObject>

namespace mervo::test {

// Stands in for the engine behind the message actions. A command adds one line to `calls`, made of
// its name and arguments, and then answers from the public fields, which a test sets beforehand.
// Nothing is sent or stored, so a test reads what the actions asked for and in which order. Plain
// queries such as avCallConfig leave no line.
class FakeMessageEngine : public MessageActionEngine {
 public:
  explicit FakeMessageEngine(FakeStreamStates* states) : _states(states) {}

  QCoro::Task<bool> addNewOutgoingDeleteMessageMessage(
      QString chatGuid, std::shared_ptr<ChatMessage> message) override {
    calls << QStringLiteral("deleteForAll %1 %2").arg(chatGuid, message->guid());
    co_return true;
  }
  QCoro::Task<bool> forwardMessageToChat(std::shared_ptr<Chat> chat,
                                         std::shared_ptr<ChatMessage> message) override {
    calls << QStringLiteral("forward %1 %2").arg(chat->guid(), message->guid());
    // The call is already recorded when the gate is reached, so a test can see that the forwarding
    // has begun and look at the state in between. Without a gate it completes at once. The result
    // is read after the wait and can still be changed until then.
    if (forwardGate) {
      auto waiting = forwardGate->wait();
      co_await waiting;
    }
    co_return forwardResult;
  }
  QCoro::Task<bool> inviteToCall(QString chatGuid, QString password, QString room,
                                 QString host) override {
    calls << QStringLiteral("invite %1 %2 %3 %4").arg(chatGuid, password, room, host);
    co_return inviteResult;
  }
  QCoro::Task<> deleteScheduledMessage(std::shared_ptr<ChatMessage> message) override {
    calls << QStringLiteral("deleteScheduled ") + message->guid();
    co_return;
  }
  QCoro::Task<> deleteMessage(QString guid) override {
    calls << QStringLiteral("delete ") + guid;
    // Runs after the call is recorded and before the task ends, so a test can act in the middle of
    // a deletion.
    if (onDelete) onDelete();
    co_return;
  }
  QCoro::Task<> updateMessageWithChat(std::shared_ptr<ChatMessage> message,
                                      std::shared_ptr<Chat> chat, bool checkReadCount) override {
    // A missing chat is written as "none", and the flag as 0 or 1.
    calls << QStringLiteral("update %1 %2 %3")
                 .arg(message->guid(), chat ? chat->guid() : QStringLiteral("none"))
                 .arg(checkReadCount);
    co_return;
  }
  QCoro::Task<> selfDestructingMessageViewStarted(std::shared_ptr<ChatMessage> message,
                                                  std::shared_ptr<Chat>) override {
    calls << QStringLiteral("viewStarted ") + message->guid();
    // Only the first viewing sets the start; a later one leaves it alone, so the countdown goes on
    // instead of beginning again.
    if (!message->selfDestructViewStart) message->selfDestructViewStart = DateTime::nowUtc();
    co_return;
  }
  QCoro::Task<> destroySelfDestructingMessage(std::shared_ptr<ChatMessage> message) override {
    calls << QStringLiteral("destroy ") + message->guid();
    co_return;
  }
  bool callExpired(const ChatMessage& message) const override {
    const qint64 now = DateTime::nowUtc().microsecondsSinceEpoch();
    // A message without a send date counts as sent now and is therefore not expired.
    const qint64 sent = message.sendDate ? message.sendDate->microsecondsSinceEpoch() : now;
    // The limit is 14400 s, or four hours, turned into microseconds to match the two times. The
    // comparison is strict: a call sent 14401 s ago is expired, one sent exactly 14400 s ago is
    // not.
    return sent + 14400LL * 1000000 < now;
  }
  QCoro::Task<> joinCall(std::shared_ptr<ChatMessage> message) override {
    calls << QStringLiteral("join ") + message->guid();
    co_return;
  }
  QCoro::Task<> startOutgoingVoipCall(std::shared_ptr<Chat> chat, QString password, QString room,
                                      QString host) override {
    calls << QStringLiteral("startOutgoingVoipCall %1 %2 %3 %4")
                 .arg(chat->guid(), password, room, host);
    co_return;
  }
  QCoro::Task<std::shared_ptr<FileData>> getFileRecord(QString guid) override {
    calls << QStringLiteral("getFileRecord ") + guid;
    // Copies the pointer, not the record, so the caller and the test work on the same object. Null
    // when the test has set nothing.
    std::shared_ptr<FileData> copy = record;
    co_return copy;
  }
  QCoro::Task<std::shared_ptr<FileData>> decryptFile(std::shared_ptr<FileData> file) override {
    calls << QStringLiteral("decrypt");
    // Unless a test supplies a decrypted file, the given one comes back unchanged.
    std::shared_ptr<FileData> copy = decrypted ? decrypted : file;
    co_return copy;
  }
  QCoro::Task<std::shared_ptr<FileData>> downloadAttachmentOfMessage(
      std::shared_ptr<ChatMessage> message) override {
    calls << QStringLiteral("download ") + message->guid();
    std::shared_ptr<FileData> copy = downloaded;
    co_return copy;
  }
  std::optional<AvCallConfig> avCallConfig() const override { return callConfig; }
  QString tenantUsername() const override { return QStringLiteral("Mervo Team"); }
  bool isSystemContact(const QString& guid) const override { return guid == systemGuid; }
  // The flag lives in the shared states rather than in this engine, so whoever else reads those
  // states sees a change made through here.
  bool performingAvc() const override { return _states->avc; }
  void setPerformingAvc(bool value) override { _states->avc = value; }
  QObject* applicationStateOwner() override { return &owner; }

  QStringList calls;
  bool forwardResult = true;
  bool inviteResult = true;
  CoroutineGate* forwardGate = nullptr;
  std::function<void()> onDelete;
  std::shared_ptr<FileData> record;
  std::shared_ptr<FileData> decrypted;
  std::shared_ptr<FileData> downloaded;
  std::optional<AvCallConfig> callConfig;
  QString systemGuid;
  QObject owner;

 private:
  // Not owned, so the states have to outlive the engine's use of them.
  FakeStreamStates* _states;
};

// Adds the fake engine, a message provider and, on request, a presenter with its actions to the
// chat stream fixture. Tests that need no stream simply pass `engine` on and never call open().
class MessageActionsTest : public ChatStreamTest {
 protected:
  void SetUp() override {
    ChatStreamTest::SetUp();
    provider = std::make_unique<ChatMessageProvider>();
    AvCallConfig config;
    config.enabled = true;
    config.server.host = QStringLiteral("calls.example.test");
    // Calls are enabled with a server by default; a test that wants them off replaces this field.
    engine->callConfig = config;
    MessageActionEngine::install(engine);
  }
  void TearDown() override {
    // Taken down in reverse order of creation: the actions hold a plain pointer to the presenter,
    // and the presenter one to the provider.
    actions.reset();
    presenter.reset();
    provider.reset();
    MessageActionEngine::install(nullptr);
    ChatStreamTest::TearDown();
  }
  // Builds the presenter for `chat`, lets its first events run, and only then puts the actions on
  // top of it. The returned reference is valid until `actions` is replaced or torn down.
  MessageActions& open(std::shared_ptr<Chat> chat) {
    FrameScheduler::instance().setRootAttached(true);
    presenter = std::make_unique<ChatStreamPresenter>(chat, std::nullopt, provider.get());
    presenter->initState();
    presenter->rebuild();
    QApplication::processEvents();
    actions = std::make_unique<MessageActions>(presenter.get(), nullptr, engine);
    return *actions;
  }
  // A regular message of the content type, sent `age` ago.
  std::shared_ptr<ChatMessage> message(const QString& guid, MessageContentType type, bool fromMe,
                                       std::chrono::seconds age = std::chrono::seconds(60)) {
    auto m = std::make_shared<ChatMessage>(kPartner, guid, ChatMessageType::regularMessage);
    m->chatMessageData = std::make_shared<ChatMessageData>(type);
    m->chatMessageData->content = QByteArrayLiteral("hello");
    m->senderGuid = fromMe ? kMe : kPartner;
    // The age is subtracted from the current time, so the default of 60 gives a message sent one
    // minute ago. An age above 14400 makes callExpired() true for it.
    m->sendDate = DateTime::nowUtc().addSeconds(-age.count());
    return m;
  }
  QStringList icons(const std::vector<MessageContextMenuItem>& items) const {
    QStringList list;
    for (const auto& item : items) list << item.icon;
    return list;
  }

  // Takes the pointer that `states` holds while the fixture is constructed, so `states` must not
  // be replaced afterwards.
  std::shared_ptr<FakeMessageEngine> engine = std::make_shared<FakeMessageEngine>(states.get());
  std::unique_ptr<ChatMessageProvider> provider;
  std::unique_ptr<ChatStreamPresenter> presenter;
  std::unique_ptr<MessageActions> actions;
};

// The incoming-call prompt of `caller` as the call's route shows it, once its card has grown.
inline IncomingCallWidget* pushIncomingCallPrompt(UiFixture& ui, std::shared_ptr<Contact> caller) {
  using namespace std::chrono_literals;
  // The push ends only when the route does, so it runs detached. The contact is captured by value,
  // because the builder may run after this function's arguments are gone.
  runDetached(ui.navigator.push(
                  QStringLiteral("/incomingCall"),
                  [caller](const QVariant&) -> QWidget* {
                    return new IncomingCallWidget(caller, nullptr, nullptr);
                  },
                  RouteOptions{RouteKind::dialog, true}),
              QStringLiteral("test"));
  ui.advance(300ms);
  // The window owns the prompt, so the caller must not delete it; the result is null if the route
  // did not show one.
  return ui.window.findChild<IncomingCallWidget*>();
}

}  // namespace mervo::test
