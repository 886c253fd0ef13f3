// The private contact index service against the local backend: GetAll scripted with entries
// encrypted to the signed-in account, Delete and Update read from the request journal.
#include "api/private_index_service.h"
#include "api/grpc/private_index_service_client.h"
#include "api/service_fixture.h"
#include "model/account.h"
#include "model/contact.h"
#include "model/contact_index_entry.h"
#include "model/pb_time.h"
#include "security/rsa_crypto.h"
#include "support/contact_search_result.h"
#include "support/fake_model_services.h"
#include "support/rsa_pool.h"

#include <QCoreApplication>

namespace mervo::private_index_service_test {
namespace {

using namespace std::chrono_literals;
using backend::Answer;

// These are full gRPC method paths. The same string scripts an answer in the backend and later
// picks the matching calls out of its journal, so a typo would leave a call without its scripted
// answer.
const std::string kGet = "/net.mervo.pb.PrivateIndexService/GetPrivateIndexEntries";
const std::string kGetAll = "/net.mervo.pb.PrivateIndexService/GetAllPrivateIndexEntries";
const std::string kUpdate = "/net.mervo.pb.PrivateIndexService/UpdatePrivateIndexEntries";
const std::string kDelete = "/net.mervo.pb.PrivateIndexService/DeletePrivateIndexEntries";

// The letter is repeated eight times to fill the first group: account('a') is
// "0:{aaaaaaaa-0000-4000-8000-000000000000}". The letters a to f keep the guid hexadecimal.
QString account(char letter) {
  return QStringLiteral("0:{%1-0000-4000-8000-000000000000}").arg(QString(8, QLatin1Char(letter)));
}
// Seven letters and one digit fill the first group: entryGuid('b', 2) starts with
// "5001:{bbbbbbb2-". The number must stay a single digit, or the group grows past eight
// characters.
QString entryGuid(char letter, int number) {
  return QStringLiteral("5001:{%1%2-0000-4000-8000-000000000000}")
      .arg(QString(7, QLatin1Char(letter)))
      .arg(number);
}
// Days fall in January 2024, so between two entries the larger number is the newer one.
DateTime at(int day) {
  return DateTime::utc(2024, 1, day);
}

// The contact manager: which accounts the server knows, and what was stored.
class FakeIndexContacts : public IndexContactManager {
 public:
  // The source is borrowed, not owned: it belongs to the fake model services, which must outlive
  // every use of this manager.
  explicit FakeIndexContacts(test::FakeContactSource* contacts) : _contacts(contacts) {}
  // true: the server knows the account; false: it is gone; missing: no answer.
  std::map<QString, bool> known;
  // One row per store call, with the contact's values copied at that moment. The contact object is
  // shared and may change later, so a pointer to it would not show what was stored.
  struct Stored {
    QString guid;
    bool storeInIndex, notify, updateMap;
    QString accountId;
    bool deleted;
    std::optional<QString> nickname;
    std::optional<QString> cieGuid;
  };
  std::vector<Stored> stored;

  // Maps the three states of `known` to three results: no entry gives a result for no contact,
  // true gives a contact carrying the guid asked for, and false gives a contact with an empty
  // guid.
  QCoro::Task<ContactSearchResult> findContactOnServer(QString guid) override {
    const auto it = known.find(guid);
    if (it == known.end()) co_return test::searchResultFor(nullptr);
    co_return test::searchResultFor(std::make_shared<Contact>(it->second ? guid : QString()));
  }
  QCoro::Task<bool> updateLocalContactEntry(std::shared_ptr<Contact> contact, bool storeInIndex,
                                            bool notify, bool updateMap) override {
    stored.push_back({contact->guid(), storeInIndex, notify, updateMap, contact->accountId(),
                      contact->deleted(), contact->nickname(), contact->cieGuid()});
    // The stored contact also replaces the one in the model's fake database, so a later look-up
    // there sees what was stored.
    _contacts->database[contact->guid()] = contact;
    co_return true;
  }
  // Searches from the back, so with several stores for one guid the latest wins; null means it was
  // never stored. The pointer goes into the vector and becomes invalid when a further store makes
  // it grow.
  const Stored* lastFor(const QString& guid) const {
    for (auto it = stored.rbegin(); it != stored.rend(); ++it) {
      if (it->guid == guid) return &*it;
    }
    return nullptr;
  }

 private:
  test::FakeContactSource* _contacts;
};

// Signs in an account with an RSA pair of its own, so that entries can be encrypted to it and read
// back, and puts the fake contact manager in place of the real one. The service and the manager
// are reached through static instances, hence the resets on both sides of a test.
class PieServiceTest : public test::ServiceTest {
 protected:
  void SetUp() override {
    test::ServiceTest::SetUp();
    model = std::make_unique<test::FakeModelServices>();
    auto rsa = std::make_shared<RsaCrypto>();
    ASSERT_TRUE(test::takePooledRsaPair(*rsa));
    me = model->signIn(QString::fromLatin1(kAccount), rsa);
    // Built after the model, because it keeps a raw pointer to the model's contact source.
    contacts = std::make_shared<FakeIndexContacts>(model->contacts.get());
    IndexContactManager::setInstance(contacts);
    PieService::resetForTests();
    signIn();
  }
  void TearDown() override {
    PieService::resetForTests();
    // The manager is unregistered before the model goes, since it points into the model's
    // contacts.
    IndexContactManager::setInstance(nullptr);
    model.reset();
    test::ServiceTest::TearDown();
  }

  // An entry as the server keeps it, encrypted to the own account.
  pb::PrivateIndexEntry wireEntry(const QString& guid, const QString& accountGuid,
                                  const QString& nickname, std::optional<DateTime> modified,
                                  std::optional<DateTime> deleted = std::nullopt,
                                  bool signedByMe = true) {
    ContactIndexEntryFields fields;
    fields.accountGuid = accountGuid;
    // Characters 3 to 6 follow the "0:{" prefix, so the account of letter b gets "ID-bbbb", the
    // same id the deduplication test gives its local contact.
    fields.accountID = QStringLiteral("ID-") + accountGuid.mid(3, 4);
    fields.mandant = QStringLiteral("default");
    // The key is the signed-in account's own, which lets the service under test decrypt the entry
    // again.
    fields.publicKey = me->rsaPublicKeyXml();
    fields.nickname = nickname;
    const ContactIndexEntry entry(guid, fields);
    // The first value() unwraps the finished task, the second the transfer form itself; either one
    // throws if its part is missing, which fails the test.
    const TransferCie transfer = test::runTask(entry.getTransferCie()).value().value();
    pb::PrivateIndexEntry wire;
    wire.set_guid(guid.toStdString());
    wire.set_data(transfer.data.toStdString());
    // Without a signature the entry still decrypts but does not count as authentic.
    if (signedByMe) wire.set_signature(transfer.signature.toStdString());
    wire.set_key(transfer.key.toStdString());
    wire.set_iv(transfer.iv.toStdString());
    wire.set_checksum("");
    // A missing date leaves the field unset, which is how the tests make an undated or a live
    // entry.
    if (modified) dateTimeToPb(*modified, wire.mutable_date_modified());
    if (deleted) dateTimeToPb(*deleted, wire.mutable_date_deleted());
    return wire;
  }

  // Both read calls share this response type, so one helper serves either path. The answer is used
  // up by one call: a test that reads twice must script twice.
  void scriptIndex(const std::string& path, const std::vector<pb::PrivateIndexEntry>& entries) {
    auto response = std::make_shared<pb::GetPrivateIndexEntriesResponse>();
    response->set_response_status(pb::RESPONSE_STATUS_OK);
    for (const auto& entry : entries) *response->add_private_index_entries() = entry;
    server->scriptOnce(path, Answer::reply(response));
  }

  // Runs the task while the fake clock moves on, so that the pauses between entries pass.
  template <class T>
  std::optional<T> runPaced(QCoro::Task<T> task) {
    auto started = test::start(std::move(task));
    // The limit runs on the real steady clock, not the fake one, so a task that never finishes
    // ends the loop after 20 seconds.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!started->done && std::chrono::steady_clock::now() < deadline) {
      // Each pass moves the fake clock by 10 ms and then lets the event loop run, so timers that
      // became due can resume the task.
      clock->advance(10ms);
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // After a timeout the test is marked failed and the result is empty, so a caller's value()
    // throws instead of carrying on.
    EXPECT_TRUE(started->done);
    return started->value;
  }

  // Writes straight to the fake database, so nothing shows up in `stored`. The returned pointer is
  // the very object in the database: what a test sets on it afterwards is seen there too.
  std::shared_ptr<Contact> localContact(const QString& guid, const QString& accountId,
                                        const QString& nickname) {
    ContactFields fields;
    fields.accountId = accountId;
    fields.nickname = nickname;
    auto contact = std::make_shared<Contact>(guid, fields);
    model->contacts->database[guid] = contact;
    return contact;
  }

  // Works for deletes and updates alike, because a request of the other type yields null and is
  // passed over. Guids are flattened in call order, so the result does not tell how many requests
  // carried them; tests that care count the journal.
  std::vector<std::string> journalGuids(const std::string& path) {
    std::vector<std::string> guids;
    for (const auto& call : server->journal(path)) {
      if (const auto* remove = call.request<pb::DeletePrivateIndexEntriesRequest>()) {
        guids.insert(guids.end(), remove->guids().begin(), remove->guids().end());
      }
      if (const auto* update = call.request<pb::UpdatePrivateIndexEntriesRequest>()) {
        for (const auto& entry : update->private_index_entries()) guids.push_back(entry.guid());
      }
    }
    return guids;
  }

  std::unique_ptr<test::FakeModelServices> model;
  std::shared_ptr<Account> me;
  std::shared_ptr<FakeIndexContacts> contacts;
};

// Of the four entries a is signed, b has an unusable key, c is deleted and d is unsigned. Leaving
// out the deleted gives a and d, so 2; including them gives a, c and d, so 3.
TEST_F(PieServiceTest, ReadsSkipWhatDoesNotReadAndCountTheDeleted) {
  auto broken = wireEntry(entryGuid('b', 1), account('b'), QStringLiteral("Broken"), at(2));
  // Overwriting the encrypted key makes the entry undecryptable while its guid stays readable, so
  // the log can still name it.
  broken.set_key(std::string(256, '\x5a'));
  const auto entries = std::vector<pb::PrivateIndexEntry>{
      wireEntry(entryGuid('a', 1), account('a'), QStringLiteral("Ann"), at(1)),
      broken,
      wireEntry(entryGuid('c', 1), account('c'), QStringLiteral("Cid"), at(3), at(4)),
      wireEntry(entryGuid('d', 1), account('d'), QStringLiteral("Dee"), at(5), std::nullopt, false),
  };
  test::LogCapture log;
  scriptIndex(kGetAll, entries);
  const auto all = runPaced(PieService::instance().getAllPrivateIndexEntries(true)).value();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ(all->entries()[0].first, entryGuid('a', 1));
  EXPECT_EQ(all->entries()[1].first, entryGuid('d', 1));
  EXPECT_TRUE(all->entries()[0].second->isAuthentic());
  EXPECT_FALSE(all->entries()[1].second->isAuthentic());
  // The unreadable entry is in neither number: four arrived, two are returned, one is counted as
  // deleted.
  EXPECT_EQ(log.count(LogLevel::Info,
                      QStringLiteral("getAllPrivateIndexEntries: 2 entries (excluding 1 deleted)")),
            1);
  EXPECT_TRUE(log.contains(entryGuid('b', 1)));

  // The first script was used up by the first read, so the same entries are scripted again.
  scriptIndex(kGetAll, entries);
  const auto withDeleted =
      runPaced(PieService::instance().getAllPrivateIndexEntries(false)).value();
  ASSERT_TRUE(withDeleted);
  EXPECT_EQ(withDeleted->size(), 3u);
  ASSERT_TRUE(withDeleted->find(entryGuid('c', 1)));
  EXPECT_TRUE((*withDeleted->find(entryGuid('c', 1)))->fields().deletionDate);

  // The answer is fixed and holds all four entries although the request names two; the journal
  // check shows that both names were sent.
  scriptIndex(kGet, entries);
  const auto some = runPaced(PieService::instance().getPrivateIndexEntries(
                                 {entryGuid('a', 1), entryGuid('c', 1)}))
                        .value();
  ASSERT_TRUE(some);
  ASSERT_EQ(some->size(), 2);
  EXPECT_EQ(some->at(0)->guid(), entryGuid('a', 1));
  EXPECT_EQ(server->journal(kGet).back().request<pb::GetPrivateIndexEntriesRequest>()->guids_size(),
            2);

  // A refusing status and a failed call both give no result at all, which callers can tell apart
  // from an index without entries.
  server->scriptOnce(kGetAll, Answer::responseStatus(kGetAll, pb::RESPONSE_STATUS_FORBIDDEN));
  EXPECT_FALSE(runPaced(PieService::instance().getAllPrivateIndexEntries(true)).value());
  server->scriptOnce(kGet, Answer::failure(grpc::StatusCode::UNAVAILABLE, "down"));
  EXPECT_FALSE(runPaced(PieService::instance().getPrivateIndexEntries({})).value());
}

TEST_F(PieServiceTest, UpdatesGoInOneRequestAndNothingToSendIsDone) {
  auto withIndex = localContact(account('a'), QStringLiteral("ID-A"), QStringLiteral("Ann"));
  // The entry guid is what makes a contact eligible for upload. The third contact below never gets
  // one.
  withIndex->setCieGuid(entryGuid('a', 1));
  withIndex->setTenant(QStringLiteral("default"));
  test::FakeModelServices::giveRsaKey(*withIndex, *me->rsaCrypto());
  auto second = localContact(account('b'), QStringLiteral("ID-B"), QStringLiteral("Bob"));
  second->setCieGuid(entryGuid('b', 1));
  const auto withoutIndex =
      localContact(account('c'), QStringLiteral("ID-C"), QStringLiteral("Cy"));
  auto& service = PieService::instance();
  server->script(kUpdate, Answer::responseStatus(kUpdate, pb::RESPONSE_STATUS_OK));
  test::LogCapture log;

  // In both busy states the update reports success without sending, even though this contact has
  // an entry to send.
  auto& state = ApplicationState::instance();
  for (const AppState busy : {AppState::couplingDevice, AppState::backupRestore}) {
    state.setApplicationState(busy);
    EXPECT_EQ(runPaced(service.updatePrivateIndexEntries({withIndex})), true);
  }
  state.setApplicationState(AppState::ready);
  // The same empty list gives false without backend access and true with it, so access is checked
  // before the list is found empty.
  services.complete = false;
  EXPECT_EQ(runPaced(service.updatePrivateIndexEntries({})), false);
  services.complete = true;
  EXPECT_EQ(runPaced(service.updatePrivateIndexEntries({})), true);
  EXPECT_EQ(log.count(LogLevel::Info, QStringLiteral("updatePrivateIndexEntries: nothing to do")),
            1);
  // A list that is not empty but holds no contact with an entry guid also counts as done, under a
  // differently worded message.
  EXPECT_EQ(runPaced(service.updatePrivateIndexEntries({withoutIndex})), true);
  EXPECT_EQ(log.count(LogLevel::Info, QStringLiteral("updatePrivateIndexEntries: Nothing to do.")),
            1);
  // Covers all five calls so far: two while busy, two with an empty list and one with an
  // ineligible contact.
  EXPECT_TRUE(server->journal(kUpdate).empty());

  // The ineligible contact stands in the middle: it is dropped without stopping the ones after it,
  // and the other two share one request.
  EXPECT_EQ(runPaced(service.updatePrivateIndexEntries({withIndex, withoutIndex, second})), true);
  const auto updates = server->journal(kUpdate);
  ASSERT_EQ(updates.size(), 1u);
  const auto* request = updates[0].request<pb::UpdatePrivateIndexEntriesRequest>();
  ASSERT_EQ(request->private_index_entries_size(), 2);
  const auto& sent = request->private_index_entries(0);
  EXPECT_EQ(sent.guid(), entryGuid('a', 1).toStdString());
  EXPECT_TRUE(sent.has_checksum());
  EXPECT_EQ(sent.checksum(), "");
  // A modification date without a deletion date marks the uploaded entry as live.
  EXPECT_TRUE(sent.has_date_modified());
  EXPECT_FALSE(sent.has_date_deleted());
  EXPECT_FALSE(sent.signature().empty());
  // What went up reads back as the contact's entry.
  const auto readBack = test::runTask(ContactIndexEntry::fromGrpcPie(sent)).value();
  ASSERT_TRUE(readBack);
  EXPECT_EQ(readBack->fields().accountGuid, account('a'));
  EXPECT_TRUE(readBack->isAuthentic());
}

// Ten entries for five accounts arrive out of order. For b, dated 2, 3 and 1, entry b3 stays while
// b1 and b2 are deleted. For a, the entry dated 2 beats the one dated 1, although the latter was
// marked deleted on day 3: the modification date decides.
TEST_F(PieServiceTest, DeduplicationKeepsTheNewestPerAccountAndDeletesTheRest) {
  // B: a local contact; C: a local contact whose account is gone; D: a local contact marked
  // deleted, and the server gives no answer about it.
  localContact(account('b'), QStringLiteral("ID-bbbb"), QStringLiteral("B-local"));
  localContact(account('c'), QStringLiteral("ID-cccc"), QStringLiteral("C-local"));
  auto revived = localContact(account('d'), QStringLiteral("ID-dddd"), QStringLiteral("D-local"));
  revived->setDeleted(true);
  // Ties the local contact to the one entry the server has for it, which is the guid expected in
  // the update journal at the end.
  revived->setCieGuid(entryGuid('d', 1));
  // Account d is left out on purpose: a missing key makes the fake give no answer, which must not
  // be treated like the false of account c.
  contacts->known = {
      {account('a'), true}, {account('b'), true}, {account('c'), false}, {account('e'), true}};
  scriptIndex(
      kGetAll,
      {
          wireEntry(entryGuid('e', 1), account('e'), QStringLiteral("E-undated"), std::nullopt),
          wireEntry(entryGuid('b', 2), account('b'), QStringLiteral("B2"), at(2)),
          wireEntry(entryGuid('a', 1), account('a'), QStringLiteral("A-old"), at(1), at(3)),
          wireEntry(entryGuid('c', 1), account('c'), QStringLiteral("C1"), at(1)),
          wireEntry(entryGuid('b', 3), account('b'), QStringLiteral("B3"), at(3)),
          wireEntry(entryGuid('d', 1), account('d'), QStringLiteral("D1"), at(1), std::nullopt,
                    false),
          wireEntry(entryGuid('a', 2), account('a'), QStringLiteral("A-new"), at(2)),
          wireEntry(entryGuid('c', 2), account('c'), QStringLiteral("C2"), at(2), at(3)),
          wireEntry(entryGuid('b', 1), account('b'), QStringLiteral("B1"), at(1)),
          wireEntry(entryGuid('e', 2), account('e'), QStringLiteral("E-dated"), at(1)),
      });
  // Standing answers, because the test does not fix how many delete or update requests are made.
  server->script(kDelete, Answer::responseStatus(kDelete, pb::RESPONSE_STATUS_OK));
  server->script(kUpdate, Answer::responseStatus(kUpdate, pb::RESPONSE_STATUS_OK));
  auto& service = PieService::instance();
  int notifications = 0;
  // The callback refers to the counter, so the subscription is declared after it and is destroyed
  // first.
  const ChangeSubscription listening(&service, [&] { ++notifications; });

  // Taken before the run, as the lower bound for the modification dates of the kept entries.
  const DateTime started = DateTime::nowUtc();
  const auto kept = runPaced(service.deduplicateAllPrivateIndexEntries(true)).value();
  ASSERT_TRUE(kept);
  EXPECT_EQ(notifications, 2);
  EXPECT_EQ(server->journal(kGetAll).size(), 1u);

  // The order is checked as well: a, b, d, e, although the first entry to arrive belongs to e.
  // Account c is absent because it is gone.
  QStringList keptGuids;
  for (const auto& entry : *kept) {
    keptGuids << entry->guid();
    EXPECT_EQ(entry->fields().visible, QStringLiteral("true"));
    EXPECT_FALSE(entry->fields().deletionDate);
    ASSERT_TRUE(entry->fields().modificationDate);
    EXPECT_GE(entry->fields().modificationDate->microsecondsSinceEpoch(),
              started.microsecondsSinceEpoch());
  }
  // A: the newer values over the deleted older entry; D: one unsigned entry, kept; E: the entry
  // with a date is newer than the one without.
  EXPECT_EQ(keptGuids, (QStringList{entryGuid('a', 2), entryGuid('b', 3), entryGuid('d', 1),
                                    entryGuid('e', 2)}));
  // The surviving entry's nickname reaches the local contact: "B3" replaces "B-local", while a and
  // e had no local contact before.
  EXPECT_EQ(contacts->lastFor(account('a'))->nickname, QStringLiteral("A-new"));
  EXPECT_EQ(contacts->lastFor(account('b'))->nickname, QStringLiteral("B3"));
  EXPECT_EQ(contacts->lastFor(account('e'))->nickname, QStringLiteral("E-dated"));
  for (const char letter : {'a', 'b', 'd', 'e'}) {
    const auto* stored = contacts->lastFor(account(letter));
    ASSERT_TRUE(stored) << letter;
    EXPECT_FALSE(stored->storeInIndex || stored->notify);
    EXPECT_TRUE(stored->updateMap);
  }

  // C is gone: the marked contact is stored with notification.
  const auto* gone = contacts->lastFor(account('c'));
  ASSERT_TRUE(gone);
  // The account id set up as "ID-cccc" has been replaced by eight dashes.
  EXPECT_EQ(gone->accountId, QStringLiteral("--------"));
  EXPECT_TRUE(gone->deleted);
  EXPECT_TRUE(gone->notify && gone->updateMap);
  EXPECT_FALSE(gone->storeInIndex);

  // Deleted: the older entries not yet marked deleted, and the gone account's live one.
  auto deleted = journalGuids(kDelete);
  // Both lists are sorted, so the check does not depend on the order in which the entries were
  // deleted.
  std::sort(deleted.begin(), deleted.end());
  // b1, b2 and e1 lost to newer entries, and c1 is the live one of the gone account. a1 and c2 are
  // missing because the server already had them marked deleted.
  std::vector<std::string> expected = {
      entryGuid('b', 1).toStdString(), entryGuid('b', 2).toStdString(),
      entryGuid('c', 1).toStdString(), entryGuid('e', 1).toStdString()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(deleted, expected);
  // Only the revived contact goes up again.
  EXPECT_EQ(journalGuids(kUpdate), std::vector<std::string>{entryGuid('d', 1).toStdString()});
  // Checked on the object the test created, so the run has changed the contact in place.
  EXPECT_FALSE(revived->deleted());
}

TEST_F(PieServiceTest, WithoutAnIndexThereIsNoDeduplication) {
  // A failed read must not be taken for an empty index: there is no result, no notification and no
  // delete request.
  server->scriptOnce(kGetAll, Answer::failure(grpc::StatusCode::UNAVAILABLE, "down"));
  test::LogCapture log;
  int notifications = 0;
  const ChangeSubscription listening(&PieService::instance(), [&] { ++notifications; });
  EXPECT_FALSE(runPaced(PieService::instance().deduplicateAllPrivateIndexEntries(true)).value());
  EXPECT_EQ(notifications, 0);
  EXPECT_EQ(
      log.count(LogLevel::Warning, QStringLiteral("deduplicateAllPrivateIndexEntries: No PIEs!")),
      1);
  EXPECT_TRUE(server->journal(kDelete).empty());

  server->scriptOnce(kDelete, Answer::responseStatus(kDelete, pb::RESPONSE_STATUS_OK));
  EXPECT_EQ(runPaced(PieService::instance().deletePrivateIndexEntries({entryGuid('a', 1)})), true);
  // Without backend access the delete returns false before any call, so the journal still holds
  // only the request from the successful one.
  services.complete = false;
  EXPECT_EQ(runPaced(PieService::instance().deletePrivateIndexEntries({entryGuid('a', 1)})), false);
  EXPECT_EQ(server->journal(kDelete).size(), 1u);
}

}  // namespace
}  // namespace mervo::private_index_service_test
