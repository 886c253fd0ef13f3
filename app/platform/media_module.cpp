#include "platform/media_module.h"

#include "functions/logger.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <mutex>

namespace mervo {
namespace {

const Logger mediaModuleLogger(QStringLiteral("MediaModule"));

#ifdef MERVO_MEDIA_MODULE_FILE
constexpr char kModuleFile[] = MERVO_MEDIA_MODULE_FILE;
#else
constexpr char kModuleFile[] = "libmervo_media.so";
#endif

// The module lies beside the library that holds this function.
QString mediaModulePath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&mediaModulePath), &info) == 0 || !info.dli_fname) {
    return QString::fromLatin1(kModuleFile);
  }
  return QFileInfo(QString::fromLocal8Bit(info.dli_fname))
      .absoluteDir()
      .filePath(QString::fromLatin1(kModuleFile));
}

struct LoadedMediaModule {
  const MediaModule* module = nullptr;
  QString error;
};

LoadedMediaModule loadMediaModule() {
  QElapsedTimer timer;
  timer.start();
  const QString path = mediaModulePath();
  // Never unloaded: its objects and Qt's plug-ins outlive any caller.
  void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    const char* reason = dlerror();
    return {nullptr, path + QStringLiteral(": ") + QString::fromLocal8Bit(reason ? reason : "")};
  }
  using Entry = const MediaModule* (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, "mervo_media_module"));
  if (!entry) return {nullptr, path + QStringLiteral(": no entry")};
  const MediaModule* module = entry();
  mediaModuleLogger.info(QStringLiteral("loaded in %1 ms").arg(timer.elapsed()));
  return {module, {}};
}

}  // namespace

const MediaModule* mediaModule(QString* error) {
  static std::once_flag once;
  static LoadedMediaModule loaded;
  std::call_once(once, [] {
    loaded = loadMediaModule();
    if (!loaded.module) mediaModuleLogger.severe(QStringLiteral("not loaded: ") + loaded.error);
  });
  if (!loaded.module && error) *error = loaded.error;
  return loaded.module;
}

}  // namespace mervo
