// Where the store keeps its files: <support>/<package>/<account UUID>/<name>, created on demand.
#pragma once

#include <QString>

#include <optional>

namespace mervo::store_paths {

inline constexpr char kDatabasesDirectory[] = "ORVDATABASES";
inline constexpr char kBackupsDirectory[] = "ORVBACKUPS";
inline constexpr char kAttachmentsDirectory[] = "ORVATTCHMNTS";
inline constexpr char kDatabaseFileName[] = "orvano.db";
inline constexpr char kBackupArchiveFileName[] = "mervo-backup.zip";

// The per-user application-support directory: the one set here, else the platform's generic
// data location. Nothing while neither is known.
std::optional<QString> supportDirectory();
// Start-up sets the platform's directory; tests set a temporary one. Empty restores the default.
void setSupportDirectory(const QString& directory);

// The package name of the platform's package information; "unknown" while it is not known.
QString packageName();
void setPackageName(const QString& name);

// <support>/<package>, created when missing.
std::optional<QString> packageDirectory();

// <support>/<package>/<UUID>/<name> for an account GUID ("0:{...}"), created when missing;
// nothing for any other GUID or when a directory cannot be created.
std::optional<QString> accountDirectory(const QString& accountGuid, const QString& name);

std::optional<QString> databasePathForAccount(const QString& accountGuid);
// The same path when the file is there; nothing is created on the way.
std::optional<QString> existingDatabasePathForAccount(const QString& accountGuid);
std::optional<QString> backupDirectoryForAccount(const QString& accountGuid);
std::optional<QString> attachmentsDirectoryForAccount(const QString& accountGuid);

// Creates the directory with its missing parents, each 0700; nothing (and a warning) when that
// fails.
std::optional<QString> safeGetCreateDirectory(const QString& path);

}  // namespace mervo::store_paths
