#include "ui/pickers/picker_screens.h"

#include "ui/pickers/duration_picker.h"
#include "ui/pickers/file_picker.h"
#include "ui/pickers/pfp_picker.h"
#include "ui/settings/general_settings.h"
#include "ui/settings/settings_ports.h"

namespace mervo {

namespace {

class PickerSettingsImagePicker final : public SettingsImagePicker {
 public:
  QCoro::Task<std::optional<QString>> pickImage(QWidget*) override {
    auto picking = ImagePicker::pickImage();
    const std::optional<PickedFile> file = co_await std::move(picking);
    co_return file;
  }
};

class PickerStorageDurationPickers final : public StorageDurationPickers {
 public:
  QCoro::Task<> showAttachmentStorageDurationPicker(QWidget* context) override {
    mervo::showAttachmentStorageDurationPicker(context);
    co_return;
  }
  QCoro::Task<> showFileStorageDurationPicker(QWidget* context) override {
    mervo::showFileStorageDurationPicker(context);
    co_return;
  }
};

class PickerLanguagePickers final : public LanguagePickers {
 public:
  QCoro::Task<> showLanguagePicker(QWidget* context) override {
    language_selection_picker::showLanguagePicker(context);
    co_return;
  }
};

struct PickerPorts {
  PickerSettingsImagePicker image;
  PickerStorageDurationPickers durations;
  PfpPickerPort pfp;
  PickerLanguagePickers languages;
};

PickerPorts& pickerPorts() {
  static PickerPorts ports;
  return ports;
}

}  // namespace

void installPickerScreens() {
  PickerPorts& ports = pickerPorts();
  SettingsImagePicker::install(&ports.image);
  StorageDurationPickers::install(&ports.durations);
  ProfilePicturePicker::install(&ports.pfp);
  LanguagePickers::install(&ports.languages);
}

void uninstallPickerScreens() {
  SettingsImagePicker::install(nullptr);
  StorageDurationPickers::install(nullptr);
  ProfilePicturePicker::install(nullptr);
  LanguagePickers::install(nullptr);
}

}  // namespace mervo
