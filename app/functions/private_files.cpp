#include "functions/private_files.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace mervo {

void restrictFileCreationMask() {
#ifndef _WIN32
  ::umask(S_IRWXG | S_IRWXO);
#endif
}

bool makePrivateDirectory(const QString& path) {
  if (path.isEmpty()) return false;
  const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  QStringList missing;
  for (QString current = target; !QFileInfo::exists(current);) {
    missing.prepend(current);
    const QString parent = QFileInfo(current).path();
    if (parent == current) break;
    current = parent;
  }
  for (const QString& directory : missing) {
    // Another thread or process may have made it meanwhile.
    if (!QDir().mkdir(directory, kOwnerOnlyDirectory) && !QFileInfo(directory).isDir()) {
      return false;
    }
  }
  return QFileInfo(target).isDir();
}

bool openPrivateSaveFile(QSaveFile& file) {
  if (!file.open(QIODevice::WriteOnly)) return false;
  // QSaveFile makes a new temporary file 0666 less the mask, or with the mode of the file it
  // replaces.
  if (!file.setPermissions(kOwnerOnlyFile)) {
    file.cancelWriting();
    return false;
  }
  return true;
}

bool writePrivateFileAtomically(const QString& path, const QByteArray& bytes, QString* error) {
  QSaveFile file(path);
  const bool written =
      openPrivateSaveFile(file) && file.write(bytes) == bytes.size() && file.commit();
  if (!written && error) *error = file.errorString();
  return written;
}

}  // namespace mervo
