// A thin RAII layer over the SQLite 3 C API. Every value reaches SQL as a bound parameter;
// identifiers that are not literals of our own code go through quoteIdentifier.
#pragma once

#include "functions/errors.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <QHash>

#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace mervo {

class SqliteError : public MervoError {
 public:
  SqliteError(QString message, int code) : MervoError(std::move(message)), _code(code) {}
  // The SQLite result code (SQLITE_ERROR, SQLITE_CONSTRAINT, ...); -1 for errors of this layer.
  int code() const noexcept { return _code; }

 private:
  int _code;
};

// One SQLite value by storage class: NULL, INTEGER, REAL, TEXT, BLOB.
using SqlValue = std::variant<std::monostate, qint64, double, QString, QByteArray>;

inline bool isSqlNull(const SqlValue& value) {
  return std::holds_alternative<std::monostate>(value);
}
inline SqlValue sqlNull() {
  return SqlValue{};
}
inline SqlValue sqlInt(qint64 value) {
  return SqlValue{value};
}
inline SqlValue sqlBool(bool value) {
  return SqlValue{qint64(value ? 1 : 0)};
}
inline SqlValue sqlText(const QString& value) {
  return SqlValue{value};
}
inline SqlValue sqlBlob(const QByteArray& value) {
  return SqlValue{value};
}

// Named values in order: the columns of a row, or the index columns a writer gives.
class SqlRow {
 public:
  SqlRow() = default;
  SqlRow(std::initializer_list<std::pair<QString, SqlValue>> columns) : _columns(columns) {}
  // Columns of distinct names, taken as they are.
  explicit SqlRow(std::vector<std::pair<QString, SqlValue>> columns)
      : _columns(std::move(columns)) {}

  // Replaces the value of an existing name in its place, else appends.
  void set(const QString& name, SqlValue value);
  // nullptr when the row has no such column (exact name).
  const SqlValue* find(QStringView name) const;
  bool contains(QStringView name) const { return find(name) != nullptr; }

  // The value as the given type; nothing when missing, NULL or of another storage class.
  std::optional<qint64> integer(QStringView name) const;
  std::optional<QString> text(QStringView name) const;
  std::optional<QByteArray> blob(QStringView name) const;

  std::size_t size() const { return _columns.size(); }
  bool empty() const { return _columns.empty(); }
  const std::vector<std::pair<QString, SqlValue>>& columns() const { return _columns; }
  auto begin() const { return _columns.begin(); }
  auto end() const { return _columns.end(); }

 private:
  std::vector<std::pair<QString, SqlValue>> _columns;
};

using SqlParams = std::vector<SqlValue>;

// "name" with embedded quotes doubled.
QString quoteIdentifier(QStringView name);

class SqliteDatabase;
class SqliteFunctionScope;

// The arguments of one call of a SQL function of ours, as SQLite holds them: valid during the
// call only.
class SqliteArguments {
 public:
  int count() const { return _count; }
  bool isNull(int index) const;
  // A TEXT or BLOB argument's bytes (TEXT as UTF-8); a null view for NULL.
  QByteArrayView bytes(int index) const;
  QString text(int index) const;

 private:
  friend struct SqliteFunctionSlot;
  SqliteArguments(sqlite3_value** values, int count) : _values(values), _count(count) {}
  sqlite3_value** _values;
  int _count;
};

// A SQL function's body: its result from its arguments. An exception fails the statement.
using SqliteFunctionBody = std::function<SqlValue(const SqliteArguments&)>;

// What SQLite calls for one function name; see SqliteDatabase::function.
struct SqliteFunctionSlot {
  SqliteFunctionBody body;
  SqlValue call(sqlite3_value** values, int count) const {
    return body(SqliteArguments(values, count));
  }
};

// One prepared statement; finalised on destruction. Valid only while its database is open.
class SqliteStatement {
 public:
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&& other) noexcept;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;
  ~SqliteStatement();

  // Binds parameters 1..n in order (after a reset).
  void bindAll(const SqlParams& params);
  void bind(int index, const SqlValue& value);
  // True while a row is available.
  bool step();
  void reset();

  int columnCount() const;
  QString columnName(int index) const;
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL of the current row.
  int columnType(int index) const;
  SqlValue columnValue(int index) const;
  // TEXT as the raw bytes SQLite holds (not necessarily valid UTF-8).
  QByteArray columnTextBytes(int index) const;
  // TEXT decoded from UTF-8 straight from SQLite's buffer (no intermediate copy).
  QString columnText(int index) const;
  // TEXT as SQLite's own bytes: valid until the next step, reset or column call on the column.
  QByteArrayView columnTextView(int index) const;
  QByteArray columnBlob(int index) const;
  qint64 columnInt(int index) const;
  double columnDouble(int index) const;
  SqlRow row() const;

 private:
  friend class SqliteDatabase;
  SqliteStatement(SqliteDatabase* database, sqlite3_stmt* statement, QString sql)
      : _database(database), _statement(statement), _sql(std::move(sql)) {}
  [[noreturn]] void fail(int code) const;

  SqliteDatabase* _database;
  sqlite3_stmt* _statement;
  QString _sql;
  // The result's column names, read once for all rows; empty until the first row().
  mutable std::vector<QString> _names;
  mutable bool _namesDistinct = true;
};

// One connection. Shared by identity (see DatabaseFactory); close() ends it for every holder,
// whose later calls then fail with SqliteError instead of touching a freed handle.
class SqliteDatabase : public std::enable_shared_from_this<SqliteDatabase> {
 public:
  // Opens read-write, creating the file when missing. Throws SqliteError.
  static std::shared_ptr<SqliteDatabase> open(const QString& path);
  // A reading connection of its own to an existing file, for a worker thread. Throws SqliteError.
  static std::shared_ptr<SqliteDatabase> openForReading(const QString& path);
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  const QString& path() const { return _path; }
  bool isOpen() const { return _db != nullptr; }
  void close();

  SqliteStatement prepare(const QString& sql);
  // Runs one statement (or, without parameters, several separated by ";").
  void execute(const QString& sql, const SqlParams& params = {});
  std::vector<SqlRow> query(const QString& sql, const SqlParams& params = {});
  // The new row id.
  qint64 insert(const QString& sql, const SqlParams& params = {});
  // The number of rows changed.
  int update(const QString& sql, const SqlParams& params = {});

  int userVersion();
  void setUserVersion(int version);
  bool inTransaction() const;
  // For a write that the open SqliteTransaction holds: `undo` runs when that transaction is
  // rolled back or its commit fails, and is dropped when it commits. Outside one, nothing.
  void whenRolledBack(std::function<void()> undo);

  // In write-ahead-log mode a commit that leaves the log at 1,000 pages or more copies them back
  // into the file (SQLite's automatic checkpoint); within a SqliteCheckpointInWorker, or when the
  // commit itself added only a few of those pages, the copy runs on a connection of its own in a
  // worker, and commits meanwhile copy nothing. Returns when no such copy runs; close() waits as
  // well.
  void waitForCheckpoint();
  // Copies the whole log into the file and cuts it to nothing, waiting at most `bound` for other
  // connections' reads and writes. For the process's end: the next open then reads no log (a log
  // left behind is read whole by the first connection that opens the file). False when the log
  // stays, the file unchanged but for what was copied.
  bool truncateLog(std::chrono::milliseconds bound);
  // Checkpoints that ran in a worker, and on the committing connection; for tests.
  int backgroundCheckpointsForTests() const { return _backgroundCheckpoints; }
  int inlineCheckpointsForTests() const { return _inlineCheckpoints; }

  // `name` with `arity` arguments runs `body` in the statements stepped while the returned scope
  // lives; outside it the function raises an error. Not deterministic to SQLite, so it is called
  // once for each row a statement evaluates it on. Throws SqliteError when the name is in use.
  [[nodiscard]] SqliteFunctionScope function(const QString& name, int arity,
                                             SqliteFunctionBody body);

  // Raw handle for the wrapper's own use within one call; never keep it.
  sqlite3* handle() const;

  // Statements of execute/query/insert/update kept prepared for their next run; for tests.
  int cachedStatementsForTests() const { return int(_cached.size()); }

 private:
  explicit SqliteDatabase(QString path, sqlite3* db) : _path(std::move(path)), _db(db) {}
  friend class SqliteStatement;
  friend class CachedStatement;
  [[noreturn]] void fail(int code, const QString& sql) const;
  // The statement kept for `sql` (taken out while it runs, so that a nested run of the same text
  // prepares its own), else a new one.
  SqliteStatement takeStatement(const QString& sql);
  // Reset and kept for the next run of its text; finalised when the cache is full.
  void keepStatement(SqliteStatement&& statement);
  void finalizeCached();
  static int onLogCommit(void* self, sqlite3* db, const char* schema, int pages);
  // False when the checkpoint could not be left to a worker.
  bool checkpointInWorker();

  QString _path;
  sqlite3* _db;
  struct Kept {
    sqlite3_stmt* statement = nullptr;
    quint64 lastUse = 0;
  };
  QHash<QString, Kept> _cached;
  quint64 _uses = 0;
  std::thread _checkpointer;
  std::atomic_bool _checkpointRunning{false};
  // The worker's connection could not be opened or checkpoint: commits checkpoint themselves.
  std::atomic_bool _workerFailed{false};
  std::atomic_int _backgroundCheckpoints{0};
  int _inlineCheckpoints = 0;
  bool _checkpointInWorker = false;
  // The log's length after the last commit, to tell what a commit added.
  int _logPages = 0;
  friend class SqliteCheckpointInWorker;
  std::vector<std::function<void()>> _rollbackActions;
  bool _actionsOpen = false;
  friend class SqliteTransaction;
  // Registered once per name and arity for the connection's life; the body is set per scope.
  QHash<QString, std::shared_ptr<SqliteFunctionSlot>> _functions;
  friend class SqliteFunctionScope;
};

// See SqliteDatabase::function.
class SqliteFunctionScope {
 public:
  ~SqliteFunctionScope();
  SqliteFunctionScope(SqliteFunctionScope&& other) noexcept : _slot(std::move(other._slot)) {}
  SqliteFunctionScope(const SqliteFunctionScope&) = delete;
  SqliteFunctionScope& operator=(const SqliteFunctionScope&) = delete;
  SqliteFunctionScope& operator=(SqliteFunctionScope&&) = delete;

 private:
  friend class SqliteDatabase;
  explicit SqliteFunctionScope(std::shared_ptr<SqliteFunctionSlot> slot) : _slot(std::move(slot)) {}
  std::shared_ptr<SqliteFunctionSlot> _slot;
};

// For one large write on the event loop: its commit leaves the copy of its pages from the log
// into the file to a worker (see waitForCheckpoint). Not for a stream of commits: while the copy
// runs the log cannot start over.
class SqliteCheckpointInWorker {
 public:
  explicit SqliteCheckpointInWorker(SqliteDatabase& database) : _database(database) {
    _database._checkpointInWorker = true;
  }
  ~SqliteCheckpointInWorker() { _database._checkpointInWorker = false; }
  SqliteCheckpointInWorker(const SqliteCheckpointInWorker&) = delete;
  SqliteCheckpointInWorker& operator=(const SqliteCheckpointInWorker&) = delete;

 private:
  SqliteDatabase& _database;
};

// BEGIN on construction; ROLLBACK on destruction unless commit() ran.
class SqliteTransaction {
 public:
  explicit SqliteTransaction(SqliteDatabase& database, bool immediate = false);
  ~SqliteTransaction();
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;
  void commit();

 private:
  SqliteDatabase& _database;
  bool _done = false;
};

// Commits made while it lives sync the file (synchronous FULL); the connection's own setting
// comes back at its end. Made and ended outside a transaction: SQLite refuses the change
// inside one.
class SqliteFullSync {
 public:
  explicit SqliteFullSync(SqliteDatabase& database);
  ~SqliteFullSync();
  SqliteFullSync(const SqliteFullSync&) = delete;
  SqliteFullSync& operator=(const SqliteFullSync&) = delete;

 private:
  SqliteDatabase& _database;
  qint64 _previous;
};

// The INSERT for the given columns, values as parameters in the same order.
QString insertStatement(QStringView table, const SqlRow& columns);
SqlParams valuesOf(const SqlRow& columns);

// The text of a value for logs that must not show content: its storage class and size.
QString sqlValueShape(const SqlValue& value);

}  // namespace mervo
