/*
 * Loads, saves and deletes idea drafts, taking a fresh binding for each operation and creating the
 * table only once it proves missing. Loading and deleting recognise a missing table by the error
 * SQLite raises, while saving looks for it in the schema before writing. Loading lets other
 * database errors through to the caller; saving and deleting turn them into false. Listeners hear
 * of each completed load and of each draft written or deleted.
 */
#include "database/providers/trellan_db_provider.h"

#include "database/database_manager.h"
#include "database/store_hooks.h"
#include "functions/guid_functions.h"

namespace mervo::trellan {
namespace {

const Logger trellanDbProviderLogger("TrellanDbProvider");
const QString kTable = QStringLiteral("trellan_ideas");

// Held for a whole operation, so a save that waits for its write goes on with the instance and
// connection it began with, even if the current account changes meanwhile.
struct Binding {
  std::shared_ptr<AccountDatabaseInstance> instance;
  std::shared_ptr<SqliteDatabase> db;
};

// The current account's database instance and its open connection, taken anew for every
// operation. Throws DatabaseError.
Binding bind() {
  trellanDbProviderLogger.fine(QStringLiteral("initialize() called."));
  Binding binding;
  binding.instance = DatabaseManager::instance().databaseForCurrentAccount();
  binding.db = binding.instance->database();
  if (!binding.db) throw DatabaseError(QStringLiteral("No database!"));
  return binding;
}

// Goes by the text of SQLite's message, "no such table: ...", which names the cause more closely
// than the general error code does.
bool isMissingTable(const std::exception& error) {
  return QString::fromUtf8(error.what()).contains(QStringLiteral("no such table"));
}

bool tableExists(SqliteDatabase& db) {
  return !db.query(
                QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?"),
                {sqlText(kTable)})
              .empty();
}

QString errorText(const std::exception& error) {
  if (const auto* mervo = dynamic_cast<const MervoError*>(&error)) return mervo->message();
  return QString::fromUtf8(error.what());
}

}  // namespace

// Binds nothing, so the instance can be made and listened to before an account is open.
TrellanDbProvider::TrellanDbProvider() : ChangeNotifier(&trellanDbProviderLogger) {}

TrellanDbProvider& TrellanDbProvider::instance() {
  static TrellanDbProvider provider;
  return provider;
}

// Both statements do nothing when their object exists, so repeated calls are harmless. The unique
// index keeps a guid to one row. As failures are only logged, callers learn of them from their
// next query or write.
void TrellanDbProvider::ensureIdeasTableExists(SqliteDatabase& db) const {
  try {
    db.execute(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS trellan_ideas (guid TEXT, hash TEXT, data BLOB)"));
    db.execute(QStringLiteral(
        "CREATE UNIQUE INDEX IF NOT EXISTS trellan_ideas_index ON trellan_ideas(guid)"));
  } catch (const std::exception& e) {
    trellanDbProviderLogger.warning(QStringLiteral("_ensureIdeasTableExists: ") + errorText(e));
  }
}

QCoro::Task<std::optional<std::vector<IdeaPtr>>> TrellanDbProvider::loadIdeas() {
  const Binding binding = bind();
  const QString select = QStringLiteral("SELECT * FROM trellan_ideas");
  std::vector<SqlRow> rows;
  try {
    rows = binding.db->query(select);
  } catch (const SqliteError& e) {
    // Only a missing table is mended, and only once: if creating it failed, the second query
    // throws out of this method.
    if (!isMissingTable(e)) throw;
    ensureIdeasTableExists(*binding.db);
    rows = binding.db->query(select);
  }
  std::vector<IdeaPtr> ideas;
  for (const SqlRow& row : rows) {
    const auto json = binding.instance->decryptedDataMap(row);
    if (!json) continue;
    try {
      ideas.push_back(std::make_shared<const Idea>(Idea::fromJson(*json)));
    } catch (const MervoError& e) {
      // The guid, never the draft's content.
      trellanDbProviderLogger.severe(QStringLiteral("loadIdeas: Got ") + e.message() +
                                     QStringLiteral(" for rep = ") +
                                     row.text(u"guid").value_or(QString()));
    }
  }
  notifyListeners(QStringLiteral("Loaded %1 ideas").arg(ideas.size()), LogLevel::Info);
  // An empty table and one whose drafts were all unreadable look the same to the caller; listeners
  // have been told "Loaded 0 ideas" in both cases.
  if (ideas.empty()) co_return std::nullopt;
  co_return ideas;
}

QCoro::Task<bool> TrellanDbProvider::saveIdea(Idea idea) {
  const QString guid = idea.localGuid.isEmpty() ? ovNewGuid(GuidType::temp) : idea.localGuid;
  const QString json = toJsonText(idea.toJson());
  Binding binding;
  bool written = false;
  try {
    binding = bind();
    // insertOrUpdate reports a missing table only as false: look first.
    if (!tableExists(*binding.db)) ensureIdeasTableExists(*binding.db);
    auto writing = binding.instance->insertOrUpdate({{QStringLiteral("guid"), sqlText(guid)}}, guid,
                                                    kTable, json);
    written = co_await writing;
  } catch (const std::exception& e) {
    trellanDbProviderLogger.severe(QStringLiteral("saveIdea: ") + errorText(e));
    co_return false;
  }
  // The binding is complete here, since a failed bind has already returned false.
  if (!written) {
    try {
      // With the table in place the failure has another cause, which a second try would not mend.
      // Without it, creating it failed above or it went since the look, and one more try is made.
      if (tableExists(*binding.db)) {
        trellanDbProviderLogger.severe(QStringLiteral("saveIdea: the draft ") + guid +
                                       QStringLiteral(" was not written"));
        co_return false;
      }
      ensureIdeasTableExists(*binding.db);
      auto retry = binding.instance->insertOrUpdate({{QStringLiteral("guid"), sqlText(guid)}}, guid,
                                                    kTable, json);
      written = co_await retry;
      // Thrown to the handler just below, so that a retry that reports false and one that throws
      // are logged in one place.
      if (!written)
        throw DatabaseError(QStringLiteral("the draft ") + guid +
                            QStringLiteral(" was not written"));
    } catch (const std::exception& e) {
      trellanDbProviderLogger.severe(QStringLiteral("saveIdea retry: ") + errorText(e));
      co_return false;
    }
  }
  notifyListeners(QStringLiteral("Saved idea ") + guid, LogLevel::Info);
  co_return true;
}

QCoro::Task<bool> TrellanDbProvider::deleteIdea(QString guid) {
  if (guid.isEmpty()) co_return false;
  int deleted = 0;
  try {
    const Binding binding = bind();
    deleted = binding.db->update(QStringLiteral("DELETE FROM trellan_ideas WHERE guid = ?"),
                                 {sqlText(guid)});
  } catch (const std::exception& e) {
    // Without the table there is no draft to delete, so this is an ordinary false and not worth a
    // log entry.
    if (!isMissingTable(e))
      trellanDbProviderLogger.severe(QStringLiteral("deleteIdea: ") + errorText(e));
    co_return false;
  }
  // A guid that matched no row gives false and no notification.
  if (deleted > 0) notifyListeners(QStringLiteral("Deleted idea ") + guid, LogLevel::Info);
  co_return deleted > 0;
}

}  // namespace mervo::trellan
