// The company key, record and directory against fakes of the company service and the contact
// manager's writes, over a real store with two accounts (A open).
#include "middleware/company_functions.h"

#include "config/mdm_controller.h"
#include "contact_fixture.h"
#include "model/company_info.h"
#include "security/aes_crypto.h"
#include "state/application_state.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace mervo::company_functions_test {
namespace {

namespace pb = net::mervo::pb;
using test::LogCapture;
using test::PendingTask;
using test::runVoidTask;

// Serves preset answers and counts the calls. Record and directory requests are counted on entry
// and then wait at the gate, so a test can hold one halfway, change something and let it go on.
// The key material request does not pass the gate.
class FakeCompanyServer : public CompanyServerCalls {
 public:
  std::optional<pb::CompanyInfoResponse> info;
  std::optional<pb::CompanyContactsResponse> directory;
  bool resendAnswer = false;
  int infoCalls = 0;
  int resendCalls = 0;
  // The time sent with each directory request, in call order; an empty one asks for the whole
  // directory.
  QList<std::optional<DateTime>> directoryCalls;
  test::CoroutineGate gate;

  QCoro::Task<std::optional<pb::CompanyInfoResponse>> getCompanyInfo() override {
    ++infoCalls;
    co_await gate.wait();
    // Read only after the gate, so an answer set while the request is waiting still counts. The
    // preset stays in place for later calls.
    auto answer = info;
    co_return answer;
  }
  QCoro::Task<std::optional<pb::CompanyContactsResponse>> getCompanyContacts(
      std::optional<DateTime> lastCheck) override {
    directoryCalls << lastCheck;
    co_await gate.wait();
    auto answer = directory;
    co_return answer;
  }
  QCoro::Task<bool> requestCompanyEncryptionInfo() override {
    ++resendCalls;
    co_return resendAnswer;
  }
};

// Notes the writes instead of carrying them out. Each update also keeps the guid of the account
// open at that moment, which shows whether a contact would land in the wrong account.
class FakeContactWrites : public CompanyContactWrites {
 public:
  struct Update {
    QString accountGuid;  // the open account when it was written
    std::shared_ptr<Contact> contact;
  };
  QList<Update> updates;
  QStringList deletions;
  // Runs inside the first update, as a switch elsewhere would.
  std::function<QCoro::Task<>()> duringFirstUpdate;

  QCoro::Task<> updateContactFromServer(QString guid, std::shared_ptr<Contact> prefill) override {
    EXPECT_EQ(guid, prefill->guid());
    updates << Update{AccountManager::instance().currentAccount()->guid(), prefill};
    // The update is noted before the callback runs, so the size is 1 only for the first one. The
    // refresh resumes after the callback has finished and meets whatever it changed before the
    // second entry.
    if (updates.size() == 1 && duringFirstUpdate) co_await duringFirstUpdate();
  }
  QCoro::Task<> deleteContactWithCompanyIndexGuid(QString guid) override {
    deletions << guid;
    co_return;
  }
};

// Shared by member() and addEntry(), so entries sealed here can be opened with the key of the
// account's company. 32 bytes select AES-256.
const QByteArray kUserDataKey(32, 'u');

// The company functions, MDM controller and application state live outside the fixture, so each
// test starts by resetting them, and only then are the fakes put in.
class CompanyFunctionsTest : public test::ContactManagerFixture {
 protected:
  void SetUp() override {
    test::ContactManagerFixture::SetUp();
    company_functions::resetForTests();
    MdmController::resetForTests();
    ApplicationState::resetForTests();
    company_functions::setServerCalls(server);
    company_functions::setContactWrites(writes);
  }
  void TearDown() override {
    company_functions::resetForTests();
    test::ContactManagerFixture::TearDown();
  }
  // Looks up the open account on each call, so after a switch it returns the new one.
  static std::shared_ptr<Account> account() { return AccountManager::instance().currentAccount(); }
  // A company member with both keys.
  static std::shared_ptr<CompanyInfo> member() {
    auto info = std::make_shared<CompanyInfo>(ovNewGuid(GuidType::company));
    info->setCompanyKey(QByteArray(32, 'c'));
    info->setCompanyUserDataKey(kUserDataKey);
    account()->setCompanyInfo(info);
    // Returned so that a test can take away a key again; the account holds the same object.
    return info;
  }
  static qint64 kclr() {
    // -1 stands for a time never stored, so it cannot be mistaken for a reading of the clock.
    return PreferencesManager::instance().getInt(company_functions::kclr).value_or(-1);
  }
  static void setKclr(qint64 ms) {
    ASSERT_TRUE(*test::runTask(PreferencesManager::instance().setInt(company_functions::kclr, ms)));
  }
  static pb::CompanyContactsResponse answer(int status = pb::RESPONSE_STATUS_OK) {
    pb::CompanyContactsResponse response;
    response.set_response_status(static_cast<pb::ResponseStatus>(status));
    return response;
  }
  // A sealed directory entry; `ivKey` names the vector's key.
  static void addEntry(pb::CompanyContactsResponse& response, const QString& accountGuid,
                       const QByteArray& plain, const char* ivKey = "iv") {
    // One AES block, the length AES needs for its vector.
    const QByteArray iv(16, 'v');
    const AesCrypto crypto(kUserDataKey, iv);
    // The entry's data is JSON text with two base64 fields, the vector and the encrypted bytes.
    // Only the address inside is encrypted; the guids beside it are in the clear.
    Json data = Json::object();
    data[ivKey] = iv.toBase64().toStdString();
    data["data"] = crypto.encryptBytes(plain).toBase64().toStdString();
    pb::CompanyContact* entry = response.add_contacts();
    // Derived from the account guid so that tests can predict it: "0:{a}" becomes "entry-0:{a}".
    entry->set_entry_guid(("entry-" + accountGuid).toStdString());
    entry->set_account_guid(accountGuid.toStdString());
    entry->set_data(toJsonBytes(data).toStdString());
  }
  static QByteArray address(const QString& name) {
    // The name goes in without JSON escaping, so it must not contain quotes or backslashes. The
    // outer key has to keep this exact spelling, since entries are recognised by it.
    return "{\"AdressInformation-v1\":{\"firstname\":\"Eva\",\"name\":\"" + name.toUtf8() +
           "\",\"department\":\"Sales\",\"email\":\"eva@example.com\",\"phone\":\"+4612\"}}";
  }
  // True also when the refresh gives up early, for instance without a company key. What it did has
  // to be read from the server fake, the writes and the log.
  static bool refresh(bool force) {
    return runVoidTask(company_functions::refreshCompanyContacts(force));
  }

  // Stands still until a test advances it, so stored times can be compared exactly.
  test::FakeClock clock{1'800'000'000'000'000LL};
  std::shared_ptr<FakeCompanyServer> server = std::make_shared<FakeCompanyServer>();
  std::shared_ptr<FakeContactWrites> writes = std::make_shared<FakeContactWrites>();
};

// ---- Key derivation; the keys were computed with Python's hashlib and checked with
// `openssl kdf -kdfopt digest:SHA256 ... PBKDF2`.

const char kSalt[] = "Y29tcGFueS1zYWx0LTAxMjM=";  // "company-salt-0123"
// The derived keys are 32 bytes, 44 base64 characters with one pad, so a mask of 40 bytes covers
// them and one of 20 does not.
const char kDiff[] = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAhIiMkJSYnKA==";  // 1..40
const char kShortDiff[] = "AQIDBAUGBwgJCgsMDQ4PEBESExQ=";                         // 20 bytes

CompanyEncryptionInfo material(std::optional<QString> keyParts, const char* diff = kDiff) {
  CompanyEncryptionInfo info;
  // The non-ASCII letter makes the text encoding matter: it takes two bytes in UTF-8 but one in
  // Latin-1, and the key would differ.
  info.CompanyEncryptionSeed = QStringLiteral("seed-Ä");
  info.CompanyEncryptionSalt = QString::fromLatin1(kSalt);
  info.CompanyEncryptionDiff =
      diff ? std::optional<QString>(QString::fromLatin1(diff)) : std::nullopt;
  // Empty and absent are different: an empty string is a valid list without parts and still gives
  // a key, while nullopt counts as missing material.
  info.CompanyEncryptionKeyParts = std::move(keyParts);
  return info;
}

TEST_F(CompanyFunctionsTest, DerivesTheCompanyKey) {
  struct Case {
    const char* keyParts;
    const char* diff;
    const char* key;  // base64; null: refused
  };
  const Case cases[] = {
      // Phone and e-mail in any case join the password; "DIFF" is not "diff".
      {"Phone,EMAIL,DIFF", kDiff, "p7CwXq56uTjkg8yVvNWc/NoiBJ8lgyaEzIWltVwsG+E="},
      {"phone,diff", kDiff, "TC6ZrIl37JuZyOJ2H9QXkcNJftER6v7mCv0s2bjGA4k="},
      {"", kDiff, "npek1EuyipsLidoj8Zq1PKJGgf6nhCMAwJTsyrPHRls="},
      {"email", kDiff, "yoSSBheN5O1cbFoW68tlyX6KMA0sNA6Ws4hpTsfGEJQ="},
      // A short mask is refused only where it would be applied.
      {"phone,diff", kShortDiff, nullptr},
      {"phone", kShortDiff, "TSyaqIxx65OQwul6EtoYgdJbbcUE/On+E+c3xaXYHKk="},
  };
  // Both values go into the expected keys, so changing either means computing the table again.
  account()->setPhone(QStringLiteral("+46701234567"));
  account()->setEmail(QStringLiteral("anna@example.com"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keyParts) + (c.diff == kShortDiff ? " short diff" : ""));
    // Cleared for each row, so a key found afterwards belongs to this row and a refused row can
    // show that none was set.
    account()->setCompanyInfo(nullptr);
    LogCapture logs;
    auto info = material(QString::fromLatin1(c.keyParts), c.diff);
    ASSERT_TRUE(runVoidTask(company_functions::processCompanyEncryptionInfo(info)));
    // Checked before the rows part ways, because a refusal has to release the flag as well.
    EXPECT_FALSE(company_functions::busyFlags().processCompanyEncryptionInfo);
    if (!c.key) {
      EXPECT_FALSE(account()->companyInfo());
      EXPECT_EQ(logs.count(LogLevel::Severe, "processCompanyEncryptionInfo: diff is shorter"), 1);
      // A refusal ends the whole chain: without a key the record is not fetched either.
      EXPECT_EQ(server->infoCalls, 0);
      continue;
    }
    ASSERT_TRUE(account()->companyInfo());
    EXPECT_TRUE(account()->companyInfo()->guid().startsWith("201:{"));
    EXPECT_EQ(account()->companyInfo()->companyKey(), QByteArray::fromBase64(c.key));
    // Then the record, the whole directory and the theme.
    EXPECT_EQ(server->infoCalls, 1);
    ASSERT_EQ(server->directoryCalls.size(), 1);
    EXPECT_FALSE(server->directoryCalls.first());
    EXPECT_EQ(logs.count(LogLevel::Info, "refreshTheme: called"), 1);
    // Set back so that the next row can again expect exactly one request of each kind.
    server->infoCalls = 0;
    server->directoryCalls.clear();
  }
  // Stored with the account.
  const auto stored =
      *test::runTask(AccountManager::instance().store()->loadAccount(account()->database()));
  ASSERT_TRUE(stored && stored->companyInfo());
  // The last row's key, read back from the store and not from the account in memory.
  EXPECT_EQ(stored->companyInfo()->companyKey(),
            QByteArray::fromBase64("TSyaqIxx65OQwul6EtoYgdJbbcUE/On+E+c3xaXYHKk="));
}

TEST_F(CompanyFunctionsTest, IncompleteKeyMaterialStoresNothing) {
  LogCapture logs;
  ASSERT_TRUE(runVoidTask(company_functions::processCompanyEncryptionInfo(std::nullopt)));
  EXPECT_EQ(logs.count(LogLevel::Warning, "processCompanyEncryptionInfo: No ci!"), 1);
  // The first lacks the mask, the second the key parts. The mask is required even though "phone"
  // alone would not apply it; a mask that is too short passes in that case, an absent one does
  // not.
  for (const auto& info : {material(QStringLiteral("phone"), nullptr), material(std::nullopt)}) {
    ASSERT_TRUE(runVoidTask(company_functions::processCompanyEncryptionInfo(info)));
  }
  EXPECT_EQ(logs.count(LogLevel::Severe,
                       "processCompanyEncryptionInfo: Missing one or some of salt, diff, seed, "
                       "keyParts!"),
            2);
  EXPECT_FALSE(account()->companyInfo());
  EXPECT_FALSE(company_functions::busyFlags().processCompanyEncryptionInfo);
  EXPECT_EQ(server->infoCalls, 0);
}

// ---- The company record

TEST_F(CompanyFunctionsTest, AppliesTheCompanyRecord) {
  pb::CompanyInfoResponse response;
  response.set_response_status(pb::RESPONSE_STATUS_OK);
  response.mutable_company()->set_guid("201:{4a9f3c8e-0000-4000-8000-000000000001}");
  response.mutable_company()->set_name("Acme");
  // Calling the mutable accessor is enough to make the field present, with an empty configuration
  // inside.
  response.mutable_company()->mutable_mdm_config();
  server->info = response;
  LogCapture logs;
  ASSERT_TRUE(runVoidTask(company_functions::updateCompanyInfo()));
  ASSERT_TRUE(account()->companyInfo());
  EXPECT_EQ(account()->companyInfo()->guid(), "201:{4a9f3c8e-0000-4000-8000-000000000001}");
  EXPECT_EQ(account()->companyInfo()->name(), QStringLiteral("Acme"));
  // An absent preference compares unequal to any time, so this also proves that the time was
  // stored.
  EXPECT_EQ(PreferencesManager::instance().getInt(company_functions::kcilu),
            clock.nowMsSinceEpoch());
  EXPECT_TRUE(logs.contains("applicationStateChanged - updateCompanyInfo"));
  EXPECT_FALSE(company_functions::busyFlags().updateCompanyInfo);
}

TEST_F(CompanyFunctionsTest, GoneOnTheCompanyRecordEndsTheAccountAndStoresNothing) {
  pb::CompanyInfoResponse response;
  response.set_response_status(pb::RESPONSE_STATUS_GONE);
  // The answer does carry a company, so its absence from the account later shows that the status
  // decides before the record is applied.
  response.mutable_company()->set_guid("201:{4a9f3c8e-0000-4000-8000-000000000001}");
  server->info = response;
  LogCapture logs;
  ASSERT_TRUE(runVoidTask(company_functions::updateCompanyInfo()));
  EXPECT_EQ(logs.messagesAfter(LogLevel::Severe, "Fatal: Device ").size(), 1);
  EXPECT_TRUE(logs.contains("(from updateCompanyInfo)!"));
  EXPECT_FALSE(account()->companyInfo());
  // The update time stays unset too, so the attempt does not pass for a successful one.
  EXPECT_FALSE(PreferencesManager::instance().getInt(company_functions::kcilu));
}

TEST_F(CompanyFunctionsTest, AccountStartAsksForKeyMaterialOnlyWhenAKeyIsMissing) {
  LogCapture logs;
  // The account has no company yet, so key material is requested. The fake refuses, and the record
  // is then not fetched.
  ASSERT_TRUE(runVoidTask(company_functions::refreshCompanyData()));
  EXPECT_EQ(server->resendCalls, 1);
  EXPECT_EQ(server->infoCalls, 0);
  EXPECT_EQ(
      logs.count(LogLevel::Warning, "refreshCompanyData: requestCompanyEncryptionInfo failed!"), 1);
  server->resendAnswer = true;
  ASSERT_TRUE(runVoidTask(company_functions::refreshCompanyData()));
  EXPECT_EQ(server->resendCalls, 2);
  // An accepted request is enough to go on to the record; the keys themselves have not arrived
  // yet.
  EXPECT_EQ(server->infoCalls, 1);

  // With both keys present the request is skipped: the resend count stays at 2 while the record is
  // fetched a second time.
  member();
  ASSERT_TRUE(runVoidTask(company_functions::refreshCompanyData()));
  EXPECT_EQ(server->resendCalls, 2);
  EXPECT_EQ(server->infoCalls, 2);
  EXPECT_FALSE(company_functions::busyFlags().refreshCompanyData);
}

TEST_F(CompanyFunctionsTest, ARecordFetchedForOneAccountDoesNotLandInTheNext) {
  pb::CompanyInfoResponse response;
  response.set_response_status(pb::RESPONSE_STATUS_OK);
  response.mutable_company()->set_guid("201:{4a9f3c8e-0000-4000-8000-000000000001}");
  server->info = response;
  server->gate.close();
  // Starts the update without waiting for it. The wrapper supplies a value for wait() to return,
  // and the lambda captures nothing that could end before the coroutine does.
  PendingTask<bool> update([]() -> QCoro::Task<bool> {
    co_await company_functions::updateCompanyInfo();
    co_return true;
  }());
  // The switch must come after the request has been sent for account A and before it is answered;
  // otherwise the test would not reach the case it is about.
  ASSERT_TRUE(test::waitUntil([this] { return server->gate.waiting() == 1; }));
  ASSERT_TRUE(switchTo(accountB));
  server->gate.open();
  ASSERT_TRUE(update.wait());
  // The open account is now B, which must not receive the company fetched for A.
  EXPECT_FALSE(account()->companyInfo());
  EXPECT_FALSE(PreferencesManager::instance().getInt(company_functions::kcilu));
  // Dropping the answer still has to release the flag, or later updates would find it set.
  EXPECT_FALSE(company_functions::busyFlags().updateCompanyInfo);
}

// ---- The directory

TEST_F(CompanyFunctionsTest, TheTwentyFourHourPeriod) {
  member();
  server->directory = answer();
  // Never answered: the changes since 1970-01-01 00:00 local time.
  ASSERT_TRUE(refresh(false));
  ASSERT_EQ(server->directoryCalls.size(), 1);
  ASSERT_TRUE(server->directoryCalls[0]);
  EXPECT_EQ(*server->directoryCalls[0], DateTime::local(1970, 1, 1));
  // The time of this answer is stored and starts the period.
  EXPECT_EQ(kclr(), clock.nowMsSinceEpoch());

  // Within 24 hours: nothing sent, nothing logged above FINE.
  clock.advance(std::chrono::hours(23));
  // Created after the first refresh, so only the skipped one is examined.
  LogCapture logs;
  ASSERT_TRUE(refresh(false));
  EXPECT_EQ(server->directoryCalls.size(), 1);
  for (const LogRecord& record : logs.records()) {
    // Other loggers may write what they like; the limit applies to this module's messages.
    if (record.loggerName == "CompanyFunctions") {
      EXPECT_LE(record.level, LogLevel::Fine) << record.message.toStdString();
    }
  }
  // A forced refresh asks for the whole directory.
  ASSERT_TRUE(refresh(true));
  ASSERT_EQ(server->directoryCalls.size(), 2);
  EXPECT_FALSE(server->directoryCalls[1]);

  // Past the period, since the last answer.
  const qint64 answered = kclr();
  clock.advance(std::chrono::hours(25));
  ASSERT_TRUE(refresh(false));
  ASSERT_EQ(server->directoryCalls.size(), 3);
  // The request carries the time of the previous answer, 25 hours back, so that only later changes
  // are asked for.
  EXPECT_EQ(server->directoryCalls[2]->millisecondsSinceEpoch(), answered);
}

TEST_F(CompanyFunctionsTest, AnErrorStatusCountsAsAnswered) {
  member();
  // One second after the epoch, long past the period, so an unforced refresh is due.
  setKclr(1000);
  server->directory = answer(pb::RESPONSE_STATUS_UNKNOWN_ERROR);
  ASSERT_TRUE(refresh(false));
  const qint64 answered = clock.nowMsSinceEpoch();
  EXPECT_EQ(kclr(), answered);
  EXPECT_TRUE(writes->updates.isEmpty());
  clock.advance(std::chrono::hours(1));
  ASSERT_TRUE(refresh(false));
  // One hour after the failed answer nothing more is sent: the error has started a new period of
  // 24 hours.
  EXPECT_EQ(server->directoryCalls.size(), 1);

  // No answer leaves the time alone.
  server->directory.reset();
  LogCapture logs;
  clock.advance(std::chrono::hours(1));
  // Forced, since two hours after the last answer an ordinary refresh would not reach the server
  // at all.
  ASSERT_TRUE(refresh(true));
  EXPECT_EQ(logs.count(LogLevel::Warning, "refreshCompanyContacts: res = null"), 1);
  EXPECT_EQ(kclr(), answered);
}

TEST_F(CompanyFunctionsTest, MakesCompanyContactsOfTheEntries) {
  member();
  auto response = answer();
  response.add_deleted_entry_guids("gone-1");
  addEntry(response, "0:{a}", address(QStringLiteral("Berg")));
  // The vector is also accepted under this second name.
  addEntry(response, "0:{b}", address(QStringLiteral("Lind")), "key-iv");
  // Opens correctly but has no address block, so it is passed over without an error.
  addEntry(response, "0:{c}", "{\"Other\":{}}");
  response.add_contacts()->set_account_guid("0:{no data}");
  pb::CompanyContact* notJson = response.add_contacts();
  notJson->set_account_guid("0:{e}");
  notJson->set_data("no JSON");
  pb::CompanyContact* noVector = response.add_contacts();
  noVector->set_account_guid("0:{d}");
  // Four base64 characters give three bytes, which the warning prints as [0, 0, 0]; with no vector
  // they cannot be decrypted.
  noVector->set_data("{\"data\":\"AAAA\"}");
  server->directory = response;
  LogCapture logs;
  ASSERT_TRUE(refresh(true));
  EXPECT_EQ(writes->deletions, QStringList{"gone-1"});
  // Two of the six entries become contacts; the other four are skipped one by one without ending
  // the refresh.
  ASSERT_EQ(writes->updates.size(), 2);
  const auto& first = *writes->updates[0].contact;
  EXPECT_EQ(first.guid(), "0:{a}");
  EXPECT_EQ(first.companyIndexGuid(), QStringLiteral("entry-0:{a}"));
  EXPECT_EQ(first.firstname(), QStringLiteral("Eva"));
  EXPECT_EQ(first.lastname(), QStringLiteral("Berg"));
  EXPECT_EQ(first.department(), QStringLiteral("Sales"));
  EXPECT_EQ(first.email(), QStringLiteral("eva@example.com"));
  EXPECT_EQ(first.phone(), QStringLiteral("+4612"));
  // These values are not in the entry: the refresh gives them to each contact it makes from the
  // directory.
  EXPECT_EQ(first.contactType(), ContactType::company);
  EXPECT_EQ(first.trustStatus(), TrustStatus::verified);
  EXPECT_EQ(first.tenant(), QStringLiteral("ba"));
  EXPECT_FALSE(first.deleted());
  EXPECT_EQ(writes->updates[1].contact->lastname(), QStringLiteral("Lind"));
  EXPECT_EQ(logs.messagesAfter(LogLevel::Warning, "refreshCompanyContacts: data = "),
            QStringList{"[0, 0, 0], iv = null"});
  EXPECT_EQ(logs.count(LogLevel::Severe, "refreshCompanyContacts"), 0);
  // Exactly one, for the text that is not JSON; the entry without data does not cause this
  // message.
  EXPECT_EQ(logs.count(LogLevel::Fine, "refreshCompanyContacts: entry data is not readable"), 1);
}

TEST_F(CompanyFunctionsTest, DeletionsComeFirstAndDoNotNeedTheUserDataKey) {
  // Only the user data key goes; the company key stays, so the request is still sent.
  member()->setCompanyUserDataKey(std::nullopt);
  auto response = answer();
  response.add_deleted_entry_guids("gone-1");
  response.add_deleted_entry_guids("gone-2");
  addEntry(response, "0:{a}", address(QStringLiteral("Berg")));
  server->directory = response;
  LogCapture logs;
  ASSERT_TRUE(refresh(true));
  // Deletions name their entries in the clear, so they can be carried out even though the new
  // entry cannot be opened.
  EXPECT_EQ(writes->deletions, (QStringList{"gone-1", "gone-2"}));
  EXPECT_TRUE(writes->updates.isEmpty());
  EXPECT_EQ(logs.count(LogLevel::Warning, "refreshCompanyContacts: no userDataKey"), 1);

  account()->companyInfo()->setCompanyKey(std::nullopt);
  ASSERT_TRUE(refresh(true));
  EXPECT_EQ(logs.count(LogLevel::Severe, "refreshCompanyContacts: No companyKey!"), 1);
  account()->setCompanyInfo(nullptr);
  ASSERT_TRUE(refresh(true));
  EXPECT_EQ(logs.count(LogLevel::Severe, "refreshCompanyContacts: No ci!"), 1);
  // Still the one request from the start: a missing company key or company ends the refresh before
  // the server is asked.
  EXPECT_EQ(server->directoryCalls.size(), 1);
}

TEST_F(CompanyFunctionsTest, AMalformedEntryLogsNoneOfItsContent) {
  member();
  auto response = answer();
  // Cut off in the middle of a value. This entry and the next two are sealed properly, so each
  // fails only after it has been decrypted.
  addEntry(response, "0:{a}", "{\"AdressInformation-v1\":{\"name\":\"Secret-Name\", \"phone\": 4");
  // Valid JSON, but the phone is a number where text is expected.
  addEntry(response, "0:{b}", "{\"AdressInformation-v1\":{\"name\":\"Secret-Name\",\"phone\":46}}");
  // An array where an object is expected.
  addEntry(response, "0:{c}", "[\"Secret-Name\"]");
  addEntry(response, "0:{d}", address(QStringLiteral("Berg")));
  server->directory = response;
  LogCapture logs;
  ASSERT_TRUE(refresh(true));
  EXPECT_EQ(logs.count(LogLevel::Severe, "refreshCompanyContacts: contact parsing error = "), 3);
  // An error text from a parser may quote its input, so the message must not pass on anything from
  // the decrypted address.
  EXPECT_FALSE(logs.contains("Secret"));
  ASSERT_EQ(writes->updates.size(), 1);
  // The good entry comes last, so it is reached only if the three failures before it do not end
  // the loop.
  EXPECT_EQ(writes->updates[0].contact->guid(), "0:{d}");
}

TEST_F(CompanyFunctionsTest, AnAccountSwitchStopsTheRefresh) {
  member();
  auto response = answer();
  for (const char* guid : {"0:{a}", "0:{b}", "0:{c}"}) {
    addEntry(response, QString::fromLatin1(guid), address(QStringLiteral("Berg")));
  }
  server->directory = response;
  // Stored in the fake, so the captured pointer stays available while the coroutine is suspended
  // in the switch.
  writes->duringFirstUpdate = [this]() -> QCoro::Task<> {
    const bool switched = co_await AccountManager::instance().switchToAccountWithGuid(accountB);
    EXPECT_TRUE(switched);
  };
  ASSERT_TRUE(refresh(true));
  // Three entries were waiting, but after the switch the remaining two are dropped instead of
  // being written to account B.
  ASSERT_EQ(writes->updates.size(), 1);
  EXPECT_EQ(writes->updates[0].accountGuid, accountA);
  // Stopping early releases the flag just as a full run does.
  EXPECT_FALSE(company_functions::busyFlags().refreshCompanyContacts);
}

}  // namespace
}  // namespace mervo::company_functions_test
