/*
 * Checks the confirmation dialogs for clearing, exporting, archiving, deleting and leaving a chat,
 * and what happens once they are answered. A test calls one of the chat_functions, which puts up
 * an alert, presses one of its buttons and then reads what the installed ChatOperations recorded.
 * The work goes on in coroutines after the press, so expected effects are awaited, while events
 * are processed before an absence is checked. Alerts, installed operations and the open chat live
 * in process-wide objects, so they have to be put back for the next test.
 */
#include "ui/chat_list/chat_functions.h"
#include "functions/text_format.h"
#include "generated/l10n/l10n.h"
#include "model/chat.h"
#include "model/group.h"
#include "state/application_state.h"
#include "support/fake_file_platform.h"
#include "support/task_helpers.h"
#include "support/ui/ui_fixture.h"
#include "ui/widgets/alert_dialog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mervo::chat_functions_test {
namespace {

// kOwn is the guid of the current account as well as a group owner, kOther an owner who is someone
// else. Comparing owner and account decides what deleting a group means.
const QString kOwn = QStringLiteral("0:{own}");
const QString kOther = QStringLiteral("0:{other}");

// Notes each operation as its name and the guid, and finishes without suspending, so the order in
// the list is the order in which the operations were started.
class RecordingOperations final : public ChatOperations {
 public:
  QStringList calls;
  // Empty stands for a failed export, which is also the starting state.
  std::optional<QString> exportPath;
  std::optional<QString> accountGuid = kOwn;

  QCoro::Task<> emptyChat(std::shared_ptr<Chat> chat) override {
    calls << "emptyChat " + chat->guid();
    co_return;
  }
  QCoro::Task<std::optional<QString>> exportChat(std::shared_ptr<Chat> chat) override {
    calls << "exportChat " + chat->guid();
    // co_return of a member would move it out.
    std::optional<QString> path = exportPath;
    co_return path;
  }
  QCoro::Task<> archiveChat(std::shared_ptr<Chat> chat) override {
    calls << "archiveChat " + chat->guid();
    co_return;
  }
  QCoro::Task<> deleteChat(std::shared_ptr<Chat> chat) override {
    calls << "deleteChat " + chat->guid();
    co_return;
  }
  QCoro::Task<> leaveGroup(std::shared_ptr<Group> group) override {
    calls << "leaveGroup " + group->guid();
    co_return;
  }
  QCoro::Task<> deleteGroup(std::shared_ptr<Group> group) override {
    calls << "deleteGroup " + group->guid();
    co_return;
  }
  std::optional<QString> currentAccountGuid() const override { return accountGuid; }
};

class ChatFunctionsTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so a finished object is installed. The destructor
  // withdraws it again before the member is destroyed.
  ChatFunctionsTest() { ChatOperations::install(&operations); }
  ~ChatFunctionsTest() override {
    // A test that stops at a failed ASSERT can leave its alert open, and the next test would then
    // find it on top. The default button cancels, so clearing up starts no operation.
    while (AlertDialogService::instance().topAlert()) {
      AlertDialogService::instance().press(AlertDialogButton::defaultButton);
    }
    ChatOperations::install(nullptr);
  }

  static std::shared_ptr<Group> group(QString owner) {
    return std::make_shared<Group>(QStringLiteral("0:{group}"), GroupType::regular,
                                   QStringLiteral("Hikers"), std::move(owner), QStringList{},
                                   QStringList{}, QStringList{}, std::nullopt, std::nullopt);
  }
  // Processing the events after the press lets its immediate consequences happen before the caller
  // looks at them.
  static bool press(AlertDialogButton button) {
    const bool pressed = AlertDialogService::instance().press(button);
    test::UiFixture::processEvents();
    return pressed;
  }

  test::UiFixture ui;
  RecordingOperations operations;
  int done = 0;
};

TEST_F(ChatFunctionsTest, EachDialogNamesItsChatAndOnlyTheConfirmingButtonActs) {
  const auto s = l10n::S::current();
  auto chat = std::make_shared<Chat>(QStringLiteral("0:{plain}"), true, ChatType::private_);
  auto hikers = group(kOwn);
  struct Case {
    std::function<void()> open;
    QString title, message, confirm;
    bool barrierDismissible;
    QString call;
  };
  // Handed to clearChat alone, which is why the total at the end is 1 although all five dialogs
  // get confirmed.
  auto count = [this] { ++done; };
  const QList<Case> cases = {
      // A plain chat that is not the system chat has the empty title: two quotes, nothing between.
      {[&] { chat_functions::clearChat(nullptr, chat, count); }, s->clearChatTitle(),
       formatText(s->clearChatMessage(), {QString()}), s->clearChat(), false,
       "emptyChat 0:{plain}"},
      {[&] { chat_functions::archiveChat(nullptr, chat); }, s->archiveChatTitle(),
       s->archiveChatMessage(), s->archive(), true, "archiveChat 0:{plain}"},
      {[&] { chat_functions::deleteChat(nullptr, chat); }, s->deleteChatTitle(),
       formatText(s->deleteChatMessage(), {QString()}), s->deleteChat(), false,
       "deleteChat 0:{plain}"},
      {[&] { chat_functions::leaveGroup(nullptr, hikers); }, s->leaveGroupTitle(),
       formatText(s->leaveGroupMessage(), {QStringLiteral("Hikers")}), s->leaveGroup(), false,
       "leaveGroup 0:{group}"},
      {[&] { chat_functions::deleteGroup(nullptr, hikers); }, s->deleteGroupTitle(),
       formatText(s->deleteGroupMessage(), {QStringLiteral("Hikers")}), s->deleteGroup(), false,
       "deleteGroup 0:{group}"},
  };
  // The loop compares the message with the result of the same formatText call, so it could not
  // tell whether the empty title really ends up between the quotes. This line does.
  EXPECT_TRUE(formatText(s->clearChatMessage(), {QString()}).contains(QStringLiteral("''")));
  // Each dialog is opened twice, first to be dismissed without effect and then to be confirmed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call.toStdString());
    operations.calls.clear();
    c.open();
    test::UiFixture::processEvents();
    const auto alert = AlertDialogService::instance().topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, c.title);
    EXPECT_EQ(alert->message, c.message);
    EXPECT_EQ(alert->barrierDismissible, c.barrierDismissible);
    ASSERT_EQ(alert->buttons.size(), 2);
    EXPECT_EQ(alert->buttons[0].title, c.confirm);  // the confirming button first
    EXPECT_EQ(alert->buttons[1].title, s->cancel());

    // Cancelling, or a tap beside the one dialog that allows it, changes nothing.
    const int doneBefore = done;
    // Where a tap beside the dialog is refused, the alert is still open afterwards and has to be
    // cancelled with its button before it can be opened again.
    if (c.barrierDismissible) {
      EXPECT_TRUE(AlertDialogService::instance().tapBarrier());
    } else {
      EXPECT_FALSE(AlertDialogService::instance().tapBarrier());
      ASSERT_TRUE(press(AlertDialogButton::defaultButton));
    }
    test::UiFixture::processEvents();
    EXPECT_TRUE(operations.calls.isEmpty());
    EXPECT_EQ(done, doneBefore);

    c.open();
    test::UiFixture::processEvents();
    ASSERT_TRUE(press(AlertDialogButton::alternateButton));
    // The operation starts some time after the press, so the list is awaited before it is compared
    // as a whole; a second, unwanted call would make it differ.
    ASSERT_TRUE(test::waitUntil([&] { return !operations.calls.isEmpty(); }));
    EXPECT_EQ(operations.calls, QStringList{c.call});
  }
  EXPECT_EQ(done, 1);  // clearChat's callback, after the messages were gone
}

TEST_F(ChatFunctionsTest, ExportReportsFirstOffersTheArchiveAndRemovesItWhateverTheUserChose) {
  QTemporaryDir dir;
  test::FixedSaveDialog saveDialog;
  auto chat = std::make_shared<Chat>(QStringLiteral("0:{plain}"), true, ChatType::private_);
  const QString archive = dir.filePath(QStringLiteral("chat.zip"));
  // Writes the archive that the fake export claims to have made. It has to be called again before
  // each successful export, because the one before removed the file.
  auto writeArchive = [&] {
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("PK\x03\x04 chat in clear");
  };

  // A failed export still ran the callback first.
  QStringList order;
  // Notes how many operations had been recorded when the callback ran. "done 0" therefore proves
  // that it ran before the export was started.
  auto report = [&] {
    order << QStringLiteral("done ") + QString::number(operations.calls.size());
  };
  chat_functions::exportChat(nullptr, chat, report);
  test::UiFixture::processEvents();
  ASSERT_TRUE(press(AlertDialogButton::alternateButton));
  ASSERT_TRUE(test::waitUntil([&] { return operations.calls.size() == 1; }));
  EXPECT_EQ(order, QStringList{"done 0"});
  // Without an exported file there is nothing to store, so the user is not asked for a place.
  EXPECT_TRUE(saveDialog.suggested.isEmpty());

  // Saved: the copy is where the user chose, the archive in the cache is gone.
  operations.exportPath = archive;
  writeArchive();
  saveDialog.answer = dir.filePath(QStringLiteral("saved.zip"));
  chat_functions::exportChat(nullptr, chat, report);
  test::UiFixture::processEvents();
  ASSERT_TRUE(press(AlertDialogButton::alternateButton));
  // The archive's removal is the last step that can be seen from outside, so waiting for it means
  // that the dialog and the copy can be checked at once.
  ASSERT_TRUE(test::waitUntil([&] { return !QFile::exists(archive); }));
  EXPECT_EQ(saveDialog.suggested.size(), 1);
  EXPECT_TRUE(QFile::exists(*saveDialog.answer));

  // Cancelled save dialog: nothing saved, and still nothing left behind.
  writeArchive();
  // An empty answer is a cancelled dialog.
  saveDialog.answer.reset();
  chat_functions::exportChat(nullptr, chat, report);
  test::UiFixture::processEvents();
  ASSERT_TRUE(press(AlertDialogButton::alternateButton));
  ASSERT_TRUE(test::waitUntil([&] { return !QFile::exists(archive); }));
  // The count went from 1 to 2, so the user was asked this time too and the archive was not just
  // thrown away.
  EXPECT_EQ(saveDialog.suggested.size(), 2);
  // Three exports, one failed, one saved and one cancelled, and the callback ran once for each.
  EXPECT_EQ(order.size(), 3);
}

TEST_F(ChatFunctionsTest, DeletingSomeoneElsesGroupOnlyRemovesItAndTheResetClearsTheOpenChat) {
  ApplicationState& state = ApplicationState::instance();
  state.selectChat(QStringLiteral("0:{group}"), QStringLiteral("test"));
  // The group belongs to someone else, so the deletion turns into deleteChat, which removes it for
  // this account. The last argument asks for the open chat to be reset.
  chat_functions::deleteGroup(nullptr, group(kOther), true);
  test::UiFixture::processEvents();
  ASSERT_TRUE(press(AlertDialogButton::alternateButton));
  ASSERT_TRUE(test::waitUntil([&] { return !state.currentChatGuid().has_value(); }));
  // Checked without a further wait: when the open chat has been cleared, the removal must already
  // have been recorded.
  EXPECT_EQ(operations.calls, QStringList{"deleteChat 0:{group}"});

  // Without the reset the open chat stays as it is.
  operations.calls.clear();
  state.selectChat(QStringLiteral("0:{group}"), QStringLiteral("test"));
  chat_functions::deleteGroup(nullptr, group(kOwn));
  test::UiFixture::processEvents();
  ASSERT_TRUE(press(AlertDialogButton::alternateButton));
  ASSERT_TRUE(test::waitUntil([&] { return !operations.calls.isEmpty(); }));
  EXPECT_EQ(operations.calls, QStringList{"deleteGroup 0:{group}"});
  EXPECT_EQ(state.currentChatGuid(), QStringLiteral("0:{group}"));
  // The selection was kept on purpose and is shared by the whole process, so the test has to undo
  // it.
  state.clearCurrentChat(QStringLiteral("test"));

  // Without an account: no dialog at all.
  operations.accountGuid.reset();
  // Without an account's guid there is nothing to compare the owner with, so the function ends
  // before it asks.
  chat_functions::deleteGroup(nullptr, group(kOwn));
  test::UiFixture::processEvents();
  EXPECT_FALSE(AlertDialogService::instance().topAlert());
}

}  // namespace
}  // namespace mervo::chat_functions_test
