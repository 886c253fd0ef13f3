// Files and folders that only the user may read: folders 0700 and files 0600 from their
// creation, and files that appear at their path only once they are complete.
#pragma once

#include <QFileDevice>
#include <QString>

class QSaveFile;

namespace mervo {

inline constexpr QFileDevice::Permissions kOwnerOnlyFile =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions kOwnerOnlyDirectory =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// The process's file-creation mask becomes 077, so that what libraries create (SQLite's
// journals, libzip's archives) is owner-only as well. Nothing on Windows.
void restrictFileCreationMask();

// Creates the folder and its missing parents, each 0700; folders that exist keep their modes.
// False when the path is not a folder afterwards.
bool makePrivateDirectory(const QString& path);

// Opens the save file for writing and makes its temporary file 0600 before anything is
// written; commit() then moves it over the target, and a save file destroyed without commit
// leaves no file behind.
bool openPrivateSaveFile(QSaveFile& file);

// Writes the bytes to the path through a private save file; false (and the old file kept)
// on any failure, with the reason in `error` when given.
bool writePrivateFileAtomically(const QString& path, const QByteArray& bytes,
                                QString* error = nullptr);

}  // namespace mervo
