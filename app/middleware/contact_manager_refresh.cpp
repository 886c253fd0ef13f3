// The contact manager's refresh from the server: profiles, the batch of contacts collected from
// incoming messages, missing contacts, online status and the blocked list.
#include "middleware/contact_manager.h"

#include "database/account_generation.h"
#include "database/providers/contacts_db_provider.h"
#include "functions/logger.h"
#include "middleware/account_manager.h"
#include "middleware/contact_manager_internal.h"
#include "model/account.h"
#include "model/chat_message.h"
#include "model/contact_conversions.h"
#include "net/mervo/pb/util.pb.h"
#include "security/aes_crypto.h"

namespace mervo {
namespace {

// Brings stored contacts up to date with the server and with what incoming messages reveal.
// updateContactFromServer merges the stored contact, the index mirror and the server's profile
// into one object. Message data takes another path: collectContactForUpdate gathers changed
// contacts in _collectedContacts, and updateCollectedContacts later stores the batch and hands it
// to updateCie. After a suspension the AccountTicket is usually tested again, so that results
// fetched for one account are not stored under another.
const Logger& contactManagerRefreshLogger = contactManagerLogger();

constexpr int kResponseOk = net::mervo::pb::RESPONSE_STATUS_OK;

QString statusText(int status) {
  return QString::fromStdString(net::mervo::pb::ResponseStatus_Name(status));
}

}  // namespace

// The result is returned whatever its status; problems are only logged here. Callers pass it to
// foundContact and tell two failures apart: a null contact when nothing could be retrieved, and a
// contact with an empty guid when the server has none.
QCoro::Task<ContactSearchResult> ContactManager::findContactOnServer(QString guid) {
  const auto calls = _userCalls;
  const QStringList guids{guid};
  ContactSearchResult result = co_await calls->getUserInfo(guids);
  if (result.responseStatus == kResponseOk) {
    if (result.contacts && result.contacts->size() > 1) {
      contactManagerRefreshLogger.warning(QStringLiteral("findContactOnServerFull: ") +
                                          QString::number(result.contacts->size()) +
                                          QStringLiteral(" results!"));
    }
  } else {
    contactManagerRefreshLogger.warning(QStringLiteral("findContactOnServerFull: Got ") +
                                        statusText(result.responseStatus));
  }
  co_return result;
}

// Returns the merged contact, or null when there is no account, the account changes on the way, or
// no profile can be used. The merge order decides which source wins: index values go onto the
// stored contact first, the server's profile goes on top, and the result is then saved and
// announced as the options ask.
QCoro::Task<std::shared_ptr<Contact>> ContactManager::updateContactFromServer(
    QString guid, UpdateFromServerOptions options) {
  // Writing to the index happens inside the local store below, so asking for the first implies the
  // second.
  if (options.shouldStoreInPrivateIndex) options.saveLocally = true;
  contactManagerRefreshLogger.fine(QStringLiteral("updateContactFromServer: ") + guid);
  const std::shared_ptr<Account> account = AccountManager::instance().currentAccount();
  if (!account) {
    contactManagerRefreshLogger.fine(QStringLiteral("updateContactFromServer: no ca"));
    co_return std::shared_ptr<Contact>();
  }
  const AccountTicket ticket = AccountTicket::capture();
  std::shared_ptr<Contact> stored = co_await getContactFromDb(guid);
  if (!ticket.stillCurrent()) co_return std::shared_ptr<Contact>();
  const ContactSearchResult found = co_await findContactOnServer(guid);
  const std::shared_ptr<Contact> remote = foundContact(found, guid);
  if (!ticket.stillCurrent()) co_return std::shared_ptr<Contact>();

  std::shared_ptr<Contact> working;
  bool overwriteWithNull = true;
  bool keepImageData = options.keepImageData;
  if (!remote) {
    // Without an answer from the server, the caller's prefill can stand in for the profile. Only
    // when that is missing too does the refresh fail.
    if (!options.remotePrefill) {
      contactManagerRefreshLogger.warning(QStringLiteral(
          "updateContactFromServer: Cannot retrieve remote profile and no prefill - error"));
      if (options.shouldNotify) notifyListeners(QStringLiteral("updateContactFromServer failed"));
      co_return std::shared_ptr<Contact>();
    }
    working = options.remotePrefill;
  } else if (remote->guid().isEmpty()) {
    contactManagerRefreshLogger.warning(
        QStringLiteral("updateContactFromServer: Cannot retrieve profile - no contact"));
    // The server answered but has no such contact, so the local one is marked deleted. It is done
    // without a notification, because this method sends its own just below if the caller wants
    // one.
    co_await deleteContact(guid, false);
    if (!ticket.stillCurrent()) co_return std::shared_ptr<Contact>();
    if (options.shouldNotify) notifyListeners(QStringLiteral("updateContactFromServer failed"));
    co_return std::shared_ptr<Contact>();
  } else {
    if (options.remotePrefill) {
      co_await ContactConversions::updateWith(remote, options.remotePrefill, true, false, false);
      if (!ticket.stillCurrent()) co_return std::shared_ptr<Contact>();
    }
    working = remote;
    // For the user's own profile the merge target becomes the live account object instead of the
    // database copy. Image data is kept and null values do not overwrite, so fields absent from
    // the server's answer survive in the account.
    if (remote->guid() == account->guid()) {
      contactManagerRefreshLogger.info(QStringLiteral("updateContactFromServer: It's me"));
      remote->setContactType(ContactType::own);
      stored = account;
      keepImageData = true;
      overwriteWithNull = false;
    }
  }

  const std::shared_ptr<Contact> fromIndex = co_await getContactFromMemoryCies(guid);
  if (!ticket.stillCurrent()) co_return std::shared_ptr<Contact>();
  if (fromIndex) {
    // With no stored contact, the one built from the index mirror becomes the merge target.
    // Otherwise its values are merged into the stored one before the profile is applied.
    if (!stored) {
      stored = fromIndex;
    } else {
      co_await ContactConversions::updateWith(stored, fromIndex, keepImageData, true,
                                              overwriteWithNull);
      if (!ticket.stillCurrent()) co_return std::shared_ptr<Contact>();
    }
  }
  std::shared_ptr<Contact> result = working;
  // The stored object receives the merge and is returned, so the caller gets that object and not
  // the server's. If neither the database nor the mirror knew the contact, the profile itself is
  // the result.
  if (stored) {
    co_await ContactConversions::updateWith(stored, working, keepImageData, false,
                                            overwriteWithNull);
    if (!ticket.stillCurrent()) co_return std::shared_ptr<Contact>();
    result = stored;
  }

  // Tested after the merge, so the company guid may come from any of the sources. Such a contact
  // is forced to verified and not deleted, whatever the merged values said.
  if (result->companyIndexGuid()) {
    contactManagerRefreshLogger.fine(QStringLiteral("updateContactFromServer: -> company contact"));
    result->setContactType(ContactType::company);
    result->setTrustStatus(TrustStatus::verified);
    result->setDeleted(false);
    result->setTenant(QStringLiteral("ba"));
    // Compares pointers, not guids: this holds only if the merge went into the live account
    // object, which then has to be saved in the account database as well.
    if (result == account) {
      contactManagerRefreshLogger.fine(
          QStringLiteral("updateContactFromServer: Update me in AccountDB, too"));
      co_await AccountManager::instance().saveCurrentAccountToDb();
      if (!ticket.stillCurrent()) co_return std::shared_ptr<Contact>();
    }
  }
  if (options.saveLocally) {
    co_await updateLocalContactEntry(result, options.shouldStoreInPrivateIndex, false, true);
    if (!ticket.stillCurrent()) co_return std::shared_ptr<Contact>();
  }
  if (options.shouldNotify) notifyListeners(QStringLiteral("updateContactFromServer"));
  co_return result;
}

// Compares a message with what is known of its sender and puts the contact into the batch if
// anything differs. Nothing is stored here. The caller can pass changed as true to have the
// contact collected regardless, and adoptKey decides whether the message's key may replace the
// shared secret.
QCoro::Task<> ContactManager::collectContactForUpdate(std::shared_ptr<Contact> contact,
                                                      std::shared_ptr<ChatMessage> message,
                                                      bool changed, bool adoptKey) {
  if (!contact || !message) co_return;
  std::shared_ptr<Contact> working = contact;
  // A contact already waiting in the batch takes precedence over the one passed in, so changes
  // from several messages add up in one object instead of replacing each other.
  if (const auto* collected = _collectedContacts.find(contact->guid())) working = *collected;
  const QString guid = working->guid();
  contactManagerRefreshLogger.fine(QStringLiteral("collectContactForUpdate: Processing for ") +
                                   guid + QStringLiteral(" ..."));

  if (message->profileKey && working->profileKey() != message->profileKey) {
    contactManagerRefreshLogger.info(
        QStringLiteral("collectContactForUpdate: profileKey changed for ") + guid);
    const std::optional<QByteArray> key = message->profileKey;
    co_await working->setProfileKey(key);
    changed = true;
  }
  if (message->senderNickname) {
    // A contact may hold its nickname only in encrypted form. It is decrypted first to give the
    // comparison below something to compare with, and decrypting alone does not count as a change.
    // Say it decrypts to "Ann": a message from "Ann" leaves changed as it was, one from "Anna"
    // stores the new name and sets changed.
    if (!working->nickname()) {
      std::optional<QString> decrypted;
      if (message->profileKey && working->nicknameEncrypted()) {
        try {
          const AesCrypto aes(*message->profileKey, QByteArray(16, '\0'));
          decrypted = aes.decryptToString(*working->nicknameEncrypted());
        } catch (const std::exception&) {
          // A failed decryption is treated like a missing key: it ends in the warning below and
          // the rest of the message is still processed.
          decrypted.reset();
        }
      }
      if (decrypted) {
        working->setNickname(decrypted);
      } else {
        contactManagerRefreshLogger.warning(
            QStringLiteral("collectContactForUpdate: Nickname could not be decrypted!"));
      }
    }
    if (working->nickname() && *working->nickname() != *message->senderNickname) {
      contactManagerRefreshLogger.info(
          QStringLiteral("collectContactForUpdate: nickname changed for ") + guid);
      working->setNickname(message->senderNickname);
      changed = true;
    }
  }
  // A received message raises the trust to messageExchanged, but a verified contact keeps its
  // higher status.
  if (working->trustStatus() != TrustStatus::verified &&
      working->trustStatus() != TrustStatus::messageExchanged) {
    contactManagerRefreshLogger.info(
        QStringLiteral("collectContactForUpdate: trustStatus changed for ") + guid);
    working->setTrustStatus(TrustStatus::messageExchanged);
    changed = true;
  }
  if (adoptKey && message->key && working->sharedSecret() != message->key) {
    contactManagerRefreshLogger.info(
        QStringLiteral("collectContactForUpdate: sharedSecret changed for ") + guid);
    working->setSharedSecret(message->key);
    changed = true;
  }
  if (!changed) {
    contactManagerRefreshLogger.fine(QStringLiteral("collectContactForUpdate: Nothing to do."));
    co_return;
  }
  // Keyed by guid, so a sender with many messages takes up one place in the batch.
  _collectedContacts.insert(guid, working);
  contactManagerRefreshLogger.info(QStringLiteral("collectContactForUpdate: ") + guid +
                                   QStringLiteral(" collected, #contacts is now ") +
                                   QString::number(_collectedContacts.size()));
}

QCoro::Task<> ContactManager::updateCollectedContacts() {
  // The batch is taken out at once: what is collected while it is stored waits for the next.
  ContactMap batch = std::exchange(_collectedContacts, ContactMap());
  const std::optional<QList<std::shared_ptr<Contact>>> all = co_await storeCollected(batch);
  // An absent list means that the account changed while storing, an empty one that nothing was
  // collected. In both cases updateCie is not called.
  if (!all || all->isEmpty()) co_return;
  co_await updateCie(*all);
}

// The batch is taken by value: the coroutine owns its copy, so the references in the loop stay
// valid across the suspensions.
QCoro::Task<std::optional<QList<std::shared_ptr<Contact>>>> ContactManager::storeCollected(
    ContactMap batch) {
  contactManagerRefreshLogger.info(QStringLiteral("updateCollectedContacts: # contacts = ") +
                                   QString::number(batch.size()));
  QList<std::shared_ptr<Contact>> all;
  if (batch.empty()) co_return all;
  const AccountTicket ticket = AccountTicket::capture();
  for (const auto& [guid, contact] : batch) {
    // Appended before the type test, so contacts of other types are not saved locally here but
    // still reach updateCie. With one private and one company contact, one is stored and two are
    // returned.
    all.append(contact);
    const ContactType type = contact->contactType();
    if (type != ContactType::private_ && type != ContactType::unspecified) continue;
    contactManagerRefreshLogger.fine(QStringLiteral("updateCollectedContacts: ") + guid);
    const bool saved = co_await updateLocalContactEntry(contact, false, false);
    if (!ticket.stillCurrent()) co_return std::nullopt;
    // A failed save is logged and does not stop the batch; the contact stays in the returned list.
    if (!saved)
      contactManagerRefreshLogger.warning(QStringLiteral("updateCollectedContacts: failed for ") +
                                          guid);
  }
  co_return all;
}

// Fetches unknown contacts with a single request. An absent list does nothing, and an empty one
// ends at the check for missing guids without asking the server. For the user's own guid, a stored
// A and an unknown B, only B is requested.
QCoro::Task<> ContactManager::loadMissingContactsFromServer(std::optional<QStringList> guids) {
  if (!guids) co_return;
  contactManagerRefreshLogger.info(QStringLiteral("loadMissingContactsFromServer: guidList = ") +
                                   guids->join(QStringLiteral(", ")));
  const AccountTicket ticket = AccountTicket::capture();
  const auto& account = AccountManager::instance().currentAccount();
  const QString myGuid = account ? account->guid() : QString();
  QStringList missing;
  for (const QString& guid : *guids) {
    if (guid == myGuid) {
      contactManagerRefreshLogger.info(
          QStringLiteral("loadMissingContactsFromServer: It's me - skipping!"));
      continue;
    }
    const auto stored = co_await getContactFromDb(guid);
    if (!ticket.stillCurrent()) co_return;
    // Deleted contacts are still found by this lookup, as restoreContact relies on, so they do not
    // count as missing and are not fetched again.
    if (!stored) missing << guid;
  }
  if (missing.isEmpty()) {
    contactManagerRefreshLogger.info(
        QStringLiteral("loadMissingContactsFromServer: All contacts ok!"));
    co_return;
  }
  contactManagerRefreshLogger.info(
      QStringLiteral("loadMissingContactsFromServer: missingContacts = ") +
      missing.join(QStringLiteral(", ")));
  const auto calls = _userCalls;
  const ContactSearchResult result = co_await calls->getUserInfo(missing);
  if (!ticket.stillCurrent()) co_return;
  if (result.responseStatus != kResponseOk) {
    contactManagerRefreshLogger.warning(
        QStringLiteral("loadMissingContactsFromServer: responseStatus = ") +
        statusText(result.responseStatus));
    co_return;
  }
  const QList<std::shared_ptr<Contact>> found =
      result.contacts.value_or(QList<std::shared_ptr<Contact>>());
  for (const auto& contact : found) {
    co_await updateLocalContactEntry(contact, false, true, true);
    // A change of account stops the loop at once; the contacts stored before it remain.
    if (!ticket.stillCurrent()) co_return;
  }
}

// Returns the status that was determined, or unspecified for an unknown contact, a changed account
// or a missing record. A system contact is reported online without asking the server.
QCoro::Task<OnlineStatus> ContactManager::refreshOnlineStateFromServer(QString guid) {
  const AccountTicket ticket = AccountTicket::capture();
  const std::shared_ptr<Contact> contact = co_await getContactFromDb(guid);
  if (!contact || !ticket.stillCurrent()) co_return OnlineStatus::unspecified;
  OnlineStatus status = OnlineStatus::unspecified;
  if (isSystemContact(guid)) {
    contact->setLastOnline(DateTime::now());
    contact->setOnlineStatus(OnlineStatus::online);
    status = OnlineStatus::online;
  } else {
    const auto calls = _userCalls;
    const QStringList guids{guid};
    const auto records = co_await calls->getUserOnlineStatus(guids);
    if (!ticket.stillCurrent()) co_return OnlineStatus::unspecified;
    const UserOnlineRecord* record =
        records && records->contains(guid) ? &*records->constFind(guid) : nullptr;
    if (record) {
      bool changed = false;
      // A contact never seen online gets DateTime::local(2020) as its starting point, so a more
      // recent time from the server wins the comparison.
      const DateTime own = contact->lastOnline().value_or(DateTime::local(2020));
      DateTime last = own;
      // The time of last contact only moves forward. A server time older than the stored one is
      // ignored, while the status from the same record is still used.
      if (record->lastOnline && *record->lastOnline > own) {
        last = *record->lastOnline;
        changed = true;
      }
      status = record->status;
      if (status != contact->onlineStatus()) changed = true;
      // The age of the last contact overrules the reported status: a record that says online with
      // an expired time ends up as unspecified, both in the contact and in the returned value.
      if (isContactOnlineStatusExpired(last)) {
        status = OnlineStatus::unspecified;
        changed = true;
      }
      if (changed) {
        contact->setLastOnline(last);
        contact->setOnlineStatus(status);
      }
    }
  }
  co_await updateLocalContactEntry(contact, false, true);
  co_return status;
}

// Makes the blocked flags of the private contacts match the server's list, in both directions. If
// the server lists A and B while B and C are blocked locally, A becomes blocked, C is unblocked
// and B is not stored again.
QCoro::Task<> ContactManager::refreshBlockedUserList() {
  const AccountTicket ticket = AccountTicket::capture();
  const auto calls = _userCalls;
  const std::optional<QStringList> blocked = co_await calls->getBlockedUsers();
  // An absent list is a failed request and must not be read as "nobody is blocked", which would
  // unblock contacts. Only an empty list that was really received does that.
  if (!blocked || !ticket.stillCurrent()) co_return;
  if (blocked->isEmpty()) hasBlockedContacts = false;
  bool anyChanged = false;
  // Over a copy: the stores below may change the map.
  const std::vector<std::shared_ptr<Contact>> contacts = privateContacts();
  for (const auto& contact : contacts) {
    bool changed = false;
    if (blocked->contains(contact->guid())) {
      contactManagerRefreshLogger.fine(QStringLiteral("refreshBlockedUserList: ") +
                                       contact->guid() + QStringLiteral(" is blocked"));
      hasBlockedContacts = true;
      if (!contact->blocked()) {
        contact->setBlocked(true);
        changed = true;
      }
    } else if (contact->blocked()) {
      contact->setBlocked(false);
      changed = true;
    }
    if (!changed) continue;
    anyChanged = true;
    // Stored without a notification for the single contact; listeners get one at the end if
    // anything changed.
    co_await updateLocalContactEntry(contact, false, false, false);
    if (!ticket.stillCurrent()) co_return;
  }
  if (anyChanged) notifyListeners(QStringLiteral("refreshBlockedUserList"));
}

}  // namespace mervo
