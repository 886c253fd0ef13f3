// The choice of the message view: its order of rules, the arguments each view receives, the read
// marking and the fallback's log records.
#include "ui/messages/chat_stream_functions.h"
#include "model/attachment.h"
#include "model/chat.h"
#include "model/chat_message_data.h"
#include "model/destruction_info.h"
#include "model/feed_message_content.h"
#include "support/log_capture.h"
#include "ui/messages/message_views_warm_up.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace mervo::chat_stream_functions_test {
namespace {

// Stands in for the message rendering: records what each view was built with.
class RecordingFactory final : public MessageViewFactory {
 public:
  // Keeps a copy of the arguments before the label is made, so a test can check them after the
  // widget has been deleted. The label has no parent, so the caller owns it.
  QWidget* build(const MessageViewArguments& arguments) override {
    built.push_back(arguments);
    return new QLabel(messageViewKindName(arguments.kind));
  }
  // Leaves built untouched, so a status view never counts among the recorded builds.
  QWidget* buildStatusMessage(std::shared_ptr<Chat>, std::shared_ptr<ChatMessage>) override {
    return new QLabel("status");
  }
  std::vector<MessageViewArguments> built;
};

// Each test gets its own factory, hooks and list of marked GUIDs. The helpers make messages that
// differ in just the property a rule looks at, and build() sends them through messageWidget() and
// hands back what the factory received.
class ChatStreamFunctionsTest : public ::testing::Test {
 protected:
  // The hooks capture this fixture and read myBuild when they are called, so they may not outlive
  // the test; TearDown removes them together with the factory.
  void SetUp() override {
    factory = std::make_shared<RecordingFactory>();
    MessageViewFactory::install(factory);
    MessageViewHooks hooks;
    hooks.myBuildNumber = [this] { return myBuild; };
    // Only notes the GUID and leaves the message alone. A readDate that a test finds afterwards
    // was therefore set by the code under test, not by this hook.
    hooks.markMessageAsRead = [this](std::shared_ptr<ChatMessage> message) {
      marked.push_back(message->guid());
    };
    setMessageViewHooks(hooks);
  }
  void TearDown() override {
    MessageViewFactory::install(nullptr);
    setMessageViewHooks(std::nullopt);
  }

  // Without a current account a message without sender is the user's own.
  static std::shared_ptr<ChatMessage> message(MessageContentType type, bool fromMe = false) {
    // The counter is static and shared with the attachments, so GUIDs stay distinct across the
    // tests of one run.
    auto m = std::make_shared<ChatMessage>("chat", "msg-" + QString::number(++counter),
                                           ChatMessageType::regularMessage);
    if (!fromMe) m->senderGuid = QStringLiteral("0:{11111111-1111-1111-1111-111111111111}");
    m->chatMessageData = std::make_shared<ChatMessageData>(type);
    return m;
  }
  // An empty mime leaves the attachment in place but without a content type, which is a different
  // case from a message without an attachment.
  static std::shared_ptr<ChatMessage> withAttachment(MessageContentType type,
                                                     std::optional<QString> mime) {
    auto m = message(type);
    auto attachment = std::make_shared<Attachment>("att-" + QString::number(++counter));
    attachment->contentType = std::move(mime);
    m->setAttachment(attachment);
    return m;
  }

  // Builds through the real entry point with the fixed index 7 and deletes the widget at once. The
  // result is the newest record in built, so earlier builds in the same test do not disturb it.
  MessageViewArguments build(std::shared_ptr<ChatMessage> m, MessageViewOptions options) {
    QWidget* view = chat_stream_functions::messageWidget(chat, std::move(m), 7, options);
    delete view;
    EXPECT_FALSE(factory->built.empty());
    return factory->built.back();
  }

  // Fills the neighbours, handlers, key and background flag, so that passedNames() shows which of
  // them a view takes and which are held back. hideSelfDestructMessage and autoMarkAsRead keep
  // their defaults, which the tests below rely on: hide and mark.
  static MessageViewOptions allOptions() {
    MessageViewOptions options;
    options.previousMessage = message(MessageContentType::plainText);
    options.nextMessage = message(MessageContentType::plainText);
    options.onTap = [](std::shared_ptr<ChatMessage>, QPointF) {};
    options.onLongPress = [](std::shared_ptr<ChatMessage>, QPointF) {};
    options.onAttachmentTap = [](std::shared_ptr<ChatMessage>, QPointF, QPointF) {};
    options.onHighlightCitation = [](QString) {};
    options.contentKey = QStringLiteral("key");
    options.hasBackgroundImage = true;
    return options;
  }

  inline static int counter = 0;
  // The build number the hook reports. The tests require 101 for a message this client is too old
  // for and 100 for the limit itself.
  int myBuild = 100;
  // GUIDs in the order they were marked; a message marked twice would appear twice.
  std::vector<QString> marked;
  std::shared_ptr<RecordingFactory> factory;
  std::shared_ptr<Chat> chat = std::make_shared<Chat>("chat", true, ChatType::private_);
};

TEST_F(ChatStreamFunctionsTest, EachContentTypeGetsItsViewWithExactlyItsArguments) {
  // The names are compared as one joined string, so their order counts as well as their presence.
  // Media views take onAttachmentTap and no onTap; the tappable ones below are the other way
  // round.
  const QString media =
      "chat index message messagePreviewType previousMessage nextMessage "
      "onLongPress onAttachmentTap onHighlightCitation contentKey "
      "hasBackgroundImage";
  const QString tappable =
      "chat index message messagePreviewType previousMessage nextMessage "
      "onTap onLongPress onHighlightCitation contentKey hasBackgroundImage";
  struct Case {
    std::shared_ptr<ChatMessage> message;
    MessageViewKind kind;
    QString names;
  };
  // An rss message needs its feed content to reach the feed view; without it the choice ends at
  // unknown, as a later test shows.
  auto feed = message(MessageContentType::rss);
  feed->chatMessageData->feedMessage = std::make_shared<FeedMessageContent>("feed");
  const std::vector<Case> cases = {
      {message(MessageContentType::albumImage), MessageViewKind::image, media},
      {message(MessageContentType::albumVideo), MessageViewKind::video, media},
      {message(MessageContentType::albumAudio), MessageViewKind::audio, media},
      {message(MessageContentType::audioRecording), MessageViewKind::audio, media},
      {withAttachment(MessageContentType::attachment, "application/pdf"),
       MessageViewKind::attachment, media},
      {withAttachment(MessageContentType::attachment, "image/gif"), MessageViewKind::gif, media},
      {withAttachment(MessageContentType::sticker, "image/x-lottie"), MessageViewKind::lottie,
       media},
      // The MIME comparison is exact.
      {withAttachment(MessageContentType::attachment, "image/GIF"), MessageViewKind::attachment,
       media},
      {message(MessageContentType::legacyAvCallInvite), MessageViewKind::avCall,
       "chat index message messagePreviewType previousMessage nextMessage onLongPress "
       "contentKey hasBackgroundImage"},
      {message(MessageContentType::location), MessageViewKind::location, tappable},
      {message(MessageContentType::plainText), MessageViewKind::text, tappable},
      {message(MessageContentType::vCard), MessageViewKind::contact,
       "chat index message previousMessage nextMessage onTap onLongPress onHighlightCitation "
       "contentKey hasBackgroundImage"},
      {feed, MessageViewKind::feed, "index contentKey feedContent onFeedTap onFeedLongPress"},
  };
  for (const Case& c : cases) {
    // Several cases share a view kind, so the trace adds the content type to tell which one
    // failed.
    SCOPED_TRACE(messageViewKindName(c.kind).toStdString() + " " +
                 enumName(c.message->chatMessageData->contentType).toStdString());
    const MessageViewArguments arguments = build(c.message, allOptions());
    EXPECT_EQ(arguments.kind, c.kind);
    EXPECT_EQ(arguments.passedNames().join(' '), c.names);
    // The check only guards the dereference. A missing index has already failed the comparison of
    // names above.
    if (arguments.index) {
      EXPECT_EQ(*arguments.index, 7);
    }
  }
}

TEST_F(ChatStreamFunctionsTest, HardUpgradeAndHiddenSelfDestructApplyToReceivedMessagesOnly) {
  {
    auto received = message(MessageContentType::plainText);
    // One above myBuild, so the received message is replaced by the update notice. It gets only
    // chat and message, and it stays unread because its content was not shown.
    received->chatMessageData->hardUpgradeBuildNumberRequired = 101;
    const auto arguments = build(received, allOptions());
    EXPECT_EQ(arguments.kind, MessageViewKind::clientUpdateRequired);
    EXPECT_EQ(arguments.passedNames().join(' '), "chat message");
    EXPECT_TRUE(marked.empty());
  }
  {
    // The same requirement on an own message changes nothing: it is still built as text.
    auto own = message(MessageContentType::plainText, true);
    own->chatMessageData->hardUpgradeBuildNumberRequired = 101;
    EXPECT_EQ(build(own, allOptions()).kind, MessageViewKind::text);
  }
  auto destructing = message(MessageContentType::plainText);
  // The options leave hideSelfDestructMessage at its default, so the content is covered and the
  // message must stay unread.
  destructing->chatMessageData->destructionInfo = DestructionInfo{60, std::nullopt};
  const auto hidden = build(destructing, allOptions());
  EXPECT_EQ(hidden.kind, MessageViewKind::selfDestructing);
  EXPECT_EQ(hidden.passedNames().join(' '), "chat message onTap hasBackgroundImage");
  EXPECT_TRUE(marked.empty());
  EXPECT_FALSE(destructing->readDate);

  MessageViewOptions shown = allOptions();
  // The same message again, now uncovered. That marked holds its GUID exactly once also proves
  // that the hidden build before did not mark it.
  shown.hideSelfDestructMessage = false;
  EXPECT_EQ(build(destructing, shown).kind, MessageViewKind::text);
  EXPECT_EQ(marked, std::vector<QString>{destructing->guid()});
  EXPECT_TRUE(destructing->readDate);
}

TEST_F(ChatStreamFunctionsTest, ReadMarkingOnceAndNeverForOwnOrReadMessages) {
  auto received = message(MessageContentType::plainText);
  build(received, allOptions());
  ASSERT_TRUE(received->readDate);
  // The date must be in UTC, not local time.
  EXPECT_TRUE(received->readDate->isUtc());
  build(received, allOptions());  // now read: not marked again
  EXPECT_EQ(marked, std::vector<QString>{received->guid()});

  // Three builds that must not mark: an own message, one already read, and one with autoMarkAsRead
  // off. The count after them is still the 1 from the received message above.
  build(message(MessageContentType::plainText, true), allOptions());
  auto alreadyRead = message(MessageContentType::plainText);
  alreadyRead->readDate = DateTime::utc(2024, 1, 2);
  build(alreadyRead, allOptions());
  MessageViewOptions noAuto = allOptions();
  noAuto.autoMarkAsRead = false;
  auto untouched = message(MessageContentType::plainText);
  build(untouched, noAuto);
  EXPECT_EQ(marked.size(), 1u);
  // An existing read date is kept, not replaced by the time of the build.
  EXPECT_EQ(*alreadyRead->readDate, DateTime::utc(2024, 1, 2));
  EXPECT_FALSE(untouched->readDate);
}

TEST_F(ChatStreamFunctionsTest, MissingAttachmentOrFeedGivesUnknownWithoutLog) {
  test::LogCapture logs;
  // Three ways to lack content: an attachment without a MIME type, a sticker without an
  // attachment, and an rss message without a feed. Each gives the unknown view, and none of them
  // may write a warning.
  for (auto m : {withAttachment(MessageContentType::attachment, std::nullopt),
                 message(MessageContentType::sticker), message(MessageContentType::rss)}) {
    const auto arguments = build(m, allOptions());
    EXPECT_EQ(arguments.kind, MessageViewKind::unknown);
    EXPECT_EQ(arguments.passedNames().join(' '), "chat message contentKey");
  }
  EXPECT_EQ(logs.count(LogLevel::Warning, "MessageWidget:"), 0);
}

TEST_F(ChatStreamFunctionsTest, FallbackLogsOnEveryBuildAndAsksForNewerClient) {
  test::LogCapture logs;
  // Made by hand because the helper creates regular messages only. It also carries no
  // chatMessageData, so the fallback has to cope without it.
  auto status =
      std::make_shared<ChatMessage>("chat", "status-1", ChatMessageType::chatStatusMessage);
  status->senderGuid = QStringLiteral("someone");
  EXPECT_EQ(build(status, allOptions()).kind, MessageViewKind::unknown);
  // The second build of the same message must log again; the expected list below therefore holds
  // the same text twice.
  EXPECT_EQ(build(status, allOptions()).kind, MessageViewKind::unknown);
  EXPECT_EQ(logs.messagesAfter(LogLevel::Warning, "MessageWidget:\t"),
            QStringList({"Unknown message status-1", "Unknown message status-1"}));

  auto future = message(MessageContentType::poll);
  future->chatMessageData->minBuildNumberRequired = 100;  // equal: still ours to show
  EXPECT_EQ(build(future, allOptions()).kind, MessageViewKind::unknown);
  // With 101 required and build 100 running, the view changes from unknown to the update notice,
  // and the last log record names the number needed.
  future->chatMessageData->minBuildNumberRequired = 101;
  EXPECT_EQ(build(future, allOptions()).kind, MessageViewKind::clientUpdateRequired);
  EXPECT_EQ(logs.messagesAfter(LogLevel::Warning, "MessageWidget:\t").last(),
            "Client build should be at least 101");
}

// The top chat's first screen, built once off screen after the start: the first view of each
// kind and sender and every view with an attachment, nothing marked read; a stream that opens
// meanwhile drops what is left.
TEST_F(ChatStreamFunctionsTest, TheRehearsedFirstScreenBuildsOneViewPerKindSenderAndAttachment) {
  QWidget window;
  std::vector<std::shared_ptr<ChatMessage>> newestFirst;
  // The list becomes three received texts (0 to 2), an own text (3), two PDF attachments (4 and 5)
  // and one more received text (6). Texts 1, 2 and 6 repeat the kind and sender of 0, while both
  // attachments count, which leaves 0, 3, 4 and 5.
  for (int i = 0; i < 3; ++i) newestFirst.push_back(message(MessageContentType::plainText));
  newestFirst.push_back(message(MessageContentType::plainText, true));
  newestFirst.push_back(withAttachment(MessageContentType::attachment, "application/pdf"));
  newestFirst.push_back(withAttachment(MessageContentType::attachment, "application/pdf"));
  newestFirst.push_back(message(MessageContentType::plainText));
  // Runs the event loop until no steps are pending and gives false after ten seconds.
  const auto settled = [] {
    return QTest::qWaitFor([] { return message_views_warm_up::pendingSteps() == 0; }, 10'000);
  };
  // The pending steps are not part of the fixture, so any left from before must run out first or
  // they would be counted below.
  ASSERT_TRUE(settled());

  message_views_warm_up::rehearseFirstScreen(&window, chat, newestFirst);
  EXPECT_EQ(message_views_warm_up::pendingSteps(), 4);
  EXPECT_TRUE(factory->built.empty()) << "one a turn, none at once";
  ASSERT_TRUE(settled());
  ASSERT_EQ(factory->built.size(), 4u);
  const std::size_t rehearsed[] = {0, 3, 4, 5};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(factory->built[i].message, newestFirst[rehearsed[i]]);
  }
  // The neighbour comes from the full list: message 1 is passed along although it gets no view of
  // its own.
  EXPECT_EQ(factory->built[0].nextMessage, std::optional(newestFirst[1]));
  EXPECT_EQ(factory->built[2].kind, MessageViewKind::attachment);
  // A normal build would mark these received messages; the rehearsal must not, since nobody has
  // seen them.
  EXPECT_TRUE(marked.empty());
  EXPECT_FALSE(newestFirst[0]->isReadByMe());

  // Queues the same screen again and drops it before the event loop turns. The factory still holds
  // the 4 views of the first round, so not one step of the second ran.
  message_views_warm_up::rehearseFirstScreen(&window, chat, newestFirst);
  message_views_warm_up::streamOpening();
  ASSERT_TRUE(settled());
  EXPECT_EQ(factory->built.size(), 4u);
}

}  // namespace
}  // namespace mervo::chat_stream_functions_test
