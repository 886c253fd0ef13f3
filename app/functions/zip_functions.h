// Zip archives in short-lived workers: files and buffers packed with WinZip AES-256 under a
// password, directories packed without, archives unpacked with the entry paths checked.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace mervo {

// The worker's result codes.
enum ZipResultCode : int {
  kZipOk = 0,
  kZipError = -1,
  kZipInjection = -2,  // an entry would leave the target directory
};

// One entry of an archive to write: a file streamed from disk, or bytes from memory.
struct ZipEntrySource {
  QString name;
  QString filePath;                // used when `data` is not set
  std::optional<QByteArray> data;  // never written to disk outside the archive
};

// Each file under its base name, in list order, encrypted with WinZip AES-256.
QCoro::Task<bool> ovZipFilesToArchive(QStringList paths, QString archive, QString password);
// The directory's files (recursively) under their relative paths, no password.
QCoro::Task<bool> ovZipDirectoryToArchive(QString directory, QString archive,
                                          bool overwrite = false);
// Unpacks every file entry into the directory; an entry whose path leaves it, or that goes
// beyond the default UnzipLimits, ends the run.
QCoro::Task<bool> ovUnzipArchiveToDirectory(QString directory, QString archive,
                                            std::optional<QString> password = std::nullopt);

// The entries in order, each AES-256 under the password (none without one). The archive only
// appears at its path once it is complete.
QCoro::Task<bool> zipEntriesToArchive(std::vector<ZipEntrySource> entries, QString archive,
                                      std::optional<QString> password);

// What unpacking an archive from outside may write: a small archive must not fill the disk.
// The ratio applies to an entry once it has written more than `ratioFloor` bytes.
struct UnzipLimits {
  qint64 maxEntryBytes = 8LL << 30;
  qint64 maxTotalBytes = 32LL << 30;
  qint64 maxRatio = 100;
  qint64 ratioFloor = 16LL << 20;
};

struct UnzipResult {
  int code = kZipError;
  QString error;                   // for logs: names and codes, never content
  QMap<QString, QByteArray> kept;  // entries read into memory instead of the directory
};
// Like ovUnzipArchiveToDirectory, but the entries named in `keepInMemory` (each at most
// `memoryLimit` bytes) are read into memory and not written. An entry beyond the limits ends
// the run, and its file is removed.
QCoro::Task<UnzipResult> unzipArchive(QString directory, QString archive,
                                      std::optional<QString> password, QStringList keepInMemory,
                                      qint64 memoryLimit = 16 * 1024 * 1024,
                                      UnzipLimits limits = {});

}  // namespace mervo
