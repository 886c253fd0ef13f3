// The camera sheet of the idea photos: the live picture of the first back camera (else the
// first camera), a close button and the shutter; it closes with the picture file.
#pragma once

#include "platform/camera_backend.h"
#include "ui/kernel/frame_scheduler.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace mervo::trellan {

class OvBlurIconButton;

inline const QString kCameraSheetRoute = QStringLiteral("TrellanCameraCaptureSheet");

class _TrellanCameraCaptureSheetState : public Presenter {
  Q_OBJECT

 public:
  explicit _TrellanCameraCaptureSheetState(QObject* parent = nullptr);
  ~_TrellanCameraCaptureSheetState() override;

  // Opens the camera (`_init`).
  void start();
  void _capture();

  CameraController* controller() const { return _controller.get(); }
  bool initialising() const { return _initialising; }
  bool capturing() const { return _capturing; }
  const std::optional<QString>& error() const { return _error; }
  bool shutterEnabled() const;
  // The content's text: the error, "Kamera nicht bereit." or none (the preview).
  std::optional<QString> contentText() const;

  // Closes the sheet with the picture file.
  void setOnPicture(std::function<void(QString)> onPicture) { _onPicture = std::move(onPicture); }

 Q_SIGNALS:
  void controllerReady();

 private:
  static QCoro::Task<> _init(QPointer<_TrellanCameraCaptureSheetState> self);
  // The capture keeps the controller alive until it ends, even when the sheet closes first.
  static QCoro::Task<> runCapture(QPointer<_TrellanCameraCaptureSheetState> self,
                                  std::shared_ptr<CameraController> controller);

  std::shared_ptr<CameraController> _controller;
  std::optional<QString> _error;
  bool _initialising = true;
  bool _capturing = false;
  std::function<void(QString)> _onPicture;
};

// The shutter: a ring and a disc, faded while disabled, a black circle while busy.
class _ShutterButton : public QWidget {
  Q_OBJECT

 public:
  _ShutterButton(std::function<void()> onPressed, QWidget* parent = nullptr);
  void setState(bool enabled, bool busy);
  bool shutterEnabled() const { return _enabled; }
  bool busy() const { return _busy; }
  void press();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void()> _onPressed;
  bool _enabled = false;
  bool _busy = false;
  QWidget* _spinner;
};

class TrellanCameraCaptureSheet : public QWidget {
  Q_OBJECT

 public:
  explicit TrellanCameraCaptureSheet(QWidget* parent = nullptr);

  _TrellanCameraCaptureSheetState* state() const { return _state; }
  QLabel* contentLabel() const { return _text; }
  QWidget* preview() const { return _preview; }
  OvBlurIconButton* closeButton() const { return _close; }
  _ShutterButton* shutter() const { return _shutter; }

  // The box the preview takes: the preview's own size (1 by 1 while unknown) scaled to cover
  // `area`, centred; what overflows is cropped.
  static QRectF previewBox(const std::optional<QSize>& previewSize, const QSizeF& area);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void draw();
  void place();

  _TrellanCameraCaptureSheetState* _state;
  QLabel* _text;
  QWidget* _progress;
  QPointer<QWidget> _preview;
  OvBlurIconButton* _close;
  _ShutterButton* _shutter;
};

// Opens the sheet over the whole window; the picture file, or none.
QCoro::Task<std::optional<QString>> showCameraCaptureSheet();

}  // namespace mervo::trellan
