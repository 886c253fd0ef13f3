/*
 * Drives the actions of a chat message against an engine that notes its calls: which context menu
 * entries a message gets, and what deleting, copying, editing, replying, starring, pinning and
 * sharing do. A test opens a chat, builds a message, then calls the actions object or the action
 * of a menu entry. Effects are read from the strings in engine->calls, the presenter, the counters
 * of the chat and the log. Much of the work runs in detached coroutines, so the tests poll with
 * waitUntil before they check, and they clear the call list between steps to compare it whole.
 */
#include "ui/chat_stream/message_actions.h"

#include "database/providers/chat_list_rep_builder.h"
#include "generated/l10n/l10n.h"
#include "message_actions_fixture.h"
#include "model/edit_or_delete_message.h"
#include "support/log_capture.h"
#include "support/ui/ui_fixture.h"
#include "ui/chat_stream/select_chat_widget.h"
#include "ui/chat_stream/self_destruct_countdown.h"
#include "ui/widgets/alert_dialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>

namespace mervo::message_actions_test {
namespace {

using namespace std::chrono_literals;
using test::kGroupGuid;
using test::kMe;
using test::kPartner;

constexpr std::chrono::seconds kHour{3600};
constexpr std::chrono::seconds kDay{86400};

// Icon names stand for the entries, and their order counts because whole lists are compared. This
// is the menu of an own text that can still be edited.
const QStringList kAllForOwnText{"edit",    "reply", "pin",  "star",
                                 "forward", "copy",  "info", "trash"};

class MessageMenuTest : public test::MessageActionsTest {};

// One row of the table: the message to build and what is expected of it. An empty shape leaves the
// message as the fixture made it; entries is the exact menu from top to bottom, and deleteForAll
// is the expected answer of _allowDeleteForAll.
struct MenuCase {
  const char* name;
  std::function<void(std::shared_ptr<ChatMessage>&)> shape;
  MessageContentType type;
  bool fromMe;
  std::chrono::seconds age;
  QStringList entries;
  bool deleteForAll;
};

// Each row builds its own message and asks two separate questions, the menu and the permission to
// delete for everyone. The two need not agree: a self-destructing own text keeps the full menu but
// cannot be deleted for all.
TEST_F(MessageMenuTest, EntriesAndLimitsFollowTheMessage) {
  auto chat = privateChat();
  open(chat);
  // A message counts as deleted through its edit history, here a single delete_ command. Its menu
  // then shrinks to info and trash, although type, sender and age are those of an editable text.
  auto deleteCommand = [](std::shared_ptr<ChatMessage>& m) {
    EditOrDeleteMessage command;
    command.action = EditOrDeleteMessageAction::delete_;
    m->chatMessageData->editHistory = std::vector<EditOrDeleteMessage>{command};
  };
  // Rows come in pairs around a limit. At 23 hours an own text still has "edit", at 25 hours it is
  // gone; at 359 days it can still be deleted for all, at 361 days no longer. A new limit needs a
  // row on both sides of it.
  const std::vector<MenuCase> cases = {
      {"own text 23 h", nullptr, MessageContentType::plainText, true, 23 * kHour, kAllForOwnText,
       true},
      {"own text 25 h",
       nullptr,
       MessageContentType::plainText,
       true,
       25 * kHour,
       {"reply", "pin", "star", "forward", "copy", "info", "trash"},
       true},
      {"forwarded own text",
       [](std::shared_ptr<ChatMessage>& m) { m->chatMessageData->isForwardedMessage = true; },
       MessageContentType::plainText,
       true,
       kHour,
       {"reply", "pin", "star", "forward", "copy", "info", "trash"},
       true},
      {"own text 359 days",
       nullptr,
       MessageContentType::plainText,
       true,
       359 * kDay,
       {"reply", "pin", "star", "forward", "copy", "info", "trash"},
       true},
      {"own text 361 days",
       nullptr,
       MessageContentType::plainText,
       true,
       361 * kDay,
       {"reply", "pin", "star", "forward", "copy", "info", "trash"},
       false},
      {"self-destructing",
       [](std::shared_ptr<ChatMessage>& m) {
         // With a time to live set, the message stays editable and can be forwarded, yet deleting
         // for all is refused.
         DestructionInfo info;
         info.ttl = 10;
         m->chatMessageData->destructionInfo = info;
       },
       MessageContentType::plainText, true, kHour, kAllForOwnText, false},
      {"scheduled",
       [](std::shared_ptr<ChatMessage>& m) { m->shippingDate = DateTime::nowUtc().addDays(1); },
       MessageContentType::plainText,
       true,
       kHour,
       {"pin", "star", "copy", "info", "trash"},
       false},
      {"rss",
       nullptr,
       MessageContentType::rss,
       true,
       kHour,
       {"reply", "pin", "star", "forward", "info", "trash"},
       false},
      {"deleted",
       deleteCommand,
       MessageContentType::plainText,
       true,
       kHour,
       {"info", "trash"},
       false},
      {"received, no forwarding, no copying",
       [](std::shared_ptr<ChatMessage>& m) {
         // Both flags are needed to lose both entries: the next row sets prohibitForwarding alone,
         // and "copy" stays while "forward" goes.
         m->chatMessageData->prohibitForwarding = true;
         m->chatMessageData->prohibitCopying = true;
       },
       MessageContentType::plainText,
       false,
       kHour,
       {"reply", "pin", "star", "info", "trash"},
       false},
      {"received, no forwarding, copying allowed",
       [](std::shared_ptr<ChatMessage>& m) { m->chatMessageData->prohibitForwarding = true; },
       MessageContentType::plainText,
       false,
       kHour,
       {"reply", "pin", "star", "copy", "info", "trash"},
       false},
      {"own image without attachment",
       nullptr,
       MessageContentType::albumImage,
       true,
       kHour,
       {"reply", "pin", "star", "info", "trash"},
       true},
      {"own image with attachment",
       [](std::shared_ptr<ChatMessage>& m) {
         // The attachment is what brings "forward" and "share" for an image. The row before has
         // the same type, sender and age without one and gets neither.
         m->chatMessageData->setAttachment(std::make_shared<Attachment>(QStringLiteral("5:{a}")));
       },
       MessageContentType::albumImage,
       true,
       kHour,
       {"reply", "pin", "star", "forward", "share", "info", "trash"},
       true},
  };
  // The guid is the same for each row, but the message is a new object, so a shape cannot leak
  // into the next row.
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = message(QStringLiteral("100:{m}"), c.type, c.fromMe, c.age);
    // Calling an empty std::function throws, so the rows with nullptr have to be skipped here.
    if (c.shape) c.shape(m);
    // Compares order as well as content; a moved entry fails just like a missing one.
    EXPECT_EQ(icons(actions->_contextMenuItems(m)), c.entries);
    EXPECT_EQ(actions->_allowDeleteForAll(*m), c.deleteForAll);
  }
  // Only the delete entry is coloured, red.
  const auto items =
      actions->_contextMenuItems(message("100:{x}", MessageContentType::plainText, true));
  // Comparing the two booleans checks both directions: trash must have a colour, and an entry
  // other than trash must have none.
  for (const auto& item : items) {
    EXPECT_EQ(item.titleColor.has_value(), item.icon == "trash") << item.icon.toStdString();
  }
  // Relies on trash being the last entry. The value is in alpha, red, green, blue order: FF is
  // opaque, then F4, 43 and 36.
  EXPECT_EQ(items.back().titleColor->rgba(), 0xFFF44336u);
}

// Covers menus that depend on more than the message: the type of the open chat, the age of a call
// invitation, a call start under way and the current account.
TEST_F(MessageMenuTest, SystemChatAndCallInvitations) {
  auto system = std::make_shared<Chat>(QStringLiteral("0:{system}"), true, ChatType::system);
  addChat(system);
  open(system);
  // Compared with a received text elsewhere, a system chat offers neither "reply" nor "info".
  EXPECT_EQ(
      icons(actions->_contextMenuItems(message("100:{s}", MessageContentType::plainText, false))),
      (QStringList{"pin", "star", "forward", "copy", "trash"}));

  auto chat = privateChat();
  open(chat);
  // Two invitations that differ in age: at one hour joining is still offered, at five hours it is
  // not, so the limit lies between them.
  auto fresh = message("100:{c1}", MessageContentType::legacyAvCallInvite, false, kHour);
  auto old = message("100:{c2}", MessageContentType::legacyAvCallInvite, false, 5 * kHour);
  EXPECT_EQ(icons(actions->_contextMenuItems(fresh)),
            (QStringList{"video_call_solid", "reply", "trash"}));
  EXPECT_EQ(icons(actions->_contextMenuItems(old)), (QStringList{"reply", "trash"}));
  // The flag alone hides the join entry of an invitation that is still fresh. It is set back
  // before the next step, which needs that entry at the front of the menu.
  states->avc = true;
  EXPECT_EQ(icons(actions->_contextMenuItems(fresh)), (QStringList{"reply", "trash"}));
  states->avc = false;
  // Join hands the invitation to the call manager.
  actions->_contextMenuItems(fresh).front().action();
  // The entry's action does not return a result to wait on, so the recorded engine call is polled
  // for.
  ASSERT_TRUE(test::waitUntil([&] { return engine->calls.contains("join 100:{c1}"); }));

  // In a group without a current account there is no reply.
  auto g = group();
  open(g);
  states->account.reset();
  // The invitation is still fresh, so joining stays; what the missing account takes away is
  // "reply".
  EXPECT_EQ(icons(actions->_contextMenuItems(fresh)), (QStringList{"video_call_solid", "trash"}));
}

// Runs the actions themselves, where the tests above look mainly at the menu.
class MessageActionFlowTest : public test::MessageActionsTest {
 protected:
  // Opens the delete alert of `m` and presses `button` (none: taps beside it).
  void deleteWith(const std::shared_ptr<ChatMessage>& m, std::optional<AlertDialogButton> button) {
    // Set by the coroutine through a pointer. The helper waits for it at its end, so that the
    // caller finds the engine calls complete.
    bool done = false;
    // The lambda captures nothing and gets its values as parameters: those are copied into the
    // coroutine's frame, while captures would stay in the lambda object.
    auto run = [](MessageActions* a, std::shared_ptr<ChatMessage> m, bool* done) -> QCoro::Task<> {
      auto deleting = a->_deleteMessage(std::move(m));
      co_await std::move(deleting);
      *done = true;
    };
    runDetached(run(actions.get(), m, &done), QStringLiteral("test"));
    // The coroutine opens the alert and then waits for an answer, so a button can be pressed only
    // once the alert is there.
    ASSERT_TRUE(
        test::waitUntil([] { return AlertDialogService::instance().topAlert().has_value(); }));
    if (button) {
      ASSERT_TRUE(AlertDialogService::instance().press(*button));
    } else {
      ASSERT_TRUE(AlertDialogService::instance().tapBarrier());
    }
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
  }
};

// The same question has different buttons behind it. An own text goes out through otherButton as
// deleteForAll, a scheduled one through alternateButton as deleteScheduled, and a received one
// through alternateButton as a plain delete.
TEST_F(MessageActionFlowTest, DeleteOffersTheRightButtonsAndCallsTheEngine) {
  test::UiFixture ui(Brightness::light, 800, 600);
  auto chat = privateChat();
  open(chat);
  const auto s = l10n::S::current();
  auto own = message("100:{own}", MessageContentType::plainText, true);

  deleteWith(own, AlertDialogButton::otherButton);
  EXPECT_EQ(engine->calls, QStringList{"deleteForAll " + kPartner + " 100:{own}"});

  // The next comparison is with the whole list, so the call of the previous deletion has to go
  // first.
  engine->calls.clear();
  auto scheduled = message("100:{sch}", MessageContentType::plainText, true);
  // A shipping date in the future is what makes the message scheduled; the same button would
  // otherwise lead to another engine call.
  scheduled->shippingDate = DateTime::nowUtc().addDays(1);
  deleteWith(scheduled, AlertDialogButton::alternateButton);
  EXPECT_EQ(engine->calls, QStringList{"deleteScheduled 100:{sch}"});

  engine->calls.clear();
  auto received = message("100:{rec}", MessageContentType::plainText, false);
  bool sawButtons = false;
  // deleteWith would answer the alert at once. Here it has to stay open so that its texts and
  // buttons can be read, hence a coroutine of its own.
  auto run = [](MessageActions* a, std::shared_ptr<ChatMessage> m) -> QCoro::Task<> {
    auto deleting = a->_deleteMessage(std::move(m));
    co_await std::move(deleting);
  };
  runDetached(run(actions.get(), received), QStringLiteral("test"));
  ASSERT_TRUE(
      test::waitUntil([] { return AlertDialogService::instance().topAlert().has_value(); }));
  const AlertRequest alert = *AlertDialogService::instance().topAlert();
  EXPECT_EQ(alert.title, s->deleteMessageTitle());
  EXPECT_EQ(alert.message, s->deleteMessageMessage());
  EXPECT_TRUE(alert.barrierDismissible);
  // A received message must not offer deletion for all, which sits on otherButton. The flag guards
  // against a loop that passes because the delete button is absent.
  for (const AlertButton& b : alert.buttons) {
    if (b.button == AlertDialogButton::alternateButton) {
      sawButtons = true;
      EXPECT_TRUE(b.destructive);
    }
    EXPECT_NE(b.button, AlertDialogButton::otherButton);
  }
  EXPECT_TRUE(sawButtons);
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::alternateButton));
  ASSERT_TRUE(test::waitUntil([&] { return engine->calls.contains("delete 100:{rec}"); }));

  // Cancelling or tapping beside it deletes nothing.
  engine->calls.clear();
  // defaultButton is the cancel button of this alert, and nullopt makes the helper tap the
  // barrier. Both still let the coroutine end, otherwise the helper would fail on its last wait.
  deleteWith(received, AlertDialogButton::defaultButton);
  deleteWith(received, std::nullopt);
  EXPECT_TRUE(engine->calls.isEmpty());
}

// With the filter on and nothing starred left, the list would stay empty. The filter therefore has
// to go off in the presenter and in the provider.
TEST_F(MessageActionFlowTest, DeletingTheLastStarredMessageSwitchesTheFilterOff) {
  test::UiFixture ui(Brightness::light, 800, 600);
  auto chat = privateChat();
  source.starred = true;
  open(chat);
  presenter->_toggleFilterStarred();
  ASSERT_TRUE(presenter->filterStarred());
  // Ties the change to the deletion: the source reports a starred message up to then and none
  // afterwards.
  engine->onDelete = [this] { source.starred = false; };
  deleteWith(message("100:{star}", MessageContentType::plainText, false),
             AlertDialogButton::alternateButton);
  EXPECT_FALSE(presenter->filterStarred());
  EXPECT_FALSE(provider->starred().has_value());
}

TEST_F(MessageActionFlowTest, CopyEditReplyStarAndPin) {
  auto chat = privateChat();
  open(chat);
  auto text = message("100:{t}", MessageContentType::plainText, true);
  actions->_copyMessage(*text);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), chat_list_rep::chatMessagePasteboardRep(*text));

  // Kept for comparison, because starting an edit has to give the body a new key.
  const quint64 body = presenter->bodyKey();
  // The message is an own text of the default age, so "edit" is the first entry, as in
  // kAllForOwnText.
  actions->_contextMenuItems(text).front().action();  // edit
  QApplication::processEvents();
  EXPECT_EQ(presenter->editedMessage(), text);
  EXPECT_EQ(presenter->highlightedMessageGuid(), QString("100:{t}"));
  EXPECT_EQ(presenter->textController()->text(), QString("hello"));
  EXPECT_NE(presenter->bodyKey(), body);

  auto received = message("100:{r}", MessageContentType::plainText, false);
  actions->performReply(received);
  ASSERT_TRUE(presenter->citation().has_value());
  EXPECT_EQ(presenter->citationDirection(), ChatMessageDirection::toMe);

  // The counter is optional; an unset one counts as 0. Comparing with the value before keeps the
  // check independent of where it starts.
  const qint64 starredBefore = chat->starredMessageCount.value_or(0);
  runDetached(actions->_toggleStarMessage(received), QStringLiteral("test"));
  ASSERT_TRUE(test::waitUntil([&] { return !engine->calls.isEmpty(); }));
  EXPECT_TRUE(received->starred);
  EXPECT_EQ(chat->starredMessageCount.value_or(0), starredBefore + 1);
  EXPECT_EQ(engine->calls.last(), "update 100:{r} " + kPartner + " 1");

  const qint64 pinnedBefore = chat->pinnedMessageCount.value_or(0);
  actions->togglePinMessage(received);
  // The call list is not cleared here: one call came from starring, pinning makes it two and
  // unpinning three.
  ASSERT_TRUE(test::waitUntil([&] { return engine->calls.size() == 2; }));
  EXPECT_TRUE(received->pinned);
  EXPECT_EQ(chat->pinnedMessageCount.value_or(0), pinnedBefore + 1);
  actions->togglePinMessage(received);
  ASSERT_TRUE(test::waitUntil([&] { return engine->calls.size() == 3; }));
  EXPECT_FALSE(received->pinned);
  EXPECT_EQ(chat->pinnedMessageCount.value_or(0), pinnedBefore);
}

// Follows an attachment from the missing record over a failed decryption to a successful one. The
// engine's record and decrypted fields decide which way the actions take.
TEST_F(MessageActionFlowTest, ShareAndTheAttachmentFile) {
  test::LogCapture logs;
  auto chat = privateChat();
  open(chat);
  // A plain text shares nothing.
  runDetached(
      actions->_shareMessageAttachment(message("100:{t}", MessageContentType::plainText, true)),
      QStringLiteral("test"));
  // Nothing is expected to happen, so there is no condition to wait for; the pending events are
  // run instead.
  QApplication::processEvents();
  EXPECT_TRUE(engine->calls.isEmpty());

  auto file = message("100:{f}", MessageContentType::attachment, false);
  file->chatMessageData->setAttachment(std::make_shared<Attachment>(QStringLiteral("5:{file}")));
  // No record: only logged.
  runDetached(actions->_shareMessageAttachment(file), QStringLiteral("test"));
  ASSERT_TRUE(
      test::waitUntil([&] { return logs.contains("_shareMessageAttachment: File not found"); }));
  // The inner step has logged too, with the guid of the attachment, before sharing gave up.
  EXPECT_TRUE(logs.contains("_ensureAttachmentFileAvailable: File not found for 5:{file}"));

  // A record to decrypt that does not end idle falls back to the download.
  engine->calls.clear();
  engine->record = std::make_shared<FileData>(QStringLiteral("6:{rec}"));
  engine->record->state = FileState::shouldDecrypt;
  engine->decrypted = std::make_shared<FileData>(QStringLiteral("6:{rec}"));
  engine->decrypted->state = FileState::decryptFailed;
  // Starts out non-null, so that the later check for nullptr proves that the coroutine wrote its
  // result.
  std::shared_ptr<FileData> result = std::make_shared<FileData>(QStringLiteral("6:{rec}"));
  bool done = false;
  auto run = [](MessageActions* a, std::shared_ptr<ChatMessage> m, std::shared_ptr<FileData>* out,
                bool* done) -> QCoro::Task<> {
    auto ensuring = a->_ensureAttachmentFileAvailable(std::move(m));
    *out = co_await std::move(ensuring);
    *done = true;
  };
  runDetached(run(actions.get(), file, &result, &done), QStringLiteral("test"));
  ASSERT_TRUE(test::waitUntil([&] { return done; }));
  // The order is part of the check: look up the record, try to decrypt, and download after that
  // has failed.
  EXPECT_EQ(engine->calls, (QStringList{"getFileRecord 5:{file}", "decrypt", "download 100:{f}"}));
  EXPECT_EQ(result, nullptr);
  EXPECT_TRUE(logs.contains("_ensureAttachmentFileAvailable: Cannot download or provide 5:{file}"));

  // Decrypted to idle: kept, no download.
  engine->calls.clear();
  // The same objects are used again with just the state changed, so idle alone decides that the
  // decrypted file is taken.
  engine->decrypted->state = FileState::idle;
  done = false;
  runDetached(run(actions.get(), file, &result, &done), QStringLiteral("test"));
  ASSERT_TRUE(test::waitUntil([&] { return done; }));
  // Compares pointers: the caller gets the very object that decryption returned.
  EXPECT_EQ(result, engine->decrypted);
  // The two calls are the record lookup and the decryption.
  EXPECT_EQ(engine->calls.size(), 2);
}

}  // namespace
}  // namespace mervo::message_actions_test
