/*
 * Keeps the accounts of this installation in memory and moves them to and from two stores: GUIDs
 * and account IDs go through the preference store, keys and IVs through the secure storage. A load
 * decodes the preference text, merges it into the map and, on request, lets each entry fetch its
 * own crypto; a save runs the other way, keys first and list last. Entries are shared pointers, so
 * one that has left the registry stays alive for whoever still holds it. Adding or removing an
 * account changes memory only, until saveAccountInfoMap writes the list.
 */
#include "model/account_info.h"

#include "functions/clock.h"
#include "functions/functions.h"
#include "functions/guid_functions.h"
#include "functions/logger.h"
#include "model/identity_services.h"

namespace mervo {
namespace {

const Logger accountInfoLogger("AccountInfo");

// Each failed try is followed by the pause, so a check that finds nothing takes about 10 × 1 s =
// 10 s per account.
constexpr int kCheckAttempts = 10;
constexpr std::chrono::seconds kCheckPause(1);

// The identity services keep ownership. The pointer may be null, so callers test it before use.
SecureStringStorage* accountInfoSecureStorage() {
  return identityServices().secureStorage.get();
}
PreferenceStore* preferences() {
  return identityServices().preferences.get();
}

}  // namespace

// ---- AccountInfo

Json AccountInfo::toJson() const {
  JsonWriter w;
  w.text("guid", _guid).text("accountId", _accountId);
  return w.take();
}

// The result has no crypto: _localCrypto stays empty until loadMyCrypto or setLocalCrypto fills
// it.
AccountInfo AccountInfo::fromJson(const Json& json) {
  const JsonReader r(json, "AccountInfo");
  AccountInfo info(r.requiredText("guid"));
  info._accountId = r.optText("accountId");
  return info;
}

// The name depends on the GUID and a fixed suffix alone; with another suffix, keys already stored
// would no longer be found.
QString AccountInfo::keyEntryName() const {
  return ovUuidFromGuid(_guid) + QStringLiteral("._corvalith");
}

QString AccountInfo::ivEntryName() const {
  return ovUuidFromGuid(_guid) + QStringLiteral("._lunebrace");
}

// This is a plain function that hands on the inner task. Its two names are temporaries that die
// when it returns, so saveCryptoAs has to take them by value into its coroutine frame.
QCoro::Task<bool> AccountInfo::saveMyCrypto() const {
  accountInfoLogger.info(QStringLiteral("saveMyCrypto: ") + _guid);
  return saveCryptoAs(keyEntryName(), ivEntryName());
}

QCoro::Task<bool> AccountInfo::loadMyCrypto() {
  accountInfoLogger.info(QStringLiteral("loadMyCrypto: ") + _guid);
  return loadCryptoFrom(keyEntryName(), ivEntryName());
}

// Copies the crypto held in memory, not the stored entries, and leaves the regular pair untouched.
QCoro::Task<bool> AccountInfo::saveMyCryptoAside() const {
  return saveCryptoAs(keyEntryName() + QStringLiteral(".replaced"),
                      ivEntryName() + QStringLiteral(".replaced"));
}

// Changes memory only. To put this key back under the regular names, saveMyCrypto has to follow.
QCoro::Task<bool> AccountInfo::loadMyCryptoAside() {
  return loadCryptoFrom(keyEntryName() + QStringLiteral(".replaced"),
                        ivEntryName() + QStringLiteral(".replaced"));
}

QCoro::Task<> AccountInfo::deleteMyCryptoAside() const {
  return deleteCryptoAt(keyEntryName() + QStringLiteral(".replaced"),
                        ivEntryName() + QStringLiteral(".replaced"));
}

QCoro::Task<bool> AccountInfo::saveCryptoAs(QString keyName, QString ivName) const {
  if (!_localCrypto) {
    accountInfoLogger.severe(QStringLiteral("saveLocalCrypto: no local crypto!"));
    co_return false;
  }
  // A crypto without an IV is refused before anything is written; the dereference of iv() below
  // relies on this.
  if (!_localCrypto->iv()) co_return false;
  SecureStringStorage* storage = accountInfoSecureStorage();
  if (!storage) co_return false;
  // The storage takes text, so the raw bytes go in as Base64, which loadCryptoFrom undoes.
  const QString keyText = ovByteListToBase64String(_localCrypto->key());
  const QString ivText = ovByteListToBase64String(*_localCrypto->iv());
  // Both writes must succeed: the registry names only accounts whose keys were stored.
  const bool keyStored = co_await storage->setString(keyName, keyText);
  if (!keyStored) co_return false;
  co_return co_await storage->setString(ivName, ivText);
}

QCoro::Task<bool> AccountInfo::loadCryptoFrom(QString keyName, QString ivName) {
  std::optional<QByteArray> key;
  std::optional<QByteArray> iv;
  // Without a storage both values stay empty and end in the same failure as a missing entry.
  if (SecureStringStorage* storage = accountInfoSecureStorage()) {
    key = ovByteListFromBase64String(co_await storage->getString(keyName));
    iv = ovByteListFromBase64String(co_await storage->getString(ivName));
  }
  if (!key || !iv) {
    accountInfoLogger.severe(QStringLiteral("loadMyCrypto: no local crypto!"));
    co_return false;
  }
  // Reached only with both parts at hand, so a failed load keeps the crypto the entry held before.
  _localCrypto = AesCrypto(std::move(*key), std::move(*iv));
  co_return true;
}

QCoro::Task<bool> AccountInfo::checkMyKeys() const {
  accountInfoLogger.info(QStringLiteral("checkMyKeys: ") + _guid);
  SecureStringStorage* storage = accountInfoSecureStorage();
  // A missing storage does not end the loop early; it uses up the tries just as a missing entry
  // does.
  for (int attempt = 0; attempt < kCheckAttempts; ++attempt) {
    if (storage) {
      // saveCryptoAs writes the IV last, so while the IV is absent there is no point in asking for
      // the key.
      const bool hasIv = co_await storage->hasString(ivEntryName());
      if (hasIv) {
        const bool hasKey = co_await storage->hasString(keyEntryName());
        if (hasKey) co_return true;
      }
    }
    accountInfoLogger.info(QStringLiteral("checkMyKeys: Next try (%1) ...").arg(attempt));
    co_await Clock::instance().sleep(kCheckPause);
  }
  co_return false;
}

QCoro::Task<> AccountInfo::deleteMyCrypto() const {
  return deleteCryptoAt(keyEntryName(), ivEntryName());
}

QCoro::Task<> AccountInfo::deleteCryptoAt(QString keyName, QString ivName) const {
  SecureStringStorage* storage = accountInfoSecureStorage();
  if (!storage) co_return;
  co_await storage->deleteString(keyName);
  co_await storage->deleteString(ivName);
}

// ---- AccountInfoMap

void AccountInfoMap::insert(const QString& key, std::shared_ptr<AccountInfo> value) {
  // A linear search over the vector keeps insertion order without a second index: inserting A
  // again into [A, B] gives [A', B], not [B, A'].
  for (auto& entry : _entries) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  _entries.emplace_back(key, std::move(value));
}

std::shared_ptr<AccountInfo> AccountInfoMap::remove(const QString& key) {
  for (auto it = _entries.begin(); it != _entries.end(); ++it) {
    if (it->first == key) {
      // Moved out first, because erase destroys the entry and shifts the later ones down.
      auto value = std::move(it->second);
      _entries.erase(it);
      return value;
    }
  }
  return nullptr;
}

std::shared_ptr<AccountInfo> AccountInfoMap::find(const QString& key) const {
  for (const auto& entry : _entries) {
    if (entry.first == key) return entry.second;
  }
  return nullptr;
}

// ---- AccountInfoHandler

std::vector<std::shared_ptr<AccountInfo>> AccountInfoHandler::entries() const {
  // Copies the pointers, not the accounts. A loop with co_await in its body must run over this
  // copy, since a change to the map would invalidate its iterators; the copied pointer also keeps
  // an account alive if it is removed meanwhile.
  std::vector<std::shared_ptr<AccountInfo>> out;
  out.reserve(_map.size());
  for (const auto& entry : _map) out.push_back(entry.second);
  return out;
}

// The returned map has its own list but shares the AccountInfo objects with the registry, so a
// change to an account shows in both. Failures are only logged; the caller gets a map either way.
QCoro::Task<AccountInfoMap> AccountInfoHandler::loadAccountInfoMap(bool loadKeys) {
  // `co_return _map` would bind QCoro's forwarding return_value, which moves from an lvalue:
  // always return a copy.
  const auto snapshot = [this] { return AccountInfoMap(_map); };
  std::optional<QString> text;
  if (PreferenceStore* store = preferences()) {
    co_await store->initialize();
    text = store->getString(QString::fromLatin1(kPreferenceKey));
  }
  accountInfoLogger.info(QStringLiteral("initAccountInfoMap: accountListString = ") +
                         text.value_or(QStringLiteral("null")));
  if (!text) co_return snapshot();

  // Decoded completely before anything is merged, so a broken text changes nothing.
  AccountInfoMap loaded;
  try {
    const Json json = parseJson(*text);
    const JsonReader r(json, "AccountInfos");
    const Json& members = r.requiredObject("accountInfoMap");
    for (auto it = members.begin(); it != members.end(); ++it) {
      // A member without a text "guid" throws here, which ends the whole load and not just this
      // member.
      loaded.insert(jsonToText(it.key()),
                    std::make_shared<AccountInfo>(AccountInfo::fromJson(it.value())));
    }
  } catch (const std::exception& e) {
    accountInfoLogger.severe(QStringLiteral("initAccountInfoMap: error: ") +
                             QString::fromUtf8(e.what()));
    co_return snapshot();
  }

  // With [A, B] in the registry and B and C in the text, the result is [A, B', C]. B' is a new
  // object, so holders of the old B keep a pointer that the registry no longer uses.
  for (const auto& [guid, info] : loaded) _map.insert(guid, info);

  // Entries merged above carry no crypto. After a load without keys, saveAccountInfoMap returns
  // false until each of them has had its key loaded or set.
  if (loadKeys) {
    const bool checked = co_await checkAllAccountsKeys();
    if (!checked) {
      accountInfoLogger.warning(
          QStringLiteral("initAccountInfoMap: checkAccountsKeys failed for at least 1 account!"));
    }
    const bool loaded = co_await loadAllAccountsKeys();
    if (!loaded) {
      accountInfoLogger.warning(QStringLiteral("initAccountInfoMap: loadAccountsKeys failed!"));
    }
  }
  co_return snapshot();
}

QCoro::Task<bool> AccountInfoHandler::saveAccountInfoMap() {
  // An empty registry passes this step, and the list is then written with an empty
  // "accountInfoMap".
  const bool saved = co_await saveAccountKeys();
  if (!saved) {
    accountInfoLogger.severe(QStringLiteral("saveAccountInfoMap: could not save keys"));
    co_return false;
  }
  Json members = Json::object();
  for (const auto& [guid, info] : _map) members[guid.toStdString()] = info->toJson();
  Json document = Json::object();
  document["accountInfoMap"] = std::move(members);

  PreferenceStore* store = preferences();
  if (!store) co_return false;
  co_await store->initialize();
  co_return co_await store->setString(QString::fromLatin1(kPreferenceKey), toJsonText(document));
}

QCoro::Task<bool> AccountInfoHandler::saveAccountKeys() {
  for (const auto& info : entries()) {
    accountInfoLogger.fine(QStringLiteral("saveAccountKeys: ") + info->guid());
    const bool saved = co_await info->saveMyCrypto();
    if (!saved) {
      accountInfoLogger.severe(QStringLiteral("\tFAILED!!"));
      co_return false;
    }
  }
  accountInfoLogger.fine(QStringLiteral("\tSUCCEEDED!!"));
  co_return true;
}

// Accounts are checked one after another, so two without keys delay the result by about 20 s.
QCoro::Task<bool> AccountInfoHandler::checkAllAccountsKeys() {
  bool allPresent = true;
  for (const auto& info : entries()) {
    const bool present = co_await info->checkMyKeys();
    if (!present) {
      accountInfoLogger.warning(QStringLiteral("checkAccountsKeys: Failed for ") + info->guid());
      allPresent = false;
    }
  }
  co_return allPresent;
}

QCoro::Task<bool> AccountInfoHandler::loadAllAccountsKeys() {
  bool allLoaded = true;
  for (const auto& info : entries()) {
    const bool loaded = co_await info->loadMyCrypto();
    if (!loaded) {
      accountInfoLogger.severe(QStringLiteral("loadAccountsKeys: Loading crypto for ") +
                               info->guid() + QStringLiteral(" failed!"));
      allLoaded = false;
    }
  }
  co_return allLoaded;
}

// Removes the regular pair of each account. The list, the crypto in memory and the ".replaced"
// copies stay.
QCoro::Task<> AccountInfoHandler::deleteAccountKeys() {
  for (const auto& info : entries()) co_await info->deleteMyCrypto();
}

// The entry must not be null, since its GUID is read here to serve as the map key.
std::shared_ptr<AccountInfo> AccountInfoHandler::addAccount(std::shared_ptr<AccountInfo> info) {
  _map.insert(info->guid(), info);
  return info;
}

// The stored key and IV stay behind; a caller that wants them gone calls deleteMyCrypto on the
// returned entry. An unknown GUID gives null.
std::shared_ptr<AccountInfo> AccountInfoHandler::removeAccountWithGuid(const QString& guid) {
  return _map.remove(guid);
}

// Also empty when the first account has no account ID, so only firstAccountGuid tells an empty
// registry apart.
std::optional<QString> AccountInfoHandler::primaryAccountId() const {
  if (_map.empty()) return std::nullopt;
  return _map.front().second->accountId();
}

std::optional<QString> AccountInfoHandler::firstAccountGuid() const {
  if (_map.empty()) return std::nullopt;
  return _map.front().second->guid();
}

}  // namespace mervo
