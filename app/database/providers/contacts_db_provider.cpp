/*
 * Reads and writes the contacts table through a cache keyed by guid, with load, save and remove as
 * the cache's callbacks. Lists are kept per contact type under queryKey; loadContacts fills them
 * and saveContact drops those that a type change has made stale. A contact whose nickname equals
 * the current account's company name is refused by saveContact and left out by preloadContacts and
 * loadContacts. loadContactWithCompanyIndex asks the table directly and then puts its find into
 * the cache.
 */
#include "database/providers/contacts_db_provider.h"

#include "database/database_schema.h"
#include "functions/logger.h"
#include "model/account.h"
#include "model/company_info.h"
#include "model/identity_services.h"

namespace mervo {
namespace {

const Logger contactsDbProviderLogger(QStringLiteral("ContactsDbProvider"));

QString contactsTable() {
  return QString::fromLatin1(db_tables::contacts);
}

// The company name of the current business account; nothing without one.
std::optional<QString> ownCompanyName() {
  const auto account = currentAccount();
  if (!account || !account->companyInfo()) return std::nullopt;
  const auto& name = account->companyInfo()->name();
  // An empty name counts as none; otherwise the company checks would shut out contacts with an
  // empty nickname.
  if (!name || name->isEmpty()) return std::nullopt;
  return name;
}

// Needs nothing but the JSON, which is why loadContacts can select just guid and data.
CacheObject readContact(const SqlRow&, const Json& json) {
  return Contact::fromJson(json);
}

}  // namespace

ContactsDbProvider& ContactsDbProvider::instance() {
  // Never destroyed: its timers and listeners must not outlive the event loop at exit.
  static ContactsDbProvider* provider = new ContactsDbProvider();
  return *provider;
}

ContactsDbProvider::ContactsDbProvider()
    : CachedDbProvider(QStringLiteral("ContactsDbProvider"), &contactsDbProviderLogger) {
  initialize();
}

// loadContacts stores its lists under this key and saveContact drops them by it, so both have to
// build it here.
QString ContactsDbProvider::queryKey(ContactType type) {
  return QStringLiteral("contacts=all:contactType=") + enumName(type);
}

DynamicCacheCallbacks ContactsDbProvider::cacheCallbacks() {
  DynamicCacheCallbacks callbacks;
  callbacks.loader = [this](QString key) { return load(this, std::move(key)); };
  callbacks.saver = [this](QString key, CacheObject object) {
    return save(this, std::move(key), std::static_pointer_cast<Contact>(object));
  };
  callbacks.remover = [this](QString key) { return remove(this, std::move(key)); };
  return callbacks;
}

QCoro::Task<CacheObject> ContactsDbProvider::load(ContactsDbProvider* self, QString guid) {
  co_return self->loadObject(contactsTable(), guid, readContact);
}

std::vector<std::shared_ptr<Contact>> ContactsDbProvider::preloadContacts(
    const QStringList& guids) {
  // Fills the cache first, so that the loop's synchronous lookups find the contacts. The result
  // keeps the order of guids but skips missing, unspecified and company-named contacts, so it can
  // be shorter and must not be matched to guids by index.
  preloadObjects(contactsTable(), guids, readContact);
  const auto company = ownCompanyName();
  std::vector<std::shared_ptr<Contact>> contacts;
  for (const QString& guid : guids) {
    auto contact = std::static_pointer_cast<Contact>(cache().loadItemSync(guid));
    if (!contact || contact->contactType() == ContactType::unspecified) continue;
    if (company && contact->nickname() == company) continue;
    contacts.push_back(std::move(contact));
  }
  return contacts;
}

QCoro::Task<bool> ContactsDbProvider::save(ContactsDbProvider* self, QString guid,
                                           std::shared_ptr<Contact> contact) {
  if (!contact) co_return false;
  SqlRow columns;
  columns.set(QStringLiteral("guid"), sqlText(guid));
  // Columns of their own let SQL filter without reading the JSON: loadContacts uses contactType,
  // loadContactWithCompanyIndex uses companyIndexGuid. A missing guid is stored as an empty text.
  columns.set(QStringLiteral("companyIndexGuid"),
              sqlText(contact->companyIndexGuid().value_or(QString())));
  columns.set(QStringLiteral("cieGuid"), sqlText(contact->cieGuid().value_or(QString())));
  columns.set(QStringLiteral("contactType"),
              sqlInt(Contact::contactTypeAsIntFrom(contact->contactType())));
  columns.set(QStringLiteral("favorite"), sqlBool(contact->isFavorite()));
  const QString json = toJsonText(contact->toJson());
  const bool saved =
      co_await self->_dbI->insertOrUpdate(std::move(columns), guid, contactsTable(), json, false);
  co_return saved;
}

QCoro::Task<bool> ContactsDbProvider::remove(ContactsDbProvider* self, QString guid) {
  const bool removed = co_await self->_dbI->deleteObjectWithGuid(contactsTable(), guid);
  co_return removed;
}

DynamicCacheItemPtr ContactsDbProvider::saveContact(std::shared_ptr<Contact> contact) {
  // A refused contact is neither cached nor written, and the caller gets null instead of a cache
  // item, so the result needs a check.
  if (const auto company = ownCompanyName(); company && contact->nickname() == company) {
    contactsDbProviderLogger.warning(QStringLiteral("saveContact: Contact ") +
                                     *contact->nickname() +
                                     QStringLiteral(" is company name - prohibited"));
    return nullptr;
  }
  // Fills in a missing date only; saving a changed contact does not move a date it already has.
  if (!contact->lastUpdated()) contact->setLastUpdated(DateTime::nowUtc());
  const QString guid = contact->guid();
  // A contact that changed its type no longer belongs to the kept list of its old type, nor is
  // it in that of its new one: both are read again.
  for (const ContactType type :
       {ContactType::unspecified, ContactType::own, ContactType::private_, ContactType::company}) {
    const QString key = queryKey(type);
    // A list is dropped when holding the contact and matching its type disagree. For a contact
    // changed from private_ to company, the private_ list holds it but should not, and the company
    // list should but does not, so both go. Saved with its type unchanged, a contact already in
    // its list drops nothing.
    if (cache().indexHolds(key, guid) != (type == contact->contactType())) {
      cache().removeIndexKey(key);
    }
  }
  return cache().saveItem(guid, std::move(contact), true, false);
}

QCoro::Task<std::shared_ptr<Contact>> ContactsDbProvider::loadContact(QString guid) {
  if (auto cached = cache().loadItemSync(guid)) {
    co_return std::static_pointer_cast<Contact>(cached);
  }
  const CacheObject loaded = co_await cache().loadItemAsync(guid);
  co_return std::static_pointer_cast<Contact>(loaded);
}

QCoro::Task<std::shared_ptr<Contact>> ContactsDbProvider::loadContactWithCompanyIndex(
    QString companyIndexGuid) {
  auto db = database();
  if (!db) co_return {};
  std::vector<SqlRow> rows;
  try {
    // The cache is keyed by guid and cannot be asked by company index, so the table is queried
    // here. A failed query is logged and gives null, just as no match does.
    rows = db->query(QStringLiteral("SELECT * FROM contacts WHERE companyIndexGuid = ? LIMIT 1"),
                     {sqlText(companyIndexGuid)});
  } catch (const SqliteError& error) {
    contactsDbProviderLogger.severe(QStringLiteral("loadContactWithCompanyIndex: ") +
                                    error.message());
    co_return {};
  }
  if (rows.empty()) co_return {};
  const auto json = _dbI->decryptedDataMap(rows.front());
  if (!json) co_return {};
  std::shared_ptr<Contact> contact;
  try {
    contact = Contact::fromJson(*json);
  } catch (const JsonReadError& error) {
    // The GUID in place of the row's content.
    contactsDbProviderLogger.severe(QStringLiteral("loadContactWithCompanyIndex: Got ") +
                                    error.message() + QStringLiteral(" for rep = ") +
                                    rows.front().text(u"guid").value_or(QString()));
    co_return {};
  }
  // Both flags are false because the contact was just read and needs no writing back. Cached under
  // its own guid, it is found by a later loadContact.
  cache().saveItem(contact->guid(), contact, false, false);
  notifyListeners(QStringLiteral("Loaded company index contact ") + companyIndexGuid);
  co_return contact;
}

QCoro::Task<std::vector<std::shared_ptr<Contact>>> ContactsDbProvider::loadContacts(
    ContactType type) {
  notifyListeners(QStringLiteral("Loading contacts"));
  QueryLogTexts texts;
  texts.syncFailed = QStringLiteral(
      "_queryAndCacheContactData: Could not sync cache to database. Data may be inconsistent!");
  texts.undecryptable = QStringLiteral("_queryAndCacheContactData: Could not decrypt and convert");
  texts.unreadable = QStringLiteral("_queryAndCacheContactData: Problem with guid =");
  texts.unreadableSeparator = QStringLiteral(", e = ");
  // Older rows hold the type's name instead of its code.
  SqlParams params{sqlInt(Contact::contactTypeAsIntFrom(type)), sqlText(enumName(type))};
  // Read, decrypted and built in workers, as the chats are: the maps' rebuild right after the
  // chat list's first frame reads every contact, pictures included, and the event loop goes on
  // drawing meanwhile.
  auto query = cachedQuery(
      queryKey(type),
      QStringLiteral("SELECT guid, data FROM contacts WHERE contactType = ? OR contactType = ?"),
      std::move(params), std::move(texts), readContact, true);
  const auto objects = co_await query;
  // Looked up after the wait and applied to the result on every call, so the filter follows the
  // account that is current now, even when the list itself was kept from before.
  const auto company = ownCompanyName();
  std::vector<std::shared_ptr<Contact>> contacts;
  for (const auto& object : objects) {
    auto contact = std::static_pointer_cast<Contact>(object);
    if (company && contact->nickname() == company) continue;
    contacts.push_back(std::move(contact));
  }
  notifyListeners(QStringLiteral("Loaded %1 contacts").arg(contacts.size()));
  co_return contacts;
}

}  // namespace mervo
