/*
 * Derives the identifiers and signatures used to couple a further device to an account, and packs
 * and unpacks the data handed over to it. A TAN, the account guid and the account's public key XML
 * yield a transaction id through bcrypt, and that id then goes into the verification value and
 * most of the signatures. For the transfer, generateSyncData collects the account's data as a JSON
 * array, sealSyncData encrypts bytes under a fresh AES key wrapped for the device's RSA key, and
 * openSyncData undoes that step by step. The signed texts are plain concatenations, so the order
 * of their parts is part of the protocol and both sides must build them identically.
 */
#include "middleware/coupling_functions.h"

#include "coupling_settings.h"
#include "database/account_generation.h"
#include "functions/functions.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "model/account.h"
#include "model/identity_services.h"
#include "security/aes_crypto.h"
#include "security/bcrypt.h"
#include "security/crypto_error.h"
#include "security/rsa_crypto.h"
#include "security/security_manager.h"
#include "state/state_services.h"

#include <QCryptographicHash>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <openssl/rand.h>

namespace mervo {

namespace {

const Logger couplingFunctionsLogger(QStringLiteral("CouplingFunctions"));

QString sha256Hex(const QByteArray& data) {
  return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// bcrypt writes base64 in its own alphabet, in the same bit order as the standard one.
QString bcryptBase64(const QByteArray& data) {
  // The two alphabets are matched by position: A becomes a dot, B a slash and C becomes A.
  static const QByteArray standard =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  static const QByteArray crypt =
      "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Padding has to be left out: an equals sign is not in the alphabet, so indexOf would give -1
  // and at() would be called out of range. The 32 bytes of a SHA-256 hash give 43 characters.
  QByteArray text = data.toBase64(QByteArray::OmitTrailingEquals);
  for (char& c : text) c = crypt.at(standard.indexOf(c));
  return QString::fromLatin1(text);
}

QString signedText(const QByteArray& signature) {
  return QString::fromLatin1(signature.toBase64());
}

// Accepts only a JSON string that decodes without error to at least one byte. Qt's default
// decoding skips invalid characters, so the abort option is what makes damaged text fail here.
std::optional<QByteArray> strictBase64(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto decoded = QByteArray::fromBase64Encoding(
      QByteArray::fromStdString(value.get<std::string>()), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || (*decoded).isEmpty()) return std::nullopt;
  return *decoded;
}

// A function-local static is created on first use, so it does not depend on the order in which
// other files' statics are initialised.
std::shared_ptr<CouplingSyncSources>& sourcesSlot() {
  static std::shared_ptr<CouplingSyncSources> sources;
  return sources;
}

// Puts the free functions behind the CouplingFunctions interface. The mervo:: qualifier is needed
// in each method, since the bare name would find the method itself.
class InstalledCouplingFunctions final : public CouplingFunctions {
 public:
  QCoro::Task<QString> couplingTransactionId(QString tan, QString accountGuid,
                                             QString accountPublicKeyXml) override {
    auto deriving = mervo::couplingTransactionId(tan, accountGuid, accountPublicKeyXml);
    QString id = co_await std::move(deriving);
    co_return id;
  }
  QCoro::Task<std::optional<QString>> encVryf(QString tan, QString accountGuid,
                                              QString accountPublicKeyXml) override {
    auto computing = mervo::encVryf(tan, accountGuid, accountPublicKeyXml);
    std::optional<QString> value = co_await std::move(computing);
    co_return value;
  }
  std::optional<QString> initializeCouplingSignature(const QString& transactionId,
                                                     const QString& encryptedTan,
                                                     const QString& tanTimestamp,
                                                     RsaCrypto& accountCrypto) override {
    return mervo::initializeCouplingSignature(transactionId, encryptedTan, tanTimestamp,
                                              accountCrypto);
  }
  std::optional<QString> couplingSignature(const QString& transactionId, const QString& accountGuid,
                                           const QString& accountPublicKeyXml,
                                           const QString& encVrfy, const QString& applicationData,
                                           const RsaPrivateKey& devicePrivateKey) override {
    // Signing can throw; here the exception is logged and turned into an empty result, so callers
    // of the interface have just one kind of failure to handle.
    try {
      return mervo::couplingSignature(transactionId, accountGuid, accountPublicKeyXml, encVrfy,
                                      applicationData, devicePrivateKey);
    } catch (const CryptoError& error) {
      couplingFunctionsLogger.severe(QStringLiteral("couplingSignature failed: ") +
                                     error.message());
      return std::nullopt;
    }
  }
};

}  // namespace

QString acceptCouplingStatusText(AcceptCouplingStatus status) {
  return QStringLiteral("AcceptCouplingStatus.") + enumName(status);
}

QString couplingRequestErrorText(CouplingRequestError error) {
  return QStringLiteral("CouplingRequestError.") + enumName(error);
}

// ---- TAN

QString generateTan() {
  // The last element of the array is the terminating null and must not be drawn as a character.
  constexpr int alphabetSize = int(sizeof(kTanAlphabet)) - 1;
  // The largest multiple of the alphabet below 256: bytes above it would favour the first
  // characters.
  constexpr int limit = 256 - 256 % alphabetSize;
  QString tan;
  // Bytes are drawn 16 at a time until enough have been accepted, since rejection makes the number
  // needed unpredictable. A failing generator throws instead of giving a weaker TAN.
  while (tan.size() < kTanLength) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, int(sizeof bytes)) != 1) {
      throw CryptoError(QStringLiteral("no random bytes for the TAN"));
    }
    for (unsigned char byte : bytes) {
      // With an alphabet of 36, for example, 256 % 36 is 4 and the limit 252: bytes 252 to 255 are
      // dropped, and each character is then hit by exactly 7 byte values. Bytes left over once the
      // TAN is full are dropped too.
      if (byte >= limit || tan.size() >= kTanLength) continue;
      tan += QLatin1Char(kTanAlphabet[byte % alphabetSize]);
    }
  }
  return tan;
}

// Display only: the last group may be shorter, so ABCDEFGH becomes ABC, DEF and GH with bullets
// between them. The separators must not get into the TAN that is hashed.
QString tanDisplayText(const QString& tan) {
  QStringList groups;
  for (qsizetype i = 0; i < tan.size(); i += 3) groups << tan.mid(i, 3);
  return groups.join(QStringLiteral(" \u2022 "));
}

QString tanQrText(const QString& accountId, const QString& tan) {
  return accountId + QLatin1Char('|') + tan;
}

// Shows the first 64 characters as 4 rows of 4 groups; anything beyond them is not shown.
QStringList fingerprintRows(const QString& fingerprint) {
  const QString upper = fingerprint.toUpper();
  QStringList rows;
  for (qsizetype row = 0; row < 4; ++row) {
    QStringList groups;
    for (qsizetype group = 0; group < 4; ++group) {
      // A group that would run past the end (a short or missing key) shows "ERR".
      const qsizetype start = row * 16 + group * 4;
      // The subtraction is signed, so an empty text gives 0 > -4 and all 16 groups read ERR. With
      // 62 characters only the last group, starting at 60, is past the limit of 58.
      groups << (start > upper.size() - 4 ? QStringLiteral("ERR") : upper.mid(start, 4));
    }
    rows << groups.join(QLatin1Char(' '));
  }
  return rows;
}

// ---- Identifiers and signatures

QString couplingRequestMarker() {
  return QString::fromLatin1(build_settings::kCouplingMarker);
}

// Deterministic: the same TAN, guid and key XML always give the same id, so two sides can compute
// it independently. The XML is hashed as text, so even a change of white space gives another id.
QString couplingTransactionIdSync(const QString& tan, const QString& accountGuid,
                                  const QString& accountPublicKeyXml) {
  const QString fingerprint = sha256Hex(accountPublicKeyXml.toUtf8());
  // The hex digest is 64 characters long, which stays below the 72 bytes bcrypt takes into
  // account, so the whole digest counts.
  const QString digest = sha256Hex((tan + fingerprint).toUtf8());
  // The salt comes from the guid instead of being random, which is what makes the id repeatable.
  // Of the 43 characters bcrypt uses the first 22 as its salt.
  const QString accountSalt =
      bcryptBase64(QCryptographicHash::hash(accountGuid.toUtf8(), QCryptographicHash::Sha256));
  const std::optional<QString> id =
      bcryptText(digest.toUtf8(), QStringLiteral("$2a$04$") + accountSalt);
  // The setting is always well formed; libxcrypt refusing it would be a broken installation.
  if (!id) throw CryptoError(QStringLiteral("bcrypt refused the transaction setting"));
  return *id;
}

// Runs the bcrypt step on a worker thread so that the calling thread stays free meanwhile. The
// arguments are taken by value because they must outlive the suspension.
QCoro::Task<QString> couplingTransactionId(QString tan, QString accountGuid,
                                           QString accountPublicKeyXml) {
  QFuture<QString> future =
      QtConcurrent::run(couplingTransactionIdSync, tan, accountGuid, accountPublicKeyXml);
  QString id = co_await future;
  co_return id;
}

namespace {

// Turns the parser's exception into an empty result, so that a malformed key can be handled as an
// ordinary case.
std::optional<RsaPublicKey> parsedKey(const QString& xml) {
  try {
    return RsaCrypto::parsePublicKeyFromXml(xml);
  } catch (const CryptoError&) {
    return std::nullopt;
  }
}

// Each byte of the bare RSA block of H stands for the character of that code, and that text
// goes out as UTF-8.
QString verificationText(const QString& tan, const QString& transactionId,
                         const QString& accountPublicKeyXml, const RsaPublicKey& key) {
  const QString digest = sha256Hex((tan + transactionId + accountPublicKeyXml).toUtf8());
  const QByteArray block = RsaCrypto::encryptRawWithKey(digest.toLatin1(), key);
  // The detour over UTF-8 changes the bytes: a value from 0x80 up becomes two, so 0xE9 is encoded
  // as C3 A9 before base64. Encoding the block directly would give a different text and the
  // comparison would fail.
  return QString::fromLatin1(QString::fromLatin1(block).toUtf8().toBase64());
}

}  // namespace

QCoro::Task<std::optional<QString>> encVryf(QString tan, QString accountGuid,
                                            QString accountPublicKeyXml) {
  // The key is parsed first, so an unusable one ends the call before any bcrypt work is started.
  const std::optional<RsaPublicKey> key = parsedKey(accountPublicKeyXml);
  if (!key) co_return std::nullopt;
  // Only bcrypt goes to the worker; the RSA step is quick and keeps OpenSSL on this thread.
  auto deriving = couplingTransactionId(tan, accountGuid, accountPublicKeyXml);
  const QString transactionId = co_await std::move(deriving);
  // Only the RSA step is covered here; a CryptoError from deriving the transaction id passes on to
  // the caller.
  try {
    co_return verificationText(tan, transactionId, accountPublicKeyXml, *key);
  } catch (const CryptoError&) {
    co_return std::nullopt;
  }
}

// Signs with the device's private key, unlike the functions below, which use the account's. A
// CryptoError from signing is not caught here.
QString couplingSignature(const QString& transactionId, const QString& accountGuid,
                          const QString& accountPublicKeyXml, const QString& encVrfy,
                          const QString& applicationData, const RsaPrivateKey& devicePrivateKey) {
  // No separators stand between the parts, so the verifying side must join the same values in the
  // same order, with the marker before the application data.
  const QString text = accountGuid + transactionId + accountPublicKeyXml + encVrfy +
                       couplingRequestMarker() + applicationData;
  return signedText(RsaCrypto::signWithKey(text.toUtf8(), devicePrivateKey));
}

std::optional<QString> initializeCouplingSignature(const QString& transactionId,
                                                   const QString& encryptedTan,
                                                   const QString& tanTimestamp,
                                                   const RsaCrypto& accountCrypto) {
  // An account without a private key cannot sign, which is reported as an empty result and not as
  // an exception.
  if (!accountCrypto.privateKey()) return std::nullopt;
  // The closing {} is part of the signed text and must be kept, or the signature no longer
  // matches.
  const QString text = transactionId + encryptedTan + tanTimestamp + QStringLiteral("{}");
  return signedText(accountCrypto.sign(text.toUtf8()));
}

// Signs nothing but the device's public key XML. verifyDeviceKeySignature checks exactly this
// text, so both must keep the same UTF-8 encoding.
std::optional<QString> acceptCouplingDeviceSignature(Account& account,
                                                     const QString& devicePublicKeyXml) {
  const std::shared_ptr<RsaCrypto> crypto = account.rsaCrypto();
  if (!crypto || !crypto->privateKey()) return std::nullopt;
  return signedText(crypto->sign(devicePublicKeyXml.toUtf8()));
}

// Covers the whole answer: the sealed data, its nonce and wrapped key, as well as the device key
// and its signature. The values go in as the texts passed in, so they must be the same strings
// that are sent.
std::optional<QString> acceptCouplingSignature(Account& account, const QString& syncData,
                                               const QString& nonce, const QString& kek,
                                               const QString& devicePublicKeyXml,
                                               const QString& deviceKeySignature,
                                               const QString& transactionId) {
  const std::shared_ptr<RsaCrypto> crypto = account.rsaCrypto();
  if (!crypto || !crypto->privateKey()) return std::nullopt;
  const QString text = transactionId + devicePublicKeyXml + deviceKeySignature + kek + nonce +
                       syncData + QStringLiteral("{}");
  return signedText(crypto->sign(text.toUtf8()));
}

// Returns false for text that is not valid base64 or is empty, without trying the RSA check.
bool verifyDeviceKeySignature(const RsaPublicKey& accountKey, const QString& devicePublicKeyXml,
                              const QString& deviceKeySignature) {
  const auto signature = QByteArray::fromBase64Encoding(deviceKeySignature.toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
  if (!signature || (*signature).isEmpty()) return false;
  return RsaCrypto::verifyWithKey(devicePublicKeyXml.toUtf8(), *signature, accountKey);
}

// ---- Envelope

std::optional<SealedSyncData> sealSyncData(const QByteArray& plain, const RsaPublicKey& deviceKey) {
  // Key, nonce and additional data are made anew on each call. AES-GCM loses its protection if a
  // nonce is used twice with one key, so none of them may be kept for a later call.
  const QByteArray key = AesCrypto::generateNewAesKey();
  const QByteArray nonce = AesCrypto::generateNewIV();
  const QByteArray additionalData = secureRandomBytes(16);
  const std::optional<AesGcmSealedBox> box = encryptUsingAesGcm(additionalData, plain, nonce, key);
  if (!box) return std::nullopt;

  // RSA can encrypt only a block limited by the key size, so just this small document is wrapped
  // and the data itself goes through AES. The tag and the additional data travel inside it, and
  // openSyncData looks them up by these four names.
  Json document = Json::object();
  document["key"] = key.toBase64().toStdString();
  document["iv"] = nonce.toBase64().toStdString();
  document["aad"] = additionalData.toBase64().toStdString();
  document["authTag"] = box->mac.toBase64().toStdString();
  RsaCrypto deviceCrypto;
  deviceCrypto.setPublicKey(deviceKey);
  const std::optional<QByteArray> kek = deviceCrypto.encrypt(toJsonBytes(document));
  if (!kek) return std::nullopt;

  SealedSyncData sealed;
  sealed.kek = QString::fromLatin1(kek->toBase64());
  sealed.syncData = QString::fromLatin1(box->cipherText.toBase64());
  // The nonce is sent in the open as well as inside the wrapped document; openSyncData uses the
  // one from inside.
  sealed.kekIv = QString::fromLatin1(nonce.toBase64());
  return sealed;
}

// Works from the outside in: unwrap the key document, check its parts, decrypt the data, parse it.
// Every failure returns early, and response becomes accepted only at the very end, so array is
// filled exactly when the response says so.
OpenedSyncData openSyncData(RsaCrypto& deviceCrypto, const QByteArray& kek,
                            const QByteArray& syncData) {
  OpenedSyncData opened;
  std::optional<QByteArray> document;
  try {
    document = deviceCrypto.decrypt(kek);
  } catch (const CryptoError&) {
    // A decryption error, a missing result and an empty document all end as noKek, the only
    // failure here with a response of its own. The later failures leave the response at its
    // default.
    document.reset();
  }
  if (!document || document->isEmpty()) {
    couplingFunctionsLogger.severe(QStringLiteral("requestCoupling: kekDecrypted = null"));
    opened.response = CouplingResponseType::noKek;
    return opened;
  }
  Json keys;
  try {
    keys = parseJson(*document);
  } catch (const JsonParseError& error) {
    couplingFunctionsLogger.severe(QStringLiteral("requestCoupling: decryptedKek-Problem : ") +
                                   error.message());
    return opened;
  }
  if (!keys.is_object()) {
    couplingFunctionsLogger.severe(QStringLiteral("requestCoupling: decryptedKek-Problem : ") +
                                   jsonKindText(keys));
    return opened;
  }
  struct Part {
    const char* name;
    const char* logText;
    std::optional<QByteArray> value;
  };
  // The order matters: the decryption below picks the parts by index, 0 for the key, 1 for the
  // nonce, 2 for the additional data and 3 for the tag.
  Part parts[] = {{"key", "getCouplingData: aesKey is ", {}},
                  {"iv", "getCouplingData: iv is ", {}},
                  {"aad", "getCouplingData: aad is ", {}},
                  {"authTag", "getCouplingData: authTag is ", {}}};
  for (Part& part : parts) {
    const auto it = keys.find(part.name);
    if (it != keys.end()) part.value = strictBase64(*it);
    if (!part.value) {
      // Only the length is logged, never the value, since these are key parts. A missing or
      // non-string entry logs 0, a string that does not decode logs the length of its text.
      const qsizetype length = it != keys.end() && it->is_string()
                                   ? qsizetype(it->get<std::string>().size())
                                   : qsizetype(0);
      couplingFunctionsLogger.fine(QString::fromLatin1(part.logText) + QString::number(length));
      return opened;
    }
  }
  std::optional<QByteArray> plain;
  try {
    // GCM checks the tag over both data and additional data, so a change to either makes this fail
    // and no partial plain text is parsed.
    plain = decryptUsingAesGcm(*parts[2].value, *parts[3].value, syncData, *parts[1].value,
                               *parts[0].value);
  } catch (const CryptoError&) {
    plain.reset();
  }
  if (!plain || plain->isEmpty()) {
    couplingFunctionsLogger.fine(QStringLiteral("getCouplingData: decryptedSyncData is ") +
                                 QString::number(plain ? plain->size() : 0));
    return opened;
  }
  Json array;
  try {
    array = parseJson(*plain);
  } catch (const JsonParseError& error) {
    couplingFunctionsLogger.info(
        QStringLiteral("getCouplingData: decryptedSyncData jsonDecode Problem ") + error.message());
    return opened;
  }
  if (!array.is_array()) {
    couplingFunctionsLogger.info(
        QStringLiteral("getCouplingData: decryptedSyncData jsonDecode Problem ") +
        jsonKindText(array));
    return opened;
  }
  opened.response = CouplingResponseType::accepted;
  opened.array = std::move(array);
  return opened;
}

// ---- Sync data

CouplingSyncSources& CouplingSyncSources::instance() {
  // The default is built on first use. After setInstance with a null pointer the next call builds
  // it again, so the reference returned here is never to nothing.
  if (!sourcesSlot()) sourcesSlot() = makeDefaultCouplingSyncSources();
  return *sourcesSlot();
}

void CouplingSyncSources::setInstance(std::shared_ptr<CouplingSyncSources> sources) {
  sourcesSlot() = std::move(sources);
}

// Gives an array whose entries are told apart by their keys. Two groups, one private chat and no
// contacts give [{ACCT}, [{GP}, {GP}], [{CH}], {ST}]. The result is empty if the account record
// can't be made or the current account changes on the way.
QCoro::Task<std::optional<Json>> generateSyncData(std::shared_ptr<Account> account,
                                                  AcceptCouplingStatusCallback onStatus) {
  auto report = [&onStatus](AcceptCouplingStatus status) {
    if (onStatus) onStatus(status);
  };
  // The sources read the current account's chat cache, tables and settings: they must stay
  // the given account's for the whole run, or its keys would seal another account's data.
  const quint64 generation = AccountGeneration::current();
  const QString accountGuid = account ? account->guid() : QString();
  // The generation is compared along with the guid, so a changed generation counts as a change
  // even when the guid is the same. It must be called after every co_await, because the account
  // can change during each suspension.
  auto sourcesAreTheAccounts = [generation, accountGuid]() {
    const std::shared_ptr<Account> current = currentAccount();
    return AccountGeneration::current() == generation && current && current->guid() == accountGuid;
  };
  auto changed = []() {
    couplingFunctionsLogger.severe(
        QStringLiteral("generateSyncData: the current account changed; nothing is sent"));
    return std::optional<Json>();
  };
  report(AcceptCouplingStatus::preparingAccount);
  if (!sourcesAreTheAccounts()) co_return changed();
  auto building = CouplingAccount::fromAccount(account);
  const std::optional<CouplingAccount> record = co_await std::move(building);
  if (!record) co_return std::nullopt;
  if (!sourcesAreTheAccounts()) co_return changed();
  report(AcceptCouplingStatus::preparingChats);

  Json data = Json::array();
  Json accountEntry = Json::object();
  accountEntry["ACCT"] = record->toJson();
  data.push_back(std::move(accountEntry));

  CouplingSyncSources& sources = CouplingSyncSources::instance();
  // A local list, so the loop goes over the same chats even if the sources' own list changes while
  // a chat is being converted.
  const std::vector<std::shared_ptr<const CouplingChatSource>> chats = sources.chats();
  const std::shared_ptr<CouplingMessageStore> store = sources.messageStore();
  Json groups = Json::array();
  Json privateChats = Json::array();
  for (const std::shared_ptr<const CouplingChatSource>& chat : chats) {
    if (!chat || chat->kind() == CouplingChatSource::Kind::other) continue;
    auto converting = CouplingChat::fromChat(chat, store);
    const std::optional<CouplingChat> chatRecord = co_await std::move(converting);
    // Checked before the record is looked at, so that a chat read after a switch is never added. A
    // chat that merely could not be converted is skipped and the others still go out.
    if (!sourcesAreTheAccounts()) co_return changed();
    if (!chatRecord) continue;
    Json entry = Json::object();
    if (chat->kind() == CouplingChatSource::Kind::group) {
      entry["GP"] = chatRecord->toJson();
      groups.push_back(std::move(entry));
    } else {
      entry["CH"] = chatRecord->toJson();
      privateChats.push_back(std::move(entry));
    }
  }
  // Groups and private chats are nested arrays, whereas contacts are a list inside one object.
  // Empty lists are left out completely, while the settings entry is always present.
  if (!groups.empty()) data.push_back(std::move(groups));
  if (!privateChats.empty()) data.push_back(std::move(privateChats));

  // Contacts and settings go out also for an account without chats: the new device would
  // otherwise start without its settings.
  const std::optional<std::vector<CouplingContact>> contacts = sources.contacts();
  if (contacts && !contacts->empty()) {
    Json list = Json::array();
    for (const CouplingContact& contact : *contacts) list.push_back(contact.toJson());
    Json entry = Json::object();
    entry["CT"] = std::move(list);
    data.push_back(std::move(entry));
  }
  Json settingsEntry = Json::object();
  settingsEntry["ST"] = sources.settings();
  data.push_back(std::move(settingsEntry));
  co_return data;
}

// ---- Results

CouplingResponseType crtFromPb(int wireType) {
  return couplingResponseFromWire(wireType);
}

// The switch has no default, so compilers can warn about a value that was added and not handled.
// Accepted has no text of its own and gets the general one, as does a number outside the enum.
QString couplingStatusErrorKey(CouplingResponseType response) {
  switch (response) {
    case CouplingResponseType::tooManyDevices:
      return QStringLiteral("couplingErrorTooManyDevices");
    case CouplingResponseType::canceled:
      return QStringLiteral("couplingErrorCanceled");
    case CouplingResponseType::networkError:
      return QStringLiteral("couplingErrorNetworkError");
    case CouplingResponseType::applicationError:
      return QStringLiteral("couplingErrorApplicationError");
    case CouplingResponseType::invalidTan:
      return QStringLiteral("couplingErrorInvalidTan");
    case CouplingResponseType::noKek:
      return QStringLiteral("couplingErrorNoKek");
    case CouplingResponseType::unspecified:
    case CouplingResponseType::accepted:
    case CouplingResponseType::other:
      break;
  }
  return QStringLiteral("couplingErrorOther");
}

// The callback runs only if the alert reports a press of its button; an alert closed in another
// way does not trigger it. It is taken by value because it must live until the alert has closed.
QCoro::Task<> showCouplingStatusError(CouplingResponseType response,
                                      std::function<void()> onDismiss) {
  const std::shared_ptr<const l10n::S> texts = l10n::S::current();
  const QString title = texts->couplingError();
  const QString message = texts->text(couplingStatusErrorKey(response));
  const QString button = texts->dismiss();
  auto showing = StateServices::instance().showAlert(title, message, button);
  const bool pressed = co_await std::move(showing);
  if (pressed && onDismiss) onDismiss();
}

std::shared_ptr<CouplingFunctions> makeCouplingFunctions() {
  return std::make_shared<InstalledCouplingFunctions>();
}

}  // namespace mervo
