/*
 * Runs the self-destruct countdown on a clock the tests move by hand and counts what it asks of
 * its owner: closing, redrawing and destroying the message through the fake engine. A message is
 * built with a lifetime, an end time or neither, a countdown is made over it, and initState starts
 * it. Destruction is recorded by a coroutine, so the tests wait for its entry in the engine's
 * calls instead of reading it at once. The last two tests use a real navigator, to see a view take
 * its own route away and to check the chat info pages and the address book dialog.
 */
#include "functions/date_texts.h"
#include "generated/l10n/l10n.h"
#include "message_actions_fixture.h"
#include "support/ui/ui_fixture.h"
#include "ui/chat_info/address_book_controller.h"
#include "ui/chat_info/chat_info_widget.h"
#include "ui/chat_stream/self_destruct_countdown.h"

#include <QLabel>

namespace mervo::countdown_info_test {
namespace {

using namespace std::chrono_literals;

class CountdownTest : public test::MessageActionsTest {
 protected:
  // A received message with its destruction data: `ttl` is in seconds and counts from
  // selfDestructViewStart, which the caller sets, while `end` is a fixed moment that needs no view
  // start.
  std::shared_ptr<ChatMessage> vanishing(std::optional<qint64> ttl,
                                         std::optional<DateTime> end = std::nullopt) {
    auto m = message("100:{sd}", MessageContentType::plainText, false);
    DestructionInfo info;
    info.ttl = ttl;
    info.destructionTime = end;
    m->chatMessageData->destructionInfo = info;
    return m;
  }
  // Closing and redrawing only raise the counters here, so a test can tell how often each was
  // asked for. Both callbacks hold this fixture, so the countdown must go before it does.
  std::unique_ptr<SelfDestructCountdown> countdown(std::shared_ptr<ChatMessage> m) {
    return std::make_unique<SelfDestructCountdown>(
        std::move(m), engine, [this] { ++closes; }, [this] { ++redraws; }, nullptr);
  }
  int closes = 0;
  int redraws = 0;
};

TEST_F(CountdownTest, TenSecondsCountDownAndDestroyTheMessageAtZero) {
  auto m = vanishing(10);
  m->selfDestructViewStart = DateTime::nowUtc();
  auto c = countdown(m);
  c->initState();
  EXPECT_EQ(c->timeLeft(), 10000ms);
  EXPECT_EQ(c->titleText(), QString(l10n::S::current()->timeToSelfDestruct())
                                .replace("%s", formatDuration(std::chrono::seconds(10))));
  EXPECT_TRUE(c->timerActive());
  // One step of 100 ms gives one redraw and leaves 10000 - 100 = 9900 ms.
  clock.advance(100ms);
  EXPECT_EQ(c->timeLeft(), 9900ms);
  EXPECT_EQ(redraws, 1);
  // 100 + 9800 = 9900 ms have now passed, so 100 ms remain and nothing may close yet; the next
  // step reaches exactly zero.
  clock.advance(9800ms);
  EXPECT_EQ(closes, 0);
  clock.advance(100ms);
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(c->timerActive());
  ASSERT_TRUE(test::waitUntil([&] { return engine->calls.contains("destroy 100:{sd}"); }));
  // Time running on past zero must neither close nor destroy a second time.
  clock.advance(1s);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(engine->calls.count("destroy 100:{sd}"), 1);
}

TEST_F(CountdownTest, AnotherOpeningContinuesThePastOrMissingEnds) {
  auto m = vanishing(10);
  m->selfDestructViewStart = DateTime::nowUtc();
  auto first = countdown(m);
  first->initState();
  clock.advance(3s);
  first.reset();  // the view closed: nothing destroyed
  clock.advance(2s);
  auto again = countdown(m);
  again->initState();
  // The time left follows the view start kept in the message, not the life of the countdown
  // object: 3 s while open and 2 s while closed leave 10 - 5 = 5 s.
  EXPECT_EQ(again->timeLeft(), 5000ms);
  EXPECT_TRUE(engine->calls.isEmpty());
  again.reset();

  // No lifetime, but an end one second ago: initState closes at once and starts no timer.
  auto past = countdown(vanishing(std::nullopt, DateTime::nowUtc().addSeconds(-1)));
  past->initState();
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(past->timerActive());
  ASSERT_TRUE(test::waitUntil([&] { return engine->calls.contains("destroy 100:{sd}"); }));

  auto plain = message("100:{p}", MessageContentType::plainText, false);
  auto none = countdown(plain);
  none->initState();
  clock.advance(20s);
  EXPECT_TRUE(none->titleText().isEmpty());
  // Still the one close of the past message above; a message without destruction data adds none,
  // even after 20 s.
  EXPECT_EQ(closes, 1);
}

TEST_F(CountdownTest, TheViewClosesItsOwnRoute) {
  test::UiFixture ui(Brightness::light, 800, 600);
  auto m = vanishing(1);
  m->selfDestructViewStart = DateTime::nowUtc();
  // The guarded pointer turns null when the view is deleted, which is how the end of this test
  // sees that the route took its widget along.
  QPointer<DisplaySelfDestructingMessageWidget> view;
  runDetached(ui.navigator.push(
                  QStringLiteral("sheet"),
                  [&](const QVariant&) -> QWidget* {
                    view = new DisplaySelfDestructingMessageWidget(nullptr, m, nullptr, engine);
                    return view;
                  },
                  RouteOptions{RouteKind::sheet, false}),
              QStringLiteral("test"));
  test::UiFixture::processEvents();
  ASSERT_TRUE(view);
  EXPECT_FALSE(view->titleLabel()->text().isEmpty());
  const int depth = ui.navigator.depth();
  // 1100 ms is just over the lifetime of 1 s.
  ui.advance(1100ms);
  EXPECT_EQ(ui.navigator.depth(), depth - 1);
  EXPECT_FALSE(view);
}

TEST_F(CountdownTest, ChatInfoByTypeAndTheAddressBookDialog) {
  test::UiFixture ui(Brightness::light, 800, 600);
  ChatInfoWidget system(QStringLiteral("0:{s}"), ChatType::system, {});
  auto* label = qobject_cast<QLabel*>(system.page());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "Unsupported ChatType Info");
  ConversationPages::current().clearCalls();
  ChatInfoWidget privateInfo(test::kPartner, ChatType::private_, {});
  ChatInfoWidget groupInfo(test::kGroupGuid, ChatType::group, {});
  EXPECT_EQ(ConversationPages::current().calls(),
            (QStringList{"privateChatInfo " + test::kPartner, "groupInfo " + test::kGroupGuid}));

  AddressBookController& book = AddressBookController::instance();
  EXPECT_TRUE(book.initialized());
  const int depth = ui.navigator.depth();
  bool closed = false;
  // The flag comes in as a parameter because a coroutine copies its parameters into its frame,
  // whereas captures would stay in the lambda object. It is set only after the dialog's task has
  // ended, so it must still be false-to-true pending until the pop below.
  auto run = [](bool* closed) -> QCoro::Task<> {
    auto showing = AddressBookController::instance().addressBookMenuButtonPressed(nullptr);
    co_await std::move(showing);
    *closed = true;
  };
  runDetached(run(&closed), QStringLiteral("test"));
  test::UiFixture::processEvents();
  ASSERT_EQ(ui.navigator.depth(), depth + 1);
  QWidget* dialog = ui.window.findChild<QWidget*>(QStringLiteral("simpleDialog"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->findChildren<QWidget*>().isEmpty());
  ui.navigator.pop();
  ASSERT_TRUE(test::waitUntil([&] { return closed; }));
  EXPECT_TRUE(book.contacts().empty());
}

}  // namespace
}  // namespace mervo::countdown_info_test
