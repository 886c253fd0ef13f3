/*
 * Carries a device coupling from request to result, on the new device and on the existing one. On
 * the new device requestCoupling waits for the answer, syncDataFromCouplingData verifies and opens
 * it, and the sorted entries become an account plus raw chat, contact and settings records. On the
 * existing device acceptCouplingRequest builds the sync data, seals it to the other device's key,
 * signs it and sends it. CouplingDriver runs that second side for a screen: start() waits until a
 * request arrives, confirm() answers the request that was stored, and cancel() ends both the
 * waiting and the TAN. Its coroutines share the driver's members, so after an await they test that
 * the driver still exists before they touch them.
 */
#include "middleware/coupling_manager.h"

#include "api/call_frame.h"
#include "functions/clock.h"
#include "functions/logger.h"
#include "model/account.h"
#include "model/app_theme.h"
#include "model/company_info.h"
#include "model/device.h"
#include "model/identity_services.h"
#include "model/key.h"
#include "model/tenant.h"
#include "security/aes_crypto.h"
#include "security/crypto_error.h"
#include "security/rsa_crypto.h"
#include "security/x25519.h"

#include <QCryptographicHash>

#include <openssl/bn.h>

namespace mervo {

namespace {

const Logger couplingManagerLogger(QStringLiteral("CouplingManager"));

// A task that is finished at once, for a callback that must return a task but has nothing to wait
// for.
QCoro::Task<> nothingMore() {
  co_return;
}

// Sets the response alone; the account and the optional parts stay empty, so a failed result
// carries no partial data.
SyncData failed(CouplingResponseType response) {
  SyncData data;
  data.response = response;
  return data;
}

// A member of another JSON type counts as absent: with {"phone": 5} the phone is none, not "5".
std::optional<QString> textMember(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

// The first of the two keys that the object has, whatever its value.
const Json* memberOf(const Json& object, const char* key, const char* otherKey) {
  auto it = object.find(key);
  if (it != object.end()) return &*it;
  it = object.find(otherKey);
  return it != object.end() ? &*it : nullptr;
}

// Presence picks the key and only then is the type tested, so a null under the first key hides a
// good text under the second: {"publicKey": null, "privateKey": "x"} read with these two keys
// gives none.
std::optional<QString> textOf(const Json& object, const char* key, const char* otherKey) {
  const Json* value = memberOf(object, key, otherKey);
  if (!value || !value->is_string()) return std::nullopt;
  return QString::fromStdString(value->get<std::string>());
}

// Decoding is strict: one character outside the base64 alphabet rejects the whole value instead of
// being skipped. An empty result counts as none too, so callers get either usable bytes or
// nothing.
std::optional<QByteArray> base64Member(const Json& object, const char* key) {
  const auto text = textMember(object, key);
  if (!text) return std::nullopt;
  const auto decoded =
      QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || (*decoded).isEmpty()) return std::nullopt;
  return *decoded;
}

// Turns a CryptoError into none, so callers treat a malformed key as an ordinary failed check.
// Exceptions of other types pass through.
std::optional<RsaPublicKey> parsedPublicKey(const QString& xml) {
  try {
    return RsaCrypto::parsePublicKeyFromXml(xml);
  } catch (const CryptoError&) {
    return std::nullopt;
  }
}

std::optional<RsaPrivateKey> parsedPrivateKey(const QString& xml) {
  try {
    return RsaCrypto::parsePrivateKeyFromXml(xml);
  } catch (const CryptoError&) {
    return std::nullopt;
  }
}

// The private key is the other half of the public key: same modulus, and a signature made with
// it verifies under the public key (the exponent the private key implies is not always the
// public one, so the numbers alone do not tell).
bool keysFormOnePair(const RsaPrivateKey& privateKey, const RsaPublicKey& publicKey) {
  // The cheap comparison comes first and spares a signing operation for keys that plainly differ.
  if (BN_cmp(privateKey.modulus(), publicKey.modulus()) != 0) return false;
  try {
    // A fresh random message of 32 bytes is signed and verified in memory only. A key that cannot
    // sign throws, which counts as no match.
    const QByteArray probe = secureRandomBytes(32);
    const QByteArray signature = RsaCrypto::signWithKey(probe, privateKey);
    return RsaCrypto::verifyWithKey(probe, signature, publicKey);
  } catch (const CryptoError&) {
    return false;
  }
}

// The values under either key of the array's elements; elements without them are skipped.
std::vector<Json> entriesUnder(const Json& array, const char* key, const char* legacyKey) {
  // The legacy key is asked for first, so an element that has both yields the legacy value. For
  // "CH" and "SingleChatBackup", [{"CH": 1}, {"X": 2}, {"SingleChatBackup": 3}] gives 1 and 3.
  std::vector<Json> entries;
  for (const Json& element : array) {
    if (!element.is_object()) continue;
    if (const Json* value = memberOf(element, legacyKey, key)) entries.push_back(*value);
  }
  return entries;
}

// The kinds found in the opened array. None means the kind did not occur; a chat list that is set
// holds at least one entry, because the element that identified it is in it. The types of the
// values are not tested here, so the reader of this struct does that.
struct SyncEntries {
  std::optional<Json> account;
  std::optional<Json> contacts;
  std::optional<Json> settings;
  std::optional<std::vector<Json>> privateChats;
  std::optional<std::vector<Json>> groupChats;
};

// One pass in order; a later entry of a kind replaces an earlier one.
SyncEntries readEntries(const Json& array) {
  SyncEntries entries;
  for (const Json& entry : array) {
    if (entry.is_object()) {
      // An object counts for one kind only, in this order: with both "ACCT" and "CT" it gives the
      // account and its contacts are passed over.
      if (entry.contains("AccountBackup")) {
        entries.account = entry["AccountBackup"];
      } else if (entry.contains("ACCT")) {
        entries.account = entry["ACCT"];
      } else if (entry.contains("CT")) {
        entries.contacts = entry["CT"];
      } else if (entry.contains("ST")) {
        entries.settings = entry["ST"];
      }
    } else if (entry.is_array() && !entry.empty() && entry.front().is_object() &&
               !entry.front().empty()) {
      // The first element decides the kind of the whole inner array: [{"CH": a}, {"GP": b}] is
      // read as private chats and gives a alone. The condition above tests for an empty array
      // before it calls front(), which is undefined on one.
      const Json& first = entry.front();
      if (first.contains("SingleChatBackup") || first.contains("CH")) {
        entries.privateChats = entriesUnder(entry, "CH", "SingleChatBackup");
      } else if (first.contains("ChatRoomBackup") || first.contains("GP")) {
        entries.groupChats = entriesUnder(entry, "GP", "ChatRoomBackup");
      }
    }
  }
  return entries;
}

}  // namespace

// ---- new device

QCoro::Task<SyncData> requestCoupling(std::shared_ptr<Device> device, ServerAccountInfo account,
                                      QString tan) {
  // The TAN and the account's key text go to the service, and the answer is handed on unread;
  // judging it is left to syncDataFromCouplingData.
  auto requesting =
      CouplingService::requestCoupling(account.accountGuid, account.rsaPublicKeyXml, device, tan);
  CouplingData data = co_await std::move(requesting);
  SyncData result;
  try {
    auto opening = syncDataFromCouplingData(device, account, std::move(data));
    result = co_await std::move(opening);
  } catch (const std::exception& error) {
    // Whatever the data holds, the caller gets an outcome, never an exception.
    couplingManagerLogger.severe(QStringLiteral("requestCoupling: ") +
                                 QString::fromUtf8(error.what()));
    result = failed(CouplingResponseType::applicationError);
  }
  co_return result;
}

// The first check that fails decides the response: a refusal keeps the service's own type, a
// missing kek gives noKek, and the other checks made here give applicationError. The order
// matters, since nothing is decrypted before the device key signature has verified.
QCoro::Task<SyncData> syncDataFromCouplingData(std::shared_ptr<Device> device,
                                               ServerAccountInfo account, CouplingData data) {
  if (data.type != CouplingResponseType::accepted) co_return failed(data.type);
  if (!data.deviceKeySignature || data.deviceKeySignature->isEmpty()) {
    couplingManagerLogger.severe(QStringLiteral("requestCoupling: DeviceKeySignature missing"));
    co_return failed(CouplingResponseType::applicationError);
  }
  if (!data.kek || data.kek->isEmpty()) {
    couplingManagerLogger.severe(QStringLiteral("requestCoupling: kek missing"));
    co_return failed(CouplingResponseType::noKek);
  }
  if (!data.syncData || data.syncData->isEmpty()) {
    couplingManagerLogger.severe(QStringLiteral("requestCoupling: encryptedSyncData = ") +
                                 QString::number(data.syncData ? data.syncData->size() : 0));
    co_return failed(CouplingResponseType::applicationError);
  }
  // A null device also ends here, so the uses of device further down need no test of their own.
  const std::shared_ptr<RsaCrypto> crypto = device ? device->rsaCrypto() : nullptr;
  if (!crypto) {
    couplingManagerLogger.severe(QStringLiteral("requestCoupling: rsaCrypto = null"));
    co_return failed(CouplingResponseType::applicationError);
  }
  // The answer must come from a holder of the account key, over the key this device sent.
  const std::optional<RsaPublicKey> serverKey = parsedPublicKey(account.rsaPublicKeyXml);
  // The text checked is this device's own copy of its key, not one taken from the answer, so an
  // answer made for another device's key does not verify.
  const std::optional<QString> ownKeyXml = device->rsaPublicKeyXml();
  if (!serverKey || !ownKeyXml ||
      !verifyDeviceKeySignature(*serverKey, *ownKeyXml, *data.deviceKeySignature)) {
    couplingManagerLogger.severe(
        QStringLiteral("requestCoupling: DeviceKeySignature does not verify"));
    co_return failed(CouplingResponseType::applicationError);
  }

  const OpenedSyncData opened = openSyncData(*crypto, *data.kek, *data.syncData);
  // The array is set only when the response is accepted, so this test has to come before it is
  // dereferenced.
  if (opened.response != CouplingResponseType::accepted) co_return failed(opened.response);
  const SyncEntries entries = readEntries(*opened.array);
  // The account is the one entry the result cannot do without. Chats, contacts and settings may be
  // missing, and their fields then stay none.
  if (!entries.account || !entries.account->is_object()) {
    co_return failed(CouplingResponseType::applicationError);
  }
  auto rebuilding = _accountFromCouplingJson(*entries.account, account);
  const std::shared_ptr<Account> rebuilt = co_await std::move(rebuilding);
  if (!rebuilt) co_return failed(CouplingResponseType::applicationError);

  SyncData result;
  result.response = CouplingResponseType::accepted;
  result.account = rebuilt;
  result.device = device;
  // Passed on as it came and possibly none; addCoupledDevice takes a plain text, so a caller has
  // to unwrap it first.
  result.transactionId = data.transactionId;
  result.deviceKeySignature = data.deviceKeySignature;
  result.privateChatEntries = entries.privateChats;
  result.groupChatEntries = entries.groupChats;
  // Elements that are not objects are dropped singly: [{...}, 7] gives one contact. An empty array
  // gives an empty list, while a value that is not an array leaves the field none.
  if (entries.contacts && entries.contacts->is_array()) {
    std::vector<Json> contacts;
    for (const Json& contact : *entries.contacts) {
      if (contact.is_object()) contacts.push_back(contact);
    }
    result.contactEntries = std::move(contacts);
  }
  if (entries.settings && entries.settings->is_object()) result.settingsMap = entries.settings;
  co_return result;
}

// Gives null when the record lacks a key text, the account ID or the guid, when a key does not
// parse, or when the keys do not match. The profile key and the ECC pair are replaced when absent,
// and the remaining fields may stay empty.
QCoro::Task<std::shared_ptr<Account>> _accountFromCouplingJson(Json record,
                                                               ServerAccountInfo server) {
  // The record's public key has to be present as a string, but its content is not used.
  const std::optional<QString> publicText = textOf(record, "rsaPublicKeyXml", "publicKey");
  const std::optional<QString> privateText = textOf(record, "rsaPrivateKeyXml", "privateKey");
  if (!publicText || !privateText) co_return std::shared_ptr<Account>();
  const std::optional<RsaPrivateKey> privateKey = parsedPrivateKey(*privateText);
  if (!privateKey) co_return std::shared_ptr<Account>();
  // The server's copy of the key, never the record's text, is the account's public key.
  const std::optional<RsaPublicKey> serverKey = parsedPublicKey(server.rsaPublicKeyXml);
  if (!serverKey) co_return std::shared_ptr<Account>();
  // Without this test the account could join a private key to a public key it does not belong to,
  // and could not decrypt what others encrypt to the server's key.
  if (!keysFormOnePair(*privateKey, *serverKey)) {
    couplingManagerLogger.severe(
        QStringLiteral("_accountFromCouplingJson: the private key is not the "
                       "account's"));
    co_return std::shared_ptr<Account>();
  }
  const std::optional<QString> accountId = textOf(record, "accountId", "accountID");
  const std::optional<QString> guid = textMember(record, "guid");
  if (!accountId || !guid) co_return std::shared_ptr<Account>();

  ContactFields fields;
  fields.contactType = ContactType::own;
  fields.accountId = *accountId;
  fields.email = textMember(record, "email");
  fields.phone = textMember(record, "phone");
  fields.nickname = textMember(record, "nickname");
  // A missing, empty or malformed profile key is replaced by a new one. The argument of value_or
  // is evaluated either way, so a key is generated and dropped even when the record brings its
  // own.
  fields.profileKey = base64Member(record, "profileKey").value_or(AesCrypto::generateNewAesKey());
  // The tenant comes from the running app's configuration, not from the record.
  fields.tenant = TenantConfiguration::instance().tenant().ident();

  // This holder serves only to turn the parsed key into the bytes that OVKey takes. The public
  // half is stored in another form, as the UTF-8 bytes of the server's XML text.
  RsaCrypto privateHolder;
  privateHolder.setPrivateKey(*privateKey);
  OVKeyPairMap keys;
  keys.insert(
      OVKeyType::rsa,
      OVKeyPair(OVKey(OVKeyType::rsa, privateHolder.privateKeyBytes().value_or(QByteArray())),
                OVKey(OVKeyType::rsa, server.rsaPublicKeyXml.toUtf8())));
  const std::optional<QByteArray> eccPrivate = base64Member(record, "eccPrivateKey");
  const std::optional<QByteArray> eccPublic = base64Member(record, "eccPublicKey");
  // The ECC pair is taken whole or not at all. If one half is missing or malformed the other is
  // discarded as well, because a new half would not fit an old one, and the account gets a newly
  // generated pair.
  if (eccPrivate && eccPublic) {
    keys.insert(OVKeyType::ecc,
                OVKeyPair(OVKey(OVKeyType::ecc, *eccPrivate), OVKey(OVKeyType::ecc, *eccPublic)));
  } else {
    const X25519KeyPair pair = x25519GenerateKeyPair();
    keys.insert(OVKeyType::ecc, OVKeyPair(OVKey(OVKeyType::ecc, pair.privateKey),
                                          OVKey(OVKeyType::ecc, pair.publicKey)));
  }
  auto rebuilt = std::make_shared<Account>(*guid, std::move(keys), std::move(fields));

  if (const Json* company = memberOf(record, "company", "companyInfo");
      company && company->is_object()) {
    // Company data is optional: an exception from it is logged, and the account is still returned.
    try {
      rebuilt->setCompanyInfo(CompanyInfo::fromJson(*company));
    } catch (const std::exception& error) {
      couplingManagerLogger.warning(QStringLiteral("Problem getting company info from json: ") +
                                    QString::fromUtf8(error.what()));
    }
    // Read back from the account rather than kept from the parse, so this part also runs after
    // fromJson has thrown; the null test below covers an account without company info.
    const std::shared_ptr<CompanyInfo> info = rebuilt->companyInfo();
    const auto appConfig = company->find("AppConfig");
    if (info && appConfig != company->end() && appConfig->is_object()) {
      // Theme and MdmConfig have separate try blocks, so a theme that does not parse does not cost
      // the account its MdmConfig.
      try {
        info->setAppTheme(AppTheme::fromLegacy(*appConfig));
      } catch (const std::exception& error) {
        couplingManagerLogger.warning(
            QStringLiteral("_accountFromCouplingJson: can't parse Theme, ") +
            QString::fromUtf8(error.what()));
      }
      try {
        // This has to follow setAppTheme, because it asks whether the theme now in place has an
        // accent or a seed colour. If the theme step threw, it goes by whatever theme the company
        // info already had.
        const bool themed =
            info->appTheme() && (info->appTheme()->accentColor || info->appTheme()->seedColor);
        info->setMdmConfig(MdmConfig::fromLegacy(*appConfig, themed));
      } catch (const std::exception& error) {
        couplingManagerLogger.warning(
            QStringLiteral("_accountFromCouplingJson: Problem parsing MdmConfig, ") +
            QString::fromUtf8(error.what()));
      }
    }
  }
  co_return rebuilt;
}

QCoro::Task<std::optional<QString>> addCoupledDevice(QString accountGuid,
                                                     std::shared_ptr<Device> device,
                                                     QString transactionId) {
  auto adding = CouplingService::addCoupledDevice(accountGuid, device, transactionId);
  std::optional<QString> confirmed = co_await std::move(adding);
  co_return confirmed;
}

// ---- existing device

QCoro::Task<CouplingRequest> receiveCouplingRequest(CouplingChannelCallback onChannel, QString tan,
                                                    DateTime tanTime) {
  auto waiting = CouplingService::waitForCouplingRequest(std::move(onChannel), tan, tanTime);
  CouplingRequest request = co_await std::move(waiting);
  co_return request;
}

// Each return of false comes after a report of failed, and true after done, so a caller can follow
// either the callback or the result. On the way it reports started, then what generateSyncData
// reports, then sending.
QCoro::Task<bool> acceptCouplingRequest(CouplingRequest request,
                                        AcceptCouplingStatusCallback onStatus, QString tan) {
  // Lets the steps below report without testing for an empty callback each time.
  auto report = [onStatus](AcceptCouplingStatus status) {
    if (onStatus) onStatus(status);
  };
  // Fetched once and held across all the awaits, so the account stays alive, and the one whose
  // data is written is also the one that signs.
  const std::shared_ptr<Account> account = currentAccount();
  const std::optional<QString> accountKeyXml = account ? account->rsaPublicKeyXml() : std::nullopt;
  if (!account || !request.devicePublicKeyXml || !accountKeyXml || !account->rsaCrypto()) {
    couplingManagerLogger.severe(
        QStringLiteral("acceptCouplingRequest: no account, device key or account key"));
    report(AcceptCouplingStatus::failed);
    co_return false;
  }
  const QString deviceKeyXml = *request.devicePublicKeyXml;
  // The TAN, the guid and the account's key text determine the id. The new device computes it from
  // the same inputs, so a different spelling of the key text would lead to a different id.
  auto deriving = couplingTransactionId(tan, account->guid(), *accountKeyXml);
  const QString transactionId = co_await std::move(deriving);
  report(AcceptCouplingStatus::started);

  auto generating = generateSyncData(account, onStatus);
  const std::optional<Json> syncData = co_await std::move(generating);
  if (!syncData) {
    couplingManagerLogger.severe(QStringLiteral("acceptCouplingRequest: no sync data"));
    report(AcceptCouplingStatus::failed);
    co_return false;
  }
  // An unparsable key, an empty result from sealSyncData and a CryptoError all leave sealed empty
  // and meet in the one failure exit below.
  const std::optional<RsaPublicKey> deviceKey = parsedPublicKey(deviceKeyXml);
  std::optional<SealedSyncData> sealed;
  if (deviceKey) {
    try {
      sealed = sealSyncData(toJsonBytes(*syncData), *deviceKey);
    } catch (const CryptoError& error) {
      couplingManagerLogger.severe(QStringLiteral("acceptCouplingRequest: sealing failed: ") +
                                   error.message());
    }
  }
  if (!sealed) {
    couplingManagerLogger.severe(
        QStringLiteral("acceptCouplingRequest: the device key takes no sync data"));
    report(AcceptCouplingStatus::failed);
    co_return false;
  }
  std::optional<QString> deviceKeySignature;
  std::optional<QString> signature;
  try {
    // The order is fixed: the second signature takes the first as one of its inputs. If the first
    // is none the second is not tried, and a CryptoError from either leaves the second none, which
    // the test below catches.
    deviceKeySignature = acceptCouplingDeviceSignature(*account, deviceKeyXml);
    if (deviceKeySignature) {
      signature = acceptCouplingSignature(*account, sealed->syncData, sealed->kekIv, sealed->kek,
                                          deviceKeyXml, *deviceKeySignature, transactionId);
    }
  } catch (const CryptoError& error) {
    couplingManagerLogger.severe(QStringLiteral("acceptCouplingRequest: signing failed: ") +
                                 error.message());
  }
  if (!deviceKeySignature || !signature) {
    report(AcceptCouplingStatus::failed);
    co_return false;
  }
  report(AcceptCouplingStatus::sending);
  // These are the very texts that were signed above. Changing or reformatting one between signing
  // and sending would make its signature fail.
  auto sending =
      CouplingService::acceptCoupling(sealed->syncData, sealed->kekIv, sealed->kek, deviceKeyXml,
                                      *deviceKeySignature, *signature, transactionId);
  const bool delivered = co_await std::move(sending);
  report(delivered ? AcceptCouplingStatus::done : AcceptCouplingStatus::failed);
  co_return delivered;
}

QCoro::Task<> cancelCouplingProcess(QString tan) {
  auto canceling = CouplingService::cancelCoupling(tan);
  co_await std::move(canceling);
}

// ---- the devices screen's protocol

CouplingDriver::CouplingDriver(Listener listener, QObject* parent)
    : QObject(parent), _listener(std::move(listener)) {}

// Closes the channel but does not withdraw the TAN; cancel() does that. A wait loop that is still
// suspended finds its QPointer null when it resumes and returns without touching a member.
CouplingDriver::~CouplingDriver() {
  shutChannel();
}

// The driver holds the channel weakly and does not keep it alive, so one that is already gone is
// simply passed over. The reset makes a second call do nothing.
void CouplingDriver::shutChannel() {
  if (const std::shared_ptr<ServiceChannel> channel = _channel.lock()) channel->close();
  _channel.reset();
}

// Rounds up to whole seconds: 1500 ms left gives (1500 + 999) / 1000 = 2, and 1 ms gives 1. The
// result is therefore 0 only when no time is left, which is what the wait loop tests for.
qint64 CouplingDriver::remainingSeconds() const {
  const qint64 ageMs = Clock::instance().nowMsSinceEpoch() - _tanTime.millisecondsSinceEpoch();
  const qint64 leftMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(CouplingService::kTanLifetime).count() -
      ageMs;
  return leftMs > 0 ? (leftMs + 999) / 1000 : 0;
}

void CouplingDriver::emitEvent(CouplingScreenEvent event) {
  if (_listener) _listener(event);
}

QCoro::Task<CouplingRequest> CouplingDriver::receive(CouplingChannelCallback onChannel, QString tan,
                                                     DateTime tanTime) {
  auto receiving = receiveCouplingRequest(std::move(onChannel), tan, tanTime);
  CouplingRequest request = co_await std::move(receiving);
  co_return request;
}

QCoro::Task<bool> CouplingDriver::accept(CouplingRequest request,
                                         AcceptCouplingStatusCallback onStatus, QString tan) {
  auto accepting = acceptCouplingRequest(std::move(request), std::move(onStatus), tan);
  const bool delivered = co_await std::move(accepting);
  co_return delivered;
}

QCoro::Task<> CouplingDriver::withdraw(QString tan) {
  auto canceling = cancelCouplingProcess(tan);
  co_await std::move(canceling);
}

// Everything the loop reads is reset before it starts. Without clearing _canceled, a start after a
// cancel would end at the loop's first check. The returned task finishes only when the waiting
// does.
QCoro::Task<> CouplingDriver::start() {
  _tan = generateTan();
  _tanTime = DateTime::fromMillisecondsSinceEpoch(Clock::instance().nowMsSinceEpoch(), true);
  _status = AcceptCouplingStatus::none;
  _request.reset();
  _canceled = false;
  auto looping = waitLoop();
  co_await std::move(looping);
}

QCoro::Task<> CouplingDriver::waitLoop() {
  QPointer<CouplingDriver> self(this);
  // Taking a new number makes any earlier run stale. If run 1 is still suspended when a second
  // start() raises the counter to 2, run 1 sees 1 != 2 on resuming and ends without an event.
  const int generation = ++_generation;
  _waiting = true;
  while (true) {
    // Leaves _waiting alone: after a cancel it is already false, and after a new start it belongs
    // to the newer run.
    if (!self || self->_generation != generation || self->_canceled) co_return;
    // Tested before each request, so a new one is made only while the TAN has time left.
    if (remainingSeconds() <= 0) {
      _waiting = false;
      CouplingScreenEvent expired;
      expired.kind = CouplingScreenEvent::Kind::expired;
      emitEvent(expired);
      co_return;
    }
    // Captures the QPointer instead of this, so a call that comes after the driver is gone does no
    // harm. Each request's channel replaces the one before, and shutChannel closes the latest.
    CouplingChannelCallback onChannel = [self](std::weak_ptr<ServiceChannel> channel) {
      if (self) self->_channel = std::move(channel);
      return nothingMore();
    };
    auto receiving = receive(onChannel, _tan, _tanTime);
    const CouplingRequest request = co_await std::move(receiving);
    // The driver may have been destroyed, canceled or restarted during the await, so no member may
    // be read before this test. An answer that belongs to a stale run is dropped.
    if (!self || self->_generation != generation || self->_canceled) co_return;
    switch (request.type) {
      case CouplingResponseType::accepted: {
        _waiting = false;
        // Request and status are stored before the event goes out, because the listener may call
        // confirm() from inside it, and confirm() needs the request.
        _request = request;
        _status = AcceptCouplingStatus::initiated;
        CouplingScreenEvent found;
        found.kind = CouplingScreenEvent::Kind::fingerprint;
        found.status = _status;
        // Without the new device's key there is nothing to compare or to seal the data to: the
        // event carries no rows and the screen ends the coupling.
        if (request.devicePublicKeyXml && !request.devicePublicKeyXml->isEmpty()) {
          // SHA-256 gives 32 bytes, so 64 hex characters, which fill the 4 rows of 4 groups of 4
          // exactly. The hash covers the XML text and not the key's numbers, so both devices show
          // the same rows only for identical text.
          found.fingerprintRows = fingerprintRows(
              QString::fromLatin1(QCryptographicHash::hash(request.devicePublicKeyXml->toUtf8(),
                                                           QCryptographicHash::Sha256)
                                      .toHex()));
        } else {
          couplingManagerLogger.warning(
              QStringLiteral("waitLoop: accepted request without the device's public key"));
        }
        emitEvent(found);
        co_return;
      }
      case CouplingResponseType::unspecified:
      case CouplingResponseType::other: {
        // Nothing has been decided yet, so the loop asks again after a second. The break leaves
        // only the switch, and the checks at the top of the loop follow.
        auto pausing = Clock::instance().sleep(std::chrono::milliseconds(1000));
        co_await std::move(pausing);
        break;
      }
      case CouplingResponseType::canceled: {
        // Set before the pause, so canceled() is already true while the event is still to come.
        _canceled = true;
        // The loop ends after the pause that follows every answer.
        auto pausing = Clock::instance().sleep(std::chrono::milliseconds(1000));
        co_await std::move(pausing);
        // Does not test _canceled as the other checks do, because this branch has just set it and
        // would suppress its own event. A cancel() during the pause is still noticed, since it
        // raises the generation.
        if (!self || self->_generation != generation) co_return;
        _waiting = false;
        CouplingScreenEvent canceled;
        canceled.kind = CouplingScreenEvent::Kind::canceled;
        emitEvent(canceled);
        co_return;
      }
      // These answers end the run without a retry, and a new start() is needed. The switch has no
      // default, so a response type added later but not listed would send the loop round again
      // without a pause.
      case CouplingResponseType::networkError:
      case CouplingResponseType::applicationError:
      case CouplingResponseType::tooManyDevices:
      case CouplingResponseType::invalidTan:
      case CouplingResponseType::noKek: {
        _waiting = false;
        CouplingScreenEvent error;
        error.kind = CouplingScreenEvent::Kind::error;
        error.response = request.type;
        // Only these two types carry a detail text; for the others the response itself says what
        // happened.
        if (request.type == CouplingResponseType::networkError) {
          error.detail = request.exception.value_or(QString());
        } else if (request.type == CouplingResponseType::applicationError) {
          error.detail = couplingRequestErrorText(request.error);
        }
        emitEvent(error);
        co_return;
      }
    }
  }
}

// Without a stored request there is nothing to answer, and it returns false without an event.
QCoro::Task<bool> CouplingDriver::confirm() {
  if (!_request) co_return false;
  QPointer<CouplingDriver> self(this);
  // A copy in the coroutine's own frame, because start() may clear _request while the answer is
  // being sent.
  const CouplingRequest request = *_request;
  // The status is stored before the event goes out, so a listener that asks status() sees the same
  // value. Once the driver is gone, reports are dropped while the answer itself runs on.
  AcceptCouplingStatusCallback onStatus = [self](AcceptCouplingStatus status) {
    if (!self) return;
    self->_status = status;
    CouplingScreenEvent event;
    event.kind = CouplingScreenEvent::Kind::status;
    event.status = status;
    self->emitEvent(event);
  };
  auto accepting = accept(request, onStatus, _tan);
  const bool delivered = co_await std::move(accepting);
  co_return delivered;
}

// The flags and the generation change before the channel is closed. Closing it can end the pending
// request, and the resumed loop must then find itself stale instead of reporting that end as an
// error. No event is sent from here, as the caller knows that it canceled.
QCoro::Task<> CouplingDriver::cancel() {
  _canceled = true;
  _waiting = false;
  ++_generation;
  shutChannel();
  auto withdrawing = withdraw(_tan);
  co_await std::move(withdrawing);
}

}  // namespace mervo
