// The profile picture: an image picked, cropped to a square, 400 pixels on its longer side, as
// JPEG; behind a blurred veil while the dialogs are open.
#pragma once

#include "ui/shared/widget_ports.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace mervo {

class ClockAnimation;

inline const QString kPfpVeilRoute = QStringLiteral("pfpVeil");

// The veil: a blurred copy of the window tinted with the barrier colour, fading in, with a
// spinner growing from its top-left corner.
class PfpVeil : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kBlurSigma = 8;

  explicit PfpVeil(QImage backdrop, bool dark, QWidget* parent = nullptr);
  double opacity() const;
  double spinnerScale() const;
  // The spinner's turn in degrees; it keeps turning while the veil is up.
  int spinnerAngle() const { return _angle; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage _backdrop;
  QColor _tint;
  ClockAnimation* _fade;
  ClockAnimation* _grow;
  int _angle = 0;
};

namespace pfp_picker {
// Calls onResult at most once with the JPEG bytes; completes when the flow has ended.
QCoro::Task<> pickPfp(QWidget* context, std::function<void(QByteArray)> onResult);
// The PNG round trip, the longer side scaled to 400 (bicubic) and JPEG quality 90; nothing when
// the round trip fails.
std::optional<QByteArray> profilePictureBytes(const QImage& cropped);
}  // namespace pfp_picker

// The port of the profile-image edit buttons.
class PfpPickerPort final : public ProfilePicturePicker {
 public:
  void pickPfp(QWidget* context, bool flag,
               std::function<void(std::optional<QByteArray>)> result) override;
};

}  // namespace mervo
