// libzip (with bzip2) is a module of its own beside the library, loaded by the first archive's
// worker: its libraries stay off the program's start. The library reaches it only through this
// table.
#pragma once

#include "functions/zip_functions.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace mervo {

struct ZipOutcome {
  int code = kZipError;
  QString error;
};

struct ZipModule {
  // Writes the entries in order, each AES-256 under the password (none without one); with
  // `exclusive`, an existing archive is an error instead of being replaced.
  ZipOutcome (*writeArchive)(const std::vector<ZipEntrySource>& entries, const QString& archive,
                             const std::optional<QString>& password, bool exclusive);
  // Unpacks as unzipArchive describes.
  UnzipResult (*readArchive)(const QString& directory, const QString& archive,
                             const std::optional<QString>& password,
                             const QStringList& keepInMemory, qint64 memoryLimit,
                             const UnzipLimits& limits);
};

// Loads the module on the first call (from any thread); null, with the reason in `error`, when
// it cannot be loaded. The module stays loaded.
const ZipModule* zipModule(QString* error = nullptr);

}  // namespace mervo

// The module's only export.
extern "C" const mervo::ZipModule* mervo_zip_module();
