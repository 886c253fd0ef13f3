/*
 * Serves file records and preview blobs from memory, reading their tables when needed. For file
 * records the base class's cache calls back into load, save and remove here, while the list
 * functions pair an SQL statement with a query key and go through query. Blobs have a simpler
 * path: loadBlob looks in its own cache, then reads and decrypts the row itself. Both providers
 * work on the account database bound at the time, and the blob cache exists only once bound has
 * run.
 */
#include "database/providers/files_db_provider.h"

#include "database/database_schema.h"
#include "functions/logger.h"

namespace mervo {
namespace {

const Logger filesDbProviderLogger(QStringLiteral("FilesDbProvider"));
const Logger blobLogger(QStringLiteral("BlobDbProvider"));

QString filesTable() {
  return QString::fromLatin1(db_tables::files);
}

// An absent value becomes SQL NULL and not an empty text, so the column keeps the difference
// between the two.
SqlValue optionalText(const std::optional<QString>& value) {
  return value ? sqlText(*value) : sqlNull();
}

// Both texts are compared with the type and state columns, which save fills from typeToString and
// stateToString. If the spellings drifted apart, the queries would miss regular records or list
// deleted ones.
const QString kRegular = QStringLiteral("regular");
const QString kDeleted = QStringLiteral("deleted");
// Only ASCII letters are folded (SQLite's lower() without ICU), as the MIME rule wants.
const QString kMimeConstraint = QStringLiteral(
    "(substr(lower(mimeType), 1, 6) = 'image/' OR substr(lower(mimeType), 1, 6) = 'video/')");

// Builds the key that names a query's conditions and order; for owner a1 and DESC it is
// "ownerGuid=a1:type=regular:ignoreDeleted=true:sort=DESC". The type and deleted parts are fixed
// text, so a change to those conditions in the SQL needs a change here too.
QString recordQueryKey(const QString& first, const QString& sort,
                       const QString& mimeConstraints = {}) {
  QString key = first + QStringLiteral(":type=regular:ignoreDeleted=true");
  if (!mimeConstraints.isEmpty()) key += QStringLiteral(":mimeConstraints=") + mimeConstraints;
  return key + QStringLiteral(":sort=") + sort;
}

// Shared by load and query, so a record is built the same way on either path. The row is ignored:
// the fields come from the JSON, and the columns only serve the SQL.
CacheObject readFileRecord(const SqlRow&, const Json& json) {
  return FileData::fromJson(json);
}

}  // namespace

FilesDbProvider& FilesDbProvider::instance() {
  // Never destroyed: its timers and listeners must not outlive the event loop at exit.
  static FilesDbProvider* provider = new FilesDbProvider();
  return *provider;
}

FilesDbProvider::FilesDbProvider()
    : CachedDbProvider(QStringLiteral("FilesDbProvider"), &filesDbProviderLogger) {
  initialize();
}

QString FilesDbProvider::ownerQueryKey(const QString& ownerGuid) {
  return recordQueryKey(QStringLiteral("ownerGuid=") + ownerGuid, QStringLiteral("DESC"));
}

QString FilesDbProvider::referenceQueryKey(const QString& reference) {
  return recordQueryKey(QStringLiteral("reference=") + reference, QStringLiteral("DESC"));
}

// Differs from referenceQueryKey for the same reference in the MIME condition and the sort order,
// so the two lists never share a key.
QString FilesDbProvider::ownersQueryKey(const QString& reference) {
  return recordQueryKey(QStringLiteral("reference=") + reference, QStringLiteral("ASC"),
                        kMimeConstraint);
}

DynamicCacheCallbacks FilesDbProvider::cacheCallbacks() {
  DynamicCacheCallbacks callbacks;
  // The lambdas only forward to static coroutines that take their arguments by value. The
  // coroutine frame then owns the key and the record, and a suspended task does not depend on the
  // lambda object. The captured pointer stays valid because the provider is never destroyed.
  callbacks.loader = [this](QString key) { return load(this, std::move(key)); };
  // The cast is unchecked, so only FileData objects may be put into this cache.
  callbacks.saver = [this](QString key, CacheObject object) {
    return save(this, std::move(key), std::static_pointer_cast<FileData>(object));
  };
  callbacks.remover = [this](QString key) { return remove(this, std::move(key)); };
  return callbacks;
}

QCoro::Task<CacheObject> FilesDbProvider::load(FilesDbProvider* self, QString guid) {
  co_return self->loadObject(filesTable(), guid, readFileRecord);
}

// Writes the whole record as JSON and repeats some of its fields as columns. The list queries
// filter and sort on ownerGuid, reference, type, state, mimeType and creationDate, so a record
// whose columns are not filled here would not be found by them.
QCoro::Task<bool> FilesDbProvider::save(FilesDbProvider* self, QString guid,
                                        std::shared_ptr<FileData> record) {
  if (!record) co_return false;
  SqlRow columns;
  columns.set(QStringLiteral("guid"), sqlText(guid));
  columns.set(QStringLiteral("ownerGuid"), optionalText(record->ownerGuid));
  columns.set(QStringLiteral("creationDate"),
              record->creationDate ? sqlInt(*record->creationDate) : sqlNull());
  columns.set(QStringLiteral("type"), sqlText(FileData::typeToString(record->type)));
  columns.set(QStringLiteral("state"), sqlText(FileData::stateToString(record->state)));
  columns.set(QStringLiteral("accessRights"), sqlText(record->accessRights));
  columns.set(QStringLiteral("name"), optionalText(record->name));
  columns.set(QStringLiteral("mimeType"), optionalText(record->mimeType));
  // This is the size of the decrypted content, or NULL while it is not known.
  columns.set(QStringLiteral("size"),
              record->decryptedSize ? sqlInt(*record->decryptedSize) : sqlNull());
  columns.set(QStringLiteral("reference"), optionalText(record->reference));
  columns.set(QStringLiteral("encPath"), optionalText(record->encryptedPath));
  columns.set(QStringLiteral("encExpPath"), optionalText(record->encryptedForExportPath));
  columns.set(QStringLiteral("decPath"), optionalText(record->decryptedPath));
  columns.set(QStringLiteral("message"), optionalText(record->stateMessage));
  // The preview travels inside the JSON.
  columns.set(QStringLiteral("preview"), sqlNull());
  const QString json = toJsonText(record->toJson());
  const bool saved =
      co_await self->_dbI->insertOrUpdate(std::move(columns), guid, filesTable(), json, false);
  co_return saved;
}

QCoro::Task<bool> FilesDbProvider::remove(FilesDbProvider* self, QString guid) {
  const bool removed = co_await self->_dbI->deleteObjectWithGuid(filesTable(), guid);
  co_return removed;
}

DynamicCacheItemPtr FilesDbProvider::saveFileData(std::shared_ptr<FileData> record) {
  // Taken before the call below, because record is moved from there and the order in which
  // arguments are evaluated is not fixed.
  const QString guid = record->guid();
  return cache().saveItem(guid, std::move(record), true, true);
}

std::shared_ptr<FileData> FilesDbProvider::loadFileDataSync(const QString& guid) {
  return std::static_pointer_cast<FileData>(cache().loadItemSync(guid));
}

// Tries the cache without suspending first; only a miss awaits the asynchronous load, which can
// reach the table through the loader callback.
QCoro::Task<std::shared_ptr<FileData>> FilesDbProvider::loadFileData(QString guid) {
  if (auto cached = cache().loadItemSync(guid)) {
    co_return std::static_pointer_cast<FileData>(cached);
  }
  const CacheObject loaded = co_await cache().loadItemAsync(guid);
  co_return std::static_pointer_cast<FileData>(loaded);
}

// Common path of the list functions: runs the cached query with this provider's log texts, then
// casts the objects back to FileData in the order received.
QCoro::Task<std::vector<std::shared_ptr<FileData>>> FilesDbProvider::query(QString queryKey,
                                                                           QString sql,
                                                                           SqlParams params) {
  QueryLogTexts texts;
  texts.syncFailed =
      QStringLiteral("_queryAndCache: Could not sync cache to database. Data may be inconsistent!");
  texts.undecryptable = QStringLiteral("_queryAndCache: Could not decrypt and convert");
  texts.unreadable = QStringLiteral("_queryAndCache:");
  auto pending = cachedQuery(std::move(queryKey), std::move(sql), std::move(params),
                             std::move(texts), readFileRecord);
  const auto objects = co_await pending;
  std::vector<std::shared_ptr<FileData>> records;
  records.reserve(objects.size());
  for (const auto& object : objects) records.push_back(std::static_pointer_cast<FileData>(object));
  co_return records;
}

QCoro::Task<std::vector<std::shared_ptr<FileData>>> FilesDbProvider::loadFileDataForOwner(
    QString ownerGuid) {
  // Not a coroutine itself: it hands on query's task, which holds its own copies of key, SQL and
  // parameters. "state IS NOT ?" is used because "!=" gives NULL for a row without a state and
  // would drop it; with IS NOT such a row is listed.
  return query(ownerQueryKey(ownerGuid),
               QStringLiteral("SELECT * FROM files WHERE ownerGuid = ? AND type = ? AND "
                              "state IS NOT ? ORDER BY creationDate DESC"),
               {sqlText(ownerGuid), sqlText(kRegular), sqlText(kDeleted)});
}

QCoro::Task<std::vector<std::shared_ptr<FileData>>> FilesDbProvider::loadFileDataForReference(
    QString reference) {
  return query(referenceQueryKey(reference),
               QStringLiteral("SELECT * FROM files WHERE reference = ? AND type = ? AND "
                              "state IS NOT ? ORDER BY creationDate DESC"),
               {sqlText(reference), sqlText(kRegular), sqlText(kDeleted)});
}

// Gives one entry per matching record and does not remove repeats: records owned by m1, nobody, m1
// and m2 give m1, m1, m2.
QCoro::Task<QStringList> FilesDbProvider::loadOwnerGuidsForReference(QString reference) {
  SqlParams params{sqlText(reference), sqlText(kRegular), sqlText(kDeleted)};
  // The MIME condition compares the first six characters, the length of both "image/" and
  // "video/". "IMAGE/png" passes after folding, "application/pdf" does not, and a NULL mimeType
  // makes the condition NULL, which leaves the row out.
  const QString sql =
      QStringLiteral(
          "SELECT * FROM files WHERE reference = ? AND type = ? AND state IS NOT ? AND ") +
      kMimeConstraint + QStringLiteral(" ORDER BY creationDate ASC");
  auto pending = query(ownersQueryKey(reference), sql, std::move(params));
  const auto records = co_await pending;
  QStringList owners;
  for (const auto& record : records) {
    if (record->ownerGuid && !record->ownerGuid->isEmpty()) owners << *record->ownerGuid;
  }
  co_return owners;
}

// --- BlobDbProvider ---

BlobDbProvider& BlobDbProvider::instance() {
  // Never destroyed: its timers and listeners must not outlive the event loop at exit.
  static BlobDbProvider* provider = new BlobDbProvider();
  return *provider;
}

BlobDbProvider::BlobDbProvider() : TableDbProvider(QStringLiteral("BlobDbProvider"), &blobLogger) {
  initialize();
}

// Later bindings reset the existing cache and do not replace it, so a reference obtained from
// cache() stays valid when the account changes. Before the first binding there is no cache, and
// neither cache() nor loadBlob may be used.
void BlobDbProvider::bound(const std::shared_ptr<AccountDatabaseInstance>& /*previous*/) {
  _databaseListener.listen(_dbI.get(),
                           [] { blobLogger.fine(QStringLiteral("_databaseChanged() called.")); });
  if (_cache) {
    _cache->reset();
  } else {
    _cache = std::make_unique<DynamicCache>(QStringLiteral("BlobsDbProvider"));
  }
}

// Without a database the result is simply absent. Failures are not remembered: only bytes that
// were read and decrypted enter the cache, so a later call for the same GUID tries the table
// again.
QCoro::Task<std::optional<QByteArray>> BlobDbProvider::loadBlob(QString guid, bool shouldNotify) {
  std::optional<QByteArray> bytes;
  if (const auto cached = _cache->loadItemSync(guid)) {
    bytes = *std::static_pointer_cast<QByteArray>(cached);
  } else if (auto db = database()) {
    try {
      const auto rows =
          db->query(QStringLiteral("SELECT * FROM blobs WHERE guid = ? LIMIT 1"), {sqlText(guid)});
      if (!rows.empty()) {
        // Decryption stays inside the try, so a row that fails to decrypt ends as an absent
        // preview and not as an exception in the caller. A NULL data column leaves the result
        // absent without a log line.
        if (const auto data = rows.front().blob(u"data")) bytes = _dbI->decryptBlob(*data);
      }
    } catch (const std::exception& error) {
      // A row under another key, or a database error: no preview.
      blobLogger.warning(QStringLiteral("loadBlob: ") + guid + QStringLiteral(": ") +
                         QString::fromUtf8(error.what()));
      bytes.reset();
    }
    // The cache gets its own copy, and a hit is copied out as well, so a caller may change the
    // returned bytes without altering the cached ones.
    if (bytes) _cache->saveItem(guid, std::make_shared<QByteArray>(*bytes), false, false);
  }
  if (shouldNotify) notifyListeners(QStringLiteral("Loaded blob ") + guid);
  co_return bytes;
}

}  // namespace mervo
