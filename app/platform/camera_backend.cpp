#include "platform/camera_backend.h"

namespace mervo {

namespace {
CameraBackend*& installedCameraBackend() {
  static CameraBackend* backend = nullptr;
  return backend;
}

#ifndef MERVO_HAVE_MULTIMEDIA
// Built without Qt Multimedia: the machine has no camera the client can reach.
class NoCameraBackend : public CameraBackend {
 public:
  QCoro::Task<std::vector<CameraDescription>> availableCameras() override { co_return {}; }
  std::unique_ptr<CameraController> createController(const CameraDescription&,
                                                      CameraResolutionPreset, bool) override {
    return nullptr;
  }
};
#endif
}  // namespace

#ifndef MERVO_HAVE_MULTIMEDIA
std::unique_ptr<CameraBackend> makePlatformCameraBackend() {
  return std::make_unique<NoCameraBackend>();
}
#endif

CameraBackend& CameraBackend::instance() {
  if (CameraBackend* installed = installedCameraBackend()) return *installed;
  static std::unique_ptr<CameraBackend> platform = makePlatformCameraBackend();
  return *platform;
}

void CameraBackend::setInstanceForTests(CameraBackend* backend) {
  installedCameraBackend() = backend;
}

}  // namespace mervo
