/*
 * Derives the company key from key material, fetches the company record, and turns sealed
 * directory entries into company contacts. processCompanyEncryptionInfo runs the whole chain:
 * derive and save the key, update the record, force a directory refresh, refresh the theme.
 * refreshCompanyData updates the record and first requests key material if a key is lacking. These
 * operations share process-wide busy flags, and while they wait they can lose their account, so
 * they compare it with the one they began with before touching its data. Server calls and contact
 * writes go through two replaceable objects.
 */
#include "middleware/company_functions.h"

#include "api/company_service.h"
#include "config/mdm_controller.h"
#include "database/account_generation.h"
#include "functions/async.h"
#include "functions/functions.h"
#include "functions/guid_functions.h"
#include "functions/json.h"
#include "functions/logger.h"
#include "middleware/account_manager.h"
#include "middleware/contact_manager.h"
#include "middleware/preferences/preferences_manager.h"
#include "model/account.h"
#include "model/company_info.h"
#include "model/contact.h"
#include "security/aes_crypto.h"
#include "security/security_manager.h"
#include "state/application_state.h"

#include <nlohmann/json.hpp>

namespace mervo {

QCoro::Task<std::optional<net::mervo::pb::CompanyInfoResponse>>
CompanyServerCalls::getCompanyInfo() {
  auto answer = co_await CompanyService::getCompanyInfo();
  co_return answer;
}

QCoro::Task<std::optional<net::mervo::pb::CompanyContactsResponse>>
CompanyServerCalls::getCompanyContacts(std::optional<DateTime> lastCheck) {
  auto answer = co_await CompanyService::getCompanyContacts(std::move(lastCheck));
  co_return answer;
}

QCoro::Task<bool> CompanyServerCalls::requestCompanyEncryptionInfo() {
  const bool requested = co_await CompanyService::requestCompanyEncryptionInfo();
  co_return requested;
}

QCoro::Task<> CompanyContactWrites::updateContactFromServer(
    QString guid, std::shared_ptr<Contact> remotePrefill) {
  UpdateFromServerOptions options;
  options.remotePrefill = std::move(remotePrefill);
  options.shouldNotify = false;
  options.saveLocally = true;
  options.shouldStoreInPrivateIndex = true;
  options.keepImageData = true;
  co_await ContactManager::instance().updateContactFromServer(std::move(guid), std::move(options));
}

QCoro::Task<> CompanyContactWrites::deleteContactWithCompanyIndexGuid(QString companyIndexGuid) {
  co_await ContactManager::instance().deleteContactWithCompanyIndexGuid(
      std::move(companyIndexGuid));
}

namespace company_functions {
namespace {

const Logger companyFunctionsLogger(QStringLiteral("CompanyFunctions"));

// Used as the required length of the derived key, the minimum length of the diff mask and the
// number of bytes XORed, so the three cannot drift apart.
constexpr int kCompanyKeyLength = 32;
// One day, 86,400,000 ms.
constexpr qint64 kDirectoryPeriodMs = 24LL * 60 * 60 * 1000;

BusyFlags g_flags;

// Returns a reference to the static pointer so that setServerCalls can assign through it; the
// default is built on first use.
std::shared_ptr<CompanyServerCalls>& serverCalls() {
  static std::shared_ptr<CompanyServerCalls> calls = std::make_shared<CompanyServerCalls>();
  return calls;
}

std::shared_ptr<CompanyContactWrites>& contactWrites() {
  static std::shared_ptr<CompanyContactWrites> writes = std::make_shared<CompanyContactWrites>();
  return writes;
}

// Sets a flag for the life of the operation and clears it on every way out.
class BusyScope {
 public:
  explicit BusyScope(bool& flag) : _flag(flag) { _flag = true; }
  ~BusyScope() { _flag = false; }
  // A copy would clear the flag when it died, while the operation that set it was still running.
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  bool& _flag;
};

// The account an operation began with. The flags are process-wide and the answers come late:
// whatever arrives after a switch or a wipe belongs to the account that asked, not to the next.
class AccountWatch {
 public:
  AccountWatch()
      : _ticket(AccountTicket::capture()), _account(AccountManager::instance().currentAccount()) {}
  const std::shared_ptr<Account>& account() const { return _account; }
  // Needs both the ticket and the same Account object, so an account reloaded as a new object also
  // counts as changed. Call it after a co_await and before using the account or the answer; the
  // operation name serves only the log line.
  bool stillCurrent(const char* operation) const {
    if (_ticket.stillCurrent() && AccountManager::instance().currentAccount() == _account) {
      return true;
    }
    companyFunctionsLogger.info(QString::fromLatin1(operation) +
                                QStringLiteral(": the account changed meanwhile, stopped"));
    return false;
  }

 private:
  AccountTicket _ticket;
  std::shared_ptr<Account> _account;
};

qint64 nowMs() {
  return DateTime::nowUtc().millisecondsSinceEpoch();
}

QString bytesOrNull(const std::optional<QByteArray>& bytes) {
  return bytes ? byteListText(*bytes) : QStringLiteral("null");
}

// Error texts that never quote the entry: the parser's own messages would.
QString errorText(const std::exception& e) {
  if (const auto* json = dynamic_cast<const nlohmann::json::exception*>(&e)) {
    return QStringLiteral("JSON error ") + QString::number(json->id);
  }
  return QString::fromUtf8(e.what());
}

// The parts are optional one by one: an entry that is readable but lacks a part is told apart from
// one that readSealedEntry rejects outright, and the caller logs the two differently.
struct SealedEntry {
  std::optional<QByteArray> cipherText;
  std::optional<QByteArray> iv;
};

// Not text: present and not a string (null counts as missing).
bool textOrMissing(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() || it->is_null() || it->is_string();
}

// A missing key, a value that is not a string and a decoded result of zero bytes all come back as
// nothing, so callers need only one test.
std::optional<QByteArray> decoded(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  std::optional<QByteArray> bytes =
      ovByteListFromBase64String(QString::fromStdString(it->get<std::string>()));
  if (bytes && bytes->isEmpty()) return std::nullopt;
  return bytes;
}

// The vector and cipher text of an entry's `data`; nothing when it is no object of texts.
std::optional<SealedEntry> readSealedEntry(const std::string& data) {
  Json json;
  try {
    json = parseJson(QByteArray::fromStdString(data));
  } catch (const JsonReadError&) {
    return std::nullopt;
  }
  if (!json.is_object()) return std::nullopt;
  // One value of the wrong type rejects the whole entry, even if the others would do: with a
  // number under "iv", a good "key-iv" is not tried.
  for (const char* key : {"iv", "key-iv", "data"}) {
    if (!textOrMissing(json, key)) return std::nullopt;
  }
  SealedEntry entry;
  entry.iv = decoded(json, "iv");
  // "key-iv" is only the fallback; when both keys decode, "iv" wins.
  if (!entry.iv) entry.iv = decoded(json, "key-iv");
  entry.cipherText = decoded(json, "data");
  return entry;
}

// The company contact of a decrypted entry; null when it has no address information.
std::shared_ptr<Contact> directoryContact(const QString& decryptedText,
                                          const net::mervo::pb::CompanyContact& entry) {
  // Throws when the text is not a JSON object, which the caller logs as an error, but returns null
  // when the address block is absent, which the caller skips silently.
  const Json json = parseJson(decryptedText);
  if (!json.is_object()) throw JsonReadError(QStringLiteral("the entry is not a JSON object"));
  const JsonReader reader(json, "CompanyContact");
  const Json* address = reader.find("AdressInformation-v1");
  if (!address) return nullptr;
  const JsonReader fields(*address, "AdressInformation-v1");
  ContactFields contact;
  // Two GUIDs are in play: the contact itself is keyed by the account GUID, while this one names
  // the directory entry. With entry "e1" for account "a7", updates go to contact "a7", and a later
  // deletion arrives as "e1" and finds the contact through this field.
  contact.companyIndexGuid = QString::fromStdString(entry.entry_guid());
  contact.contactType = ContactType::company;
  contact.trustStatus = TrustStatus::verified;
  contact.tenant = QStringLiteral("ba");
  contact.firstname = fields.optText("firstname");
  contact.lastname = fields.optText("name");
  contact.department = fields.optText("department");
  contact.email = fields.optText("email");
  contact.phone = fields.optText("phone");
  contact.deleted = false;
  return std::make_shared<Contact>(QString::fromStdString(entry.account_guid()),
                                   std::move(contact));
}

// The list is taken by value because the coroutine outlives the call expression; the watch is only
// borrowed, so the caller must keep it alive until this completes. False means the account changed
// partway: deletions already made stand and the rest are dropped. An empty list gives true.
QCoro::Task<bool> applyDeletions(QStringList entryGuids, const AccountWatch* watch) {
  for (const QString& guid : entryGuids) {
    if (watch && !watch->stillCurrent("processDeletedContacts")) co_return false;
    co_await contactWrites()->deleteContactWithCompanyIndexGuid(guid);
  }
  co_return true;
}

}  // namespace

const BusyFlags& busyFlags() {
  return g_flags;
}

void setServerCalls(std::shared_ptr<CompanyServerCalls> calls) {
  serverCalls() = calls ? std::move(calls) : std::make_shared<CompanyServerCalls>();
}

void setContactWrites(std::shared_ptr<CompanyContactWrites> writes) {
  contactWrites() = writes ? std::move(writes) : std::make_shared<CompanyContactWrites>();
}

void resetForTests() {
  g_flags = BusyFlags{};
  setServerCalls(nullptr);
  setContactWrites(nullptr);
}

QCoro::Task<> processCompanyEncryptionInfo(std::optional<CompanyEncryptionInfo> info) {
  if (!info) {
    companyFunctionsLogger.warning(QStringLiteral("processCompanyEncryptionInfo: No ci!"));
    co_return;
  }
  // Nothing suspends between this test and the BusyScope below, so another call on the same thread
  // cannot slip in between.
  if (g_flags.processCompanyEncryptionInfo) {
    companyFunctionsLogger.warning(QStringLiteral("processCompanyEncryptionInfo: Already active!"));
    co_return;
  }
  const AccountWatch watch;
  const std::shared_ptr<Account> account = watch.account();
  if (!account) {
    companyFunctionsLogger.severe(
        QStringLiteral("processCompanyEncryptionInfo: No current account!"));
    co_return;
  }
  const BusyScope busy(g_flags.processCompanyEncryptionInfo);

  const std::optional<QByteArray> salt = ovByteListFromBase64String(info->CompanyEncryptionSalt);
  const std::optional<QByteArray> diff = ovByteListFromBase64String(info->CompanyEncryptionDiff);
  // All four parts are required, the diff too, even when the key parts do not ask for it to be
  // applied.
  if (!salt || !diff || !info->CompanyEncryptionSeed || !info->CompanyEncryptionKeyParts) {
    companyFunctionsLogger.severe(QStringLiteral(
        "processCompanyEncryptionInfo: Missing one or some of salt, diff, seed, keyParts!"));
    co_return;
  }
  const QString keyParts = *info->CompanyEncryptionKeyParts;
  // A case-sensitive search, unlike the phone and email searches below, which run on lowercased
  // text.
  const bool applyDiff = keyParts.contains(QLatin1String("diff"));
  // XOR past the end of a short mask would read beyond it.
  if (applyDiff && diff->size() < kCompanyKeyLength) {
    companyFunctionsLogger.severe(
        QStringLiteral("processCompanyEncryptionInfo: diff is shorter than ") +
        QString::number(kCompanyKeyLength) + QStringLiteral(" bytes!"));
    co_return;
  }

  // A phone number or e-mail address the account lacks adds nothing.
  QString password = *info->CompanyEncryptionSeed;
  // The order is fixed as seed, phone, email, whatever order the key parts use: seed "S", phone
  // "123" and email "a@b" give "S123a@b" for "email,phone" too. Another order would derive a
  // different key.
  const QString lowerParts = keyParts.toLower();
  if (lowerParts.contains(QLatin1String("phone"))) password += account->phone().value_or(QString());
  if (lowerParts.contains(QLatin1String("email"))) password += account->email().value_or(QString());

  std::optional<QByteArray> key =
      co_await deriveKeyUsingPBKDF2(MacAlgorithm::hmacSha256, *salt, password);
  if (!watch.stillCurrent("processCompanyEncryptionInfo")) co_return;
  // The length test also guards the XOR loop below, which indexes exactly this many bytes of the
  // key.
  if (!key || key->size() != kCompanyKeyLength) {
    companyFunctionsLogger.severe(QStringLiteral("processCompanyEncryptionInfo: No companyKey!"));
    co_return;
  }

  // Read only after the derivation, so a record attached to the account in the meantime is
  // extended rather than replaced. A new one gets a locally made GUID.
  std::shared_ptr<CompanyInfo> companyInfo = account->companyInfo();
  if (!companyInfo) companyInfo = std::make_shared<CompanyInfo>(ovNewGuid(GuidType::company));
  if (applyDiff) {
    // Each key byte is XORed with the mask byte at the same position, for example 0x5A with 0x0F
    // gives 0x55. Mask bytes past the key length are ignored.
    for (int i = 0; i < kCompanyKeyLength; ++i) {
      (*key)[i] = static_cast<char>((*key)[i] ^ (*diff)[i]);
    }
  }
  companyInfo->setCompanyKey(std::move(key));
  account->setCompanyInfo(companyInfo);

  const bool saved = co_await AccountManager::instance().saveCurrentAccountToDb(false);
  if (!watch.stillCurrent("processCompanyEncryptionInfo")) co_return;
  // A failed save is only logged: the key is already set on the account in memory, and the steps
  // below work from there.
  if (!saved)
    companyFunctionsLogger.severe(
        QStringLiteral("processCompanyEncryptionInfo: Cannot save account to DB!"));

  // The record comes before the directory because refreshCompanyContacts cannot decrypt entries
  // until the company info holds a user data key. If a record update is already running, this
  // returns at once and the directory step uses whatever keys are present.
  co_await updateCompanyInfo();
  if (!watch.stillCurrent("processCompanyEncryptionInfo")) co_return;
  // Forced, so a directory answer from within the last day does not suppress the request now that
  // the key has changed.
  co_await refreshCompanyContacts(true);
  if (!watch.stillCurrent("processCompanyEncryptionInfo")) co_return;
  ApplicationState::instance().refreshTheme();
}

QCoro::Task<> updateCompanyInfo() {
  if (g_flags.updateCompanyInfo) {
    companyFunctionsLogger.warning(QStringLiteral("updateCompanyInfo: Already active!"));
    co_return;
  }
  const AccountWatch watch;
  const std::shared_ptr<Account> account = watch.account();
  if (!account) {
    companyFunctionsLogger.severe(QStringLiteral("updateCompanyInfo: No current account!"));
    co_return;
  }
  const BusyScope busy(g_flags.updateCompanyInfo);

  const std::optional<net::mervo::pb::CompanyInfoResponse> answer =
      co_await serverCalls()->getCompanyInfo();
  if (!answer) co_return;
  if (!watch.stillCurrent("updateCompanyInfo")) co_return;
  const auto status = answer->response_status();
  // Tested only after the account check above, so a late answer for an earlier account cannot
  // trigger the deletion handling for the next one.
  if (status == net::mervo::pb::RESPONSE_STATUS_GONE) {
    co_await ApplicationState::instance().deviceOrAccountWasDeleted(
        QStringLiteral("updateCompanyInfo"));
    co_return;
  }
  // Any other status leaves the stored time, the record and the theme as they were.
  if (status != net::mervo::pb::RESPONSE_STATUS_OK) co_return;

  co_await PreferencesManager::instance().setInt(QString::fromLatin1(kcilu), nowMs());
  if (!watch.stillCurrent("updateCompanyInfo")) co_return;
  // An existing record is updated in place, so the account sees the changes as they happen. A new
  // one takes the server's GUID and is attached only once it has been filled.
  std::shared_ptr<CompanyInfo> companyInfo = account->companyInfo();
  if (!companyInfo) {
    companyInfo = std::make_shared<CompanyInfo>(QString::fromStdString(answer->company().guid()));
  }
  net::mervo::pb::Company company = answer->company();
  co_await companyInfo->updateFromPb(std::move(company));
  if (!watch.stillCurrent("updateCompanyInfo")) co_return;
  MdmController::instance().setCompanyConfig(companyInfo->appTheme(), companyInfo->logo(),
                                             companyInfo->mdmConfig());
  account->setCompanyInfo(companyInfo);
  const bool saved = co_await AccountManager::instance().saveCurrentAccountToDb(false);
  if (!watch.stillCurrent("updateCompanyInfo")) co_return;
  if (!saved)
    companyFunctionsLogger.severe(QStringLiteral("updateCompanyInfo: Cannot save account to DB!"));
  // Announced last, when the configuration and the account already hold the new record, and also
  // after a failed save, since the data in memory has changed.
  ApplicationState::instance().applicationStateChanged(QStringLiteral("updateCompanyInfo"));
}

QCoro::Task<> refreshCompanyData() {
  if (g_flags.refreshCompanyData) co_return;
  const AccountWatch watch;
  const std::shared_ptr<Account> account = watch.account();
  if (!account) co_return;
  const BusyScope busy(g_flags.refreshCompanyData);

  const std::shared_ptr<CompanyInfo> companyInfo = account->companyInfo();
  // Both keys are needed to skip the request; with either one missing, the key material is asked
  // for again.
  if (companyInfo && companyInfo->companyKey() && companyInfo->companyUserDataKey()) {
    co_await updateCompanyInfo();
    co_return;
  }
  // The result only says whether the request succeeded. The key material itself enters through
  // processCompanyEncryptionInfo.
  const bool requested = co_await serverCalls()->requestCompanyEncryptionInfo();
  if (!watch.stillCurrent("refreshCompanyData")) co_return;
  if (!requested) {
    companyFunctionsLogger.warning(
        QStringLiteral("refreshCompanyData: requestCompanyEncryptionInfo failed!"));
    co_return;
  }
  // This nested call is guarded by its own flag, so the one held here does not block it.
  co_await updateCompanyInfo();
}

QCoro::Task<> refreshCompanyContacts(bool force) {
  if (g_flags.refreshCompanyContacts) {
    companyFunctionsLogger.warning(QStringLiteral("refreshCompanyContacts: Already active!"));
    co_return;
  }
  const AccountWatch watch;
  const std::shared_ptr<Account> account = watch.account();
  if (!account || !account->companyInfo()) {
    companyFunctionsLogger.severe(QStringLiteral("refreshCompanyContacts: No ci!"));
    co_return;
  }
  if (!account->companyInfo()->companyKey()) {
    companyFunctionsLogger.severe(QStringLiteral("refreshCompanyContacts: No companyKey!"));
    co_return;
  }

  const std::optional<qint64> lastAnswered =
      PreferencesManager::instance().getInt(QString::fromLatin1(kclr));
  // Without a stored time the date falls back to 1970, so the daily limit below does not hold and
  // that date is sent as the last check.
  const DateTime lastRefresh = lastAnswered ? DateTime::fromMillisecondsSinceEpoch(*lastAnswered)
                                            : DateTime::local(1970, 1, 1);
  if (!force) {
    const qint64 periodStart = nowMs() - kDirectoryPeriodMs;
    // With now at 200,000,000 the period starts at 113,600,000: a last answer at 150,000,000
    // returns here, one at 100,000,000 goes on. An answer exactly one day old is asked for again.
    if (lastRefresh.toUtc().millisecondsSinceEpoch() > periodStart) co_return;
  }
  const BusyScope busy(g_flags.refreshCompanyContacts);

  std::optional<DateTime> lastCheck;
  // A forced refresh sends no last check at all, rather than an old date.
  if (!force) lastCheck = lastRefresh;
  const std::optional<net::mervo::pb::CompanyContactsResponse> answer =
      co_await serverCalls()->getCompanyContacts(std::move(lastCheck));
  if (!watch.stillCurrent("refreshCompanyContacts")) co_return;
  if (!answer) {
    companyFunctionsLogger.warning(QStringLiteral("refreshCompanyContacts: res = null"));
    co_return;
  }
  // Answered, whatever the status; not waited for.
  auto storing = PreferencesManager::instance().setInt(QString::fromLatin1(kclr), nowMs());
  runDetached(std::move(storing), QStringLiteral("refreshCompanyContacts: kclr"));

  QStringList deleted;
  for (const std::string& guid : answer->deleted_entry_guids()) {
    deleted << QString::fromStdString(guid);
  }
  // Deletions go first, so an entry GUID that is both deleted and listed ends up written. They
  // need no user data key and therefore take effect even when the check below stops the refresh.
  const bool deletionsApplied = co_await applyDeletions(std::move(deleted), &watch);
  if (!deletionsApplied) co_return;

  // Read again because the account's record may have been set or replaced during the waits above.
  const std::shared_ptr<CompanyInfo> companyInfo = account->companyInfo();
  if (!companyInfo || !companyInfo->companyUserDataKey()) {
    companyFunctionsLogger.warning(QStringLiteral("refreshCompanyContacts: no userDataKey"));
    co_return;
  }
  // A copy, so the loop keeps one key even if the record changes while a contact is being written.
  const QByteArray userDataKey = *companyInfo->companyUserDataKey();

  for (const net::mervo::pb::CompanyContact& entry : answer->contacts()) {
    // Checked on each pass, because the contact write in the previous pass may have suspended.
    if (!watch.stillCurrent("refreshCompanyContacts")) co_return;
    if (!entry.has_data()) continue;
    const std::optional<SealedEntry> sealed = readSealedEntry(entry.data());
    if (!sealed) {
      companyFunctionsLogger.fine(
          QStringLiteral("refreshCompanyContacts: entry data is not readable"));
      continue;
    }
    if (!sealed->cipherText || !sealed->iv) {
      companyFunctionsLogger.warning(QStringLiteral("refreshCompanyContacts: data = ") +
                                     bytesOrNull(sealed->cipherText) + QStringLiteral(", iv = ") +
                                     bytesOrNull(sealed->iv));
      continue;
    }
    // The try block surrounds a single entry, so one that fails to decrypt, parse or store is
    // logged and the rest still go through.
    try {
      const AesCrypto crypto(userDataKey, sealed->iv);
      const QString text = crypto.decryptToString(*sealed->cipherText);
      std::shared_ptr<Contact> contact = directoryContact(text, entry);
      if (!contact) continue;
      // Taken out beforehand because the order in which arguments are evaluated is not fixed: the
      // contact could already be moved from, and null, when its GUID was read.
      const QString guid = contact->guid();
      co_await contactWrites()->updateContactFromServer(guid, std::move(contact));
    } catch (const std::exception& e) {
      companyFunctionsLogger.severe(
          QStringLiteral("refreshCompanyContacts: contact parsing error = ") + errorText(e));
    }
  }
}

QCoro::Task<> processDeletedContacts(QStringList entryGuids) {
  // Passing no watch means no account check between deletions, and no busy flag is taken, so this
  // can run while a directory refresh is active.
  co_await applyDeletions(std::move(entryGuids), nullptr);
}

}  // namespace company_functions
}  // namespace mervo
