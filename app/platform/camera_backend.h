// The device camera as the module's camera sheet needs it: list the cameras, open one at the
// medium preset without audio, show its live picture and take a picture into a file.
#pragma once

#include "functions/errors.h"

#include <QObject>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace mervo {

enum class CameraLensDirection { front, back, external };

struct CameraDescription {
  QString id;
  QString name;
  CameraLensDirection lensDirection = CameraLensDirection::external;
};

// "medium": the format closest to 1280 x 720.
enum class CameraResolutionPreset { medium };

class CameraError : public MervoError {
 public:
  using MervoError::MervoError;
};

class CameraController : public QObject {
  Q_OBJECT

 public:
  ~CameraController() override = default;

  // Completes when the camera runs; throws CameraError.
  virtual QCoro::Task<> initialize() = 0;
  virtual bool isInitialized() const = 0;
  // The size of the live picture; none while unknown.
  virtual std::optional<QSize> previewSize() const = 0;
  // A view of the live picture, drawn by the application (so it can be grabbed and blurred).
  virtual QWidget* createPreviewView(QWidget* parent) = 0;
  // The path of the picture file written; throws CameraError.
  virtual QCoro::Task<QString> takePicture() = 0;
  // Frees the camera; a second call does nothing.
  virtual void release() = 0;

 Q_SIGNALS:
  // A new frame of the live picture is shown.
  void frameShown();
};

class CameraBackend {
 public:
  virtual ~CameraBackend() = default;

  virtual QCoro::Task<std::vector<CameraDescription>> availableCameras() = 0;
  // Not yet initialised.
  virtual std::unique_ptr<CameraController> createController(const CameraDescription& camera,
                                                             CameraResolutionPreset preset,
                                                             bool enableAudio) = 0;

  // The Qt Multimedia cameras where that is built in, else a backend without cameras.
  static CameraBackend& instance();
  // Not owned; nullptr restores the platform's.
  static void setInstanceForTests(CameraBackend* backend);
};

// The platform's backend (camera_backend_multimedia.cpp, or none without Qt Multimedia).
std::unique_ptr<CameraBackend> makePlatformCameraBackend();

}  // namespace mervo
