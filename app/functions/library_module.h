// Opening a module of the program's own (a shared object with one entry function) that lies
// beside the library, for the parts of the library that load their large dependencies late.
#pragma once

#include <QString>

namespace mervo {

struct OpenedModule {
  // The entry function; null when the module could not be opened, `error` then says why.
  void* entry = nullptr;
  QString error;
};

// Opens `file` from the folder of the library that holds this code, for good (its objects and
// threads outlive any caller), and looks up `entry` in it.
OpenedModule openModuleBesideLibrary(const char* file, const char* entry);

}  // namespace mervo
