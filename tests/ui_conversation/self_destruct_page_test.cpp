/*
 * Tests the page that shows a self-destructing message and counts down to its end. The fixture
 * builds a message whose time to live is already running and pushes the page as a sheet; the tests
 * then advance the clock and read the labels, the navigator's depth and the calls recorded by the
 * fake engine. The choice and the drawing of the background are also tested without a page,
 * through backgroundFor and renderBackground. The last test opens the page on realistic account
 * data in both themes and writes screenshots.
 */
#include "application/screen_wiring.h"
#include "conversation_fixture.h"
#include "functions/async.h"
#include "functions/date_texts.h"
#include "support/ui/realistic_account.h"
#include "ui/chat_stream/self_destruct_countdown.h"
#include "ui/conversation/conversation_screens.h"
#include "ui/conversation/self_destructing_message_page.h"
#include "ui_chat_stream/message_actions_fixture.h"

namespace mervo::self_destruct_page_test {
namespace {

using namespace std::chrono_literals;
namespace page = self_destructing_message_page;

class SelfDestructPageTest : public test::ConversationTest {
 protected:
  void SetUp() override {
    ConversationTest::SetUp();
    installConversationScreens();
    chat = privateChat();
  }
  // Undoes SetUp in reverse order, so the screens go before the base fixture takes down its own
  // state.
  void TearDown() override {
    uninstallConversationScreens();
    ConversationTest::TearDown();
  }
  // ttl is in seconds: vanishing(2) is expected to read 2000 ms right after opening. The view
  // start is the moment of this call, so a message should be opened straight after it is built.
  std::shared_ptr<ChatMessage> vanishing(qint64 ttl) {
    auto m = textMessage(QStringLiteral("100:{sd}"), false, QStringLiteral("Read me quickly"));
    // A voice message: its view takes attachment taps.
    m->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::audioRecording);
    m->chatMessageData->content = QByteArrayLiteral("Listen quickly");
    DestructionInfo info;
    info.ttl = ttl;
    m->chatMessageData->destructionInfo = info;
    m->selfDestructViewStart = DateTime::nowUtc();
    return m;
  }
  // Pushes the page as a sheet and returns its view, or null if the route's builder has not run
  // once the events are processed. The view comes back through a shared QPointer, because the
  // navigator calls the builder and the lambda may outlive this method's locals.
  DisplaySelfDestructingMessageWidget* open(test::UiFixture& ui, std::shared_ptr<ChatMessage> m) {
    auto holder = std::make_shared<QPointer<DisplaySelfDestructingMessageWidget>>();
    // Copies of the shared pointers let the route's builder keep the engine and the chat alive by
    // itself. Only tapped holds this, so the fixture has to outlive the page.
    auto engineRef = engine;
    auto chatRef = chat;
    auto tapped = [this](std::shared_ptr<ChatMessage> message) { attachments << message->guid(); };
    runDetached(ui.navigator.push(
                    QStringLiteral("sheet"),
                    [holder, engineRef, chatRef, m, tapped](const QVariant&) {
                      auto* view =
                          new DisplaySelfDestructingMessageWidget(chatRef, m, tapped, engineRef);
                      *holder = view;
                      return static_cast<QWidget*>(view);
                    },
                    RouteOptions{RouteKind::sheet, false}),
                QStringLiteral("test"));
    test::UiFixture::processEvents();
    return holder->data();
  }
  // Brings the chat's settings to the given state. Blur and darken are changed by toggling, so
  // each is read first and flipped only when it differs; a blind toggle would make a case depend
  // on the one before it.
  void setBackground(BackgroundImageType type, bool blur, bool darken) {
    auto& store = settingsStore();
    store.setBackgroundImageTypeForChat(type, chat.get());
    if (type == BackgroundImageType::system)
      store.setBackgroundImageForChat(QStringLiteral("002.jpg"), chat.get());
    if (store.shouldBlurBackgroundImageForChat(chat.get()) != blur)
      store.toggleBlurBackgroundImageForChat(chat.get());
    if (store.shouldDarkenBackgroundImageInDarkModeForChat(chat.get()) != darken)
      store.toggleDarkenBackgroundImageInDarkModeForChat(chat.get());
  }

  std::shared_ptr<PrivateChat> chat;
  // Records the calls made to it as text, such as "destroy 100:{sd}", which the tests look up and
  // count.
  std::shared_ptr<test::FakeMessageEngine> engine =
      std::make_shared<test::FakeMessageEngine>(states.get());
  QStringList attachments;
};

TEST_F(SelfDestructPageTest, TheTitleCountsDownAndThePageGoesAtZero) {
  test::UiFixture ui(Brightness::light, 900, 700);
  // Taken before opening, so that reaching the same depth again shows that the sheet has gone.
  const int depth = ui.navigator.depth();
  auto* view = open(ui, vanishing(2));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->chatTitleLabel()->text(), chat->title());
  auto vanish = [](std::chrono::milliseconds left) {
    return QString(l10n::S::current()->timeToSelfDestruct())
        .replace("%s", formatDuration(std::chrono::duration_cast<std::chrono::microseconds>(left)));
  };
  EXPECT_EQ(view->titleLabel()->text(), vanish(2000ms));
  ui.advance(100ms);
  EXPECT_EQ(view->titleLabel()->text(), vanish(1900ms));
  ui.advance(100ms);
  EXPECT_EQ(view->titleLabel()->text(), vanish(1800ms));

  // The revealed message: not hidden, index 0, its attachment taps reach the callback.
  ASSERT_FALSE(views->built.empty());
  const MessageViewArguments& shown = views->built.back();
  EXPECT_EQ(shown.kind, MessageViewKind::audio);
  EXPECT_EQ(shown.index, 0);
  ASSERT_TRUE(shown.onAttachmentTap);
  (*shown.onAttachmentTap)(shown.message, QPointF(), QPointF());
  EXPECT_EQ(attachments, QStringList{"100:{sd}"});

  // The steps of 100, 100 and 1800 ms use up the 2000 ms exactly. The QPointer turns null when the
  // page is deleted, which the depth alone would not show; view itself must not be used after this
  // step.
  QPointer<DisplaySelfDestructingMessageWidget> guard = view;
  ui.advance(1800ms);
  EXPECT_EQ(ui.navigator.depth(), depth);
  EXPECT_FALSE(guard);
  ASSERT_TRUE(test::waitUntil([&] { return engine->calls.contains("destroy 100:{sd}"); }));
  // Another second gives a countdown that was still running the chance to destroy the message
  // twice.
  ui.advance(1s);
  EXPECT_EQ(engine->calls.count("destroy 100:{sd}"), 1);
}

// Closing the page has to end its countdown: 6 s pass, one more than the 5 s to live, and no
// destroy call may follow.
TEST_F(SelfDestructPageTest, ClosingEarlyKeepsTheMessage) {
  test::UiFixture ui(Brightness::light, 900, 700);
  auto* view = open(ui, vanishing(5));
  ASSERT_NE(view, nullptr);
  ui.navigator.pop();
  test::UiFixture::processEvents();
  ui.advance(6s);
  EXPECT_FALSE(engine->calls.contains("destroy 100:{sd}"));
}

TEST_F(SelfDestructPageTest, BackgroundByTheChatsSettingsAndTheTheme) {
  using T = BackgroundImageType;
  struct Case {
    T type;
    bool blur;
    bool darken;
    bool dark;
    SelfDestructBackground expected;
  };
  // The columns are type, blur, darken, dark theme and the expected result. Blur is kept in either
  // theme, while darkening needs both the setting and the dark theme, which only the last row has.
  const Case cases[] = {
      {T::none, false, false, false, {T::none, false, false}},
      {T::system, false, false, false, {T::system, false, false}},
      {T::system, true, false, false, {T::system, true, false}},
      {T::custom, true, false, true, {T::custom, true, false}},
      {T::custom, false, true, false, {T::custom, false, false}},  // light theme: no darkening
      {T::system, false, false, true, {T::system, false, false}},  // setting off
      {T::system, true, true, true, {T::system, true, true}},
  };
  for (const Case& c : cases) {
    setBackground(c.type, c.blur, c.darken);
    EXPECT_EQ(page::backgroundFor(chat.get(), c.dark), c.expected)
        << int(c.type) << c.blur << c.darken << c.dark;
  }

  // A white image: darkening leaves it at 0.4 over what lies below; blurring a plain image
  // changes nothing; without an image the colour below shows.
  QImage white(40, 40, QImage::Format_ARGB32_Premultiplied);
  white.fill(Qt::white);
  const QSize size(20, 30);
  auto at = [&](SelfDestructBackground b) {
    return page::renderBackground(white, b, size, Qt::black).pixelColor(10, 15);
  };
  EXPECT_EQ(at({T::system, false, false}), QColor(Qt::white));
  // White is 255, and 0.4 of it over black is 102; the tolerance of 1 allows for rounding.
  EXPECT_NEAR(at({T::system, false, true}).red(), 102, 1);
  EXPECT_NEAR(at({T::custom, true, true}).red(), 102, 1);
  EXPECT_EQ(at({T::custom, true, false}), QColor(Qt::white));
  EXPECT_EQ(at({T::none, true, true}), QColor(Qt::black));
}

TEST_F(SelfDestructPageTest, ScreenshotsInBothThemes) {
  // Anna's vanishing text, opened: its real view over her chat's blurred background.
  test::ScopedRealisticAccount realistic;
  // Without the fixture's recording factory the real message view is built, whose labels are
  // searched below.
  MessageViewFactory::install(nullptr);
  const auto anna = realistic.account.contact(QStringLiteral("Anna Berg"));
  // The trip through JSON gives the test an object of its own. It goes into the member because
  // setBackground and open both read the chat from there.
  chat = PrivateChat::fromJson(realistic.account.chat(anna->guid())->toJson());
  addChat(chat);
  auto message =
      ChatMessage::fromJson(realistic.account.message(QStringLiteral("vanishing"))->toJson());
  message->selfDestructViewStart = DateTime::nowUtc();
  setBackground(BackgroundImageType::system, true, true);
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    test::UiFixture ui(brightness, 900, 700);
    auto* view = open(ui, message);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->chatTitleLabel()->text(), QStringLiteral("Anna Berg"));
    QStringList texts;
    for (const auto* label : view->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.join(QLatin1Char(' ')).contains(QStringLiteral("The door code is in here")))
        << texts.join(", ").toStdString();
    auto* body = view->findChild<SelfDestructingMessagePage*>();
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->background().blur);
    // The darken setting is on in both passes, so the theme alone decides.
    EXPECT_EQ(body->background().darken, brightness == Brightness::dark);
    ui.advance(300ms);
    EXPECT_FALSE(test::writeGrab(view, brightness == Brightness::dark
                                           ? "conversation/self_destruct_page_dark"
                                           : "conversation/self_destruct_page_light")
                     .isEmpty());
    // Closes the page while ui still exists, since ui goes out of scope at the end of each pass.
    ui.navigator.pop();
    test::UiFixture::processEvents();
  }
}

}  // namespace
}  // namespace mervo::self_destruct_page_test
