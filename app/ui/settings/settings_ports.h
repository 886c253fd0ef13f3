// What the settings pages ask of screens that other areas own: the message bubble, the image
// picker, the notification-sound picker and the storage-duration pickers. Each is a small
// interface; the owner installs its own. The bubble is the message views' own unless a test
// installs another; a missing picker offers nothing.
#pragma once

#include "types/chat_bubble.h"

#include <QColor>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

namespace mervo {

// The chat bubble: `child` inside the outline, filled, with a shadow of `elevation`.
struct SampleBubbleSpec {
  ChatBubbleOutline outline;
  QColor fill;
  QColor shadow;
  int margin = 1;
  double elevation = 0;
};

class SampleBubbles {
 public:
  virtual ~SampleBubbles() = default;
  virtual QWidget* chatBubble(const SampleBubbleSpec& spec, QWidget* child) = 0;

  // The installed one, else the stand-in.
  static SampleBubbles& current();
  static void install(SampleBubbles* bubbles);
};

// ImagePicker.pickImage: the path of the picked image, none when refused or cancelled.
class SettingsImagePicker {
 public:
  virtual ~SettingsImagePicker() = default;
  virtual QCoro::Task<std::optional<QString>> pickImage(QWidget* context) = 0;

  static SettingsImagePicker* current();
  static void install(SettingsImagePicker* picker);
};

// NotificationSoundPicker and notificationSoundDisplayTitle.
class NotificationSoundPickers {
 public:
  virtual ~NotificationSoundPickers() = default;
  // The picker page; `onSelected` gets the chosen file name ("-" for no sound).
  virtual QWidget* notificationSoundPicker(const QString& current, const QString& title,
                                           std::function<void(QString)> onSelected) = 0;
  virtual QString notificationSoundDisplayTitle(const QString& fileName) const = 0;

  static NotificationSoundPickers* current();
  static void install(NotificationSoundPickers* pickers);
};

// The display title through the installed picker; without one "- none -" for "-" and else the
// file's base name with a capital.
QString notificationSoundTitle(const QString& fileName);

// showAttachmentStorageDurationPicker and showFileStorageDurationPicker.
class StorageDurationPickers {
 public:
  virtual ~StorageDurationPickers() = default;
  virtual QCoro::Task<> showAttachmentStorageDurationPicker(QWidget* context) = 0;
  virtual QCoro::Task<> showFileStorageDurationPicker(QWidget* context) = 0;

  static StorageDurationPickers* current();
  static void install(StorageDurationPickers* pickers);
};

}  // namespace mervo
