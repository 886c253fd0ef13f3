/*
 * Chooses the camera backend that callers share and falls back to one that lists no cameras. An
 * installed override wins; otherwise the platform's backend is built on the first call that needs
 * it and kept. The override is a plain pointer, so whoever installs it must keep it alive until it
 * is replaced.
 */
#include "platform/camera_backend.h"

#include "platform/media_module.h"

namespace mervo {

namespace {
CameraBackend*& installedCameraBackend() {
  static CameraBackend* backend = nullptr;
  return backend;
}

// Built without Qt Multimedia: the machine has no camera the client can reach.
class NoCameraBackend : public CameraBackend {
 public:
  QCoro::Task<std::vector<CameraDescription>> availableCameras() override { co_return {}; }
  std::unique_ptr<CameraController> createController(const CameraDescription&,
                                                     CameraResolutionPreset, bool) override {
    return nullptr;
  }
};
}  // namespace

std::unique_ptr<CameraBackend> makePlatformCameraBackend() {
#ifdef MERVO_HAVE_MULTIMEDIA
  const MediaModule* module = mediaModule();
  // A missing module, or one without this factory, falls through to the backend without cameras.
  if (module && module->cameraBackend) return module->cameraBackend();
#endif
  return std::make_unique<NoCameraBackend>();
}

CameraBackend& CameraBackend::instance() {
  if (CameraBackend* installed = installedCameraBackend()) return *installed;
  static std::unique_ptr<CameraBackend> platform = makePlatformCameraBackend();
  return *platform;
}

void CameraBackend::setInstanceForTests(CameraBackend* backend) {
  installedCameraBackend() = backend;
}

}  // namespace mervo
