// The account registry and the switch over a real store: the order of the switch and what a
// failure at each step leaves, A -> B -> A with the caches written, account creation, profile
// updates, the wipe and the theme choice.
#include "middleware/account_manager.h"

#include "application/account_wiring.h"
#include "database/database_manager.h"
#include "database/providers/chats_db_provider.h"
#include "database/providers/devices_db_provider.h"
#include "database/providers/messages_db_provider.h"
#include "database/sqlite.h"
#include "functions/guid_functions.h"
#include "functions/name_directory.h"
#include "middleware/preferences/account_preferences.h"
#include "middleware/preferences/preferences_manager.h"
#include "middleware/settings/settings_manager.h"
#include "model/account.h"
#include "model/chat_message.h"
#include "model/company_info.h"
#include "model/device.h"
#include "model/identity_services.h"
#include "model/model_services.h"
#include "model/private_chat.h"
#include "support/fake_identity_services.h"
#include "support/log_capture.h"
#include "support/store_fixture.h"
#include "support/task_helpers.h"

#include <gtest/gtest.h>

namespace mervo::account_manager_test {
namespace {

using test::runTask;
using test::runVoidTask;

// The store, failing at one step of the switch or of the creation when asked to.
class FailingStore : public AccountStore {
 public:
  // Each value but none names the one override that fails. reInit and saveAccount throw
  // SqliteError, saveDevice answers false, and the others answer with an empty pointer, so both
  // ways of failing are covered.
  enum class Step { none, database, account, prefs, device, reInit, saveAccount, saveDevice };
  // Read at each call, so a test can let one switch succeed and make the next one fail. It holds
  // one step at a time: setting a new one lifts the one before.
  Step failAt = Step::none;
  int writeAllCalls = 0;

  QCoro::Task<bool> writeAllDirtyObjects() override {
    // Counted before the real write, so an attempt that fails counts too. No step makes this one
    // fail; a test that needs it puts a trigger into the database.
    ++writeAllCalls;
    const bool written = co_await AccountStore::writeAllDirtyObjects();
    co_return written;
  }
  QCoro::Task<std::shared_ptr<AccountDatabaseInstance>> databaseForAccount(AccountInfo info,
                                                                           bool forceNew) override {
    // The real store is not reached, so no database is opened for the account in this case.
    if (failAt == Step::database) co_return std::shared_ptr<AccountDatabaseInstance>();
    auto database = co_await AccountStore::databaseForAccount(std::move(info), forceNew);
    co_return database;
  }
  QCoro::Task<std::shared_ptr<Account>> loadAccount(
      std::shared_ptr<AccountDatabaseInstance> database) override {
    if (failAt == Step::account) co_return std::shared_ptr<Account>();
    auto account = co_await AccountStore::loadAccount(std::move(database));
    co_return account;
  }
  void reInitDatabaseProviders() override {
    // This is a plain function, so the exception leaves the call itself. In saveAccount below, a
    // coroutine, the same kind of error comes out where the task is awaited.
    if (failAt == Step::reInit) throw SqliteError(QStringLiteral("disk I/O error"), 10);
    AccountStore::reInitDatabaseProviders();
  }
  QCoro::Task<std::shared_ptr<AccountPreferences>> accountPreferences(AccountInfo info) override {
    if (failAt == Step::prefs) co_return std::shared_ptr<AccountPreferences>();
    auto preferences = co_await AccountStore::accountPreferences(std::move(info));
    co_return preferences;
  }
  QCoro::Task<std::shared_ptr<Device>> loadLocalDevice() override {
    if (failAt == Step::device) co_return std::shared_ptr<Device>();
    auto device = co_await AccountStore::loadLocalDevice();
    co_return device;
  }
  QCoro::Task<bool> saveAccount(std::shared_ptr<AccountDatabaseInstance> database,
                                std::shared_ptr<Account> account, bool notify) override {
    // Thrown before the real save, so the database keeps the row it had.
    if (failAt == Step::saveAccount) throw SqliteError(QStringLiteral("database is locked"), 5);
    const bool saved =
        co_await AccountStore::saveAccount(std::move(database), std::move(account), notify);
    co_return saved;
  }
  QCoro::Task<bool> saveDevice(std::shared_ptr<AccountDatabaseInstance> database,
                               std::shared_ptr<Device> device) override {
    if (failAt == Step::saveDevice) co_return false;
    const bool saved = co_await AccountStore::saveDevice(std::move(database), std::move(device));
    co_return saved;
  }
};

// Stands in for the backend: it notes each call as text and gives the answer the test has set,
// true unless changed. A test can so check both that a call was made and that none was.
class FakeServerCalls : public AccountServerCalls {
 public:
  bool answer = true;
  QStringList calls;
  QCoro::Task<bool> updateAccount(std::shared_ptr<Account> account, bool imageChanged) override {
    // Reads like "update Ann 1": the nickname of the account handed over, or a dash without one,
    // then the flag as 1 or 0.
    calls
        << QStringLiteral("update %1 %2").arg(account->nickname().value_or("-")).arg(imageChanged);
    co_return answer;
  }
  QCoro::Task<bool> deleteAccount() override {
    calls << QStringLiteral("delete");
    co_return answer;
  }
};

// Stands in for the contact entries: it gives one fixed cie and accepts each update. Both methods
// write into the same list, so the list also shows their order.
class FakeContacts : public OwnContactEntries {
 public:
  QStringList calls;
  QCoro::Task<std::optional<QString>> getCieForContactGuid(QString guid) override {
    calls << QStringLiteral("cie ") + guid;
    co_return QStringLiteral("5001:{cie}");
  }
  QCoro::Task<bool> updateLocalContactEntry(std::shared_ptr<Contact> contact, bool index,
                                            bool notify, bool map) override {
    // The three flags follow the guid without spaces, in the order index, notify, map: 111 means
    // that all three were set.
    calls
        << QStringLiteral("update %1 %2%3%4").arg(contact->guid()).arg(index).arg(notify).arg(map);
    co_return true;
  }
};

// Notes what would be queued for sending and accepts it; both kinds share one list, so their order
// can be checked.
class FakeQueue : public ProfileUpdateQueue {
 public:
  QStringList queued;
  QCoro::Task<bool> addOutgoingUpdateProfileMessage(bool imageChanged) override {
    queued << QStringLiteral("updateProfile %1").arg(imageChanged);
    co_return true;
  }
  QCoro::Task<bool> addOutgoingDeleteProfileImageMessage() override {
    queued << QStringLiteral("deleteProfileImage");
    co_return true;
  }
};

// Sets up the process-wide managers over a temporary store for each test. The fakes are kept as
// shared pointers here as well as handed to the manager, so a test can change their answers and
// read their calls while the manager uses them.
class AccountManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The managers are singletons and outlive a test, so what an earlier test left is dropped
    // before anything is installed.
    AccountManager::resetForTests();
    SettingsManager::resetForTests();
    installAccountServices();
    // Lets the secure storage take keys. With false, saving a key fails, and with it the creation
    // of an account and the save of the registry.
    identity.secureStorage->hasStorageKey = true;
    ASSERT_TRUE(runVoidTask(PreferencesManager::instance().initialize()));
    store = std::make_shared<FailingStore>();
    manager().setStore(store);
    manager().setServerCalls(server);
    manager().setOwnContactEntries(contacts);
    manager().setProfileUpdateQueue(queue);
  }
  void TearDown() override {
    // Runs before the members are destroyed, so the services are taken down while the environment
    // and the identity fixture still exist.
    uninstallAccountServices();
    AccountManager::resetForTests();
    SettingsManager::resetForTests();
  }
  static AccountManager& manager() { return AccountManager::instance(); }
  static std::shared_ptr<ChatMessage> messageIn(const QString& chat) {
    // A new guid each time, so two messages never share a row or a cache entry.
    auto message = std::make_shared<ChatMessage>(chat, ovNewGuid(GuidType::privateMessage),
                                                 ChatMessageType::regularMessage);
    message->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
    return message;
  }

  // A registered account with its database: the account record, its own device and a
  // settings document.
  QString storedAccount(char seed, const QString& accountId, const QString& settings,
                        bool registryKnowsId = true) {
    const QString guid = test::newAccountGuid();
    // The seed decides the key: the account of seed 1 has the key of testCrypto(1), which the
    // first test compares.
    AccountInfo info = test::testAccountInfo(guid, seed);
    // Without this the registry entry has no account ID while the account record below does, which
    // is the state a first switch has to fill in.
    if (registryKnowsId) info.setAccountId(accountId);
    // Goes to the database manager directly and not through the FailingStore, so a step set to
    // fail does not disturb the preparation.
    auto database = *runTask(DatabaseManager::instance().databaseForAccount(info));
    EXPECT_TRUE(database);
    auto account =
        std::make_shared<Account>(guid, OVKeyPairMap{}, ContactFields{.accountId = accountId});
    EXPECT_TRUE(*runTask(database->saveAccount(account)));
    auto device = std::make_shared<Device>(ovNewGuid(GuidType::device));
    // The switch is expected to find this device as the account's own one, by the guid noted
    // below.
    device->setIsThisDevice(true);
    device->setName(QStringLiteral("PC of ") + accountId);
    EXPECT_TRUE(*runTask(database->saveDevice(device)));
    EXPECT_TRUE(*runTask(database->setAccountPreferences(settings)));
    // Puts a copy into the registry in memory and does not save it. A test that needs the stored
    // registry has to save it itself or switch to an account.
    manager().accountInfoHandler().addAccount(std::make_shared<AccountInfo>(info));
    deviceGuids[guid] = device->guid();
    return guid;
  }
  bool switchTo(const QString& guid) { return *runTask(manager().switchToAccountWithGuid(guid)); }
  // Reads the preference itself. The manager's lastUsedAccountGuid() is no substitute: it names an
  // account even in a test where no switch has taken place.
  static std::optional<QString> lastUsed() {
    return PreferencesManager::instance().getString(QStringLiteral("LastUsedAccount"));
  }
  static QString currentGuid() {
    const auto& account = manager().currentAccount();
    // Without a current account the result is a null string, which the failure table compares with
    // QString().
    return account ? account->guid() : QString();
  }

  // Members are built in this order and destroyed in reverse, so the store environment exists
  // before all the others and goes last.
  test::StoreEnvironment env;
  test::IdentityServicesFixture identity;
  std::shared_ptr<FailingStore> store;
  std::shared_ptr<FakeServerCalls> server = std::make_shared<FakeServerCalls>();
  std::shared_ptr<FakeContacts> contacts = std::make_shared<FakeContacts>();
  std::shared_ptr<FakeQueue> queue = std::make_shared<FakeQueue>();
  // Account guid to the guid of its device, filled by storedAccount.
  QMap<QString, QString> deviceGuids;
};

TEST_F(AccountManagerTest, TheSwitchOpensTheAccountAndTheLowerLayersSeeIt) {
  // The second key is there to be dropped: the settings must not hold it after the switch.
  const QString a = storedAccount(1, "AAAAAAAA", R"({"kThemeMode":"dark","kBiometrics":"x"})");
  // Made after the account is stored, so that the capture holds the lines of the switch alone.
  test::LogCapture log;
  ASSERT_TRUE(switchTo(a));
  const auto& account = manager().currentAccount();
  ASSERT_TRUE(account);
  EXPECT_TRUE(account->database() && account->database()->isOpen());
  EXPECT_TRUE(account->accountPreferences());
  ASSERT_TRUE(account->ownDevice());
  EXPECT_EQ(account->ownDevice()->guid(), deviceGuids[a]);
  EXPECT_EQ(lastUsed(), a);
  EXPECT_EQ(SettingsManager::instance().themeMode(), ThemeMode::dark);
  EXPECT_FALSE(SettingsManager::instance().settings().contains("kBiometrics"));
  // The exact list fixes the order of the steps: database, account, preferences, settings, device,
  // and the registry last. The failure table further down relies on this order, so a step that is
  // moved changes both tests.
  EXPECT_EQ(log.messagesAfter(LogLevel::Info, "switchToAccountWithGuid: "),
            (QStringList{a, "getDatabase", "Account " + a, "Initialize AccountPrefs",
                         "initializeSettings", "Device " + deviceGuids[a], "saveAccountList"}));
  // What the store, the model, the key forms and the name helpers read.
  EXPECT_EQ(CurrentAccountSource::instance().currentAccountGuid(), a);
  // Compares pointers: the lower layers must use the very database object of the account, not a
  // second one on the same file.
  EXPECT_EQ(CurrentAccountSource::instance().currentAccountDatabase(), account->database());
  EXPECT_EQ(services::currentAccountCrypto()->key(), test::testCrypto(1).key());
  EXPECT_EQ(mervo::currentAccount(), account);
  EXPECT_EQ(identityServices().directory->currentOwnDeviceGuid(), deviceGuids[a]);
  ASSERT_TRUE(NameDirectory::instance().currentAccount());
  EXPECT_EQ(NameDirectory::instance().currentAccount()->guid, a);
}

// A -> B -> A: the caches' unsaved changes of A reach A's database before it closes, and A's
// closed database opens again.
TEST_F(AccountManagerTest, SwitchingAwayWritesTheDirtyObjectsAndSwitchingBackReopens) {
  const QString a = storedAccount(1, "AAAAAAAA", "{}");
  const QString b = storedAccount(2, "BBBBBBBB", R"({"kThemeMode":"light"})");
  ASSERT_TRUE(switchTo(a));
  const auto databaseA = manager().currentAccount()->database();
  const QString partner = QStringLiteral("0:{33333333-3333-4333-8333-333333333333}");
  ChatsDbProvider::instance().saveChat(std::make_shared<PrivateChat>(partner, true));
  const QString chats = QStringLiteral("SELECT guid FROM chats");
  // Still empty, because saving a chat fills the cache and not yet the table. The row found after
  // the return to this account must therefore come from the write-all step.
  EXPECT_TRUE(databaseA->database()->query(chats).empty());
  MessagesDbProvider::instance().saveChatMessage(messageIn(partner));
  const QString messages = QStringLiteral("SELECT guid FROM messages");
  EXPECT_TRUE(databaseA->database()->query(messages).empty());

  ASSERT_TRUE(switchTo(b));
  // One call after two switches: the first switch had no previous account, so there was nothing to
  // write.
  EXPECT_EQ(store->writeAllCalls, 1);
  EXPECT_FALSE(databaseA->isOpen());
  EXPECT_EQ(currentGuid(), b);
  EXPECT_EQ(SettingsManager::instance().themeMode(), ThemeMode::light);

  ASSERT_TRUE(switchTo(a));
  EXPECT_EQ(currentGuid(), a);
  ASSERT_TRUE(manager().currentAccount()->database()->isOpen());
  // The database is taken from the current account again, since the object held in databaseA was
  // closed by the switch to the other account.
  const auto rows = manager().currentAccount()->database()->database()->query(chats);
  // Stops the test when there is no row, because front() on an empty result is undefined.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front().text(u"guid"), partner);
  EXPECT_EQ(manager().currentAccount()->database()->database()->query(messages).size(), 1u);
  // This account stores no theme, so the default must return; light here would mean that the other
  // account's settings had stayed in the map.
  EXPECT_EQ(SettingsManager::instance().themeMode(), ThemeMode::system);
}

// A change the write-all step cannot write keeps the previous account open: the re-binding of
// the caches would drop it.
TEST_F(AccountManagerTest, AChangeThatCannotBeWrittenKeepsThePreviousAccountOpen) {
  const QString a = storedAccount(1, "AAAAAAAA", "{}");
  const QString b = storedAccount(2, "BBBBBBBB", "{}");
  ASSERT_TRUE(switchTo(a));
  const auto databaseA = manager().currentAccount()->database();
  // The reference is used again after the refused switch, which works because that switch must
  // leave this database open.
  SqliteDatabase& sql = *databaseA->database();
  // Makes each insert into messages fail inside SQLite, so the error passes through the real write
  // path. Reading and the other tables go on working.
  sql.execute(
      QStringLiteral("CREATE TRIGGER full BEFORE INSERT ON messages "
                     "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));
  const auto message = messageIn(QStringLiteral("0:{33333333-3333-4333-8333-333333333333}"));
  MessagesDbProvider::instance().saveChatMessage(message);
  test::LogCapture log;
  EXPECT_FALSE(switchTo(b));
  EXPECT_TRUE(
      log.contains(QStringLiteral("switchToAccountWithGuid: Unsaved changes - not switched!")));
  EXPECT_EQ(currentGuid(), a);
  EXPECT_TRUE(databaseA->isOpen());
  // Still marked as unsaved, so a later write-all step will try this message again.
  EXPECT_TRUE(MessagesDbProvider::instance().cache().item(message->guid())->isDirty());

  sql.execute(QStringLiteral("DROP TRIGGER full"));
  // With the trigger gone the same change can be written. After the way there and back exactly one
  // row is expected: the message was neither lost nor written twice.
  ASSERT_TRUE(switchTo(b));
  ASSERT_TRUE(switchTo(a));
  EXPECT_EQ(manager()
                .currentAccount()
                ->database()
                ->database()
                ->query(QStringLiteral("SELECT guid FROM messages"))
                .size(),
            1u);
}

// What a failure at each step leaves behind.
TEST_F(AccountManagerTest, AFailedSwitchLeavesTheStateOfItsStep) {
  using Step = FailingStore::Step;
  // One row of the table: which step fails, and what must be true afterwards. The four flags
  // describe the new account, so false for open means that no account is current.
  struct Case {
    const char* name;
    Step step;
    bool registrySaveFails;
    // The last severe line the switch must log; an earlier one is not compared.
    const char* line;
    bool open;      // the new account is current
    bool prefs;     // with account preferences
    bool settings;  // the settings map holds the new account's values
    bool device;
  };
  // The flags follow the order of the steps. A missing database or account stops the switch before
  // the new account becomes current; from reInit on it is current. Settings are read before the
  // device is looked up, so a missing device leaves them loaded, and the registry is saved last
  // with all else in place.
  const Case cases[] = {
      {"database", Step::database, false, "switchToAccountWithGuid: No DB!", false, false, false,
       false},
      {"account", Step::account, false, "switchToAccountWithGuid: No account!", false, false, false,
       false},
      {"thrown", Step::reInit, false, "switchToAccountWithGuid: Error: disk I/O error", true, false,
       false, false},
      {"prefs", Step::prefs, false, "switchToAccountWithGuid: No prefs!", true, false, false,
       false},
      {"device", Step::device, false, "switchToAccountWithGuid: No device!", true, true, true,
       false},
      {"registry", Step::none, true, "switchToAccountWithGuid: Could not saveAccountInfoMap!", true,
       true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both accounts are made anew in each round. Their themes differ, dark before and light after,
    // so the theme alone shows whose settings are loaded.
    const QString previous = storedAccount(3, "PPPPPPPP", R"({"kThemeMode":"dark"})");
    const QString next = storedAccount(4, "NNNNNNNN", R"({"kThemeMode":"light"})", false);
    // The failures of the round before must be lifted first, or the switch to the previous account
    // would fail as well.
    store->failAt = Step::none;
    identity.secureStorage->hasStorageKey = true;
    ASSERT_TRUE(switchTo(previous));
    const auto previousDatabase = manager().currentAccount()->database();
    store->failAt = c.step;
    // The registry row fails through the secure storage, since the keys are stored before the
    // registry itself.
    identity.secureStorage->hasStorageKey = !c.registrySaveFails;
    // Taken after the first switch, which saves the registry, so a difference at the end can come
    // from the failed switch alone.
    const QString storedRegistry = identity.preferences->values.value("AccountInfos");

    test::LogCapture log;
    EXPECT_FALSE(switchTo(next));
    EXPECT_EQ(log.messages(LogLevel::Severe).last(), c.line);
    // Holds in each row, even when the new database can't be opened: the previous one is closed by
    // then and is not opened again.
    EXPECT_FALSE(previousDatabase->isOpen());
    EXPECT_EQ(currentGuid(), c.open ? next : QString());
    // The last used account changes together with the current one, so a switch that stops earlier
    // still names the previous account.
    EXPECT_EQ(lastUsed(), c.open ? next : previous);
    if (c.open) {
      const auto& account = manager().currentAccount();
      EXPECT_EQ(account->accountPreferences() != nullptr, c.prefs);
      EXPECT_EQ(account->ownDevice() != nullptr, c.device);
    }
    // Dark means that the previous account's settings are still in the map, also where the new
    // account is already current.
    EXPECT_EQ(SettingsManager::instance().themeMode(),
              c.settings ? ThemeMode::light : ThemeMode::dark);
    // The account ID is filled in memory only when the registry cannot be saved.
    EXPECT_EQ(manager().accountInfoHandler().accountInfoWithGuid(next)->accountId().has_value(),
              c.registrySaveFails);
    // Unchanged in each row. In the registry row the failing key stops the save before the
    // preference is written.
    EXPECT_EQ(identity.preferences->values.value("AccountInfos"), storedRegistry);
  }
}

TEST_F(AccountManagerTest, NothingChangesForAnAbsentOrUnknownGuid) {
  const QString a = storedAccount(1, "AAAAAAAA", "{}");
  ASSERT_TRUE(switchTo(a));
  test::LogCapture log;
  // Both refusals come before the current account is touched, so its database must still be open
  // below.
  EXPECT_FALSE(*runTask(manager().switchToAccountWithGuid(std::nullopt)));
  EXPECT_FALSE(switchTo(test::newAccountGuid()));
  EXPECT_EQ(log.messages(LogLevel::Severe),
            (QStringList{"switchToAccountWithGuid: No guid!",
                         "switchToAccountWithGuid: No accountInfo!"}));
  EXPECT_EQ(currentGuid(), a);
  EXPECT_TRUE(manager().currentAccount()->database()->isOpen());
  EXPECT_FALSE(manager().couldSwitchToAccountWithGuid(std::nullopt));
  EXPECT_TRUE(manager().couldSwitchToAccountWithGuid(a));
  // A registry entry without account ID takes the account's at the first switch, and is saved.
  const QString b = storedAccount(2, "BBBBBBBB", "{}", false);
  ASSERT_TRUE(switchTo(b));
  EXPECT_EQ(manager().accountInfoHandler().accountInfoWithGuid(b)->accountId(), "BBBBBBBB");
  // Looks into the stored text and not into the registry in memory, which shows that the new ID
  // was saved.
  EXPECT_TRUE(identity.preferences->values.value("AccountInfos").contains("BBBBBBBB"));
}

TEST_F(AccountManagerTest, TheRegistryTheLastUsedAccountAndTheTheme) {
  EXPECT_FALSE(manager().lastUsedAccountGuid());
  const QString a = storedAccount(1, "AAAAAAAA", "{}");
  const QString b = storedAccount(2, "BBBBBBBB", "{}");
  EXPECT_EQ(manager().lastUsedAccountGuid(), a);
  // The guid is stored without a look at the registry. Whether it can be used is answered by
  // couldSwitchToAccountWithGuid, which refuses it below.
  ASSERT_TRUE(runVoidTask(manager().setLastUsedAccountGuid(QStringLiteral("0:{gone}"))));
  EXPECT_EQ(manager().lastUsedAccountGuid(), "0:{gone}");
  EXPECT_FALSE(manager().couldSwitchToAccountWithGuid(QStringLiteral("0:{gone}")));

  EXPECT_FALSE(manager().requiresApplicationPasswordVerification());
  // Two accounts are in the registry in memory by now, but entries added that way do not count
  // here yet.
  EXPECT_FALSE(CurrentAccountSource::instance().hasAccounts());
  // Saves the whole registry and not just this entry: after the reset below, the ID of the other
  // account is found as well.
  ASSERT_TRUE(
      *runTask(manager().addNewAccount(*manager().accountInfoHandler().accountInfoWithGuid(b))));
  // Drops what is held in memory, so that the checks after the load rest on the stored registry.
  AccountManager::resetForTests();
  ASSERT_TRUE(runVoidTask(manager().loadAccountInfos(false)));
  EXPECT_TRUE(manager().hasAccounts());
  EXPECT_TRUE(manager().requiresApplicationPasswordVerification());
  EXPECT_TRUE(CurrentAccountSource::instance().hasAccounts());
  EXPECT_EQ(manager().primaryAccountId(), "AAAAAAAA");

  // The company theme counts only once a primary account ID is known.
  manager().setStore(store);
  test::LogCapture log;
  ASSERT_TRUE(switchTo(a)) << log.messages(LogLevel::Severe).join("; ").toStdString();
  auto company = std::make_shared<CompanyInfo>(QStringLiteral("201:{c}"));
  AppTheme theme;
  theme.name = QStringLiteral("ACME");
  company->setAppTheme(theme);
  manager().currentAccount()->setCompanyInfo(company);
  EXPECT_EQ(manager().themeForCurrentAccount().name, "ACME");
  // Takes away the current account and the loaded registry, and with them the primary account ID,
  // so the default theme must come back.
  AccountManager::resetForTests();
  EXPECT_EQ(manager().themeForCurrentAccount(), AppTheme::defaultTheme());
  EXPECT_EQ(AppTheme::defaultTheme().accentColor, QColor::fromRgba(0xFF129177));

  // A registry save stores every key first: the keys must have been loaded.
  ASSERT_TRUE(runVoidTask(manager().loadAccountInfos(true)));
  ASSERT_TRUE(*runTask(manager().removeAccountWithGuid(a)));
  EXPECT_FALSE(identity.preferences->values.value("AccountInfos").contains(a));
}

// Follows a new account through its creation: the key goes to the secure storage, the registry
// entry to the preferences, and the account and its device to the account's own database.
TEST_F(AccountManagerTest, CreationStoresTheAccountItsDeviceAndKeyThenTheRegistry) {
  const QString guid = test::newAccountGuid();
  auto account =
      std::make_shared<Account>(guid, OVKeyPairMap{}, ContactFields{.accountId = "NEW00001"});
  auto device = std::make_shared<Device>(ovNewGuid(GuidType::device));
  const auto info = *runTask(manager().addNewAccountToDb(account, device));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->accountId(), "NEW00001");
  ASSERT_TRUE(info->localCrypto());
  // The key has 32 bytes and the initialization vector 16, the sizes that AES-256 and its block
  // need.
  EXPECT_EQ(info->localCrypto()->key().size(), 32);
  EXPECT_EQ(info->localCrypto()->iv()->size(), 16);
  EXPECT_TRUE(identity.secureStorage->values.contains(info->keyEntryName()));
  EXPECT_TRUE(identity.preferences->values.value("AccountInfos").contains(guid));
  EXPECT_TRUE(account->database() && account->accountPreferences());
  // Compares pointers: the account holds the device object that was passed in, not a copy read
  // back.
  EXPECT_EQ(account->ownDevice(), device);
  // Creation does not make the account current; that takes a switch of its own.
  EXPECT_FALSE(manager().currentAccount());
  ASSERT_TRUE(switchTo(guid));
  // Here the guids are compared, because the switch loads the account and its device from the
  // database.
  EXPECT_EQ(manager().currentAccount()->ownDevice()->guid(), device->guid());
}

TEST_F(AccountManagerTest, CreationGivesNothingWhenTheKeyTheRegistryOrARowCannotBeWritten) {
  // Each call gives a new guid, so an attempt that failed leaves nothing that the next one could
  // run into.
  auto newAccount = [] {
    return std::make_shared<Account>(test::newAccountGuid(), OVKeyPairMap{},
                                     ContactFields{.accountId = "NEW00002"});
  };
  auto device = [] { return std::make_shared<Device>(ovNewGuid(GuidType::device)); };
  test::LogCapture log;

  identity.secureStorage->hasStorageKey = false;  // the key cannot be stored
  EXPECT_FALSE(*runTask(manager().addNewAccountToDb(newAccount(), device())));
  EXPECT_EQ(log.messages(LogLevel::Severe).last(), "CAIFA: could not save local crypto");
  // Neither this failure nor the next may leave an entry in memory for an account that could not
  // be stored.
  EXPECT_TRUE(manager().accountInfoHandler().accountInfoMap().empty());

  // The keys are written, the registry preference is not.
  identity.secureStorage->hasStorageKey = true;
  // The key passes this time and the preference write fails, so the creation stops one step later
  // than before.
  identity.preferences->failWrites = true;
  EXPECT_FALSE(*runTask(manager().addNewAccountToDb(newAccount(), device())));
  EXPECT_EQ(log.messages(LogLevel::Severe).last(),
            "addNewAccountToDb: could not save account list");
  EXPECT_TRUE(manager().accountInfoHandler().accountInfoMap().empty());
  // Has to be lifted again, so that the failures below come from the store alone.
  identity.preferences->failWrites = false;

  store->failAt = FailingStore::Step::saveAccount;  // the store throws SqliteError
  // Called directly from here on, without the manager's registry step. The exception must not
  // reach the caller: it becomes an empty answer and a log line.
  EXPECT_FALSE(*runTask(createAccountInfoFromAccount(newAccount(), device())));
  EXPECT_EQ(log.messages(LogLevel::Severe).last(), "CAIFA: could not save account");
  // Replaces the step before, so the account is saved this time and the device is the first thing
  // to fail.
  store->failAt = FailingStore::Step::saveDevice;
  EXPECT_FALSE(*runTask(createAccountInfoFromAccount(newAccount(), device())));
  EXPECT_EQ(log.messages(LogLevel::Severe).last(), "CAIFA: could not save device");
  store->failAt = FailingStore::Step::database;
  EXPECT_FALSE(*runTask(createAccountInfoFromAccount(newAccount(), device())));
  EXPECT_EQ(log.messages(LogLevel::Severe).last(), "CAIFA: Could not create Account DB");
}

TEST_F(AccountManagerTest, AProfileUpdateIsSavedPublishedIndexedAndAnnounced) {
  const QString a = storedAccount(1, "AAAAAAAA", "{}");
  // No account is current yet, so there is nothing to update and the answer is false.
  EXPECT_FALSE(*runTask(
      manager().updateCurrentAccount(std::make_shared<Account>(a, OVKeyPairMap{}), false, false)));
  ASSERT_TRUE(switchTo(a));
  auto& account = manager().currentAccount();
  account->setNickname(QStringLiteral("Ann"));
  account->setProfileImage(QByteArray("old image"));

  auto edited = std::make_shared<Account>(a, OVKeyPairMap{});
  // An empty nickname must not replace the one in use, so Ann is expected to stay.
  edited->setNickname(QString());
  // An image of one byte is not taken over either: the old image must stay, although the call says
  // that the image changed.
  edited->setProfileImage(QByteArray("x"));
  edited->setFirstname(QStringLiteral("Anna"));
  EXPECT_TRUE(*runTask(manager().updateCurrentAccount(edited, true, true)));
  EXPECT_EQ(account->nickname(), "Ann");
  EXPECT_EQ(account->profileImage(), QByteArray("old image"));
  EXPECT_EQ(account->firstname(), "Anna");
  EXPECT_EQ(account->cieGuid(), "5001:{cie}");
  // The backend receives the current account after the edited values went into it. The edited one
  // has no nickname, so Ann in this line tells the two apart.
  EXPECT_EQ(server->calls, QStringList{"update Ann 1"});
  // The cie is asked for first and then the contact entry is updated with all three flags set.
  EXPECT_EQ(contacts->calls, (QStringList{"cie " + a, "update " + a + " 111"}));
  // Both flags of the call are true, so two messages are queued, the profile update before the
  // deleted image.
  EXPECT_EQ(queue->queued, (QStringList{"updateProfile 1", "deleteProfileImage"}));
  // Read from the database again, since the checks above would also pass for a change made in
  // memory alone.
  const auto stored = *runTask(account->database()->loadAccount());
  EXPECT_EQ(stored->firstname(), "Anna");

  // The backend refuses: false, nothing indexed or queued.
  server->answer = false;
  EXPECT_FALSE(*runTask(manager().updateCurrentAccount(edited, false, false)));
  // Still the two calls from before: the contact entry is not updated, and the cie, which the
  // account has by now, is not asked for again.
  EXPECT_EQ(contacts->calls.size(), 2);
  EXPECT_EQ(queue->queued.size(), 2);
}

// A save that fails stops the update: nothing unsaved is published, indexed or announced.
TEST_F(AccountManagerTest, AFailingSaveStopsTheUpdateAndNeverEscapes) {
  const QString a = storedAccount(1, "AAAAAAAA", "{}");
  ASSERT_TRUE(switchTo(a));
  // The store throws on each save from here on, and both calls below must turn that into false.
  store->failAt = FailingStore::Step::saveAccount;
  test::LogCapture log;
  EXPECT_FALSE(*runTask(manager().saveCurrentAccountToDb()));
  auto edited = std::make_shared<Account>(a, OVKeyPairMap{});
  edited->setNickname(QStringLiteral("Bob"));
  EXPECT_FALSE(*runTask(manager().updateCurrentAccount(edited, false, false)));
  EXPECT_TRUE(log.contains("updateCurrentAccount: Could not save account!"));
  EXPECT_TRUE(server->calls.isEmpty());
  EXPECT_TRUE(queue->queued.isEmpty());
  // The cie is asked for before the save, so this one call is expected; the update of the contact
  // entry, which comes later, must be absent.
  EXPECT_EQ(contacts->calls, QStringList{"cie " + a});

  // Without a current account both saving and deleting answer false, and the backend must not be
  // asked.
  manager().clearCurrentAccount();
  EXPECT_FALSE(*runTask(manager().saveCurrentAccountToDb()));
  EXPECT_TRUE(log.contains("No Current Account"));
  EXPECT_FALSE(*runTask(manager().deleteCurrentAccount()));
  EXPECT_TRUE(server->calls.isEmpty());
}

TEST_F(AccountManagerTest, TheLocalWipeDeletesEveryTraceButKeepsTheRegistryInMemory) {
  const QString a = storedAccount(1, "AAAAAAAA", "{}");
  const QString b = storedAccount(2, "BBBBBBBB", "{}");
  // storedAccount fills the registry in memory alone. This save writes the keys and the
  // preference, so the wipe has something to delete.
  ASSERT_TRUE(*runTask(manager().accountInfoHandler().saveAccountInfoMap()));
  ASSERT_TRUE(switchTo(a));
  // Asks the backend to delete the account. The account stays current and the local data stays
  // until the wipe below.
  EXPECT_TRUE(*runTask(manager().deleteCurrentAccount()));
  EXPECT_EQ(server->calls, QStringList{"delete"});
  for (const QString& guid : {a, b}) {
    // Both accounts get a backup password, also the one that is not current, since the wipe must
    // go through the whole registry.
    identity.secureStorage->values[SettingsManager::backupPasswordEntryName(guid)] = "pw";
  }
  int cleaned = 0;
  // The coroutine reaches the counter through the lambda object, so that object, which the manager
  // was given, and the counter must both live until the task has ended.
  manager().setApplicationDataCleaner([&cleaned]() -> QCoro::Task<> {
    ++cleaned;
    co_return;
  });
  EXPECT_TRUE(*runTask(manager().deleteLocalAccountList()));
  // Empty as a whole: the keys of both accounts and both backup passwords are gone.
  EXPECT_TRUE(identity.secureStorage->values.isEmpty());
  EXPECT_EQ(cleaned, 1);
  EXPECT_FALSE(lastUsed());
  EXPECT_FALSE(identity.preferences->values.contains("AccountInfos"));
  // The entries in memory and the current account outlive the wipe, so code that runs after it
  // must not take them as proof of stored data.
  EXPECT_EQ(manager().accountInfoHandler().accountInfoMap().size(), 2u);
  EXPECT_EQ(currentGuid(), a);
}

}  // namespace
}  // namespace mervo::account_manager_test
