// The coupling service: the existing device announces a TAN and waits for a new device, hands
// the encrypted account data over or cancels; the new device asks to be coupled, collects the
// data and adds itself to the account. The waits are held by the server; no operation throws.
#pragma once

#include "functions/date_time.h"
#include "functions/enum_names.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mervo {

class Device;
class RsaCrypto;
class RsaPrivateKey;
class ServiceChannel;

enum class CouplingResponseType {
  unspecified,
  accepted,
  tooManyDevices,
  canceled,
  networkError,
  applicationError,
  invalidTan,
  noKek,
  other,
};

template <>
struct EnumInfo<CouplingResponseType> {
  static constexpr std::string_view typeName = "CouplingResponseType";
  static constexpr auto entries = std::to_array<std::pair<CouplingResponseType, std::string_view>>({
      {CouplingResponseType::unspecified, "unspecified"},
      {CouplingResponseType::accepted, "accepted"},
      {CouplingResponseType::tooManyDevices, "tooManyDevices"},
      {CouplingResponseType::canceled, "canceled"},
      {CouplingResponseType::networkError, "networkError"},
      {CouplingResponseType::applicationError, "applicationError"},
      {CouplingResponseType::invalidTan, "invalidTan"},
      {CouplingResponseType::noKek, "noKek"},
      {CouplingResponseType::other, "other"},
  });
};

// A wire RequestCouplingResponseType number as the client's; TOO_MANY_TRIES and unknown numbers
// give `unspecified`.
CouplingResponseType couplingResponseFromWire(int type);

enum class CouplingRequestError {
  noError,
  initializeCouplingError,
  waitForCouplingRequestError,
  noEncryptedTan,
  noAccount,
  noPublicKey,
  noRsaCrypto,
  otherError,
};

template <>
struct EnumInfo<CouplingRequestError> {
  static constexpr std::string_view typeName = "CouplingRequestError";
  static constexpr auto entries = std::to_array<std::pair<CouplingRequestError, std::string_view>>({
      {CouplingRequestError::noError, "noError"},
      {CouplingRequestError::initializeCouplingError, "initializeCouplingError"},
      {CouplingRequestError::waitForCouplingRequestError, "waitForCouplingRequestError"},
      {CouplingRequestError::noEncryptedTan, "noEncryptedTan"},
      {CouplingRequestError::noAccount, "noAccount"},
      {CouplingRequestError::noPublicKey, "noPublicKey"},
      {CouplingRequestError::noRsaCrypto, "noRsaCrypto"},
      {CouplingRequestError::otherError, "otherError"},
  });
};

// The outcome of the existing device's wait; the device fields only when accepted.
struct CouplingRequest {
  CouplingResponseType type = CouplingResponseType::unspecified;
  CouplingRequestError error = CouplingRequestError::noError;
  // The text of the call error (networkError) or of a failed TAN encryption.
  std::optional<QString> exception;
  std::optional<QString> deviceGuid;
  std::optional<QString> deviceName;
  std::optional<QString> devicePublicKeyXml;
  std::optional<QString> deviceOs;
  std::optional<QString> appVersion;
};

// The outcome of the new device's request; the data fields only on success.
struct CouplingData {
  CouplingResponseType type = CouplingResponseType::unspecified;
  std::optional<QString> exception;
  std::optional<QString> transactionId;
  std::optional<QByteArray> kek;
  std::optional<QByteArray> syncData;
  std::optional<QString> deviceKeySignature;
};

// The coupling functions of the coupling manager that the wrappers compute with. The coupling
// manager installs them.
class CouplingFunctions {
 public:
  virtual ~CouplingFunctions() = default;
  // The same three inputs always give the same identifier.
  virtual QCoro::Task<QString> couplingTransactionId(QString tan, QString accountGuid,
                                                     QString accountPublicKeyXml) = 0;
  // The encrypted verifier; none when the public key cannot be read.
  virtual QCoro::Task<std::optional<QString>> encVryf(QString tan, QString accountGuid,
                                                      QString accountPublicKeyXml) = 0;
  // The account's signature over the initialize request.
  virtual std::optional<QString> initializeCouplingSignature(const QString& transactionId,
                                                             const QString& encryptedTan,
                                                             const QString& tanTimestamp,
                                                             RsaCrypto& accountCrypto) = 0;
  // The new device's signature over its request.
  virtual std::optional<QString> couplingSignature(const QString& transactionId,
                                                   const QString& accountGuid,
                                                   const QString& accountPublicKeyXml,
                                                   const QString& encVrfy,
                                                   const QString& applicationData,
                                                   const RsaPrivateKey& devicePrivateKey) = 0;

  // Null until one is installed.
  static CouplingFunctions* instance();
  static void setInstance(std::shared_ptr<CouplingFunctions> functions);
};

// Receives the channel of the initialize step; closing it ends that call.
using CouplingChannelCallback = std::function<QCoro::Task<>(std::weak_ptr<ServiceChannel>)>;

class CouplingService {
 public:
  static constexpr std::chrono::seconds kTanLifetime{300};

  // Existing device.
  static QCoro::Task<CouplingRequest> waitForCouplingRequest(CouplingChannelCallback onChannel,
                                                             QString tan, DateTime tanCreated);
  static QCoro::Task<bool> acceptCoupling(QString syncData, QString kekIv, QString kek,
                                          QString devicePublicKeyXml, QString deviceKeySignature,
                                          QString signature, QString transactionId);
  static QCoro::Task<> cancelCoupling(QString tan);

  // New device.
  static QCoro::Task<CouplingData> requestCoupling(QString accountGuid, QString accountPublicKeyXml,
                                                   std::shared_ptr<Device> device, QString tan);
  // The device GUID that the server assigned ("" when it sent none); none otherwise.
  static QCoro::Task<std::optional<QString>> addCoupledDevice(QString accountGuid,
                                                              std::shared_ptr<Device> device,
                                                              QString transactionId);
};

}  // namespace mervo
