#ifndef _WIN32
#include "platform/biometrics.h"
#include "platform/biometrics_dbus.h"

namespace mervo {

// fprintd where it runs with a reader; otherwise the device counts as not supported.
std::shared_ptr<BiometricAuthentication> createPlatformBiometricAuthentication() {
  return createFprintdBiometricAuthentication();
}

}  // namespace mervo
#endif
