/*
 * Reads and writes one account's settings text through the database instance that
 * initializeWithAccount must find first; before that, reads give an empty text and writes give
 * false.
 */
#include "middleware/preferences/account_preferences.h"

#include "database/database_manager.h"

namespace mervo {

QCoro::Task<bool> AccountPreferences::initializeWithAccount(AccountInfo info) {
  // A lookup that finds nothing also replaces an instance held from an earlier call.
  _database = co_await DatabaseManager::instance().databaseForAccount(std::move(info));
  co_return _database != nullptr;
}

QCoro::Task<QString> AccountPreferences::getString() {
  if (!_database) co_return QString();
  const QString key = QStringLiteral("AccountPrefs");
  const auto document = co_await _database->getAccountPreferencesForKey(key);
  co_return document.value_or(QString());
}

QCoro::Task<bool> AccountPreferences::setString(QString document) {
  if (!_database) co_return false;
  const bool stored = co_await _database->setAccountPreferences(std::move(document));
  co_return stored;
}

}  // namespace mervo
