// Opening a module of the program's own (a shared object with one entry function) that lies
// beside the library, for the parts of the library that load their large dependencies late.
#pragma once

#include <QString>

#include <mutex>

namespace mervo {

struct OpenedModule {
  // The entry function; null when the module could not be opened, `error` then says why.
  void* entry = nullptr;
  QString error;
};

// Opens `file` from the folder of the library that holds this code, for good (its objects and
// threads outlive any caller), and looks up `entry` in it.
OpenedModule openModuleBesideLibrary(const char* file, const char* entry);

// A module's table, opened once on the first call from any thread. A failure is kept with its
// reason and handed to `failed` once.
template <typename Table>
struct LoadedModule {
  std::once_flag once;
  const Table* table = nullptr;
  QString error;
};

template <typename Table, typename Failed>
const Table* loadModuleOnce(LoadedModule<Table>& loaded, const char* file, const char* entry,
                            Failed failed, QString* error) {
  std::call_once(loaded.once, [&] {
    const OpenedModule opened = openModuleBesideLibrary(file, entry);
    if (opened.entry) {
      loaded.table = reinterpret_cast<const Table* (*)()>(opened.entry)();
    } else {
      loaded.error = opened.error;
      failed(opened.error);
    }
  });
  if (!loaded.table && error) *error = loaded.error;
  return loaded.table;
}

}  // namespace mervo
