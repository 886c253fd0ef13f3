// The common part of the table providers: the binding to the current account's database,
// which an account switch runs again, and the registration with DatabaseManager.
#pragma once

#include "database/database_manager.h"
#include "functions/change_notifier.h"
#include "functions/json.h"

#include <QString>

#include <functional>
#include <memory>

namespace mervo {

class TableDbProvider : public ChangeNotifier, public DatabaseProvider {
 public:
  ~TableDbProvider() override;

  QString providerName() const override { return _name; }
  // Logs "initialize() called.", binds to the current account's database; throws
  // DatabaseError when there is no current account or database, or it is not open.
  void initialize() override;

  const std::shared_ptr<AccountDatabaseInstance>& databaseInstance() const { return _dbI; }

 protected:
  TableDbProvider(QString name, const Logger* logger);

  // Runs after each binding; `previous` is the instance bound before (null the first time).
  virtual void bound(const std::shared_ptr<AccountDatabaseInstance>& previous);
  // The open connection of the bound instance for this call; null when it is closed.
  std::shared_ptr<SqliteDatabase> database() const;
  // For the cache: the undo of a save is kept by the transaction that holds its write, if any.
  std::function<void(std::function<void()>)> undoKeeper() const;
  static qint64 nowMs();

  std::shared_ptr<AccountDatabaseInstance> _dbI;
  const Logger* _logger;

 private:
  QString _name;
};

// The record's "guid" text, else nothing.
std::optional<QString> jsonGuid(const Json& record);

}  // namespace mervo
