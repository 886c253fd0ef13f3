// The platform's biometric authentication (fingerprint, face, ...). Platforms without it report
// that the device is not supported.
#pragma once

#include "functions/enum_names.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace mervo {

enum class BiometricKind { face, fingerprint, iris, strong, weak };

template <>
struct EnumInfo<BiometricKind> {
  static constexpr std::string_view typeName = "BiometricKind";
  static constexpr auto entries = std::to_array<std::pair<BiometricKind, std::string_view>>({
      {BiometricKind::face, "face"},
      {BiometricKind::fingerprint, "fingerprint"},
      {BiometricKind::iris, "iris"},
      {BiometricKind::strong, "strong"},
      {BiometricKind::weak, "weak"},
  });
};

// Texts of the prompt; platforms that have no use for one ignore it.
struct BiometricMessages {
  QString hint;
  QString cancelButton;
  QString title;
};

// How the prompt behaves; the defaults are the platform's own.
struct BiometricOptions {
  bool useErrorDialogs = true;
  bool stickyAuth = false;
  bool sensitiveTransaction = true;
  bool biometricOnly = false;
};

class BiometricAuthentication {
 public:
  virtual ~BiometricAuthentication() = default;

  virtual QCoro::Task<bool> isDeviceSupported() = 0;
  // The enrolled kinds; empty when none is enrolled.
  virtual QCoro::Task<QList<BiometricKind>> availableBiometrics() = 0;
  // True when the user passed the check; a failure of the platform is thrown (MervoError).
  virtual QCoro::Task<bool> authenticate(QString reason, BiometricMessages messages,
                                         BiometricOptions options) = 0;
};

// The implementation for this platform.
std::shared_ptr<BiometricAuthentication> createPlatformBiometricAuthentication();

}  // namespace mervo
