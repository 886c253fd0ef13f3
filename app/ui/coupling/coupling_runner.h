// The new device's take-over of the account after the existing device accepted: the six jobs
// (device, account, contacts, other data, private chats, group chats) as one linear run over the
// managers, shown through a JobRunModel.
#pragma once

#include "api/contact_server_lookup.h"
#include "api/user_service.h"
#include "functions/json.h"
#include "middleware/coupling_manager.h"
#include "model/device_coupling_message.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/shared/job_status_card.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace mervo {

class Account;
class Chat;
class Contact;
class Device;
class Group;

// What the run asks of the managers, the application state and the platform.
class CouplingOperations : public ContactServerLookup {
 public:
  virtual ~CouplingOperations() = default;

  virtual void enableWakeLock() = 0;
  virtual void disableWakeLock() = 0;
  virtual QCoro::Task<std::optional<QString>> addCoupledDevice(QString accountGuid,
                                                               std::shared_ptr<Device> device,
                                                               QString transactionId) = 0;
  virtual void couplingProcessStarted() = 0;
  virtual QCoro::Task<bool> addNewAccountToDb(std::shared_ptr<Account> account,
                                              std::shared_ptr<Device> device) = 0;
  virtual void enterCouplingState() = 0;
  virtual bool couldSwitchToAccountWithGuid(QString guid) = 0;
  virtual QCoro::Task<bool> switchToAccountWithGuid(QString guid) = 0;
  virtual QCoro::Task<> initAuthenticationInterceptor() = 0;
  virtual QCoro::Task<> refreshAndUpdateCurrentDevice() = 0;
  // On the current account.
  virtual QCoro::Task<> setEncryptedProfileImage(std::optional<QByteArray> image) = 0;
  virtual QCoro::Task<bool> saveCurrentAccountToDb() = 0;
  // The private contacts' GUIDs, then the company contacts'.
  virtual std::vector<QString> localContactGuids() = 0;
  // From the server: without notifying, without saving locally, not into the private index.
  virtual QCoro::Task<std::shared_ptr<Contact>> fetchContact(QString guid) = 0;
  // Not into the private index, without notifying.
  virtual QCoro::Task<bool> storeContact(std::shared_ptr<Contact> contact) = 0;
  virtual QCoro::Task<> restoreSettings(Json settings) = 0;
  virtual QCoro::Task<bool> retrieveMessages(std::vector<DeviceCouplingMessage> records) = 0;
  virtual std::shared_ptr<Chat> chatWithGuid(QString guid) = 0;
  virtual void saveChat(std::shared_ptr<Chat> chat) = 0;
  // Whether anything came back.
  virtual QCoro::Task<bool> refreshGroupInfoFromServerIfNeeded(QString guid) = 0;
  virtual QCoro::Task<> couplingProcessFinished() = 0;
  virtual QCoro::Task<> deduplicateCies() = 0;
  // The take-over's journal: written before the account is added, so that a kill before its
  // end rolls the account back at the next start; removed once everything is on disk.
  virtual bool beginTakeOver(QString accountGuid) {
    Q_UNUSED(accountGuid);
    return true;
  }
  virtual QCoro::Task<bool> finishTakeOver(QString accountGuid);

  // Over the real managers.
  static std::shared_ptr<CouplingOperations> managers();
};

enum class CouplingJob { device = 0, account, contacts, otherData, privateChats, groupChats };

class CouplingRunner : public Presenter {
  Q_OBJECT

 public:
  explicit CouplingRunner(SyncData syncData, std::shared_ptr<CouplingOperations> operations = {},
                          QObject* parent = nullptr);
  ~CouplingRunner() override;

  const JobRunModel& model() const { return _model; }
  JobRunStatus workStatus() const { return _model.overallStatus(); }
  bool privateChatErrors() const { return _privateChatErrors; }
  bool groupChatErrors() const { return _groupChatErrors; }
  bool holdsWakeLock() const { return _wakeLock; }
  // Set once the account job made the account current.
  bool accountCurrent() const { return _accountCurrent; }

  QCoro::Task<> _startWork();

 private:
  QCoro::Task<bool> _createDevice();
  QCoro::Task<bool> _transferAccount();
  QCoro::Task<> _transferContacts();
  QCoro::Task<> _transferOtherData();
  QCoro::Task<> _transferPrivateChats();
  QCoro::Task<> _transferGroupChats();
  // Runs a chat job's entries; false when the runner went away meanwhile.
  QCoro::Task<bool> transferChats(CouplingJob job);
  QCoro::Task<bool> _processOnePrivateChat(Json entry);
  QCoro::Task<bool> _processOneGroupChat(Json entry);

  void _startJob(CouplingJob job, int total = 1);
  void _finishJob(CouplingJob job);
  void _failJob(CouplingJob job);
  // The counter of a chat job: "progress/total".
  void _step();
  void releaseWakeLock();

  SyncData _syncData;
  std::shared_ptr<CouplingOperations> _operations;
  JobRunModel _model;
  bool _privateChatErrors = false;
  bool _groupChatErrors = false;
  bool _wakeLock = false;
  bool _accountCurrent = false;
};

}  // namespace mervo
