/*
 * Runs the chat and group actions that need the user's consent. Each public function returns at
 * once on a null chat or group, otherwise opens a confirmation dialog and, if confirmed, starts
 * the work as a detached task. The work goes through ChatOperations::current(), which is the
 * installed implementation or else the one that forwards to ChatController. The dialog callbacks
 * hold shared pointers, so the chat outlives the wait for an answer.
 */
#include "ui/chat_list/chat_functions.h"

#include "controller/chat_controller.h"
#include "functions/async.h"
#include "functions/file_functions.h"
#include "functions/logger.h"
#include "functions/text_format.h"
#include "generated/l10n/l10n.h"
#include "middleware/account_manager.h"
#include "model/account.h"
#include "model/chat.h"
#include "model/group.h"
#include "state/application_state.h"
#include "ui/shared/file_screen_functions.h"
#include "ui/widgets/alert_dialog.h"

namespace mervo {

namespace {

Logger& chatFunctionsLogger() {
  static Logger logger(QStringLiteral("ChatFunctions"));
  return logger;
}

// The default implementation: it passes each operation on to ChatController and reads the account
// from AccountManager.
class EngineChatOperations final : public ChatOperations {
 public:
  QCoro::Task<> emptyChat(std::shared_ptr<Chat> chat) override {
    return ChatController::instance().emptyChat(std::move(chat));
  }
  QCoro::Task<std::optional<QString>> exportChat(std::shared_ptr<Chat> chat) override {
    return ChatController::instance().exportChat(std::move(chat));
  }
  QCoro::Task<> archiveChat(std::shared_ptr<Chat> chat) override {
    return ChatController::instance().archiveChat(std::move(chat));
  }
  QCoro::Task<> deleteChat(std::shared_ptr<Chat> chat) override {
    return ChatController::instance().deleteChat(std::move(chat));
  }
  QCoro::Task<> leaveGroup(std::shared_ptr<Group> group) override {
    return ChatController::instance().leaveGroup(std::move(group));
  }
  QCoro::Task<> deleteGroup(std::shared_ptr<Group> group) override {
    return ChatController::instance().deleteGroup(std::move(group));
  }
  std::optional<QString> currentAccountGuid() const override {
    const auto& account = AccountManager::instance().currentAccount();
    // Without a current account the result is nullopt, which deleteGroup treats as a reason to
    // stop.
    if (!account) return std::nullopt;
    return account->guid();
  }
};

// Returns a reference to the pointer itself, so install() can assign through it. Being a local
// static, it is ready on first use, whatever the order of static initialisation.
ChatOperations*& installedOperations() {
  static ChatOperations* installed = nullptr;
  return installed;
}

// One confirmation dialog: "Cancel" as the default button, the confirming one drawn first.
void confirm(const QString& title, const QString& message, const QString& confirmTitle,
             bool barrierDismissible, std::function<void()> onConfirmed) {
  AlertOptions options;
  options.alternateButtonTitle = confirmTitle;
  options.barrierDismissible = barrierDismissible;
  runDetached(showAlertDialog(
                  l10n::S::current()->cancel(), message,
                  [onConfirmed = std::move(onConfirmed)](AlertDialogButton button) {
                    // The confirming action sits on the alternate button; any other result leaves
                    // everything as it was.
                    if (button == AlertDialogButton::alternateButton) onConfirmed();
                  },
                  title, options),
              QStringLiteral("chat action dialog"));
}

QString named(const QString& format, const QString& name) {
  return formatText(format, {name});
}

// Parameters are taken by value because the coroutine outlives the dialog callback that starts it.
// onDone runs only after the chat has been emptied, and not if emptying throws.
QCoro::Task<> emptyThenReport(std::shared_ptr<Chat> chat, std::function<void()> onDone) {
  auto emptying = ChatOperations::current().emptyChat(std::move(chat));
  co_await std::move(emptying);
  if (onDone) onDone();
}

QCoro::Task<> exportAndOffer(std::shared_ptr<Chat> chat) {
  auto exporting = ChatOperations::current().exportChat(std::move(chat));
  const std::optional<QString> path = co_await std::move(exporting);
  // No path means there is no archive to share or to delete.
  if (!path) co_return;
  auto sharing = shareFile(*path);
  co_await std::move(sharing);
  // Saved, cancelled or failed: the archive holds the chat in clear and must not stay behind.
  auto removing = ovSafeDeleteFile(*path);
  co_await std::move(removing);
}

// The owner deletes the group itself; any other member only deletes the chat. With owner A,
// account A reaches deleteGroup and account B reaches deleteChat.
QCoro::Task<> removeGroup(std::shared_ptr<Group> group, QString accountGuid, bool shouldResetUI) {
  // This reference is held across the wait, so an installed implementation must live until the
  // task has ended.
  ChatOperations& operations = ChatOperations::current();
  if (group->ownerGuid == accountGuid) {
    auto deleting = operations.deleteGroup(group);
    co_await std::move(deleting);
  } else {
    auto deleting = operations.deleteChat(group);
    co_await std::move(deleting);
  }
  // Reached only once the deletion has finished, so the current chat is not cleared if it throws.
  if (shouldResetUI) {
    ApplicationState& state = ApplicationState::instance();
    state.clearCurrentChat(QStringLiteral("deleteGroup"));
  }
}

}  // namespace

ChatOperations::~ChatOperations() = default;

// Looked up at each call, so an implementation installed while a dialog is open is the one used on
// confirmation.
ChatOperations& ChatOperations::current() {
  if (ChatOperations* installed = installedOperations()) return *installed;
  static EngineChatOperations engine;
  return engine;
}

// Takes no ownership: the caller keeps the object alive while it is installed. Passing null brings
// the default back.
void ChatOperations::install(ChatOperations* operations) {
  installedOperations() = operations;
}

namespace chat_functions {

void clearChat(QWidget* context, std::shared_ptr<Chat> chat, std::function<void()> onDone) {
  Q_UNUSED(context);
  if (!chat) return;
  const auto s = l10n::S::current();
  confirm(s->clearChatTitle(), named(s->clearChatMessage(), chat->title()), s->clearChat(), false,
          [chat, onDone = std::move(onDone)] {
            runDetached(emptyThenReport(chat, onDone), QStringLiteral("clearChat"));
          });
}

void exportChat(QWidget* context, std::shared_ptr<Chat> chat, std::function<void()> onDone) {
  Q_UNUSED(context);
  if (!chat) return;
  const auto s = l10n::S::current();
  confirm(s->exportChatTitle(), named(s->exportChatMessage(), chat->title()), s->exportChat(),
          false, [chat, onDone = std::move(onDone)] {
            // Here onDone reports the confirmation, not the result: it runs before the export
            // starts, while clearChat calls it after the work.
            if (onDone) onDone();
            runDetached(exportAndOffer(chat), QStringLiteral("exportChat"));
          });
}

void archiveChat(QWidget* context, std::shared_ptr<Chat> chat) {
  Q_UNUSED(context);
  if (!chat) return;
  const auto s = l10n::S::current();
  // The one dialog here that a click outside may dismiss; its message does not name the chat.
  confirm(s->archiveChatTitle(), s->archiveChatMessage(), s->archive(), true, [chat] {
    runDetached(ChatOperations::current().archiveChat(chat), QStringLiteral("archiveChat"));
  });
}

void deleteChat(QWidget* context, std::shared_ptr<Chat> chat) {
  Q_UNUSED(context);
  if (!chat) return;
  const auto s = l10n::S::current();
  confirm(s->deleteChatTitle(), named(s->deleteChatMessage(), chat->title()), s->deleteChat(),
          false, [chat] {
            runDetached(ChatOperations::current().deleteChat(chat), QStringLiteral("deleteChat"));
          });
}

void leaveGroup(QWidget* context, std::shared_ptr<Group> group) {
  Q_UNUSED(context);
  if (!group) return;
  const auto s = l10n::S::current();
  confirm(s->leaveGroupTitle(), named(s->leaveGroupMessage(), group->title()), s->leaveGroup(),
          false, [group] {
            runDetached(ChatOperations::current().leaveGroup(group), QStringLiteral("leaveGroup"));
          });
}

void deleteGroup(QWidget* context, std::shared_ptr<Group> group, bool shouldResetUI) {
  Q_UNUSED(context);
  if (!group) return;
  // Checked before the dialog opens, so the user is not asked about a deletion that cannot go
  // ahead. The guid read here is the one later compared with the owner's, even if the account
  // changes in the meantime.
  const std::optional<QString> accountGuid = ChatOperations::current().currentAccountGuid();
  if (!accountGuid) {
    chatFunctionsLogger().warning(QStringLiteral("deleteGroup: no current account"));
    return;
  }
  const auto s = l10n::S::current();
  confirm(s->deleteGroupTitle(), named(s->deleteGroupMessage(), group->title()), s->deleteGroup(),
          false, [group, accountGuid = *accountGuid, shouldResetUI] {
            runDetached(removeGroup(group, accountGuid, shouldResetUI),
                        QStringLiteral("deleteGroup"));
          });
}

}  // namespace chat_functions
}  // namespace mervo
