#include "database/sqlite.h"

#include "functions/private_files.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <system_error>

#include <sqlite3.h>

namespace mervo {
namespace {

QString sqliteMessage(sqlite3* db, int code) {
  if (db) return QString::fromUtf8(sqlite3_errmsg(db));
  return QString::fromUtf8(sqlite3_errstr(code));
}

// SQLite's own threshold for its automatic checkpoint.
constexpr int kCheckpointPages = 1000;
// A commit that added fewer pages than this to the log leaves the copy to a worker: the pages of
// many small commits before it, and the copy's two syncs, would hold the event loop for tens of
// milliseconds (a burst of messages crosses the mark every second or so).
constexpr int kOwnCheckpointPages = 256;
// A log that has grown this far (256 MB of 4 KB pages) is copied by the commit itself.
constexpr int kLogPagesBound = 65'536;
// Prepared statements kept per connection. Texts built from varying lists (IN (?, ?, ...)) come
// and go; the fixed texts of the providers are far fewer.
constexpr qsizetype kCachedStatements = 96;
// How long a statement of the read-write connection waits for a busy file.
constexpr int kBusyTimeoutMs = 5000;

// A passive checkpoint over a connection of its own: it waits for nobody and nobody waits for
// it. False when the connection could not be opened or the checkpoint failed other than busy.
bool checkpointOnOwnConnection(const QByteArray& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return false;
  }
  // Not the last connection (the owner waits for this one before closing), but never the one to
  // delete the log by name either.
  int persistLog = 1;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persistLog);
  sqlite3_busy_timeout(db, 1000);
  // A new connection learns that the file writes ahead only from its first read; until then a
  // checkpoint finds no log and does nothing, successfully.
  int rc = sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
  // Commits made during a pass are copied by the next one: a log copied to its end is left out
  // of reads and starts over at the next write. A reader that holds older pages stops the passes.
  int copied = -1;
  for (int pass = 0; rc == SQLITE_OK && pass < 8; ++pass) {
    int logPages = 0;
    int copiedPages = 0;
    rc = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, &logPages, &copiedPages);
    if (copiedPages >= logPages || copiedPages <= copied) break;
    copied = copiedPages;
  }
  sqlite3_close_v2(db);
  return rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}

// Calls the body set for the function, on SQLite's stack: nothing may be thrown through it.
void callFunction(sqlite3_context* context, int count, sqlite3_value** values);

void setResult(sqlite3_context* context, const SqlValue& value) {
  if (const auto* i = std::get_if<qint64>(&value)) {
    sqlite3_result_int64(context, *i);
  } else if (const auto* d = std::get_if<double>(&value)) {
    sqlite3_result_double(context, *d);
  } else if (const auto* t = std::get_if<QString>(&value)) {
    const QByteArray utf8 = t->toUtf8();
    sqlite3_result_text64(context, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                          SQLITE_UTF8);
  } else if (const auto* b = std::get_if<QByteArray>(&value)) {
    // A zero-length BLOB stays a BLOB, not NULL.
    if (b->isEmpty()) {
      sqlite3_result_zeroblob(context, 0);
    } else {
      sqlite3_result_blob64(context, b->constData(), sqlite3_uint64(b->size()), SQLITE_TRANSIENT);
    }
  } else {
    sqlite3_result_null(context);
  }
}

}  // namespace

bool SqliteArguments::isNull(int index) const {
  return sqlite3_value_type(_values[index]) == SQLITE_NULL;
}

QByteArrayView SqliteArguments::bytes(int index) const {
  sqlite3_value* value = _values[index];
  if (sqlite3_value_type(value) == SQLITE_NULL) return {};
  // The pointer first, then the size: SQLite's documented order for a stable pair.
  const void* data = sqlite3_value_type(value) == SQLITE_TEXT
                         ? static_cast<const void*>(sqlite3_value_text(value))
                         : sqlite3_value_blob(value);
  const int size = sqlite3_value_bytes(value);
  // A zero-length BLOB has no pointer; it is empty, not NULL.
  if (!data) return QByteArrayView("", 0);
  return QByteArrayView(static_cast<const char*>(data), size);
}

QString SqliteArguments::text(int index) const {
  return QString::fromUtf8(bytes(index));
}

namespace {

void callFunction(sqlite3_context* context, int count, sqlite3_value** values) {
  const auto* slot = static_cast<const SqliteFunctionSlot*>(sqlite3_user_data(context));
  if (!slot->body) {
    sqlite3_result_error(context, "function called outside its scope", -1);
    return;
  }
  try {
    setResult(context, slot->call(values, count));
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(context);
  } catch (const std::exception& error) {
    sqlite3_result_error(context, error.what(), -1);
  } catch (...) {
    sqlite3_result_error(context, "function failed", -1);
  }
}

}  // namespace

SqliteFunctionScope SqliteDatabase::function(const QString& name, int arity,
                                             SqliteFunctionBody body) {
  const QString key = name + QLatin1Char('/') + QString::number(arity);
  std::shared_ptr<SqliteFunctionSlot>& slot = _functions[key];
  if (!slot) {
    auto made = std::make_shared<SqliteFunctionSlot>();
    const QByteArray utf8 = name.toUtf8();
    const int rc = sqlite3_create_function_v2(handle(), utf8.constData(), arity, SQLITE_UTF8,
                                              made.get(), &callFunction, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      _functions.remove(key);
      fail(rc, name);
    }
    slot = std::move(made);
  } else if (slot->body) {
    throw SqliteError(QStringLiteral("function ") + name + QStringLiteral(" is in use"), -1);
  }
  slot->body = std::move(body);
  return SqliteFunctionScope(slot);
}

SqliteFunctionScope::~SqliteFunctionScope() {
  if (_slot) _slot->body = nullptr;
}

void SqlRow::set(const QString& name, SqlValue value) {
  for (auto& [column, existing] : _columns) {
    if (column == name) {
      existing = std::move(value);
      return;
    }
  }
  _columns.emplace_back(name, std::move(value));
}

const SqlValue* SqlRow::find(QStringView name) const {
  for (const auto& [column, value] : _columns) {
    if (column == name) return &value;
  }
  return nullptr;
}

std::optional<qint64> SqlRow::integer(QStringView name) const {
  const SqlValue* value = find(name);
  if (!value || !std::holds_alternative<qint64>(*value)) return std::nullopt;
  return std::get<qint64>(*value);
}

std::optional<QString> SqlRow::text(QStringView name) const {
  const SqlValue* value = find(name);
  if (!value || !std::holds_alternative<QString>(*value)) return std::nullopt;
  return std::get<QString>(*value);
}

std::optional<QByteArray> SqlRow::blob(QStringView name) const {
  const SqlValue* value = find(name);
  if (!value || !std::holds_alternative<QByteArray>(*value)) return std::nullopt;
  return std::get<QByteArray>(*value);
}

QString quoteIdentifier(QStringView name) {
  QString out;
  out.reserve(name.size() + 2);
  out += QLatin1Char('"');
  for (QChar c : name) {
    if (c == QLatin1Char('"')) out += QLatin1Char('"');
    out += c;
  }
  out += QLatin1Char('"');
  return out;
}

// --- SqliteStatement ---

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : _database(other._database),
      _statement(std::exchange(other._statement, nullptr)),
      _sql(std::move(other._sql)),
      _names(std::move(other._names)),
      _namesDistinct(other._namesDistinct) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
  if (this != &other) {
    if (_statement) sqlite3_finalize(_statement);
    _database = other._database;
    _statement = std::exchange(other._statement, nullptr);
    _sql = std::move(other._sql);
    _names = std::move(other._names);
    _namesDistinct = other._namesDistinct;
  }
  return *this;
}

SqliteStatement::~SqliteStatement() {
  if (_statement) sqlite3_finalize(_statement);
}

void SqliteStatement::fail(int code) const {
  _database->fail(code, _sql);
}

void SqliteStatement::bindAll(const SqlParams& params) {
  if (int(params.size()) != sqlite3_bind_parameter_count(_statement)) {
    throw SqliteError(QStringLiteral("%1 values for %2 parameters in %3")
                          .arg(params.size())
                          .arg(sqlite3_bind_parameter_count(_statement))
                          .arg(_sql),
                      -1);
  }
  for (std::size_t i = 0; i < params.size(); ++i) bind(int(i) + 1, params[i]);
}

void SqliteStatement::bind(int index, const SqlValue& value) {
  int rc = SQLITE_OK;
  if (std::holds_alternative<std::monostate>(value)) {
    rc = sqlite3_bind_null(_statement, index);
  } else if (const auto* i = std::get_if<qint64>(&value)) {
    rc = sqlite3_bind_int64(_statement, index, *i);
  } else if (const auto* d = std::get_if<double>(&value)) {
    rc = sqlite3_bind_double(_statement, index, *d);
  } else if (const auto* t = std::get_if<QString>(&value)) {
    const QByteArray utf8 = t->toUtf8();
    rc = sqlite3_bind_text64(_statement, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                             SQLITE_TRANSIENT, SQLITE_UTF8);
  } else if (const auto* b = std::get_if<QByteArray>(&value)) {
    // A zero-length BLOB stays a BLOB, not NULL.
    rc = b->isEmpty() ? sqlite3_bind_zeroblob(_statement, index, 0)
                      : sqlite3_bind_blob64(_statement, index, b->constData(),
                                            sqlite3_uint64(b->size()), SQLITE_TRANSIENT);
  }
  if (rc != SQLITE_OK) fail(rc);
}

bool SqliteStatement::step() {
  const int rc = sqlite3_step(_statement);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(rc);
}

void SqliteStatement::reset() {
  sqlite3_reset(_statement);
  sqlite3_clear_bindings(_statement);
}

int SqliteStatement::columnCount() const {
  return sqlite3_column_count(_statement);
}

QString SqliteStatement::columnName(int index) const {
  return QString::fromUtf8(sqlite3_column_name(_statement, index));
}

int SqliteStatement::columnType(int index) const {
  return sqlite3_column_type(_statement, index);
}

QByteArrayView SqliteStatement::columnTextView(int index) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(_statement, index));
  return text ? QByteArrayView(text, sqlite3_column_bytes(_statement, index)) : QByteArrayView();
}

QByteArray SqliteStatement::columnTextBytes(int index) const {
  const QByteArrayView text = columnTextView(index);
  return text.isNull() ? QByteArray() : text.toByteArray();
}

QString SqliteStatement::columnText(int index) const {
  const QByteArrayView text = columnTextView(index);
  return text.isNull() ? QString() : QString::fromUtf8(text);
}

QByteArray SqliteStatement::columnBlob(int index) const {
  const void* data = sqlite3_column_blob(_statement, index);
  const int size = sqlite3_column_bytes(_statement, index);
  return data ? QByteArray(static_cast<const char*>(data), size) : QByteArray();
}

qint64 SqliteStatement::columnInt(int index) const {
  return sqlite3_column_int64(_statement, index);
}

double SqliteStatement::columnDouble(int index) const {
  return sqlite3_column_double(_statement, index);
}

SqlValue SqliteStatement::columnValue(int index) const {
  switch (columnType(index)) {
    case SQLITE_INTEGER:
      return columnInt(index);
    case SQLITE_FLOAT:
      return columnDouble(index);
    case SQLITE_TEXT:
      return columnText(index);
    case SQLITE_BLOB:
      return columnBlob(index);
    default:
      return SqlValue{};
  }
}

SqlRow SqliteStatement::row() const {
  const int count = columnCount();
  if (_names.size() != std::size_t(count)) {
    _names.clear();
    for (int i = 0; i < count; ++i) _names.push_back(columnName(i));
    _namesDistinct =
        std::size_t(QSet<QString>(_names.begin(), _names.end()).size()) == _names.size();
  }
  // A repeated name keeps its first place and the last value, as set() does.
  if (!_namesDistinct) {
    SqlRow out;
    for (int i = 0; i < count; ++i) out.set(_names[std::size_t(i)], columnValue(i));
    return out;
  }
  std::vector<std::pair<QString, SqlValue>> columns;
  columns.reserve(std::size_t(count));
  for (int i = 0; i < count; ++i) columns.emplace_back(_names[std::size_t(i)], columnValue(i));
  return SqlRow(std::move(columns));
}

// --- SqliteDatabase ---

namespace {
// Throws SqliteError.
sqlite3* openSqliteHandle(const QString& path, int flags) {
  sqlite3* db = nullptr;
  const QByteArray utf8 = path.toUtf8();
  const int rc = sqlite3_open_v2(utf8.constData(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    const QString message = sqliteMessage(db, rc);
    sqlite3_close_v2(db);
    throw SqliteError(QStringLiteral("open failed: ") + message, rc);
  }
  sqlite3_extended_result_codes(db, 1);
  // A write-ahead log and its index stay beside the file when the connection closes, emptied:
  // a closing connection would otherwise delete them by name, and so the log of a file put in
  // the same place meanwhile. Whoever moves or deletes the file takes them along.
  int persistLog = 1;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persistLog);
  return db;
}
}  // namespace

std::shared_ptr<SqliteDatabase> SqliteDatabase::open(const QString& path) {
  // SQLite makes a new file 0644 less the mask, and its journals with the mode of the file: an
  // empty file made 0600 beforehand is a new database that only the user can read.
  if (!path.isEmpty() && path != QLatin1String(":memory:") &&
      !path.startsWith(QLatin1String("file:")) && !QFileInfo::exists(path)) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnlyFile)) file.close();
  }
  sqlite3* db = openSqliteHandle(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // Prepared statements re-parse the schema after a DROP/CREATE; a busy file waits a little.
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  auto database = std::shared_ptr<SqliteDatabase>(new SqliteDatabase(path, db));
  // In place of SQLite's automatic checkpoint, which it does as well (see waitForCheckpoint).
  sqlite3_wal_hook(db, &SqliteDatabase::onLogCommit, database.get());
  // The log is cut back to nothing at each restart and at the close, not left at its largest.
  database->query(QStringLiteral("PRAGMA journal_size_limit = 0"));
  return database;
}

std::shared_ptr<SqliteDatabase> SqliteDatabase::openForReading(const QString& path) {
  sqlite3* db = openSqliteHandle(path, SQLITE_OPEN_READONLY);
  sqlite3_busy_timeout(db, 1000);
  return std::shared_ptr<SqliteDatabase>(new SqliteDatabase(path, db));
}

SqliteDatabase::~SqliteDatabase() {
  close();
}

void SqliteDatabase::close() {
  // The files may be moved or deleted right after: no connection of ours may hold them.
  waitForCheckpoint();
  // A statement left unfinalised would keep the connection, and so the file, open.
  finalizeCached();
  if (_db) {
    sqlite3_close_v2(_db);
    _db = nullptr;
  }
}

void SqliteDatabase::waitForCheckpoint() {
  if (_checkpointer.joinable()) _checkpointer.join();
}

int SqliteDatabase::onLogCommit(void* self, sqlite3* db, const char* schema, int pages) {
  auto* database = static_cast<SqliteDatabase*>(self);
  // A log shorter than before started over after a copy.
  const int added = pages >= database->_logPages ? pages - database->_logPages : pages;
  database->_logPages = pages;
  if (pages < kCheckpointPages || database->_checkpointRunning) return SQLITE_OK;
  const bool inWorker = database->_checkpointInWorker || added < kOwnCheckpointPages;
  if (inWorker && pages < kLogPagesBound && database->checkpointInWorker()) return SQLITE_OK;
  // As SQLite's automatic checkpoint does.
  database->waitForCheckpoint();
  ++database->_inlineCheckpoints;
  sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  return SQLITE_OK;
}

bool SqliteDatabase::checkpointInWorker() {
  if (_workerFailed || _path.isEmpty() || _path == QLatin1String(":memory:") ||
      _path.startsWith(QLatin1String("file:"))) {
    return false;
  }
  waitForCheckpoint();
  _checkpointRunning = true;
  try {
    _checkpointer = std::thread([this, path = _path.toUtf8()] {
      if (checkpointOnOwnConnection(path)) {
        ++_backgroundCheckpoints;
      } else {
        _workerFailed = true;
      }
      _checkpointRunning = false;
    });
  } catch (const std::system_error&) {
    _checkpointRunning = false;
    return false;
  }
  return true;
}

bool SqliteDatabase::truncateLog(std::chrono::milliseconds bound) {
  if (!_db || inTransaction()) return false;
  waitForCheckpoint();
  sqlite3_busy_timeout(_db, int(bound.count()));
  const int rc =
      sqlite3_wal_checkpoint_v2(_db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  sqlite3_busy_timeout(_db, kBusyTimeoutMs);
  if (rc == SQLITE_OK) _logPages = 0;
  return rc == SQLITE_OK;
}

sqlite3* SqliteDatabase::handle() const {
  if (!_db) throw SqliteError(QStringLiteral("database is closed: ") + _path, -1);
  return _db;
}

void SqliteDatabase::fail(int code, const QString& sql) const {
  QString message = sqliteMessage(_db, code);
  if (!sql.isEmpty()) message += QStringLiteral(", sql '") + sql + QLatin1Char('\'');
  throw SqliteError(message, code);
}

SqliteStatement SqliteDatabase::prepare(const QString& sql) {
  sqlite3* db = handle();
  const QByteArray utf8 = sql.toUtf8();
  sqlite3_stmt* statement = nullptr;
  const int rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &statement, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(statement);
    fail(rc, sql);
  }
  if (!statement) throw SqliteError(QStringLiteral("empty statement"), -1);
  return SqliteStatement(this, statement, sql);
}

SqliteStatement SqliteDatabase::takeStatement(const QString& sql) {
  handle();
  const auto kept = _cached.find(sql);
  if (kept == _cached.end()) return prepare(sql);
  sqlite3_stmt* statement = kept->statement;
  _cached.erase(kept);
  return SqliteStatement(this, statement, sql);
}

void SqliteDatabase::keepStatement(SqliteStatement&& statement) {
  if (!_db || !statement._statement) return;
  // A statement stepped to its end holds no lock; a reset one reads afresh at its next step.
  sqlite3_reset(statement._statement);
  sqlite3_clear_bindings(statement._statement);
  const auto kept = _cached.constFind(statement._sql);
  if (kept != _cached.constEnd()) return;  // a nested run's copy is kept already
  if (_cached.size() >= kCachedStatements) {
    auto oldest = _cached.begin();
    for (auto it = _cached.begin(); it != _cached.end(); ++it) {
      if (it->lastUse < oldest->lastUse) oldest = it;
    }
    sqlite3_finalize(oldest->statement);
    _cached.erase(oldest);
  }
  _cached.insert(statement._sql, Kept{std::exchange(statement._statement, nullptr), ++_uses});
}

void SqliteDatabase::finalizeCached() {
  for (const Kept& kept : std::as_const(_cached)) sqlite3_finalize(kept.statement);
  _cached.clear();
}

// A statement of the cache for one run: kept again when the run ends normally; finalised when it
// threw (its state is then not known).
class CachedStatement {
 public:
  CachedStatement(SqliteDatabase& database, const QString& sql)
      : _database(database), statement(database.takeStatement(sql)) {}
  void done() { _database.keepStatement(std::move(statement)); }

 private:
  SqliteDatabase& _database;

 public:
  SqliteStatement statement;
};

void SqliteDatabase::execute(const QString& sql, const SqlParams& params) {
  if (params.empty()) {
    char* error = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_exec(handle(), utf8.constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
      const QString message = error ? QString::fromUtf8(error) : sqliteMessage(_db, rc);
      sqlite3_free(error);
      throw SqliteError(message + QStringLiteral(", sql '") + sql + QLatin1Char('\''), rc);
    }
    return;
  }
  CachedStatement run(*this, sql);
  run.statement.bindAll(params);
  while (run.statement.step()) {
  }
  run.done();
}

std::vector<SqlRow> SqliteDatabase::query(const QString& sql, const SqlParams& params) {
  CachedStatement run(*this, sql);
  run.statement.bindAll(params);
  std::vector<SqlRow> rows;
  while (run.statement.step()) rows.push_back(run.statement.row());
  run.done();
  return rows;
}

qint64 SqliteDatabase::insert(const QString& sql, const SqlParams& params) {
  CachedStatement run(*this, sql);
  run.statement.bindAll(params);
  while (run.statement.step()) {
  }
  const qint64 id = sqlite3_changes(handle()) > 0 ? sqlite3_last_insert_rowid(handle()) : 0;
  run.done();
  return id;
}

int SqliteDatabase::update(const QString& sql, const SqlParams& params) {
  CachedStatement run(*this, sql);
  run.statement.bindAll(params);
  while (run.statement.step()) {
  }
  const int changed = sqlite3_changes(handle());
  run.done();
  return changed;
}

int SqliteDatabase::userVersion() {
  SqliteStatement statement = prepare(QStringLiteral("PRAGMA user_version"));
  return statement.step() ? int(statement.columnInt(0)) : 0;
}

void SqliteDatabase::setUserVersion(int version) {
  // PRAGMA takes no parameters; the value is our own integer.
  execute(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

bool SqliteDatabase::inTransaction() const {
  return _db && sqlite3_get_autocommit(_db) == 0;
}

void SqliteDatabase::whenRolledBack(std::function<void()> undo) {
  if (_actionsOpen && inTransaction()) _rollbackActions.push_back(std::move(undo));
}

// --- SqliteTransaction ---

SqliteTransaction::SqliteTransaction(SqliteDatabase& database, bool immediate)
    : _database(database) {
  _database.execute(immediate ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
  _database._rollbackActions.clear();
  _database._actionsOpen = true;
}

SqliteTransaction::~SqliteTransaction() {
  if (_done) return;
  if (_database.isOpen()) {
    try {
      if (_database.inTransaction()) _database.execute(QStringLiteral("ROLLBACK"));
    } catch (...) {
      // Nothing more can be done; the connection reports the state on its next use.
    }
  }
  // A failed COMMIT may have rolled back by itself: either way nothing of it is on disk.
  _database._actionsOpen = false;
  auto undo = std::exchange(_database._rollbackActions, {});
  for (auto& action : undo) {
    try {
      action();
    } catch (...) {
      // An undo that fails leaves its object as it was; the others still run.
    }
  }
}

void SqliteTransaction::commit() {
  _database.execute(QStringLiteral("COMMIT"));
  _done = true;
  _database._actionsOpen = false;
  _database._rollbackActions.clear();
}

// --- SqliteFullSync ---

SqliteFullSync::SqliteFullSync(SqliteDatabase& database)
    : _database(database),
      _previous(database.query(QStringLiteral("PRAGMA synchronous"))
                    .front()
                    .integer(u"synchronous")
                    .value_or(2)) {
  _database.execute(QStringLiteral("PRAGMA synchronous = FULL"));
}

SqliteFullSync::~SqliteFullSync() {
  if (!_database.isOpen()) return;
  try {
    // PRAGMA takes no parameters; the value is SQLite's own integer.
    _database.execute(QStringLiteral("PRAGMA synchronous = %1").arg(_previous));
  } catch (...) {
    // Inside a transaction opened meanwhile: the stricter setting stays, which loses nothing.
  }
}

// --- helpers ---

QString insertStatement(QStringView table, const SqlRow& columns) {
  QString names;
  QString marks;
  for (const auto& [name, value] : columns) {
    if (!names.isEmpty()) {
      names += QStringLiteral(", ");
      marks += QStringLiteral(", ");
    }
    names += quoteIdentifier(name);
    marks += QLatin1Char('?');
  }
  return QStringLiteral("INSERT INTO ") + quoteIdentifier(table) + QStringLiteral(" (") + names +
         QStringLiteral(") VALUES (") + marks + QLatin1Char(')');
}

SqlParams valuesOf(const SqlRow& columns) {
  SqlParams params;
  params.reserve(columns.size());
  for (const auto& [name, value] : columns) params.push_back(value);
  return params;
}

QString sqlValueShape(const SqlValue& value) {
  if (std::holds_alternative<std::monostate>(value)) return QStringLiteral("NULL");
  if (std::holds_alternative<qint64>(value)) return QStringLiteral("INTEGER");
  if (std::holds_alternative<double>(value)) return QStringLiteral("REAL");
  if (const auto* t = std::get_if<QString>(&value)) {
    return QStringLiteral("TEXT(%1)").arg(t->size());
  }
  return QStringLiteral("BLOB(%1)").arg(std::get<QByteArray>(value).size());
}

}  // namespace mervo
