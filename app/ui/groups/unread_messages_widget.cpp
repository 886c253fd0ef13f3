#include "ui/groups/unread_messages_widget.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "model/chat.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QPointer>

namespace mervo {
namespace {

const Logger unreadMessagesLogger(QStringLiteral("UnreadMessagesWidget"));

}  // namespace

UnreadMessagesWidget::UnreadMessagesWidget(bool markShownAsRead, bool, int, QWidget* parent)
    : SectionedMessagesPage(false, true, markShownAsRead, unreadMessagesLogger,
                            l10n::S::current()->noMessages(), parent) {
  setObjectName(QStringLiteral("unreadMessagesWidget"));
}

void UnreadMessagesWidget::messageLongPressed() {
  runDetached(_longPressAction(), QStringLiteral("UnreadMessagesWidget._longPressAction"));
}

QCoro::Task<> UnreadMessagesWidget::_longPressAction() {
  if (sections().empty()) co_return;
  QPointer<UnreadMessagesWidget> self(this);
  auto chosen = std::make_shared<bool>(false);
  const auto s = l10n::S::current();
  DialogBuilder builder = [chosen, s](Navigator* navigator) -> QWidget* {
    QPointer<Navigator> route(navigator);
    QWidget* option = ui_functions::optimizedDialogOption(
        [chosen, route] {
          *chosen = true;
          if (route) route->pop();
        },
        s->markAllChatsAsRead(), QStringLiteral("mark_read"));
    return ui_functions::simpleDialog({option});
  };
  auto dialog = ui_functions::showPlatformDialog(builder);
  co_await std::move(dialog);
  if (self && *chosen) {
    auto confirming = self->_displayMarkAllAsReadDialog();
    co_await std::move(confirming);
  }
}

QCoro::Task<> UnreadMessagesWidget::_displayMarkAllAsReadDialog() {
  QPointer<UnreadMessagesWidget> self(this);
  const auto s = l10n::S::current();
  auto confirmed = std::make_shared<bool>(false);
  AlertOptions options;
  options.alternateButtonTitle = s->markAllChatsAsRead();
  auto dialog = showAlertDialog(
      s->cancel(), s->markAllChatsAsReadMessage(),
      [confirmed](AlertDialogButton button) {
        *confirmed = button == AlertDialogButton::alternateButton;
      },
      s->markAllChatsAsRead(), options);
  co_await std::move(dialog);
  if (!self || !*confirmed) co_return;
  auto marking = self->markAllRead();
  co_await std::move(marking);
}

QCoro::Task<> UnreadMessagesWidget::markAllRead() {
  QPointer<UnreadMessagesWidget> self(this);
  _markShownAsRead = true;
  std::vector<QString> guids;
  for (const MessageSection& section : sections().sections()) guids.push_back(section.chatGuid);
  // The page may close while it waits; the provider stays until the run ends.
  const std::shared_ptr<MessageSectionsSource> source = sharedSource();
  for (const QString& guid : guids) {
    if (!self) co_return;
    const std::shared_ptr<Chat> chat = source->chatWithGuid(guid);
    // A chat only marked unread keeps its mark.
    if (!chat || chat->unread.value_or(0) <= 0) continue;
    auto marking = source->markChatRead(chat);
    co_await std::move(marking);
  }
  if (!self) co_return;
  auto loading = source->loadMessages();
  co_await std::move(loading);
  if (self) self->stateChanged();
}

}  // namespace mervo
