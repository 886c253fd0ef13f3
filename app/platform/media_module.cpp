/*
 * Loads the media module once and hands out its function table. The result of that one attempt,
 * table or error text, is kept in a static that all callers share.
 */
#include "platform/media_module.h"

#include "functions/library_module.h"
#include "functions/logger.h"

#include <QElapsedTimer>

#include <mutex>

namespace mervo {
namespace {

const Logger mediaModuleLogger(QStringLiteral("MediaModule"));

#ifdef MERVO_MEDIA_MODULE_FILE
constexpr char kModuleFile[] = MERVO_MEDIA_MODULE_FILE;
#else
constexpr char kModuleFile[] = "libmervo_media.so";
#endif

struct LoadedMediaModule {
  const MediaModule* module = nullptr;
  QString error;
};

LoadedMediaModule loadMediaModule() {
  QElapsedTimer timer;
  timer.start();
  const OpenedModule opened = openModuleBesideLibrary(kModuleFile, "mervo_media_module");
  if (!opened.entry) return {nullptr, opened.error};
  using Entry = const MediaModule* (*)();
  // The entry comes back untyped; this signature must match the declaration of mervo_media_module.
  const MediaModule* module = reinterpret_cast<Entry>(opened.entry)();
  mediaModuleLogger.info(QStringLiteral("loaded in %1 ms").arg(timer.elapsed()));
  return {module, {}};
}

}  // namespace

const MediaModule* mediaModule(QString* error) {
  static std::once_flag once;
  static LoadedMediaModule loaded;
  // Threads arriving during the load wait here for its result.
  std::call_once(once, [] {
    loaded = loadMediaModule();
    if (!loaded.module) mediaModuleLogger.severe(QStringLiteral("not loaded: ") + loaded.error);
  });
  // A failed load is not tried again: later callers get the first attempt's reason.
  if (!loaded.module && error) *error = loaded.error;
  return loaded.module;
}

}  // namespace mervo
