#ifndef _WIN32
#include "platform/biometrics.h"

namespace mervo {
namespace {

// Linux desktops offer no biometric authentication we can rely on.
class LinuxBiometricAuthentication : public BiometricAuthentication {
public:
  QCoro::Task<bool> isDeviceSupported() override { co_return false; }
  QCoro::Task<QList<BiometricKind>> availableBiometrics() override { co_return {}; }
  QCoro::Task<bool> authenticate(QString, BiometricMessages, BiometricOptions) override {
    co_return false;
  }
};

}  // namespace

std::shared_ptr<BiometricAuthentication> createPlatformBiometricAuthentication() {
  return std::make_shared<LinuxBiometricAuthentication>();
}

}  // namespace mervo
#endif
