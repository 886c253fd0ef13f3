// The driver's commands for coupling, backup, restore and settings, with the kills that test
// them at chosen moments.
#include "driver_support.h"

#include "api/account_service.h"
#include "database/store_paths.h"
#include "functions/async.h"
#include "functions/clock.h"
#include "middleware/account_manager.h"
#include "middleware/backup_restore_manager.h"
#include "middleware/coupling_manager.h"
#include "middleware/settings/settings_manager.h"
#include "model/account.h"
#include "model/device.h"
#include "ui/coupling/coupling_runner.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace mervo::driver {

namespace {

using namespace std::chrono_literals;

// ---- coupling: as the existing device (offer, poll, confirm or cancel) and as a new one

// Counts the channels the offer hands over: the first is the initialisation's, the next ones the
// wait's, which opens only once the backend has accepted the TAN.
class OfferingCouplingDriver : public CouplingDriver {
 public:
  using CouplingDriver::CouplingDriver;
  bool offered() const { return _channels >= 2; }

 protected:
  QCoro::Task<CouplingRequest> receive(CouplingChannelCallback onChannel, QString tan,
                                       DateTime tanTime) override {
    QPointer<OfferingCouplingDriver> self(this);
    CouplingChannelCallback counted = [self, onChannel](std::weak_ptr<ServiceChannel> channel) {
      if (self) ++self->_channels;
      return onChannel(std::move(channel));
    };
    auto receiving = CouplingDriver::receive(std::move(counted), std::move(tan), tanTime);
    CouplingRequest request = co_await std::move(receiving);
    co_return request;
  }

 private:
  int _channels = 0;
};

struct CouplingState {
  QPointer<CouplingDriver> driver;
  QStringList events;  // the kinds seen, in order
  QStringList fingerprintRows;
  QString status = QStringLiteral("none");
  // The new device's side.
  QString requestFingerprint;
  QString requestResponse;
  std::optional<SyncData> syncData;
};

CouplingState& coupling() {
  static auto* state = new CouplingState();  // lives until the process ends
  return *state;
}

QString couplingEventName(CouplingScreenEvent::Kind kind) {
  switch (kind) {
    case CouplingScreenEvent::Kind::fingerprint:
      return QStringLiteral("fingerprint");
    case CouplingScreenEvent::Kind::status:
      return QStringLiteral("status");
    case CouplingScreenEvent::Kind::canceled:
      return QStringLiteral("canceled");
    case CouplingScreenEvent::Kind::expired:
      return QStringLiteral("expired");
    case CouplingScreenEvent::Kind::error:
      return QStringLiteral("error");
  }
  return {};
}

// {"cmd":"offerCoupling"}: a TAN for the current account; the wait runs on.
QCoro::Task<QJsonObject> offerCoupling(QJsonObject) {
  const auto account = AccountManager::instance().currentAccount();
  if (!account) co_return failed(QStringLiteral("no account"));
  CouplingState& state = coupling();
  if (state.driver) state.driver->deleteLater();
  state = CouplingState();
  auto* offering = new OfferingCouplingDriver(
      [](const CouplingScreenEvent& event) {
        CouplingState& s = coupling();
        s.events << couplingEventName(event.kind);
        if (event.kind == CouplingScreenEvent::Kind::fingerprint) {
          s.fingerprintRows = event.fingerprintRows;
        }
        if (event.kind == CouplingScreenEvent::Kind::status) s.status = enumName(event.status);
      },
      qApp);
  state.driver = offering;
  runDetached(offering->start(), QStringLiteral("offerCoupling"));
  // A new device may ask only once the backend holds the TAN.
  QPointer<OfferingCouplingDriver> watched(offering);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (watched && !watched->offered() && std::chrono::steady_clock::now() < deadline) {
    co_await Clock::instance().sleep(20ms);
  }
  if (!watched || !watched->offered())
    co_return failed(QStringLiteral("the offer was not accepted"));
  co_return succeeded(QJsonObject{{QStringLiteral("tan"), watched->tan()},
                                  {QStringLiteral("accountId"), account->accountId()}});
}

// {"cmd":"couplingState"}: what both sides have seen so far.
QCoro::Task<QJsonObject> couplingState(QJsonObject) {
  const CouplingState& state = coupling();
  co_return succeeded(
      QJsonObject{{QStringLiteral("events"), QJsonArray::fromStringList(state.events)},
                  {QStringLiteral("fingerprint"), state.fingerprintRows.join(QLatin1Char(' '))},
                  {QStringLiteral("status"), state.status},
                  {QStringLiteral("requestFingerprint"), state.requestFingerprint},
                  {QStringLiteral("requestResponse"), state.requestResponse}});
}

// {"cmd":"confirmCoupling"} and {"cmd":"cancelCoupling"}: the user's answer to the request.
QCoro::Task<QJsonObject> confirmCoupling(QJsonObject) {
  QPointer<CouplingDriver> driver = coupling().driver;
  if (!driver) co_return failed(QStringLiteral("no coupling offered"));
  auto confirming = driver->confirm();
  const bool delivered = co_await std::move(confirming);
  co_return succeeded(QJsonObject{{QStringLiteral("delivered"), delivered}});
}

QCoro::Task<QJsonObject> cancelCoupling(QJsonObject) {
  QPointer<CouplingDriver> driver = coupling().driver;
  if (!driver) co_return failed(QStringLiteral("no coupling offered"));
  auto canceling = driver->cancel();
  co_await std::move(canceling);
  co_return succeeded();
}

QCoro::Task<> awaitCouplingAnswer(std::shared_ptr<Device> device, ServerAccountInfo info,
                                  QString tan) {
  auto requesting = requestCoupling(std::move(device), std::move(info), tan);
  const SyncData data = co_await std::move(requesting);
  coupling().requestResponse = enumName(data.response);
  if (data.response == CouplingResponseType::accepted) coupling().syncData = data;
}

// {"cmd":"requestCoupling","accountId":...,"tan":...}: as a new device; answers with the new
// device's fingerprint, and "couplingState" later with the existing device's answer.
QCoro::Task<QJsonObject> requestCouplingAsNewDevice(QJsonObject command) {
  auto ensuring = ensureApplicationPassword(command);
  const std::optional<QString> passwordError = co_await std::move(ensuring);
  if (passwordError) co_return failed(*passwordError);
  auto looking = AccountService::getAccountInfo(text(command, "accountId"),
                                                AccountIdentificationType::mervoId);
  const std::optional<ServerAccountInfo> info = co_await std::move(looking);
  if (!info) co_return failed(QStringLiteral("account not found"));
  auto making = Device::newDevice(info->accountGuid);
  const std::shared_ptr<Device> device = co_await std::move(making);
  if (!device) co_return failed(QStringLiteral("no device"));
  device->setName(QStringLiteral("Driver device"));
  CouplingState& state = coupling();
  state.requestFingerprint = device->rsaPublicKeyFingerprint();
  state.requestResponse.clear();
  runDetached(awaitCouplingAnswer(device, *info, text(command, "tan")),
              QStringLiteral("requestCoupling"));
  co_return succeeded(QJsonObject{{QStringLiteral("fingerprint"), state.requestFingerprint}});
}

// {"cmd":"takeOver"}: after an accepted request, the new device takes the account over as the
// setup wizard's coupling page does; answers with the run's end. "exitAfterJob" (0 device ...
// 5 group chats) ends the process with a kill's code as soon as that job has finished.
QCoro::Task<QJsonObject> takeOver(QJsonObject command) {
  CouplingState& state = coupling();
  if (!state.syncData) co_return failed(QStringLiteral("no accepted coupling"));
  auto runner = std::make_shared<CouplingRunner>(*state.syncData);
  const int exitAfter = command.value(QStringLiteral("exitAfterJob")).toInt(-1);
  QTimer watch;
  if (exitAfter >= 0) {
    QObject::connect(&watch, &QTimer::timeout, [runner, exitAfter] {
      if (runner->model().status(exitAfter) != JobRunStatus::done) return;
      logger.info(QStringLiteral("exit after take-over job %1").arg(exitAfter));
      std::fflush(stderr);
      std::_Exit(9);
    });
    watch.start(1);
  }
  auto working = runner->_startWork();
  co_await std::move(working);
  const JobRunStatus status = runner->workStatus();
  if (status != JobRunStatus::done) co_return failed(QStringLiteral("take-over did not finish"));
  co_return succeeded(accountFields());
}

// {"cmd":"backup","backupPassword":...}: a full backup without attachments; its archive's path.
QCoro::Task<QJsonObject> writeBackup(QJsonObject command) {
  const auto account = AccountManager::instance().currentAccount();
  if (!account) co_return failed(QStringLiteral("no account"));
  BackupRestoreManager& manager = BackupRestoreManager::instance();
  if (!manager.initBackup()) co_return failed(QStringLiteral("no backup"));
  auto backing = manager.doFullBackup(text(command, "backupPassword"), false);
  const bool written = co_await std::move(backing);
  const std::optional<QString> folder = store_paths::backupDirectoryForAccount(account->guid());
  if (!written || !folder) co_return failed(QStringLiteral("backup failed"));
  co_return succeeded(
      QJsonObject{{QStringLiteral("path"), *folder + QStringLiteral("/mervo-backup.zip")}});
}

// The user's answer when a backup would replace an account registered here.
class ReplaceAnswer : public RestoreReplaceQuestion {
 public:
  explicit ReplaceAnswer(bool allow) : _allow(allow) {}
  QCoro::Task<bool> mayReplaceAccount(QString) override {
    const bool allow = _allow;
    co_return allow;
  }

 private:
  bool _allow;
};

// {"cmd":"restore","path":...,"backupPassword":...}: the restore branch's steps in order, as the
// wizard runs them. "exitAfter" (restoreAccount, prepareNewDevice, restoreAttachments) ends
// the process with a kill's code right after that step. "replace": true answers yes when the
// backup's account is registered here already.
QCoro::Task<QJsonObject> restoreBackup(QJsonObject command) {
  auto ensuring = ensureApplicationPassword(command);
  const std::optional<QString> passwordError = co_await std::move(ensuring);
  if (passwordError) co_return failed(*passwordError);
  BackupRestoreManager& manager = BackupRestoreManager::instance();
  manager.setReplaceQuestion(
      std::make_shared<ReplaceAnswer>(command.value(QStringLiteral("replace")).toBool()));
  const QString exitAfter = text(command, "exitAfter");
  const auto step = [&exitAfter](const char* name) {
    if (exitAfter != QLatin1String(name)) return;
    logger.info(QStringLiteral("exit after ") + exitAfter);
    std::fflush(stderr);
    std::_Exit(9);
  };
  auto unpacking = manager.unpackArchive(text(command, "path"), text(command, "backupPassword"));
  const bool unpacked = co_await std::move(unpacking);
  if (!unpacked) co_return failed(QStringLiteral("unpackArchive failed"));
  auto restoring = manager.restoreAccount();
  const bool restored = co_await std::move(restoring);
  if (!restored) co_return failed(QStringLiteral("restoreAccount failed"));
  step("restoreAccount");
  auto preparing = manager.prepareNewDevice(QStringLiteral("Restored device"));
  const bool prepared = co_await std::move(preparing);
  if (!prepared) co_return failed(QStringLiteral("prepareNewDevice failed"));
  step("prepareNewDevice");
  auto attachments = manager.restoreAttachments();
  co_await std::move(attachments);
  step("restoreAttachments");
  auto finalizing = manager.finalize();
  co_await std::move(finalizing);
  co_return succeeded(accountFields());
}

// {"cmd":"setting","key":...,"value":true|false}: puts the setting as an open settings page
// does, without writing it; without "value", the setting's stored value (absent: null).
QCoro::Task<QJsonObject> changeSetting(QJsonObject command) {
  SettingsManager& settings = SettingsManager::instance();
  const QString key = text(command, "key");
  if (command.contains(QStringLiteral("value"))) {
    settings.putSetting(key, Json(command.value(QStringLiteral("value")).toBool()));
    co_return succeeded();
  }
  const Json* value = settings.settings().find(key);
  const QJsonValue stored =
      value && value->is_boolean() ? QJsonValue(value->get<bool>()) : QJsonValue(QJsonValue::Null);
  co_return succeeded(QJsonObject{{QStringLiteral("value"), stored}});
}

}  // namespace

void addDataSafetyCommands(HandlerTable& table) {
  table.emplace(QStringLiteral("offerCoupling"), offerCoupling);
  table.emplace(QStringLiteral("couplingState"), couplingState);
  table.emplace(QStringLiteral("confirmCoupling"), confirmCoupling);
  table.emplace(QStringLiteral("cancelCoupling"), cancelCoupling);
  table.emplace(QStringLiteral("requestCoupling"), requestCouplingAsNewDevice);
  table.emplace(QStringLiteral("takeOver"), takeOver);
  table.emplace(QStringLiteral("backup"), writeBackup);
  table.emplace(QStringLiteral("restore"), restoreBackup);
  table.emplace(QStringLiteral("setting"), changeSetting);
}

}  // namespace mervo::driver
