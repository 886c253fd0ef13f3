/*
 * Reads, updates, deletes and de-duplicates the contact index entries kept on the account server.
 * The four call wrappers ask for backend access, make a single call and report a failure as
 * nothing or false. De-duplication builds on them: it fetches all entries, groups them by account,
 * checks each account on the server, merges its entries into the stored contact, and sends the
 * collected deletions and re-uploads only after the last account. It relies on the installed
 * contact manager; without one, accounts cannot be validated and contacts are not stored.
 */
#include "api/private_index_service.h"

#include "api/call_frame_impl.h"
#include "api/grpc/private_index_service_client.h"
#include "functions/clock.h"
#include "functions/guid_functions.h"
#include "model/contact.h"
#include "model/contact_index_entry.h"
#include "model/model_services.h"
#include "model/pb_time.h"
#include "state/application_state.h"

#include <QRandomGenerator>

#include <algorithm>
#include <climits>

namespace mervo {

namespace {

const Logger privateIndexServiceLogger("PrivateIndexService");
constexpr char kDedup[] = "deduplicateAllPrivateIndexEntries: ";

// A function-local static is created on first use, so the slot is ready even for code that runs
// during static initialisation.
std::shared_ptr<IndexContactManager>& managerSlot() {
  static std::shared_ptr<IndexContactManager> manager;
  return manager;
}

std::unique_ptr<PieService>& serviceSlot() {
  static std::unique_ptr<PieService> service;
  return service;
}

CallSpec indexCall(QString failureLine) {
  CallSpec spec =
      ordinaryCall(privateIndexServiceLogger, Endpoint::accountServer, std::move(failureLine));
  // The wrappers ask for backend access themselves, before their other steps.
  spec.access = CallAccess::none;
  return spec;
}

QString dedup(const QString& text) {
  return QLatin1String(kDedup) + text;
}

// 5 ms and a whole number of milliseconds from 0 to 4, so that decrypting a large index leaves
// the event loop room.
QCoro::Task<> pause() {
  const auto wait = std::chrono::milliseconds(5 + QRandomGenerator::global()->bounded(5));
  auto sleeping = Clock::instance().sleep(wait);
  co_await std::move(sleeping);
}

// An entry that does not read is skipped, whatever the reason; one bad key must not end the read.
QCoro::Task<std::shared_ptr<ContactIndexEntry>> readEntry(pb::PrivateIndexEntry wire) {
  // Copied before the wire entry is moved away, since the warning below still needs it.
  const QString guid = QString::fromStdString(wire.guid());
  try {
    auto reading = ContactIndexEntry::fromGrpcPie(std::move(wire));
    // Awaited inside the try block, so that errors raised while the entry is being decoded are
    // caught too. The result is then null, which both readers check for.
    std::shared_ptr<ContactIndexEntry> entry = co_await std::move(reading);
    co_return entry;
  } catch (const std::exception&) {
    privateIndexServiceLogger.warning(QStringLiteral("readEntry: Cannot read ") + guid);
  }
  co_return std::shared_ptr<ContactIndexEntry>();
}

QString dateText(const std::optional<DateTime>& date) {
  return date ? date->toIso8601String() : QStringLiteral("null");
}

// One log line in the order entry GUID, account ID, visible, modification date, deletion date,
// with "null" for a missing value.
QString detailsOf(const ContactIndexEntry& entry) {
  const auto& f = entry.fields();
  return entry.guid() + QStringLiteral(", ") + f.accountID.value_or(QStringLiteral("null")) +
         QStringLiteral(", ") + f.visible.value_or(QStringLiteral("null")) + QStringLiteral(", ") +
         dateText(f.modificationDate) + QStringLiteral(", ") + dateText(f.deletionDate);
}

// Newest first; entries without a modification date count as the oldest. A strict weak order,
// so that a stable sort keeps the server's order among equals.
bool newerThan(const std::shared_ptr<ContactIndexEntry>& a,
               const std::shared_ptr<ContactIndexEntry>& b) {
  const auto key = [](const std::shared_ptr<ContactIndexEntry>& entry) {
    const auto& date = entry->fields().modificationDate;
    return date ? date->microsecondsSinceEpoch() : LLONG_MIN;
  };
  // The comparison must stay strict: two undated entries both have LLONG_MIN, and neither may come
  // before the other. Dates of 300, none and 500 sort to 500, 300, none.
  return key(a) > key(b);
}

// Changes the object in memory only; nothing is sent to the server from here.
void freshen(ContactIndexEntry& entry) {
  auto& f = entry.fields();
  f.visible = QStringLiteral("true");
  f.deletionDate.reset();
  f.modificationDate = DateTime::nowUtc();
}

// One account's entries, and what the de-duplication decides for them.
struct DedupLists {
  QList<std::shared_ptr<ContactIndexEntry>> kept;
  QList<std::shared_ptr<Contact>> reupload;
  QStringList deletions;

  // An entry that already has a deletion date is only logged, so that the server is not asked to
  // delete it again.
  void deleteUnlessMarked(const ContactIndexEntry& entry) {
    if (entry.fields().deletionDate) {
      privateIndexServiceLogger.fine(QStringLiteral("Already marked as deleted: ") +
                                     detailsOf(entry));
      return;
    }
    privateIndexServiceLogger.fine(QStringLiteral("Will delete: ") + detailsOf(entry));
    deletions << entry.guid();
  }
  void keep(std::shared_ptr<ContactIndexEntry> entry) {
    privateIndexServiceLogger.fine(QStringLiteral("Will keep: ") + detailsOf(*entry));
    kept << std::move(entry);
  }
  // A contact marked deleted that still has a real account ID comes back, and goes up again.
  void revive(const std::shared_ptr<Contact>& contact, const ContactIndexEntry& entry) {
    const QString& accountId = contact->accountId();
    // The deletion stands unless the contact has a usable account ID. kGoneAccountId is what
    // de-duplication writes when the server reports an account as gone, so such a contact is not
    // brought back.
    if (!contact->deleted() || accountId.isEmpty() ||
        accountId == QLatin1String(PieService::kGoneAccountId)) {
      return;
    }
    // Changes the contact in memory; the caller has to store it afterwards, as both places that
    // call this do.
    contact->setDeleted(false);
    // Only queued here. The upload at the end of the run reads the contact then, so changes made
    // to it in between are included.
    reupload << contact;
    privateIndexServiceLogger.info(dedup(QStringLiteral("Refresh ")) + entry.guid() +
                                   QStringLiteral(" for ") +
                                   entry.fields().accountID.value_or(QString()));
  }
};

// False when no manager is installed. De-duplication does not look at the result and carries on
// with the account either way.
QCoro::Task<bool> storeContact(std::shared_ptr<Contact> contact, bool shouldNotify) {
  IndexContactManager* manager = IndexContactManager::instance();
  if (!manager) co_return false;
  auto storing = manager->updateLocalContactEntry(std::move(contact), false, shouldNotify, true);
  const bool stored = co_await std::move(storing);
  co_return stored;
}

}  // namespace

// May be null, and gives no ownership: the pointer is good only while the manager stays alive.
IndexContactManager* IndexContactManager::instance() {
  return managerSlot().get();
}

// Drops the slot's hold on the previous manager. De-duplication keeps a raw pointer across its
// awaits, so the manager in use must outlive a run.
void IndexContactManager::setInstance(std::shared_ptr<IndexContactManager> manager) {
  managerSlot() = std::move(manager);
}

// Created on the first call. The reference stays valid until resetForTests destroys the service.
PieService& PieService::instance() {
  auto& service = serviceSlot();
  if (!service) service.reset(new PieService());
  return *service;
}

// The next instance() call builds a new service. References taken before this point dangle.
void PieService::resetForTests() {
  serviceSlot().reset();
}

PieService::PieService() : ChangeNotifier(&privateIndexServiceLogger) {}

QCoro::Task<std::optional<QList<std::shared_ptr<ContactIndexEntry>>>>
PieService::getPrivateIndexEntries(QStringList guids) {
  using Entries = QList<std::shared_ptr<ContactIndexEntry>>;
  // Access is settled here because indexCall switches off the check that the call itself would
  // make.
  auto checking = detail::haveCallAccess(CallAccess::backend);
  const bool access = co_await std::move(checking);
  if (!access) co_return std::nullopt;
  pb::GetPrivateIndexEntriesRequest request;
  for (const QString& guid : guids) request.add_guids(guid.toStdString());
  privateIndexServiceLogger.fine(QStringLiteral("getPrivateIndexEntries: request = ") +
                                 messageText(request));
  auto call = runCall<PrivateIndexServiceClient, pb::GetPrivateIndexEntriesRequest,
                      pb::GetPrivateIndexEntriesResponse>(
      indexCall(QStringLiteral("getPrivateIndexEntries: Error ")), std::move(request),
      &PrivateIndexServiceClient::getPrivateIndexEntries);
  const CallOutcome<pb::GetPrivateIndexEntriesResponse> outcome = co_await std::move(call);
  // Tested before the status, since an unanswered call has no response to judge or log. Nothing
  // stands for a failed call, whereas an empty list means that the call worked but left no usable
  // entry.
  if (!outcome.answered()) co_return std::nullopt;
  if (!outcome.isOk()) {
    privateIndexServiceLogger.warning(QStringLiteral("getPrivateIndexEntries: response = ") +
                                      messageText(outcome.response));
    co_return std::nullopt;
  }
  Entries entries;
  for (const pb::PrivateIndexEntry& wire : outcome.response.private_index_entries()) {
    // Adds 5 to 9 ms for each entry, so an index of 1000 entries waits at least 5 to 9 seconds in
    // total.
    co_await pause();
    auto reading = readEntry(wire);
    std::shared_ptr<ContactIndexEntry> entry = co_await std::move(reading);
    // Unreadable entries and those marked as deleted are left out without an error, so the list
    // can be shorter than the list of GUIDs asked for.
    if (entry && !entry->fields().deletionDate) entries << std::move(entry);
  }
  privateIndexServiceLogger.fine(QStringLiteral("returning cieList: ") +
                                 QString::number(entries.size()));
  co_return entries;
}

QCoro::Task<std::optional<IndexEntryMap>> PieService::getAllPrivateIndexEntries(
    bool excludeDeleted) {
  auto checking = detail::haveCallAccess(CallAccess::backend);
  const bool access = co_await std::move(checking);
  if (!access) co_return std::nullopt;
  auto call = runCall<PrivateIndexServiceClient, pb::GetAllPrivateIndexEntriesRequest,
                      pb::GetPrivateIndexEntriesResponse>(
      indexCall(QStringLiteral("getAllPrivateIndexEntries: error = ")),
      pb::GetAllPrivateIndexEntriesRequest(),
      &PrivateIndexServiceClient::getAllPrivateIndexEntries);
  const CallOutcome<pb::GetPrivateIndexEntriesResponse> outcome = co_await std::move(call);
  if (!outcome.answered()) co_return std::nullopt;
  if (!outcome.isOk()) {
    privateIndexServiceLogger.warning(QStringLiteral("getAllPrivateIndexEntries: response = ") +
                                      messageText(outcome.response));
    co_return std::nullopt;
  }
  IndexEntryMap entries;
  int excluded = 0;
  for (const pb::PrivateIndexEntry& wire : outcome.response.private_index_entries()) {
    co_await pause();
    auto reading = readEntry(wire);
    std::shared_ptr<ContactIndexEntry> entry = co_await std::move(reading);
    // Unreadable entries are not included in the excluded count, which covers only those marked as
    // deleted.
    if (!entry) continue;
    if (excludeDeleted && entry->fields().deletionDate) {
      ++excluded;
      continue;
    }
    // Read before the pointer is moved. The order in which arguments are evaluated is not fixed,
    // so reading it within the insert call could meet an entry already moved from.
    const QString guid = entry->guid();
    entries.insert(guid, std::move(entry));
  }
  privateIndexServiceLogger.info(QStringLiteral("getAllPrivateIndexEntries: ") +
                                 QString::number(entries.size()) +
                                 QStringLiteral(" entries (excluding ") +
                                 QString::number(excluded) + QStringLiteral(" deleted)"));
  co_return entries;
}

QCoro::Task<bool> PieService::updatePrivateIndexEntries(QList<std::shared_ptr<Contact>> contacts) {
  const AppState state = ApplicationState::instance().applicationState();
  // While a device is being coupled or a backup restored, nothing is uploaded and the caller is
  // still told true, without any access check.
  if (state == AppState::couplingDevice || state == AppState::backupRestore) co_return true;
  auto checking = detail::haveCallAccess(CallAccess::backend);
  const bool access = co_await std::move(checking);
  if (!access) co_return false;
  // Comes after the access check, so an empty list gives false without access and true with it.
  if (contacts.isEmpty()) {
    privateIndexServiceLogger.info(QStringLiteral("updatePrivateIndexEntries: nothing to do"));
    co_return true;
  }
  pb::UpdatePrivateIndexEntriesRequest request;
  QStringList guids;
  for (const auto& contact : contacts) {
    const auto entry = ContactIndexEntry::fromContact(*contact);
    // A contact that yields no entry or no transfer form is skipped with a warning, so that it
    // does not hold up the others in the batch.
    if (!entry) {
      privateIndexServiceLogger.warning(
          QStringLiteral("updatePrivateIndexEntries: cie = null in ") + contact->guid());
      continue;
    }
    auto encrypting = entry->getTransferCie();
    const std::optional<TransferCie> transfer = co_await std::move(encrypting);
    if (!transfer) {
      privateIndexServiceLogger.warning(
          QStringLiteral("updatePrivateIndexEntries: No transferCie for ") + contact->guid());
      continue;
    }
    pb::PrivateIndexEntry* wire = request.add_private_index_entries();
    wire->set_guid(transfer->guid.toStdString());
    wire->set_data(transfer->data.toStdString());
    wire->set_signature(transfer->signature.toStdString());
    dateTimeToPb(transfer->dateModified, wire->mutable_date_modified());
    wire->set_key(transfer->key.toStdString());
    wire->set_iv(transfer->iv.toStdString());
    wire->set_checksum("");
    // Collected only for entries that really went into the request; the list serves the log and
    // the check for an empty request.
    guids << transfer->guid;
  }
  // Every contact was skipped. This too counts as success, so true does not tell the caller that
  // each contact was uploaded.
  if (guids.isEmpty()) {
    privateIndexServiceLogger.info(QStringLiteral("updatePrivateIndexEntries: Nothing to do."));
    co_return true;
  }
  privateIndexServiceLogger.info(QStringLiteral("updatePrivateIndexEntries: Will update ") +
                                 guids.join(QStringLiteral(", ")));
  auto call = runCall<PrivateIndexServiceClient, pb::UpdatePrivateIndexEntriesRequest,
                      pb::UpdatePrivateIndexEntriesResponse>(
      indexCall(QStringLiteral("updatePrivateIndexEntries: Could not update, error = ")),
      std::move(request), &PrivateIndexServiceClient::updatePrivateIndexEntries);
  const CallOutcome<pb::UpdatePrivateIndexEntriesResponse> outcome = co_await std::move(call);
  if (!outcome.answered()) co_return false;
  privateIndexServiceLogger.info(
      QStringLiteral("updatePrivateIndexEntries: response.responseStatus = ") +
      wire::responseStatusName(static_cast<pb::ResponseStatus>(outcome.responseStatus())));
  // One status covers the whole batch; there is no result for a single contact.
  co_return outcome.isOk();
}

QCoro::Task<bool> PieService::deletePrivateIndexEntries(QStringList guids) {
  auto checking = detail::haveCallAccess(CallAccess::backend);
  const bool access = co_await std::move(checking);
  if (!access) co_return false;
  pb::DeletePrivateIndexEntriesRequest request;
  // An empty list would still make a call, which is why de-duplication checks its list first.
  for (const QString& guid : guids) request.add_guids(guid.toStdString());
  privateIndexServiceLogger.fine(QStringLiteral("deletePrivateIndexEntries: request = ") +
                                 messageText(request));
  auto call = runCall<PrivateIndexServiceClient, pb::DeletePrivateIndexEntriesRequest,
                      pb::DeletePrivateIndexEntriesResponse>(
      indexCall(QStringLiteral("deletePrivateIndexEntries: Could not delete, error = ")),
      std::move(request), &PrivateIndexServiceClient::deletePrivateIndexEntries);
  const CallOutcome<pb::DeletePrivateIndexEntriesResponse> outcome = co_await std::move(call);
  if (!outcome.answered()) co_return false;
  privateIndexServiceLogger.fine(
      QStringLiteral("deletePrivateIndexEntries: response = ") + messageText(outcome.response) +
      QStringLiteral(", responseStatus = ") +
      wire::responseStatusName(static_cast<pb::ResponseStatus>(outcome.responseStatus())));
  co_return outcome.isOk();
}

QCoro::Task<std::optional<QList<std::shared_ptr<ContactIndexEntry>>>>
PieService::deduplicateAllPrivateIndexEntries(bool withNotification) {
  using Entry = std::shared_ptr<ContactIndexEntry>;
  // Entries marked as deleted are wanted here: they take part in the grouping, and their contact
  // may be revived.
  auto fetching = getAllPrivateIndexEntries(false);
  const std::optional<IndexEntryMap> all = co_await std::move(fetching);
  // Leaves before the start notification, so listeners do not see a start without its end on this
  // path.
  if (!all) {
    privateIndexServiceLogger.warning(dedup(QStringLiteral("No PIEs!")));
    co_return std::nullopt;
  }
  if (withNotification) notifyListeners(QStringLiteral("deduplicateAllPrivateIndexEntries start"));

  std::vector<Entry> sorted;
  for (const auto& [guid, entry] : *all) sorted.push_back(entry);
  // The map is keyed by entry GUID, so entries of one account can be far apart. Sorting by account
  // GUID turns A, B, A into A, A, B, and a single pass then finds each account's run.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
    return a->fields().accountGuid < b->fields().accountGuid;
  });
  IndexContactManager* manager = IndexContactManager::instance();
  DedupLists lists;

  for (std::size_t begin = 0; begin < sorted.size();) {
    const QString accountGuid = sorted[begin]->fields().accountGuid;
    // The run covers begin up to but not including end. For A, A, B the first run is 0 to 2 and
    // the second 2 to 3.
    std::size_t end = begin + 1;
    while (end < sorted.size() && sorted[end]->fields().accountGuid == accountGuid) ++end;
    std::vector<Entry> run(sorted.begin() + static_cast<std::ptrdiff_t>(begin),
                           sorted.begin() + static_cast<std::ptrdiff_t>(end));
    // Moved on before the work starts, because the continue statements below must lead to the next
    // account and not back to this one.
    begin = end;

    auto loading = services::getContactFromDb(accountGuid);
    std::shared_ptr<Contact> contact = co_await std::move(loading);
    privateIndexServiceLogger.fine(dedup(QStringLiteral("Validating ")) + accountGuid);
    std::shared_ptr<Contact> onServer;
    if (manager) {
      auto asking = manager->findContactOnServer(accountGuid);
      const ContactSearchResult found = co_await std::move(asking);
      onServer = foundContact(found, accountGuid);
    }
    bool gone = false;
    // Three cases: null means that the account could not be checked, and it is treated as still
    // existing; a contact with an empty GUID means that it is gone; otherwise it exists. A failed
    // lookup therefore does not delete the entries as gone.
    if (!onServer) {
      privateIndexServiceLogger.info(dedup(QStringLiteral("Cannot validate.")));
    } else if (onServer->guid().isEmpty()) {
      gone = true;
      privateIndexServiceLogger.info(dedup(accountGuid) + QStringLiteral(" is gone"));
      // The entries of a gone account are removed even if no local contact exists. The marker ID
      // set here keeps revive from undoing the deletion in a later run.
      if (contact) {
        contact->setAccountId(QString::fromLatin1(kGoneAccountId));
        contact->setDeleted(true);
        if (manager) {
          auto storing = manager->updateLocalContactEntry(contact, false, true, true);
          co_await std::move(storing);
        }
      }
    }
    co_await pause();

    if (gone) {
      // No survivor is chosen for a gone account: the newest entry goes as well.
      for (const Entry& entry : run) lists.deleteUnlessMarked(*entry);
      continue;
    }
    if (run.size() == 1) {
      const Entry& entry = run.front();
      // With a single entry there is nothing to merge. A stored contact is used as it is, and the
      // entry supplies one only where none exists.
      if (!contact) {
        auto making = contactFromContactIndexEntry(entry);
        contact = co_await std::move(making);
      }
      if (!contact) {
        privateIndexServiceLogger.warning(dedup(QStringLiteral("Fatal error for ")) +
                                          entry->guid() + QStringLiteral(" -> ") + accountGuid +
                                          QStringLiteral("!"));
        // The lone entry is neither kept nor queued for deletion, so it stays on the server as it
        // was.
        continue;
      }
      lists.revive(contact, *entry);
      // Stored after revive, so that a cleared deletion mark is saved with the contact.
      auto storing = storeContact(contact, false);
      co_await std::move(storing);
      freshen(*entry);
      lists.keep(entry);
      continue;
    }

    std::stable_sort(run.begin(), run.end(), newerThan);
    // A reference into the run, which therefore must not be re-sorted or resized after this point.
    const Entry& newest = run.front();
    // Walks from the oldest entry to the newest, so that the newest is applied last. If an entry
    // yields no contact, the next newer one is tried.
    for (auto it = run.rbegin(); it != run.rend(); ++it) {
      if (!contact) {
        auto making = contactFromContactIndexEntry(*it);
        contact = co_await std::move(making);
      } else if (it != run.rbegin()) {
        updateFromContactIndexEntry(*contact, **it, true);
      }
    }
    if (!contact) {
      privateIndexServiceLogger.warning(dedup(QStringLiteral("Fatal error for ")) + newest->guid() +
                                        QStringLiteral(" -> ") + accountGuid + QStringLiteral("!"));
      // None of the entries yielded a contact, so the whole run is queued for deletion, unlike a
      // lone entry in the same position.
      for (const Entry& entry : run) lists.deleteUnlessMarked(*entry);
      continue;
    }
    lists.revive(contact, *newest);
    auto storing = storeContact(contact, false);
    co_await std::move(storing);
    // The kept entry is built from the merged contact and not picked from the run, so it reflects
    // what was combined above.
    if (const auto fresh = ContactIndexEntry::fromContact(*contact)) {
      freshen(*fresh);
      lists.keep(fresh);
    } else {
      privateIndexServiceLogger.warning(dedup(QStringLiteral("No cie guid for ")) +
                                        contact->guid() + QStringLiteral("!"));
      const QString assigned = ovNewGuid(GuidType::privateIndex);
      // If revive has queued this contact, the list holds the same object, and the upload at the
      // end already sees the new GUID.
      contact->setCieGuid(assigned);
      privateIndexServiceLogger.warning(dedup(QStringLiteral("Assigning ")) + assigned +
                                        QStringLiteral(" for ") + contact->guid() +
                                        QStringLiteral("!"));
      // Stored again, or the next run would assign yet another one.
      auto storingAgain = storeContact(contact, false);
      co_await std::move(storingAgain);
    }
    // Starts after the newest entry, which relies on the sort above: of entries dated 300, 200 and
    // 100, the last two are queued.
    for (auto it = run.begin() + 1; it != run.end(); ++it) lists.deleteUnlessMarked(**it);
  }

  // Marks the end of the per-account work only; the deletions and re-uploads are still to come.
  if (withNotification) notifyListeners(QStringLiteral("deduplicateAllPrivateIndexEntries end"));
  // Deletions go before uploads, so if a GUID were in both lists the upload would have the last
  // word. Neither result is checked: the kept entries are returned even if a call fails.
  if (!lists.deletions.isEmpty()) {
    auto deleting = deletePrivateIndexEntries(lists.deletions);
    co_await std::move(deleting);
  }
  if (!lists.reupload.isEmpty()) {
    auto uploading = updatePrivateIndexEntries(lists.reupload);
    co_await std::move(uploading);
  }
  co_return lists.kept;
}

}  // namespace mervo
