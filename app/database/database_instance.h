// One account database file and the encrypted row operations on it. Rows hold plaintext index
// columns and a `data` BLOB: the object's JSON as UTF-8, AES-256-CBC/PKCS#7 under the account's
// local key and its one IV, nothing else stored with it.
#pragma once

#include "database/sqlite.h"
#include "functions/change_notifier.h"
#include "functions/json.h"
#include "model/account.h"
#include "model/account_info.h"
#include "model/device.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mervo {

class DataMemberSetter;
class OrvObject;

class DatabaseInstance : public ChangeNotifier {
 public:
  explicit DatabaseInstance(AccountInfo accountInfo);
  ~DatabaseInstance() override;

  const AccountInfo& accountInfo() const { return _accountInfo; }
  // Absent until an open was attempted.
  const std::optional<QString>& path() const { return _path; }
  bool isOpen() const;
  // The open connection for the current call, or null while closed. Callers reach it through
  // the instance every time: a reopen replaces it.
  std::shared_ptr<SqliteDatabase> database() const;

  // `path` replaces the account's own file, for a database built beside it.
  QCoro::Task<bool> openAccountDatabase(bool forceNew, std::optional<QString> path = std::nullopt);
  QCoro::Task<bool> reopenDatabase();
  QCoro::Task<> closeDatabase();
  QCoro::Task<> destroyDatabase();
  QCoro::Task<> deleteDatabaseFiles();
  QCoro::Task<> vacuumDatabase();
  // The tables document of the 13 backup tables. Throws DatabaseError when the database is
  // closed and SqliteError when a table that exists cannot be read: an empty list there would
  // give a backup that restores empty tables.
  QCoro::Task<QByteArray> backupDatabase();
  // Replaces the 13 backup tables by the document's rows; false (and nothing dropped) for a
  // document that does not pass the check.
  QCoro::Task<bool> restoreDatabase(QByteArray document);

  // Row operations. Values are always bound; table names are our own literals.
  QCoro::Task<bool> insertOrUpdate(SqlRow indexColumns, QString guid, QString table, QString json,
                                   bool notify = true);
  // The same without notification, on the calling stack: for writers that hold a transaction.
  // Throws SqliteError, and DatabaseError when closed.
  bool writeRow(SqlRow indexColumns, const QString& guid, const QString& table,
                const QString& json);
  // A new row, without the look-up for one of its GUID: for writers that know there is none.
  // Throws like writeRow.
  bool insertRow(SqlRow indexColumns, const QString& table, const QString& json);
  // writeRow and insertRow for data encrypted before (by encryptedInWorkers).
  bool writeEncrypted(SqlRow indexColumns, const QString& guid, const QString& table,
                      const QByteArray& data);
  bool insertEncrypted(SqlRow indexColumns, const QString& table, const QByteArray& data);
  // `count` texts made by `text` and encrypted as row data, in worker threads, so that a large
  // row does not hold the event loop; in order, absent where `text` gives none or the
  // encryption fails. `text` runs in the workers and must touch nothing but its captures.
  QCoro::Task<std::vector<std::optional<QByteArray>>> encryptedInWorkers(
      size_t count, std::function<std::optional<QString>(size_t)> text) const;
  QCoro::Task<bool> entryExists(QString table, QString guid);
  QCoro::Task<bool> deleteObjectWithGuid(QString table, QString guid, bool notify = true);
  QCoro::Task<bool> deleteObject(QString table, const OrvObject& object, bool notify = true);

  std::optional<QByteArray> encryptDatabaseRepresentation(const QString& text) const;
  // Throws CryptoError when the bytes do not decrypt under the key.
  std::optional<QString> decryptDatabaseRepresentation(const QByteArray& bytes) const;
  std::optional<QString> decrypted(const SqlRow& row) const;
  // Absent when the data is missing, does not decrypt or is not a JSON object; logged with the
  // row's GUID, never with the text.
  std::optional<Json> decryptedDataMap(const SqlRow& row) const;
  // The same for many rows, in their order; large sets are decoded in worker threads, so the
  // event loop stays free meanwhile.
  QCoro::Task<std::vector<std::optional<Json>>> decryptedDataMaps(
      std::shared_ptr<const std::vector<SqlRow>> rows) const;
  // A row of decryptedDataMaps turned into its object by `read` in the same worker: `decoded`
  // false where the data did not decode; otherwise `object`, or the message of the
  // JsonReadError `read` threw.
  struct ReadRow {
    bool decoded = false;
    std::shared_ptr<void> object;
    std::optional<QString> readError;
  };
  using WorkerRowReader = std::function<std::shared_ptr<void>(const SqlRow& row, const Json& json)>;
  // Spread over the workers as decryptedDataMaps; `read` must touch nothing but its arguments.
  QCoro::Task<std::vector<ReadRow>> readDataRows(std::shared_ptr<const std::vector<SqlRow>> rows,
                                                 WorkerRowReader read) const;
  // The rows of `sql` read on a connection of a worker's own, each turned into its object by
  // `read` in the workers as readDataRows does, batch by batch while the reader steps on: the
  // event loop waits for neither. Absent when the connection holds an open transaction (its rows
  // are seen by itself only) or the reading fails; the caller then reads on its connection.
  struct QueriedRows {
    std::vector<SqlRow> rows;
    std::vector<ReadRow> objects;
  };
  QCoro::Task<std::optional<QueriedRows>> queryDataRowsApart(QString sql, SqlParams params,
                                                             WorkerRowReader read) const;
  // Sets one top-level member of row data to `value`, row after row on the calling thread: for
  // a statement that rewrites many rows as SQLite steps through them. See DataMemberSetter.
  std::unique_ptr<DataMemberSetter> memberSetter(QByteArray key, Json value) const;
  std::optional<QByteArray> decryptBlob(const QByteArray& bytes) const;
  // Each row decoded and turned into an object by `convert`, in row order, always in worker
  // threads however few the rows, so that the event loop is never held by the decoding; null
  // where a row does not decode or `convert` gives null. `convert` runs in the workers and must
  // touch nothing but its argument.
  QCoro::Task<std::vector<std::shared_ptr<void>>> decodedObjects(
      std::shared_ptr<const std::vector<SqlRow>> rows,
      std::function<std::shared_ptr<void>(const Json&)> convert) const;

 protected:
  // The connection or a DatabaseError; for the operations that must not run closed.
  SqliteDatabase& requireDatabase() const;

 private:
  QCoro::Task<> removeExistingDatabaseFiles();

  AccountInfo _accountInfo;
  std::optional<QString> _path;
  std::shared_ptr<SqliteDatabase> _database;
};

// One top-level member of many rows' data set to one value. Where a row is our own compact UTF-8
// text the value is replaced in place, every other byte of the text as it was, and only the
// cipher blocks from the first changed byte on are encrypted again; other rows are decoded,
// edited and written out again in full.
class DataMemberSetter {
 public:
  DataMemberSetter(std::optional<AesCrypto> crypto, QByteArray key, Json value);
  // The row's new data; absent where it does not decode (logged with `guid`, never the text).
  std::optional<QByteArray> operator()(QByteArrayView data, const QString& guid);

 private:
  std::optional<AesCrypto> _crypto;
  std::unique_ptr<AesCbcSession> _session;
  QByteArray _key;
  Json _value;
  QByteArray _valueText;
};

// The database of one account, with the rows it keeps itself: the account, its devices and the
// account-preferences document. The account and device JSON are the model's codecs' output.
class AccountDatabaseInstance : public DatabaseInstance {
 public:
  using DatabaseInstance::DatabaseInstance;

  // Marks the account's contact type own, then deletes and inserts the account row. Database
  // errors reach the caller as SqliteError.
  QCoro::Task<bool> saveAccount(std::shared_ptr<Account> account, bool notify = true);
  // The first account row, its contact type own; null when there is none or it cannot be read.
  QCoro::Task<std::shared_ptr<Account>> loadAccount();
  // Deletes, then inserts the device row; database errors reach the caller.
  QCoro::Task<bool> saveDevice(std::shared_ptr<Device> device);

  // The row forms under the two above, for restore checks and tests: the JSON must carry the
  // contact type "own".
  QCoro::Task<bool> saveAccountJson(QString guid, QString accountJson, bool notify = true);
  QCoro::Task<std::optional<Json>> loadAccountJson();
  QCoro::Task<bool> saveDeviceJson(QString guid, bool isThisDevice, QString deviceJson);
  QCoro::Task<bool> setAccountPreferences(QString document);
  QCoro::Task<std::optional<QString>> getAccountPreferencesForKey(QString guid);
  // Another row of the preferences table, under a key of its own; none removes it.
  QCoro::Task<bool> setPreferencesEntry(QString guid, std::optional<QString> document);
};

}  // namespace mervo
