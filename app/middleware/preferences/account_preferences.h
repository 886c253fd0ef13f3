// One account's settings document, kept encrypted in the row "AccountPrefs" of the account's
// database. The document is opaque here; the settings store defines it.
#pragma once

#include "database/database_instance.h"
#include "model/account_info.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace mervo {

class AccountPreferences {
 public:
  // True when the account's database instance was found (without forcing a new one).
  QCoro::Task<bool> initializeWithAccount(AccountInfo info);
  // The empty text without a database or without a document.
  QCoro::Task<QString> getString();
  QCoro::Task<bool> setString(QString document);

 private:
  std::shared_ptr<AccountDatabaseInstance> _database;
};

}  // namespace mervo
