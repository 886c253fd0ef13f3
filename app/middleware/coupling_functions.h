// What both sides of device coupling compute alike: the TAN, the transaction id the server
// files a coupling under, the verification value, the signatures, the envelope around the sync
// data and the sync data itself. No state is kept here.
#pragma once

#include "api/coupling_service.h"
#include "functions/json.h"
#include "model/coupling_sync_data.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mervo {

class Account;
class RsaCrypto;
class RsaPrivateKey;
class RsaPublicKey;

enum class AcceptCouplingStatus {
  none,
  initiated,
  started,
  preparingAccount,
  preparingChats,
  sending,
  done,
  failed,
};

template <>
struct EnumInfo<AcceptCouplingStatus> {
  static constexpr std::string_view typeName = "AcceptCouplingStatus";
  static constexpr auto entries = std::to_array<std::pair<AcceptCouplingStatus, std::string_view>>({
      {AcceptCouplingStatus::none, "none"},
      {AcceptCouplingStatus::initiated, "initiated"},
      {AcceptCouplingStatus::started, "started"},
      {AcceptCouplingStatus::preparingAccount, "preparingAccount"},
      {AcceptCouplingStatus::preparingChats, "preparingChats"},
      {AcceptCouplingStatus::sending, "sending"},
      {AcceptCouplingStatus::done, "done"},
      {AcceptCouplingStatus::failed, "failed"},
  });
};

// "AcceptCouplingStatus.done", "CouplingRequestError.noAccount".
QString acceptCouplingStatusText(AcceptCouplingStatus status);
QString couplingRequestErrorText(CouplingRequestError error);

using AcceptCouplingStatusCallback = std::function<void(AcceptCouplingStatus)>;

// ---- TAN

inline constexpr char kTanAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
inline constexpr int kTanLength = 9;

// Nine characters of the alphabet, uniformly drawn from the system's secure random source.
QString generateTan();
// "ABC • DEF • GHI".
QString tanDisplayText(const QString& tan);
// What the coupling screen's QR code holds: account ID, "|", TAN.
QString tanQrText(const QString& accountId, const QString& tan);
// A 64-character fingerprint as 4 rows of 4 groups of 4 characters, upper case; a group that
// starts beyond the fourth-last character reads "ERR".
QStringList fingerprintRows(const QString& fingerprint);

// ---- Identifiers and signatures

// The marker the new device's request signature carries; the server checks the same text.
QString couplingRequestMarker();

QString couplingTransactionIdSync(const QString& tan, const QString& accountGuid,
                                  const QString& accountPublicKeyXml);
QCoro::Task<QString> couplingTransactionId(QString tan, QString accountGuid,
                                           QString accountPublicKeyXml);
// None when the key text does not parse.
QCoro::Task<std::optional<QString>> encVryf(QString tan, QString accountGuid,
                                            QString accountPublicKeyXml);

QString couplingSignature(const QString& transactionId, const QString& accountGuid,
                          const QString& accountPublicKeyXml, const QString& encVrfy,
                          const QString& applicationData, const RsaPrivateKey& devicePrivateKey);
// None when the holder has no private key.
std::optional<QString> initializeCouplingSignature(const QString& transactionId,
                                                   const QString& encryptedTan,
                                                   const QString& tanTimestamp,
                                                   const RsaCrypto& accountCrypto);
std::optional<QString> acceptCouplingDeviceSignature(Account& account,
                                                     const QString& devicePublicKeyXml);
std::optional<QString> acceptCouplingSignature(Account& account, const QString& syncData,
                                               const QString& nonce, const QString& kek,
                                               const QString& devicePublicKeyXml,
                                               const QString& deviceKeySignature,
                                               const QString& transactionId);
// The account key's signature over the device key text, checked against the account's public
// key; false also for a signature that is not base64.
bool verifyDeviceKeySignature(const RsaPublicKey& accountKey, const QString& devicePublicKeyXml,
                              const QString& deviceKeySignature);

// ---- Envelope

// The texts that AcceptCoupling sends.
struct SealedSyncData {
  QString kek;       // base64 of the RSA-OAEP cipher text of the key document
  QString syncData;  // base64 of the GCM cipher text without the tag
  QString kekIv;     // base64 of the nonce
};

// None when the device key cannot take the key document or GCM gives nothing.
std::optional<SealedSyncData> sealSyncData(const QByteArray& plain, const RsaPublicKey& deviceKey);

struct OpenedSyncData {
  CouplingResponseType response = CouplingResponseType::applicationError;
  std::optional<Json> array;  // only when accepted
};

// The new device's side: kek decrypted with the device's key, then the sync data under the key
// document. Logs lengths and error ids, never the document or the data.
OpenedSyncData openSyncData(RsaCrypto& deviceCrypto, const QByteArray& kek,
                            const QByteArray& syncData);

// ---- Sync data

// Where the sync data writer reads the chats, messages, contacts and settings of the current
// account. The default reads the chat cache, the messages table, the contact cache and the
// settings store.
class CouplingSyncSources {
 public:
  virtual ~CouplingSyncSources() = default;
  virtual std::vector<std::shared_ptr<const CouplingChatSource>> chats() = 0;
  virtual std::shared_ptr<CouplingMessageStore> messageStore() = 0;
  virtual std::optional<std::vector<CouplingContact>> contacts() = 0;
  virtual Json settings() = 0;

  static CouplingSyncSources& instance();
  // Null restores the default; for tests.
  static void setInstance(std::shared_ptr<CouplingSyncSources> sources);
};

// The chat cache, the messages table, the contact cache and the settings store.
std::shared_ptr<CouplingSyncSources> makeDefaultCouplingSyncSources();

// None only when the account record cannot be built.
QCoro::Task<std::optional<Json>> generateSyncData(std::shared_ptr<Account> account,
                                                  AcceptCouplingStatusCallback onStatus);

// ---- Results

CouplingResponseType crtFromPb(int wireType);

// The catalogue key of the dialog's message for a response.
QString couplingStatusErrorKey(CouplingResponseType response);
// The alert titled "Coupling error" with a Dismiss button; `onDismiss` runs on the press.
QCoro::Task<> showCouplingStatusError(CouplingResponseType response,
                                      std::function<void()> onDismiss);

// What the coupling service computes through (application/ installs it).
std::shared_ptr<CouplingFunctions> makeCouplingFunctions();

}  // namespace mervo
