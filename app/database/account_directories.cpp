/*
 * Builds the folder and file paths of one account and empties or deletes some of those folders.
 * Every path starts in _getAppDataRootPathFor, which turns the account GUID into a folder name or
 * gives nothing; the getters then create the folder through _getCreateApplicationDataDirFor and
 * may append a file name. An empty result passes through each step, so callers have to test for
 * it. Removal takes the path without creating it first.
 */
#include "database/account_directories.h"

#include "database/store_paths.h"
#include "functions/file_functions.h"
#include "functions/guid_functions.h"
#include "functions/logger.h"
#include "functions/safe_paths.h"

#include <QDir>
#include <QFileInfo>

namespace mervo {
namespace {

const Logger accountDirectoriesLogger(QStringLiteral("FileFunctions"));

std::optional<QString> fileIn(const std::optional<QString>& directory, const QString& name) {
  if (!directory) return std::nullopt;
  return QDir(*directory).filePath(name);
}

// The GUID is reduced to its canonical UUID and the joined path must stay inside the directory. If
// either step fails there is no file name, so text from a message cannot lead elsewhere.
std::optional<QString> uuidFileIn(const std::optional<QString>& directory, const QString& guid) {
  if (!directory) return std::nullopt;
  const auto uuid = canonicalUuidFromGuid(guid);
  if (!uuid) return std::nullopt;
  const auto path = pathInsideDirectory(*directory, *uuid);
  if (!path) return std::nullopt;
  return QDir::fromNativeSeparators(*path);
}

}  // namespace

std::optional<QString> _getAppDataRootPathFor(const QString& guid, const QString& name) {
  if (!fileFunctionsAreInitialized()) return std::nullopt;
  // The GUID may come from a backup or the server: only a canonical one names a folder.
  if (!guid.startsWith(QLatin1String("0:{"))) return std::nullopt;
  // The prefix test alone would accept "0:{x"; the canonical UUID is what has to exist before a
  // path is built.
  const auto uuid = canonicalUuidFromGuid(guid);
  const auto support = store_paths::supportDirectory();
  if (!uuid || !support) return std::nullopt;
  QString path = QDir::fromNativeSeparators(*support) + QLatin1Char('/') +
                 store_paths::packageName() + QLatin1Char('/') + *uuid;
  if (!name.isEmpty()) path += QLatin1Char('/') + name;
  return QDir::cleanPath(path);
}

// A refused GUID returns before anything is created on disk.
std::optional<QString> _getCreateApplicationDataDirFor(const QString& guid, const QString& name) {
  const auto path = _getAppDataRootPathFor(guid, name);
  if (!path) return std::nullopt;
  return safeGetCreateDirectory(*path);
}

std::optional<QString> ovGetAttachmentsDirectory(const QString& accountGuid) {
  return _getCreateApplicationDataDirFor(accountGuid,
                                         QString::fromLatin1(store_paths::kAttachmentsDirectory));
}

std::optional<QString> ovGetDownloadDirectory(const QString& accountGuid) {
  return _getCreateApplicationDataDirFor(accountGuid, QString::fromLatin1(kDownloadsDirectory));
}

std::optional<QString> ovGetBackupDirectory(const QString& accountGuid) {
  return _getCreateApplicationDataDirFor(accountGuid,
                                         QString::fromLatin1(store_paths::kBackupsDirectory));
}

std::optional<QString> getWindowsUserDataDir(const QString& accountGuid) {
  return _getCreateApplicationDataDirFor(accountGuid, QString::fromLatin1(kUserDataDirectory));
}

std::optional<QString> ovGetBackgroundsDirectory(const QString& accountGuid) {
  return _getCreateApplicationDataDirFor(accountGuid, QString::fromLatin1(kBackgroundsDirectory));
}

// Creates the databases folder but not the file, so the path may name a database that does not
// exist yet.
std::optional<QString> ovGetFullPathForDatabase(const QString& accountGuid) {
  const auto directory = _getCreateApplicationDataDirFor(
      accountGuid, QString::fromLatin1(store_paths::kDatabasesDirectory));
  return fileIn(directory, QString::fromLatin1(store_paths::kDatabaseFileName));
}

std::optional<QString> ovGetBackupFileName(const QString& accountGuid) {
  return fileIn(ovGetBackupDirectory(accountGuid),
                QString::fromLatin1(store_paths::kBackupArchiveFileName));
}

std::optional<QString> ovNewAttachmentFilename(const QString& accountGuid, const QString& guid) {
  return uuidFileIn(ovGetAttachmentsDirectory(accountGuid), guid);
}

std::optional<QString> ovNewDownloadFilename(const QString& accountGuid, const QString& guid) {
  return uuidFileIn(ovGetDownloadDirectory(accountGuid), guid);
}

// Uses the path that creates nothing, so a missing folder is left missing. There is no await
// inside: the caller's thread is busy until the removal ends. A failure is only logged, and the
// caller does not learn of it.
QCoro::Task<> deleteAttachmentsDirectory(QString accountGuid) {
  const auto path =
      _getAppDataRootPathFor(accountGuid, QString::fromLatin1(store_paths::kAttachmentsDirectory));
  if (path && QFileInfo(*path).isDir() && !QDir(*path).removeRecursively()) {
    accountDirectoriesLogger.warning(
        QStringLiteral("deleteAttachmentsDirectory: error = cannot delete ") + *path);
  }
  co_return;
}

// Asking for the size also creates the downloads folder when it is missing, because the getter
// does.
QCoro::Task<qint64> getDownloadDirectorySize(QString accountGuid) {
  const auto directory = ovGetDownloadDirectory(accountGuid);
  const qint64 size = co_await getDirectorySize(directory);
  co_return size;
}

QCoro::Task<> ovEmptyDownloadDirectory(QString accountGuid) {
  const auto path = _getAppDataRootPathFor(accountGuid, QString::fromLatin1(kDownloadsDirectory));
  if (!path) co_return;
  // removeRecursively goes on past files it cannot delete, so after a failure the folder may still
  // hold some of them.
  if (QFileInfo(*path).isDir() && !QDir(*path).removeRecursively()) {
    accountDirectoriesLogger.warning(
        QStringLiteral("Culd not empty download directory: cannot delete ") + *path);
  }
  // Runs after a failed removal too, so that later downloads have a folder to go to.
  safeGetCreateDirectory(*path);
}

}  // namespace mervo
