// Device coupling as the new device (ask, wait, open the sync data, rebuild the account, add the
// device) and as the existing device (announce the TAN, wait, answer, cancel), and the devices
// screen's driving of the existing device's side.
#pragma once

#include "api/account_service.h"
#include "api/coupling_service.h"
#include "functions/date_time.h"
#include "functions/json.h"
#include "middleware/coupling_functions.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mervo {

class Account;
class Device;
class ServiceChannel;

struct SyncData {
  CouplingResponseType response = CouplingResponseType::unspecified;
  std::shared_ptr<Account> account;
  std::shared_ptr<Device> device;
  std::optional<QString> transactionId;
  std::optional<QString> deviceKeySignature;
  std::optional<std::vector<Json>> privateChatEntries;
  std::optional<std::vector<Json>> groupChatEntries;
  std::optional<std::vector<Json>> contactEntries;
  std::optional<Json> settingsMap;
};

// ---- new device

// Never throws: every outcome is the result's response.
QCoro::Task<SyncData> requestCoupling(std::shared_ptr<Device> device, ServerAccountInfo account,
                                      QString tan);
// The sync data that arrived, opened and read; `data` as the coupling service returned it.
// Checks the device key signature and that the private key is the server's pair.
QCoro::Task<SyncData> syncDataFromCouplingData(std::shared_ptr<Device> device,
                                               ServerAccountInfo account, CouplingData data);
QCoro::Task<std::shared_ptr<Account>> _accountFromCouplingJson(Json record,
                                                               ServerAccountInfo account);
QCoro::Task<std::optional<QString>> addCoupledDevice(QString accountGuid,
                                                     std::shared_ptr<Device> device,
                                                     QString transactionId);

// ---- existing device

QCoro::Task<CouplingRequest> receiveCouplingRequest(CouplingChannelCallback onChannel, QString tan,
                                                    DateTime tanTime);
QCoro::Task<bool> acceptCouplingRequest(CouplingRequest request,
                                        AcceptCouplingStatusCallback onStatus, QString tan);
QCoro::Task<> cancelCouplingProcess(QString tan);

// ---- the devices screen's protocol

// What the screen shows; the widget turns these into texts and dialogs.
struct CouplingScreenEvent {
  enum class Kind {
    fingerprint,  // a request arrived: show `fingerprintRows`, ask for confirmation
    status,       // the answer's progress: `status`
    canceled,     // couplingCanceledTitle / couplingCanceledMessage
    expired,      // couplingExpiredTitle / couplingExpiredMessage
    error,        // `response`; `detail` for networkError and applicationError
  };
  Kind kind = Kind::status;
  AcceptCouplingStatus status = AcceptCouplingStatus::none;
  CouplingResponseType response = CouplingResponseType::unspecified;
  QString detail;
  QStringList fingerprintRows;
};

// Asks the server again and again while the TAN is valid, answers after the user confirmed the
// fingerprint, and cancels. The coupling calls go through overridable hooks for tests.
class CouplingDriver : public QObject {
  Q_OBJECT

 public:
  using Listener = std::function<void(const CouplingScreenEvent&)>;

  explicit CouplingDriver(Listener listener, QObject* parent = nullptr);
  ~CouplingDriver() override;

  // Makes a TAN and starts waiting for a new device.
  QCoro::Task<> start();
  // The user confirmed the fingerprint.
  QCoro::Task<bool> confirm();
  // Shuts the channel last handed over and withdraws the TAN.
  QCoro::Task<> cancel();
  // Only shuts the channel last handed over (the screen went away); also run on destruction.
  void shutChannel();
  bool canceled() const { return _canceled; }

  const QString& tan() const { return _tan; }
  const DateTime& tanTime() const { return _tanTime; }
  // Seconds the TAN has left, 0 once it ran out.
  qint64 remainingSeconds() const;
  AcceptCouplingStatus status() const { return _status; }
  bool waiting() const { return _waiting; }

 protected:
  virtual QCoro::Task<CouplingRequest> receive(CouplingChannelCallback onChannel, QString tan,
                                               DateTime tanTime);
  virtual QCoro::Task<bool> accept(CouplingRequest request, AcceptCouplingStatusCallback onStatus,
                                   QString tan);
  virtual QCoro::Task<> withdraw(QString tan);

 private:
  QCoro::Task<> waitLoop();
  void emitEvent(CouplingScreenEvent event);

  Listener _listener;
  QString _tan;
  DateTime _tanTime;
  AcceptCouplingStatus _status = AcceptCouplingStatus::none;
  std::optional<CouplingRequest> _request;
  std::weak_ptr<ServiceChannel> _channel;
  bool _waiting = false;
  bool _canceled = false;
  // Each run of the wait loop; a canceled run ends at its next check.
  int _generation = 0;
};

}  // namespace mervo
