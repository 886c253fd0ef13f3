// The contact manager against the server: the three-way merge of a profile refresh, the batch
// store of collected contacts, online status, the blocked list, the private-index change
// notices and de-duplication, the user search with its hashes, and invitations.
#include "middleware/contact_manager.h"

#include "functions/functions.h"
#include "functions/locale_texts.h"
#include "middleware/contact_fixture.h"
#include "middleware/qrcode_functions.h"
#include "model/chat_message.h"
#include "model/contact_conversions.h"
#include "security/bcrypt.h"
#include "state/application_state.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"

#include "net/mervo/pb/user_service.pb.h"

#include <QCryptographicHash>

namespace mervo::contact_refresh_test {
namespace {

using test::runTask;
using test::runVoidTask;

// Default key for entryFor, userKeys and foundUser, so an index entry, a found user and a link
// signed with fingerprintOf(kUserKey) agree unless a test passes another key.
const QByteArray kUserKey = "<RSAKeyValue><Modulus>user</Modulus></RSAKeyValue>";

OVPublicKeyMap userKeys(const QByteArray& key = kUserKey) {
  OVPublicKeyMap keys;
  keys.insert(OVKeyType::rsa, OVKey(OVKeyType::rsa, key));
  return keys;
}

// An entry of the private index for the contact, signed or not.
std::shared_ptr<ContactIndexEntry> entryFor(const Contact& contact, const QString& entryGuid,
                                            bool authentic, ContactIndexEntryFields fields = {}) {
  // The account GUID is overwritten whatever the caller passed, since it ties the entry to the
  // contact. The next three fields are filled only when absent, so a test can still choose its own
  // values for them.
  fields.accountGuid = contact.guid();
  if (!fields.accountID) fields.accountID = contact.accountId();
  if (!fields.mandant) fields.mandant = QStringLiteral("default");
  if (!fields.publicKey) fields.publicKey = QString::fromLatin1(kUserKey);
  auto entry = std::make_shared<ContactIndexEntry>(entryGuid, std::move(fields));
  entry->setAuthentic(authentic);
  return entry;
}

// Each message gets a fresh GUID, so two messages from the same sender count as different ones;
// senderGuid is what links them to the contact.
std::shared_ptr<ChatMessage> messageFrom(const Contact& sender) {
  auto message = std::make_shared<ChatMessage>(QStringLiteral("chat"), ovNewGuid(GuidType::none),
                                               ChatMessageType::regularMessage);
  message->senderGuid = sender.guid();
  return message;
}

class ContactRefreshTest : public test::ContactManagerFixture {
 protected:
  // The server's profile of the contact: private, no local info, no entry GUID.
  std::shared_ptr<Contact> serverProfile(const Contact& contact, ContactFields fields = {}) {
    // Account ID and contact type are replaced even if the caller set them. Every other field left
    // out stays absent, and the merge tests rely on that absence.
    fields.accountId = contact.accountId();
    fields.contactType = ContactType::private_;
    auto profile = std::make_shared<Contact>(contact.guid(), std::move(fields));
    users->users.insert(contact.guid(), profile);
    return profile;
  }
};

// One contact, Anna, runs through all stages after the first, so each stage starts from what the
// previous one stored. The order of the blocks matters.
TEST_F(ContactRefreshTest, MergePrecedence) {
  test::LogCapture logs;
  // Unknown to the server: the stored contact is marked deleted.
  auto gone = storedContact("Gone");
  // The star unwraps the result of runTask. What is expected to be null is the contact the task
  // returns, not the result of running it.
  EXPECT_FALSE(*runTask(manager().updateContactFromServer(gone->guid())));
  EXPECT_TRUE(loaded(gone->guid())->deleted());

  // A failing server without prefill changes nothing.
  auto anna = storedContact(
      "Anna", {.phone = "+4911", .lastname = "Alt", .trustStatus = TrustStatus::untrusted});
  // The error status stays set until after the prefill step, so that step also proves a prefill is
  // enough when the server fails.
  users->status = net::mervo::pb::RESPONSE_STATUS_UNKNOWN_ERROR;
  // Storing contacts may have raised the counter already; resetting it makes the count below cover
  // this one call.
  notifications = 0;
  EXPECT_FALSE(*runTask(manager().updateContactFromServer(anna->guid())));
  EXPECT_EQ(loaded(anna->guid())->phone(), "+4911");
  EXPECT_EQ(notifications, 1);  // "updateContactFromServer failed"

  // With a prefill the prefill is stored over the stored copy, absent values clearing.
  auto prefill =
      std::make_shared<Contact>(anna->guid(), ContactFields{.accountId = anna->accountId(),
                                                            .firstname = QStringLiteral("Anne"),
                                                            .contactType = ContactType::private_});
  UpdateFromServerOptions withPrefill;
  withPrefill.remotePrefill = prefill;
  // The prefill has no phone number, so the stored "+4911" must be gone afterwards, while the
  // first name becomes "Anne".
  ASSERT_TRUE(*runTask(manager().updateContactFromServer(anna->guid(), withPrefill)));
  EXPECT_EQ(loaded(anna->guid())->firstname(), "Anne");
  EXPECT_FALSE(loaded(anna->guid())->phone());
  users->status = net::mervo::pb::RESPONSE_STATUS_OK;

  // Server over the index entry over the stored copy; local info only from the entry; an
  // unsigned entry does not raise trust.
  anna->setLocalNickname(QStringLiteral("stale"));
  // The three sources disagree on purpose. The first name is "Server" here and "Entry" in the
  // index, and the department is absent here but "Sales" in the index. The expected results are
  // "Server" and no department, so an absent server value wins as well.
  serverProfile(*anna, {.firstname = QStringLiteral("Server"), .department = std::nullopt});
  ContactIndexEntryFields fields;
  fields.firstname = QStringLiteral("Entry");
  fields.department = QStringLiteral("Sales");
  fields.trustStatus = QStringLiteral("high");
  fields.localInfo = std::make_shared<LocalContactInfo>(LocalContactInfo{.nickname = "Ann"});
  index->entries << entryFor(*anna, "5001:{anna}", false, fields);
  // The manager has to reread the index after the list of entries changes and before the update,
  // or the merge would not be working with the new entry.
  ASSERT_TRUE(runVoidTask(manager().refreshCieMemoryList()));
  const auto merged = *runTask(manager().updateContactFromServer(anna->guid()));
  // This compares pointers: the update changes the object already held and returns it. That is why
  // the checks that follow read anna directly instead of loading her again.
  ASSERT_EQ(merged, anna);
  EXPECT_EQ(anna->firstname(), "Server");
  EXPECT_FALSE(anna->department());  // the server lacks it: cleared for another user
  EXPECT_EQ(anna->localNickname(), "Ann");
  EXPECT_EQ(anna->trustStatus(), TrustStatus::untrusted);
  EXPECT_TRUE(anna->cieGuid());  // a new entry GUID from the store
  EXPECT_NE(*anna->cieGuid(), "5001:{anna}");

  // A signed entry does set trust.
  index->entries = {entryFor(*anna, "5001:{anna}", true, fields)};
  ASSERT_TRUE(runVoidTask(manager().refreshCieMemoryList()));
  ASSERT_TRUE(*runTask(manager().updateContactFromServer(anna->guid())));
  EXPECT_EQ(anna->trustStatus(), TrustStatus::verified);
}

// For a company contact the order differs from the private merge: the prefill's "Zoe Directory"
// beats the server's "Z. Server". The contact starts out deleted and without trust, and the update
// must restore it and make it verified.
TEST_F(ContactRefreshTest, CompanyPrefillAndTheOwnAccount) {
  auto zoe = storedContact("Zoe", {.contactType = ContactType::company, .deleted = true});
  serverProfile(*zoe, {.firstname = QStringLiteral("Z."), .lastname = QStringLiteral("Server")});
  auto prefill =
      std::make_shared<Contact>(zoe->guid(), ContactFields{.accountId = zoe->accountId(),
                                                           .firstname = QStringLiteral("Zoe"),
                                                           .lastname = QStringLiteral("Directory"),
                                                           .companyIndexGuid = QStringLiteral("c1"),
                                                           .contactType = ContactType::company});
  UpdateFromServerOptions options;
  options.remotePrefill = prefill;
  options.shouldStoreInPrivateIndex = true;
  // The load further down still finds the company index GUID "c1", which shows that the contact
  // was stored in spite of this flag.
  options.saveLocally = false;  // implied by the index flag
  const auto result = *runTask(manager().updateContactFromServer(zoe->guid(), options));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->firstname(), "Zoe");
  EXPECT_EQ(result->lastname(), "Directory");
  EXPECT_EQ(result->contactType(), ContactType::company);
  EXPECT_EQ(result->trustStatus(), TrustStatus::verified);
  EXPECT_FALSE(result->deleted());
  // No input of this test names a tenant, so the value is supplied by the update itself.
  EXPECT_EQ(result->tenant(), "ba");
  EXPECT_EQ(loaded(zoe->guid())->companyIndexGuid(), "c1");
  EXPECT_TRUE(manager().companyContactWithGuid(zoe->guid()));

  // The own account keeps its pictures when the server sends none.
  const auto me = AccountManager::instance().currentAccount();
  // The picture is set on the account object in memory and the server profile below has none. For
  // another user an absent value clears the field, as with the department in MergePrecedence; here
  // the picture must survive while the first name is still taken over.
  me->setProfileImage(QByteArray("picture"));
  serverProfile(*me, {.firstname = QStringLiteral("Me")});
  const auto own = *runTask(manager().updateContactFromServer(me->guid()));
  EXPECT_EQ(own, me);
  EXPECT_EQ(me->profileImage(), QByteArray("picture"));
  EXPECT_EQ(me->firstname(), "Me");
}

// Covers the two halves of the batch store: what is worth collecting, and what happens to a
// contact collected while a batch is already running.
TEST_F(ContactRefreshTest, CollectedContactsAreStoredOnceAndNoneIsLost) {
  auto anna = storedContact("Anna", {.trustStatus = TrustStatus::untrusted});
  auto ben = storedContact("Ben", {.trustStatus = TrustStatus::verified});
  auto zoe = storedContact(
      "Zoe", {.trustStatus = TrustStatus::untrusted, .contactType = ContactType::company});
  rebuild();
  ASSERT_TRUE(runVoidTask(manager().collectContactForUpdate(anna, messageFrom(*anna), false)));
  ASSERT_TRUE(runVoidTask(manager().collectContactForUpdate(ben, messageFrom(*ben), false)));
  ASSERT_TRUE(runVoidTask(manager().collectContactForUpdate(zoe, messageFrom(*zoe), false)));
  // Anna and Zoe are untrusted, so a message from them changes something. Ben is already verified
  // and his message brings no key.
  EXPECT_EQ(manager().collectedContacts().size(), 2u);  // the verified one had nothing to do

  // With the gate closed the batch stops at its first index write, which gives the test a fixed
  // point at which to collect another contact.
  index->writeGate.close();
  // The lambda captures nothing and reaches the manager through instance(). The closure is a
  // temporary that is gone once this declaration ends, while the coroutine is still suspended, so
  // anything captured would dangle.
  test::PendingTask<bool> batch([]() -> QCoro::Task<bool> {
    co_await ContactManager::instance().updateCollectedContacts();
    co_return true;
  }());
  // Without this wait the next contact might be collected before the batch has reached the index,
  // and the overlap would not be tested.
  ASSERT_TRUE(test::waitUntil([this] { return index->writeGate.waiting() == 1; }));
  // Collected while the batch waits for the index.
  auto message = messageFrom(*ben);
  // The new 32-byte key gives Ben, who was skipped before, a reason to be collected.
  message->key = QByteArray(32, 's');
  ASSERT_TRUE(runVoidTask(manager().collectContactForUpdate(ben, message, false)));
  index->writeGate.open();
  ASSERT_TRUE(batch.wait());
  // Ben is the one left. Finishing the batch must remove Anna and Zoe but not clear the whole
  // collection, or his new key would be lost.
  EXPECT_EQ(manager().collectedContacts().size(), 1u);
  EXPECT_EQ(loaded(anna->guid())->trustStatus(), TrustStatus::messageExchanged);
  EXPECT_EQ(loaded(zoe->guid())->trustStatus(), TrustStatus::untrusted);  // not stored locally
  EXPECT_EQ(index->written.size(), 2);                                    // but sent to the index

  // The second run handles Ben alone: the writes go from 2 to 3, and Anna's GUID still occurs in
  // just one of them.
  ASSERT_TRUE(runVoidTask(manager().updateCollectedContacts()));
  EXPECT_EQ(loaded(ben->guid())->sharedSecret(), QByteArray(32, 's'));
  EXPECT_EQ(index->written.size(), 3);
  EXPECT_EQ(index->written.filter(anna->guid()).size(), 1);
  EXPECT_TRUE(manager().collectedContacts().empty());
}

// The receiver knows the sender from the server's user record, whose nickname the sender
// published encrypted; the message carries the profile key as base64 text and the nickname.
TEST_F(ContactRefreshTest, ASendersPublishedNicknameIsReadWithTheProfileKeyOfItsMessage) {
  const QByteArray profileKey =
      QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
  // One row is one sender. nicknameAfter is the name expected on the collected contact, and warned
  // tells whether the decryption warning must appear in the log.
  struct Case {
    std::optional<QString> senderNickname;  // absent: the sender never chose one
    QString messageNickname;
    std::optional<QString> nicknameAfter;
    bool warned;
  };
  const Case cases[] = {
      {QStringLiteral("Änna 👋"), QStringLiteral("Änna 👋"), QStringLiteral("Änna 👋"), false},
      // Nothing published to decrypt: the body's fallback name is not taken.
      {std::nullopt, QStringLiteral("ACC12345"), std::nullopt, true},
  };
  // Nothing empties the collection between the rows, but each sender has a new GUID, so the lookup
  // at the end of a round finds that round's contact.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.messageNickname.toStdString());
    Contact sender(ovNewGuid(GuidType::none), {.accountId = QStringLiteral("ACC12345"),
                                               .profileKey = profileKey,
                                               .nickname = c.senderNickname});
    // Encrypts with the sender's own profile key, as the sender's device would. For the row
    // without a nickname the result is absent and the user record is left without one.
    const std::optional<QByteArray> published = *runTask(sender.getEncryptedNickname());
    net::mervo::pb::User user;
    user.set_guid(sender.guid().toStdString());
    if (published) user.set_nickname(published->toStdString());
    // The contact as the receiver knows it comes from the record alone, so the profile key can
    // reach it only through the message below.
    const std::shared_ptr<Contact> known = ContactConversions::fromGrpcUser(user);

    auto message = messageFrom(sender);
    message->senderNickname = c.messageNickname;
    message->profileKey = ovByteListFromBase64String(QString::fromLatin1(profileKey.toBase64()));
    // A new capture for each row keeps a warning from one row out of the next.
    test::LogCapture log;
    ASSERT_TRUE(runVoidTask(manager().collectContactForUpdate(known, message, false)));
    EXPECT_EQ(log.messages(LogLevel::Warning)
                  .contains(QStringLiteral("collectContactForUpdate: Nickname could not be "
                                           "decrypted!")),
              c.warned)
        << log.messages(LogLevel::Warning).join(u'\n').toStdString();
    // find yields a pointer that is null when the sender was not collected, so it is asserted
    // before it is dereferenced.
    const auto* collected = manager().collectedContacts().find(sender.guid());
    ASSERT_TRUE(collected);
    EXPECT_EQ((*collected)->nickname(), c.nicknameAfter);
    // The key is taken over in both rows, even when there was no nickname to decrypt with it.
    EXPECT_EQ((*collected)->profileKey(), profileKey);
  }
}

TEST_F(ContactRefreshTest, OnlineStatus) {
  // The clock is set before now is read, so the ages in the table count from the same instant that
  // the manager sees.
  test::FakeClock clock(DateTime::utc(2026, 5, 1, 12).microsecondsSinceEpoch());
  const DateTime now = DateTime::nowUtc();
  struct Case {
    const char* name;
    std::optional<DateTime> own;
    std::optional<DateTime> record;
    OnlineStatus expected;
  };
  // The server's record says online in every row; only the ages decide. The newer of the two times
  // counts: in the second row the record (120 s) beats the contact's own time (3600 s), in the
  // third the own time (60 s) beats the record (1200 s). A newest time of 600 s is too old and
  // gives unspecified.
  const QList<Case> cases{
      {"record 10 minutes old", std::nullopt, now.addSeconds(-600), OnlineStatus::unspecified},
      {"record 2 minutes old", now.addSeconds(-3600), now.addSeconds(-120), OnlineStatus::online},
      {"own message a minute ago", now.addSeconds(-60), now.addSeconds(-1200),
       OnlineStatus::online},
  };
  for (const Case& c : cases) {
    auto contact = storedContact("Olga", {.lastOnline = c.own});
    users->online = QMap<QString, UserOnlineRecord>{
        {contact->guid(), UserOnlineRecord{OnlineStatus::online, c.record}}};
    EXPECT_EQ(*runTask(manager().refreshOnlineStateFromServer(contact->guid())), c.expected)
        << c.name;
    // The result must also be written to the stored contact, not just returned.
    EXPECT_EQ(loaded(contact->guid())->onlineStatus(), c.expected) << c.name;
  }

  // No record: unspecified, the contact keeps its values but is stored and notified.
  auto quiet = storedContact("Quiet", {.onlineStatus = OnlineStatus::offline});
  users->online.reset();
  notifications = 0;
  // The returned status and the stored one differ here: the caller gets unspecified while the
  // contact stays offline.
  EXPECT_EQ(*runTask(manager().refreshOnlineStateFromServer(quiet->guid())),
            OnlineStatus::unspecified);
  EXPECT_EQ(loaded(quiet->guid())->onlineStatus(), OnlineStatus::offline);
  EXPECT_EQ(notifications, 1);

  auto system = std::make_shared<Contact>(QString::fromLatin1(ContactManager::kSystemContactGuid),
                                          ContactFields{.accountId = "SYSTEMAC"});
  ASSERT_TRUE(ContactsDbProvider::instance().saveContact(system));
  // The server still gives no online records at this point, so the system contact's status does
  // not depend on one.
  EXPECT_EQ(*runTask(manager().refreshOnlineStateFromServer(system->guid())), OnlineStatus::online);
  EXPECT_EQ(*runTask(manager().refreshOnlineStateFromServer("0:{not-stored}")),
            OnlineStatus::unspecified);
}

TEST_F(ContactRefreshTest, BlockedListAndMissingContacts) {
  // The local flags are the reverse of the server's list, so a single refresh has to block Anna
  // and unblock Eve.
  auto eve = storedContact("Eve", {.blocked = true});
  auto anna = storedContact("Anna");
  rebuild();
  users->blocked = QStringList{anna->guid()};
  notifications = 0;
  ASSERT_TRUE(runVoidTask(manager().refreshBlockedUserList()));
  EXPECT_TRUE(loaded(anna->guid())->blocked());
  EXPECT_FALSE(loaded(eve->guid())->blocked());
  EXPECT_TRUE(manager().hasBlockedContacts);
  // Two contacts changed but there is one notification, so it is sent per refresh and not per
  // contact.
  EXPECT_EQ(notifications, 1);

  users->blocked = QStringList{};
  ASSERT_TRUE(runVoidTask(manager().refreshBlockedUserList()));
  EXPECT_FALSE(manager().hasBlockedContacts);
  EXPECT_FALSE(loaded(anna->guid())->blocked());
  EXPECT_EQ(notifications, 2);
  ASSERT_TRUE(runVoidTask(manager().refreshBlockedUserList()));  // nothing changed
  EXPECT_EQ(notifications, 2);
  // An absent answer is not an empty list. The empty list above unblocked Anna, while no answer
  // must not cause a notification.
  users->blocked.reset();
  ASSERT_TRUE(runVoidTask(manager().refreshBlockedUserList()));
  EXPECT_EQ(notifications, 2);

  // Missing contacts: the own account and stored ones are skipped, the rest asked at once.
  auto newcomer = makeContact("Nina");
  users->users.insert(newcomer->guid(), newcomer);
  ASSERT_TRUE(runVoidTask(manager().loadMissingContactsFromServer(
      QStringList{accountA, anna->guid(), newcomer->guid()})));
  EXPECT_EQ(users->userInfoCalls.last(), QStringList{newcomer->guid()});
  EXPECT_TRUE(loaded(newcomer->guid()));
  EXPECT_TRUE(manager().privateContactWithGuid(newcomer->guid()));
  // The call count is taken here to show that a list of stored contacts, or no list at all, makes
  // no request.
  const auto calls = users->userInfoCalls.size();
  ASSERT_TRUE(runVoidTask(manager().loadMissingContactsFromServer(QStringList{anna->guid()})));
  ASSERT_TRUE(runVoidTask(manager().loadMissingContactsFromServer(std::nullopt)));
  EXPECT_EQ(users->userInfoCalls.size(), calls);
}

// Each notice names an entry GUID, and the manager must find the entry for it. Unlike
// MergePrecedence, this test never calls refreshCieMemoryList before a notice.
TEST_F(ContactRefreshTest, ChangeNotices) {
  test::LogCapture logs;
  auto anna = storedContact(
      "Anna",
      {.nickname = QStringLiteral("Annie"), .trustStatus = TrustStatus::verified, .deleted = true});
  ContactIndexEntryFields fields;
  fields.trustStatus = QStringLiteral("low");
  index->entries << entryFor(*anna, "5001:{live}", true, fields);
  ContactIndexEntryFields deletedFields;
  deletedFields.deletionDate = DateTime::nowUtc();
  // Both entries belong to Anna, so the notice has to be resolved by its entry GUID and not by the
  // contact.
  index->entries << entryFor(*anna, "5001:{deleted}", true, deletedFields);

  // An entry with a deletion date is treated like one that does not exist. The GUID is part of the
  // log line, so each pass counts its own line.
  for (const QString guid : {"5001:{missing}", "5001:{deleted}"}) {
    ASSERT_TRUE(runVoidTask(manager().contactUpdatedInPrivateIndex(guid)));
    EXPECT_EQ(logs.count(LogLevel::Info,
                         "contactUpdatedInPrivateIndex: No cie with given guid " + guid + "!"),
              1);
  }
  EXPECT_TRUE(loaded(anna->guid())->deleted());

  ASSERT_TRUE(runVoidTask(manager().contactUpdatedInPrivateIndex("5001:{live}")));
  const auto now = loaded(anna->guid());
  EXPECT_FALSE(now->deleted());                          // a live entry restores it
  EXPECT_FALSE(now->nickname());                         // absent in the entry: cleared
  EXPECT_EQ(now->trustStatus(), TrustStatus::verified);  // never lowered
  EXPECT_EQ(now->cieGuid(), "5001:{live}");
  // The change came from the index, so writing it back there would be pointless and could set off
  // another notice.
  EXPECT_TRUE(index->written.isEmpty());

  // An unsigned entry does not raise trust.
  auto ben = storedContact("Ben", {.trustStatus = TrustStatus::untrusted});
  ContactIndexEntryFields high;
  high.trustStatus = QStringLiteral("high");
  index->entries << entryFor(*ben, "5001:{ben}", false, high);
  ASSERT_TRUE(runVoidTask(manager().contactUpdatedInPrivateIndex("5001:{ben}")));
  EXPECT_EQ(loaded(ben->guid())->trustStatus(), TrustStatus::untrusted);
}

TEST_F(ContactRefreshTest, Deduplication) {
  const QString initialKey = QString::fromLatin1(ContactManager::kInitialDeduplicationPerformed);
  // While a device is being coupled the call must return without touching the index and without
  // setting the preference, so the initial run still counts as not done.
  ApplicationState::instance().setApplicationState(AppState::couplingDevice);
  ASSERT_TRUE(runVoidTask(manager().deduplicateCies()));
  EXPECT_EQ(index->deduplications, 0);
  EXPECT_EQ(notifications, 0);
  EXPECT_FALSE(PreferencesManager::instance().getBool(initialKey));
  ApplicationState::resetForTests();

  // With the index unreadable the run ends with the "null resulting CIEs" line checked at the end,
  // yet it still counts as the initial de-duplication.
  index->readable = false;
  index->gate.close();
  test::LogCapture logs;
  test::PendingTask<bool> first([]() -> QCoro::Task<bool> {
    co_await ContactManager::instance().deduplicateCies();
    co_return true;
  }());
  // The first run is now held inside the index, which is what makes the second call below find
  // work in progress.
  ASSERT_TRUE(test::waitUntil([this] { return index->gate.waiting() == 1; }));
  EXPECT_TRUE(manager().contactProcessingActive());
  // This call returns while the gate is still closed, so it is turned away and does not queue
  // behind the first run. The index therefore sees one de-duplication in total.
  ASSERT_TRUE(runVoidTask(manager().deduplicateCies()));
  EXPECT_EQ(logs.count(LogLevel::Info, "deduplicateCies: Already working"), 1);
  index->gate.open();
  ASSERT_TRUE(first.wait());
  EXPECT_EQ(index->deduplications, 1);
  EXPECT_EQ(notifications, 2);
  EXPECT_EQ(PreferencesManager::instance().getBool(initialKey), true);
  EXPECT_TRUE(manager().initialDeduplicationPerformed);
  EXPECT_FALSE(manager().contactProcessingActive());
  EXPECT_EQ(logs.count(LogLevel::Info, "deduplicateCies: Finished with null resulting CIEs."), 1);
}

TEST_F(ContactRefreshTest, SearchSendsTheTenantsHashes) {
  // Clearing the record first makes entry 0 belong to this call. If no request was made, value(0)
  // gives an empty list instead of failing, and the last search without criteria relies on that.
  const auto search = [this](std::optional<QString> phone, std::optional<QString> mail,
                             std::optional<QString> id) {
    users->searches.clear();
    runTask(manager().findUserOnServer(phone, mail, id));
    return users->searches.value(0);
  };
  const QList<Tenant> tenants{Tenant::defaultTenant(), Tenant::fromIdent("ba")};

  // All three criteria are given, and the phone number must win. The spaces around it must be gone
  // before hashing, since the expected hash is made from "+491701234".
  const auto byPhone = search("  +491701234 ", "a@b.de", "ABCDEFGH");
  ASSERT_EQ(byPhone.size(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(byPhone[i].tenant.ident(), tenants[i].ident());
    EXPECT_EQ(byPhone[i].searchType, SearchType::phone);
    const auto expected = bcryptText("+491701234", tenants[i].salt());
    ASSERT_TRUE(expected);
    EXPECT_EQ(byPhone[i].searchValues, QStringList{*expected});
    // A bcrypt string is 60 characters long and begins with its salt, so the prefix shows which
    // tenant's salt was used.
    EXPECT_EQ(expected->size(), 60);
    EXPECT_TRUE(expected->startsWith(tenants[i].salt()));
  }

  // Spaces and capitals must not change the hash, or the same address typed in two ways would not
  // find the same user.
  const auto padded = search(std::nullopt, "  Anna.Berg@Example.COM ", std::nullopt);
  const auto plain = search(std::nullopt, "anna.berg@example.com", std::nullopt);
  ASSERT_EQ(padded.size(), 2);
  EXPECT_EQ(padded[0].searchType, SearchType::email);
  EXPECT_EQ(padded[0].searchValues, plain[0].searchValues);
  EXPECT_EQ(padded[1].searchValues, plain[1].searchValues);
  // The same address hashed for two tenants must differ, because each has its own salt.
  EXPECT_NE(padded[0].searchValues, padded[1].searchValues);

  const auto byId = search(std::nullopt, std::nullopt, "ABCDEFGH");
  ASSERT_EQ(byId.size(), 2);
  EXPECT_EQ(byId[0].searchType, SearchType::mervoId);
  // The account ID is sent as it is, without hashing.
  EXPECT_EQ(byId[0].searchValues, QStringList{"ABCDEFGH"});
  EXPECT_TRUE(search(std::nullopt, std::nullopt, std::nullopt).isEmpty());

  // A user already stored comes back as the stored contact.
  auto anna = storedContact(
      "Anna",
      {.localInfo = std::make_shared<LocalContactInfo>(LocalContactInfo{.nickname = "Ann"})});
  // The answer holds a new object with just Anna's GUID and account ID. Getting the stored pointer
  // back keeps her local nickname, which the server's copy lacks.
  users->searchAnswer = QMap<QString, std::shared_ptr<Contact>>{
      {"x",
       std::make_shared<Contact>(anna->guid(), ContactFields{.accountId = anna->accountId()})}};
  EXPECT_EQ(*runTask(manager().findUserOnServer(std::nullopt, std::nullopt, anna->accountId())),
            anna);
  test::LogCapture logs;
  users->searchAnswer.reset();
  EXPECT_FALSE(*runTask(manager().findUserOnServer(std::nullopt, "a@b.de", std::nullopt)));
  EXPECT_EQ(logs.count(LogLevel::Warning, "searchContactOnServer: Unexpected response from server"),
            1);
  // "$2a$" is the start of a bcrypt string, so this checks that the search value does not end up
  // in the log.
  for (const auto& line : logs.messages()) {
    EXPECT_FALSE(line.contains("$2a$")) << line.toStdString();
  }
}

class InvitationTest : public ContactRefreshTest {
 protected:
  // Builds a link such as the app reads: the payload "p=1&c=0&i=INVITER1&s=..." is turned into
  // base64 and then percent-encoded, because base64 can contain characters with a meaning in a
  // query. The check value is computed from the plain payload, and without a signature the "s"
  // part is left out entirely.
  static QString link(const QString& accountId, std::optional<QString> signature) {
    QString payload = "p=1&c=0&i=" + accountId;
    if (signature) payload += "&s=" + *signature;
    return qrcode_functions::invitationLinkPrefix() + "/mervo2?p=" +
           qrcode_functions::percentEncodeComponent(ovByteListToBase64String(payload.toUtf8())) +
           "&q=" + qrcode_functions::invitationCheckValue(payload);
  }
  // SHA-256 over the key text, as base64. A link carrying this value for a user's key is what the
  // scan accepts as a match.
  static QString fingerprintOf(const QByteArray& key) {
    return ovByteListToBase64String(QCryptographicHash::hash(key, QCryptographicHash::Sha256));
  }
  // Makes the server's search return one user who has this key. The user gets a new GUID on each
  // call and is kept in the member so that a test can recognise it later.
  void foundUser(const QByteArray& key = kUserKey) {
    user = std::make_shared<Contact>(
        ovNewGuid(GuidType::account),
        ContactFields{.accountId = "INVITER1", .publicKeyMap = userKeys(key)});
    users->searchAnswer = QMap<QString, std::shared_ptr<Contact>>{{"k", user}};
  }
  std::shared_ptr<Contact> user;
};

TEST_F(InvitationTest, AccountIdOfWrongLengthMakesNoRequest) {
  test::LogCapture logs;
  // The IDs have 7 and 9 characters, against 8 in the accepted "INVITER1". The rest of each link
  // is well formed, so the length alone must stop it.
  for (const QString id : {"INVITER", "INVITER12"}) {
    ASSERT_TRUE(runVoidTask(manager().processInvitation(link(id, fingerprintOf(kUserKey)))));
  }
  ASSERT_TRUE(runVoidTask(manager().processInvitation("https://elsewhere/mervo2?p=1&q=2")));
  EXPECT_TRUE(users->searches.isEmpty());
  EXPECT_EQ(logs.count(LogLevel::Warning, "processInvitation: Invalid accountId!"), 2);
  EXPECT_EQ(logs.count(LogLevel::Warning, "processInvitation: Missing invitation!"), 1);
  // These links are rejected in the log alone; the user sees no alert.
  EXPECT_TRUE(alerts->alerts.isEmpty());
}

TEST_F(InvitationTest, Outcomes) {
  // Takes the message from the current catalogue, so the expected alerts follow its wording.
  const auto text = [](const char* key) { return TextCatalogue::current().text(QString(key)); };
  const QString scanFailed = "Scan QR code|" + text("scanFingerPrintFailedMessage") + "|Dismiss";
  struct Case {
    const char* name;
    bool found;
    std::optional<QString> signature;
    // Whether a screen context is available. Without one the search still runs, but neither an
    // alert nor a screen may appear.
    bool context;
    QStringList alerts;
    QStringList shown;
  };
  const QList<Case> cases{
      {"matching key", true, fingerprintOf(kUserKey), true, {}, {"edit verified"}},
      {"key of another account", true, fingerprintOf("other"), true, {scanFailed}, {}},
      {"no signature", true, std::nullopt, true, {scanFailed}, {}},
      {"not found",
       false,
       fingerprintOf(kUserKey),
       true,
       {"Not found|" + text("scannedContactNotFoundMessage") + "|Dismiss"},
       {}},
      {"no context", true, fingerprintOf(kUserKey), false, {}, {}},
  };
  for (const Case& c : cases) {
    alerts->alerts.clear();
    screens->shown.clear();
    screens->context = c.context;
    users->searches.clear();
    if (c.found) {
      foundUser();
    } else {
      // An empty map means the server answered and found nobody. An absent answer would be the
      // unexpected response tested in SearchSendsTheTenantsHashes.
      users->searchAnswer = QMap<QString, std::shared_ptr<Contact>>{};
    }
    ASSERT_TRUE(runVoidTask(manager().processInvitation(link("INVITER1", c.signature))));
    EXPECT_EQ(users->searches.size(), 1) << c.name;
    EXPECT_EQ(alerts->alerts, c.alerts) << c.name;
    QStringList shown = screens->shown;
    // The GUID is random and cannot stand in the table, so it is cut out: "<guid> edit verified"
    // becomes "edit verified". In the row without a match, user still holds the contact of an
    // earlier row, so nothing is replaced.
    if (c.found) shown.replaceInStrings(user->guid() + " ", QString());
    EXPECT_EQ(shown, c.shown) << c.name;
  }
}

TEST_F(InvitationTest, AddMenu) {
  // The choices are used in order. Adding a contact leads back to the menu, which takes the second
  // choice; inviting ends the loop, hence two "menu" entries and not three.
  screens->menuChoices = {ContactMenuChoice::addContact, ContactMenuChoice::inviteContacts};
  screens->sharePath = QStringLiteral("/tmp/invitation.png");
  ASSERT_TRUE(runVoidTask(manager().contactMenuButtonPressed()));
  EXPECT_EQ(screens->shown, (QStringList{"menu", "addContact", "menu", "accountShare"}));
  EXPECT_EQ(alerts->shared, QStringList{"/tmp/invitation.png"});

  // Cancelled: the share button was not pressed, nothing is shared.
  screens->menuChoices = {ContactMenuChoice::inviteContacts};
  screens->sharePath.reset();
  ASSERT_TRUE(runVoidTask(manager().contactMenuButtonPressed()));
  // The list is not cleared between the runs, so the one entry is still that of the first run.
  EXPECT_EQ(alerts->shared.size(), 1);
}

}  // namespace
}  // namespace mervo::contact_refresh_test
