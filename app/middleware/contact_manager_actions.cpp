// The user's actions on one contact: mute, block, delete, restore and confirm.
#include "middleware/contact_manager.h"

#include "database/account_generation.h"
#include "database/providers/contacts_db_provider.h"
#include "functions/async.h"
#include "functions/logger.h"
#include "middleware/contact_manager_internal.h"
#include "model/contact_conversions.h"

namespace mervo {
namespace {

// Loads one contact, changes its state in memory, stores it through updateLocalContactEntry and,
// for mutes and blocks, queues an outgoing message. An AccountTicket is captured before the first
// suspension and tested once the lookup returns, because the account can change while a coroutine
// waits; a stale ticket ends the action before the contact is touched. hasBlockedContacts and
// hasDeletedContacts are summary flags that several of these actions keep in step with the
// contacts.
const Logger& contactManagerActionsLogger = contactManagerLogger();

QString trustText(TrustStatus status) {
  return enumName(status);
}

}  // namespace

// A contact that is not stored cannot be muted, and nothing is queued for it either. With
// permanent set, muteEnd is not applied to the contact, though it still travels in the message.
QCoro::Task<> ContactManager::muteUser(QString guid, bool permanent,
                                       std::optional<DateTime> muteEnd) {
  const AccountTicket ticket = AccountTicket::capture();
  const std::shared_ptr<Contact> contact = co_await getContactFromDb(guid);
  if (!contact || !ticket.stillCurrent()) co_return;
  if (permanent) {
    contact->mutePermanently();
  } else {
    contact->setMuteEndDate(muteEnd);
  }
  co_await updateLocalContactEntry(contact, true, true, true);
  // The message is queued after the local store and runs detached, so the caller does not wait for
  // it. Without a queue the mute stays local.
  if (const auto queue = _queue) {
    runDetached(queue->addOutgoingMuteUserMessage(guid, muteEnd, permanent),
                QStringLiteral("muteUser"));
  }
}

QCoro::Task<> ContactManager::unmuteUser(QString guid) {
  const AccountTicket ticket = AccountTicket::capture();
  const std::shared_ptr<Contact> contact = co_await getContactFromDb(guid);
  if (!contact || !ticket.stillCurrent()) co_return;
  // An unmute is stored as an absent end date.
  contact->setMuteEndDate(std::nullopt);
  co_await updateLocalContactEntry(contact, true, true, true);
  if (const auto queue = _queue) {
    runDetached(queue->addOutgoingUnmuteUserMessage(guid), QStringLiteral("unmuteUser"));
  }
}

QCoro::Task<> ContactManager::blockUser(QString guid) {
  const AccountTicket ticket = AccountTicket::capture();
  const std::shared_ptr<Contact> contact = co_await getContactFromDb(guid);
  if (!ticket.stillCurrent()) co_return;
  // Unlike a mute, a block does not depend on a stored contact: for an unknown guid the local part
  // is skipped and the message is still queued.
  if (contact) {
    contact->setBlocked(true);
    hasBlockedContacts = true;
    co_await updateLocalContactEntry(contact, true, true, true);
  }
  if (const auto queue = _queue) {
    runDetached(queue->addOutgoingBlockUserMessage(guid), QStringLiteral("blockUser"));
  }
}

QCoro::Task<> ContactManager::unblockUser(QString guid) {
  const AccountTicket ticket = AccountTicket::capture();
  const std::shared_ptr<Contact> contact = co_await getContactFromDb(guid);
  if (!ticket.stillCurrent()) co_return;
  if (contact) {
    contact->setBlocked(false);
    co_await updateLocalContactEntry(contact, true, true, true);
  }
  if (const auto queue = _queue) {
    runDetached(queue->addOutgoingUnblockUserMessage(guid), QStringLiteral("unblockUser"));
  }
}

QCoro::Task<> ContactManager::deleteContact(QString guid, bool shouldNotify) {
  const AccountTicket ticket = AccountTicket::capture();
  const std::shared_ptr<Contact> contact = co_await getContactFromDb(guid);
  // Deletion only marks the contact, which is what lets restoreContact find it again. An already
  // deleted contact is left alone, so a repeated call neither stores nor notifies.
  if (!contact || contact->deleted() || !ticket.stillCurrent()) co_return;
  contact->setDeleted(true);
  hasDeletedContacts = true;
  co_await updateLocalContactEntry(contact, true, shouldNotify, true);
}

QCoro::Task<> ContactManager::restoreContact(QString guid) {
  const AccountTicket ticket = AccountTicket::capture();
  const std::shared_ptr<Contact> contact = co_await getContactFromDb(guid);
  if (!contact || !contact->deleted() || !ticket.stillCurrent()) co_return;
  contact->setDeleted(false);
  // Recomputed instead of simply cleared, since other contacts may still be deleted: with two
  // deleted contacts, restoring one leaves the flag true.
  hasDeletedContacts = !filteredContacts(FilterContactType::deleted).empty();
  co_await updateLocalContactEntry(contact, true, true, true);
}

QCoro::Task<> ContactManager::deleteContactWithCompanyIndexGuid(QString companyIndexGuid) {
  const AccountTicket ticket = AccountTicket::capture();
  std::shared_ptr<Contact> contact;
  try {
    contact = co_await ContactsDbProvider::instance().loadContactWithCompanyIndex(companyIndexGuid);
  } catch (const std::exception& error) {
    contactManagerActionsLogger.warning(QStringLiteral("deleteContactWithCompanyIndexGuid: ") +
                                        QString::fromUtf8(error.what()));
    co_return;
  }
  if (!ticket.stillCurrent()) co_return;
  // Logged before the checks below, so a notice for an unknown or already deleted contact leaves a
  // trace too.
  contactManagerActionsLogger.info(
      QStringLiteral("deleteContactWithCompanyIndexGuid: ") + companyIndexGuid +
      QStringLiteral(" (guid = ") + (contact ? contact->guid() : QStringLiteral("null")) +
      QStringLiteral(", deleted = ") +
      (contact ? (contact->deleted() ? QStringLiteral("true") : QStringLiteral("false"))
               : QStringLiteral("null")) +
      QStringLiteral(")"));
  if (!contact || contact->deleted()) co_return;
  contact->setDeleted(true);
  // The second argument carries the private-index choice (updateContactFromServer passes
  // shouldStoreInPrivateIndex there). It is false here, whereas deleteContact passes true.
  co_await updateLocalContactEntry(contact, false, true);
}

QCoro::Task<> ContactManager::confirmContactWithGuid(QString guid) {
  const AccountTicket ticket = AccountTicket::capture();
  const std::shared_ptr<Contact> contact = co_await getContactFromDb(guid);
  if (!contact || !ticket.stillCurrent()) co_return;
  bool changed = false;
  if (contact->contactStatus() != ConfirmationStatus::confirmed) {
    contact->setContactStatus(ConfirmationStatus::confirmed);
    changed = true;
  }
  const TrustStatus before = contact->trustStatus();
  // Verified is the one status that is kept; a confirmation must not lower it to messageExchanged.
  // A contact already at messageExchanged still counts as changed, so only one that is both
  // confirmed and verified leaves at the test below.
  if (before != TrustStatus::verified) {
    contact->setTrustStatus(TrustStatus::messageExchanged);
    changed = true;
  }
  contactManagerActionsLogger.info(QStringLiteral("confirmContactWithGuid: ") + guid +
                                   QLatin1Char(' ') + trustText(before) + QStringLiteral(" => ") +
                                   trustText(contact->trustStatus()));
  if (!changed) co_return;
  // A send confirms its partner every time: the entry goes up with the held uploads instead of
  // holding the message for the index's round trip. A directory contact's entry is not written
  // by a confirmation (its local information is unchanged).
  if (!contact->companyIndexGuid()) {
    co_await holdIndexUpload(contact);
    // Holding the upload suspends, so the account is tested again before the contact is stored.
    if (!ticket.stillCurrent()) co_return;
  }
  co_await updateLocalContactEntry(contact, false, true, true);
}

}  // namespace mervo
