// The contact manager over a real store with two registered accounts (A open), and recording
// fakes of the user, user-status and index services, the company directory, the control
// queue, the screens and the alerts.
#pragma once

#include "application/account_wiring.h"
#include "application/contact_wiring.h"
#include "database/database_manager.h"
#include "database/providers/contacts_db_provider.h"
#include "functions/guid_functions.h"
#include "middleware/account_manager.h"
#include "middleware/contact_manager.h"
#include "middleware/preferences/preferences_manager.h"
#include "middleware/settings/settings_manager.h"
#include "model/account.h"
#include "model/contact_index_entry.h"
#include "model/device.h"
#include "net/mervo/pb/util.pb.h"
#include "support/coroutine_gate.h"
#include "support/fake_identity_services.h"
#include "support/store_fixture.h"
#include "support/task_helpers.h"

#include <gtest/gtest.h>

namespace mervo::test {

// The answers are read from the public fields after the gate has let a call through, so a test may
// still change status, users or blocked while a call is held. The arguments are recorded when the
// call arrives.
class FakeUserCalls : public ContactUserCalls {
 public:
  // GUID to the server's profile; a GUID missing here is unknown to the server.
  QMap<QString, std::shared_ptr<Contact>> users;
  int status = net::mervo::pb::RESPONSE_STATUS_OK;
  // Left unset, searchUser answers nullopt, which is a different answer from an empty map.
  std::optional<QMap<QString, std::shared_ptr<Contact>>> searchAnswer;
  QList<QList<UserInfoRequest>> searches;
  std::optional<QStringList> blocked;
  std::optional<QMap<QString, UserOnlineRecord>> online;
  QList<QStringList> userInfoCalls;
  // Holds getUserInfo and getBlockedUsers; the search and the online status answer without
  // waiting.
  CoroutineGate gate;

  QCoro::Task<ContactSearchResult> getUserInfo(QStringList guids) override {
    userInfoCalls << guids;
    co_await gate.wait();
    ContactSearchResult result;
    result.responseStatus = status;
    // For any other status the contacts stay as the result was constructed, so a caller gets the
    // status and no list from here.
    if (status != net::mervo::pb::RESPONSE_STATUS_OK) co_return result;
    QList<std::shared_ptr<Contact>> found;
    // The answer follows the order of the request and skips unknown GUIDs, so it can be shorter
    // than what was asked: with only B in users, asking for A and B gives one contact.
    for (const QString& guid : guids) {
      // A fresh copy each time, as the server's answer would be.
      if (const auto user = users.value(guid)) found << Contact::fromJson(user->toJson());
    }
    result.contacts = found;
    co_return result;
  }
  QCoro::Task<std::optional<QMap<QString, std::shared_ptr<Contact>>>> searchUser(
      QList<UserInfoRequest> requests) override {
    searches << requests;
    co_return searchAnswer;
  }
  QCoro::Task<std::optional<QStringList>> getBlockedUsers() override {
    co_await gate.wait();
    co_return blocked;
  }
  QCoro::Task<std::optional<QMap<QString, UserOnlineRecord>>> getUserOnlineStatus(
      QStringList) override {
    co_return online;
  }
};

// The entries come from the test alone. Uploads and deletions are only logged and never change
// them, so a later read does not show what the manager wrote.
class FakeIndexCalls : public ContactIndexCalls {
 public:
  QList<std::shared_ptr<ContactIndexEntry>> entries;
  // When false, each of the three reads answers nullopt, as opposed to the empty list of an index
  // without entries.
  bool readable = true;
  // Only changes the returned bool: a refused write still appears in written, and an upload in
  // uploaded too.
  bool writable = true;
  QStringList written;  // "update <contact guid> <entry guid>" and "delete <entry guid>"
  QList<std::shared_ptr<Contact>> uploaded;  // copies, as they were when uploaded
  int deduplications = 0;
  CoroutineGate gate;       // reads of the whole index and the de-duplication
  CoroutineGate writeGate;  // entry uploads

  QCoro::Task<std::optional<QList<std::shared_ptr<ContactIndexEntry>>>> getPrivateIndexEntries(
      QStringList guids) override {
    if (!readable) co_return std::nullopt;
    QList<std::shared_ptr<ContactIndexEntry>> found;
    for (const auto& entry : entries) {
      // Matches the entry's own GUID, not that of the contact it describes. Entries with a
      // deletion date count as absent.
      if (guids.contains(entry->guid()) && !entry->fields().deletionDate) found << entry;
    }
    co_return found;
  }
  QCoro::Task<std::optional<QList<std::shared_ptr<ContactIndexEntry>>>> getAllPrivateIndexEntries()
      override {
    co_await gate.wait();
    // Checked after the gate, so a test can turn a read that is already under way into a failure.
    if (!readable) co_return std::nullopt;
    QList<std::shared_ptr<ContactIndexEntry>> live;
    for (const auto& entry : entries) {
      if (!entry->fields().deletionDate) live << entry;
    }
    co_return live;
  }
  QCoro::Task<bool> updatePrivateIndexEntries(QList<std::shared_ptr<Contact>> contacts) override {
    // Nothing is logged until the gate opens, so written tells finished uploads from held ones.
    // Deletions do not pass this gate.
    co_await writeGate.wait();
    for (const auto& contact : contacts) {
      // A contact without an entry GUID leaves the last part empty, and the line then ends in a
      // space.
      written << QStringLiteral("update ") + contact->guid() + QLatin1Char(' ') +
                     contact->cieGuid().value_or(QString());
      // The manager merges later edits into shared contact objects; keeping the pointer would show
      // those edits instead of the uploaded state.
      uploaded << Contact::fromJson(contact->toJson());
    }
    co_return writable;
  }
  QCoro::Task<bool> deletePrivateIndexEntries(QStringList guids) override {
    for (const QString& guid : guids) written << QStringLiteral("delete ") + guid;
    co_return writable;
  }
  QCoro::Task<std::optional<QList<std::shared_ptr<ContactIndexEntry>>>>
  deduplicateAllPrivateIndexEntries() override {
    // Counted before the gate, so a held call already shows.
    ++deduplications;
    co_await gate.wait();
    if (!readable) co_return std::nullopt;
    // The list goes back as it stands, with nothing merged and entries with a deletion date
    // included, unlike the plain read of the whole index.
    co_return entries;
  }
};

// Records the force flag and adds no contacts, so the directory stays empty until a test stores
// company contacts itself.
class FakeCompanyDirectory : public ContactCompanyDirectory {
 public:
  QList<bool> refreshes;
  CoroutineGate gate;
  QCoro::Task<> refreshCompanyContacts(bool force) override {
    refreshes << force;
    co_await gate.wait();
  }
};

// All four kinds of message share one log, which lets a test check their order across mutes and
// blocks.
class FakeControlQueue : public ContactControlQueue {
 public:
  QStringList queued;
  // Grows with mutes only, so its positions differ from those in queued: after mute, unmute, mute
  // it holds two ends, the second belonging to queued[2].
  QList<std::optional<DateTime>> muteEnds;
  QCoro::Task<bool> addOutgoingMuteUserMessage(QString guid, std::optional<DateTime> muteEnd,
                                               bool permanent) override {
    queued << QStringLiteral("mute ") + guid + (permanent ? " permanent" : "");
    muteEnds << muteEnd;
    co_return true;
  }
  QCoro::Task<bool> addOutgoingUnmuteUserMessage(QString guid) override {
    queued << QStringLiteral("unmute ") + guid;
    co_return true;
  }
  QCoro::Task<bool> addOutgoingBlockUserMessage(QString guid) override {
    queued << QStringLiteral("block ") + guid;
    co_return true;
  }
  QCoro::Task<bool> addOutgoingUnblockUserMessage(QString guid) override {
    queued << QStringLiteral("unblock ") + guid;
    co_return true;
  }
};

class FakeContactScreens : public ContactScreens {
 public:
  bool context = true;
  QStringList shown;
  QList<ContactMenuChoice> menuChoices;
  std::optional<QString> sharePath;
  bool hasRootContext() const override { return context; }
  QCoro::Task<> showEditContact(std::shared_ptr<Contact> contact, bool markVerified) override {
    shown << QStringLiteral("edit ") + contact->guid() + (markVerified ? " verified" : "");
    co_return;
  }
  QCoro::Task<ContactMenuChoice> showContactMenu() override {
    shown << QStringLiteral("menu");
    // Choices are used up from the front, one for each menu shown. With two of them set, the third
    // menu answers none, as if it had been dismissed.
    co_return menuChoices.isEmpty() ? ContactMenuChoice::none : menuChoices.takeFirst();
  }
  QCoro::Task<> showAddContact() override {
    shown << QStringLiteral("addContact");
    co_return;
  }
  QCoro::Task<std::optional<QString>> showAccountShare() override {
    shown << QStringLiteral("accountShare");
    co_return sharePath;
  }
};

// One object plays both roles, which is why SetUp hands the same pointer to setAlerts and
// setFileSharing.
class FakeContactAlerts : public ContactAlerts, public ContactFileSharing {
 public:
  QStringList alerts;  // "<title>|<message>|<button>"
  QStringList shared;
  QCoro::Task<> showAlert(QString title, QString message, QString button) override {
    alerts << title + QLatin1Char('|') + message + QLatin1Char('|') + button;
    co_return;
  }
  QCoro::Task<> shareFile(QString path) override {
    shared << path;
    co_return;
  }
};

class ContactManagerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The managers are singletons that outlive a single test, so state left by the previous one is
    // dropped before anything is installed.
    AccountManager::resetForTests();
    SettingsManager::resetForTests();
    ContactManager::resetForTests();
    installAccountServices();
    installContactManagerServices();
    identity.secureStorage->hasStorageKey = true;
    // A failed ASSERT here leaves SetUp at once; GoogleTest then skips the test body but still
    // runs TearDown.
    ASSERT_TRUE(runVoidTask(PreferencesManager::instance().initialize()));
    accountA = storedAccount(7, QStringLiteral("AAAAAAAA"));
    accountB = storedAccount(9, QStringLiteral("BBBBBBBB"));
    ASSERT_TRUE(switchTo(accountA));
    ContactManager& contacts = manager();
    contacts.setUserCalls(users);
    contacts.setIndexCalls(index);
    contacts.setCompanyDirectory(company);
    contacts.setControlQueue(queue);
    contacts.setScreens(screens);
    contacts.setAlerts(alerts);
    contacts.setFileSharing(alerts);
    notifications = 0;
    // Listening starts last, so whatever opening the account announced is not in the count.
    listening.listen(&contacts, [this] { ++notifications; });
  }
  void TearDown() override {
    // Services are removed in the reverse order of their installation, contacts before the
    // accounts.
    uninstallContactManagerServices();
    ContactManager::resetForTests();
    uninstallAccountServices();
    AccountManager::resetForTests();
    SettingsManager::resetForTests();
  }
  static ContactManager& manager() { return ContactManager::instance(); }

  // A registered account with its database, account record and own device.
  QString storedAccount(char seed, const QString& accountId) {
    const QString guid = newAccountGuid();
    const AccountInfo info = testAccountInfo(guid, seed);
    auto database = *runTask(DatabaseManager::instance().databaseForAccount(info));
    // EXPECT, because GoogleTest's ASSERT macros need a function returning void and this one
    // returns the GUID.
    EXPECT_TRUE(database);
    auto account =
        std::make_shared<Account>(guid, OVKeyPairMap{}, ContactFields{.accountId = accountId});
    // The account is saved without a first name, so names() lists it by account ID, such as
    // AAAAAAAA.
    EXPECT_TRUE(*runTask(database->saveAccount(account)));
    auto device = std::make_shared<Device>(ovNewGuid(GuidType::device));
    device->setIsThisDevice(true);
    EXPECT_TRUE(*runTask(database->saveDevice(device)));
    EXPECT_TRUE(*runTask(database->setAccountPreferences(QStringLiteral("{}"))));
    // Registered last, when the database already holds the account, its device and its
    // preferences. The handler gets its own copy of the info.
    AccountManager::instance().accountInfoHandler().addAccount(std::make_shared<AccountInfo>(info));
    return guid;
  }
  static bool switchTo(const QString& guid) {
    return *runTask(AccountManager::instance().switchToAccountWithGuid(guid));
  }

  static std::shared_ptr<Contact> makeContact(const QString& name, ContactFields fields = {}) {
    // "Anna" becomes ANNAXXXX. Longer names are not cut, and two contacts of the same name share
    // an account ID unless the test sets one.
    if (fields.accountId.isEmpty()) fields.accountId = name.toUpper().leftJustified(8, 'X');
    if (!fields.firstname) fields.firstname = name;
    // An unspecified type cannot be asked for through the fields; a test that wants an untyped
    // contact calls setContactType afterwards.
    if (fields.contactType == ContactType::unspecified) fields.contactType = ContactType::private_;
    if (!fields.profileKey) fields.profileKey = QByteArray(32, 'k');
    return std::make_shared<Contact>(ovNewGuid(GuidType::account), std::move(fields));
  }
  // Stored directly in the contacts table, as an earlier session left it.
  static std::shared_ptr<Contact> storedContact(const QString& name, ContactFields fields = {}) {
    auto contact = makeContact(name, std::move(fields));
    // Goes past the manager: its maps do not show the contact until a rebuild or
    // addStoredContactsToMemoryMaps.
    EXPECT_TRUE(ContactsDbProvider::instance().saveContact(contact));
    return contact;
  }
  static std::shared_ptr<Contact> loaded(const QString& guid) {
    // Reads through the provider and its cache, so an edit shows before its write-back, and the
    // result can be the very object the maps hold. An unknown GUID gives null.
    return *runTask(ContactsDbProvider::instance().loadContact(guid));
  }
  static void rebuild(bool notify = false) {
    // On failure this ASSERT returns from the helper only; the calling test records the failure
    // and runs on.
    ASSERT_TRUE(runVoidTask(manager().refreshContactsMemoryMap(notify)));
  }
  static QStringList names(const std::vector<std::shared_ptr<Contact>>& contacts) {
    QStringList list;
    for (const auto& contact : contacts) {
      // The account ID stands in only when the first name is absent; one that is set but empty is
      // listed as empty.
      list << contact->firstname().value_or(contact->accountId());
    }
    return list;
  }

  // Declared first, so it is built before the other members and destroyed after them.
  StoreEnvironment env;
  IdentityServicesFixture identity;
  QString accountA;
  QString accountB;
  int notifications = 0;
  // Declared after the counter its callback increments, so the subscription is destroyed before
  // the counter.
  ChangeSubscription listening;
  // Each fake is shared with the manager; the test keeps its own pointer to set answers and read
  // the records. GoogleTest builds a new fixture for each test, so no record carries over.
  std::shared_ptr<FakeUserCalls> users = std::make_shared<FakeUserCalls>();
  std::shared_ptr<FakeIndexCalls> index = std::make_shared<FakeIndexCalls>();
  std::shared_ptr<FakeCompanyDirectory> company = std::make_shared<FakeCompanyDirectory>();
  std::shared_ptr<FakeControlQueue> queue = std::make_shared<FakeControlQueue>();
  std::shared_ptr<FakeContactScreens> screens = std::make_shared<FakeContactScreens>();
  std::shared_ptr<FakeContactAlerts> alerts = std::make_shared<FakeContactAlerts>();
};

}  // namespace mervo::test
