/*
 * Carries out control messages: receipts, group and membership changes, invitations, and device,
 * account and configuration events. processNewControlMessage checks the type, the sender's right
 * to act and the member count, then calls the handler that kHandlers holds at the type's index. A
 * handler's true means the event is done with, and false means it could not be completed yet. For
 * false the message goes back to the incoming table through _deferControlMessage, except that
 * receipts store their own shortened list through _deferBatchControlMessage. Handlers change the
 * shared Group and ChatMessage objects directly and reach the server, the chats and the settings
 * through ports that may be unset, so each port is tested before use.
 */
#include "controller/control_message_processor.h"

#include "controller/control_event_policy.h"
#include "controller/engine_ports.h"
#include "controller/message_manager.h"
#include "controller/processor_ports.h"
#include "controller/regular_message_processor.h"
#include "database/providers/incoming_db_provider.h"
#include "database/providers/messages_db_provider.h"
#include "functions/async.h"
#include "functions/enum_names.h"
#include "functions/logger.h"
#include "middleware/providers/list_model_services.h"
#include "model/account.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "model/cmd_auxiliary.h"
#include "model/contact.h"
#include "model/control_message_data.h"
#include "model/group.h"
#include "model/identity_services.h"
#include "model/incoming_message.h"
#include "model/model_services.h"
#include "model/status_message_data.h"
#include "state/application_state.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace mervo {
namespace {

const Logger controlMessageProcessorLogger(QStringLiteral("ControlMessageProcessor"));

using Handler = QCoro::Task<bool> (*)(std::shared_ptr<ChatMessage>);

// Empty while no account is set. Callers must test it: accountIdChanged then asks for a retry, and
// memberEvent takes the event as not naming this account.
std::optional<QString> ownGuid() {
  const auto account = currentAccount();
  if (!account) return std::nullopt;
  return account->guid();
}

// A missing ChatControllerSource gives the same null as an unknown chat, so callers need just one
// test.
std::shared_ptr<Chat> controlMessageProcessorCachedChat(const QString& guid) {
  ChatControllerSource* chats = ChatControllerSource::instance();
  return chats ? chats->chatWithGuid(guid) : nullptr;
}

// Does nothing, without a log line, while there is no ChatControllerSource.
void saveChat(const std::shared_ptr<Chat>& chat) {
  if (ChatControllerSource* chats = ChatControllerSource::instance()) chats->saveChat(chat, true);
}

// Null means that no refreshed group is available, either because the chats port is unset or
// because the update returned none. The group is taken by value so that the coroutine frame keeps
// it alive across the await.
QCoro::Task<std::shared_ptr<Group>> refreshGroup(std::shared_ptr<Group> group) {
  const auto& chats = processorPorts().chats;
  if (!chats) co_return std::shared_ptr<Group>();
  std::shared_ptr<Group> refreshed = co_await chats->updateGroupInfoFromServer(std::move(group));
  co_return refreshed;
}

// Null covers an unset contacts port as well as a fetch without result. The profile handlers turn
// it into false, which brings the event back later.
QCoro::Task<std::shared_ptr<Contact>> contactFromServer(QString guid) {
  const auto& contacts = processorPorts().contacts;
  if (!contacts) co_return std::shared_ptr<Contact>();
  std::shared_ptr<Contact> contact = co_await contacts->updateContactFromServer(std::move(guid));
  co_return contact;
}

// Writes the control message back to the incoming table under its own GUID with a raised retry
// count. With failedGuids set, the message's GUID list is first replaced by that shorter list, so
// the next pass looks up just what was missing. The change is made on the shared message object
// itself, not on a copy.
QCoro::Task<> defer(std::shared_ptr<ChatMessage> message, std::optional<QStringList> failedGuids) {
  const bool batch = failedGuids.has_value();
  const QString name =
      batch ? QStringLiteral("_deferBatchControlMessage") : QStringLiteral("_deferControlMessage");
  if (!message->controlMessageData) {
    controlMessageProcessorLogger.warning(name +
                                          QStringLiteral(": This is not a control message!"));
    co_return;
  }
  IncomingDbProvider& table = IncomingDbProvider::instance();
  const QString guid = message->guid();
  // The old row must be read before the new one is saved under the same GUID, because the retry
  // count is carried over from it.
  std::shared_ptr<IncomingMessage> previous = co_await table.loadQueuedIncomingMessage(guid);
  qint64 count = 0;
  if (!previous) {
    controlMessageProcessorLogger.warning(name + QStringLiteral(": Trying to touch non-existent ") +
                                          guid);
  } else {
    // The clamp keeps a negative stored count from holding the new one down: 2 becomes 3, and -5
    // becomes 1. Without an earlier row the count stays 0 and a new row is written all the same.
    count = std::max<qint64>(previous->processingRetries, 0) + 1;
  }
  if (batch) message->controlMessageData->messageGuids = *failedGuids;
  auto row = std::make_shared<IncomingMessage>(guid);
  row->chatMessage = message;
  row->messageType = enumName(message->type);
  row->contentType = QStringLiteral("unspecified");
  row->importance = enumName(message->importance);
  row->processingRetries = count;
  // A failed write is logged and nothing more; the caller gets no result from which to learn that
  // the message was not stored.
  const bool written = co_await table.saveIncomingMessage(guid, row);
  if (!written) {
    controlMessageProcessorLogger.warning(
        name +
        (batch ? QStringLiteral(": Could not write refactored control message ")
               : QStringLiteral(": Could not write control message ")) +
        guid + QStringLiteral("!"));
  }
}

// The three receipts: one "now" for the pass, the missing messages deferred as one batch.
enum class Receipt { downloaded, read, sent };

// Bounds of one receipt: what it may name at all, what of it is kept for later, and how many
// lookups run before the event loop gets a turn. A user's reads are batched by the thousand;
// none reaches these.
constexpr qsizetype kMaxReceiptGuids = 100'000;
// Applies to the missing GUIDs alone. A receipt may name up to kMaxReceiptGuids messages and have
// each of them looked up, but at most this many missing ones are stored for a retry.
constexpr qsizetype kMaxDeferredReceiptGuids = 1'000;
// The loop gives way before lookups 64, 128, 192 and so on, so a receipt with fewer than 64 GUIDs
// runs without an extra pause.
constexpr qsizetype kReceiptLookupsPerTurn = 64;
// "No such message" lines per receipt; beyond them one line with the count.
constexpr qsizetype kMissingLinesPerReceipt = 5;

// A single-shot timer of 0 ms fires once control is back in the event loop. Awaiting it suspends
// the coroutine, which gives other pending events a turn. The timer lives in the coroutine frame
// and so outlasts the wait.
QCoro::Task<> letEventLoopRun() {
  QTimer turn;
  turn.setSingleShot(true);
  turn.start(0);
  co_await turn;
}

// Applies one receipt to each stored message it names. True means done or refused for good; false
// means that missing GUIDs have already been handed to _deferBatchControlMessage, so the caller
// must not defer the message again.
QCoro::Task<bool> processReceipt(std::shared_ptr<ChatMessage> control, Receipt kind) {
  const QString name = kind == Receipt::downloaded ? QStringLiteral("_processMessageDownloaded")
                       : kind == Receipt::read     ? QStringLiteral("_processMessageRead")
                                                   : QStringLiteral("_processMessageSent");
  const ControlMessageData& data = *control->controlMessageData;
  if (!data.messageGuids || data.messageGuids->isEmpty()) {
    controlMessageProcessorLogger.warning(name + QStringLiteral(": Nothing to do"));
    co_return true;
  }
  // Downloaded and read receipts dereference senderGuid below to update the recipient's entry, so
  // they need one. A sent receipt does not use it there and goes on to the sender check.
  if (kind != Receipt::sent && !control->senderGuid) co_return true;
  // The sender first: a refused one costs no lookup and leaves nothing for later.
  if (!receiptSenderMayAct(*control)) co_return true;
  if (data.messageGuids->size() > kMaxReceiptGuids) {
    controlMessageProcessorLogger.warning(
        name + QStringLiteral(": refused, names %1 messages").arg(data.messageGuids->size()));
    co_return true;
  }
  // Taken once before the loop, so that the messages of one receipt get the same time even if the
  // lookups take long.
  const DateTime now = DateTime::nowUtc();
  // A copy, because the loop is suspended many times while the control message is shared and its
  // list can be replaced, as defer does.
  const QStringList guids = *data.messageGuids;
  QStringList failed;
  // Starts true for a known sender and otherwise turns true at the first message for which
  // receiptMayAct accepts the receipt. It decides after the loop whether the missing GUIDs are
  // worth keeping.
  bool senderShown = receiptSenderIsKnown(*control);
  MessageManager& manager = MessageManager::instance();
  qsizetype looked = 0;
  for (const QString& guid : guids) {
    if (++looked % kReceiptLookupsPerTurn == 0) co_await letEventLoopRun();
    std::shared_ptr<ChatMessage> message =
        co_await MessagesDbProvider::instance().loadMessage(guid);
    if (!message) {
      if (failed.size() < kMissingLinesPerReceipt) {
        controlMessageProcessorLogger.warning(name + QStringLiteral(": No such message ") + guid);
      }
      // Recorded even when no line is logged, since both the total in the log and the deferred
      // list are built from here.
      failed << guid;
      continue;
    }
    // A refused message is skipped without entering failed, so it is not tried again, while the
    // other GUIDs of the same receipt still count.
    if (!receiptMayAct(*control, *message)) continue;
    senderShown = true;
    if (kind == Receipt::downloaded) {
      message->downloadDate = now;
      // The date goes both to the message as a whole and to the entry of the recipient who sent
      // the receipt, which is what tells the members of a group apart.
      message->_updateRecipientInfo(*control->senderGuid, now);
      co_await manager.updateMessageWithChat(message);
    } else if (kind == Receipt::read) {
      if (!control->targetGuid) {
        controlMessageProcessorLogger.warning(
            name + QStringLiteral(": recipient/message.targetGuid = null"));
        co_return true;
      }
      message->readDate = now;
      // The second argument is the download date and is left empty here, so a read receipt passes
      // on just the read date.
      message->_updateRecipientInfo(*control->senderGuid, std::nullopt, now);
      const auto& settings = processorPorts().settings;
      // Without a settings port the recount is on, as if the read status were synchronised.
      const bool recount = settings ? settings->syncChatReadStatus() : true;
      co_await manager.updateMessageWithChat(message, nullptr, recount);
    } else {
      // Uses the date the control message carries and falls back to the time of this pass. The
      // shipping date is cleared in the same step, so a message marked as sent no longer carries
      // one.
      message->sendDate = control->sendDate.value_or(now);
      message->shippingDate.reset();
      co_await manager.updateMessageWithChat(message);
    }
  }
  if (failed.isEmpty()) co_return true;
  if (failed.size() > kMissingLinesPerReceipt) {
    controlMessageProcessorLogger.warning(
        name +
        QStringLiteral(": No such message for %1 of %2").arg(failed.size()).arg(guids.size()));
  }
  // Kept for later only from a sender that may have received a message of this account.
  if (!senderShown) co_return true;
  // With 1500 missing GUIDs the first 1000 are stored and the remaining 500 are given up; the line
  // logged here is the only trace of them.
  if (failed.size() > kMaxDeferredReceiptGuids) {
    controlMessageProcessorLogger.warning(name + QStringLiteral(": keeps %1 of %2 missing")
                                                     .arg(kMaxDeferredReceiptGuids)
                                                     .arg(failed.size()));
    failed = failed.mid(0, kMaxDeferredReceiptGuids);
  }
  co_await ControlMessageProcessor::_deferBatchControlMessage(control, failed);
  co_return false;
}

// The handler table holds plain function pointers with one parameter, so the three receipt
// handlers exist to bind the kind for processReceipt.
QCoro::Task<bool> messageDownloaded(std::shared_ptr<ChatMessage> m) {
  const bool ok = co_await processReceipt(std::move(m), Receipt::downloaded);
  co_return ok;
}
QCoro::Task<bool> messageRead(std::shared_ptr<ChatMessage> m) {
  const bool ok = co_await processReceipt(std::move(m), Receipt::read);
  co_return ok;
}
QCoro::Task<bool> messageSent(std::shared_ptr<ChatMessage> m) {
  const bool ok = co_await processReceipt(std::move(m), Receipt::sent);
  co_return ok;
}

QCoro::Task<bool> nothingToDo(std::shared_ptr<ChatMessage>) {
  co_return true;
}

// Nothing is taken from the message but the GUID; the profile itself is fetched from the server. A
// missing GUID or a fetch without result returns false and so leads to a retry.
QCoro::Task<bool> profileInfoUpdated(std::shared_ptr<ChatMessage> m) {
  if (!m->controlMessageData->accountGuid) co_return false;
  const std::shared_ptr<Contact> contact =
      co_await contactFromServer(*m->controlMessageData->accountGuid);
  co_return contact != nullptr;
}

// Fetches the account's own contact again. The message's content is not read, so the new data
// comes from the server alone.
QCoro::Task<bool> accountIdChanged(std::shared_ptr<ChatMessage>) {
  controlMessageProcessorLogger.info(QStringLiteral("_processAccountIdChanged"));
  const std::optional<QString> me = ownGuid();
  if (!me) co_return false;
  const std::shared_ptr<Contact> contact = co_await contactFromServer(*me);
  co_return contact != nullptr;
}

// Done with in every case: a missing GUID or an unknown chat leaves nothing to delete, and a retry
// would not change that.
QCoro::Task<bool> chatDeleted(std::shared_ptr<ChatMessage> m) {
  const auto& chatGuid = m->controlMessageData->chatGuid;
  if (!chatGuid) co_return true;
  std::shared_ptr<Chat> chat = controlMessageProcessorCachedChat(*chatGuid);
  const auto& chats = processorPorts().chats;
  if (chat && chats) co_await chats->deleteChat(chat, true);
  co_return true;
}

// Builds the local group from the invitation alone. The three user lists start empty, and the
// caller asks for a server refresh right afterwards. The group counts as confirmed here only if
// the invitation comes from the own account; otherwise confirmation is left to confirmChat.
std::shared_ptr<Group> groupFromInvitation(const ChatMessage& m,
                                           const GroupInvitation& invitation) {
  auto group = std::make_shared<Group>(invitation.groupGuid, invitation.groupType,
                                       invitation.groupName, invitation.senderGuid, QStringList{},
                                       QStringList{}, QStringList{}, invitation.key, invitation.iv);
  group->image = invitation.groupImage;
  group->inviterName = invitation.senderNickname;
  group->groupSettings = invitation.groupSettings;
  group->invitation = invitation;
  group->lastMessageDate = DateTime::nowUtc();
  group->updateGroupRestrictions();
  if (m.isFromMe()) group->confirmed = true;
  return group;
}

// Accepts or declines an invitation, creates the group if needed, refreshes it, and then either
// updates the own contact or notifies the user. A message without invitation data returns false
// and is deferred, while a declined one is done with.
QCoro::Task<bool> groupInvitationReceived(std::shared_ptr<ChatMessage> m) {
  if (!m->senderGuid) {
    controlMessageProcessorLogger.warning(
        QStringLiteral("_processGroupInvitationReceived: No senderGuid!"));
    co_return true;
  }
  if (!m->controlMessageData->invitation) co_return false;
  const GroupInvitation invitation = *m->controlMessageData->invitation;
  if (!shouldAcceptMessage(*m, invitation)) {
    if (const auto& services = processorPorts().services) {
      co_await services->declineInvitation(invitation.groupGuid);
    }
    controlMessageProcessorLogger.warning(
        QStringLiteral("Cannot accept incoming invitation, silently dropping it: ") + m->guid());
    co_return true;
  }
  // A repeated invitation for a group still joined keeps its local state (confirmation, pins,
  // counters, last message, key); only the server's part is refreshed. A group left or deleted
  // is offered anew.
  auto group =
      std::dynamic_pointer_cast<Group>(controlMessageProcessorCachedChat(invitation.groupGuid));
  // The cast above also yields null when the GUID belongs to a chat that is no group, so that case
  // builds a new group too.
  if (!group || group->isLeft || group->isDeleted) {
    group = groupFromInvitation(*m, invitation);
    // The type in an ordinary invitation is the inviter's word: only a company invitation, which
    // opened with the company key, joins without asking the user.
    const bool confirmAtOnce =
        (group->groupType == GroupType::restricted || group->groupType == GroupType::managed) &&
        invitation.companyVerified;
    const auto& chats = processorPorts().chats;
    if (confirmAtOnce && chats) co_await chats->confirmChat(group);
  }
  // The result is not looked at: the invitation goes on to the contact update or the notification
  // even if no refreshed group came back.
  co_await refreshGroup(group);
  // An invitation from the own account raises no notification. Its sender is this user, so the
  // profile data it carries is used to bring the own contact up to date, looked up locally first
  // and on the server only if that finds nothing.
  if (m->isFromMe()) {
    std::shared_ptr<Contact> contact = co_await services::getContactFromDb(*m->senderGuid);
    const auto& engineContacts = enginePorts().contacts;
    if (!contact && engineContacts) {
      const QString guid = *m->senderGuid;
      const ContactSearchResult found = co_await engineContacts->findContactOnServer(guid);
      contact = foundContact(found, guid);
    }
    if (contact && !contact->guid().isEmpty()) {
      // The key is replaced only if the message carries one, so a message without it leaves the
      // stored key alone. The nickname is set either way.
      if (m->profileKey) co_await contact->setProfileKey(m->profileKey);
      contact->setNickname(m->senderNickname);
      if (engineContacts) co_await engineContacts->updateLocalContactEntry(contact, false);
    }
  } else if (const auto& notifications = processorPorts().notifications) {
    co_await notifications->groupInvitationNotification(m, group);
  }
  co_return true;
}

// Builds the line shown in the chat for a group event. Send date, read date and event date are all
// the control message's send date, so the line stands at the time of the event and starts out as
// read. withActor decides whether the sender is named as the one who acted.
std::shared_ptr<ChatMessage> statusMessage(const ChatMessage& control, const QString& groupGuid,
                                           ChatStatusAction action, bool withActor,
                                           std::optional<QStringList> users,
                                           std::optional<QString> additionalInfo = std::nullopt) {
  auto status =
      std::make_shared<ChatMessage>(groupGuid, control.guid(), ChatMessageType::chatStatusMessage);
  status->sendDate = control.sendDate;
  status->readDate = control.sendDate;
  auto data = std::make_shared<StatusMessageData>();
  data->action = action;
  if (withActor) data->actorGuid = control.senderGuid;
  data->date = control.sendDate;
  data->userGuids = std::move(users);
  data->additionalInfo = std::move(additionalInfo);
  status->statusMessageData = std::move(data);
  return status;
}

// The contacts of the named members are loaded before the line is added, so that they are at hand
// when it appears. Without the contacts port the line is added all the same.
QCoro::Task<> addStatus(std::shared_ptr<ChatMessage> status, QStringList members) {
  if (const auto& contacts = enginePorts().contacts) {
    co_await contacts->loadMissingContactsFromServer(std::move(members));
  }
  co_await MessageManager::instance().addGeneratedChatMessage(std::move(status));
}

// Refreshes the group and tells from the difference what to report. If just the name went from A
// to B, the line is groupNameChanged with B as its text; if just the image changed, it is
// groupImageChanged. If both or neither changed it stays groupUpdated, with the new name added
// when that differs.
QCoro::Task<bool> groupUpdated(std::shared_ptr<ChatMessage> m) {
  if (!m->controlMessageData->groupAction) {
    controlMessageProcessorLogger.warning(QStringLiteral("_processGroupUpdated: No groupAction!"));
    co_return false;
  }
  const GroupAction action = *m->controlMessageData->groupAction;
  auto group =
      std::dynamic_pointer_cast<Group>(controlMessageProcessorCachedChat(action.groupGuid));
  if (!group) co_return true;
  // Name and image are copied before the refresh because it may change this very object, and a
  // later comparison would then find no difference.
  const std::optional<QString> oldName = group->name;
  const std::optional<QByteArray> oldImage = group->image;
  std::shared_ptr<Group> refreshed = co_await refreshGroup(group);
  // Without a refreshed group the existing object stays in use, so the event still gets its status
  // line.
  if (refreshed) group = refreshed;
  const bool sameName = group->name == oldName;
  const bool sameImage = group->image == oldImage;
  controlMessageProcessorLogger.fine(
      QStringLiteral("_processGroupUpdated: %1 / %2")
          .arg(sameName ? QStringLiteral("true") : QStringLiteral("false"),
               sameImage ? QStringLiteral("true") : QStringLiteral("false")));
  ChatStatusAction kind = ChatStatusAction::groupUpdated;
  std::optional<QString> info;
  // A change made by the own account gets the general groupUpdated line without the new name,
  // whatever differs.
  if (!m->isFromMe()) {
    if (sameName && !sameImage) kind = ChatStatusAction::groupImageChanged;
    if (!sameName && sameImage) kind = ChatStatusAction::groupNameChanged;
    if (!sameName) info = group->name;
  }
  auto status = statusMessage(*m, action.groupGuid, kind, true, action.members, info);
  co_await addStatus(status, action.members.value_or(QStringList()));
  co_return true;
}

// The order must match the names array in memberEvent, which is indexed by these values.
enum class MemberEvent { invited, joined, removed, adminsAdded, adminsRemoved };

// Handles the five membership events: each changes the local group at once, starts a refresh in
// the background and adds a status line. The local change makes the event visible without waiting
// for the server, whose record follows with the refresh.
QCoro::Task<bool> memberEvent(std::shared_ptr<ChatMessage> m, MemberEvent event) {
  static const char* const names[] = {"_processGroupMembersInvited", "_processGroupMembersJoined",
                                      "_processGroupMembersRemoved", "_processGroupAdminsAdded",
                                      "_processGroupAdminsRemoved"};
  const QString name = QString::fromLatin1(names[static_cast<int>(event)]);
  if (!m->controlMessageData->groupAction) {
    controlMessageProcessorLogger.warning(name + QStringLiteral(": No groupAction!"));
    // A joined event without group data is given up, while the other four return false and are
    // deferred.
    co_return event == MemberEvent::joined;
  }
  const GroupAction action = *m->controlMessageData->groupAction;
  const QStringList members = action.members.value_or(QStringList());
  auto group =
      std::dynamic_pointer_cast<Group>(controlMessageProcessorCachedChat(action.groupGuid));
  const std::optional<QString> me = ownGuid();
  // Tests me first, so the removed case below may dereference it whenever namesMe is true.
  const bool namesMe = me && members.contains(*me);
  switch (event) {
    // Being invited does not make a user a member: the named users are taken out of the local
    // member list, and the joined case is what adds them.
    case MemberEvent::invited: {
      auto status = statusMessage(*m, action.groupGuid, ChatStatusAction::membersInvited, true,
                                  action.members);
      co_await addStatus(status, members);
      if (group) {
        group->removeMembers(action.members);
        // Runs detached, so the handler does not wait for the server. The coroutine holds its own
        // shared pointer, which keeps the group alive after this function has returned.
        runDetached(ControlMessageProcessor::_groupNeedsRefresh(group), name);
      }
      co_return true;
    }
    case MemberEvent::joined: {
      if (!action.members) {
        controlMessageProcessorLogger.warning(name + QStringLiteral(": No member info!"));
        co_return true;
      }
      if (!group) {
        controlMessageProcessorLogger.warning(name + QStringLiteral(": No chat ") +
                                              action.groupGuid);
        co_return true;
      }
      // A user's word that it joined holds once the group's record on the server has it: a
      // join the server did not see would leave a false line.
      const std::optional<QString>& sender = m->senderGuid;
      // True for an ordinary user reporting a join. Events from the backend, the own account, the
      // group's owner or an administrator skip the server check below.
      const bool joinerVouches = sender && !isSystemSender(sender) && sender != me &&
                                 group->ownerGuid != *sender &&
                                 !group->administrators.contains(*sender);
      if (joinerVouches) {
        std::shared_ptr<Group> refreshed = co_await refreshGroup(group);
        if (!refreshed) co_return false;  // the server could not be asked: later
        // Looks for the sender, not for the whole list of named members, in the server's record. A
        // sender who is not there is refused for good, without a retry.
        if (!refreshed->members.contains(*sender)) {
          controlMessageProcessorLogger.warning(name + QStringLiteral(": refused, ") + *sender +
                                                QStringLiteral(" is no member of ") +
                                                action.groupGuid);
          co_return true;
        }
        // Later steps must work on the refreshed object, since the one found in the cache may be a
        // different and older one.
        group = refreshed;
      }
      const auto& chats = processorPorts().chats;
      // If the list names this account, the user has joined, so the group is confirmed here before
      // the members are added.
      if (namesMe && chats) co_await chats->confirmChat(group);
      group->addMembers(members);
      runDetached(ControlMessageProcessor::_groupNeedsRefresh(group), name);
      // No actor is named: for a join the listed users are themselves the ones who acted.
      auto status = statusMessage(*m, action.groupGuid, ChatStatusAction::membersJoined, false,
                                  action.members);
      co_await addStatus(status, members);
      co_return true;
    }
    case MemberEvent::removed:
    case MemberEvent::adminsAdded:
    case MemberEvent::adminsRemoved: {
      ChatStatusAction kind = ChatStatusAction::membersRemoved;
      if (group) {
        if (event == MemberEvent::removed) {
          group->removeMembers(action.members);
          // Losing the own membership is saved at once instead of being left to the background
          // refresh. isLeft is also what makes groupInvitationReceived build the group anew when a
          // later invitation arrives. The own administrator entry is dropped because a user who
          // has left can no longer hold the role.
          if (namesMe) {
            group->isLeft = true;
            group->administrators.removeAll(*me);
            saveChat(group);
          }
        } else if (event == MemberEvent::adminsAdded) {
          group->addAdmins(action.members);
        } else {
          group->removeAdmins(action.members);
        }
        runDetached(ControlMessageProcessor::_groupNeedsRefresh(group), name);
      }
      if (event == MemberEvent::adminsAdded) kind = ChatStatusAction::adminsAdded;
      if (event == MemberEvent::adminsRemoved) kind = ChatStatusAction::adminsRemoved;
      auto status = statusMessage(*m, action.groupGuid, kind, true, action.members);
      co_await addStatus(status, members);
      co_return true;
    }
  }
  co_return true;
}

// As with the receipts, these five wrappers bind the event so that memberEvent can be reached
// through the one-parameter handler type.
QCoro::Task<bool> membersInvited(std::shared_ptr<ChatMessage> m) {
  const bool ok = co_await memberEvent(std::move(m), MemberEvent::invited);
  co_return ok;
}
QCoro::Task<bool> membersJoined(std::shared_ptr<ChatMessage> m) {
  const bool ok = co_await memberEvent(std::move(m), MemberEvent::joined);
  co_return ok;
}
QCoro::Task<bool> membersRemoved(std::shared_ptr<ChatMessage> m) {
  const bool ok = co_await memberEvent(std::move(m), MemberEvent::removed);
  co_return ok;
}
QCoro::Task<bool> adminsAdded(std::shared_ptr<ChatMessage> m) {
  const bool ok = co_await memberEvent(std::move(m), MemberEvent::adminsAdded);
  co_return ok;
}
QCoro::Task<bool> adminsRemoved(std::shared_ptr<ChatMessage> m) {
  const bool ok = co_await memberEvent(std::move(m), MemberEvent::adminsRemoved);
  co_return ok;
}

// Marks the group as deleted and saves it; the chat itself is not removed here. An unknown chat,
// or one that is no group, is logged and done with, while missing group data returns false and is
// deferred.
QCoro::Task<bool> groupDeleted(std::shared_ptr<ChatMessage> m) {
  if (!m->controlMessageData->groupAction) {
    controlMessageProcessorLogger.warning(QStringLiteral("_processGroupDeleted: No groupAction!"));
    co_return false;
  }
  std::shared_ptr<Chat> chat =
      controlMessageProcessorCachedChat(m->controlMessageData->groupAction->groupGuid);
  if (auto group = std::dynamic_pointer_cast<Group>(chat)) {
    group->isDeleted = true;
    saveChat(group);
  } else {
    controlMessageProcessorLogger.warning(
        QStringLiteral("_processGroupDeleted: Chat is not a group"));
  }
  co_return true;
}

// Reloads the device list in the background and does not wait, so a failed load does not bring the
// event back. It serves two neighbouring types in the table.
QCoro::Task<bool> deviceCreated(std::shared_ptr<ChatMessage>) {
  if (const auto& services = processorPorts().services) {
    runDetached(services->loadDevices(), QStringLiteral("_processDeviceCreated"));
  }
  co_return true;
}

// Acts only when the deleted device is this one. While the own device GUID is unknown the question
// cannot be answered, so the event is deferred rather than dropped.
QCoro::Task<bool> deviceDeleted(std::shared_ptr<ChatMessage> m) {
  const auto& services = processorPorts().services;
  const std::optional<QString> own = services ? services->ownDeviceGuid() : std::nullopt;
  if (!own) co_return false;
  // Both sides are optional, and own is known to be set here, so a message without a device GUID
  // compares unequal and does nothing.
  if (m->controlMessageData->deviceGuid == own) {
    co_await ApplicationState::instance().deviceOrAccountWasDeleted(
        QStringLiteral("_processDeviceDeleted"));
  }
  co_return true;
}

// Shared by two event types. Both react to insUpdPrivateIndexEntry; setBlocked and
// setPublicOnlineState count only when details is true. An unknown command or missing details is
// done with, not deferred.
QCoro::Task<bool> configEvent(std::shared_ptr<ChatMessage> m, bool details) {
  const ConfigDetails* config =
      m->controlMessageData->configDetails ? &*m->controlMessageData->configDetails : nullptr;
  if (!config) {
    controlMessageProcessorLogger.warning(QStringLiteral("\tNo Config Details"));
    co_return true;
  }
  // The handler works on its own copy, since the message is shared and may change while a call
  // below is awaited.
  const ConfigDetails copy = *config;
  controlMessageProcessorLogger.fine(
      QStringLiteral("\tcommand = ") + copy.command.value_or(QString()) +
      QStringLiteral(", affectedGuid = ") + copy.affectedGuid.value_or(QString()) +
      QStringLiteral(", checksum = ") + copy.checksum.value_or(QString()) +
      QStringLiteral(", type = ") + copy.type.value_or(QString()));
  const QString command = copy.command.value_or(QString());
  const auto& contacts = processorPorts().contacts;
  if (command == QStringLiteral("insUpdPrivateIndexEntry")) {
    if (copy.affectedGuid && contacts)
      co_await contacts->contactUpdatedInPrivateIndex(*copy.affectedGuid);
  } else if (details && command == QStringLiteral("setBlocked")) {
    if (const auto& engineContacts = enginePorts().contacts) {
      // The event says only that something changed; the list itself is fetched afresh instead of
      // being patched from the message.
      co_await engineContacts->refreshBlockedUserList();
    }
  } else if (details && command == QStringLiteral("setPublicOnlineState")) {
    const auto& services = processorPorts().services;
    bool value = false;
    if (services) value = co_await services->haveOwnOnlineStatus();
    controlMessageProcessorLogger.fine(QStringLiteral("_processConfigDetails: haveState = ") +
                                       (value ? QStringLiteral("true") : QStringLiteral("false")));
    if (const auto& settings = processorPorts().settings)
      settings->setShowOnlineStatusAndTyping(value);
  }
  co_return true;
}

QCoro::Task<bool> configDetails(std::shared_ptr<ChatMessage> m) {
  const bool ok = co_await configEvent(std::move(m), true);
  co_return ok;
}
QCoro::Task<bool> configVersions(std::shared_ptr<ChatMessage> m) {
  const bool ok = co_await configEvent(std::move(m), false);
  co_return ok;
}

// By the type's index.
constexpr Handler kHandlers[] = {
    nothingToDo,        nothingToDo,      nothingToDo,    nothingToDo,
    messageDownloaded,  messageRead,      messageSent,    nothingToDo,
    profileInfoUpdated, accountIdChanged, chatDeleted,    groupInvitationReceived,
    groupUpdated,       membersInvited,   membersJoined,  membersRemoved,
    adminsAdded,        adminsRemoved,    groupDeleted,   deviceCreated,
    deviceCreated,      deviceDeleted,    nothingToDo,    nothingToDo,
    nothingToDo,        configDetails,    configVersions, groupUpdated,
    groupUpdated,
};
// Checks the length alone, not the order. A new type needs its entry at the position of its enum
// value, for example messageDownloaded at 4 and configDetails at 25; an entry in the wrong place
// would still compile and send events to the wrong handler.
static_assert(std::size(kHandlers) == 29);

}  // namespace

// Entry point for a control message. True means that it is finished, including when it was refused
// or its type is unknown. False means that it was stored for a later pass, or that it carries no
// control data, in which case nothing is deferred.
QCoro::Task<bool> ControlMessageProcessor::processNewControlMessage(
    std::shared_ptr<ChatMessage> message) {
  if (!message->controlMessageData) co_return false;
  // The conversion to an unsigned type turns a negative value into a very large one, so the single
  // comparison below catches both ends of the range before the table is read.
  const auto index = static_cast<std::size_t>(message->controlMessageData->type);
  if (index >= std::size(kHandlers)) co_return true;
  // Refused: handled for good, nothing changed.
  if (!controlEventMayAct(*message)) co_return true;
  // Each named member may be fetched from the server and stored: a flood is refused whole.
  constexpr qsizetype kMaxEventMembers = 10'000;
  const auto& action = message->controlMessageData->groupAction;
  if (action && action->members && action->members->size() > kMaxEventMembers) {
    controlMessageProcessorLogger.warning(
        QStringLiteral("processNewControlMessage: refused %1, names %2 members")
            .arg(enumName(message->controlMessageData->type))
            .arg(action->members->size()));
    co_return true;
  }
  // The message is passed as a copy of the pointer, because it is needed again below if the
  // handler returns false.
  const bool result = co_await kHandlers[index](message);
  // The receipts defer their failed GUIDs themselves.
  if (index >= 4 && index <= 6) co_return result;
  if (!result) co_await _deferControlMessage(message);
  co_return result;
}

// Stores the message unchanged for another pass; the empty second argument tells defer to leave
// the GUID list as it is. The log line comes first because the pointer is moved away afterwards.
QCoro::Task<> ControlMessageProcessor::_deferControlMessage(std::shared_ptr<ChatMessage> message) {
  controlMessageProcessorLogger.info(
      QStringLiteral("_deferControlMessage: ") + message->guid() + QStringLiteral(" - ") +
      enumName(message->type) + QStringLiteral(" - sendDate = ") +
      (message->sendDate ? message->sendDate->toIso8601String() : QStringLiteral("null")));
  co_await defer(std::move(message), std::nullopt);
}

// Stores a receipt again with just the GUIDs that were not found. Messages already updated drop
// out of the list and are not touched again by the retry.
QCoro::Task<> ControlMessageProcessor::_deferBatchControlMessage(
    std::shared_ptr<ChatMessage> message, QStringList failedGuids) {
  // A long list is logged by its size: one line must stay a line.
  constexpr qsizetype kListedGuids = 5;
  // Up to five GUIDs are listed in full; with seven, the first five are followed by "... (7 in
  // all)".
  const QString listed = failedGuids.size() <= kListedGuids
                             ? failedGuids.join(QStringLiteral(", "))
                             : failedGuids.mid(0, kListedGuids).join(QStringLiteral(", ")) +
                                   QStringLiteral(", ... (%1 in all)").arg(failedGuids.size());
  controlMessageProcessorLogger.info(QStringLiteral("_deferBatchControlMessage: ") +
                                     message->guid() + QStringLiteral(" with failed guids: ") +
                                     listed);
  co_await defer(std::move(message), std::move(failedGuids));
}

// Saves the group here only if the refresh brought nothing back, so that member changes just made
// locally are kept even when the server could not be asked. The parameter is a shared pointer by
// value because memberEvent starts this detached.
QCoro::Task<> ControlMessageProcessor::_groupNeedsRefresh(std::shared_ptr<Group> group) {
  std::shared_ptr<Group> refreshed = co_await refreshGroup(group);
  if (!refreshed) saveChat(group);
}

}  // namespace mervo
