// The private contact index on the server: reading entries by GUID or all at once, uploading
// the entries of changed contacts, deleting entries, and cleaning the index of duplicates (several
// entries for one account). Listeners hear when a de-duplication starts and ends.
#pragma once

#include "api/contact_server_lookup.h"
#include "functions/change_notifier.h"
#include "functions/ordered_map.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mervo {

class Contact;
class ContactIndexEntry;

// What the index service needs of the contact manager, which installs it.
class IndexContactManager : public ContactServerLookup {
 public:
  // Merges the contact into the local store; true when it was saved.
  virtual QCoro::Task<bool> updateLocalContactEntry(std::shared_ptr<Contact> contact,
                                                    bool storeInIndex, bool shouldNotify,
                                                    bool shouldUpdateMap) = 0;

  // Null until one is installed.
  static IndexContactManager* instance();
  static void setInstance(std::shared_ptr<IndexContactManager> manager);
};

// Entry GUID to entry, in the server's order.
using IndexEntryMap = OrderedMap<QString, std::shared_ptr<ContactIndexEntry>>;

class PieService : public ChangeNotifier {
 public:
  // The account ID of a contact whose account the server no longer knows.
  static constexpr char kGoneAccountId[] = "--------";

  static PieService& instance();
  static void resetForTests();

  // The readable entries without a deletion date; none on any failure.
  QCoro::Task<std::optional<QList<std::shared_ptr<ContactIndexEntry>>>> getPrivateIndexEntries(
      QStringList guids);
  QCoro::Task<std::optional<IndexEntryMap>> getAllPrivateIndexEntries(bool excludeDeleted);
  // True when the server took the entries or there was nothing to send.
  QCoro::Task<bool> updatePrivateIndexEntries(QList<std::shared_ptr<Contact>> contacts);
  QCoro::Task<bool> deletePrivateIndexEntries(QStringList guids);
  // The entries kept; none when the index could not be fetched.
  QCoro::Task<std::optional<QList<std::shared_ptr<ContactIndexEntry>>>>
  deduplicateAllPrivateIndexEntries(bool withNotification);

 private:
  PieService();
};

}  // namespace mervo
