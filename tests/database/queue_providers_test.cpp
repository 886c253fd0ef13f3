/*
 * Runs the job, outgoing and incoming queue providers against an account database opened for the
 * test at hand. A typical case saves through a provider, inspects or alters the rows with plain
 * SQL, then reads back through the provider, so both the stored form and the reaction to changed
 * rows are checked. The providers are singletons that outlive a test, so they must be bound to the
 * current database before use. Time comes from a fake clock that moves only when a test advances
 * it, which lets dates be compared exactly.
 */
#include "api/pb/wire_json.h"
#include "database/providers/incoming_db_provider.h"
#include "database/providers/jobs_journal_db_provider.h"
#include "database/providers/outgoing_db_provider.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/store_fixture.h"
#include "support/task_helpers.h"

#include "net/mervo/pb/chat_message.pb.h"
#include "net/mervo/pb/chat_message_data.pb.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace mervo::queue_providers_test {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// Members are built in the order they are declared and destroyed in reverse: the clock exists
// before the environment, and the database handle is released before the environment goes.
class QueueProvidersTest : public ::testing::Test {
 protected:
  // A fatal assertion here makes GoogleTest skip the test body, so the tests can use db without
  // checking it again.
  void SetUp() override {
    const QString guid = test::newAccountGuid();
    db = env.openCurrentAccount(guid);
    ASSERT_TRUE(db);
  }

  // Fetch providers through this helper and not through P::instance() directly, since an instance
  // first used by an earlier test may still be bound to that test's database.
  template <typename P>
  P& provider() {
    P& p = P::instance();
    p.initialize();  // binds to this test's database also when the singleton is older
    return p;
  }

  // Reads past the providers, so a test sees the stored columns themselves. The result is a copy:
  // query again after a change, as the touchJob test does.
  std::vector<SqlRow> rows(const QString& sql) { return db->database()->query(sql); }

  // Goes through Job::fromJson, so type and category are given in their stored spelling. The
  // defaults make a oneShot job due at 0 with no retries; the null stateMessage reads back as an
  // empty string.
  static std::shared_ptr<Job> job(const char* guid, const char* type,
                                  const char* category = "oneShot", qint64 dueDate = 0) {
    return Job::fromJson(Json{{"guid", guid},
                              {"creationDate", 1000},
                              {"category", category},
                              {"type", type},
                              {"retryCounter", 0},
                              {"dueDate", dueDate},
                              {"state", "idle"},
                              {"stateMessage", nullptr},
                              {"data", {{"k", "v"}}}});
  }

  // Counted in microseconds, while the stored dates are in milliseconds: 1'700'000'000'123'456
  // here appears as 1'700'000'000'123 in the expectations below.
  test::FakeClock clock{1'700'000'000'123'456LL};
  test::StoreEnvironment env;
  std::shared_ptr<AccountDatabaseInstance> db;
};

// The GUIDs differ, so a refusal can only come from the type. "any" and "none" count as ordinary
// types: a queued "any" blocks another "any" but lets "processIncomingMessages" in.
TEST_F(QueueProvidersTest, OneQueuedJobPerTypeAndNoTypeCoversAnother) {
  struct Case {
    const char* queued;
    const char* saved;
    bool stored;
  };
  const Case cases[] = {
      {nullptr, "requestAuthToken", true},      {"requestAuthToken", "requestAuthToken", false},
      {"requestAuthToken", "any", true},        {"any", "any", false},
      {"any", "processIncomingMessages", true}, {"none", "none", false},
  };
  auto& jobs = provider<JobsJournalDbProvider>();
  QStringList reasons;
  test::LogCapture logs;
  for (const Case& c : cases) {
    // Without this the requestAuthToken job stored by the first case would still be queued, and
    // the second case's own setup save would be refused.
    db->database()->execute(QStringLiteral("DELETE FROM jobs"));
    if (c.queued) {
      ASSERT_TRUE(*runTask(jobs.saveJob(job("1000:{q}", c.queued))));
    }
    // Earlier cases log the same GUID, so an old "Updated 1000:{n}" could otherwise satisfy the
    // check below.
    logs.clear();
    EXPECT_EQ(*runTask(jobs.saveJob(job("1000:{n}", c.saved))), c.stored)
        << (c.queued ? c.queued : "-") << " then " << c.saved;
    EXPECT_TRUE(logs.contains(c.stored ? QStringLiteral("_notifyListeners: Updated 1000:{n}")
                                       : QStringLiteral("_notifyListeners: Not updated 1000:{n}")));
    // The flag adds as 0 or 1: nothing queued and one stored gives 1, one queued and one refused
    // gives 1, one queued and one stored gives 2.
    EXPECT_EQ(rows(QStringLiteral("SELECT * FROM jobs")).size(), (c.queued ? 1u : 0u) + c.stored);
  }
}

TEST_F(QueueProvidersTest, AJobReadsBackFromItsColumnsAndItsDataMap) {
  auto& jobs = provider<JobsJournalDbProvider>();
  ASSERT_TRUE(*runTask(jobs.saveJob(job("1000:{a}", "updateConfiguration", "journaled", 50))));
  const auto row = rows(QStringLiteral("SELECT * FROM jobs"));
  EXPECT_EQ(row[0].text(u"category"), QStringLiteral("journaled"));
  // The job's null stateMessage ends up in the message column as empty text; a NULL column would
  // not compare equal to QString().
  EXPECT_EQ(row[0].text(u"message"), QString());
  const auto loaded = *runTask(jobs.loadJob(QStringLiteral("1000:{a}")));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->type, JobType::updateConfiguration);
  EXPECT_EQ(loaded->category, JobCategory::journaled);
  EXPECT_EQ(loaded->dueDate, 50);
  EXPECT_EQ(loaded->data, (Json{{"k", "v"}}));
  EXPECT_EQ(loaded->stateMessage, QString());
  // An unknown GUID gives a null job, not an exception.
  EXPECT_FALSE(*runTask(jobs.loadJob(QStringLiteral("1000:{missing}"))));
}

// Without a retry count touchJob has to read the stored job first, in order to add one to it; with
// a count it goes straight to the update. A missing GUID therefore fails at two different points,
// with a different warning for each.
TEST_F(QueueProvidersTest, TouchJobWritesTheGivenValuesOrCountsOn) {
  auto& jobs = provider<JobsJournalDbProvider>();
  test::LogCapture logs;
  EXPECT_FALSE(*runTask(jobs.touchJob(QStringLiteral("1000:{x}"), JobState::error)));
  EXPECT_EQ(logs.count(LogLevel::Warning,
                       QStringLiteral("touchJob: Trying to touch non-existent 1000:{x}")),
            1);
  EXPECT_FALSE(*runTask(jobs.touchJob(QStringLiteral("1000:{x}"), JobState::error, 3)));
  EXPECT_EQ(
      logs.count(LogLevel::Warning, QStringLiteral("touchJob: Could not touch 1000:{x} in db")), 1);

  ASSERT_TRUE(*runTask(jobs.saveJob(job("1000:{a}", "any", "oneShot", 10))));
  // State, retry count and due date are given, so the stored 0 and 10 are replaced by 7 and 99.
  EXPECT_TRUE(*runTask(jobs.touchJob(QStringLiteral("1000:{a}"), JobState::running, 7, 99)));
  auto row = rows(QStringLiteral("SELECT * FROM jobs"))[0];
  EXPECT_EQ(row.integer(u"retryCounter"), 7);
  EXPECT_EQ(row.integer(u"dueDate"), 99);
  EXPECT_EQ(row.text(u"state"), QStringLiteral("running"));
  // Only the state is given: the retry count goes from 7 to 8 and the due date stays at 99.
  EXPECT_TRUE(*runTask(jobs.touchJob(QStringLiteral("1000:{a}"), JobState::error)));
  row = rows(QStringLiteral("SELECT * FROM jobs"))[0];
  EXPECT_EQ(row.integer(u"retryCounter"), 8);
  EXPECT_EQ(row.integer(u"dueDate"), 99);
}

// Both ways of reading a broken row delete it, but they report it differently: touchJob throws,
// while loading the queue logs a warning and carries on.
TEST_F(QueueProvidersTest, AnUnreadableJobRowIsDeleted) {
  auto& jobs = provider<JobsJournalDbProvider>();
  ASSERT_TRUE(*runTask(jobs.saveJob(job("1000:{a}", "any"))));
  // The second job needs another type, because a second "any" would be refused while the first is
  // queued.
  ASSERT_TRUE(*runTask(jobs.saveJob(job("1000:{b}", "updateConfiguration"))));
  db->database()->execute(
      QStringLiteral("UPDATE jobs SET state = 'exploded' WHERE guid = '1000:{a}'"));
  try {
    // No retry count is passed, which forces the row to be read and its unknown state to be
    // noticed.
    runTask(jobs.touchJob(QStringLiteral("1000:{a}"), JobState::error));
    // Reached only when nothing was thrown; without it the test would pass silently in that case.
    ADD_FAILURE() << "no exception";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Json decode failed!"));
  }
  // The row is gone although the call ended in an exception, so the deletion is not undone by the
  // throw. Only 1000:{b} is left.
  EXPECT_EQ(rows(QStringLiteral("SELECT guid FROM jobs")).size(), 1u);

  // No WHERE is needed, as 1000:{b} is the only row by now.
  db->database()->execute(QStringLiteral("UPDATE jobs SET category = 'sometimes'"));
  test::LogCapture logs;
  EXPECT_TRUE(runTask(jobs.loadJobsFromQueue())->empty());
  EXPECT_EQ(
      logs.count(LogLevel::Warning, QStringLiteral("loadJobsFromQueue: Cannot parse 1000:{b}")), 1);
  EXPECT_TRUE(rows(QStringLiteral("SELECT guid FROM jobs")).empty());
}

TEST_F(QueueProvidersTest, JobsLoadByDueDateAndOptionallyByType) {
  auto& jobs = provider<JobsJournalDbProvider>();
  // Saved in the reverse of the expected order: due date 30 goes in before 10, so a load in
  // insertion order would fail.
  ASSERT_TRUE(*runTask(jobs.saveJob(job("1000:{late}", "any", "oneShot", 30))));
  ASSERT_TRUE(*runTask(jobs.saveJob(job("1000:{early}", "updateConfiguration", "oneShot", 10))));
  const auto all = *runTask(jobs.loadJobsFromQueue());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->guid(), QStringLiteral("1000:{early}"));
  // JobType::any filters like other types and is no wildcard: the updateConfiguration job is left
  // out.
  const auto any = *runTask(jobs.loadJobsFromQueue(JobType::any));
  ASSERT_EQ(any.size(), 1u);
  EXPECT_EQ(any[0]->guid(), QStringLiteral("1000:{late}"));
}

// jobToJournal takes the job off the queue whatever its category, but writes a journal row only
// for a journaled one. It is handed a newly built job here, so the queued row is matched by its
// GUID and not by the object.
TEST_F(QueueProvidersTest, OnlyJournaledJobsGoToTheJournal) {
  auto& jobs = provider<JobsJournalDbProvider>();
  // The second round saves the same GUID and type again, which works only because the first
  // round's job has left the queue.
  for (const char* category : {"oneShot", "volatile"}) {
    ASSERT_TRUE(*runTask(jobs.saveJob(job("1000:{o}", "any", category))));
    EXPECT_TRUE(*runTask(jobs.jobToJournal(job("1000:{o}", "any", category))));
    EXPECT_TRUE(rows(QStringLiteral("SELECT * FROM jobs")).empty());
  }
  EXPECT_TRUE(rows(QStringLiteral("SELECT * FROM journal")).empty());

  ASSERT_TRUE(*runTask(jobs.saveJob(job("1000:{j}", "any", "journaled", 5))));
  EXPECT_TRUE(*runTask(jobs.jobToJournal(job("1000:{j}", "any", "journaled", 5))));
  const auto journal = rows(QStringLiteral("SELECT * FROM journal"));
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].text(u"chainedHash"), QString());  // empty text, not NULL
  // The moment of journaling by the fake clock, cut to milliseconds, not the job's creationDate of
  // 1000.
  EXPECT_EQ(journal[0].integer(u"journalDate"), 1'700'000'000'123LL);
  EXPECT_EQ(journal[0].integer(u"dueDate"), 5);
  EXPECT_EQ((*db->decryptedDataMap(journal[0]))["k"], "v");
  EXPECT_TRUE(rows(QStringLiteral("SELECT * FROM jobs")).empty());

  // A second journal entry for the GUID is refused and the job stays queued.
  ASSERT_TRUE(*runTask(jobs.saveJob(job("1000:{j}", "any", "journaled"))));
  test::LogCapture logs;
  EXPECT_FALSE(*runTask(jobs.jobToJournal(job("1000:{j}", "any", "journaled"))));
  EXPECT_EQ(logs.count(LogLevel::Warning,
                       QStringLiteral("_jobToJournal: Entry exists, cannot overwrite!")),
            1);
  EXPECT_EQ(rows(QStringLiteral("SELECT * FROM jobs")).size(), 1u);
}

// A record saved again after a failed try keeps its first creation date, and so its place.
TEST_F(QueueProvidersTest, ASecondSaveKeepsAnOutgoingItemInItsPlace) {
  // The first argument of interest is the flag passed to saveOutgoingMessage: it decides whether
  // the provider's own listeners are told, while the database's listeners hear of the save either
  // way.
  auto& outgoing = provider<OutgoingDbProvider>();
  int providerNotifications = 0;
  int dbNotifications = 0;
  // Ends with the case: the provider outlives this frame.
  ChangeSubscription listening(&outgoing);
  listening.listen([&] { ++providerNotifications; });
  // Declared after the counter it captures by reference, so it is destroyed first and no callback
  // can reach a dead counter.
  const ChangeSubscription databaseListening(db.get(), [&] { ++dbNotifications; });
  const auto a =
      std::make_shared<OutgoingMessage>(QStringLiteral("a"), OutgoingMessageType::chatMessage);
  const auto b =
      std::make_shared<OutgoingMessage>(QStringLiteral("b"), OutgoingMessageType::chatMessage);
  ASSERT_TRUE(*runTask(outgoing.saveOutgoingMessage(a, true)));
  // Gives a and b different creation dates, so that their order is settled by date.
  clock.advance(1ms);
  ASSERT_TRUE(*runTask(outgoing.saveOutgoingMessage(b, false)));
  clock.advance(1ms);
  // Saved at +2 ms. Were the date renewed, a would move behind b, which was stamped at +1 ms.
  ASSERT_TRUE(*runTask(outgoing.saveOutgoingMessage(a, false)));
  const auto loaded = *runTask(outgoing.loadOutgoingMessages());
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0]->guid(), QStringLiteral("a"));
  EXPECT_EQ(loaded[0]->type, OutgoingMessageType::chatMessage);
  EXPECT_EQ(loaded[1]->guid(), QStringLiteral("b"));
  // Three saves, of which only the first passed true: one provider notification against three from
  // the database.
  EXPECT_EQ(providerNotifications, 1);
  EXPECT_EQ(dbNotifications, 3);

  // An unreadable item is skipped and stays queued.
  SqlRow columns{{QStringLiteral("guid"), sqlText(QStringLiteral("c"))},
                 {QStringLiteral("creationDate"), sqlInt(0)}};
  ASSERT_TRUE(*runTask(db->insertOrUpdate(columns, QStringLiteral("c"), QStringLiteral("outgoing"),
                                          QStringLiteral(R"({"guid":"c"})"))));
  test::LogCapture logs;
  // The broken row has creation date 0, older than a and b, so a load that gave up at the first
  // bad row would not return these two.
  EXPECT_EQ(runTask(outgoing.loadOutgoingMessages())->size(), 2u);
  EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("loadOOutgoingMessages, error = '")), 1);
  EXPECT_EQ(rows(QStringLiteral("SELECT * FROM outgoing")).size(), 3u);
  // Deleting needs only the GUID, so even an item that cannot be decoded can be taken off the
  // queue.
  EXPECT_TRUE(*runTask(outgoing.deleteOutgoingMessage(QStringLiteral("c"))));
  EXPECT_EQ(rows(QStringLiteral("SELECT * FROM outgoing")).size(), 2u);
}

// The provider writes and deletes outgoing rows by the row ids it learnt; rows renumbered,
// replaced or removed behind its back must still be found by their GUID, and others left alone.
TEST_F(QueueProvidersTest, OutgoingRowsAreFoundByGuidWhenTheirIdsWentStale) {
  auto& outgoing = provider<OutgoingDbProvider>();
  // Builds a new object per call, so nothing can be carried over inside the message between saves.
  // sendTries serves as a marker that tells which version a row holds.
  const auto record = [](const char* guid, int sendTries) {
    auto message = std::make_shared<OutgoingMessage>(QString::fromLatin1(guid),
                                                     OutgoingMessageType::chatMessage);
    message->sendTries = sendTries;
    return message;
  };
  // Reads the column by SQL and so leaves the row ids known to the provider as they are, unlike
  // sendTries below.
  const auto creationDates = [this] {
    std::map<QString, qint64> dates;
    for (const SqlRow& row : rows(QStringLiteral("SELECT guid, creationDate FROM outgoing")))
      dates[*row.text(u"guid")] = *row.integer(u"creationDate");
    return dates;
  };
  // Not a neutral check: it loads through the provider, which learns the current row ids again.
  // Adding or moving a call changes which ids are stale in the steps that follow.
  const auto sendTries = [&outgoing] {
    std::map<QString, qint64> tries;
    // Kept in a local so that the loaded list stays alive for the whole loop.
    const auto loaded = runTask(outgoing.loadOutgoingMessages());
    for (const auto& message : *loaded) tries[message->guid()] = message->sendTries;
    return tries;
  };
  ASSERT_TRUE(*runTask(outgoing.saveOutgoingMessage(record("a", 0), false)));
  ASSERT_TRUE(*runTask(outgoing.saveOutgoingMessage(record("b", 0), false)));
  const qint64 first = creationDates().at(QStringLiteral("a"));
  // Remembered so that another row can be put under this id while the provider still links it with
  // a.
  const qint64 oldIdOfA =
      *rows(QStringLiteral("SELECT rowid FROM outgoing WHERE guid = 'a'"))[0].integer(u"rowid");

  // Ids moved, and another row took a's old id.
  db->database()->execute(QStringLiteral("UPDATE outgoing SET rowid = rowid + 1000"));
  ASSERT_TRUE(*runTask(db->insertOrUpdate(
      SqlRow{{QStringLiteral("guid"), sqlText(QStringLiteral("x"))},
             {QStringLiteral("creationDate"), sqlInt(first)}},
      QStringLiteral("x"), QStringLiteral("outgoing"), toJsonText(record("x", 7)->toJson()))));
  // If a had id 1, it is now at 1001 and x sits at 1. A save that trusted the old id would
  // overwrite x.
  db->database()->execute(
      QStringLiteral("UPDATE outgoing SET rowid = %1 WHERE guid = 'x'").arg(oldIdOfA));
  // Makes a renewed date visible: a must still show first, not first + 5.
  clock.advance(5ms);
  ASSERT_TRUE(*runTask(outgoing.saveOutgoingMessage(record("a", 1), false)));
  // x keeping its 7 shows that it was not overwritten, and a appearing once with 1 shows that its
  // moved row was found.
  EXPECT_EQ(sendTries(),
            (std::map<QString, qint64>{
                {QStringLiteral("a"), 1}, {QStringLiteral("b"), 0}, {QStringLiteral("x"), 7}}));
  EXPECT_EQ(creationDates().at(QStringLiteral("a")), first);

  // Learnt again by the load, then stale again: the delete still takes a and only a.
  db->database()->execute(QStringLiteral("UPDATE outgoing SET rowid = rowid + 1000000"));
  EXPECT_TRUE(*runTask(outgoing.deleteOutgoingMessage(QStringLiteral("a"))));
  EXPECT_EQ(sendTries(),
            (std::map<QString, qint64>{{QStringLiteral("b"), 0}, {QStringLiteral("x"), 7}}));
  // The load just above found b and x; the deleted a must not linger among the known ids.
  EXPECT_EQ(outgoing.knownRowIdsForTests(), 2);

  // A row removed behind the provider's back comes back as a new one, stamped anew.
  db->database()->execute(QStringLiteral("DELETE FROM outgoing WHERE guid = 'b'"));
  ASSERT_TRUE(*runTask(outgoing.saveOutgoingMessage(record("b", 2), false)));
  // The second save has to find the row the first one inserted, or b would be there twice.
  ASSERT_TRUE(*runTask(outgoing.saveOutgoingMessage(record("b", 3), false)));
  EXPECT_EQ(rows(QStringLiteral("SELECT * FROM outgoing WHERE guid = 'b'")).size(), 1u);
  // b was first stamped at the same moment as a. The clock has moved 5 ms since, so the new row
  // carries first + 5.
  EXPECT_EQ(creationDates().at(QStringLiteral("b")), first + 5);
  EXPECT_EQ(sendTries().at(QStringLiteral("b")), 3);
  EXPECT_TRUE(*runTask(outgoing.deleteOutgoingMessage(QStringLiteral("b"))));
  // Deleting a GUID that is already gone also counts as success, so a delete may be repeated.
  EXPECT_TRUE(*runTask(outgoing.deleteOutgoingMessage(QStringLiteral("b"))));
  EXPECT_EQ(rows(QStringLiteral("SELECT guid FROM outgoing")).size(), 1u);
}

// The queue key (k1) and the message's own GUID (100:{m1}) are separate: the row is found by the
// first, while the second travels inside the stored data.
TEST_F(QueueProvidersTest, RawWireMessagesKeepTheirTagKeyedForm) {
  auto& incoming = provider<IncomingDbProvider>();
  EXPECT_EQ(*runTask(incoming.countQueuedPbMessages()), 0);
  net::mervo::pb::ChatMessage first;
  first.set_guid("100:{m1}");
  first.set_content_type(net::mervo::pb::CONTENT_TYPE_PLAINTEXT);
  first.set_chat_data("\x01\x02");
  ASSERT_TRUE(*runTask(incoming.savePbMessage(QStringLiteral("k1"), first)));
  // Separates the creation dates, so that the ORDER BY below has a definite result.
  clock.advance(1ms);
  net::mervo::pb::ChatMessage second;
  second.set_guid("100:{m2}");
  // The last argument is the retry count; the first message left it out and is stored with -1.
  ASSERT_TRUE(*runTask(incoming.savePbMessage(QStringLiteral("k2"), second, 2)));

  const auto stored = rows(QStringLiteral("SELECT * FROM incoming ORDER BY creationDate"));
  EXPECT_EQ(stored[0].text(u"messageType"), QStringLiteral("rawPb"));
  EXPECT_EQ(stored[0].text(u"contentType"), QStringLiteral("CONTENT_TYPE_PLAINTEXT"));
  // importance was never set, so the name of the enum's default value is stored.
  EXPECT_EQ(stored[0].text(u"importance"), QStringLiteral("MESSAGE_IMPORTANCE_UNSPECIFIED"));
  EXPECT_EQ(stored[0].integer(u"processingRetries"), -1);
  const Json data = *db->decryptedDataMap(stored[0]);
  EXPECT_EQ(data["1"], "100:{m1}");  // keys are field tags
  // chat_data under its tag 10, as Base64: the bytes 01 02 become "AQI=".
  EXPECT_EQ(data["10"], "AQI=");

  // A NULL count must load as -1, the same as a row saved without one.
  db->database()->execute(
      QStringLiteral("UPDATE incoming SET processingRetries = NULL WHERE guid = 'k1'"));
  const auto [messages, retries] = *runTask(incoming.loadQueuedPbMessages());
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].guid(), "100:{m1}");
  EXPECT_EQ(messages[0].chat_data(), "\x01\x02");
  // The two lists run in parallel: the retry count at an index belongs to the message at that
  // index.
  EXPECT_EQ(retries, (std::vector<qint64>{-1, 2}));
}

// One answer goes in with one commit, or not at all: a row that fails takes the others with it,
// so none of them is confirmed to the backend. Stored, they load in their order.
TEST_F(QueueProvidersTest, AnAnswerIsStoredWhollyOrNotAtAll) {
  auto& incoming = provider<IncomingDbProvider>();
  // The GUIDs run c, a, b and the clock is not advanced, so neither sorting by GUID nor passing
  // time can produce the expected order.
  std::vector<net::mervo::pb::ChatMessage> answer(3);
  answer[0].set_guid("100:{c}");
  answer[1].set_guid("100:{a}");
  answer[2].set_guid("100:{b}");
  // Refuses only the last message of the answer, so a row-by-row store would leave the first two
  // behind.
  db->database()->execute(
      QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON incoming WHEN NEW.guid = '100:{b}' "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  EXPECT_FALSE(*runTask(incoming.savePbMessages(answer)));
  EXPECT_TRUE(rows(QStringLiteral("SELECT * FROM incoming")).empty());
  // The failed save must also close its transaction, or later work on this connection would run
  // inside it.
  EXPECT_FALSE(db->database()->inTransaction());

  db->database()->execute(QStringLiteral("DROP TRIGGER refuse"));
  // The same answer goes in once the trigger is gone, so the failed attempt leaves nothing that
  // blocks a retry.
  EXPECT_TRUE(*runTask(incoming.savePbMessages(answer)));
  const auto [messages, retries] = *runTask(incoming.loadQueuedPbMessages());
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].guid(), "100:{c}");
  EXPECT_EQ(messages[1].guid(), "100:{a}");
  EXPECT_EQ(messages[2].guid(), "100:{b}");
  EXPECT_EQ(retries, (std::vector<qint64>{-1, -1, -1}));
}

// Mail delivered again (unconfirmed, or twice in one answer) keeps one row per GUID with the
// latest copy, whatever its characters; the rest of the answer is added beside it.
TEST_F(QueueProvidersTest, AnAnswerWithQueuedGuidsUpdatesTheirRows) {
  auto& incoming = provider<IncomingDbProvider>();
  const auto wire = [](const char* guid, const char* data) {
    net::mervo::pb::ChatMessage message;
    message.set_guid(guid);
    message.set_chat_data(data);
    return message;
  };
  ASSERT_TRUE(*runTask(incoming.savePbMessages(
      {wire("100:{a}", "a1"), wire("100:{\"q'}", "q1"), wire("100:{b}", "b1")})));
  // Gives b a count other than the default, so that the reset checked at the end can be seen.
  db->database()->execute(
      QStringLiteral("UPDATE incoming SET processingRetries = 3 WHERE guid = '100:{b}'"));
  // Mixes the cases in one answer: b and the quoted GUID are already queued, while c is new and
  // comes twice, where the later copy, c2, wins.
  ASSERT_TRUE(*runTask(incoming.savePbMessages({wire("100:{b}", "b2"), wire("100:{c}", "c1"),
                                                wire("100:{\"q'}", "q2"), wire("100:{c}", "c2")})));
  const auto [messages, retries] = *runTask(incoming.loadQueuedPbMessages());
  std::map<std::string, std::string> data;
  // Appends instead of assigning, so a duplicate row would show up: two rows for c would give
  // "c1c2" and not "c2".
  for (const auto& message : messages) data[message.guid()] += message.chat_data();
  EXPECT_EQ(data,
            (std::map<std::string, std::string>{
                {"100:{a}", "a1"}, {"100:{\"q'}", "q2"}, {"100:{b}", "b2"}, {"100:{c}", "c2"}}));
  EXPECT_EQ(rows(QStringLiteral("SELECT guid FROM incoming")).size(), 4u);
  // An updated row is a new delivery: its count starts again.
  EXPECT_EQ(rows(QStringLiteral("SELECT processingRetries FROM incoming WHERE guid = '100:{b}'"))
                .front()
                .integer(u"processingRetries"),
            -1);
}

// The rows of a batch go in one statement: exactly the given keys, whatever their characters.
TEST_F(QueueProvidersTest, HandledRowsAreRemovedByTheirKeysAlone) {
  auto& incoming = provider<IncomingDbProvider>();
  // Quotes, a backslash and characters beyond ASCII try the quoting of the keys. The last two
  // differ by a single quote mark and must both survive.
  const QStringList guids{QStringLiteral("100:{a}"), QStringLiteral("100:{\"q\\'}"),
                          QStringLiteral("100:{ä€😀}"), QStringLiteral("100:{kept}"),
                          QStringLiteral("100:{kept\"}")};
  std::vector<net::mervo::pb::ChatMessage> answer(std::size_t(guids.size()));
  for (qsizetype i = 0; i < guids.size(); ++i) {
    answer[std::size_t(i)].set_guid(guids[i].toStdString());
  }
  ASSERT_TRUE(*runTask(incoming.savePbMessages(answer)));
  // An empty list must remove nothing; a statement without any restriction would clear the table.
  IncomingDbProvider::removeRows(*db->database(), {});
  EXPECT_EQ(rows(QStringLiteral("SELECT guid FROM incoming")).size(), 5u);
  // A repeated key and one that matches no row do no harm: three of the five rows go.
  IncomingDbProvider::removeRows(
      *db->database(), {guids[0], guids[1], guids[2], guids[1], QStringLiteral("100:{none}")});
  QStringList left;
  for (const SqlRow& row : rows(QStringLiteral("SELECT guid FROM incoming"))) {
    left << *row.text(u"guid");
  }
  // The SELECT has no ORDER BY, so both lists are sorted before they are compared.
  left.sort();
  QStringList kept{guids[3], guids[4]};
  kept.sort();
  EXPECT_EQ(left, kept);
}

// Covers parsed records and raw wire messages sharing the incoming table. A row that cannot be
// loaded is left out of the result but stays queued, so it still counts.
TEST_F(QueueProvidersTest, DeferredRecordsAndCountsOfBothKinds) {
  auto& incoming = provider<IncomingDbProvider>();
  auto message = std::make_shared<IncomingMessage>(QStringLiteral("100:{c1}"));
  message->chatMessage = std::make_shared<ChatMessage>(
      QStringLiteral("0:{chat}"), QStringLiteral("100:{c1}"), ChatMessageType::controlMessage);
  // Set on the record and not on its chat message; loading must hand both values on to the chat
  // message, as checked below.
  message->iv = QByteArray(16, '\0');
  message->key = QByteArray("key");
  message->messageType = QStringLiteral("controlMessage");
  message->contentType = QStringLiteral("unspecified");
  message->importance = QStringLiteral("MESSAGE_IMPORTANCE_UNSPECIFIED");
  message->processingRetries = 0;
  ASSERT_TRUE(*runTask(incoming.saveIncomingMessage(QStringLiteral("c1"), message)));
  // The save stamps the object passed in, not just the row.
  EXPECT_EQ(message->creationDate, 1'700'000'000'123LL);
  auto odd = std::make_shared<IncomingMessage>(QStringLiteral("100:{c2}"));
  odd->messageType = QStringLiteral("bogus");
  ASSERT_TRUE(*runTask(incoming.saveIncomingMessage(QStringLiteral("c2"), odd)));
  // Changes only the column, so the load picks the row up while its stored record still says
  // "bogus"; that type is then reported as unspecified. Must run before the raw message is saved,
  // or that row would be relabelled too.
  db->database()->execute(QStringLiteral("UPDATE incoming SET messageType = 'controlMessage'"));
  // A row without "guid" (written by hand: the model always has one).
  SqlRow columns{{QStringLiteral("guid"), sqlText(QStringLiteral("c3"))},
                 {QStringLiteral("creationDate"), sqlInt(2'000'000'000'000LL)},
                 {QStringLiteral("messageType"), sqlText(QStringLiteral("controlMessage"))}};
  ASSERT_TRUE(*runTask(db->insertOrUpdate(columns, QStringLiteral("c3"), QStringLiteral("incoming"),
                                          QStringLiteral(R"({"messageType":"controlMessage"})"))));
  net::mervo::pb::ChatMessage raw;
  // Saved without a GUID of its own; the queue key r1 is enough to store it.
  ASSERT_TRUE(*runTask(incoming.savePbMessage(QStringLiteral("r1"), raw)));

  test::LogCapture logs;
  const auto [records, types] = *runTask(incoming.loadQueuedIncomingMessages());
  ASSERT_EQ(records.size(), 2u);
  ASSERT_TRUE(records[0]->chatMessage);
  EXPECT_EQ(records[0]->chatMessage->key, QByteArray("key"));
  EXPECT_EQ(records[0]->chatMessage->iv, QByteArray(16, '\0'));
  EXPECT_EQ(types, (std::vector<ChatMessageType>{ChatMessageType::controlMessage,
                                                 ChatMessageType::unspecified}));
  // The one warning belongs to c3, whose data has no "guid".
  EXPECT_EQ(
      logs.count(LogLevel::Warning, QStringLiteral("loadIncomingMessagesOfType: Cannot load : ")),
      1);

  EXPECT_EQ(*runTask(incoming.countQueuedPbMessages()), 1);
  // Counts both kinds: c1, c2, the unloadable c3 and the raw r1 make 4, while the count above
  // takes r1 alone.
  EXPECT_EQ(*runTask(incoming.countQueuedIncomingMessages()), 4);
  EXPECT_EQ((*runTask(incoming.loadQueuedIncomingMessage(QStringLiteral("c1"))))->guid(),
            QStringLiteral("100:{c1}"));
  EXPECT_TRUE(*runTask(incoming.removeIncomingMessageFromQueue(QStringLiteral("c1"))));
  // After the removal the lookup gives a null record, and the total drops from 4 to 3.
  EXPECT_FALSE(*runTask(incoming.loadQueuedIncomingMessage(QStringLiteral("c1"))));
  EXPECT_EQ(*runTask(incoming.countQueuedIncomingMessages()), 3);
}

}  // namespace
}  // namespace mervo::queue_providers_test
