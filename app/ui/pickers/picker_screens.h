// The pickers as the ports of the screens that open them: the settings' image, storage-duration
// and language pickers and the profile-picture picker (application/ installs them).
#pragma once

#include "ui/pickers/pfp_picker.h"
#include "ui/settings/general_settings.h"
#include "ui/settings/settings_ports.h"

namespace mervo {

class PickerSettingsImagePicker final : public SettingsImagePicker {
 public:
  QCoro::Task<std::optional<QString>> pickImage(QWidget* context) override;
};

class PickerStorageDurationPickers final : public StorageDurationPickers {
 public:
  QCoro::Task<> showAttachmentStorageDurationPicker(QWidget* context) override;
  QCoro::Task<> showFileStorageDurationPicker(QWidget* context) override;
};

class PickerLanguagePickers final : public LanguagePickers {
 public:
  QCoro::Task<> showLanguagePicker(QWidget* context) override;
};

struct PickerPorts {
  PickerSettingsImagePicker image;
  PickerStorageDurationPickers durations;
  PfpPickerPort pfp;
  PickerLanguagePickers languages;
};

}  // namespace mervo
