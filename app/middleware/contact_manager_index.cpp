// The contact manager's side of the private contact index: the mirror, change notices from the
// account's other devices, and the de-duplication.
#include "middleware/contact_manager.h"

#include "database/account_generation.h"
#include "functions/logger.h"
#include "middleware/account_manager.h"
#include "middleware/contact_manager_internal.h"
#include "middleware/preferences/preferences_manager.h"
#include "model/account.h"
#include "model/contact_index_entry.h"
#include "state/application_state.h"

namespace mervo {
namespace {

// Keeps _cIes, the in-memory mirror of the private index, in line with the server and applies
// single index changes to contacts. A change notice fetches one entry, resolves the contact it
// describes and stores that contact without touching the mirror. De-duplication runs on the index
// first and then reloads the mirror, so that it reflects the outcome. isRefreshingCies and
// isDeduplicating mark work in progress across the suspensions.
const Logger& contactManagerIndexLogger = contactManagerLogger();

// While a device is being coupled or a backup restored, deduplicateCies returns before it changes
// a flag or preference.
bool indexIsLeftAlone() {
  const AppState state = ApplicationState::instance().applicationState();
  return state == AppState::couplingDevice || state == AppState::backupRestore;
}

}  // namespace

QCoro::Task<> ContactManager::refreshCieMemoryList() {
  isRefreshingCies = true;
  const AccountTicket ticket = AccountTicket::capture();
  const auto calls = _indexCalls;
  const auto entries = co_await calls->getAllPrivateIndexEntries();
  if (!ticket.stillCurrent()) {
    // Another account's entries never reach the mirror.
    isRefreshingCies = false;
    co_return;
  }
  // A failed or empty answer keeps the previous mirror. Otherwise the map is rebuilt from scratch,
  // which drops entries that the server no longer lists. There is no suspension between the reset
  // and the end of the loop.
  if (entries && !entries->isEmpty()) {
    _cIes = ContactIndexEntryMap();
    for (const auto& entry : *entries) {
      if (entry) _cIes.insert(entry->guid(), entry);
    }
  }
  contactManagerIndexLogger.info(QStringLiteral("refreshCieMemoryList: ") +
                                 QString::number(_cIes.size()) +
                                 QStringLiteral(" entries in _cIes"));
  isRefreshingCies = false;
}

QCoro::Task<> ContactManager::contactUpdatedInPrivateIndex(QString entryGuid) {
  const AccountTicket ticket = AccountTicket::capture();
  const auto calls = _indexCalls;
  const QStringList guids{entryGuid};
  const auto entries = co_await calls->getPrivateIndexEntries(guids);
  if (!ticket.stillCurrent()) co_return;
  if (!entries) {
    contactManagerIndexLogger.warning(
        QStringLiteral("contactUpdatedInPrivateIndex: Could not retrieve cies!"));
    co_return;
  }
  // An absent list above means the request failed; an empty list or a null first element means the
  // entry does not exist. Testing isEmpty first keeps first() from being called on an empty list.
  if (entries->isEmpty() || !entries->first()) {
    contactManagerIndexLogger.info(
        QStringLiteral("contactUpdatedInPrivateIndex: No cie with given guid ") + entryGuid +
        QStringLiteral("!"));
    co_return;
  }
  const std::shared_ptr<ContactIndexEntry> entry = entries->first();
  // The notice names the index entry, not the person. The contact is looked up by the account guid
  // inside the entry.
  const QString accountGuid = entry->fields().accountGuid;
  if (accountGuid.isEmpty()) {
    contactManagerIndexLogger.warning(QStringLiteral("contactUpdatedInPrivateIndex: No guid!"));
    co_return;
  }
  std::shared_ptr<Contact> target;
  const auto& account = AccountManager::instance().currentAccount();
  // Sought in order of cost: the current account's own object, then the database, then the server.
  // The own account is used directly, so the entry's values land in the object that the account
  // manager holds.
  if (account && account->guid() == accountGuid) {
    target = account;
  } else {
    target = co_await getContactFromDb(accountGuid);
    if (!ticket.stillCurrent()) co_return;
    if (!target) {
      const ContactSearchResult found = co_await findContactOnServer(accountGuid);
      target = foundContact(found, accountGuid);
      if (!ticket.stillCurrent()) co_return;
    }
  }
  // A null target means that the lookup failed, an empty guid that the server knows no such
  // contact.
  if (!target || target->guid().isEmpty()) {
    contactManagerIndexLogger.warning(QStringLiteral(
        "contactUpdatedInPrivateIndex: Either server error or contact does not exist!"));
    co_return;
  }
  if (updateFromContactIndexEntry(*target, *entry, false)) {
    // Stored only if the entry altered something, and with the index argument false: the values
    // have just come from the index and need not be written back to it.
    co_await updateLocalContactEntry(target, false, true);
  }
}

QCoro::Task<> ContactManager::deduplicateCies() {
  if (indexIsLeftAlone()) co_return;
  if (isDeduplicating) {
    contactManagerIndexLogger.info(QStringLiteral("deduplicateCies: Already working"));
    co_return;
  }
  // Set before the first suspension, so a second call made while this one waits returns at the
  // test above.
  isDeduplicating = true;
  notifyListeners(QStringLiteral("deduplicateCies"));
  contactManagerIndexLogger.info(QStringLiteral("deduplicateCies: Started"));
  const AccountTicket ticket = AccountTicket::capture();
  if (!initialDeduplicationPerformed) {
    initialDeduplicationPerformed = true;
    co_await PreferencesManager::instance().setBool(
        QString::fromLatin1(kInitialDeduplicationPerformed), true);
  }
  // The date is written before the work starts, so it records the attempt even when the call below
  // yields nothing.
  co_await PreferencesManager::instance().setInt(QString::fromLatin1(kLastDeduplicationDate),
                                                 DateTime::nowUtc().millisecondsSinceEpoch());
  const auto calls = _indexCalls;
  std::optional<QList<std::shared_ptr<ContactIndexEntry>>> kept;
  // If the account changed while the preferences were being written, the request is skipped and
  // the log line reports null.
  if (ticket.stillCurrent()) {
    kept = co_await calls->deduplicateAllPrivateIndexEntries();
  }
  contactManagerIndexLogger.info(QStringLiteral("deduplicateCies: Finished with ") +
                                 (kept ? QString::number(kept->size()) : QStringLiteral("null")) +
                                 QStringLiteral(" resulting CIEs."));
  // Cleared before the mirror is reloaded; the closing notification comes after the reload, when
  // listeners can see both the flag and the new entries.
  isDeduplicating = false;
  if (ticket.stillCurrent()) {
    co_await refreshCieMemoryList();
  }
  notifyListeners(QStringLiteral("deduplicateCies"));
}

}  // namespace mervo
