// One entry of the local account registry: the account's GUID and ID and its local storage key,
// which encrypts the rows of the account's database. The key is never part of a JSON form.
#pragma once

#include "security/aes_crypto.h"

#include <QString>

#include <optional>

namespace mervo {

class AccountInfo {
 public:
  explicit AccountInfo(QString guid) : _guid(std::move(guid)) {}

  const QString& guid() const { return _guid; }
  const std::optional<QString>& accountId() const { return _accountId; }
  void setAccountId(std::optional<QString> accountId) { _accountId = std::move(accountId); }
  const std::optional<AesCrypto>& localCrypto() const { return _localCrypto; }
  void setLocalCrypto(std::optional<AesCrypto> crypto) { _localCrypto = std::move(crypto); }

 private:
  QString _guid;
  std::optional<QString> _accountId;
  std::optional<AesCrypto> _localCrypto;
};

}  // namespace mervo
