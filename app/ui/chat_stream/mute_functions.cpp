/*
 * Runs the mute and block dialogs and applies the answer through the contact manager or the chat
 * controller. toggleMuteChat resolves a private chat to its contact and hands over to
 * toggleMuteContact; a group it handles itself. Both then go one of two ways: a running mute with
 * an end date goes to runningMute, which offers to lift it, and anything else to
 * _selectMuteDuration, which offers the durations. onDone is passed down the chain and runs after
 * the change has been awaited.
 */
#include "ui/chat_stream/mute_functions.h"

#include "functions/date_texts.h"
#include "functions/date_time.h"
#include "generated/l10n/l10n.h"
#include "model/chat.h"
#include "model/contact.h"
#include "model/group.h"
#include "model/private_chat.h"
#include "ui/chat_stream/option_dialog.h"
#include "ui/widgets/alert_dialog.h"

namespace mervo::mute_functions {
namespace {

// The permanent check comes first, so such an end is not shown as a countdown. Otherwise the time
// left replaces %s, cut off at zero because the end can pass between the caller's check and this
// one.
QString timeLeftText(const DateTime& end) {
  const auto s = l10n::S::current();
  if (mutedPermanently(end)) return s->mutedPermanently();
  const qint64 left = end.differenceMicroseconds(DateTime::nowUtc());
  return QString(s->mutedUntil())
      .replace(QStringLiteral("%s"),
               formatDurationShortWithHour(std::chrono::microseconds(std::max<qint64>(0, left))));
}

// Steps 1a and 1b of a running mute, for a contact or a group.
QCoro::Task<> runningMute(DateTime end, QString unmuteText, std::function<QCoro::Task<>()> unmute,
                          std::function<void()> onDone) {
  // The entry can still be marked muted after its end has passed. It is then unmuted without a
  // dialog.
  if (end.differenceMicroseconds(DateTime::nowUtc()) < 0) {
    auto unmuting = unmute();
    co_await std::move(unmuting);
    if (onDone) onDone();
    co_return;
  }
  auto choosing = chooseDialogOption(timeLeftText(end), {DialogChoice{unmuteText, {}}});
  const std::optional<int> choice = co_await std::move(choosing);
  // The dialog has one option, so a choice of any value means unmute and an empty one means it was
  // dismissed.
  if (!choice) co_return;
  auto unmuting = unmute();
  co_await std::move(unmuting);
  if (onDone) onDone();
}

}  // namespace

QCoro::Task<> toggleMuteContact(QPointer<QWidget> context, std::shared_ptr<Contact> contact,
                                std::function<void()> onDone, ChatStreamServices services) {
  if (!contact) co_return;
  const QString guid = contact->guid();
  // A mute without an end date has nothing to count down, so it falls through to the duration
  // dialog.
  if (contact->isMuted() && contact->muteEndDate()) {
    const DateTime end = *contact->muteEndDate();
    auto contacts = services.contacts;
    auto unmute = [contacts, guid]() { return contacts->unmuteUser(guid); };
    auto running = runningMute(end, l10n::S::current()->unmute(), unmute, std::move(onDone));
    co_await std::move(running);
    co_return;
  }
  auto selecting = _selectMuteDuration(context, guid, std::move(onDone), false, services);
  co_await std::move(selecting);
}

QCoro::Task<> toggleMuteChat(QPointer<QWidget> context, std::shared_ptr<Chat> chat,
                             std::function<void()> onDone, ChatStreamServices services) {
  if (!chat) co_return;
  if (dynamic_cast<PrivateChat*>(chat.get())) {
    auto loading = services.contacts->getContactFromDb(chat->guid());
    auto contact = co_await std::move(loading);
    if (!contact) co_return;
    auto toggling = toggleMuteContact(context, contact, std::move(onDone), services);
    co_await std::move(toggling);
    co_return;
  }
  auto* group = dynamic_cast<Group*>(chat.get());
  if (!group) co_return;
  const QString guid = group->guid();
  if (group->isMuted() && group->muteEndDate) {
    const DateTime end = *group->muteEndDate;
    auto chats = services.chats;
    auto unmute = [chats, guid]() { return chats->unmuteGroup(guid); };
    auto running = runningMute(end, l10n::S::current()->unmuteGroup(), unmute, std::move(onDone));
    co_await std::move(running);
    co_return;
  }
  auto selecting = _selectMuteDuration(context, guid, std::move(onDone), true, services);
  co_await std::move(selecting);
}

QCoro::Task<> _selectMuteDuration(QPointer<QWidget>, QString guid, std::function<void()> onDone,
                                  bool isGroup, ChatStreamServices services) {
  const auto s = l10n::S::current();
  std::vector<DialogChoice> options;
  for (const auto duration : kMuteDurations)
    options.push_back({formatDurationShortWithHour(std::chrono::microseconds(duration)), {}});
  options.push_back({s->mutePermanently(), {}});
  auto choosing = chooseDialogOption(isGroup ? s->muteGroup() : s->mute(), options);
  const std::optional<int> choice = co_await std::move(choosing);
  if (!choice) co_return;
  // The permanent option follows the durations, so its index equals their count: with five
  // durations 5 is permanent, and 2 picks kMuteDurations[2], 60 minutes. Options added after it
  // would break this test.
  const bool permanent = *choice == int(options.size()) - 1;
  std::optional<DateTime> end;
  // end stays empty for a permanent mute. The clock is read after the dialog closes: 30 minutes
  // chosen at 12:00 UTC gives 12:30 UTC, however long the dialog was open.
  if (!permanent) {
    const auto duration = std::chrono::microseconds(kMuteDurations[*choice]);
    end = DateTime::fromMicrosecondsSinceEpoch(
        DateTime::nowUtc().microsecondsSinceEpoch() + duration.count(), true);
  }
  if (isGroup) {
    auto muting = services.chats->muteGroup(guid, permanent, end);
    co_await std::move(muting);
  } else {
    auto muting = services.contacts->muteUser(guid, permanent, end);
    co_await std::move(muting);
  }
  if (onDone) onDone();
}

QCoro::Task<std::optional<bool>> toggleBlockUser(QPointer<QWidget> context,
                                                 std::shared_ptr<Contact> contact,
                                                 ChatStreamServices services) {
  if (!contact) co_return std::nullopt;
  const auto s = l10n::S::current();
  // Read once before the dialog, so that the question shown and the change made agree even if the
  // contact changes meanwhile.
  const bool blocked = contact->blocked();
  const QString title = blocked ? s->unblockUser() : s->blockUser();
  bool confirmed = false;
  AlertOptions options;
  options.alternateButtonTitle = title;
  options.destructiveButton = AlertDialogButton::alternateButton;
  Q_UNUSED(context);
  // confirmed lives in this coroutine's frame, which outlasts the awaited dialog, so the callback
  // can write to it by reference.
  auto asking = showAlertDialog(
      s->cancel(), blocked ? s->unblockUserQuestion() : s->blockUserQuestion(),
      [&confirmed](AlertDialogButton button) {
        confirmed = button == AlertDialogButton::alternateButton;
      },
      title, options);
  co_await std::move(asking);
  // Cancelled: no change, and the caller does nothing further.
  if (!confirmed) co_return std::nullopt;
  const QString guid = contact->guid();
  if (blocked) {
    auto unblocking = services.contacts->unblockUser(guid);
    co_await std::move(unblocking);
    co_return false;
  }
  auto blocking = services.contacts->blockUser(guid);
  co_await std::move(blocking);
  co_return true;
}

}  // namespace mervo::mute_functions
