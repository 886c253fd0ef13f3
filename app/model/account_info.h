// The local account registry: one entry per account on this installation, with the account's
// GUID and ID and its local storage key, which encrypts the rows of the account's database.
// The list is a JSON text in the preference store; each account's key and IV live in the
// secure storage, never in the list.
#pragma once

#include "functions/json.h"
#include "security/aes_crypto.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace mervo {

class AccountInfo {
 public:
  explicit AccountInfo(QString guid) : _guid(std::move(guid)) {}

  const QString& guid() const { return _guid; }
  const std::optional<QString>& accountId() const { return _accountId; }
  void setAccountId(std::optional<QString> accountId) { _accountId = std::move(accountId); }
  // Never part of the JSON form.
  const std::optional<AesCrypto>& localCrypto() const { return _localCrypto; }
  void setLocalCrypto(std::optional<AesCrypto> crypto) { _localCrypto = std::move(crypto); }

  // {"guid", "accountId"}.
  Json toJson() const;
  // "guid" must be text; "accountId" is optional text. Throws JsonReadError.
  static AccountInfo fromJson(const Json& json);

  // The secure-storage entries: the bare UUID of the GUID with "._corvalith" (key) and
  // "._lunebrace" (IV).
  QString keyEntryName() const;
  QString ivEntryName() const;

  // Writes the key, then the IV; false when there is no key or IV or either write fails.
  QCoro::Task<bool> saveMyCrypto() const;
  // Reads both entries into `localCrypto`; false (nothing changed) when either is missing.
  QCoro::Task<bool> loadMyCrypto();
  // Whether both entries exist, trying 10 times with a pause of 1 s after each failed try.
  QCoro::Task<bool> checkMyKeys() const;
  // Deletes the key entry, then the IV entry.
  QCoro::Task<> deleteMyCrypto() const;
  // The same for a copy set aside under entries of their own (the names with ".replaced"),
  // which a take-over that replaces the account keeps until it has finished.
  QCoro::Task<bool> saveMyCryptoAside() const;
  QCoro::Task<bool> loadMyCryptoAside();
  QCoro::Task<> deleteMyCryptoAside() const;

 private:
  QCoro::Task<bool> saveCryptoAs(QString keyName, QString ivName) const;
  QCoro::Task<bool> loadCryptoFrom(QString keyName, QString ivName);
  QCoro::Task<> deleteCryptoAt(QString keyName, QString ivName) const;

  QString _guid;
  std::optional<QString> _accountId;
  std::optional<AesCrypto> _localCrypto;
};

// Account GUID -> entry, in insertion order; replacing a value keeps its key's position.
class AccountInfoMap {
 public:
  using Entry = std::pair<QString, std::shared_ptr<AccountInfo>>;

  void insert(const QString& key, std::shared_ptr<AccountInfo> value);
  std::shared_ptr<AccountInfo> remove(const QString& key);
  std::shared_ptr<AccountInfo> find(const QString& key) const;
  bool contains(const QString& key) const { return find(key) != nullptr; }
  std::size_t size() const { return _entries.size(); }
  bool empty() const { return _entries.empty(); }
  auto begin() const { return _entries.begin(); }
  auto end() const { return _entries.end(); }
  const Entry& front() const { return _entries.front(); }

 private:
  std::vector<Entry> _entries;
};

// The registry. The account manager keeps the one instance of the process.
class AccountInfoHandler {
 public:
  static constexpr char kPreferenceKey[] = "AccountInfos";

  const AccountInfoMap& accountInfoMap() const { return _map; }

  // Reads the preference into the registry: known GUIDs keep their place and take the new
  // entry, new ones are appended in document order, entries the text lacks stay. With
  // `loadKeys` also checks and loads every account's key (whatever the check gave). No text or
  // a broken text leaves the registry as it was, without key work.
  QCoro::Task<AccountInfoMap> loadAccountInfoMap(bool loadKeys);
  // Writes every key and IV, then the preference; the preference is not written when a key
  // could not be saved.
  QCoro::Task<bool> saveAccountInfoMap();

  // In map order. `saveAccountKeys` stops at the first failure; the check and load go on.
  QCoro::Task<bool> saveAccountKeys();
  QCoro::Task<bool> checkAllAccountsKeys();
  QCoro::Task<bool> loadAllAccountsKeys();
  QCoro::Task<> deleteAccountKeys();

  // Stores the entry under its GUID (replacing an entry of that GUID in its place).
  std::shared_ptr<AccountInfo> addAccount(std::shared_ptr<AccountInfo> info);
  std::shared_ptr<AccountInfo> removeAccountWithGuid(const QString& guid);
  bool hasAccountWithGuid(const QString& guid) const { return _map.contains(guid); }
  std::shared_ptr<AccountInfo> accountInfoWithGuid(const QString& guid) const {
    return _map.find(guid);
  }
  // Of the first entry; nothing for an empty registry.
  std::optional<QString> primaryAccountId() const;
  std::optional<QString> firstAccountGuid() const;

 private:
  // A snapshot, so that the map may change while the operations wait.
  std::vector<std::shared_ptr<AccountInfo>> entries() const;

  AccountInfoMap _map;
};

}  // namespace mervo
