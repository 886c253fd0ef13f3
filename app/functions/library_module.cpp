/*
 * Asks the dynamic linker which binary holds one of this code's own functions, then opens the
 * module in that binary's folder and looks up its entry.
 */
#include "functions/library_module.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace mervo {
namespace {

QString pathBesideLibrary(const char* file) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&pathBesideLibrary), &info) == 0 || !info.dli_fname) {
    // With no folder known the bare name goes to dlopen, which searches the usual library paths
    // for a name without a slash.
    return QString::fromLatin1(file);
  }
  return QFileInfo(QString::fromLocal8Bit(info.dli_fname))
      .absoluteDir()
      .filePath(QString::fromLatin1(file));
}

}  // namespace

OpenedModule openModuleBesideLibrary(const char* file, const char* entry) {
  const QString path = pathBesideLibrary(file);
  // RTLD_NOW makes unresolved functions fail here, not at a later call; RTLD_NODELETE keeps the
  // module mapped even after a dlclose.
  void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    const char* reason = dlerror();
    return {nullptr, path + QStringLiteral(": ") + QString::fromLocal8Bit(reason ? reason : "")};
  }
  void* found = dlsym(handle, entry);
  if (!found) return {nullptr, path + QStringLiteral(": no entry")};
  return {found, {}};
}

}  // namespace mervo
