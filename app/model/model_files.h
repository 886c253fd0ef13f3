// The few file helpers the model's records use directly; paths of the account come from the
// injected DirectoryProvider.
#pragma once

#include <QString>

#include <optional>

namespace mervo::modelfs {

// The extension of the last path element with its ".", lower-cased; "" without one (a leading
// dot alone does not start an extension: ".profile" has none, "a." gives ".").
QString fileExtension(const QString& path);

// A file (not a directory) exists there; false for nothing and the empty text.
bool fileExists(const std::optional<QString>& path);

// Exists and is longer than 0 bytes; with removeInvalid an existing empty file is deleted.
bool isFileValid(const std::optional<QString>& path, bool removeInvalid = false);

// Deletes the file when it exists; failures are logged and swallowed.
void safeDeleteFileSync(const std::optional<QString>& path);

// The path in the application cache directory named by the UUID part of a GUID (or a bare
// UUID), without extension; creates nothing. Nothing when no cache directory is known or the
// text is not a canonical GUID.
std::optional<QString> newTemporaryFilename(const QString& guidOrUuid);

// The directory and file name joined with the platform's separator.
QString joinPath(const QString& directory, const QString& name);

}  // namespace mervo::modelfs
