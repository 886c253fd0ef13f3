/*
 * Adapts the picker functions to the port interfaces through which the settings screens open them.
 */
#include "ui/pickers/picker_screens.h"

#include "ui/pickers/duration_picker.h"
#include "ui/pickers/file_picker.h"

namespace mervo {

QCoro::Task<std::optional<QString>> PickerSettingsImagePicker::pickImage(QWidget*) {
  auto picking = ImagePicker::pickImage();
  const std::optional<PickedFile> file = co_await std::move(picking);
  co_return file;
}

QCoro::Task<> PickerStorageDurationPickers::showAttachmentStorageDurationPicker(QWidget* context) {
  // The qualifier is required: the bare name would find this member and recurse. The task
  // completes as soon as the call returns, without carrying a choice.
  mervo::showAttachmentStorageDurationPicker(context);
  co_return;
}

QCoro::Task<> PickerStorageDurationPickers::showFileStorageDurationPicker(QWidget* context) {
  mervo::showFileStorageDurationPicker(context);
  co_return;
}

QCoro::Task<> PickerLanguagePickers::showLanguagePicker(QWidget* context) {
  language_selection_picker::showLanguagePicker(context);
  co_return;
}

}  // namespace mervo
