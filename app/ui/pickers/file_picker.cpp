/*
 * Sends each request for a file through _pickFiles(), which opens the platform dialog and turns
 * its outcome into an optional list. The single-file methods reduce that list to its first entry,
 * and ImagePicker puts a policy check in front. Cancelling, an empty selection and a dialog error
 * all come back as nothing, so a caller cannot tell them apart; only the errors leave a log line.
 */
#include "ui/pickers/file_picker.h"

#include "config/mdm_controller.h"
#include "functions/logger.h"
#include "state/application_state.h"
#include "ui/media/media_player_functions.h"
#include "ui/shared/permission_and_advice_functions.h"

#include <QRegularExpression>

namespace mervo {

namespace {
const Logger filePickerLogger(QStringLiteral("FilePicker"));

}  // namespace

// "zip, tar" becomes "zip" and "tar". An empty string would give one empty entry, because split()
// keeps empty parts, so _pickFiles() tests for it before calling.
QStringList FilePicker::allowedExtensions(const QString& extensions) {
  QString compact = extensions;
  compact.remove(QRegularExpression(QStringLiteral("\\s")));
  return compact.split(QLatin1Char(','));
}

QCoro::Task<std::optional<PickedFiles>> FilePicker::_pickFiles(bool allowMultiple,
                                                               std::optional<QString> extensions,
                                                               OpenFileType type) {
  // Has to be a named local: it lives across the wait for the dialog and ends with the coroutine,
  // whichever return is taken.
  const LockScreenHold outside;
  OpenFileRequest request;
  request.allowMultiple = allowMultiple;
  request.type = type;
  // The order of these three steps decides: the image type replaces a list given by the caller,
  // and the type `any` drops it.
  if (extensions && !extensions->isEmpty()) request.extensions = allowedExtensions(*extensions);
  if (type == OpenFileType::image) {
    request.extensions = media_player_functions::supportedImageExtensions();
  }
  if (type == OpenFileType::any) request.extensions.clear();
  std::optional<QStringList> chosen;
  try {
    auto choosing = OpenFileDialog::instance().chooseFiles(request);
    chosen = co_await std::move(choosing);
  } catch (const FileDialogError& error) {
    filePickerLogger.info(QStringLiteral("FilePicker: Unsupported operation") +
                          QString::fromUtf8(error.what()));
    co_return std::nullopt;
  } catch (const std::exception& error) {
    filePickerLogger.info(QStringLiteral("FilePicker: Exception = ") +
                          QString::fromUtf8(error.what()));
    co_return std::nullopt;
  }
  if (!chosen || chosen->isEmpty()) co_return std::nullopt;
  PickedFiles files;
  // A missing path becomes an absent entry instead of being skipped, so the result has as many
  // entries as the dialog returned: "a", "", "b" gives three, the middle one absent.
  for (const QString& path : *chosen) {
    files << (path.isEmpty() ? std::nullopt : std::optional<PickedFile>(path));
  }
  co_return files;
}

QCoro::Task<std::optional<PickedFile>> FilePicker::pickFile(OpenFileType type,
                                                            std::optional<QString> extensions) {
  // Given extensions override the type. pickArchive() relies on this: it passes `any` with "zip",
  // and only the change to `custom` keeps _pickFiles() from clearing the list.
  const OpenFileType effective = extensions ? OpenFileType::custom : type;
  auto picking = _pickFiles(false, extensions, effective);
  const std::optional<PickedFiles> files = co_await std::move(picking);
  if (!files || files->isEmpty()) co_return std::nullopt;
  // May itself be absent when the dialog gave no path; the caller then sees the same as after a
  // cancel.
  const std::optional<PickedFile> first = files->first();
  co_return first;
}

QCoro::Task<std::optional<PickedFile>> FilePicker::pickImage() {
  auto picking = pickFile(OpenFileType::image);
  const std::optional<PickedFile> file = co_await std::move(picking);
  co_return file;
}

QCoro::Task<std::optional<PickedFile>> FilePicker::pickArchive() {
  const std::optional<QString> zip = QStringLiteral("zip");
  auto picking = pickFile(OpenFileType::any, zip);
  const std::optional<PickedFile> file = co_await std::move(picking);
  co_return file;
}

QCoro::Task<std::optional<PickedFiles>> FilePicker::pickMultiFile(OpenFileType fileType) {
  auto picking = _pickFiles(true, std::nullopt, fileType);
  const std::optional<PickedFiles> files = co_await std::move(picking);
  co_return files;
}

QCoro::Task<std::optional<PickedFile>> ImagePicker::pickImage() {
  // Asked anew on each call, before any dialog opens. The check sits here and not in
  // FilePicker::pickImage(); the caller gets nothing once the advice has been shown.
  if (MdmController::instance().disableCamera()) {
    auto advice = permission_and_advice_functions::showMdmAdvice(QStringLiteral("disableCamera"));
    co_await std::move(advice);
    co_return std::nullopt;
  }
  auto picking = FilePicker::pickImage();
  const std::optional<PickedFile> file = co_await std::move(picking);
  co_return file;
}

QCoro::Task<std::optional<PickedFile>> ImagePicker::pickProfileImageFile() {
  // Goes through this class's own pickImage(), so the camera policy applies here too.
  auto picking = pickImage();
  const std::optional<PickedFile> file = co_await std::move(picking);
  co_return file;
}

}  // namespace mervo
