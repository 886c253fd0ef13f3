// Where the program keeps its files, and the file operations that log and swallow their errors.
// The directories are known once ovInitFileFunctions has run; until then every directory
// function gives none.
#pragma once

#include "functions/file_encryption.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QIODevice;

namespace mervo {

// The platform's per-user directories.
struct PlatformDirectories {
  QString support;
  QString cache;
  QString temporary;
};

// Resolves the platform directories (the support directory doubles as the documents
// directory), prints them to standard output and marks the file functions initialised. An error
// of the platform is thrown to the caller.
QCoro::Task<bool> ovInitFileFunctions();
bool fileFunctionsAreInitialized();

// The directories found by ovInitFileFunctions; none before it ran.
std::optional<QString> ovApplicationSupportDirectory();
std::optional<QString> ovApplicationDocumentsDirectory();
std::optional<QString> ovApplicationCacheDirectory();
std::optional<QString> ovTemporaryDirectory();

// <support>/<package name>/logs, created when missing; none when unknown or not creatable.
std::optional<QString> ovGetLogDirectory();
// The cache directory, created when missing; none when unknown or not creatable.
std::optional<QString> ovGetCacheDirectory();
// Creates the directory with its missing parents, each 0700; none (and a warning) when that
// fails.
std::optional<QString> safeGetCreateDirectory(const QString& path);

// The extension with its point, lower-cased, from the last point of the last path component;
// empty when there is none.
QString ovFileExtension(const QString& path);
// False for an empty path and on any error.
bool ovFileExists(const QString& path);
// Deletes an existing file; an error is logged and not passed on.
void ovSafeDeleteFileSync(const QString& path);
QCoro::Task<> ovSafeDeleteFile(QString path);

// Copies the source file's bytes to the target (appending when asked); false after a warning.
QCoro::Task<bool> ovCopyFile(QString source, QString target, bool append = false);

// <cache directory>/<bare UUID> for a GUID (or a bare UUID). Raises MervoError before
// ovInitFileFunctions has run, and for a text that is no canonical GUID, since such a name
// could lead out of the cache directory.
QString ovNewTemporaryFilename(const QString& guid);

// Writes what is left in the stream to the target (truncating, or appending), flushes and
// closes; false after a warning.
QCoro::Task<bool> ovCopyStreamToFile(QIODevice* stream, QString target, bool append = false);
// A copy of the stream in a new temporary file (named by `guid`, else a new GUID's UUID).
QCoro::Task<std::optional<QString>> ovCopyStreamToTempFile(QIODevice* stream,
                                                           std::optional<QString> guid = {});
QCoro::Task<bool> ovWriteBufferToFile(QByteArray bytes, QString path);
// The source encrypted into the target; the target's length, 0 when the encryption fails.
QCoro::Task<qint64> generateAttachment(QString target, FileEncryption crypto, QString source);

// The bytes of all files below the directory (links count 0); 0 for none. An error ends the
// walk with the sum reached so far.
QCoro::Task<qint64> getDirectorySize(std::optional<QString> path);
QCoro::Task<qint64> getLogDirectorySize();
QCoro::Task<qint64> getCacheDirectorySize();
// Deletes the log directory (the next ovGetLogDirectory makes it again).
QCoro::Task<> ovEmptyLogDirectory();
// Deletes what the cache respectively the application data directory holds; the directory
// itself stays. The first error ends the walk.
QCoro::Task<> ovEmptyCacheDirectory();
QCoro::Task<> emptyApplicationDataDirectory();

// A byte count for display in decimal units (B, KB, MB, GB, TB, PB) with the current locale's
// separators: KB without fraction digits, from MB up two at most unless the count is a
// multiple of the unit.
QString _filesize(qint64 bytes);

// Each of : \ / ? > < * | " { } [ ] blank, line feed and tab becomes "_".
QString sanitizeFilename(const QString& name);

// The text asset "rsrc/texts/<language>/<name>", else ".../en/<name>", else "rsrc/texts/<name>",
// with the language of the current formatting locale; none when none of them exists.
QCoro::Task<std::optional<QString>> loadResourceFile(QString name);

// For tests: the directories that ovInitFileFunctions will find (instead of the platform's), or
// nothing for the platform's; and back to the state before ovInitFileFunctions.
void setPlatformDirectoriesForTests(std::optional<PlatformDirectories> directories);
void resetFileFunctionsForTests();

}  // namespace mervo
