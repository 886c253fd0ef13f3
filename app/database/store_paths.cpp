/*
 * Turns an account GUID into folder and file paths. Account paths are all computed by
 * accountDirectoryPath, which touches no disk; accountDirectory adds the creation of folders, and
 * existingDatabasePathForAccount adds a file check instead. The support directory and the package
 * name are process-wide settings read afresh on each call, so they belong in place before the
 * first lookup: changing them redirects later lookups but moves no files.
 */
#include "database/store_paths.h"

#include "functions/guid_functions.h"
#include "functions/logger.h"
#include "functions/private_files.h"
#include "functions/safe_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace mervo::store_paths {
namespace {

const Logger storePathsLogger(QStringLiteral("StorePaths"));

// A function-local static exists from its first use, so this works even when called during static
// initialisation. The setter writes through the returned reference.
QString& supportOverride() {
  static QString directory;
  return directory;
}

QString& packageOverride() {
  static QString name;
  return name;
}

}  // namespace

std::optional<QString> supportDirectory() {
  if (!supportOverride().isEmpty()) return supportOverride();
  const QString location = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (location.isEmpty()) return std::nullopt;
  return location;
}

void setSupportDirectory(const QString& directory) {
  supportOverride() = directory;
}

QString packageName() {
  return packageOverride().isEmpty() ? QStringLiteral("unknown") : packageOverride();
}

void setPackageName(const QString& name) {
  packageOverride() = name;
}

std::optional<QString> safeGetCreateDirectory(const QString& path) {
  // The account's folders hold its database, attachments and backups: owner-only.
  if (makePrivateDirectory(path)) return path;
  storePathsLogger.warning(QStringLiteral("_safeGetCreateDirectory: Error creating ") + path);
  return std::nullopt;
}

std::optional<QString> packageDirectory() {
  const auto support = supportDirectory();
  if (!support) return std::nullopt;
  return safeGetCreateDirectory(QDir(*support).filePath(packageName()));
}

namespace {

// <support>/<package>/<UUID>/<name>, whether it exists or not.
std::optional<QString> accountDirectoryPath(const QString& accountGuid, const QString& name) {
  // The GUID may come from a backup or the server: only a canonical one names a folder.
  if (guidType(accountGuid) != GuidType::account) return std::nullopt;
  const auto uuid = canonicalUuidFromGuid(accountGuid);
  const auto support = supportDirectory();
  if (!uuid || !support) return std::nullopt;
  const auto account = pathInsideDirectory(QDir(*support).filePath(packageName()), *uuid);
  if (!account) return std::nullopt;
  QString path = QDir::fromNativeSeparators(*account);
  // An empty name yields the account's own folder. The separators were converted first, so the
  // joined path uses '/' throughout.
  if (!name.isEmpty()) path += QLatin1Char('/') + name;
  return QDir::cleanPath(path);
}

QString databaseFileIn(const QString& directory) {
  return QDir(directory).filePath(QString::fromLatin1(kDatabaseFileName));
}

}  // namespace

std::optional<QString> accountDirectory(const QString& accountGuid, const QString& name) {
  const auto path = accountDirectoryPath(accountGuid, name);
  // The path is worked out first, so a rejected GUID creates nothing, not even the package folder.
  // The package folder then comes before the account's.
  if (!path || !packageDirectory()) return std::nullopt;
  return safeGetCreateDirectory(*path);
}

// Creates the folder but not the file, so the returned path may name a database that does not
// exist yet.
std::optional<QString> databasePathForAccount(const QString& accountGuid) {
  const auto directory = accountDirectory(accountGuid, QString::fromLatin1(kDatabasesDirectory));
  if (!directory) return std::nullopt;
  return databaseFileIn(*directory);
}

std::optional<QString> existingDatabasePathForAccount(const QString& accountGuid) {
  const auto directory =
      accountDirectoryPath(accountGuid, QString::fromLatin1(kDatabasesDirectory));
  if (!directory) return std::nullopt;
  QString path = databaseFileIn(*directory);
  // A folder that happens to have the database's name does not count as a database.
  if (!QFileInfo(path).isFile()) return std::nullopt;
  return path;
}

std::optional<QString> backupDirectoryForAccount(const QString& accountGuid) {
  return accountDirectory(accountGuid, QString::fromLatin1(kBackupsDirectory));
}

std::optional<QString> attachmentsDirectoryForAccount(const QString& accountGuid) {
  return accountDirectory(accountGuid, QString::fromLatin1(kAttachmentsDirectory));
}

}  // namespace mervo::store_paths
