/*
 * Replaces one file by another through the platform's own call and reports only whether it
 * succeeded.
 */
#include "functions/replace_file.h"

#include <QFile>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#endif

namespace mervo {

bool replaceFile(const QString& source, const QString& target) {
#ifdef _WIN32
  // Write-through makes the call return only after the move has reached the disk.
  return MoveFileExW(reinterpret_cast<LPCWSTR>(source.utf16()),
                     reinterpret_cast<LPCWSTR>(target.utf16()),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
  return std::rename(QFile::encodeName(source).constData(),
                     QFile::encodeName(target).constData()) == 0;
#endif
}

}  // namespace mervo
