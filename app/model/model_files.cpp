/*
 * Path and file helpers that take plain path strings and report failure by return value or log
 * line. The validity check and the deletion both go through the existence test first, so a
 * directory or an empty path is never removed. Temporary names depend on the installed model
 * services, which supply the cache directory.
 */
#include "model/model_files.h"

#include "functions/logger.h"
#include "functions/safe_paths.h"
#include "model/model_services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mervo::modelfs {

namespace {
const Logger modelFilesLogger(QStringLiteral("FileFunctions"));
}

QString fileExtension(const QString& path) {
  // lastIndexOf gives -1 for an absent separator, so a bare name starts at index 0.
  const qsizetype separator =
      std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  const QString name = path.mid(separator + 1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // "/a.b/Photo.JPG" has the name "Photo.JPG" with its dot at 5 and yields ".jpg"; the directory's
  // dot is already cut off.
  if (dot <= 0) return {};
  return name.mid(dot).toLower();
}

bool fileExists(const std::optional<QString>& path) {
  if (!path || path->isEmpty()) return false;
  const QFileInfo info(*path);
  return info.exists() && !info.isDir();
}

bool isFileValid(const std::optional<QString>& path, bool removeInvalid) {
  if (!fileExists(path)) return false;
  if (QFileInfo(*path).size() > 0) return true;
  // A failed removal is only logged; the answer is false either way.
  if (removeInvalid && !QFile::remove(*path)) {
    modelFilesLogger.warning(QStringLiteral("isFileValid: could not remove empty file ") + *path);
  }
  return false;
}

void safeDeleteFileSync(const std::optional<QString>& path) {
  if (!path || !fileExists(path)) return;
  QFile file(*path);
  if (!file.remove()) {
    modelFilesLogger.warning(QStringLiteral("Can't SafeDeleteFileSync, ") + *path +
                             QStringLiteral(", e=") + file.errorString());
  }
}

std::optional<QString> newTemporaryFilename(const QString& guidOrUuid) {
  const auto& directories = modelServices().directories;
  const auto cache = directories ? directories->cacheDirectory() : std::nullopt;
  if (!cache) return std::nullopt;
  // The GUID may come from a message: only a canonical one names a file.
  const auto uuid = canonicalUuidFromGuid(guidOrUuid);
  // A name needs both a canonical UUID and a resulting path accepted as inside the cache
  // directory.
  const auto path = uuid ? pathInsideDirectory(*cache, *uuid) : std::nullopt;
  if (!path)
    modelFilesLogger.warning(QStringLiteral("newTemporaryFilename: refused a non-canonical GUID"));
  return path;
}

QString joinPath(const QString& directory, const QString& name) {
  return QDir::toNativeSeparators(QDir(directory).filePath(name));
}

}  // namespace mervo::modelfs
