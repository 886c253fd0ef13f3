#include "ui/settings/settings_ports.h"

#include "generated/l10n/l10n.h"
#include "ui/widgets/chat_bubble/chat_bubble.h"

#include <QFileInfo>
#include <QWidget>

namespace mervo {
namespace {

// The message views' own bubble, so the samples show what the chats will show.
class MessageBubbles final : public SampleBubbles {
 public:
  QWidget* chatBubble(const SampleBubbleSpec& spec, QWidget* child) override {
    ChatBubbleSpec bubble;
    bubble.clipper = spec.outline;
    bubble.child = child;
    bubble.margin = QMargins(spec.margin, spec.margin, spec.margin, spec.margin);
    bubble.elevation = spec.elevation;
    bubble.backgroundColor = spec.fill;
    bubble.shadowColor = spec.shadow;
    auto* widget = new ChatBubble(std::move(bubble));
    widget->setObjectName(QStringLiteral("sampleBubble"));
    widget->setProperty("bubbleType", spec.outline.clipper);
    widget->setProperty("elevation", spec.elevation);
    return widget;
  }
};

SampleBubbles*& installedBubbles() {
  static SampleBubbles* bubbles = nullptr;
  return bubbles;
}
SettingsImagePicker*& installedImagePicker() {
  static SettingsImagePicker* picker = nullptr;
  return picker;
}
NotificationSoundPickers*& installedSoundPickers() {
  static NotificationSoundPickers* pickers = nullptr;
  return pickers;
}
StorageDurationPickers*& installedDurationPickers() {
  static StorageDurationPickers* pickers = nullptr;
  return pickers;
}

}  // namespace

SampleBubbles& SampleBubbles::current() {
  static MessageBubbles messageBubbles;
  SampleBubbles* bubbles = installedBubbles();
  return bubbles ? *bubbles : messageBubbles;
}
void SampleBubbles::install(SampleBubbles* bubbles) {
  installedBubbles() = bubbles;
}

SettingsImagePicker* SettingsImagePicker::current() {
  return installedImagePicker();
}
void SettingsImagePicker::install(SettingsImagePicker* picker) {
  installedImagePicker() = picker;
}

NotificationSoundPickers* NotificationSoundPickers::current() {
  return installedSoundPickers();
}
void NotificationSoundPickers::install(NotificationSoundPickers* pickers) {
  installedSoundPickers() = pickers;
}

QString notificationSoundTitle(const QString& fileName) {
  if (auto* pickers = NotificationSoundPickers::current()) {
    return pickers->notificationSoundDisplayTitle(fileName);
  }
  const QString base = QFileInfo(fileName).completeBaseName();
  if (fileName == QStringLiteral("-") || base.isEmpty()) {
    return QStringLiteral("- ") + l10n::S::current()->none() + QStringLiteral(" -");
  }
  return base.left(1).toUpper() + base.mid(1);
}

StorageDurationPickers* StorageDurationPickers::current() {
  return installedDurationPickers();
}
void StorageDurationPickers::install(StorageDurationPickers* pickers) {
  installedDurationPickers() = pickers;
}

}  // namespace mervo
