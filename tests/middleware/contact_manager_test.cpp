// The contact cache over a real store: rebuild and its guard, the company refresh rule, the
// filters and the search, the single write path with its index writes and flags, the actions,
// and what an account switch leaves of the previous account.
#include "middleware/contact_manager.h"

#include "cache/dynamic_cache.h"
#include "database/providers/contacts_db_provider.h"
#include "functions/async.h"
#include "functions/name_directory.h"
#include "middleware/contact_fixture.h"
#include "model/chat_message.h"
#include "model/company_info.h"
#include "model/identity_services.h"
#include "model/model_services.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"

#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent>

namespace mervo::contact_manager_test {
namespace {

using test::runTask;
using test::runVoidTask;

class ContactManagerTest : public test::ContactManagerFixture {};

TEST_F(ContactManagerTest, FiltersAndSearch) {
  storedContact("Zoe", {.companyIndexGuid = "c1", .contactType = ContactType::company});
  storedContact("Carl",
                {.companyIndexGuid = "c2", .contactType = ContactType::company, .deleted = true});
  storedContact("Anna", {.accountId = "ANNA0001", .statusMessage = QStringLiteral("On holiday")});
  storedContact("Bert", {.accountId = "bert0002", .deleted = true});
  storedContact("Gone", {.accountId = "--------"});
  storedContact("Dora", {.blocked = true, .deleted = true});
  storedContact("Eve", {.blocked = true});
  storedContact("System", {.accountId = "SYSTEM01"});
  auto system = std::make_shared<Contact>(QString::fromLatin1(ContactManager::kSystemContactGuid),
                                          ContactFields{.accountId = "SYSTEMAC",
                                                        .firstname = QStringLiteral("Mervo"),
                                                        .contactType = ContactType::private_});
  ASSERT_TRUE(ContactsDbProvider::instance().saveContact(system));
  rebuild();

  const QString me = "AAAAAAAA";  // the own account has no first name
  struct Case {
    FilterContactType type;
    std::optional<QString> search;
    QStringList expected;
  };
  const QList<Case> cases{
      {FilterContactType::all, {}, {"Zoe", "Anna", "System", "Mervo", me}},
      {FilterContactType::private_, {}, {"Anna", "System"}},
      {FilterContactType::company, {}, {"Zoe"}},
      {FilterContactType::deleted, {}, {"Bert", "Gone"}},
      {FilterContactType::blocked, {}, {"Dora", "Eve"}},
      // Upper-cased needle against upper-cased fields.
      {FilterContactType::all, QStringLiteral("ann"), {"Anna"}},
      {FilterContactType::all, QStringLiteral("HOLIDAY"), {"Anna"}},
      {FilterContactType::all, QString(), {"Zoe", "Anna", "System", "Mervo", me}},
      {FilterContactType::deleted, QStringLiteral("0002"), {"Bert"}},
      {FilterContactType::all, QStringLiteral("nothing"), {}},
      {static_cast<FilterContactType>(17), {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names(manager().filteredContacts(c.type, c.search)), c.expected)
        << enumName(c.type).toStdString() << " " << c.search.value_or("-").toStdString();
  }
  // The needle is upper-cased, the account ID is not: an ID stored in lower case is never found
  // through itself, one in capitals is found whatever the case of the search.
  EXPECT_TRUE(manager().filteredContacts(FilterContactType::deleted, "bert0002").empty());
  EXPECT_EQ(names(manager().filteredContacts(FilterContactType::private_, "anna0001")),
            QStringList{"Anna"});
  EXPECT_TRUE(manager().hasDeletedContacts);
  EXPECT_TRUE(manager().hasBlockedContacts);
  EXPECT_TRUE(manager().getContactFromMemoryMap(system->guid()));
  EXPECT_TRUE(ContactManager::isSystemContact(QString()));
}

TEST_F(ContactManagerTest, RebuildKeepsTheOwnAccountAndItsGuard) {
  rebuild(true);
  ASSERT_EQ(manager().privateContacts().size(), 1u);
  EXPECT_EQ(manager().privateContacts().front(), AccountManager::instance().currentAccount());
  EXPECT_EQ(notifications, 2);

  // A rebuild requested while one waits returns at once and notifies nothing.
  company->gate.close();
  test::PendingTask<bool> first([]() -> QCoro::Task<bool> {
    co_await ContactManager::instance().refreshContactsMemoryMap(true);
    co_return true;
  }());
  ASSERT_TRUE(test::waitUntil([this] { return company->gate.waiting() == 1; }));
  notifications = 0;
  EXPECT_TRUE(runVoidTask(manager().refreshContactsMemoryMap(true)));
  EXPECT_EQ(notifications, 0);
  company->gate.open();
  ASSERT_TRUE(first.wait());
  EXPECT_EQ(notifications, 1);
  EXPECT_FALSE(manager().isRefreshingContactsMap);
}

// What a screen shows before the first rebuild joins the maps at once: each stored contact in
// the map of its type, as the rebuild would put it, and without notifying. Untyped or unknown
// ones stay out, and a contact already in a map stays the object it is.
TEST_F(ContactManagerTest, StoredContactsJoinTheMapsBeforeTheFirstRebuild) {
  const auto anna = storedContact("Anna");
  const auto zoe =
      storedContact("Zoe", {.companyIndexGuid = "c1", .contactType = ContactType::company});
  auto untyped = makeContact("Ute");
  untyped->setContactType(ContactType::unspecified);
  ASSERT_TRUE(ContactsDbProvider::instance().saveContact(untyped));
  const auto gone = storedContact("Gone", {.accountId = "--------"});
  EXPECT_FALSE(manager().getContactFromMemoryMap(anna->guid()));

  manager().addStoredContactsToMemoryMaps(
      {anna->guid(), zoe->guid(), untyped->guid(), gone->guid(), QStringLiteral("0:{unknown}")});
  EXPECT_EQ(manager().privateContactWithGuid(anna->guid()), anna);
  EXPECT_EQ(manager().companyContactWithGuid(zoe->guid()), zoe);
  EXPECT_FALSE(manager().getContactFromMemoryMap(untyped->guid()));
  ASSERT_TRUE(manager().getContactFromMemoryMap(gone->guid()));
  EXPECT_TRUE(manager().getContactFromMemoryMap(gone->guid())->deleted());
  EXPECT_TRUE(manager().hasDeletedContacts);
  EXPECT_EQ(notifications, 0);

  rebuild();
  const auto rebuilt = manager().getContactFromMemoryMap(anna->guid());
  ASSERT_TRUE(rebuilt);
  manager().addStoredContactsToMemoryMaps({anna->guid()});
  EXPECT_EQ(manager().getContactFromMemoryMap(anna->guid()), rebuilt);
  EXPECT_EQ(names(manager().privateContacts()), (QStringList{"Anna", "Gone", "AAAAAAAA"}));
}

// The rebuild reads the stored contacts in workers: a contact written meanwhile may be missing
// from its rows, or have its old type there. What the maps got meanwhile stays as they had it.
TEST_F(ContactManagerTest, ContactsWrittenWhileARebuildReadsKeepTheirPlaceInTheMaps) {
  const auto bert = storedContact("Bert");
  const auto zoe =
      storedContact("Zoe", {.companyIndexGuid = "c1", .contactType = ContactType::company});
  rebuild();
  // As at a start: the rows are read from the store, not from the cache's last query.
  ASSERT_TRUE(runTask(ContactsDbProvider::instance().cache().syncCache()));
  ContactsDbProvider::instance().cache().reset();
  // Every worker is held until the writes are done, so that the read is still under way.
  QThreadPool& pool = workerPool();
  const int workers = pool.maxThreadCount();
  // Shared with the workers: one may still be inside its release when this case has ended.
  auto holding = std::make_shared<QSemaphore>();
  auto released = std::make_shared<QSemaphore>();
  // Through QtConcurrent, whose hand-over to the worker the thread checker is told of.
  for (int i = 0; i < workers; ++i) {
    (void)QtConcurrent::run(&pool, [holding, released] {
      holding->release();
      released->acquire();
    });
  }
  holding->acquire(workers);
  test::PendingTask<bool> rebuilding([]() -> QCoro::Task<bool> {
    co_await ContactManager::instance().refreshContactsMemoryMap(false);
    co_return true;
  }());
  const bool inFlight = !rebuilding.done();
  // A new contact, and a private one that became a company contact.
  const auto anna = makeContact("Anna");
  const auto writtenAnna = runTask(manager().updateLocalContactEntry(anna, false));
  auto retyped = std::make_shared<Contact>(bert->guid(),
                                           ContactFields{.accountId = bert->accountId(),
                                                         .profileKey = QByteArray(32, 'k'),
                                                         .firstname = QStringLiteral("Bert"),
                                                         .companyIndexGuid = QStringLiteral("c2"),
                                                         .contactType = ContactType::company});
  const auto writtenBert = runTask(manager().updateLocalContactEntry(retyped, false));
  released->release(workers);
  ASSERT_TRUE(inFlight);
  ASSERT_TRUE(writtenAnna && *writtenAnna);
  ASSERT_TRUE(writtenBert && *writtenBert);
  ASSERT_TRUE(rebuilding.wait());

  const auto annaInMap = manager().privateContactWithGuid(anna->guid());
  ASSERT_TRUE(annaInMap);
  EXPECT_EQ(annaInMap->firstname(), "Anna");
  EXPECT_FALSE(manager().privateContactWithGuid(bert->guid()));
  ASSERT_TRUE(manager().companyContactWithGuid(bert->guid()));
  EXPECT_EQ(manager().companyContactWithGuid(bert->guid())->contactType(), ContactType::company);
  EXPECT_EQ(manager().companyContactWithGuid(zoe->guid())->firstname(), "Zoe");
  // The store's kept lists by type follow the change: a later rebuild finds the same.
  rebuild();
  EXPECT_TRUE(manager().privateContactWithGuid(anna->guid()));
  EXPECT_TRUE(manager().companyContactWithGuid(bert->guid()));
  EXPECT_FALSE(manager().privateContactWithGuid(bert->guid()));
  // And a change of type with no rebuild under way, the lists kept from the last one.
  auto leaving =
      std::make_shared<Contact>(zoe->guid(), ContactFields{.accountId = zoe->accountId(),
                                                           .profileKey = QByteArray(32, 'k'),
                                                           .firstname = QStringLiteral("Zoe"),
                                                           .contactType = ContactType::private_});
  ASSERT_TRUE(*runTask(manager().updateLocalContactEntry(leaving, false)));
  rebuild();
  EXPECT_TRUE(manager().privateContactWithGuid(zoe->guid()));
  EXPECT_FALSE(manager().companyContactWithGuid(zoe->guid()));
}

// The tests replace the manager while a rebuild waits for the directory: the rebuild resumes
// into nothing of the manager it started for.
TEST_F(ContactManagerTest, ARebuildOutlivingItsManagerTouchesNothing) {
  storedContact("Zoe", {.companyIndexGuid = "c1", .contactType = ContactType::company});
  company->gate.close();
  test::PendingTask<bool> first([]() -> QCoro::Task<bool> {
    co_await ContactManager::instance().refreshContactsMemoryMap(true);
    co_return true;
  }());
  ASSERT_TRUE(test::waitUntil([this] { return company->gate.waiting() == 1; }));
  ContactManager::resetForTests();
  company->gate.open();
  ASSERT_TRUE(first.wait());
  EXPECT_TRUE(manager().companyContacts().empty());
  EXPECT_FALSE(manager().isRefreshingContactsMap);
}

TEST_F(ContactManagerTest, CompanyDirectoryIsRefreshedHourlyOrWhenEmpty) {
  test::FakeClock clock(DateTime::utc(2026, 5, 1, 12).microsecondsSinceEpoch());
  const QString key = QString::fromLatin1(ContactManager::kLastCompanySyncDate);

  rebuild();  // never synced: the hour is up
  EXPECT_EQ(company->refreshes, QList<bool>{true});
  EXPECT_EQ(PreferencesManager::instance().getInt(key), clock.nowMsSinceEpoch());

  clock.advance(std::chrono::minutes(30));
  rebuild();  // within the hour, but the directory is empty
  EXPECT_EQ(company->refreshes, (QList<bool>{true, false}));
  EXPECT_EQ(PreferencesManager::instance().getInt(key), clock.nowMsSinceEpoch() - 30 * 60 * 1000);

  storedContact("Zoe", {.companyIndexGuid = "c1", .contactType = ContactType::company});
  rebuild();  // within the hour and loaded: no refresh
  EXPECT_EQ(company->refreshes.size(), 2);
  EXPECT_EQ(names(manager().companyContacts()), QStringList{"Zoe"});

  clock.advance(std::chrono::minutes(31));
  rebuild();
  EXPECT_EQ(company->refreshes, (QList<bool>{true, false, true}));
}

TEST_F(ContactManagerTest, UpdateLocalContactEntryMergesEverythingAndWritesTheIndex) {
  auto stored = storedContact(
      "Anna",
      {.phone = "+4911",
       .cieGuid = "5001:{old}",
       .localInfo = std::make_shared<LocalContactInfo>(LocalContactInfo{.nickname = "Annie"})});
  rebuild();
  // The given contact has no phone and no local info: both are cleared.
  auto given = std::make_shared<Contact>(stored->guid(),
                                         ContactFields{.accountId = stored->accountId(),
                                                       .lastname = QStringLiteral("Berg"),
                                                       .contactType = ContactType::private_});
  notifications = 0;
  ASSERT_TRUE(*runTask(manager().updateLocalContactEntry(given, true)));
  const auto now = loaded(stored->guid());
  // Merged into the shared stored object, the one the map holds.
  EXPECT_EQ(now, manager().privateContactWithGuid(stored->guid()));
  EXPECT_FALSE(now->phone());
  EXPECT_FALSE(now->firstname());
  EXPECT_EQ(now->lastname(), "Berg");
  EXPECT_FALSE(now->localNickname());
  EXPECT_TRUE(now->cieGuid()->startsWith("5001:"));
  EXPECT_EQ(index->written, QStringList{"update " + stored->guid() + " " + *now->cieGuid()});
  EXPECT_EQ(notifications, 1);
  EXPECT_TRUE(manager().cIes().empty());  // the mirror holds nothing yet, so it stays empty

  // A new contact gets an entry GUID of the private-index kind; a deleted one has its entry
  // removed instead.
  index->written.clear();
  auto fresh = makeContact("Ben", {.deleted = true});
  ASSERT_TRUE(*runTask(manager().updateLocalContactEntry(fresh, true)));
  ASSERT_TRUE(fresh->cieGuid());
  EXPECT_TRUE(fresh->cieGuid()->startsWith("5001:"));
  EXPECT_EQ(index->written, QStringList{"delete " + *fresh->cieGuid()});
  EXPECT_TRUE(manager().hasDeletedContacts);

  // Index failures leave the result true.
  index->writable = false;
  test::LogCapture logs;
  ASSERT_TRUE(*runTask(manager().updateLocalContactEntry(makeContact("Cleo"), true)));
  EXPECT_EQ(logs.count(LogLevel::Warning, "updateLocalContactEntry: Could not save in PIE!"), 1);
  EXPECT_EQ(logs.count(LogLevel::Warning, "updateCie: Could not save on server!"), 1);
}

// A contact new to the cache is on disk when the call returns; an edit of a stored one waits
// for the write-back.
TEST_F(ContactManagerTest, ANewContactIsWrittenAtOnceAndAnEditWaitsForTheWriteBack) {
  auto fresh = makeContact("Dora");
  ASSERT_TRUE(*runTask(manager().updateLocalContactEntry(fresh, false)));
  DynamicCache& cache = ContactsDbProvider::instance().cache();
  ASSERT_TRUE(cache.item(fresh->guid()));
  EXPECT_FALSE(cache.item(fresh->guid())->isDirty());
  auto edit =
      std::make_shared<Contact>(fresh->guid(), ContactFields{.accountId = fresh->accountId(),
                                                             .lastname = QStringLiteral("Diaz"),
                                                             .contactType = ContactType::private_});
  ASSERT_TRUE(*runTask(manager().updateLocalContactEntry(edit, false)));
  EXPECT_TRUE(cache.item(fresh->guid())->isDirty());
}

TEST_F(ContactManagerTest, CompanyContactWithUnchangedLocalInfoSkipsTheIndex) {
  const QByteArray picture("\x89PNG\x01", 5);
  auto stored =
      storedContact("Zoe", {.companyIndexGuid = "c1",
                            .contactType = ContactType::company,
                            .localInfo = std::make_shared<LocalContactInfo>(LocalContactInfo{
                                .profileImage = picture, .nickname = "Z", .notes = "n"})});
  auto same = Contact::fromJson(stored->toJson());
  same->setFirstname(QStringLiteral("Zoé"));
  ASSERT_TRUE(*runTask(manager().updateLocalContactEntry(same, true)));
  EXPECT_TRUE(index->written.isEmpty());
  EXPECT_EQ(loaded(stored->guid())->firstname(), "Zoé");
  EXPECT_TRUE(manager().companyContactWithGuid(stored->guid()));

  auto changed = Contact::fromJson(stored->toJson());
  QByteArray other = picture;
  other[4] = '\x02';
  changed->setLocalProfileImage(other);
  ASSERT_TRUE(*runTask(manager().updateLocalContactEntry(changed, true)));
  EXPECT_EQ(index->written.size(), 1);
}

TEST_F(ContactManagerTest, StoreMovesContactsBetweenMapsAndFillsAFilledMirror) {
  auto contact = storedContact("Anna");
  rebuild();
  ASSERT_TRUE(manager().privateContactWithGuid(contact->guid()));

  ContactIndexEntryFields fields;
  fields.accountGuid = QStringLiteral("0:{someone}");
  index->entries << std::make_shared<ContactIndexEntry>(QStringLiteral("5001:{e1}"), fields);
  ASSERT_TRUE(runVoidTask(manager().refreshCieMemoryList()));
  ASSERT_EQ(manager().cIes().size(), 1u);

  auto asCompany = Contact::fromJson(contact->toJson());
  asCompany->setContactType(ContactType::company);
  asCompany->setCompanyIndexGuid(QStringLiteral("c9"));
  ASSERT_TRUE(*runTask(manager().updateLocalContactEntry(asCompany, false)));
  EXPECT_FALSE(manager().privateContactWithGuid(contact->guid()));
  EXPECT_EQ(manager().companyContactWithGuid(contact->guid()), loaded(contact->guid()));
  EXPECT_EQ(manager().cIes().size(), 2u);
  ASSERT_TRUE(manager().getCieForContactGuid(contact->guid()));

  // Without the map flag neither map changes.
  auto other = makeContact("Olga");
  ASSERT_TRUE(*runTask(manager().updateLocalContactEntry(other, false, true, false)));
  EXPECT_FALSE(manager().getContactFromMemoryMap(other->guid()));
}

TEST_F(ContactManagerTest, RefusedSaveTouchesNothing) {
  auto company = std::make_shared<CompanyInfo>(QStringLiteral("co"));
  company->setName(QStringLiteral("Acme"));
  AccountManager::instance().currentAccount()->setCompanyInfo(company);
  auto contact = makeContact("Acme", {.nickname = QStringLiteral("Acme")});
  test::LogCapture logs;
  EXPECT_FALSE(*runTask(manager().updateLocalContactEntry(contact, true)));
  EXPECT_EQ(logs.count(LogLevel::Warning,
                       "updateLocalContactEntry: Could not save contact data locally!"),
            1);
  EXPECT_FALSE(manager().getContactFromMemoryMap(contact->guid()));
  EXPECT_TRUE(index->written.isEmpty());
  EXPECT_EQ(notifications, 0);
}

TEST_F(ContactManagerTest, BlockedFlagIsRecomputedWhenAStoredCopyChanges) {
  auto blocked = storedContact("Eve", {.blocked = true});
  rebuild();
  ASSERT_TRUE(manager().hasBlockedContacts);
  // A separate copy, so that the stored copy still remembers the old flag.
  auto copy = Contact::fromJson(blocked->toJson());
  copy->setBlocked(false);
  ASSERT_TRUE(*runTask(manager().updateLocalContactEntry(copy, false)));
  EXPECT_FALSE(manager().hasBlockedContacts);

  // Unblocking changes the shared stored object before the store: the flag still goes.
  ASSERT_TRUE(runVoidTask(manager().blockUser(blocked->guid())));
  EXPECT_TRUE(manager().hasBlockedContacts);
  ASSERT_TRUE(runVoidTask(manager().unblockUser(blocked->guid())));
  EXPECT_FALSE(manager().hasBlockedContacts);
}

TEST_F(ContactManagerTest, MuteAndBlockActions) {
  auto anna = storedContact("Anna", {.muteEndDate = DateTime::utc(2030, 1, 1)});
  rebuild();

  ASSERT_TRUE(runVoidTask(manager().muteUser(anna->guid(), false)));
  EXPECT_FALSE(loaded(anna->guid())->muteEndDate());
  ASSERT_TRUE(runVoidTask(manager().muteUser(anna->guid(), true)));
  EXPECT_TRUE(loaded(anna->guid())->isMutedPermanently());
  ASSERT_TRUE(runVoidTask(manager().unmuteUser(anna->guid())));
  EXPECT_FALSE(loaded(anna->guid())->muteEndDate());
  ASSERT_TRUE(runVoidTask(manager().blockUser(anna->guid())));
  EXPECT_TRUE(loaded(anna->guid())->blocked());
  EXPECT_TRUE(manager().hasBlockedContacts);
  const QString unknown = QStringLiteral("0:{unknown}");
  ASSERT_TRUE(runVoidTask(manager().blockUser(unknown)));
  ASSERT_TRUE(runVoidTask(manager().unblockUser(unknown)));
  ASSERT_TRUE(runVoidTask(manager().muteUser(unknown, true)));
  ASSERT_TRUE(runVoidTask(manager().unblockUser(anna->guid())));
  EXPECT_FALSE(loaded(unknown));
  ASSERT_TRUE(test::waitUntil([this] { return queue->queued.size() == 7; }));
  EXPECT_EQ(queue->queued,
            (QStringList{"mute " + anna->guid(), "mute " + anna->guid() + " permanent",
                         "unmute " + anna->guid(), "block " + anna->guid(), "block " + unknown,
                         "unblock " + unknown, "unblock " + anna->guid()}));
  EXPECT_EQ(queue->muteEnds.first(), std::nullopt);
  // Each of the five stores wrote the index entry.
  EXPECT_EQ(index->written.size(), 5);
}

TEST_F(ContactManagerTest, DeleteRestoreAndConfirm) {
  storedContact("Anna", {.cieGuid = "5001:{anna}"});
  rebuild();
  // The rebuild's objects are the shared ones from here on.
  const auto anna = manager().privateContacts().front();
  ASSERT_TRUE(runVoidTask(manager().deleteContact(anna->guid())));
  EXPECT_TRUE(loaded(anna->guid())->deleted());
  EXPECT_TRUE(manager().hasDeletedContacts);
  EXPECT_EQ(index->written, QStringList{"delete 5001:{anna}"});

  notifications = 0;
  ASSERT_TRUE(runVoidTask(manager().deleteContact(anna->guid())));  // already deleted
  EXPECT_EQ(notifications, 0);
  EXPECT_EQ(index->written.size(), 1);

  ASSERT_TRUE(runVoidTask(manager().restoreContact(anna->guid())));
  EXPECT_FALSE(loaded(anna->guid())->deleted());
  EXPECT_FALSE(manager().hasDeletedContacts);
  EXPECT_EQ(index->written.last(), "update " + anna->guid() + " 5001:{anna}");
  ASSERT_TRUE(runVoidTask(manager().restoreContact(anna->guid())));  // not deleted
  EXPECT_EQ(index->written.size(), 2);

  // Confirming: a verified, confirmed contact is left alone; any other is stored, and its entry
  // waits with the held uploads instead of going up before the confirmation returns (a send
  // confirms its partner each time).
  anna->setTrustStatus(TrustStatus::verified);
  anna->setContactStatus(ConfirmationStatus::confirmed);
  ASSERT_TRUE(runVoidTask(manager().confirmContactWithGuid(anna->guid())));
  EXPECT_FALSE(manager().pendingIndexUploads().contains(anna->guid()));
  anna->setTrustStatus(TrustStatus::messageExchanged);
  ASSERT_TRUE(runVoidTask(manager().confirmContactWithGuid(anna->guid())));
  EXPECT_TRUE(manager().pendingIndexUploads().contains(anna->guid()));
  anna->setTrustStatus(TrustStatus::untrusted);
  anna->setContactStatus(ConfirmationStatus::waiting);
  ASSERT_TRUE(runVoidTask(manager().confirmContactWithGuid(anna->guid())));
  EXPECT_EQ(loaded(anna->guid())->trustStatus(), TrustStatus::messageExchanged);
  EXPECT_EQ(loaded(anna->guid())->contactStatus(), ConfirmationStatus::confirmed);
  EXPECT_EQ(index->written.size(), 2);
  // Both confirmations go up once, in the last state.
  ASSERT_TRUE(*runTask(manager().uploadPendingIndexEntries()));
  EXPECT_EQ(index->written.size(), 3);
  EXPECT_EQ(index->written.last(), "update " + anna->guid() + " 5001:{anna}");

  // A removed directory entry: deleted, kept in the company map, no index write.
  auto zoe = storedContact("Zoe", {.companyIndexGuid = "c1", .contactType = ContactType::company});
  rebuild();
  ASSERT_TRUE(runVoidTask(manager().deleteContactWithCompanyIndexGuid("c1")));
  EXPECT_TRUE(loaded(zoe->guid())->deleted());
  EXPECT_TRUE(manager().companyContactWithGuid(zoe->guid()));
  EXPECT_TRUE(manager().filteredContacts(FilterContactType::company).empty());
  EXPECT_EQ(index->written.size(), 3);
}

TEST_F(ContactManagerTest, AccountSwitchLeavesNothingOfThePreviousAccount) {
  auto anna = storedContact("Anna", {.blocked = true});
  rebuild();
  ContactIndexEntryFields fields;
  fields.accountGuid = anna->guid();
  index->entries << std::make_shared<ContactIndexEntry>(QStringLiteral("5001:{e1}"), fields);
  ASSERT_TRUE(runVoidTask(manager().refreshCieMemoryList()));
  auto message = std::make_shared<ChatMessage>(QStringLiteral("chat"), QStringLiteral("m"),
                                               ChatMessageType::regularMessage);
  ASSERT_TRUE(runVoidTask(manager().collectContactForUpdate(anna, message, true)));
  ASSERT_FALSE(manager().collectedContacts().empty());

  // A rebuild and a blocked-list refresh for A wait while the account becomes B.
  company->gate.close();
  users->gate.close();
  users->blocked = QStringList{};
  test::PendingTask<bool> rebuilding([]() -> QCoro::Task<bool> {
    co_await ContactManager::instance().refreshContactsMemoryMap(true);
    co_return true;
  }());
  test::PendingTask<bool> blockedList([]() -> QCoro::Task<bool> {
    co_await ContactManager::instance().refreshBlockedUserList();
    co_return true;
  }());
  ASSERT_TRUE(test::waitUntil([this] { return company->gate.waiting() == 1; }));
  ASSERT_TRUE(switchTo(accountB));

  EXPECT_FALSE(manager().getContactFromMemoryMap(anna->guid()));
  EXPECT_TRUE(manager().privateContacts().empty());
  EXPECT_TRUE(manager().cIes().empty());
  EXPECT_TRUE(manager().collectedContacts().empty());
  EXPECT_FALSE(manager().hasBlockedContacts);
  EXPECT_FALSE(manager().isRefreshingContactsMap);

  company->gate.open();
  users->gate.open();
  ASSERT_TRUE(rebuilding.wait());
  ASSERT_TRUE(blockedList.wait());
  EXPECT_FALSE(loaded(anna->guid()));  // nothing of A reached B's table
  EXPECT_TRUE(manager().privateContacts().empty());
  EXPECT_FALSE(manager().isRefreshingContactsMap);

  // The next rebuild describes B.
  company->gate.open();
  rebuild();
  ASSERT_EQ(manager().privateContacts().size(), 1u);
  EXPECT_EQ(manager().privateContacts().front()->guid(), accountB);
  EXPECT_TRUE(NameDirectory::instance().contactFromMemoryMap(accountB));
  EXPECT_FALSE(services::contactFromMemoryMap(anna->guid()));
}

TEST_F(ContactManagerTest, LookupByAccountIdAndTheInstalledDirectories) {
  auto anna = storedContact("Anna", {.accountId = "ANNA0001"});
  const auto guidOf = [](const std::shared_ptr<Contact>& contact) {
    return contact ? contact->guid() : QString();
  };
  // From the table, then from the maps.
  EXPECT_EQ(guidOf(*runTask(manager().contactWithAccountId("ANNA0001"))), anna->guid());
  rebuild();
  anna = manager().privateContactWithGuid(anna->guid());
  EXPECT_EQ(*runTask(manager().contactWithAccountId("ANNA0001")), anna);
  EXPECT_FALSE(*runTask(manager().contactWithAccountId("NOBODY00")));
  EXPECT_FALSE(*runTask(manager().contactWithAccountId(QString())));

  EXPECT_EQ(services::contactFromMemoryMap(anna->guid()), anna);
  EXPECT_EQ(NameDirectory::instance().contactFromMemoryMap(anna->guid())->firstname, "Anna");
  EXPECT_EQ(identityServices().directory->privateContacts().size(), 2u);
}

}  // namespace
}  // namespace mervo::contact_manager_test
