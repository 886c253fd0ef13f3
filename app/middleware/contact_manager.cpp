/*
 * Holds the current account's contacts in one private and one company map, both filled from the
 * contacts table. A rebuild reads the rows of one type, then merges them with map edits journaled
 * during the read, private first and company after it. Updates through the write path change the
 * stored contact, then the maps, then the private index, and notify last. Because nearly all of
 * this runs in coroutines, code resuming after a wait checks the account ticket, and a rebuild
 * also checks that the manager still exists. Default service adapters at the top forward to the
 * user and index services and can be replaced.
 */
#include "middleware/contact_manager.h"

#include "api/private_index_service.h"
#include "api/user_status_service.h"
#include "database/account_generation.h"
#include "database/providers/contacts_db_provider.h"
#include "functions/guid_functions.h"
#include "functions/logger.h"
#include "middleware/account_manager.h"
#include "middleware/contact_manager_internal.h"
#include "middleware/preferences/preferences_manager.h"
#include "model/account.h"
#include "model/contact_conversions.h"
#include "model/contact_index_entry.h"
#include "model/identity_pb_time.h"
#include "model/model_services.h"

namespace mervo {

// The function-local static is built on the first call, so a caller that runs during static
// initialisation still gets a finished logger. The namespace-level reference below does not give
// that guarantee to other source files.
const Logger& contactManagerLogger() {
  static const Logger logger(QStringLiteral("ContactManager"));
  return logger;
}

namespace {

const Logger& logger = contactManagerLogger();

std::unique_ptr<ContactManager>& contactManagerInstalled() {
  static std::unique_ptr<ContactManager> manager;
  return manager;
}

QString boolText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Copies every other entry into a new map and swaps that in, so a removal costs time in proportion
// to the map's size. The early return spares that copy when the guid is absent, the usual case
// when a contact has not changed its type.
void removeFrom(ContactMap& map, const QString& guid) {
  if (!map.contains(guid)) return;
  ContactMap kept;
  for (const auto& [key, value] : map) {
    if (key != guid) kept.insert(key, value);
  }
  map = std::move(kept);
}

// Only these three local fields count; differences in other fields still give true.
// updateLocalContactEntry uses the answer to decide whether an index upload can be skipped.
bool sameLocalInfo(const Contact& a, const Contact& b) {
  return a.localNickname() == b.localNickname() && a.localNotes() == b.localNotes() &&
         a.localProfileImage() == b.localProfileImage();
}

// Nullopt means the read failed, while an empty vector means there are no rows of this type.
// Callers must keep the two apart: a rebuild leaves its old map alone on nullopt but empties it
// for an empty list.
QCoro::Task<std::optional<std::vector<std::shared_ptr<Contact>>>> loadStoredContacts(
    ContactType type) {
  try {
    auto contacts = co_await ContactsDbProvider::instance().loadContacts(type);
    co_return contacts;
  } catch (const std::exception& error) {
    contactManagerLogger().warning(QStringLiteral("loadContacts: ") +
                                   QString::fromUtf8(error.what()));
  }
  co_return std::nullopt;
}

// Null when the store refuses the contact, also without an open account.
DynamicCacheItemPtr saveStoredContact(const std::shared_ptr<Contact>& contact) {
  try {
    return ContactsDbProvider::instance().saveContact(contact);
  } catch (const std::exception& error) {
    contactManagerLogger().warning(QStringLiteral("saveContact: ") +
                                   QString::fromUtf8(error.what()));
  }
  return nullptr;
}

// The needle must already be upper case, since only the field is converted here. A missing field
// does not match, not even an empty needle.
bool upperContains(const std::optional<QString>& field, const QString& needle) {
  return field && field->toUpper().contains(needle);
}

}  // namespace

// ---- The service defaults

QCoro::Task<ContactSearchResult> ContactUserCalls::getUserInfo(QStringList guids) {
  auto result = co_await UserService::getUserInfo(std::move(guids));
  co_return result;
}

QCoro::Task<std::optional<QMap<QString, std::shared_ptr<Contact>>>> ContactUserCalls::searchUser(
    QList<UserInfoRequest> requests) {
  auto result = co_await UserService::searchUser(std::move(requests));
  co_return result;
}

QCoro::Task<std::optional<QStringList>> ContactUserCalls::getBlockedUsers() {
  auto result = co_await UserService::getBlockedUsers();
  co_return result;
}

QCoro::Task<std::optional<QMap<QString, UserOnlineRecord>>> ContactUserCalls::getUserOnlineStatus(
    QStringList guids) {
  const std::optional<OnlineStatusMap> answer =
      co_await UserStatusService::getUserOnlineStatus(std::move(guids));
  if (!answer) co_return std::nullopt;
  QMap<QString, UserOnlineRecord> records;
  for (const auto& [guid, status] : *answer) {
    UserOnlineRecord record;
    record.status = fromGrpcOnlineStatus(status.status());
    // An unset protobuf message field reads as a default timestamp, so the presence check keeps
    // lastOnline empty instead of turning it into 1970.
    if (status.has_last_online()) record.lastOnline = identity_pb::toDateTime(status.last_online());
    records.insert(guid, record);
  }
  co_return records;
}

QCoro::Task<std::optional<QList<std::shared_ptr<ContactIndexEntry>>>>
ContactIndexCalls::getPrivateIndexEntries(QStringList guids) {
  auto entries = co_await PieService::instance().getPrivateIndexEntries(std::move(guids));
  co_return entries;
}

// The service answers with a map, of which only the values are passed on. A failed call stays
// nullopt, so it cannot be taken for an index without entries.
QCoro::Task<std::optional<QList<std::shared_ptr<ContactIndexEntry>>>>
ContactIndexCalls::getAllPrivateIndexEntries() {
  const std::optional<IndexEntryMap> all =
      co_await PieService::instance().getAllPrivateIndexEntries(true);
  if (!all) co_return std::nullopt;
  QList<std::shared_ptr<ContactIndexEntry>> entries;
  for (const auto& [guid, entry] : *all) entries.append(entry);
  co_return entries;
}

QCoro::Task<bool> ContactIndexCalls::updatePrivateIndexEntries(
    QList<std::shared_ptr<Contact>> contacts) {
  const bool done = co_await PieService::instance().updatePrivateIndexEntries(std::move(contacts));
  co_return done;
}

QCoro::Task<bool> ContactIndexCalls::deletePrivateIndexEntries(QStringList guids) {
  const bool done = co_await PieService::instance().deletePrivateIndexEntries(std::move(guids));
  co_return done;
}

QCoro::Task<std::optional<QList<std::shared_ptr<ContactIndexEntry>>>>
ContactIndexCalls::deduplicateAllPrivateIndexEntries() {
  auto kept = co_await PieService::instance().deduplicateAllPrivateIndexEntries(true);
  co_return kept;
}

// ---- The manager

ContactManager& ContactManager::instance() {
  auto& manager = contactManagerInstalled();
  // The constructor is private, which std::make_unique could not call, hence the plain new.
  if (!manager) manager.reset(new ContactManager());
  return *manager;
}

// Only empties the slot; the next instance() call builds the new manager. Destroying the old one
// also drops its _alive, which is how a suspended rebuild learns that it must not touch the
// members any more.
void ContactManager::resetForTests() {
  contactManagerInstalled().reset();
}

ContactManager::ContactManager()
    : ChangeNotifier(&logger),
      _userCalls(std::make_shared<ContactUserCalls>()),
      _indexCalls(std::make_shared<ContactIndexCalls>()) {
  // A preference that was never stored leaves the flag at its default, false.
  if (const auto performed = PreferencesManager::instance().getBool(
          QString::fromLatin1(kInitialDeduplicationPerformed))) {
    initialDeduplicationPerformed = *performed;
  }
}

void ContactManager::setUserCalls(std::shared_ptr<ContactUserCalls> calls) {
  _userCalls = calls ? std::move(calls) : std::make_shared<ContactUserCalls>();
}

void ContactManager::setIndexCalls(std::shared_ptr<ContactIndexCalls> calls) {
  _indexCalls = calls ? std::move(calls) : std::make_shared<ContactIndexCalls>();
}

ContactManager* ContactManager::existing() {
  return contactManagerInstalled().get();
}

void ContactManager::syncPendingIndexUploads(bool registered) {
  registerPendingIndexUploads(registered);
}

void ContactManager::currentAccountCleared() {
  _privateContacts = ContactMap();
  _companyContacts = ContactMap();
  _cIes = ContactIndexEntryMap();
  _collectedContacts = ContactMap();
  // What waits stays in the previous account's database for its next start.
  _pendingUploads = ContactMap();
  _pendingUploadsLoaded = false;
  if (_uploadTimer) _uploadTimer->stop();
  hasDeletedContacts = false;
  hasBlockedContacts = false;
  // A rebuild for the previous account stops at its next wait; the next account's may start.
  isRefreshingContactsMap = false;
  // Raising the number disowns the suspended rebuild. If run 5 is waiting, this makes it 6 and the
  // next account's rebuild takes 7; when run 5 resumes it finds 7 and leaves the guard alone. The
  // edit journal and its read counter are not reset above, because reads still under way count
  // themselves out.
  ++_rebuildRun;
}

// ---- Rebuild

QCoro::Task<> ContactManager::refreshContactsMemoryMap(bool shouldNotify) {
  // A second call returns at once and does not wait for the rebuild under way, so awaiting it does
  // not mean that the maps are fresh.
  if (isRefreshingContactsMap) co_return;
  isRefreshingContactsMap = true;
  const quint64 run = ++_rebuildRun;
  if (shouldNotify) notifyListeners(QStringLiteral("refreshContactsMemoryMap start"));
  const AccountTicket ticket = AccountTicket::capture();
  // Taken before the first wait. After each wait it must be tested before any member is used,
  // since `this` may have been destroyed while the coroutine was suspended.
  const std::weak_ptr<bool> alive = _alive;
  const bool privateDone = co_await refreshPrivateContactsMemoryMap(ticket);
  if (alive.expired()) co_return;
  bool companyDone = false;
  if (privateDone) companyDone = co_await refreshCompanyContactsMemoryMap(ticket);
  if (alive.expired()) co_return;
  // A failed read ends here too, with the account unchanged. The run number then still matches and
  // the guard must be released, or no further rebuild could start for this account.
  if (!companyDone) {
    // The account changed under the rebuild: its guard was released with the maps.
    if (run == _rebuildRun) isRefreshingContactsMap = false;
    co_return;
  }
  isRefreshingContactsMap = false;
  // The end is announced only when both maps were rebuilt. After a failed read or an account
  // change, listeners that heard the start get no matching end.
  if (shouldNotify) notifyListeners(QStringLiteral("refreshContactsMemoryMap end"));
}

// Raises the deleted and blocked flags but does not lower them; lowering is left to
// updateLocalContactEntry and currentAccountCleared. A contact both deleted and blocked counts as
// blocked only, as in filteredContacts.
void ContactManager::addFromContactList(ContactMap& map,
                                        const std::vector<std::shared_ptr<Contact>>& list) {
  for (const auto& contact : list) {
    if (!contact) continue;
    if (!contact->profileKey()) {
      logger.warning(QStringLiteral("_mapFromContactList: ") + contact->guid() +
                     QStringLiteral(" no profileKey, no repair request"));
    }
    // Has to come before the flag test below, so that a contact whose account is gone also raises
    // hasDeletedContacts.
    if (contact->accountId() == QLatin1String(PieService::kGoneAccountId)) {
      contact->setDeleted(true);
    }
    map.insert(contact->guid(), contact);
    if (contact->deleted() && !contact->blocked()) hasDeletedContacts = true;
    if (contact->blocked()) hasBlockedContacts = true;
  }
}

QCoro::Task<std::optional<ContactManager::RebuildRead>> ContactManager::readForRebuild(
    ContactType type) {
  const std::weak_ptr<bool> alive = _alive;
  // Reads can overlap, for instance when a new account's rebuild starts while the old one still
  // waits, so each remembers where its part of the journal begins. With 3 edits noted at the start
  // and 5 at the end, entries 3 and 4 belong to this read. The journal is cleared only when the
  // last read ends, which keeps these positions valid.
  const qsizetype firstEdit = _mapEdits.size();
  // Ends the journal's use however the read ends, unless the manager went meanwhile.
  struct Reading {
    ContactManager* manager;
    std::weak_ptr<bool> alive;
    // As a destructor this also runs when the read throws or the coroutine is destroyed while
    // waiting; a counter left above zero would keep the journal growing.
    ~Reading() {
      if (!alive.expired() && --manager->_rebuildReads == 0) manager->_mapEdits.clear();
    }
  };
  std::optional<std::vector<std::shared_ptr<Contact>>> list;
  RebuildRead read;
  {
    ++_rebuildReads;
    const Reading reading{this, alive};
    list = co_await loadStoredContacts(type);
    if (alive.expired()) co_return std::nullopt;
    // The edits must be copied inside this block, because the end of `reading` may clear the
    // journal.
    for (qsizetype i = firstEdit; i < _mapEdits.size(); ++i)
      read.editedMeanwhile.insert(_mapEdits[i]);
  }
  if (!list) co_return std::nullopt;
  read.contacts = std::move(*list);
  co_return read;
}

void ContactManager::rebuildMap(ContactMap& map, const RebuildRead& read) {
  ContactMap rebuilt;
  addFromContactList(rebuilt, read.contacts);
  // Saved, moved to the other map or added while the rows were read: what the maps hold now is
  // newer than the rows. An edit puts a contact into the one map of its type.
  for (const QString& guid : read.editedMeanwhile) {
    // Suppose A moved from the private to the company map during a private read: its old row put A
    // into `rebuilt`, but `map` no longer has it, so it is dropped. A contact B added after the
    // rows were read is in `map` only and is carried over. This is why `map` must stay untouched
    // until the final move.
    if (const auto* live = map.find(guid)) {
      rebuilt.insert(guid, *live);
    } else {
      removeFrom(rebuilt, guid);
    }
  }
  map = std::move(rebuilt);
}

// Must be called for each change of a map entry that a running rebuild could otherwise overwrite
// with an older row. With no read under way nothing is recorded, so the journal does not grow in
// normal use.
void ContactManager::noteMapEdit(const QString& guid) {
  if (_rebuildReads > 0) _mapEdits << guid;
}

QCoro::Task<bool> ContactManager::refreshPrivateContactsMemoryMap(AccountTicket ticket) {
  const std::weak_ptr<bool> alive = _alive;
  const auto read = co_await readForRebuild(ContactType::private_);
  // The rows belong to the account that was open when the read began. After a switch they must not
  // enter the maps, which by then serve another account.
  if (alive.expired() || !read || !ticket.stillCurrent()) co_return false;
  rebuildMap(_privateContacts, *read);
  if (const auto& account = AccountManager::instance().currentAccount()) {
    // Adds the own account when the private rows do not contain it, so that lookups by its guid
    // succeed. An entry from the rows is kept as it is.
    if (!_privateContacts.contains(account->guid())) {
      _privateContacts.insert(account->guid(), account);
    }
  }
  logger.info(QStringLiteral("refreshPrivateContactsMemoryMap: ") +
              QString::number(_privateContacts.size()) +
              QStringLiteral(" entries in _privateContacts"));
  co_return true;
}

QCoro::Task<bool> ContactManager::refreshCompanyContactsMemoryMap(AccountTicket ticket) {
  const std::weak_ptr<bool> alive = _alive;
  auto read = co_await readForRebuild(ContactType::company);
  if (alive.expired() || !read || !ticket.stillCurrent()) co_return false;
  const QString syncKey = QString::fromLatin1(kLastCompanySyncDate);
  const std::optional<qint64> lastSync = PreferencesManager::instance().getInt(syncKey);
  const qint64 nowMs = DateTime::nowUtc().millisecondsSinceEpoch();
  // The sum is in milliseconds: with a last sync at 10,000,000 the next is due after 13,600,000,
  // and at exactly that value not yet. Without a stored date it is due at once.
  const bool hourIsUp = !lastSync || nowMs > *lastSync + 3600 * 1000;
  if (hourIsUp || read->contacts.empty()) {
    // The local copy of the pointer keeps the directory alive through the wait, even if
    // setCompanyDirectory replaces it meanwhile. With an empty table the directory is asked within
    // the hour too, but then with force false.
    if (const auto directory = _companyDirectory) {
      co_await directory->refreshCompanyContacts(hourIsUp);
      if (alive.expired() || !ticket.stillCurrent()) co_return false;
    }
    // Read again because the directory may have stored new rows. The second read also collects its
    // own edits, so changes made during the directory's refresh are either in the rows or in the
    // journal's newer part.
    read = co_await readForRebuild(ContactType::company);
    if (alive.expired() || !read || !ticket.stillCurrent()) co_return false;
  }
  rebuildMap(_companyContacts, *read);
  if (hourIsUp) {
    // Stored only after the map was rebuilt, so a failed read or an account change before this
    // point leaves the old date and the next rebuild asks the directory again.
    co_await PreferencesManager::instance().setInt(syncKey, nowMs);
    if (alive.expired() || !ticket.stillCurrent()) co_return false;
  }
  logger.info(QStringLiteral("refreshCompanyContactsMemoryMap: ") +
              QString::number(_companyContacts.size()) +
              QStringLiteral(" entries in _companyContacts"));
  co_return true;
}

void ContactManager::addStoredContactsToMemoryMaps(const QStringList& guids) {
  QStringList missing;
  for (const QString& guid : guids) {
    if (!getContactFromMemoryMap(guid) && !missing.contains(guid)) missing << guid;
  }
  if (missing.isEmpty()) return;
  std::vector<std::shared_ptr<Contact>> privateList;
  std::vector<std::shared_ptr<Contact>> companyList;
  for (auto& contact : ContactsDbProvider::instance().preloadContacts(missing)) {
    if (contact->contactType() == ContactType::private_) privateList.push_back(contact);
    if (contact->contactType() == ContactType::company) companyList.push_back(contact);
    // Lets a rebuild that is already reading keep these live objects instead of its own rows.
    // Contacts of type own or unspecified are in neither list and join no map.
    noteMapEdit(contact->guid());
  }
  addFromContactList(_privateContacts, privateList);
  addFromContactList(_companyContacts, companyList);
}

// ---- Lookups

std::shared_ptr<Contact> ContactManager::getContactFromMemoryMap(const QString& guid) const {
  if (auto contact = privateContactWithGuid(guid)) return contact;
  return companyContactWithGuid(guid);
}

std::shared_ptr<Contact> ContactManager::privateContactWithGuid(const QString& guid) const {
  const auto* found = _privateContacts.find(guid);
  return found ? *found : nullptr;
}

std::shared_ptr<Contact> ContactManager::companyContactWithGuid(const QString& guid) const {
  const auto* found = _companyContacts.find(guid);
  return found ? *found : nullptr;
}

// The list is a snapshot, so the map may change while a caller walks it. The contacts themselves
// are shared with the map: changing one changes what later lookups return.
std::vector<std::shared_ptr<Contact>> ContactManager::privateContacts() const {
  std::vector<std::shared_ptr<Contact>> list;
  for (const auto& [guid, contact] : _privateContacts) list.push_back(contact);
  return list;
}

std::vector<std::shared_ptr<Contact>> ContactManager::companyContacts() const {
  std::vector<std::shared_ptr<Contact>> list;
  for (const auto& [guid, contact] : _companyContacts) list.push_back(contact);
  return list;
}

QStringList ContactManager::privateContactGuids() const {
  QStringList guids;
  for (const auto& [guid, contact] : _privateContacts) guids << guid;
  return guids;
}

QCoro::Task<std::shared_ptr<Contact>> ContactManager::getContactFromDb(QString guid) {
  // Without an open account the store raises; for the contacts that is "not stored".
  try {
    auto contact = co_await ContactsDbProvider::instance().loadContact(std::move(guid));
    co_return contact;
  } catch (const std::exception& error) {
    logger.warning(QStringLiteral("getContactFromDb: ") + QString::fromUtf8(error.what()));
  }
  co_return std::shared_ptr<Contact>();
}

QCoro::Task<std::shared_ptr<Contact>> ContactManager::contactWithAccountId(QString accountId) {
  // Without this check an empty ID would match the first contact that has no account ID.
  if (accountId.isEmpty()) co_return std::shared_ptr<Contact>();
  for (const ContactMap* map : {&_privateContacts, &_companyContacts}) {
    for (const auto& [guid, contact] : *map) {
      if (contact->accountId() == accountId) co_return contact;
    }
  }
  const AccountTicket ticket = AccountTicket::capture();
  // All four types are read, since the maps are filled from private and company rows only. The
  // search ends with null at the first failed read or once the account has changed, even if a
  // later type held a match.
  for (const ContactType type :
       {ContactType::private_, ContactType::company, ContactType::own, ContactType::unspecified}) {
    const auto list = co_await loadStoredContacts(type);
    if (!list || !ticket.stillCurrent()) co_return std::shared_ptr<Contact>();
    for (const auto& contact : *list) {
      if (contact && contact->accountId() == accountId) co_return contact;
    }
  }
  co_return std::shared_ptr<Contact>();
}

// The mirror is keyed by the entry's own guid, not by the account's, so this has to walk the
// entries and takes the first match.
std::shared_ptr<ContactIndexEntry> ContactManager::getCieForContactGuid(const QString& guid) const {
  for (const auto& [entryGuid, entry] : _cIes) {
    if (entry && entry->fields().accountGuid == guid) return entry;
  }
  return nullptr;
}

QCoro::Task<std::shared_ptr<Contact>> ContactManager::getContactFromMemoryCies(QString guid) {
  const auto entry = getCieForContactGuid(guid);
  if (!entry) co_return std::shared_ptr<Contact>();
  auto contact = co_await contactFromContactIndexEntry(entry);
  co_return contact;
}

// An empty guid counts as the system contact, so callers that skip system contacts also skip
// contacts without a guid.
bool ContactManager::isSystemContact(const QString& guid) {
  return guid.isEmpty() || guid == QLatin1String(kSystemContactGuid);
}

// Selects by type first, then narrows by text. Deleted and blocked contacts are looked for in the
// private map only, and one that is both appears under blocked. For `all`, company contacts come
// before private ones.
std::vector<std::shared_ptr<Contact>> ContactManager::filteredContacts(
    FilterContactType type, const std::optional<QString>& searchFilter) const {
  std::vector<std::shared_ptr<Contact>> selected;
  const auto live = [](const Contact& c) { return !c.deleted() && !c.blocked(); };
  const auto pick = [&selected](const ContactMap& map, const auto& condition) {
    for (const auto& [guid, contact] : map) {
      if (condition(*contact)) selected.push_back(contact);
    }
  };
  switch (type) {
    case FilterContactType::all:
      pick(_companyContacts, live);
      pick(_privateContacts, live);
      break;
    case FilterContactType::private_:
      pick(_privateContacts, [&live](const Contact& c) {
        return live(c) && c.contactType() != ContactType::own && !isSystemContact(c.guid());
      });
      break;
    case FilterContactType::company:
      pick(_companyContacts, live);
      break;
    case FilterContactType::deleted:
      pick(_privateContacts, [](const Contact& c) { return c.deleted() && !c.blocked(); });
      break;
    case FilterContactType::blocked:
      pick(_privateContacts, [](const Contact& c) { return c.blocked(); });
      break;
    default:
      logger.warning(QStringLiteral("filteredContacts: Filter won't create any results"));
      return {};
  }
  if (selected.empty() || !searchFilter || searchFilter->isEmpty()) return selected;
  // Converting both sides makes the match ignore case: "ann" becomes "ANN" and is found in
  // "Joanna". The account ID is the exception, compared as it stands with the upper-case text.
  const QString needle = searchFilter->toUpper();
  std::vector<std::shared_ptr<Contact>> matching;
  for (const auto& contact : selected) {
    const QString nickname = contact->currentNickname();
    if (nickname.toUpper().contains(needle) || upperContains(contact->firstname(), needle) ||
        upperContains(contact->lastname(), needle) || contact->accountId().contains(needle) ||
        upperContains(contact->statusMessage(), needle)) {
      matching.push_back(contact);
    }
  }
  return matching;
}

// ---- The write path

QCoro::Task<bool> ContactManager::updateLocalContactEntry(std::shared_ptr<Contact> contact,
                                                          bool shouldStoreInPrivateIndex,
                                                          bool shouldNotify, bool shouldUpdateMap) {
  // False means a null contact, an account change noticed on the way, or a store that refused the
  // contact. A failed index call is only logged and the result stays true, because the local
  // change has already been made.
  if (!contact) co_return false;
  logger.fine(QStringLiteral("updateLocalContactEntry: ") + contact->guid() + QLatin1Char(' ') +
              enumName(contact->contactType()) + QStringLiteral(" index=") +
              boolText(shouldStoreInPrivateIndex) + QStringLiteral(" notify=") +
              boolText(shouldNotify) + QStringLiteral(" map=") + boolText(shouldUpdateMap));
  const AccountTicket ticket = AccountTicket::capture();
  const std::shared_ptr<Contact> stored = co_await getContactFromDb(contact->guid());
  if (!ticket.stillCurrent()) co_return false;
  bool writeIndex = shouldStoreInPrivateIndex;
  // Both flags are taken now because updateWith below changes `stored` in place; afterwards the
  // old state could no longer be seen.
  const bool wasDeleted = stored ? stored->deleted() : false;
  const bool wasBlocked = stored ? stored->blocked() : false;
  std::shared_ptr<Contact> working = contact;
  if (stored) {
    // Has to be compared before the merge below, after which the stored contact may already carry
    // the new local values and every change would look like none.
    if (writeIndex && stored->companyIndexGuid() && sameLocalInfo(*stored, *contact)) {
      logger.fine(QStringLiteral("updateLocalContactEntry: Skip PIE update for ") +
                  contact->guid());
      writeIndex = false;
    }
    if (stored != contact) {
      co_await ContactConversions::updateWith(stored, contact, false, true, true);
      if (!ticket.stillCurrent()) co_return false;
    }
    // From here on the stored object is saved and put into the maps, not the caller's. A caller
    // that passed a separate object must not expect later changes to it to show up in the maps.
    working = stored;
  }
  // Assigned before the save so that the guid is kept with the contact. The delete branch below
  // also dereferences it without a check.
  if (!working->cieGuid()) working->setCieGuid(ovNewGuid(GuidType::privateIndex));

  if (!stored) {
    // A new contact can raise a flag but cannot have been the last deleted or blocked one, so no
    // recount is needed.
    if (working->deleted()) hasDeletedContacts = true;
    if (working->blocked()) hasBlockedContacts = true;
  } else {
    // A caller that changed the shared stored object itself (the actions do) leaves nothing to
    // compare with: a cleared flag may then have been the last one.
    const bool shared = stored == contact;
    if (wasDeleted != working->deleted() || (shared && !working->deleted())) {
      hasDeletedContacts = !filteredContacts(FilterContactType::deleted).empty();
    }
    if (wasBlocked != working->blocked() || (shared && !working->blocked())) {
      hasBlockedContacts = !filteredContacts(FilterContactType::blocked).empty();
    }
  }

  working->setLastUpdated(DateTime::nowUtc());
  // A refusal ends the update before the maps and the index are touched, so neither shows a
  // contact that the store did not take.
  if (!saveStoredContact(working)) {
    logger.warning(QStringLiteral("updateLocalContactEntry: Could not save contact data locally!"));
    co_return false;
  }
  // A new contact is written at once, not after the write-back's delay: a message queued to it
  // next must find it after a crash. Later edits keep the write-back.
  if (!stored) {
    auto writing = ContactsDbProvider::instance().cache().syncItem(working->guid());
    const bool written = co_await std::move(writing);
    if (!ticket.stillCurrent()) co_return false;
    // A failed early write does not fail the update; the maps and the index still receive the
    // contact.
    if (!written) {
      logger.warning(QStringLiteral("updateLocalContactEntry: Could not write new contact ") +
                     working->guid());
    }
  }

  if (shouldUpdateMap) {
    // An empty mirror stays empty, so it does not end up holding just this one contact as if that
    // were the whole index.
    if (!_cIes.empty()) {
      if (auto entry = ContactIndexEntry::fromContact(*working)) _cIes.insert(entry->guid(), entry);
    }
    // The type may have changed, so the contact is also taken out of the other map to keep each
    // guid in one of them. Types own and unspecified go to the private map. No wait lies between
    // the two steps, so no other coroutine on this thread sees them half done.
    if (working->contactType() == ContactType::company) {
      _companyContacts.insert(working->guid(), working);
      removeFrom(_privateContacts, working->guid());
    } else {
      _privateContacts.insert(working->guid(), working);
      removeFrom(_companyContacts, working->guid());
    }
    noteMapEdit(working->guid());
  }

  if (writeIndex) {
    if (working->deleted()) {
      logger.fine(QStringLiteral("updateLocalContactEntry: Delete ") + working->guid() +
                  QStringLiteral(" in PIE!"));
      const QStringList entryGuids{*working->cieGuid()};
      const bool removed = co_await deleteInCie(entryGuids);
      if (!removed)
        logger.warning(QStringLiteral("updateLocalContactEntry: Could not delete in PIE!"));
    } else {
      logger.fine(QStringLiteral("updateLocalContactEntry: Update ") + working->guid() +
                  QStringLiteral(" in PIE!"));
      const QList<std::shared_ptr<Contact>> contacts{working};
      const bool written = co_await updateCie(contacts);
      if (!written)
        logger.warning(QStringLiteral("updateLocalContactEntry: Could not save in PIE!"));
    }
  }

  // Comes after the index call, so listeners hear of the change only once the server has answered,
  // although lookups have returned the new state since the maps were updated.
  if (shouldNotify) notifyListeners(QStringLiteral("updateLocalContactEntry"));
  co_return true;
}

QCoro::Task<bool> ContactManager::updateCie(QList<std::shared_ptr<Contact>> contacts) {
  // The local copy keeps the service object alive during the call, even if setIndexCalls installs
  // another one meanwhile.
  const auto calls = _indexCalls;
  const bool done = co_await calls->updatePrivateIndexEntries(std::move(contacts));
  if (!done) logger.warning(QStringLiteral("updateCie: Could not save on server!"));
  co_return done;
}

QCoro::Task<bool> ContactManager::deleteInCie(QStringList entryGuids) {
  const auto calls = _indexCalls;
  const bool done = co_await calls->deletePrivateIndexEntries(std::move(entryGuids));
  if (!done) logger.warning(QStringLiteral("updateCie: Could not delete on server!"));
  co_return done;
}

// Completes at once without reading or changing a contact; awaiting it synchronises nothing.
QCoro::Task<> ContactManager::syncContacts() {
  logger.fine(QStringLiteral("syncContacts: Called"));
  logger.fine(QStringLiteral("syncContacts: Wrong platform"));
  co_return;
}

}  // namespace mervo
