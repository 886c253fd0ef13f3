// The program's own pickers in front of the platform's open dialog: one file, several files, an
// image or a backup archive. A picked file is a local file's full path; callers read it.
#pragma once

#include "platform/link_launcher.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace mervo {

using PickedFile = QString;
using PickedFiles = QList<std::optional<PickedFile>>;

class FilePicker {
 public:
  // With `extensions` the type is custom.
  static QCoro::Task<std::optional<PickedFile>> pickFile(
      OpenFileType type = OpenFileType::any, std::optional<QString> extensions = std::nullopt);
  static QCoro::Task<std::optional<PickedFile>> pickImage();
  static QCoro::Task<std::optional<PickedFile>> pickArchive();
  // Entries are absent where the dialog gave no path; nothing when nothing was picked.
  static QCoro::Task<std::optional<PickedFiles>> pickMultiFile(
      OpenFileType fileType = OpenFileType::any);

  // The one place that opens the dialog. The lock screen stays passive while it is open.
  static QCoro::Task<std::optional<PickedFiles>> _pickFiles(bool allowMultiple,
                                                            std::optional<QString> extensions,
                                                            OpenFileType type);
  // All blanks removed, then split at each ",".
  static QStringList allowedExtensions(const QString& extensions);
};

class ImagePicker {
 public:
  // Refused with the company's advice while the camera policy is in force.
  static QCoro::Task<std::optional<PickedFile>> pickImage();
  static QCoro::Task<std::optional<PickedFile>> pickProfileImageFile();
};

}  // namespace mervo
