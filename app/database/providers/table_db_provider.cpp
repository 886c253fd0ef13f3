/*
 * Binds a table provider to the current account's open database and keeps it registered with the
 * database manager for as long as it lives.
 */
#include "database/providers/table_db_provider.h"

#include "database/store_hooks.h"
#include "functions/clock.h"

namespace mervo {

TableDbProvider::TableDbProvider(QString name, const Logger* logger)
    : ChangeNotifier(logger), _logger(logger), _name(std::move(name)) {
  DatabaseManager::instance().registerProvider(this);
}

TableDbProvider::~TableDbProvider() {
  DatabaseManager::instance().unregisterProvider(this);
}

void TableDbProvider::initialize() {
  _logger->fine(QStringLiteral("initialize() called."));
  auto instance = DatabaseManager::instance().databaseForCurrentAccount();
  if (!instance->isOpen()) throw DatabaseError(QStringLiteral("No database!"));
  // Swapped only after the open check, so a failed switch leaves the earlier binding in place and
  // bound does not run.
  auto previous = std::exchange(_dbI, std::move(instance));
  bound(previous);
}

void TableDbProvider::bound(const std::shared_ptr<AccountDatabaseInstance>&) {}

std::shared_ptr<SqliteDatabase> TableDbProvider::database() const {
  return _dbI ? _dbI->database() : nullptr;
}

std::function<void(std::function<void()>)> TableDbProvider::undoKeeper() const {
  // The connection is looked up when an undo arrives, not when the keeper is made, so the keeper
  // follows an account switch. It holds a bare `this` and must not outlive the provider.
  return [this](std::function<void()> undo) {
    if (const auto db = database()) db->whenRolledBack(std::move(undo));
  };
}

qint64 TableDbProvider::nowMs() {
  // Whole milliseconds, the rest cut off: 1999 microseconds give 1.
  return Clock::instance().nowMicrosSinceEpoch() / 1000;
}

std::optional<QString> jsonGuid(const Json& record) {
  if (!record.is_object()) return std::nullopt;
  auto found = record.find("guid");
  if (found == record.end() || !found->is_string()) return std::nullopt;
  return jsonToText(found->get<std::string>());
}

}  // namespace mervo
