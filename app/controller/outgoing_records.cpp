// What goes into the outgoing queue: one record per message, control message or change the
// backend must hear of. The runner that sends them is in outgoing_controller.cpp.
#include "controller/outgoing_controller.h"

#include "database/providers/outgoing_db_provider.h"
#include "functions/guid_functions.h"
#include "functions/logger.h"
#include "model/account.h"
#include "model/chat_message.h"
#include "model/group.h"
#include "model/outgoing_message.h"

#include <vector>

namespace mervo {
namespace {

const Logger outgoingRecordsLogger(QStringLiteral("OutgoingController"));

// Records that carry no chat message are keyed by a bare UUID.
std::shared_ptr<OutgoingMessage> newRecord(OutgoingMessageType type) {
  return std::make_shared<OutgoingMessage>(ovNewGuid(), type);
}

// Takes the permanent flag before the end time, the reverse of the public mute methods.
// `impactedGuid` holds a user or a group; only the record type tells which.
MuteInfo muteInfo(QString guid, bool permanently, std::optional<DateTime> muteEnd) {
  MuteInfo info;
  info.impactedGuid = std::move(guid);
  info.permanently = permanently;
  info.muteEnd = muteEnd;
  return info;
}

}  // namespace

// Turns a database exception into a logged false, so callers have a single kind of failure to
// handle and can queue without a try block of their own.
QCoro::Task<bool> OutgoingController::_saveOutgoingMessage(std::shared_ptr<OutgoingMessage> record,
                                                           bool notify) {
  try {
    const bool saved = co_await OutgoingDbProvider::instance().saveOutgoingMessage(record, notify);
    co_return saved;
  } catch (const std::exception& error) {
    outgoingRecordsLogger.severe(QStringLiteral("_saveOutgoingMessage: ") +
                                 QString::fromUtf8(error.what()));
  }
  // Reached only after an exception; a normal save returns its own result above.
  co_return false;
}

// Every add method below ends here, so a rule for all queued records belongs in this one place.
QCoro::Task<bool> OutgoingController::enqueue(std::shared_ptr<OutgoingMessage> record,
                                              bool notify) {
  const bool saved = co_await _saveOutgoingMessage(std::move(record), notify);
  co_return saved;
}

// Needs a non-null message, which is read at once. No coroutine itself, it returns the task of
// enqueue; that works because enqueue takes the record by value and so keeps it alive while
// saving.
QCoro::Task<bool> OutgoingController::addOutgoingMessage(std::shared_ptr<ChatMessage> message,
                                                         bool notify) {
  // Keyed by the message's own guid, the same value deleteOutgoingMessage later passes to remove
  // it. The guid has to be read before the message is moved into the record.
  auto record =
      std::make_shared<OutgoingMessage>(message->guid(), OutgoingMessageType::chatMessage);
  record->chatMessage = std::move(message);
  return enqueue(std::move(record), notify);
}

// Sends only the notice and saves nothing, so the record should be in the table before the call.
void OutgoingController::recordQueued(const QString& guid) {
  OutgoingDbProvider::instance().notifyListeners(QStringLiteral("Saved ") + guid +
                                                 QStringLiteral(" to DatabaseTables.outgoing"));
}

QCoro::Task<bool> OutgoingController::addOutgoingCreateGroupMessage(
    std::shared_ptr<Group> group, std::optional<QString> invitationMessage) {
  auto record = newRecord(OutgoingMessageType::createGroupMessage);
  record->createGroupMessage = CreateGroupMessage{std::move(group), std::move(invitationMessage)};
  return enqueue(std::move(record));
}

// Carries the group together with the differences, so added and removed members or admins need not
// be worked out again from the group. `changes` is a private copy, which allows its lists to be
// moved out one by one.
QCoro::Task<bool> OutgoingController::addOutgoingModifyGroupMessage(std::shared_ptr<Group> group,
                                                                    GroupChanges changes) {
  auto record = newRecord(OutgoingMessageType::modifyGroupMessage);
  ModifyGroupMessage modify;
  modify.group = std::move(group);
  modify.addedMembers = std::move(changes.addedMembers);
  modify.removedMembers = std::move(changes.removedMembers);
  modify.addedAdmins = std::move(changes.addedAdmins);
  modify.removedAdmins = std::move(changes.removedAdmins);
  modify.invitationMessage = std::move(changes.invitationMessage);
  record->modifyGroupMessage = std::move(modify);
  return enqueue(std::move(record));
}

namespace {
// The four helpers differ only in the field they fill. Type and field have to match, as nothing
// here checks that a record has the payload its type calls for.
std::shared_ptr<OutgoingMessage> groupRecord(OutgoingMessageType type, QString groupGuid) {
  auto record = newRecord(type);
  record->groupGuid = std::move(groupGuid);
  return record;
}
std::shared_ptr<OutgoingMessage> messageRecord(OutgoingMessageType type, QString messageGuid) {
  auto record = newRecord(type);
  record->messageGuid = std::move(messageGuid);
  return record;
}
std::shared_ptr<OutgoingMessage> userRecord(OutgoingMessageType type, QString userGuid) {
  auto record = newRecord(type);
  record->userGuid = std::move(userGuid);
  return record;
}
std::shared_ptr<OutgoingMessage> muteRecord(OutgoingMessageType type, MuteInfo info) {
  auto record = newRecord(type);
  record->muteInfo = std::move(info);
  return record;
}
}  // namespace

// Only the guid is queued, not the changed group details.
QCoro::Task<bool> OutgoingController::addOutgoingUpdateGroupInfoMessage(QString groupGuid) {
  return enqueue(groupRecord(OutgoingMessageType::updateGroupInfoMessage, groupGuid));
}

QCoro::Task<bool> OutgoingController::addOutgoingJoinGroupMessage(QString groupGuid) {
  return enqueue(groupRecord(OutgoingMessageType::joinGroupMessage, groupGuid));
}

// Leaving and deleting a group produce records of the same shape; the type is the whole
// difference.
QCoro::Task<bool> OutgoingController::addOutgoingLeaveGroupMessage(QString groupGuid) {
  return enqueue(groupRecord(OutgoingMessageType::leaveGroupMessage, groupGuid));
}

QCoro::Task<bool> OutgoingController::addOutgoingDeleteGroupMessage(QString groupGuid) {
  return enqueue(groupRecord(OutgoingMessageType::deleteGroupMessage, groupGuid));
}

// Holds just the flag for the picture, none of the profile's values.
QCoro::Task<bool> OutgoingController::addOutgoingUpdateProfileMessage(bool profileImageChanged) {
  auto record = newRecord(OutgoingMessageType::updateProfileMessage);
  record->profileImageChanged = profileImageChanged;
  return enqueue(std::move(record));
}

// Has no payload, since the type already says everything.
QCoro::Task<bool> OutgoingController::addOutgoingDeleteProfileImageMessage() {
  return enqueue(newRecord(OutgoingMessageType::deleteProfileImageMessage));
}

// The record gets a fresh key and holds the message guid as a field, so queuing the same message
// twice makes two records with different keys.
QCoro::Task<bool> OutgoingController::addOutgoingMessageReadMessage(QString messageGuid) {
  return enqueue(messageRecord(OutgoingMessageType::messageReadMessage, messageGuid));
}

// Differs from the method above in nothing but the type, which must therefore survive for the
// receipt to be held back.
QCoro::Task<bool> OutgoingController::addOutgoingMessageReadWithoutReadReceiptMessage(
    QString messageGuid) {
  auto record =
      messageRecord(OutgoingMessageType::messageReadWithoutReadReceiptMessage, messageGuid);
  return enqueue(std::move(record));
}

QCoro::Task<bool> OutgoingController::addOutgoingMessageDeletedMessage(QString messageGuid) {
  return enqueue(messageRecord(OutgoingMessageType::messageDeletedMessage, messageGuid));
}

// End time and permanent flag are stored as given; neither is derived from the other or checked
// against it.
QCoro::Task<bool> OutgoingController::addOutgoingMuteUserMessage(QString contactGuid,
                                                                 std::optional<DateTime> muteEnd,
                                                                 bool permanent) {
  auto record =
      muteRecord(OutgoingMessageType::muteUserMessage, muteInfo(contactGuid, permanent, muteEnd));
  return enqueue(std::move(record));
}

// Filled in as permanent with no end, exactly like a mute without limit. The type alone makes it
// an unmute, so code reading the record must look at that first.
QCoro::Task<bool> OutgoingController::addOutgoingUnmuteUserMessage(QString contactGuid) {
  auto record =
      muteRecord(OutgoingMessageType::unmuteUserMessage, muteInfo(contactGuid, true, std::nullopt));
  return enqueue(std::move(record));
}

// Same record as for a user, with the group's guid as the impacted one.
QCoro::Task<bool> OutgoingController::addOutgoingMuteGroupMessage(QString groupGuid,
                                                                  std::optional<DateTime> muteEnd,
                                                                  bool permanent) {
  auto record =
      muteRecord(OutgoingMessageType::muteGroupMessage, muteInfo(groupGuid, permanent, muteEnd));
  return enqueue(std::move(record));
}

// As with users, the fields equal those of an unlimited mute and the type decides.
QCoro::Task<bool> OutgoingController::addOutgoingUnmuteGroupMessage(QString groupGuid) {
  auto record =
      muteRecord(OutgoingMessageType::unmuteGroupMessage, muteInfo(groupGuid, true, std::nullopt));
  return enqueue(std::move(record));
}

// Blocking fills `userGuid` and leaves the mute details unset, unlike muting a user.
QCoro::Task<bool> OutgoingController::addOutgoingBlockUserMessage(QString contactGuid) {
  return enqueue(userRecord(OutgoingMessageType::blockUserMessage, contactGuid));
}

QCoro::Task<bool> OutgoingController::addOutgoingUnblockUserMessage(QString contactGuid) {
  return enqueue(userRecord(OutgoingMessageType::unblockUserMessage, contactGuid));
}

// The chat guid has a field of its own, separate from user and group guids, so it is set here
// without a helper.
QCoro::Task<bool> OutgoingController::addOutgoingChatDeletedMessage(QString chatGuid) {
  auto record = newRecord(OutgoingMessageType::chatDeletedMessage);
  record->chatGuid = std::move(chatGuid);
  return enqueue(std::move(record));
}

// Does nothing for a null message. A database error is logged and not passed on, and with no
// return value the caller cannot tell whether the record is gone.
QCoro::Task<> OutgoingController::deleteOutgoingMessage(std::shared_ptr<ChatMessage> message) {
  if (!message) co_return;
  try {
    // Uses the chat message's guid, the key given by addOutgoingMessage, whereas the other records
    // are keyed by UUIDs of their own.
    co_await OutgoingDbProvider::instance().deleteOutgoingMessage(message->guid());
  } catch (const std::exception& error) {
    outgoingRecordsLogger.severe(QStringLiteral("deleteOutgoingMessage: ") +
                                 QString::fromUtf8(error.what()));
  }
}

}  // namespace mervo
