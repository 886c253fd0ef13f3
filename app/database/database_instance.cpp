#include "database/database_instance.h"

#include "database/database_factory.h"
#include "database/database_schema.h"
#include "database/rows_read_ahead.h"
#include "database/store_hooks.h"
#include "database/store_paths.h"
#include "database/store_write_faults.h"
#include "database/tables_document.h"
#include "functions/async.h"
#include "functions/functions.h"
#include "functions/logger.h"
#include "model/orvobject.h"
#include "security/crypto_error.h"
#include "security/crypto_internal.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cstring>

namespace mervo {
namespace {

const Logger databaseInstanceLogger(QStringLiteral("DatabaseInstance"));

constexpr char kAccountPrefs[] = "AccountPrefs";

QString databaseInstanceBoolText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

DatabaseOpenOptions accountDatabaseOptions() {
  DatabaseOpenOptions options;
  options.version = kDatabaseVersion;
  options.onCreate = [](SqliteDatabase& db, int) { createAllTables(db); };
  options.onUpgrade = [](SqliteDatabase& db, int oldVersion, int newVersion) {
    upgradeDatabase(db, oldVersion, newVersion);
  };
  options.onOpen = [](SqliteDatabase& db) {
    // No map of the file: every page a read touched stayed in the process's memory as long as
    // the file was open (a long chat's open and scroll put 100-165 MB of it there, fault-around
    // included), while a chat's rows come from their index alone and a read through SQLite's
    // own cache costs little more.
    db.query(QStringLiteral("PRAGMA mmap_size = 0"));
    // A commit appends to the write-ahead log and syncs nothing: about 0.2 ms instead of the
    // rollback journal's several syncs. A crash of the program loses nothing committed; a power
    // loss may take back the last commits, so a commit that the server hears of syncs first
    // (SqliteFullSync). The -wal and -shm files go wherever the file goes.
    db.query(QStringLiteral("PRAGMA journal_mode = WAL"));
    db.execute(QStringLiteral("PRAGMA synchronous = NORMAL"));
    // Files written before the added indexes get them here, once.
    createAddedIndices(db);
  };
  options.singleInstance = true;
  return options;
}

// For log lines that must not show the row: its GUID, else the size of the text.
QString rowLabel(const SqlRow& row, const QString& text) {
  if (const auto guid = row.text(u"guid")) return *guid;
  return QStringLiteral("<%1 characters>").arg(text.size());
}

}  // namespace

DatabaseInstance::DatabaseInstance(AccountInfo accountInfo)
    : ChangeNotifier(&databaseInstanceLogger), _accountInfo(std::move(accountInfo)) {}

DatabaseInstance::~DatabaseInstance() = default;

bool DatabaseInstance::isOpen() const {
  return _database && _database->isOpen();
}

std::shared_ptr<SqliteDatabase> DatabaseInstance::database() const {
  return isOpen() ? _database : nullptr;
}

SqliteDatabase& DatabaseInstance::requireDatabase() const {
  if (!isOpen()) throw DatabaseError(QStringLiteral("No database!"));
  return *_database;
}

QCoro::Task<bool> DatabaseInstance::openAccountDatabase(bool forceNew,
                                                        std::optional<QString> path) {
  if (!path) path = store_paths::databasePathForAccount(_accountInfo.guid());
  if (!path) {
    databaseInstanceLogger.shout(QStringLiteral("openAccountDatabase: No database name"));
    co_return false;
  }
  _path = path;
  if (forceNew && QFile::exists(*path)) co_await removeExistingDatabaseFiles();
  const bool reopened = co_await reopenDatabase();
  if (reopened) {
    databaseInstanceLogger.info(
        QStringLiteral("openAccountDatabase: Successfully opened database ") + *path);
    co_return true;
  }
  databaseInstanceLogger.shout(
      QStringLiteral("openAccountDatabase: Could not open account database = ") + *path +
      QStringLiteral(", does it file exist? => ") + databaseInstanceBoolText(QFile::exists(*path)));
  co_return false;
}

QCoro::Task<bool> DatabaseInstance::reopenDatabase() {
  if (!_path) co_return false;
  try {
    co_await closeDatabase();
    _database = DatabaseFactory::instance().openDatabase(*_path, accountDatabaseOptions());
    co_return true;
  } catch (const std::exception& error) {
    _database.reset();
    databaseInstanceLogger.severe(QStringLiteral("reopenDatabase, error: ") +
                                  QString::fromUtf8(error.what()));
    co_return false;
  }
}

QCoro::Task<> DatabaseInstance::closeDatabase() {
  if (_database) {
    _database->close();
    _database.reset();
  }
  co_return;
}

QCoro::Task<> DatabaseInstance::removeExistingDatabaseFiles() {
  if (_database) _database->close();
  _database.reset();
  DatabaseFactory::instance().deleteDatabase(*_path);
  if (QFile::exists(*_path)) QFile::remove(*_path);
  co_return;
}

QCoro::Task<> DatabaseInstance::deleteDatabaseFiles() {
  if (!_path) {
    databaseInstanceLogger.info(QStringLiteral("deleteDatabaseFiles: no database path"));
    co_return;
  }
  co_await removeExistingDatabaseFiles();
}

QCoro::Task<> DatabaseInstance::destroyDatabase() {
  return deleteDatabaseFiles();
}

QCoro::Task<> DatabaseInstance::vacuumDatabase() {
  if (!isOpen()) co_return;
  try {
    _database->execute(QStringLiteral("vacuum"));
  } catch (const std::exception& error) {
    databaseInstanceLogger.severe(QStringLiteral("vacuumDatabase, error: ") +
                                  QString::fromUtf8(error.what()));
  }
}

QCoro::Task<QByteArray> DatabaseInstance::backupDatabase() {
  if (!isOpen()) throw DatabaseError(QStringLiteral("backupDatabase: No database!"));
  co_return writeTablesDocument(*_database, backupTableNames());
}

QCoro::Task<bool> DatabaseInstance::restoreDatabase(QByteArray document) {
  const bool reopened = co_await reopenDatabase();
  if (!reopened || !isOpen()) {
    databaseInstanceLogger.severe(QStringLiteral("restoreDatabase: Database not available!"));
    co_return false;
  }
  // The document comes from a file the user picked: check it before anything is dropped.
  if (const QString reason = checkTablesDocument(document); !reason.isEmpty()) {
    databaseInstanceLogger.severe(QStringLiteral("restoreAllTablesFromBackup: database error ") +
                                  reason);
    co_return false;
  }
  SqliteDatabase& db = *_database;
  // One transaction from the first drop to the last row: a constraint, a full disk or a kill
  // on the way leaves the tables as they were, not empty.
  try {
    SqliteTransaction transaction(db, true);
    databaseInstanceLogger.info(QStringLiteral("restoreDatabase: Drop existing tables"));
    for (const QString& table : backupTableNames()) {
      db.execute(QStringLiteral("DROP TABLE IF EXISTS ") + table);
    }
    databaseInstanceLogger.info(QStringLiteral("restoreDatabase: Recreate tables"));
    for (const QString& table : backupTableNames()) {
      db.execute(findTableSchema(table)->createStatement);
    }
    databaseInstanceLogger.info(QStringLiteral("restoreDatabase: Create indices"));
    createAllIndices(db);
    databaseInstanceLogger.info(QStringLiteral("restoreDatabase: Restore table contents"));
    insertTablesDocument(db, document);
    transaction.commit();
  } catch (const std::exception& error) {
    databaseInstanceLogger.severe(QStringLiteral("restoreAllTablesFromBackup: database error ") +
                                  QString::fromUtf8(error.what()));
    co_return false;
  }
  co_return true;
}

// --- rows ---

std::optional<QByteArray> DatabaseInstance::encryptDatabaseRepresentation(
    const QString& text) const {
  const auto& crypto = _accountInfo.localCrypto();
  if (!crypto) {
    databaseInstanceLogger.severe(
        QStringLiteral("encryptDatabaseRepresentation: localCrypto == null"));
    return std::nullopt;
  }
  try {
    return crypto->encryptFromString(text);
  } catch (const CryptoError& error) {
    databaseInstanceLogger.severe(QStringLiteral("encryptDatabaseRepresentation: ") +
                                  error.message());
    return std::nullopt;
  }
}

std::optional<QString> DatabaseInstance::decryptDatabaseRepresentation(
    const QByteArray& bytes) const {
  const auto& crypto = _accountInfo.localCrypto();
  if (!crypto) return std::nullopt;
  return crypto->decryptToString(bytes);
}

std::optional<QString> DatabaseInstance::decrypted(const SqlRow& row) const {
  const auto data = row.blob(u"data");
  if (!data) return std::nullopt;
  return decryptDatabaseRepresentation(*data);
}

namespace {

// Decrypts and parses one row's data; touches nothing but its arguments and the module logger, so
// that worker threads can run it.
std::optional<Json> decodeRow(const std::optional<AesCrypto>& crypto, const SqlRow& row) {
  const auto data = row.blob(u"data");
  if (!data || !crypto) return std::nullopt;
  QByteArray utf8;
  try {
    utf8 = crypto->decryptBytes(*data);
    // Rows are UTF-8 JSON: parsed from the plain bytes, without a round trip through UTF-16.
    // Other bytes are read as decryptToString reads them (one character each, with its warning).
    if (!isStrictUtf8(utf8)) utf8 = crypto->decryptToString(*data).toUtf8();
  } catch (const CryptoError& error) {
    databaseInstanceLogger.warning(QStringLiteral("decryptedDataMap: cannot decrypt ") +
                                   rowLabel(row, {}) + QStringLiteral(": ") + error.message());
    return std::nullopt;
  }
  QString problem;
  if (!jsonNestingWithin(utf8)) {
    // Rows also come from restored backups; reading a deeper value would recurse too far.
    problem = QStringLiteral("nested deeper than %1 levels").arg(kMaxJsonDepth);
  } else {
    try {
      Json json = parseJsonText(std::string_view(utf8.constData(), std::size_t(utf8.size())));
      if (json.is_object()) return json;
      problem = QStringLiteral("not a JSON object");
    } catch (const Json::parse_error& error) {
      // The parser's own message quotes the text near the error.
      problem = QStringLiteral("parse error %1 at byte %2").arg(error.id).arg(error.byte);
    } catch (const Json::exception& error) {
      problem = QStringLiteral("JSON error %1").arg(error.id);
    }
  }
  databaseInstanceLogger.warning(QStringLiteral("Problem decoding decrypted String: ") +
                                 rowLabel(row, QString::fromUtf8(utf8)) +
                                 QStringLiteral("\n\terror = ") + problem);
  return std::nullopt;
}

// Below this many rows a worker thread costs more than it saves. A chat's or a contact's row
// takes some 30 µs to decode: at 512 the thousand chats of a start went to a single worker,
// about 30 ms on the way to the first frame, and a couple of hundred contacts were decoded on
// the event loop's thread.
constexpr size_t kRowsPerWorker = 64;

// Runs perRow for every index in worker threads, in `ranges` consecutive ranges queued in order,
// one future per range; nothing but the captured copies may be touched there.
template <typename PerRow>
auto inRanges(size_t count, size_t ranges, PerRow perRow) {
  using Result = decltype(perRow(size_t(0)));
  std::vector<QFuture<std::vector<Result>>> parts;
  parts.reserve(ranges);
  for (size_t r = 0; r < ranges; ++r) {
    const size_t begin = count * r / ranges;
    const size_t end = count * (r + 1) / ranges;
    parts.push_back(QtConcurrent::run(&workerPool(), [perRow, begin, end] {
      const crypto_internal::WorkerThreadStateGuard threadState;
      std::vector<Result> part;
      part.reserve(end - begin);
      for (size_t i = begin; i < end; ++i) part.push_back(perRow(i));
      return part;
    }));
  }
  return parts;
}

// One range per thread, each of at least kRowsPerWorker rows.
template <typename PerRow>
auto inWorkers(size_t count, PerRow perRow) {
  const size_t workers =
      std::min<size_t>(std::max(1, workerPool().maxThreadCount()), count / kRowsPerWorker);
  return inRanges(count, workers, std::move(perRow));
}

template <typename T>
void appendMoved(std::vector<T>& to, std::vector<T>&& from) {
  for (auto& item : from) to.push_back(std::move(item));
}

// `each` of every row, in row order; a long list is spread over the workers, and the event loop
// stays free meanwhile.
template <typename R, typename Each>
QCoro::Task<std::vector<R>> eachRowInWorkers(std::shared_ptr<const std::vector<SqlRow>> rows,
                                             Each each) {
  std::vector<R> out;
  out.reserve(rows->size());
  if (rows->size() < kRowsPerWorker) {
    for (const SqlRow& row : *rows) out.push_back(each(row));
    co_return out;
  }
  auto parts = inWorkers(rows->size(), [rows, each](size_t i) { return each((*rows)[i]); });
  for (auto& future : parts) {
    // Awaited as a future without a value, then taken: awaiting the value would copy every
    // result on the event loop.
    QFuture<void> finished(future);
    co_await finished;
    appendMoved(out, future.takeResult());
  }
  co_return out;
}

}  // namespace

std::optional<Json> DatabaseInstance::decryptedDataMap(const SqlRow& row) const {
  return decodeRow(_accountInfo.localCrypto(), row);
}

QCoro::Task<std::vector<std::optional<Json>>> DatabaseInstance::decryptedDataMaps(
    std::shared_ptr<const std::vector<SqlRow>> rows) const {
  const std::optional<AesCrypto> crypto = _accountInfo.localCrypto();
  const auto decode = [crypto](const SqlRow& row) { return decodeRow(crypto, row); };
  auto maps = co_await eachRowInWorkers<std::optional<Json>>(std::move(rows), decode);
  co_return maps;
}

namespace {
DatabaseInstance::ReadRow readDecodedRow(const std::optional<AesCrypto>& crypto, const SqlRow& row,
                                         const DatabaseInstance::WorkerRowReader& read) {
  DatabaseInstance::ReadRow out;
  const std::optional<Json> json = decodeRow(crypto, row);
  if (!json) return out;
  out.decoded = true;
  try {
    out.object = read(row, *json);
  } catch (const JsonReadError& error) {
    out.readError = error.message();
  }
  return out;
}
}  // namespace

QCoro::Task<std::vector<DatabaseInstance::ReadRow>> DatabaseInstance::readDataRows(
    std::shared_ptr<const std::vector<SqlRow>> rows, WorkerRowReader read) const {
  const std::optional<AesCrypto> crypto = _accountInfo.localCrypto();
  const auto readOne = [crypto, read](const SqlRow& row) {
    return readDecodedRow(crypto, row, read);
  };
  auto objects = co_await eachRowInWorkers<ReadRow>(std::move(rows), readOne);
  co_return objects;
}

namespace {

using QueriedRows = DatabaseInstance::QueriedRows;

// Runs in a worker: steps through the rows on a reading connection of its own and hands each
// batch to another worker to decode as soon as it is read.
std::optional<QueriedRows> readAndDecodeRows(const QString& path, const QString& sql,
                                             const SqlParams& params,
                                             const std::optional<AesCrypto>& crypto,
                                             const DatabaseInstance::WorkerRowReader& read) {
  using Batch = std::shared_ptr<std::vector<SqlRow>>;
  std::vector<Batch> batches;
  std::vector<QFuture<std::vector<DatabaseInstance::ReadRow>>> decoding;
  const auto decodeBatch = [&](Batch batch) {
    decoding.push_back(QtConcurrent::run(&workerPool(), [batch, crypto, read] {
      const crypto_internal::WorkerThreadStateGuard threadState;
      std::vector<DatabaseInstance::ReadRow> part;
      part.reserve(batch->size());
      for (const SqlRow& row : *batch) part.push_back(readDecodedRow(crypto, row, read));
      return part;
    }));
    batches.push_back(std::move(batch));
  };
  std::optional<SqliteError> failed;
  try {
    const auto reader = SqliteDatabase::openForReading(path);
    SqliteStatement statement = reader->prepare(sql);
    statement.bindAll(params);
    auto batch = std::make_shared<std::vector<SqlRow>>();
    while (statement.step()) {
      batch->push_back(statement.row());
      if (batch->size() >= kRowsPerWorker) {
        decodeBatch(std::move(batch));
        batch = std::make_shared<std::vector<SqlRow>>();
      }
    }
    if (!batch->empty()) decodeBatch(std::move(batch));
  } catch (const SqliteError& error) {
    failed = error;
  }
  // Waited for even after a failure: the batches' workers hold their rows. A batch no worker
  // took yet is decoded by this thread.
  QueriedRows out;
  for (size_t i = 0; i < decoding.size(); ++i) {
    decoding[i].waitForFinished();
    appendMoved(out.objects, decoding[i].takeResult());
    appendMoved(out.rows, std::move(*batches[i]));
  }
  if (failed) {
    databaseInstanceLogger.info(QStringLiteral("queryDataRowsApart: ") + failed->message());
    return std::nullopt;
  }
  return out;
}

}  // namespace

QCoro::Task<std::optional<DatabaseInstance::QueriedRows>> DatabaseInstance::queryDataRowsApart(
    QString sql, SqlParams params, WorkerRowReader read) const {
  if (!_database || !_database->isOpen() || _database->inTransaction() ||
      !QFileInfo(_database->path()).isFile()) {
    co_return std::nullopt;
  }
  if (params.empty()) {
    // The start read the chats' rows while the keys were derived: only their decoding is left.
    auto taking = rows_read_ahead::take(_database->path(), sql);
    if (std::optional<std::vector<SqlRow>> ahead = co_await std::move(taking)) {
      QueriedRows out;
      auto rows = std::make_shared<std::vector<SqlRow>>(std::move(*ahead));
      auto reading = readDataRows(rows, std::move(read));
      out.objects = co_await std::move(reading);
      out.rows = std::move(*rows);
      co_return out;
    }
  }
  QFuture<std::optional<QueriedRows>> reading =
      QtConcurrent::run(&workerPool(), readAndDecodeRows, _database->path(), std::move(sql),
                        std::move(params), _accountInfo.localCrypto(), std::move(read));
  QFuture<void> finished(reading);
  co_await finished;
  co_return reading.takeResult();
}

namespace {

// One row's data decoded, edited and encrypted again; nothing when it does not decode.
std::optional<QByteArray> reencodeRow(const std::optional<AesCrypto>& crypto, const SqlRow& row,
                                      const std::function<void(Json&)>& edit) {
  auto json = decodeRow(crypto, row);
  if (!json) return std::nullopt;
  edit(*json);
  try {
    return crypto->encryptFromString(toJsonText(*json));
  } catch (const CryptoError& error) {
    databaseInstanceLogger.severe(QStringLiteral("encryptDatabaseRepresentation: ") +
                                  error.message());
    return std::nullopt;
  }
}

// Eight bytes at a time: a row's text is a kilobyte, and std::mismatch goes byte by byte.
qsizetype commonPrefixLength(QByteArrayView a, QByteArrayView b) {
  const qsizetype size = std::min(a.size(), b.size());
  qsizetype at = 0;
  for (; at + 8 <= size; at += 8) {
    quint64 x = 0;
    quint64 y = 0;
    std::memcpy(&x, a.data() + at, 8);
    std::memcpy(&y, b.data() + at, 8);
    if (x != y) break;
  }
  while (at < size && a[at] == b[at]) ++at;
  return at;
}

}  // namespace

std::unique_ptr<DataMemberSetter> DatabaseInstance::memberSetter(QByteArray key, Json value) const {
  return std::make_unique<DataMemberSetter>(_accountInfo.localCrypto(), std::move(key),
                                            std::move(value));
}

DataMemberSetter::DataMemberSetter(std::optional<AesCrypto> crypto, QByteArray key, Json value)
    : _crypto(std::move(crypto)),
      _key(std::move(key)),
      _value(std::move(value)),
      _valueText(toJsonBytes(_value)) {
  try {
    if (_crypto && _crypto->iv()) {
      _session = std::make_unique<AesCbcSession>(_crypto->key(), *_crypto->iv());
    }
  } catch (const CryptoError&) {
    // A bad key or IV: every row takes the general way below, which reports it.
  }
}

std::optional<QByteArray> DataMemberSetter::operator()(QByteArrayView data, const QString& guid) {
  if (_session && !data.isEmpty()) {
    try {
      const QByteArray plain = _session->decrypt(data);
      if (QUtf8StringView(plain).isValidUtf8()) {
        if (const auto text = withTopLevelMember(plain, _key, _valueText)) {
          return _session->reencrypt(data, *text, commonPrefixLength(plain, *text));
        }
      }
    } catch (const CryptoError&) {
      // The general way below reports it.
    }
  }
  SqlRow row{{QStringLiteral("guid"), sqlText(guid)}};
  if (!data.isNull()) row.set(QStringLiteral("data"), sqlBlob(data.toByteArray()));
  const std::string member = _key.toStdString();
  return reencodeRow(_crypto, row, [&](Json& json) { json[member] = _value; });
}

QCoro::Task<std::vector<std::shared_ptr<void>>> DatabaseInstance::decodedObjects(
    std::shared_ptr<const std::vector<SqlRow>> rows,
    std::function<std::shared_ptr<void>(const Json&)> convert) const {
  std::vector<std::shared_ptr<void>> objects;
  if (rows->empty()) co_return objects;
  objects.reserve(rows->size());
  const std::optional<AesCrypto> crypto = _accountInfo.localCrypto();
  // Even a small result goes to a worker: the caller asked for a free event loop. A batch of a
  // hundred (a screen of a chat, a step of its fill) is spread over several: one decoded
  // message costs far more than handing a part to a thread. One core is left to the event
  // loop's thread.
  constexpr size_t kRowsPerPart = 16;
  const size_t count = rows->size();
  const size_t workers = std::clamp<size_t>(count / kRowsPerPart, 1,
                                            size_t(std::max(1, workerPool().maxThreadCount())));
  auto parts = inRanges(count, workers, [crypto, rows, convert](size_t i) {
    const auto json = decodeRow(crypto, (*rows)[i]);
    return json ? convert(*json) : std::shared_ptr<void>();
  });
  for (auto& future : parts) {
    std::vector<std::shared_ptr<void>> part = co_await future;
    appendMoved(objects, std::move(part));
  }
  co_return objects;
}

std::optional<QByteArray> DatabaseInstance::decryptBlob(const QByteArray& bytes) const {
  const auto& crypto = _accountInfo.localCrypto();
  if (!crypto) return std::nullopt;
  return crypto->decryptBytes(bytes);
}

namespace {

// Inserts the row, or updates the one of its GUID; throws SqliteError.
bool writeEncryptedRow(SqliteDatabase& db, SqlRow indexColumns, const QString& guid,
                       const QString& table, const QByteArray& data) {
  SqlRow columns = std::move(indexColumns);
  columns.set(QStringLiteral("data"), sqlBlob(data));
  // The stored index columns come with the existence check: an update sets only those that
  // differ, since SQLite rewrites every index over a column named in SET, changed or not (a
  // message row has eleven).
  QString selected;
  for (const auto& [name, value] : columns) {
    if (name == u"data") continue;
    if (!selected.isEmpty()) selected += QStringLiteral(", ");
    selected += quoteIdentifier(name);
  }
  if (selected.isEmpty()) selected = QStringLiteral("guid");
  const std::vector<SqlRow> stored =
      db.query(QStringLiteral("SELECT ") + selected + QStringLiteral(" FROM ") +
                   quoteIdentifier(table) + QStringLiteral(" WHERE guid = ?"),
               {sqlText(guid)});
  if (stored.empty()) return db.insert(insertStatement(table, columns), valuesOf(columns)) > 0;
  QString assignments;
  SqlParams params;
  for (const auto& column : columns) {
    // Named references: clang 14 cannot capture a structured binding.
    const QString& name = column.first;
    const SqlValue& value = column.second;
    // Kept only where every row of the GUID holds the value already.
    const bool same = name != u"data" &&
                      std::all_of(stored.begin(), stored.end(), [&name, &value](const SqlRow& row) {
                        const SqlValue* held = row.find(name);
                        return held && *held == value;
                      });
    if (same) continue;
    if (!assignments.isEmpty()) assignments += QStringLiteral(", ");
    assignments += quoteIdentifier(name) + QStringLiteral(" = ?");
    params.push_back(value);
  }
  params.push_back(sqlText(guid));
  return db.update(QStringLiteral("UPDATE ") + quoteIdentifier(table) + QStringLiteral(" SET ") +
                       assignments + QStringLiteral(" WHERE guid = ?"),
                   params) > 0;
}

}  // namespace

QCoro::Task<bool> DatabaseInstance::insertOrUpdate(SqlRow indexColumns, QString guid, QString table,
                                                   QString json, bool notify) {
  bool result = false;
  const auto data = encryptDatabaseRepresentation(json);
  if (!data) {
    databaseInstanceLogger.severe(QStringLiteral("insertOrUpdate: dbRep(data) = null!"));
  } else if (!isOpen()) {
    databaseInstanceLogger.severe(QStringLiteral("_insertOrUpdate: db = null!"));
  } else {
    try {
      result = writeEncryptedRow(*_database, std::move(indexColumns), guid, table, *data);
    } catch (const SqliteError& error) {
      StoreWriteFaults::instance().writeFailed(
          databaseInstanceLogger,
          QStringLiteral("insertOrUpdate: database error ") + QString::fromUtf8(error.what()),
          error.code());
      result = false;
    } catch (const std::exception& error) {
      databaseInstanceLogger.severe(QStringLiteral("insertOrUpdate: database error ") +
                                    QString::fromUtf8(error.what()));
      result = false;
    }
  }
  if (notify) notifyListeners(QStringLiteral("insertOrUpdate for ") + guid);
  co_return result;
}

bool DatabaseInstance::writeRow(SqlRow indexColumns, const QString& guid, const QString& table,
                                const QString& json) {
  const auto data = encryptDatabaseRepresentation(json);
  if (!data) {
    databaseInstanceLogger.severe(QStringLiteral("insertOrUpdate: dbRep(data) = null!"));
    return false;
  }
  return writeEncryptedRow(requireDatabase(), std::move(indexColumns), guid, table, *data);
}

bool DatabaseInstance::insertRow(SqlRow indexColumns, const QString& table, const QString& json) {
  const auto data = encryptDatabaseRepresentation(json);
  if (!data) {
    databaseInstanceLogger.severe(QStringLiteral("insertOrUpdate: dbRep(data) = null!"));
    return false;
  }
  return insertEncrypted(std::move(indexColumns), table, *data);
}

bool DatabaseInstance::writeEncrypted(SqlRow indexColumns, const QString& guid,
                                      const QString& table, const QByteArray& data) {
  return writeEncryptedRow(requireDatabase(), std::move(indexColumns), guid, table, data);
}

bool DatabaseInstance::insertEncrypted(SqlRow indexColumns, const QString& table,
                                       const QByteArray& data) {
  SqlRow columns = std::move(indexColumns);
  columns.set(QStringLiteral("data"), sqlBlob(data));
  return requireDatabase().insert(insertStatement(table, columns), valuesOf(columns)) > 0;
}

QCoro::Task<std::vector<std::optional<QByteArray>>> DatabaseInstance::encryptedInWorkers(
    size_t count, std::function<std::optional<QString>(size_t)> text) const {
  std::vector<std::optional<QByteArray>> encrypted;
  if (count == 0) co_return encrypted;
  encrypted.reserve(count);
  const std::optional<AesCrypto> crypto = _accountInfo.localCrypto();
  if (!crypto) {
    databaseInstanceLogger.severe(
        QStringLiteral("encryptDatabaseRepresentation: localCrypto == null"));
    encrypted.resize(count);
    co_return encrypted;
  }
  auto parts = inRanges(count, 1, [crypto, text](size_t i) -> std::optional<QByteArray> {
    const std::optional<QString> plain = text(i);
    if (!plain) return std::nullopt;
    try {
      return crypto->encryptFromString(*plain);
    } catch (const CryptoError&) {
      return std::nullopt;
    }
  });
  for (auto& future : parts) {
    QFuture<void> finished(future);
    co_await finished;
    appendMoved(encrypted, future.takeResult());
  }
  co_return encrypted;
}

QCoro::Task<bool> DatabaseInstance::entryExists(QString table, QString guid) {
  if (!isOpen()) {
    databaseInstanceLogger.severe(QStringLiteral("entryExists: db = null!"));
    co_return false;
  }
  try {
    const auto rows =
        _database->query(QStringLiteral("SELECT guid FROM ") + quoteIdentifier(table) +
                             QStringLiteral(" WHERE guid = ?"),
                         {sqlText(guid)});
    co_return !rows.empty();
  } catch (const std::exception& error) {
    databaseInstanceLogger.severe(QStringLiteral("entryExists: database error ") +
                                  QString::fromUtf8(error.what()));
    co_return false;
  }
}

QCoro::Task<bool> DatabaseInstance::deleteObjectWithGuid(QString table, QString guid, bool notify) {
  bool result = false;
  if (!isOpen()) {
    databaseInstanceLogger.severe(QStringLiteral("deleteObjectWithGuid: db = null!"));
  } else {
    try {
      result = _database->update(QStringLiteral("DELETE FROM ") + quoteIdentifier(table) +
                                     QStringLiteral(" WHERE guid = ?"),
                                 {sqlText(guid)}) >= 0;
    } catch (const std::exception& error) {
      databaseInstanceLogger.severe(QStringLiteral("deleteObjectWithGuid: database error ") +
                                    QString::fromUtf8(error.what()));
    }
  }
  if (notify) notifyListeners(QStringLiteral("deleteObjectWithGuid ") + guid);
  co_return result;
}

QCoro::Task<bool> DatabaseInstance::deleteObject(QString table, const OrvObject& object,
                                                 bool notify) {
  return deleteObjectWithGuid(std::move(table), object.guid(), notify);
}

// --- AccountDatabaseInstance ---

namespace {
// The row's old version goes and the new one comes in one transaction: an error between the two
// must not leave the account (or its device) without a row. Errors reach the caller.
bool replaceRow(SqliteDatabase& db, const QString& table, const QString& guid,
                const QString& insert, const SqlParams& values) {
  std::optional<SqliteTransaction> transaction;
  // Inside a caller's transaction that one keeps the two together.
  if (!db.inTransaction()) transaction.emplace(db);
  db.update(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE guid = ?"),
            {sqlText(guid)});
  const bool inserted = db.insert(insert, values) > 0;
  if (transaction) transaction->commit();
  return inserted;
}
}  // namespace

QCoro::Task<bool> AccountDatabaseInstance::saveAccountJson(QString guid, QString accountJson,
                                                           bool notify) {
  if (!isOpen()) {
    databaseInstanceLogger.severe(QStringLiteral("_insertOrUpdateAccount: db = null!"));
    co_return false;
  }
  const auto data = encryptDatabaseRepresentation(accountJson);
  if (!data) {
    databaseInstanceLogger.severe(QStringLiteral("_insertOrUpdateAccount: dbRep(data) = null!"));
    co_return false;
  }
  const bool result = replaceRow(requireDatabase(), QStringLiteral("account"), guid,
                                 QStringLiteral("INSERT INTO account (guid, data) VALUES (?, ?)"),
                                 {sqlText(guid), sqlBlob(*data)});
  if (notify) notifyListeners(QStringLiteral("saveAccount"));
  co_return result;
}

QCoro::Task<std::optional<Json>> AccountDatabaseInstance::loadAccountJson() {
  if (!isOpen()) {
    databaseInstanceLogger.severe(QStringLiteral("loadAccount: db = null"));
    co_return std::nullopt;
  }
  std::vector<SqlRow> rows;
  try {
    rows = requireDatabase().query(QStringLiteral("SELECT * FROM account"));
  } catch (const std::exception& error) {
    databaseInstanceLogger.severe(QStringLiteral("loadAccount, error = '") +
                                  QString::fromUtf8(error.what()) + QLatin1Char('\''));
    co_return std::nullopt;
  }
  if (rows.empty()) {
    databaseInstanceLogger.severe(QStringLiteral("loadAccount: res is empty"));
    co_return std::nullopt;
  }
  if (rows.size() > 1) {
    databaseInstanceLogger.warning(QStringLiteral("loadAccount: res.length = ") +
                                   QString::number(rows.size()));
  }
  auto json = decryptedDataMap(rows.front());
  if (!json) {
    databaseInstanceLogger.severe(QStringLiteral("loadAccount: dbRep = null"));
    co_return std::nullopt;
  }
  co_return json;
}

QCoro::Task<bool> AccountDatabaseInstance::saveDeviceJson(QString guid, bool isThisDevice,
                                                          QString deviceJson) {
  if (!isOpen()) {
    databaseInstanceLogger.severe(QStringLiteral("_insertOrUpdateDevice: db = null!"));
  } else if (const auto data = encryptDatabaseRepresentation(deviceJson); !data) {
    databaseInstanceLogger.severe(QStringLiteral("_insertOrUpdateDevice: dbRep(data) = null!"));
  } else {
    const bool result =
        replaceRow(requireDatabase(), QStringLiteral("devices"), guid,
                   QStringLiteral("INSERT INTO devices (guid, own, data) VALUES (?, ?, ?)"),
                   {sqlText(guid), sqlBool(isThisDevice), sqlBlob(*data)});
    notifyListeners(QStringLiteral("saveDevice"));
    co_return result;
  }
  notifyListeners(QStringLiteral("saveDevice"));
  co_return false;
}

QCoro::Task<bool> AccountDatabaseInstance::saveAccount(std::shared_ptr<Account> account,
                                                       bool notify) {
  account->setContactType(ContactType::own);
  const bool saved =
      co_await saveAccountJson(account->guid(), toJsonText(account->toJson()), notify);
  co_return saved;
}

QCoro::Task<std::shared_ptr<Account>> AccountDatabaseInstance::loadAccount() {
  const auto json = co_await loadAccountJson();
  if (!json) co_return std::shared_ptr<Account>();
  std::shared_ptr<Account> account;
  try {
    account = Account::fromJson(*json);
  } catch (const MervoError& error) {
    databaseInstanceLogger.severe(QStringLiteral("loadAccount, error = '") + error.message() +
                                  QLatin1Char('\''));
    co_return std::shared_ptr<Account>();
  }
  account->setContactType(ContactType::own);
  co_return account;
}

QCoro::Task<bool> AccountDatabaseInstance::saveDevice(std::shared_ptr<Device> device) {
  const bool saved =
      co_await saveDeviceJson(device->guid(), device->isThisDevice(), toJsonText(device->toJson()));
  co_return saved;
}

QCoro::Task<bool> AccountDatabaseInstance::setAccountPreferences(QString document) {
  const QString guid = QString::fromLatin1(kAccountPrefs);
  SqlRow columns;
  columns.set(QString::fromLatin1("guid"), sqlText(guid));
  const QString table = QString::fromLatin1(db_tables::preferences);
  const bool result = co_await insertOrUpdate(std::move(columns), guid, table, document);
  notifyListeners(QStringLiteral("setAccountPreferences"));
  co_return result;
}

QCoro::Task<bool> AccountDatabaseInstance::setPreferencesEntry(QString guid,
                                                               std::optional<QString> document) {
  const QString table = QString::fromLatin1(db_tables::preferences);
  if (!document) {
    const bool removed = co_await deleteObjectWithGuid(table, guid, false);
    co_return removed;
  }
  SqlRow columns;
  columns.set(QString::fromLatin1("guid"), sqlText(guid));
  const bool stored = co_await insertOrUpdate(std::move(columns), guid, table, *document, false);
  co_return stored;
}

QCoro::Task<std::optional<QString>> AccountDatabaseInstance::getAccountPreferencesForKey(
    QString guid) {
  if (!isOpen()) co_return std::nullopt;
  try {
    const auto rows = requireDatabase().query(
        QStringLiteral("SELECT * FROM preferences WHERE guid = ? LIMIT 1"), {sqlText(guid)});
    if (rows.size() != 1) co_return std::nullopt;
    co_return decrypted(rows.front());
  } catch (const std::exception& error) {
    databaseInstanceLogger.severe(QStringLiteral("getAccountPreferencesForKey: ") +
                                  QString::fromUtf8(error.what()));
    co_return std::nullopt;
  }
}

}  // namespace mervo
