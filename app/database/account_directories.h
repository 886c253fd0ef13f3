// The directories and file names of one account under <support>/<package>/<account UUID>, on the
// store's tree (store_paths). Only an account GUID ("0:{...}") names a directory; every function
// gives none for any other GUID and before ovInitFileFunctions has run.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace mervo {

inline constexpr char kDownloadsDirectory[] = "ORVDOWNLOADS";
inline constexpr char kUserDataDirectory[] = "ORVUSERDATA";
inline constexpr char kBackgroundsDirectory[] = "ORVBACKGROUNDS";

// S/P/U/name (an empty name adds nothing); nothing is created.
std::optional<QString> _getAppDataRootPathFor(const QString& guid, const QString& name);
// The same, created when missing.
std::optional<QString> _getCreateApplicationDataDirFor(const QString& guid, const QString& name);

std::optional<QString> ovGetAttachmentsDirectory(const QString& accountGuid);
std::optional<QString> ovGetDownloadDirectory(const QString& accountGuid);
std::optional<QString> ovGetBackupDirectory(const QString& accountGuid);
std::optional<QString> getWindowsUserDataDir(const QString& accountGuid);
std::optional<QString> ovGetBackgroundsDirectory(const QString& accountGuid);
std::optional<QString> ovGetFullPathForDatabase(const QString& accountGuid);
std::optional<QString> ovGetBackupFileName(const QString& accountGuid);

// <attachments or downloads directory>/<bare UUID of the GUID>; nothing for a GUID that is not
// canonical (it may come from a message).
std::optional<QString> ovNewAttachmentFilename(const QString& accountGuid, const QString& guid);
std::optional<QString> ovNewDownloadFilename(const QString& accountGuid, const QString& guid);

// Deletes the account's attachments directory with its content.
QCoro::Task<> deleteAttachmentsDirectory(QString accountGuid);
QCoro::Task<qint64> getDownloadDirectorySize(QString accountGuid);
// Leaves an empty downloads directory.
QCoro::Task<> ovEmptyDownloadDirectory(QString accountGuid);

}  // namespace mervo
