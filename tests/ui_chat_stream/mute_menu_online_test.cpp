/*
 * Checks muting and blocking, the message context menu and the timed online check against fakes.
 * The mute and block tests start a coroutine, answer the dialog or alert it opens, then compare
 * the recorded calls and the callback count. The online tests move a fake clock by hand and count
 * refresh requests. Recorded calls and counters add up within a test, so later expectations
 * include the earlier steps.
 */
#include "chat_stream_fixture.h"
#include "functions/date_texts.h"
#include "generated/l10n/l10n.h"
#include "support/log_capture.h"
#include "support/ui/dialog_options.h"
#include "support/ui/ui_fixture.h"
#include "ui/chat_stream/message_context_menu.h"
#include "ui/chat_stream/mute_functions.h"
#include "ui/chat_stream/online_state_refresh.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/ui_functions.h"

#include <QLabel>
#include <QMouseEvent>

namespace mervo::mute_menu_online_test {
namespace {

using namespace std::chrono_literals;
using test::kGroupGuid;
using test::kPartner;

// Negative seconds give a moment in the past, which the tests use for a mute that has run out. The
// sum is in 64-bit microseconds: 90 minutes is already 5,400,000,000.
DateTime fromNow(qint64 seconds) {
  return DateTime::fromMicrosecondsSinceEpoch(
      DateTime::nowUtc().microsecondsSinceEpoch() + seconds * 1000000, true);
}

class MuteFunctionsTest : public test::ChatStreamTest {
 protected:
  // The options of the dialog on top, by their texts.
  QList<QWidget*> options() const { return test::dialogOptions(ui.navigator); }
  QStringList optionTexts() const { return test::dialogOptionTexts(ui.navigator); }
  // A missing route or label gives an empty string, so a dialog that did not open fails the title
  // comparison instead of crashing the test.
  QString dialogTitle() const {
    QWidget* top = ui.navigator.currentWidget();
    auto* label = top ? top->findChild<QLabel*>(QStringLiteral("simpleDialogTitle")) : nullptr;
    return label ? label->text() : QString();
  }
  static void click(QWidget* widget) { test::clickAt(widget); }
  void chooseOption(const QString& text) {
    EXPECT_TRUE(test::chooseDialogOption(ui.navigator, text)) << "no option " << text.toStdString();
  }
  // The callbacks share one counter and capture this, so they must not run after the fixture is
  // gone.
  std::function<void()> counting() {
    return [this] { ++done; };
  }

  test::UiFixture ui;
  int done = 0;
};

TEST_F(MuteFunctionsTest, TheDurationDialogOffersFiveDurationsAndPermanently) {
  auto g = group();
  // The toggle stays suspended while its dialog is open, so it runs detached and the test goes on
  // to choose an option.
  runDetached(mute_functions::toggleMuteChat(nullptr, g, counting()), "mute");
  test::UiFixture::processEvents();
  const auto s = l10n::S::current();
  EXPECT_EQ(dialogTitle(), s->muteGroup());
  EXPECT_EQ(optionTexts(),
            (QStringList{"15 " + s->minutesPluralAbbr(), "30 " + s->minutesPluralAbbr(),
                         "1 " + s->hoursSingular(), "8 " + s->hoursPlural(),
                         "24 " + s->hoursPlural(), s->mutePermanently()}));
  chooseOption(s->mutePermanently());
  // Permanent means the flag is true and there is no end date. The callback has run by now, so the
  // choice completes without another wait.
  EXPECT_EQ(chats->calls, QStringList{"muteGroup " + kGroupGuid + " true none"});
  EXPECT_EQ(done, 1);

  // A timed mute of a contact ends at now plus the duration, in UTC.
  partner = models.addContact(kPartner, QStringLiteral("Partner"));
  runDetached(mute_functions::toggleMuteContact(nullptr, partner, counting()), "mute");
  test::UiFixture::processEvents();
  EXPECT_EQ(dialogTitle(), s->mute());
  chooseOption("30 " + s->minutesPluralAbbr());
  // The recorded call tells only that an end date was passed. Its value is compared separately
  // through lastEnd.
  EXPECT_EQ(contacts->calls, QStringList{"muteUser " + kPartner + " false end"});
  ASSERT_TRUE(contacts->lastEnd);
  EXPECT_TRUE(contacts->lastEnd->isUtc());
  // Exact equality needs a clock that stands still between the choice and this line; a running one
  // would make the difference smaller than 30 minutes.
  EXPECT_EQ(contacts->lastEnd->differenceMicroseconds(DateTime::nowUtc()), 30LL * 60 * 1000000);
  EXPECT_EQ(done, 2);
}

TEST_F(MuteFunctionsTest, ARunningMuteOffersUnmuteWithTheTimeLeft) {
  const auto s = l10n::S::current();
  partner = models.addContact(kPartner, QStringLiteral("Partner"));
  partner->setMuteEndDate(fromNow(90 * 60));
  runDetached(mute_functions::toggleMuteContact(nullptr, partner, counting()), "mute");
  test::UiFixture::processEvents();
  // 90 * 60 s are split into whole hours and the remaining minutes, giving 1 hour and 30 minutes
  // in place of the %s.
  EXPECT_EQ(dialogTitle(),
            QString(s->mutedUntil())
                .replace("%s", "1 " + s->hoursSingular() + ", 30 " + s->minutesPluralAbbr()));
  EXPECT_EQ(optionTexts(), QStringList{s->unmute()});
  // Closing without an option changes nothing and runs nothing.
  auto* barrier = qobject_cast<DialogBarrier*>(ui.navigator.currentWidget());
  ASSERT_TRUE(barrier);
  barrier->tapBarrier();
  test::UiFixture::processEvents();
  EXPECT_TRUE(contacts->calls.isEmpty());
  EXPECT_EQ(done, 0);

  // Permanently muted: the title says so; unmuting runs onDone.
  partner->setMuteEndDate(kMutePermanentDate());
  // The permanent mute is a special end date, not a separate flag on the contact, so the title has
  // to be chosen by comparing dates before any time left is worked out.
  runDetached(mute_functions::toggleMuteContact(nullptr, partner, counting()), "mute");
  test::UiFixture::processEvents();
  EXPECT_EQ(dialogTitle(), s->mutedPermanently());
  chooseOption(s->unmute());
  // The list holds this one call, which also shows that the dialog closed by its barrier recorded
  // nothing.
  EXPECT_EQ(contacts->calls, QStringList{"unmuteUser " + kPartner});
  EXPECT_EQ(done, 1);

  // A mute that ended a second ago: the duration dialog.
  partner->setMuteEndDate(fromNow(-1));
  runDetached(mute_functions::toggleMuteContact(nullptr, partner, counting()), "mute");
  test::UiFixture::processEvents();
  EXPECT_EQ(dialogTitle(), s->mute());
  // Five durations and the permanent choice: an expired mute counts as no mute.
  EXPECT_EQ(optionTexts().size(), 6);
}

TEST_F(MuteFunctionsTest, ChatsWithoutAContactAndTheSystemChatDoNothing) {
  auto chat = privateChat(true, /*withContact=*/false);
  bool finished = false;
  // The lambda captures nothing; its arguments live in the coroutine frame, so the coroutine does
  // not depend on the lambda object. The flag behind out must outlive the run.
  auto run = [](std::shared_ptr<Chat> c, std::function<void()> onDone, bool* out) -> QCoro::Task<> {
    auto toggling = mute_functions::toggleMuteChat(nullptr, std::move(c), std::move(onDone));
    co_await std::move(toggling);
    *out = true;
  };
  run(chat, counting(), &finished);
  // No events are processed before this check. The task starts at once and must finish without
  // suspending, which it could not do with a dialog open.
  EXPECT_TRUE(finished);
  EXPECT_TRUE(options().isEmpty());
  finished = false;
  run(std::make_shared<Chat>(kPartner, true, ChatType::system), counting(), &finished);
  EXPECT_TRUE(finished);
  EXPECT_TRUE(options().isEmpty());
  EXPECT_EQ(done, 0);
}

TEST_F(MuteFunctionsTest, CancellingBlockCompletesEmptyAndChangesNothing) {
  partner = models.addContact(kPartner, QStringLiteral("Partner"));
  // The outer optional tells whether the coroutine has finished, the inner one is its answer. A
  // cancelled block is therefore a set outer value holding an empty inner one.
  std::optional<std::optional<bool>> result;
  auto run = [](std::shared_ptr<Contact> contact,
                std::optional<std::optional<bool>>* out) -> QCoro::Task<> {
    auto toggling = mute_functions::toggleBlockUser(nullptr, std::move(contact));
    *out = co_await std::move(toggling);
  };
  run(partner, &result);
  const auto alert = AlertDialogService::instance().topAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title, l10n::S::current()->blockUser());
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
  EXPECT_EQ(*result, std::nullopt);
  EXPECT_TRUE(contacts->calls.isEmpty());

  // Without the reset the next wait would end at once on the answer of the cancelled run.
  result.reset();
  run(partner, &result);
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::alternateButton));
  ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
  EXPECT_EQ(*result, std::optional<bool>(true));
  EXPECT_EQ(contacts->calls, QStringList{"blockUser " + kPartner});
}

TEST(MessageContextMenuTest, SelectionWrapsAndActivateRunsTheSelectedEntry) {
  {
    MessageContextMenuSelection one(1);
    // With one entry both directions wrap back to index 0.
    one.next();
    EXPECT_EQ(one.indexSelected(), 0);
    one.previous();
    EXPECT_EQ(one.indexSelected(), 0);
    EXPECT_EQ(one.firstItem(), one.lastItem());
  }
  MessageContextMenuSelection three(3);
  EXPECT_EQ(three.indexSelected(), 0);  // the first entry when the menu opens
  three.previous();
  EXPECT_EQ(three.indexSelected(), 2);
  three.next();
  EXPECT_EQ(three.indexSelected(), 0);
  // Three steps through three entries go 1, 2, 0 and end where they began.
  three.next();
  three.next();
  three.next();
  EXPECT_EQ(three.indexSelected(), 0);

  QStringList log;
  auto close = [&] { log << "close"; };
  // Without entries the index is -1 and next() must leave it there; activate() then closes the
  // menu and has no action to run.
  BaseMessageContextMenuDetailsState empty({}, ChatMessageDirection::toMe, close);
  EXPECT_EQ(empty.selection().indexSelected(), -1);
  empty.selection().next();
  EXPECT_EQ(empty.selection().indexSelected(), -1);
  empty.activate();
  EXPECT_EQ(log, QStringList{"close"});

  log.clear();
  std::vector<MessageContextMenuItem> items;
  // name is captured by value because the loop variable is gone when the action runs; log outlives
  // the menu and can be captured by reference.
  for (const char* name : {"a", "b"})
    items.push_back({name, std::nullopt, "copy", [&log, name] { log << name; }, false});
  BaseMessageContextMenuDetailsState menu(items, ChatMessageDirection::fromMe, close);
  EXPECT_EQ(menu.cardAlignment(), Qt::AlignRight);
  menu.selection().next();
  menu.activate();
  // The menu closes before the entry's action runs, so an action that opens something is not
  // covered by the menu.
  EXPECT_EQ(log, (QStringList{"close", "b"}));
  EXPECT_EQ(
      BaseMessageContextMenuDetailsState({}, ChatMessageDirection::toMe, close).cardAlignment(),
      Qt::AlignLeft);
}

class OnlineRefreshTest : public test::ChatStreamTest {
 protected:
  // Processes events once after start() so that the first check can finish before the test counts
  // requests. The caller owns the result, whose callback points into the fixture.
  std::unique_ptr<OnlineStateRefresh> start(std::shared_ptr<Chat> chat) {
    auto refresh = std::make_unique<OnlineStateRefresh>(chat, [this] { ++redraws; });
    refresh->start();
    QApplication::processEvents();
    return refresh;
  }
  int redraws = 0;
};

TEST_F(OnlineRefreshTest, APrivateChatAsksAtOnceAndEveryThirtySeconds) {
  auto refresh = start(privateChat());
  EXPECT_EQ(contacts->refreshes(), 1);
  EXPECT_EQ(refresh->onlineState(), OnlineStatus::online);
  // The change found leads to one early check 3 s later, which restarts the cycle.
  clock.advance(3s);
  EXPECT_EQ(contacts->refreshes(), 2);
  // The early check at 3 s moved the next regular one to 33 s. At 32 s there is still no request,
  // one second later there is.
  clock.advance(29s);
  EXPECT_EQ(contacts->refreshes(), 2);
  clock.advance(1s);
  EXPECT_EQ(contacts->refreshes(), 3);

  // Offline: the timer keeps running without requests.
  states->isOnline = false;
  // Three full periods pass offline. The timer must survive them, since coming back online is
  // followed here by waiting for the next tick, without a notification.
  clock.advance(90s);
  EXPECT_EQ(contacts->refreshes(), 3);
  EXPECT_TRUE(refresh->checkTimerActive());
  states->isOnline = true;
  clock.advance(30s);
  EXPECT_EQ(contacts->refreshes(), 4);

  // Ten notifications within 3 s: one early request.
  for (int i = 0; i < 10; ++i) {
    chats->changes.notifyListeners("test");
    clock.advance(200ms);
  }
  // The loop takes 2000 ms, so this is 3200 ms after the first notification. The wait counts from
  // the first one: if each restarted it, the last at 1800 ms would delay the request to 4800 ms.
  clock.advance(1200ms);
  EXPECT_EQ(contacts->refreshes(), 5);

  refresh->stop();
  EXPECT_FALSE(refresh->checkTimerActive());
  EXPECT_FALSE(refresh->earlyCheckPending());
  EXPECT_FALSE(chats->changes.hasListeners());
  // Four periods without a request show that stop() ended the cycle for good, not just the current
  // wait.
  clock.advance(120s);
  EXPECT_EQ(contacts->refreshes(), 5);
}

TEST_F(OnlineRefreshTest, GroupsAndTheSettingOffNeverAsk) {
  test::LogCapture logs;
  auto forGroup = start(group());
  // The capture has to exist before start(), because the refusal is logged while starting.
  EXPECT_EQ(
      logs.count(LogLevel::Fine, QStringLiteral("_checkOtherOnlineState: wrong chat type: group.")),
      1);
  EXPECT_FALSE(forGroup->checkTimerActive());
  settings->onlineStatus = false;
  auto off = start(privateChat());
  EXPECT_FALSE(off->checkTimerActive());
  clock.advance(60s);
  EXPECT_EQ(contacts->refreshes(), 0);
}

TEST_F(OnlineRefreshTest, TheBackgroundStopsTheCycleUntilTheNextChange) {
  auto refresh = start(privateChat());
  clock.advance(3s);
  ASSERT_EQ(contacts->refreshes(), 2);
  states->foreground = false;
  clock.advance(30s);  // this check finds the background and arms nothing
  EXPECT_FALSE(refresh->checkTimerActive());
  clock.advance(120s);
  EXPECT_EQ(contacts->refreshes(), 2);
  states->foreground = true;
  // Changing the flag alone starts nothing; the notification arms the early check, which runs 3 s
  // later and restarts the cycle.
  states->application.notifyListeners("resumed");
  clock.advance(3s);
  EXPECT_EQ(contacts->refreshes(), 3);
  EXPECT_TRUE(refresh->checkTimerActive());
  // While paused a change arms no early check.
  states->paused = true;
  states->application.notifyListeners("paused");
  EXPECT_FALSE(refresh->earlyCheckPending());
}

}  // namespace
}  // namespace mervo::mute_menu_online_test
