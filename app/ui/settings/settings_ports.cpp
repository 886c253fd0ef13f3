#include "ui/settings/settings_ports.h"

#include "generated/l10n/l10n.h"

#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWidget>

namespace mervo {
namespace {

// A rounded box in the bubble's fill until the message rendering's bubble is installed.
class StandInBubble final : public QWidget {
 public:
  StandInBubble(const SampleBubbleSpec& spec, QWidget* child) : _fill(spec.fill) {
    setObjectName(QStringLiteral("sampleBubble"));
    setProperty("bubbleType", spec.outline.clipper);
    setProperty("elevation", spec.elevation);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) layout->addWidget(child);
    setContentsMargins(spec.margin, spec.margin, spec.margin, spec.margin);
    if (spec.elevation > 0) {
      auto* shadow = new QGraphicsDropShadowEffect(this);
      shadow->setColor(spec.shadow);
      shadow->setBlurRadius(spec.elevation * 2);
      shadow->setOffset(0, spec.elevation / 2);
      setGraphicsEffect(shadow);
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(contentsRect(), 12, 12);
    painter.fillPath(path, _fill);
  }

 private:
  QColor _fill;
};

class StandInBubbles final : public SampleBubbles {
 public:
  QWidget* chatBubble(const SampleBubbleSpec& spec, QWidget* child) override {
    return new StandInBubble(spec, child);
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
  static StandInBubbles standIn;
  SampleBubbles* bubbles = installedBubbles();
  return bubbles ? *bubbles : standIn;
}
void SampleBubbles::install(SampleBubbles* bubbles) { installedBubbles() = bubbles; }

SettingsImagePicker* SettingsImagePicker::current() { return installedImagePicker(); }
void SettingsImagePicker::install(SettingsImagePicker* picker) { installedImagePicker() = picker; }

NotificationSoundPickers* NotificationSoundPickers::current() { return installedSoundPickers(); }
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

StorageDurationPickers* StorageDurationPickers::current() { return installedDurationPickers(); }
void StorageDurationPickers::install(StorageDurationPickers* pickers) {
  installedDurationPickers() = pickers;
}

}  // namespace mervo
