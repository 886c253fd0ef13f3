// The account's known contacts (table contacts) through the cache "ContactsDbProvider". A
// contact named like the account's own company is never stored and never listed.
#pragma once

#include "database/providers/cached_db_provider.h"
#include "model/contact.h"

#include <memory>
#include <vector>

namespace mervo {

class ContactsDbProvider final : public CachedDbProvider {
 public:
  static ContactsDbProvider& instance();

  // Null when the contact is refused; does not call the contact's item listeners.
  DynamicCacheItemPtr saveContact(std::shared_ptr<Contact> contact);
  QCoro::Task<std::shared_ptr<Contact>> loadContact(QString guid);
  QCoro::Task<std::shared_ptr<Contact>> loadContactWithCompanyIndex(QString companyIndexGuid);
  QCoro::Task<std::vector<std::shared_ptr<Contact>>> loadContacts(ContactType type);
  // Caches the stored contacts of `guids` not cached yet, in one read: rows about to listen to
  // their contacts would each read its own. Gives the cached ones that loadContacts would list
  // (typed, and not named like the own company), in the order of `guids`.
  std::vector<std::shared_ptr<Contact>> preloadContacts(const QStringList& guids);

  // "contacts=all:contactType=<type name>".
  static QString queryKey(ContactType type);

 private:
  ContactsDbProvider();
  DynamicCacheCallbacks cacheCallbacks() override;

  static QCoro::Task<CacheObject> load(ContactsDbProvider* self, QString guid);
  static QCoro::Task<bool> save(ContactsDbProvider* self, QString guid,
                                std::shared_ptr<Contact> contact);
  static QCoro::Task<bool> remove(ContactsDbProvider* self, QString guid);
};

}  // namespace mervo
