// Guards for texts from outside the process (messages, backups, the server) that become part
// of a file path: only canonical GUIDs and plain file names pass, and a joined path must stay
// inside its folder.
#pragma once

#include <QString>

#include <optional>

namespace mervo {

// The UUID of a GUID whose kind prefix is known (or a bare UUID), when QUuid reads that UUID
// and writes it back unchanged (in either case); nothing for any other text. The UUID is
// returned as written.
std::optional<QString> canonicalUuidFromGuid(const QString& guid);

// One plain path element: not empty, not "." or "..", no separator, drive colon, control
// character or NUL.
bool isSafeFileName(const QString& name);

// The directory joined with the name (native separators) when the name is a safe file name
// and the cleaned result lies directly inside the directory; nothing otherwise.
std::optional<QString> pathInsideDirectory(const QString& directory, const QString& name);

}  // namespace mervo
