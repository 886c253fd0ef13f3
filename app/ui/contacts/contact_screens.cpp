/*
 * Lets coroutine callers wait for the sheets and dialogs that deal with contacts, most of them
 * shown over the root navigator's current widget. The add menu is the involved part: a detached
 * coroutine shows it, while callers wait for its choices through a shared channel. An entry pushes
 * its choice into the channel, which resumes the waiter or keeps the choice for the next call.
 * Closing the dialog pushes none, unless an entry closed it and sends a choice of its own.
 */
#include "ui/contacts/contact_screens.h"

#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "ui/account/account_app_bar.h"
#include "ui/account/account_widget.h"
#include "ui/account/contact_avatar_widget.h"
#include "ui/contacts/add_contact_widget.h"
#include "ui/contacts/contact_widget.h"
#include "ui/contacts/edit_contact_widget.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <coroutine>

namespace mervo {

// The add menu's choices as they are made; one waiter at a time.
struct ContactMenuChannel {
  bool open = false;
  // The entry that closed the menu itself (so its closing is no "none").
  bool closedByEntry = false;
  // Holds one choice at most: a second push before anyone has read it replaces the first.
  std::optional<ContactMenuChoice> pending;
  std::coroutine_handle<> waiter;

  void push(ContactMenuChoice choice) {
    pending = choice;
    // The handle is taken out before resuming, because the resumed caller may wait again at once
    // and store a new handle, which clearing afterwards would wipe.
    if (waiter) std::exchange(waiter, {}).resume();
  }
};

namespace {

// Holds only a pointer, so the awaiter is trivial.
struct ContactMenuAwaiter {
  ContactMenuChannel* channel;
  // A choice pushed while nobody waited is returned without suspending.
  bool await_ready() const noexcept { return channel->pending.has_value(); }
  void await_suspend(std::coroutine_handle<> handle) noexcept { channel->waiter = handle; }
  ContactMenuChoice await_resume() const noexcept {
    const ContactMenuChoice choice = channel->pending.value_or(ContactMenuChoice::none);
    // The choice is used up here, so the next call waits for a new one instead of getting this one
    // again.
    channel->pending.reset();
    return choice;
  }
};

QWidget* rootContext() {
  Navigator* navigator = Navigator::root();
  return navigator ? navigator->currentWidget() : nullptr;
}

QCoro::Task<> runContactMenu(std::shared_ptr<ContactMenuChannel> menu) {
  const auto s = l10n::S::current();
  std::weak_ptr<ContactMenuChannel> weak = menu;
  DialogBuilder builder = [weak, s](Navigator* navigator) -> QWidget* {
    QPointer<Navigator> nav(navigator);
    QWidget* add = ui_functions::optimizedDialogOption(
        [weak] {
          if (auto channel = weak.lock()) channel->push(ContactMenuChoice::addContact);
        },
        s->addContact(), QStringLiteral("add_contact"));
    add->setObjectName(QStringLiteral("contactMenuAddContact"));
    QWidget* invite = ui_functions::optimizedDialogOption(
        [weak, nav] {
          auto channel = weak.lock();
          if (!channel) return;
          // Set before pop(), since the closing may run the code after the await below, which
          // would otherwise report none ahead of this choice.
          channel->closedByEntry = true;
          if (nav) nav->pop();
          channel->push(ContactMenuChoice::inviteContacts);
        },
        s->inviteContacts(), QStringLiteral("contact"));
    invite->setObjectName(QStringLiteral("contactMenuInvite"));
    return ui_functions::simpleDialog({add, invite});
  };
  auto showing = ui_functions::showPlatformDialog(builder);
  co_await std::move(showing);
  auto channel = weak.lock();
  if (!channel) co_return;
  channel->open = false;
  // Reading the flag also resets it for the next opening.
  if (!std::exchange(channel->closedByEntry, false)) channel->push(ContactMenuChoice::none);
}

}  // namespace

QWidget* ContactPageScreens::contactWidget(
    QString contactGuid, bool hideButtonRow, bool showChatButton,
    std::function<bool(QString, InfoButton)> onActionButtonClicked) {
  return new ContactWidget(std::move(contactGuid), hideButtonRow, showChatButton,
                           std::move(onActionButtonClicked));
}

NavigatorContactScreens::NavigatorContactScreens()
    : _menu(std::make_shared<ContactMenuChannel>()) {}

NavigatorContactScreens::~NavigatorContactScreens() {
  // A waiter left here would never resume; it gets "none".
  if (_menu->waiter) _menu->push(ContactMenuChoice::none);
}

bool NavigatorContactScreens::hasRootContext() const {
  return Navigator::root() != nullptr;
}

bool NavigatorContactScreens::menuOpen() const {
  return _menu->open;
}

QCoro::Task<> NavigatorContactScreens::showEditContact(std::shared_ptr<Contact> contact,
                                                       bool markVerified) {
  auto editing = showEditContactSheet(rootContext(), std::move(contact), markVerified);
  co_await std::move(editing);
}

QCoro::Task<ContactMenuChoice> NavigatorContactScreens::showContactMenu() {
  // This local reference keeps the channel alive while the call is suspended: the awaiter holds
  // only a raw pointer, and _menu goes with this object.
  const std::shared_ptr<ContactMenuChannel> menu = _menu;
  if (!Navigator::root()) co_return ContactMenuChoice::none;
  if (!menu->open) {
    // Set before the menu starts: if showing it ended at once, runContactMenu() would clear the
    // flag first and a later assignment would leave it stuck at true.
    menu->open = true;
    // A none left by an earlier closing that nobody waited for must not answer this call.
    menu->pending.reset();
    runDetached(runContactMenu(menu), QStringLiteral("contactMenuButtonPressed"));
  }
  ContactMenuAwaiter awaiter{menu.get()};
  const ContactMenuChoice choice = co_await awaiter;
  co_return choice;
}

QCoro::Task<> NavigatorContactScreens::showAddContact() {
  auto adding = showAddContactSheet(rootContext());
  co_await std::move(adding);
}

QCoro::Task<std::optional<QString>> NavigatorContactScreens::showAccountShare() {
  // Stays empty when the sheet closes without a captured path, and the caller then gets nullopt.
  auto path = std::make_shared<std::optional<QString>>();
  DialogBuilder builder = [path](Navigator*) -> QWidget* {
    // The callback needs the page, which does not exist until its constructor returns, so it
    // shares a holder that is filled afterwards.
    auto holder = std::make_shared<QPointer<QWidget>>();
    auto* page = new AccountWidget(true, [path, holder](std::optional<QString> captured) {
      *path = std::move(captured);
      if (*holder) closeRouteOf(holder->data());
    });
    *holder = page;
    return page;
  };
  auto sheet = floating_modal_widget::showFloatingModalBottomSheet(builder, rootContext());
  co_await std::move(sheet);
  const std::optional<QString> result = *path;
  co_return result;
}

}  // namespace mervo
