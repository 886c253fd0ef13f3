/*
 * Takes an account over onto a newly coupled device as a chain of coroutines, showing each step in
 * a job list. _startWork runs six jobs in order: device, account, contacts, other data, private
 * chats, group chats. Failure of either of the first two ends the run, while the later ones pass
 * over what they can't take and go on. The jobs read _syncData, act through CouplingOperations and
 * report to _model, followed by a redraw. The runner may be deleted while a job waits, so the
 * coroutines watch it through a QPointer.
 */
#include "ui/coupling/coupling_runner.h"

#include "controller/chat_controller.h"
#include "controller/message_manager.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/account_manager.h"
#include "middleware/attachment_manager.h"
#include "middleware/contact_manager.h"
#include "middleware/device_manager.h"
#include "middleware/settings/settings_manager.h"
#include "middleware/take_over_journal.h"
#include "model/account.h"
#include "model/chat.h"
#include "model/contact.h"
#include "model/device.h"
#include "model/group.h"
#include "platform/wake_lock.h"
#include "state/application_state.h"
#include "ui/coupling/coupling_rules.h"

#include "net/mervo/pb/util.pb.h"

#include <map>

namespace mervo {

namespace {
const Logger finishCouplingLogger("FinishCouplingWidget");

constexpr int kStatusOk = net::mervo::pb::RESPONSE_STATUS_OK;

// Names the job in _failJob's log line. A value outside the enumeration gives an empty text.
QString jobText(CouplingJob job) {
  switch (job) {
    case CouplingJob::device:
      return QStringLiteral("_Job.device");
    case CouplingJob::account:
      return QStringLiteral("_Job.account");
    case CouplingJob::contacts:
      return QStringLiteral("_Job.contacts");
    case CouplingJob::otherData:
      return QStringLiteral("_Job.otherData");
    case CouplingJob::privateChats:
      return QStringLiteral("_Job.privateChats");
    case CouplingJob::groupChats:
      return QStringLiteral("_Job.groupChats");
  }
  return {};
}

// The order of the labels must match the numeric values of CouplingJob, because the runner casts a
// job to int and uses it as the index of its row. Moving a label without its enumerator would show
// progress and failure on the wrong row.
std::vector<JobSpec> couplingJobs() {
  const auto s = l10n::S::current();
  const QString labels[] = {
      s->couplingCreateNewDeviceStatus(), s->couplingAccountInformationStatus(),
      s->couplingContactsStatus(),        s->couplingOtherData(),
      s->couplingPrivateChatsStatus(),    s->couplingGroupChatsStatus()};
  std::vector<JobSpec> jobs;
  for (const QString& label : labels) jobs.push_back({label, label});
  return jobs;
}

// Forwards each operation to the application's managers and keeps no state of its own, so the
// runner's logic depends only on the CouplingOperations interface. The coroutines take their
// parameters by value: the copies live in the coroutine's frame and stay valid while the manager's
// task is awaited.
class ManagerCouplingOperations final : public CouplingOperations {
 public:
  void enableWakeLock() override { WakeLock::instance().enable(); }
  void disableWakeLock() override { WakeLock::instance().disable(); }
  QCoro::Task<std::optional<QString>> addCoupledDevice(QString accountGuid,
                                                       std::shared_ptr<Device> device,
                                                       QString transactionId) override {
    auto adding = mervo::addCoupledDevice(accountGuid, std::move(device), transactionId);
    std::optional<QString> guid = co_await std::move(adding);
    co_return guid;
  }
  void couplingProcessStarted() override { AttachmentManager::instance().couplingProcessStarted(); }
  // The runner needs only success or failure, so the returned AccountInfo is reduced to whether
  // there is one.
  QCoro::Task<bool> addNewAccountToDb(std::shared_ptr<Account> account,
                                      std::shared_ptr<Device> device) override {
    auto adding =
        AccountManager::instance().addNewAccountToDb(std::move(account), std::move(device));
    const std::optional<AccountInfo> info = co_await std::move(adding);
    co_return info.has_value();
  }
  void enterCouplingState() override {
    ApplicationState::instance().setApplicationState(AppState::couplingDevice);
  }
  bool couldSwitchToAccountWithGuid(QString guid) override {
    return AccountManager::instance().couldSwitchToAccountWithGuid(guid);
  }
  QCoro::Task<bool> switchToAccountWithGuid(QString guid) override {
    auto switching = AccountManager::instance().switchToAccountWithGuid(guid);
    const bool switched = co_await std::move(switching);
    co_return switched;
  }
  QCoro::Task<> initAuthenticationInterceptor() override {
    auto initializing = ApplicationState::instance().initAuthenticationInterceptor();
    co_await std::move(initializing);
  }
  QCoro::Task<> refreshAndUpdateCurrentDevice() override {
    auto refreshing = DeviceManager::instance().refreshAndUpdateCurrentDevice();
    co_await std::move(refreshing);
  }
  QCoro::Task<ContactSearchResult> findContactOnServer(QString guid) override {
    auto finding = ContactManager::instance().findContactOnServer(guid);
    ContactSearchResult found = co_await std::move(finding);
    co_return found;
  }
  // Works on whatever account is current at the time of the call, so the runner must have switched
  // to the new account before. Without a current account it does nothing.
  QCoro::Task<> setEncryptedProfileImage(std::optional<QByteArray> image) override {
    const std::shared_ptr<Account> account = AccountManager::instance().currentAccount();
    if (!account) co_return;
    auto setting = account->setEncryptedProfileImage(std::move(image));
    co_await std::move(setting);
  }
  QCoro::Task<bool> saveCurrentAccountToDb() override {
    auto saving = AccountManager::instance().saveCurrentAccountToDb();
    const bool saved = co_await std::move(saving);
    co_return saved;
  }
  // Private contacts come first, then company contacts. Nothing is removed here, so a GUID held by
  // both lists would appear twice.
  std::vector<QString> localContactGuids() override {
    std::vector<QString> guids;
    for (const auto& contact : ContactManager::instance().privateContacts()) {
      guids.push_back(contact->guid());
    }
    for (const auto& contact : ContactManager::instance().companyContacts()) {
      guids.push_back(contact->guid());
    }
    return guids;
  }
  // The three options are switched off because the fetched contact is only an intermediate result:
  // _transferContacts first puts the synced names and settings on it and then stores it through
  // storeContact.
  QCoro::Task<std::shared_ptr<Contact>> fetchContact(QString guid) override {
    UpdateFromServerOptions options;
    options.saveLocally = false;
    options.shouldNotify = false;
    options.shouldStoreInPrivateIndex = false;
    auto fetching = ContactManager::instance().updateContactFromServer(guid, options);
    std::shared_ptr<Contact> contact = co_await std::move(fetching);
    co_return contact;
  }
  QCoro::Task<bool> storeContact(std::shared_ptr<Contact> contact) override {
    auto storing =
        ContactManager::instance().updateLocalContactEntry(std::move(contact), false, false);
    const bool stored = co_await std::move(storing);
    co_return stored;
  }
  QCoro::Task<> restoreSettings(Json settings) override {
    auto restoring = SettingsManager::instance().restoreFromBackup(std::move(settings));
    co_await std::move(restoring);
  }
  QCoro::Task<bool> retrieveMessages(std::vector<DeviceCouplingMessage> records) override {
    auto retrieving =
        MessageManager::instance().retrieveMessagesFromDeviceCoupling(std::move(records));
    const bool retrieved = co_await std::move(retrieving);
    co_return retrieved;
  }
  // May give null, so the runner checks the result before it sets anything on the chat.
  std::shared_ptr<Chat> chatWithGuid(QString guid) override {
    return ChatController::instance().chatWithGuid(guid);
  }
  void saveChat(std::shared_ptr<Chat> chat) override {
    ChatController::instance().saveChat(std::move(chat));
  }
  // False means that no group came back; _processOneGroupChat logs that and goes on.
  QCoro::Task<bool> refreshGroupInfoFromServerIfNeeded(QString guid) override {
    auto refreshing = ChatController::instance().refreshGroupInfoFromServerIfNeeded(guid);
    const std::shared_ptr<Group> group = co_await std::move(refreshing);
    co_return group != nullptr;
  }
  QCoro::Task<> couplingProcessFinished() override {
    auto finishing = AttachmentManager::instance().couplingProcessFinished();
    co_await std::move(finishing);
  }
  QCoro::Task<> deduplicateCies() override {
    auto deduplicating = ContactManager::instance().deduplicateCies();
    co_await std::move(deduplicating);
  }
  // Starts the journal entry that finishTakeOver closes. It has to run before addNewAccountToDb,
  // so that the lookup sees the accounts as they were before the take-over. False means the
  // journal could not be begun, and the runner then fails the account job without having written
  // the account.
  bool beginTakeOver(QString accountGuid) override {
    AccountManager& accounts = AccountManager::instance();
    // An account registered here already is not the take-over's to roll back.
    if (accounts.accountInfoHandler().accountInfoWithGuid(accountGuid)) return true;
    return take_over_journal::begin(take_over_journal::Kind::coupling, accountGuid,
                                    accounts.lastUsedAccountGuid());
  }
  QCoro::Task<bool> finishTakeOver(QString accountGuid) override {
    // beginTakeOver writes no journal for an account that was registered before, so a missing
    // entry means there is nothing to finish and counts as success.
    if (!take_over_journal::exists(accountGuid)) co_return true;
    auto finishing = take_over_journal::finish(accountGuid);
    const bool finished = co_await std::move(finishing);
    co_return finished;
  }
};
}  // namespace

// Default for operations that keep no journal: there is nothing to close, so it reports success.
// ManagerCouplingOperations overrides it.
QCoro::Task<bool> CouplingOperations::finishTakeOver(QString accountGuid) {
  Q_UNUSED(accountGuid);
  co_return true;
}

// Gives a new object on each call; as it holds no state, several of them can exist side by side.
std::shared_ptr<CouplingOperations> CouplingOperations::managers() {
  return std::make_shared<ManagerCouplingOperations>();
}

CouplingRunner::CouplingRunner(SyncData syncData, std::shared_ptr<CouplingOperations> operations,
                               QObject* parent)
    : Presenter(parent),
      _syncData(std::move(syncData)),
      _operations(operations ? std::move(operations) : CouplingOperations::managers()),
      _model(couplingJobs()) {}

// Covers a run that is cut short. Once the runner is gone, its coroutines return without touching
// a member, so they can't release the wake lock themselves.
CouplingRunner::~CouplingRunner() {
  releaseWakeLock();
}

// Can be called any number of times: the flag makes sure that each enable is followed by at most
// one disable. That matters because a failed job, the end of the run and the destructor all come
// here.
void CouplingRunner::releaseWakeLock() {
  if (!_wakeLock) return;
  _wakeLock = false;
  _operations->disableWakeLock();
}

void CouplingRunner::_startJob(CouplingJob job, int total) {
  _model.startJob(static_cast<int>(job), total);
  redraw();
}

// The counter is removed first, so a text such as "5/5" doesn't stay beside a finished job.
void CouplingRunner::_finishJob(CouplingJob job) {
  _model.setCounter(static_cast<int>(job), std::nullopt);
  _model.finishJob(static_cast<int>(job));
  redraw();
}

// Marks the job and releases the wake lock, but doesn't stop the run by itself. The caller must
// return false afterwards, so that _startWork ends there and the device isn't left working without
// the lock.
void CouplingRunner::_failJob(CouplingJob job) {
  finishCouplingLogger.info(QStringLiteral("_failJob: ") + jobText(job));
  _model.setCounter(static_cast<int>(job), std::nullopt);
  _model.failJob(static_cast<int>(job));
  releaseWakeLock();
  redraw();
}

// Counts one entry and shows it as text on the current job. With the progress at 0 of 5, the call
// sets it to 1 and the counter to "1/5". It runs before an entry is processed, so the text names
// the entry in work and not the number already done.
void CouplingRunner::_step() {
  _model.setProgress(_model.progress() + 1);
  if (const std::optional<int> current = _model.currentJob()) {
    _model.setCounter(*current, QString::number(_model.progress()) + QLatin1Char('/') +
                                    QString::number(_model.progressTotal()));
  }
  redraw();
}

QCoro::Task<> CouplingRunner::_startWork() {
  // The rule for the coroutines of this class: after each co_await, check `self` before touching a
  // member. The event loop runs while a task is awaited and the runner may be deleted meanwhile;
  // the QPointer then becomes null, whereas `this` would dangle.
  QPointer<CouplingRunner> self(this);
  _operations->enableWakeLock();
  _wakeLock = true;
  _model.startRun();
  redraw();
  auto device = _createDevice();
  const bool deviceAdded = co_await std::move(device);
  // Without a registered device or a current account the later jobs have nothing to work on, so
  // the run ends here or after the next job. The failed job has already been marked and the wake
  // lock released by _failJob.
  if (!deviceAdded || !self) co_return;
  auto account = _transferAccount();
  const bool accountTaken = co_await std::move(account);
  if (!accountTaken || !self) co_return;
  // From here on the jobs return no result: missing contacts or chats don't stop the run, and only
  // the loss of the runner does.
  auto contacts = _transferContacts();
  co_await std::move(contacts);
  if (!self) co_return;
  auto other = _transferOtherData();
  co_await std::move(other);
  if (!self) co_return;
  auto privateChats = _transferPrivateChats();
  co_await std::move(privateChats);
  if (!self) co_return;
  auto groupChats = _transferGroupChats();
  co_await std::move(groupChats);
}

// Registers this device with the service, using the transaction of the coupling. Returns true only
// when a GUID came back. False means either that the job was marked as failed or that the runner
// is gone, and _startWork stops in both cases.
QCoro::Task<bool> CouplingRunner::_createDevice() {
  QPointer<CouplingRunner> self(this);
  _startJob(CouplingJob::device);
  finishCouplingLogger.info(QStringLiteral("<=====> 1.Create Device"));
  const std::shared_ptr<Device> device = _syncData.device;
  if (!_syncData.account || !device || !_syncData.transactionId) {
    _failJob(CouplingJob::device);
    co_return false;
  }
  // The signature has to be on the device before addCoupledDevice gets it, since the device object
  // is all that carries it there.
  device->setPkSign(_syncData.deviceKeySignature);
  auto adding =
      _operations->addCoupledDevice(_syncData.account->guid(), device, *_syncData.transactionId);
  const std::optional<QString> deviceGuid = co_await std::move(adding);
  if (!self) co_return false;
  finishCouplingLogger.info(QStringLiteral("<=====> \t deviceGuid = ") +
                            deviceGuid.value_or(QStringLiteral("null")) +
                            QStringLiteral("; myDevice =") + device->guid());
  // The service answers OK without a GUID as an empty text: no device was added.
  if (!deviceGuid || deviceGuid->isEmpty()) {
    _failJob(CouplingJob::device);
    co_return false;
  }
  _finishJob(CouplingJob::device);
  co_return true;
}

// Writes the account to the database, makes it the current one and then fetches its profile image.
// The order is fixed: the journal is begun before the account is written, the account is written
// before the switch, and the later calls work on the current account. Each failure up to the
// switch fails the job; after it, a profile image that can't be found doesn't.
QCoro::Task<bool> CouplingRunner::_transferAccount() {
  QPointer<CouplingRunner> self(this);
  _startJob(CouplingJob::account);
  finishCouplingLogger.info(QStringLiteral("_transferAccount: ..."));
  _operations->couplingProcessStarted();
  const std::shared_ptr<Account> account = _syncData.account;
  const std::shared_ptr<Device> device = _syncData.device;
  if (!account || !device || !_syncData.transactionId) {
    _failJob(CouplingJob::account);
    co_return false;
  }
  const QString accountGuid = account->guid();
  finishCouplingLogger.info(QStringLiteral("<=====> add existing account ") + accountGuid +
                            QStringLiteral(" with device ") + device->guid());
  // Comes before the first write, so that a take-over broken off later can be rolled back from the
  // journal.
  if (!_operations->beginTakeOver(accountGuid)) {
    _failJob(CouplingJob::account);
    co_return false;
  }
  auto adding = _operations->addNewAccountToDb(account, device);
  const bool added = co_await std::move(adding);
  if (!self) co_return false;
  if (!added) {
    _failJob(CouplingJob::account);
    co_return false;
  }
  finishCouplingLogger.info(QStringLiteral("<=====> switch to new account"));
  // The application state changes before the switch, so whatever reacts to the switch already
  // finds the app in its coupling state.
  _operations->enterCouplingState();
  if (!_operations->couldSwitchToAccountWithGuid(accountGuid)) {
    finishCouplingLogger.severe(QStringLiteral("_transferAccount: ERROR: No ACCOUNT!"));
    _failJob(CouplingJob::account);
    co_return false;
  }
  auto switching = _operations->switchToAccountWithGuid(accountGuid);
  const bool switched = co_await std::move(switching);
  if (!self) co_return false;
  if (!switched) {
    finishCouplingLogger.severe(QStringLiteral("_transferAccount: switchToAccount failed for ") +
                                accountGuid);
    _failJob(CouplingJob::account);
    co_return false;
  }
  // Set only after a successful switch; the failure paths above leave it untouched.
  _accountCurrent = true;
  auto intercepting = _operations->initAuthenticationInterceptor();
  co_await std::move(intercepting);
  if (!self) co_return false;
  auto refreshing = _operations->refreshAndUpdateCurrentDevice();
  co_await std::move(refreshing);
  if (!self) co_return false;

  finishCouplingLogger.info(QStringLiteral("_transferAccount: Try to retrieve profile image ..."));
  auto finding = _operations->findContactOnServer(accountGuid);
  const ContactSearchResult found = co_await std::move(finding);
  if (!self) co_return false;
  // The image is an extra: a failed search or an empty result skips this block, and the job still
  // finishes.
  if (found.responseStatus == kStatusOk && found.contacts && !found.contacts->isEmpty()) {
    if (found.contacts->size() > 1) {
      finishCouplingLogger.warning(
          QStringLiteral("_transferAccount: More than one contacts with ") + accountGuid +
          QStringLiteral(" found on server!"));
    }
    const std::shared_ptr<Contact>& first = found.contacts->first();
    // The first hit is used only when it carries the account's own GUID, so that another contact's
    // image never ends up on the account.
    if (first && first->guid() == accountGuid) {
      auto setting = _operations->setEncryptedProfileImage(first->profileImageEncrypted());
      co_await std::move(setting);
      if (!self) co_return false;
      // setEncryptedProfileImage is followed by a save of the current account; the result isn't
      // looked at, and the job finishes either way.
      auto saving = _operations->saveCurrentAccountToDb();
      co_await std::move(saving);
      if (!self) co_return false;
    }
  }
  _finishJob(CouplingJob::account);
  co_return true;
}

// Fetches each contact from the server and lays the user's own data from the sync records over it,
// such as nickname, trust status and mute date. The list joins the contacts already known here
// with those of the sync data. With 3 local and 5 synced GUIDs the total is 8, even if one is in
// both; that one is then handled twice.
QCoro::Task<> CouplingRunner::_transferContacts() {
  QPointer<CouplingRunner> self(this);
  finishCouplingLogger.info(QStringLiteral("_transferContacts: ..."));
  std::vector<QString> guids = _operations->localContactGuids();
  std::map<QString, CouplingContact> records;
  if (_syncData.contactEntries) {
    for (CouplingContact& record : sync_chat_entries::contacts(*_syncData.contactEntries)) {
      // The GUID is copied to the list before the record is moved into the map on the next line.
      // If two records share a GUID, the later one replaces the earlier.
      guids.push_back(record.guid);
      records.insert_or_assign(record.guid, std::move(record));
    }
  }
  _startJob(CouplingJob::contacts, static_cast<int>(guids.size()));
  for (const QString& guid : guids) {
    auto fetching = _operations->fetchContact(guid);
    const std::shared_ptr<Contact> contact = co_await std::move(fetching);
    if (!self) co_return;
    const auto record = records.find(guid);
    // A contact without a sync record is fetched but not stored from here, and a GUID for which
    // nothing came back is passed over.
    if (contact && record != records.end()) {
      const CouplingContact& data = record->second;
      contact->setNickname(data.nickname);
      contact->setFirstname(data.firstname);
      contact->setLastname(data.lastname);
      contact->setTrustStatus(data.trustStatus);
      contact->setMuteEndDate(data.muteEndDate);
      contact->setIsFavorite(data.isFavorite);
      contact->setOsAbLink(data.osAbLink);
      contact->setCieGuid(data.cieGuid);
      contact->setLocalInfo(data.localInfo);
      // Without a key in the record the contact keeps the one it has; an unconditional call would
      // overwrite it with nothing.
      if (data.profileKey) {
        auto keying = contact->setProfileKey(data.profileKey);
        co_await std::move(keying);
        if (!self) co_return;
      }
      auto storing = _operations->storeContact(contact);
      co_await std::move(storing);
      if (!self) co_return;
    }
    // Runs for skipped contacts as well, so the progress covers all GUIDs of the total set above.
    _model.setProgress(_model.progress() + 1);
    redraw();
  }
  _finishJob(CouplingJob::contacts);
}

// Restores the settings when the sync data has any; without them the job starts and finishes at
// once.
QCoro::Task<> CouplingRunner::_transferOtherData() {
  QPointer<CouplingRunner> self(this);
  finishCouplingLogger.info(QStringLiteral("_transferOtherData: ..."));
  _startJob(CouplingJob::otherData);
  if (_syncData.settingsMap) {
    auto restoring = _operations->restoreSettings(*_syncData.settingsMap);
    co_await std::move(restoring);
    if (!self) co_return;
  }
  _finishJob(CouplingJob::otherData);
}

// Shared loop of both chat jobs, which differ in the list, the function for one entry and the
// error flag. The result tells only whether the runner still exists: an entry that couldn't be
// taken sets the flag and the loop goes on, so true doesn't mean that every chat was transferred.
QCoro::Task<bool> CouplingRunner::transferChats(CouplingJob job) {
  QPointer<CouplingRunner> self(this);
  const bool groups = job == CouplingJob::groupChats;
  // Both branches are members of the same type, so the reference binds to the chosen one without
  // copying it.
  const std::optional<std::vector<Json>>& list =
      groups ? _syncData.groupChatEntries : _syncData.privateChatEntries;
  // An absent or empty list skips _startJob too; the caller still marks the job as finished.
  if (list && !list->empty()) {
    // The loop walks over its own copy in the coroutine's frame, so the entries stay valid across
    // the awaits whatever happens to _syncData.
    const std::vector<Json> entries = *list;
    _startJob(job, static_cast<int>(entries.size()));
    for (const Json& entry : entries) {
      _step();
      auto processing = groups ? _processOneGroupChat(entry) : _processOnePrivateChat(entry);
      const bool taken = co_await std::move(processing);
      if (!self) co_return false;
      // The parentheses choose which of the two flags is set. Neither is ever cleared here, so one
      // failed entry is remembered for the whole job.
      if (!taken) (groups ? _groupChatErrors : _privateChatErrors) = true;
    }
  }
  co_return true;
}

QCoro::Task<> CouplingRunner::_transferPrivateChats() {
  QPointer<CouplingRunner> self(this);
  auto transferring = transferChats(CouplingJob::privateChats);
  const bool alive = co_await std::move(transferring);
  if (!alive || !self) co_return;
  _finishJob(CouplingJob::privateChats);
}

// The last job also closes the run. The account is saved and the list shown as finished first;
// then follow the attachments' end of coupling, the removal of duplicates and the journal. The
// wake lock is held until the journal step is over, since the work goes on after the list looks
// complete. The account is used unchecked for the journal because _createDevice and
// _transferAccount have refused a run without one.
QCoro::Task<> CouplingRunner::_transferGroupChats() {
  QPointer<CouplingRunner> self(this);
  auto transferring = transferChats(CouplingJob::groupChats);
  const bool alive = co_await std::move(transferring);
  if (!alive || !self) co_return;
  auto saving = _operations->saveCurrentAccountToDb();
  co_await std::move(saving);
  if (!self) co_return;
  _finishJob(CouplingJob::groupChats);
  _model.endRun();
  redraw();
  auto finishing = _operations->couplingProcessFinished();
  co_await std::move(finishing);
  if (!self) co_return;
  auto deduplicating = _operations->deduplicateCies();
  co_await std::move(deduplicating);
  if (!self) co_return;
  // Only now is the whole take-over on disk: a kill before this rolls it back at the next start.
  auto finishingTakeOver = _operations->finishTakeOver(_syncData.account->guid());
  co_await std::move(finishingTakeOver);
  if (!self) co_return;
  releaseWakeLock();
}

// Hands the chat's messages to the message manager, then sets the archive flag and the pin
// position. False for an entry without a GUID, without a readable message, or with a failed
// retrieval; transferChats turns that into the error flag. The entry is taken by value, so it
// lives in this coroutine's frame and can still be read after the await.
QCoro::Task<bool> CouplingRunner::_processOnePrivateChat(Json entry) {
  QPointer<CouplingRunner> self(this);
  const std::optional<QString> guid = sync_chat_entries::guid(entry);
  finishCouplingLogger.info(QStringLiteral("_processOnePrivateChat: ") +
                            guid.value_or(QStringLiteral("null")));
  if (!guid) co_return false;
  if (!sync_chat_entries::hasMessages(entry)) co_return false;
  // The callback may use `this` without a check: messages() runs it directly, before this
  // coroutine is suspended for the first time.
  std::vector<DeviceCouplingMessage> messages =
      sync_chat_entries::privateMessages(entry, [this] { redraw(); });
  if (messages.empty()) {
    finishCouplingLogger.info(QStringLiteral("_processOnePrivateChat: Is empty ") + *guid);
    co_return false;
  }
  auto retrieving = _operations->retrieveMessages(std::move(messages));
  const bool retrieved = co_await std::move(retrieving);
  if (!self) co_return false;
  if (!retrieved) {
    finishCouplingLogger.warning(
        QStringLiteral("_processOnePrivateChat: retrieveMessagesFromDeviceCoupling failed."));
    co_return false;
  }
  // The chat is looked up only after its messages were retrieved. If there is none under this
  // GUID, the two settings are dropped and the entry still counts as taken.
  if (const std::shared_ptr<Chat> chat = _operations->chatWithGuid(*guid)) {
    chat->isArchived = sync_chat_entries::isArchived(entry);
    chat->pinPosition = sync_chat_entries::pinPosition(entry);
    _operations->saveChat(chat);
  }
  co_return true;
}

// Unlike a private chat, a group is worth keeping without messages: once it has been read and
// saved, an empty or unreadable message list still returns true. False is left for a missing GUID,
// group data that can't be read, a failed retrieval or a lost runner.
QCoro::Task<bool> CouplingRunner::_processOneGroupChat(Json entry) {
  QPointer<CouplingRunner> self(this);
  const std::optional<QString> guid = sync_chat_entries::guid(entry);
  finishCouplingLogger.info(QStringLiteral("_processOneGroupChat: ") +
                            guid.value_or(QStringLiteral("null")));
  if (!guid) co_return false;
  std::shared_ptr<Group> group;
  // A thrown error and a null result are brought to the same case, so the check below handles
  // both.
  try {
    group = Group::fromDeviceCouplingJson(entry);
  } catch (const JsonReadError&) {
    group = nullptr;
  }
  if (!group) {
    // The entry holds the group's key: name it by its GUID.
    finishCouplingLogger.warning(QStringLiteral("_processOneGroupChat: can't process chatInfo = ") +
                                 *guid);
    co_return false;
  }
  // The group is saved before the refresh, which gets only the GUID and no group object.
  _operations->saveChat(group);
  auto refreshing = _operations->refreshGroupInfoFromServerIfNeeded(*guid);
  const bool refreshed = co_await std::move(refreshing);
  if (!self) co_return false;
  // A failed refresh is no reason to give up the entry, as the group from the sync data has
  // already been saved.
  if (!refreshed) {
    finishCouplingLogger.warning(
        QStringLiteral("_processOneGroupChat: Can't update from server - ignore"));
  }
  if (!sync_chat_entries::hasMessages(entry)) {
    finishCouplingLogger.info(QStringLiteral("_processOneGroupChat: Group empty - done"));
    co_return true;
  }
  std::vector<DeviceCouplingMessage> messages =
      sync_chat_entries::groupMessages(entry, [this] { redraw(); });
  if (messages.empty()) co_return true;
  auto retrieving = _operations->retrieveMessages(std::move(messages));
  const bool retrieved = co_await std::move(retrieving);
  if (!self) co_return false;
  if (!retrieved) {
    finishCouplingLogger.warning(
        QStringLiteral("_processOneGroupChat: retrieveMessagesFromDeviceCoupling failed."));
    co_return false;
  }
  co_return true;
}

}  // namespace mervo
