// The account's local file records (table files) through the cache "FilesDbProvider", and the
// preview blobs (table blobs), which only a restored backup brings and which are read only.
#pragma once

#include "database/providers/cached_db_provider.h"
#include "model/files.h"

#include <QByteArray>

#include <memory>
#include <optional>
#include <vector>

namespace mervo {

class FilesDbProvider final : public CachedDbProvider {
 public:
  static FilesDbProvider& instance();

  // Marks the record dirty and calls its item listeners.
  DynamicCacheItemPtr saveFileData(std::shared_ptr<FileData> record);
  // The cached record; never reads the table.
  std::shared_ptr<FileData> loadFileDataSync(const QString& guid);
  QCoro::Task<std::shared_ptr<FileData>> loadFileData(QString guid);
  // Regular records that are not deleted, newest first.
  QCoro::Task<std::vector<std::shared_ptr<FileData>>> loadFileDataForOwner(QString ownerGuid);
  QCoro::Task<std::vector<std::shared_ptr<FileData>>> loadFileDataForReference(QString reference);
  // The owners of the regular image and video records that are not deleted, oldest first;
  // records without owner are left out.
  QCoro::Task<QStringList> loadOwnerGuidsForReference(QString reference);

  static QString ownerQueryKey(const QString& ownerGuid);
  static QString referenceQueryKey(const QString& reference);
  static QString ownersQueryKey(const QString& reference);

 private:
  FilesDbProvider();
  DynamicCacheCallbacks cacheCallbacks() override;
  QCoro::Task<std::vector<std::shared_ptr<FileData>>> query(QString queryKey, QString sql,
                                                            SqlParams params);

  static QCoro::Task<CacheObject> load(FilesDbProvider* self, QString guid);
  static QCoro::Task<bool> save(FilesDbProvider* self, QString guid,
                                std::shared_ptr<FileData> record);
  static QCoro::Task<bool> remove(FilesDbProvider* self, QString guid);
};

class BlobDbProvider final : public TableDbProvider {
 public:
  static BlobDbProvider& instance();

  // The decrypted preview bytes, read once and then kept in memory; absent without a row or
  // when the row does not decrypt. Notifies "Loaded blob" either way when asked to.
  QCoro::Task<std::optional<QByteArray>> loadBlob(QString guid, bool shouldNotify = true);

  DynamicCache& cache() { return *_cache; }

 private:
  BlobDbProvider();
  void bound(const std::shared_ptr<AccountDatabaseInstance>& previous) override;

  std::unique_ptr<DynamicCache> _cache;
  ChangeSubscription _databaseListener;
};

}  // namespace mervo
