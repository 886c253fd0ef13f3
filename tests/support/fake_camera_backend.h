// A scripted camera layer: the cameras it lists, controllers whose opening and captures wait on
// gates and fail on demand, and a record of which camera was opened and released.
#pragma once

#include "platform/camera_backend.h"
#include "support/coroutine_gate.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

#include <memory>
#include <optional>
#include <vector>

namespace mervo::test {

class FakeCameraBackend;

class FakeCameraController : public CameraController {
 public:
  FakeCameraController(FakeCameraBackend* backend, CameraDescription camera)
      : _backend(backend), camera(std::move(camera)) {}
  ~FakeCameraController() override;

  QCoro::Task<> initialize() override;
  bool isInitialized() const override { return initialized && !released; }
  std::optional<QSize> previewSize() const override { return size; }
  QWidget* createPreviewView(QWidget* parent) override;
  QCoro::Task<QString> takePicture() override;
  void release() override;

  FakeCameraBackend* _backend;
  CameraDescription camera;
  bool initialized = false;
  bool released = false;
  std::optional<QSize> size;
};

class FakeCameraBackend : public CameraBackend {
 public:
  std::vector<CameraDescription> cameras;
  std::optional<QSize> previewSize = QSize(1280, 720);
  std::optional<QString> initFailure;
  // What the lens sees, as the preview draws it; without one the preview names itself.
  QImage previewPicture;
  // Each capture takes the next answer: a path, or a failure text.
  std::vector<std::pair<bool, QString>> captures;
  CoroutineGate initGate;
  CoroutineGate captureGate;

  // What happened.
  std::vector<QString> opened;
  std::vector<QString> releasedIds;
  std::vector<CameraResolutionPreset> presets;
  std::vector<bool> audio;
  int liveControllers = 0;

  // A copy: co_return of a member moves from it.
  QCoro::Task<std::vector<CameraDescription>> availableCameras() override {
    std::vector<CameraDescription> listed = cameras;
    co_return listed;
  }
  std::unique_ptr<CameraController> createController(const CameraDescription& camera,
                                                     CameraResolutionPreset preset,
                                                     bool enableAudio) override {
    opened.push_back(camera.id);
    presets.push_back(preset);
    audio.push_back(enableAudio);
    ++liveControllers;
    return std::make_unique<FakeCameraController>(this, camera);
  }
};

inline QWidget* FakeCameraController::createPreviewView(QWidget* parent) {
  auto* view = new QLabel(parent);
  view->setObjectName(QStringLiteral("cameraPreview"));
  view->setAutoFillBackground(true);
  if (_backend->previewPicture.isNull()) {
    view->setText(QStringLiteral("preview"));
  } else {
    view->setPixmap(QPixmap::fromImage(_backend->previewPicture));
    view->setScaledContents(true);
  }
  return view;
}

inline FakeCameraController::~FakeCameraController() {
  --_backend->liveControllers;
}

inline QCoro::Task<> FakeCameraController::initialize() {
  FakeCameraBackend* backend = _backend;
  co_await backend->initGate.wait();
  if (backend->initFailure) throw CameraError(*backend->initFailure);
  size = backend->previewSize;
  initialized = true;
}

inline QCoro::Task<QString> FakeCameraController::takePicture() {
  FakeCameraBackend* backend = _backend;
  co_await backend->captureGate.wait();
  if (backend->captures.empty()) throw CameraError(QStringLiteral("no answer"));
  const auto answer = backend->captures.front();
  backend->captures.erase(backend->captures.begin());
  if (!answer.first) throw CameraError(answer.second);
  co_return answer.second;
}

inline void FakeCameraController::release() {
  if (released) return;
  released = true;
  _backend->releasedIds.push_back(camera.id);
}

}  // namespace mervo::test
