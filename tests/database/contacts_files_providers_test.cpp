/*
 * Runs the contacts, files and blobs providers against a new account database and checks what they
 * write, list and cache. Contacts and files are saved to the cache first and reach the table
 * through the timed saver, a sync or a query, while blobs are just read here. Many tests put rows
 * straight into the table, or delete them, to tell a read of the table from an answer out of the
 * cache. The providers are shared instances, so the fixture starts them anew once its database is
 * current.
 */
#include "database/providers/contacts_db_provider.h"
#include "database/providers/files_db_provider.h"
#include "model/account.h"
#include "model/company_info.h"
#include "support/fake_clock.h"
#include "support/fake_identity_services.h"
#include "support/log_capture.h"
#include "support/store_fixture.h"
#include "support/task_helpers.h"

#include <gtest/gtest.h>

namespace mervo::contacts_files_providers_test {
namespace {

using namespace std::chrono_literals;
using test::runTask;

class StoreProvidersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    guid = test::newAccountGuid();
    // Has to come before the providers are started again, since they are to work on this account's
    // database.
    db = env.openCurrentAccount(guid);
    ASSERT_TRUE(db);
    // Providers made by an earlier case of this process are bound to that case's account.
    DatabaseManager::instance().reInitDatabaseProviders();
  }

  // Goes past the providers' caches, so it shows what has really been written.
  std::vector<SqlRow> rows(const QString& sql) { return db->database()->query(sql); }

  // Without a nickname the field stays absent, which is enough for tests that look at GUID and
  // type.
  static std::shared_ptr<Contact> contact(const QString& contactGuid, ContactType type,
                                          std::optional<QString> nickname = {}) {
    ContactFields fields;
    fields.contactType = type;
    fields.nickname = std::move(nickname);
    return std::make_shared<Contact>(contactGuid, std::move(fields));
  }

  test::FakeClock clock;
  test::IdentityServicesFixture identity;
  test::StoreEnvironment env;
  QString guid;
  std::shared_ptr<AccountDatabaseInstance> db;
};

TEST_F(StoreProvidersTest, ContactsAreWrittenLaterWithEmptyDirectoryGuidsAndWithoutListeners) {
  auto& contacts = ContactsDbProvider::instance();
  auto alice = contact(QStringLiteral("0:{alice}"), ContactType::private_, QStringLiteral("A"));
  alice->setIsFavorite(true);
  contacts.saveContact(alice);
  EXPECT_TRUE(alice->lastUpdated());  // stamped
  int calls = 0;
  auto page = std::make_shared<int>(0);
  // The owner object must stay alive during the case. Otherwise the listener would be silent
  // because it is closed, and the zero below would prove nothing.
  test::runVoidTask(contacts.addItemListener(
      QStringLiteral("CLEW"), alice->guid(), page,
      [&](const QString&, const CacheObject&, ItemState, MemberLastTouched) { ++calls; }));
  // Saving a contact does not call its listeners, unlike saving a chat.
  contacts.saveContact(alice);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(rows(QStringLiteral("SELECT * FROM contacts")).empty());

  // Five seconds bring the timed saver to its write. The wait that follows covers the time the
  // write itself needs.
  clock.advance(5s);
  ASSERT_TRUE(
      test::waitUntil([&] { return !rows(QStringLiteral("SELECT * FROM contacts")).empty(); }));
  const SqlRow row = rows(QStringLiteral("SELECT * FROM contacts")).front();
  // A contact without directory GUIDs gets empty text in both columns, while the "type" column
  // stays null.
  EXPECT_EQ(row.text(u"companyIndexGuid"), QString(""));
  EXPECT_EQ(row.text(u"cieGuid"), QString(""));
  // The contact type is stored as its number: 2 for a private contact.
  EXPECT_EQ(row.integer(u"contactType"), 2);
  EXPECT_EQ(row.integer(u"favorite"), 1);
  EXPECT_TRUE(isSqlNull(*row.find(u"type")));
}

TEST_F(StoreProvidersTest, TheOwnCompanyNameIsNeverStoredNorListed) {
  auto& contacts = ContactsDbProvider::instance();
  auto account = std::make_shared<Account>(test::newAccountGuid(), OVKeyPairMap(), ContactFields());
  identity.directory->account = account;
  auto company = std::make_shared<CompanyInfo>(QStringLiteral("company"));
  company->setName(QStringLiteral("ACME"));
  // The account must know its company before the first save, because saveContact compares the
  // contact's name with that company's name.
  account->setCompanyInfo(company);

  test::LogCapture logs;
  // The refusal is reported by the return value, and the contact does not enter the table: the
  // count after the sync is 1.
  EXPECT_FALSE(contacts.saveContact(
      contact(QStringLiteral("0:{acme}"), ContactType::company, QStringLiteral("ACME"))));
  EXPECT_TRUE(
      logs.contains(QStringLiteral("saveContact: Contact ACME is company name - prohibited")));
  // Same contact type, other name: it is the match with the company's name that blocks a save, not
  // the type.
  EXPECT_TRUE(contacts.saveContact(
      contact(QStringLiteral("0:{bob}"), ContactType::company, QStringLiteral("Bob"))));
  ASSERT_TRUE(*runTask(contacts.syncCache()));
  EXPECT_EQ(rows(QStringLiteral("SELECT * FROM contacts")).size(), 1u);

  // A row that came in before (from a backup) is left out of the list.
  auto acme = contact(QStringLiteral("0:{acme}"), ContactType::company, QStringLiteral("ACME"));
  // Written straight to the table, because saveContact would refuse this contact. The number 3 is
  // the code for a company contact.
  SqlRow columns{{QStringLiteral("guid"), sqlText(acme->guid())},
                 {QStringLiteral("contactType"), sqlInt(3)}};
  ASSERT_TRUE(*runTask(db->insertOrUpdate(columns, acme->guid(), QStringLiteral("contacts"),
                                          toJsonText(acme->toJson()))));
  const auto listed = *runTask(contacts.loadContacts(ContactType::company));
  // The table now holds two company rows, ACME and Bob. The list must filter once more when
  // reading and keep Bob alone.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]->guid(), QStringLiteral("0:{bob}"));
}

TEST_F(StoreProvidersTest, ContactsByTypeMatchTheCodeOrTheNameAndByDirectoryEntry) {
  auto& contacts = ContactsDbProvider::instance();
  // The type is passed as an SQL value, so that a row can hold it as a number or as a text.
  const auto insert = [&](const QString& contactGuid, SqlValue type, const QString& json,
                          const QString& entry = {}) {
    SqlRow columns{{QStringLiteral("guid"), sqlText(contactGuid)},
                   {QStringLiteral("contactType"), std::move(type)},
                   {QStringLiteral("companyIndexGuid"), sqlText(entry)}};
    ASSERT_TRUE(
        *runTask(db->insertOrUpdate(columns, contactGuid, QStringLiteral("contacts"), json)));
  };
  insert(QStringLiteral("0:{code}"), sqlInt(2),
         toJsonText(contact(QStringLiteral("0:{code}"), ContactType::private_)->toJson()));
  // This row holds the name "private" where the one before holds the code 2. A query for private
  // contacts has to match both forms.
  insert(QStringLiteral("0:{name}"), sqlText(QStringLiteral("private")),
         toJsonText(contact(QStringLiteral("0:{name}"), ContactType::private_)->toJson()),
         QStringLiteral("7:{entry}"));
  // An own contact, code 1, shows that the query leaves other types out.
  insert(QStringLiteral("0:{own}"), sqlInt(1),
         toJsonText(contact(QStringLiteral("0:{own}"), ContactType::own)->toJson()));
  // The nickname is a number where a text is needed, so the row matches the query but fails to
  // decode. Its "secret" member is there to check that the log does not repeat the content.
  insert(QStringLiteral("0:{bad}"), sqlInt(2),
         QStringLiteral(R"({"guid":"0:{bad}","nickname":42,"secret":"SecretText"})"),
         QStringLiteral("7:{bad}"));

  test::LogCapture logs;
  auto listed = *runTask(contacts.loadContacts(ContactType::private_));
  QStringList guids;
  for (const auto& c : listed) guids << c->guid();
  // Sorted because the order of this list is not part of the check.
  guids.sort();
  EXPECT_EQ(guids, QStringList({QStringLiteral("0:{code}"), QStringLiteral("0:{name}")}));
  EXPECT_TRUE(logs.contains(
      QStringLiteral("_queryAndCacheContactData: Problem with guid = 0:{bad}, e = ")));
  EXPECT_TRUE(logs.contains(QStringLiteral("_notifyListeners: Loaded 2 contacts")));
  // The query's result is kept in the cache under a key made from its conditions. The unreadable
  // row is not counted there.
  EXPECT_EQ(contacts.cache().indexFor(QStringLiteral("contacts=all:contactType=private")).size(),
            2);

  int notifications = 0;
  // Ends with the case: the provider outlives this frame.
  ChangeSubscription listening(&contacts);
  listening.listen([&] { ++notifications; });
  // An unknown directory entry gives null and leaves the listeners alone.
  EXPECT_FALSE(*runTask(contacts.loadContactWithCompanyIndex(QStringLiteral("7:{unknown}"))));
  EXPECT_EQ(notifications, 0);
  // The lookup goes by the companyIndexGuid column, and a hit notifies once.
  const auto found = *runTask(contacts.loadContactWithCompanyIndex(QStringLiteral("7:{entry}")));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->guid(), QStringLiteral("0:{name}"));
  EXPECT_EQ(notifications, 1);
  // The row is found by its column but cannot be decoded, so the result is null, and the log names
  // the contact's GUID.
  EXPECT_FALSE(*runTask(contacts.loadContactWithCompanyIndex(QStringLiteral("7:{bad}"))));
  EXPECT_TRUE(logs.contains(QStringLiteral("loadContactWithCompanyIndex: Got ")));
  EXPECT_TRUE(logs.contains(QStringLiteral(" for rep = 0:{bad}")));
  EXPECT_FALSE(logs.contains(QStringLiteral("SecretText")));
  // The own contact was left out of the list of private ones but can still be loaded by its GUID.
  EXPECT_EQ(*runTask(contacts.loadContact(QStringLiteral("0:{own}"))) != nullptr, true);
}

// Makes a record in the chat "chat1". A null owner leaves the owner unset, which is a case of its
// own in the queries below.
std::shared_ptr<FileData> record(const char* fileGuid, const char* owner, qint64 created,
                                 const char* mime = "image/png", FileType type = FileType::regular,
                                 FileState state = FileState::idle) {
  auto r = std::make_shared<FileData>(QString::fromLatin1(fileGuid));
  if (owner) r->ownerGuid = QString::fromLatin1(owner);
  r->creationDate = created;
  r->type = type;
  r->state = state;
  r->mimeType = QString::fromLatin1(mime);
  r->reference = QStringLiteral("chat1");
  return r;
}

TEST_F(StoreProvidersTest, FileQueriesTakeRegularLiveRecordsInTheirOrder) {
  auto& files = FilesDbProvider::instance();
  // The MIME type is in capitals on purpose: the owner query has to match it without regard to
  // case.
  auto withPreview = record("f1", "m1", 100, "IMAGE/JPEG");
  withPreview->preview = QByteArray("preview-bytes");
  files.saveFileData(withPreview);
  files.saveFileData(record("f2", "m1", 300, "video/mp4"));
  files.saveFileData(record("f3", "m1", 200, "application/pdf"));
  // This directory and the deleted record after it have the highest creation dates, so they would
  // head the lists if the filters failed.
  files.saveFileData(record("f4", "m1", 400, "image/png", FileType::directory));
  files.saveFileData(record("f5", "m1", 500, "image/png", FileType::regular, FileState::deleted));
  files.saveFileData(record("f6", nullptr, 50, "image/gif"));
  files.saveFileData(record("f7", "m2", 250, "Video/quicktime"));

  const auto guidsOf = [](const std::vector<std::shared_ptr<FileData>>& list) {
    QStringList out;
    for (const auto& r : list) out << r->guid();
    return out;
  };
  // No sync is called first: the query itself has to take in the records just saved. For m1 the
  // dates 300, 200 and 100 give f2, f3, f1, newest first.
  EXPECT_EQ(guidsOf(*runTask(files.loadFileDataForOwner(QStringLiteral("m1")))),
            QStringList({"f2", "f3", "f1"}));
  // The reference query goes across owners and also takes f6, which has none: 300, 250, 200, 100,
  // 50.
  EXPECT_EQ(guidsOf(*runTask(files.loadFileDataForReference(QStringLiteral("chat1")))),
            QStringList({"f2", "f7", "f3", "f1", "f6"}));
  // Gives one owner per matching image or video, newest first and with repeats: f2 gives m1, f7
  // gives m2, f1 gives m1 again. The PDF f3 drops out by its type and f6 because it has no owner.
  EXPECT_EQ(*runTask(files.loadOwnerGuidsForReference(QStringLiteral("chat1"))),
            QStringList({"m1", "m2", "m1"}));
  EXPECT_EQ(files.cache().indexFor(FilesDbProvider::ownerQueryKey(QStringLiteral("m1"))).size(), 3);
  // The key spells out the filters and the sort order, so queries that differ in them do not share
  // a cached result.
  EXPECT_EQ(FilesDbProvider::ownerQueryKey(QStringLiteral("m1")),
            QStringLiteral("ownerGuid=m1:type=regular:ignoreDeleted=true:sort=DESC"));
  // Checks just the start of the key, which leaves the list of MIME constraints free to change.
  EXPECT_TRUE(FilesDbProvider::ownersQueryKey(QStringLiteral("c"))
                  .startsWith(QStringLiteral(
                      "reference=c:type=regular:ignoreDeleted=true:mimeConstraints=")));

  // The preview column stays empty; the preview comes back from the JSON.
  const auto row = rows(QStringLiteral("SELECT * FROM files WHERE guid = 'f1'"));
  ASSERT_EQ(row.size(), 1u);
  EXPECT_TRUE(isSqlNull(*row[0].find(u"preview")));
  // The column keeps the MIME type as it was given, so it is the query that has to ignore case.
  EXPECT_EQ(row[0].text(u"mimeType"), QStringLiteral("IMAGE/JPEG"));
  EXPECT_EQ(row[0].text(u"state"), QStringLiteral("idle"));
  // Empties the cache. The reference to the provider stays usable, as the instance itself remains.
  DatabaseManager::instance().reInitDatabaseProviders();
  EXPECT_FALSE(files.loadFileDataSync(QStringLiteral("f1")));  // only in the table
  const auto reloaded = *runTask(files.loadFileData(QStringLiteral("f1")));
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(reloaded->preview, QByteArray("preview-bytes"));
  // The load from the table has put the record into the cache, where the synchronous call now
  // finds it.
  EXPECT_TRUE(files.loadFileDataSync(QStringLiteral("f1")));
}

// The contacts of the rows built in one turn are read in one query before the rows listen to
// them; what the cache holds keeps its object, and a row that does not decode is left to its
// own load.
TEST_F(StoreProvidersTest, PreloadedContactsAreCachedCleanAndCachedOnesKeepTheirObject) {
  auto& contacts = ContactsDbProvider::instance();
  // These two go straight into the table, so the cache does not know them before the preload.
  for (const char* name : {"alice", "bob"}) {
    const QString contactGuid = QStringLiteral("0:{%1}").arg(QLatin1String(name));
    const auto stored = contact(contactGuid, ContactType::private_, QLatin1String(name));
    SqlRow columns{{QStringLiteral("guid"), sqlText(contactGuid)},
                   {QStringLiteral("contactType"), sqlInt(2)}};
    ASSERT_TRUE(*runTask(db->insertOrUpdate(columns, contactGuid, QStringLiteral("contacts"),
                                            toJsonText(stored->toJson()))));
  }
  // Encrypted with a different key, so the row exists but this account cannot decrypt it.
  const auto foreign = test::testCrypto(9).encryptFromString(QStringLiteral("{}"));
  db->database()->execute(QStringLiteral("INSERT INTO contacts (guid, data) VALUES (?, ?)"),
                          {sqlText(QStringLiteral("0:{other-key}")), sqlBlob(foreign)});
  // Saved through the provider, so the cache already holds this object when the preload asks for
  // the same GUID.
  const auto carol =
      contact(QStringLiteral("0:{carol}"), ContactType::private_, QStringLiteral("carol"));
  ASSERT_TRUE(contacts.saveContact(carol));

  // The list mixes the cases a batch can meet: stored contacts, a cached one, an undecryptable
  // row, a GUID without a row and a repeated GUID. The call is synchronous, so its result can be
  // checked right after it.
  contacts.preloadContacts({QStringLiteral("0:{alice}"), QStringLiteral("0:{bob}"),
                            QStringLiteral("0:{carol}"), QStringLiteral("0:{other-key}"),
                            QStringLiteral("0:{nobody}"), QStringLiteral("0:{alice}")});
  // Read from the cache from here on: the rows may go.
  db->database()->execute(QStringLiteral("DELETE FROM contacts"));
  for (const char* name : {"alice", "bob"}) {
    // The cache hands out its general object type. The cast is valid because this provider's cache
    // holds contacts.
    const auto cached = std::static_pointer_cast<Contact>(
        contacts.cache().loadItemSync(QStringLiteral("0:{%1}").arg(QLatin1String(name))));
    ASSERT_TRUE(cached) << name;
    EXPECT_EQ(cached->currentNickname(), QLatin1String(name));
  }
  // Compares the pointers: a second object for the same contact would split later changes between
  // two copies.
  EXPECT_EQ(contacts.cache().loadItemSync(QStringLiteral("0:{carol}")), carol);
  EXPECT_FALSE(contacts.cache().keys().contains(QStringLiteral("0:{other-key}")));
  EXPECT_FALSE(contacts.cache().keys().contains(QStringLiteral("0:{nobody}")));
  // Carol may still wait to be written, so a look at the dirty flag alone would not do. What
  // counts is that the preloaded contact is not among the unsaved ones, as it came unchanged from
  // the table.
  EXPECT_FALSE(contacts.hasDirtyObjects() &&
               contacts.unsavedKeys().contains(QStringLiteral("0:{alice}")));
}

TEST_F(StoreProvidersTest, BlobsAreReadOnceAndNotifyWhenAsked) {
  auto& blobs = BlobDbProvider::instance();
  // Encrypted with the account's own key, as the provider expects. The second blob below uses a
  // foreign key and must fail to load.
  const auto encrypted = db->encryptDatabaseRepresentation(QStringLiteral("png-bytes"));
  ASSERT_TRUE(encrypted);
  db->database()->execute(QStringLiteral("INSERT INTO blobs (guid, data) VALUES (?, ?)"),
                          {sqlText(QStringLiteral("b1")), sqlBlob(*encrypted)});
  const auto foreign = test::testCrypto(9).encryptFromString(QStringLiteral("other key"));
  db->database()->execute(QStringLiteral("INSERT INTO blobs (guid, data) VALUES (?, ?)"),
                          {sqlText(QStringLiteral("b2")), sqlBlob(foreign)});
  int notifications = 0;
  // Ends with the case: the provider outlives this frame.
  ChangeSubscription listening(&blobs);
  listening.listen([&] { ++notifications; });

  // With false the load stays silent. The later calls leave the argument out and do notify.
  EXPECT_EQ(*runTask(blobs.loadBlob(QStringLiteral("b1"), false)), QByteArray("png-bytes"));
  EXPECT_EQ(notifications, 0);
  // With the row gone, the second load can succeed only from the cache.
  db->database()->execute(QStringLiteral("DELETE FROM blobs WHERE guid = 'b1'"));
  test::LogCapture logs;
  EXPECT_EQ(*runTask(blobs.loadBlob(QStringLiteral("b1"))), QByteArray("png-bytes"));
  EXPECT_EQ(notifications, 1);
  EXPECT_TRUE(logs.contains(QStringLiteral("_notifyListeners: Loaded blob b1")));

  // A blob that does not exist gives an empty result but still notifies, so a listener learns that
  // the load has ended.
  EXPECT_FALSE(*runTask(blobs.loadBlob(QStringLiteral("none"))));
  EXPECT_EQ(notifications, 2);
  EXPECT_FALSE(*runTask(blobs.loadBlob(QStringLiteral("b2"))));
  // Failed loads leave nothing in the cache: b1 is there, while the unknown and the undecryptable
  // blob are not.
  EXPECT_TRUE(blobs.cache().keys().contains(QStringLiteral("b1")));
  EXPECT_FALSE(blobs.cache().keys().contains(QStringLiteral("none")));
  EXPECT_FALSE(blobs.cache().keys().contains(QStringLiteral("b2")));
}

}  // namespace
}  // namespace mervo::contacts_files_providers_test
