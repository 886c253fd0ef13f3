// File modes as stat reports them, and a file-creation mask of 0 for the length of a test, so
// that a file comes out 0600 only where the code asks for it.
#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace mervo::test {

// The permission bits, or -1 when there is nothing at the path.
inline int fileMode(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
  return int(info.st_mode & 07777);
}

class PermissiveUmask {
 public:
  explicit PermissiveUmask(mode_t mask = 0) : _previous(::umask(mask)) {}
  ~PermissiveUmask() { ::umask(_previous); }
  PermissiveUmask(const PermissiveUmask&) = delete;
  PermissiveUmask& operator=(const PermissiveUmask&) = delete;

 private:
  mode_t _previous;
};

}  // namespace mervo::test
