/*
 * Decides whether a control message, a receipt, a call answer or a company message may take
 * effect, judged by its sender against what the account knows: its own GUID, its company, the
 * cached chats and groups and the contacts in memory. The checks answer true or false and change
 * nothing; acting on the answer is up to the caller. Refusals are logged through policyRefused,
 * except in receiptSenderIsKnown, which just answers false. A missing sender counts as the system
 * in isSystemSender, and several checks rely on that test running before they dereference the
 * sender.
 */
#include "controller/control_event_policy.h"

#include "functions/enum_names.h"
#include "functions/guid_functions.h"
#include "functions/logger.h"
#include "middleware/providers/list_model_services.h"
#include "model/account.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "model/cmd_auxiliary.h"
#include "model/company_info.h"
#include "model/control_message_data.h"
#include "model/group.h"
#include "model/identity_services.h"
#include "model/message_recipient.h"
#include "model/model_services.h"

namespace mervo {
namespace {

const Logger controlEventPolicyLogger(QStringLiteral("ControlEventPolicy"));

using CMT = ControlMessageType;

std::optional<QString> policyOwnGuid() {
  const auto account = currentAccount();
  if (!account) return std::nullopt;
  return account->guid();
}

// Both sides must be present: without a current account nobody is the own sender, and a missing
// sender is not the own one either.
bool policyIsOwnSender(const std::optional<QString>& sender) {
  const std::optional<QString> me = policyOwnGuid();
  return me && sender && *sender == *me;
}

// The cast gives null for a chat that is not a group, so such a GUID is treated like one that is
// not cached at all.
std::shared_ptr<Group> policyCachedGroup(const QString& guid) {
  ChatControllerSource* chats = ChatControllerSource::instance();
  return chats ? std::dynamic_pointer_cast<Group>(chats->chatWithGuid(guid)) : nullptr;
}

bool policyManagesGroup(const Group& group, const QString& guid) {
  return group.ownerGuid == guid || group.administrators.contains(guid);
}

// Owner and administrators belong to the group even when the member list does not name them.
bool policyBelongsToGroup(const Group& group, const QString& guid) {
  return policyManagesGroup(group, guid) || group.members.contains(guid);
}

// Type and sender only: the content may be what the stranger wanted to plant.
bool policyRefused(const QString& what, const std::optional<QString>& sender) {
  controlEventPolicyLogger.warning(QStringLiteral("refused ") + what + QStringLiteral(" from ") +
                                   sender.value_or(QStringLiteral("null")));
  // The constant false lets a caller log and refuse in one return statement.
  return false;
}

bool policyGroupEventMayAct(const ChatMessage& control, CMT type) {
  // The caller, controlEventMayAct, has already checked that the control data is present.
  const ControlMessageData& data = *control.controlMessageData;
  // Without a group action the handlers change nothing (or defer).
  if (!data.groupAction) return true;
  const std::shared_ptr<Group> group = policyCachedGroup(data.groupAction->groupGuid);
  const std::optional<QString>& sender = control.senderGuid;
  const QString what = enumName(type);
  // A group the account is not in: whoever sends it, nothing is for this account to act on,
  // and the members it names must not be fetched and stored.
  if (!group) return policyRefused(what + QStringLiteral(" of an unknown group"), sender);
  // Also lets a missing sender through, so each *sender below has a value. Moving this test
  // further down would dereference an empty optional.
  if (isSystemSender(sender)) return true;
  // A group the account has left or that was deleted takes no orders; a new invitation makes a
  // new group of it.
  if (group->isLeft || group->isDeleted) return policyRefused(what, sender);
  const QStringList members = data.groupAction->members.value_or(QStringList());
  // The size is tested first because front() must not be called on an empty list. For sender A,
  // the list [A] gives true, while [A, B] and an empty or missing list give false.
  const bool onlyTheSender = members.size() == 1 && members.front() == *sender;
  if (type == CMT::groupMembersJoined) {
    // Joining is the joiner's own act; nobody else makes this account join.
    const std::optional<QString> me = policyOwnGuid();
    // Stands before the manager test, so even the group's owner is refused when the list names
    // this account.
    if (me && members.contains(*me) && *sender != *me) return policyRefused(what, sender);
    if (onlyTheSender || policyManagesGroup(*group, *sender)) return true;
    return policyRefused(what, sender);
  }
  if (policyManagesGroup(*group, *sender)) return true;
  // Leaving a group: someone who is no manager may remove itself and nobody else, and only while
  // the cached group still counts it as belonging.
  if (type == CMT::groupMembersRemoved && onlyTheSender && policyBelongsToGroup(*group, *sender)) {
    return true;
  }
  return policyRefused(what, sender);
}

// A recipient list without the GUID does not settle the matter; the chat and the cached group are
// tried next. The group is read as it is cached now, so a member who has left it since passes only
// through the recipient list.
bool policyIsRecipientOf(const ChatMessage& target, const QString& guid) {
  if (target.messageRecipients) {
    for (const auto& recipient : *target.messageRecipients) {
      if (recipient && recipient->guid() == guid) return true;
    }
  }
  // A private chat's partner, or a member of the group the message went to.
  if (target.chatGuid == guid) return true;
  const std::shared_ptr<Group> group = policyCachedGroup(target.chatGuid);
  return group && policyBelongsToGroup(*group, guid);
}

}  // namespace

bool isSystemSender(const std::optional<QString>& senderGuid) {
  return !senderGuid || isSystemContactGuid(*senderGuid);
}

bool isCompanySender(const std::optional<QString>& senderGuid) {
  if (isSystemSender(senderGuid)) return true;
  const auto account = currentAccount();
  const std::shared_ptr<CompanyInfo> company = account ? account->companyInfo() : nullptr;
  // The empty GUID is ruled out so that an empty sender cannot match a company without one.
  // *senderGuid has a value here, since isSystemSender returned for a missing one.
  return company && !company->guid().isEmpty() && *senderGuid == company->guid();
}

// Chooses the rule by control type; a message without control data passes. A type not listed in
// the switch falls to the default and passes too, so a new type that changes something needs its
// own case.
bool controlEventMayAct(const ChatMessage& control) {
  if (!control.controlMessageData) return true;
  const CMT type = control.controlMessageData->type;
  const std::optional<QString>& sender = control.senderGuid;
  switch (type) {
    case CMT::profileUpdated: {
      // Another user may only say that its own profile changed.
      const std::optional<QString>& about = control.controlMessageData->accountGuid;
      if (policyIsOwnSender(sender) || isSystemSender(sender)) return true;
      // ... and only once it is a contact: the refresh stores what it fetches.
      if (about && sender == about && services::contactFromMemoryMap(*about)) return true;
      return policyRefused(enumName(type), sender);
    }
    case CMT::accountIdChanged:
    case CMT::chatDeleted:
    case CMT::deviceCreated:
    case CMT::deviceUpdated:
    case CMT::deviceDeleted:
    case CMT::configDetails:
    case CMT::configVersions:
      if (policyIsOwnSender(sender) || isSystemSender(sender)) return true;
      return policyRefused(enumName(type), sender);
    case CMT::groupUpdated:
    case CMT::groupMembersInvited:
    case CMT::groupMembersJoined:
    case CMT::groupMembersRemoved:
    case CMT::groupAdminsAdded:
    case CMT::groupAdminsRemoved:
    case CMT::groupDeleted:
    case CMT::groupWritersRemoved:
    case CMT::groupNewWriters:
      return policyGroupEventMayAct(control, type);
    // Invitations go through the acceptance policy; receipts are decided per message; the rest
    // change nothing.
    default:
      return true;
  }
}

// A messageSent receipt counts only from the own account or the system, and only for a message
// this account sent. Other receipts from someone else need a target sent by this account and a
// sender who is among its recipients: if A wrote to B, a receipt from B passes and one from C is
// refused.
bool receiptMayAct(const ChatMessage& control, const ChatMessage& target) {
  const std::optional<QString>& sender = control.senderGuid;
  const CMT type = control.controlMessageData ? control.controlMessageData->type : CMT::unspecified;
  const QString what = enumName(type) + QStringLiteral(" of ") + target.guid();
  if (type == CMT::messageSent) {
    if ((policyIsOwnSender(sender) || isSystemSender(sender)) && target.isFromMe()) return true;
    return policyRefused(what, sender);
  }
  // Narrower than isSystemSender: a missing sender passes, but a system contact's GUID goes on to
  // the recipient test.
  if (!sender || policyIsOwnSender(sender)) return true;
  if (target.isFromMe() && policyIsRecipientOf(target, *sender)) return true;
  return policyRefused(what, sender);
}

// The part of receiptMayAct that can be decided without the target message. It judges messageSent
// alone; other types pass here and still need the check against their target.
bool receiptSenderMayAct(const ChatMessage& control) {
  const CMT type = control.controlMessageData ? control.controlMessageData->type : CMT::unspecified;
  if (type != CMT::messageSent) return true;
  const std::optional<QString>& sender = control.senderGuid;
  if (policyIsOwnSender(sender) || isSystemSender(sender)) return true;
  return policyRefused(enumName(type), sender);
}

// Known means the own account, the system, a contact in memory or a cached chat under the sender's
// GUID. The first test also catches a missing sender, which makes *sender valid below.
bool receiptSenderIsKnown(const ChatMessage& control) {
  const std::optional<QString>& sender = control.senderGuid;
  if (policyIsOwnSender(sender) || isSystemSender(sender)) return true;
  if (services::contactFromMemoryMap(*sender)) return true;
  ChatControllerSource* chats = ChatControllerSource::instance();
  return chats && chats->chatWithGuid(*sender);
}

bool callControlMayAct(const ChatMessage& message, const std::optional<QString>& callChatGuid) {
  const std::optional<QString>& sender = message.senderGuid;
  const QString what = QStringLiteral("call answer in ") + message.chatGuid;
  // Here a missing sender is refused, not taken for the system, and the message must belong to the
  // very chat of the call. Without a call chat nothing passes.
  if (!sender || !callChatGuid || message.chatGuid != *callChatGuid)
    return policyRefused(what, sender);
  if (policyIsOwnSender(sender)) return true;
  // A private chat carries its partner's GUID, so besides the own account only that partner may
  // answer. Other chats are looked up as groups, and one that is not cached is refused.
  if (guidType(message.chatGuid) == GuidType::account) {
    if (*sender == message.chatGuid) return true;
    return policyRefused(what, sender);
  }
  const std::shared_ptr<Group> group = policyCachedGroup(message.chatGuid);
  if (group && policyBelongsToGroup(*group, *sender)) return true;
  return policyRefused(what, sender);
}

bool companyMessageMayAct(const ChatMessage& message) {
  if (isCompanySender(message.senderGuid)) return true;
  // The type is needed for the log line only; the decision rests on the sender alone.
  const MessageContentType type = message.chatMessageData ? message.chatMessageData->contentType
                                                          : MessageContentType::unspecified;
  return policyRefused(QStringLiteral("company message ") + enumName(type), message.senderGuid);
}

}  // namespace mervo
