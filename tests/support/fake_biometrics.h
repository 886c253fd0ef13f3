// Fakes of the biometric platform layer and of the device facts the prompt reads.
#pragma once

#include "functions/errors.h"
#include "platform/biometric_functions.h"
#include "platform/biometrics.h"

#include <optional>
#include <vector>

namespace mervo::test {

class FakeBiometricAuthentication : public BiometricAuthentication {
 public:
  struct Request {
    QString reason;
    BiometricMessages messages;
    BiometricOptions options;
  };

  // The three answers are independent: an unsupported device still authenticates if a test asks it
  // to, so a test sets each one its case needs.
  bool supported = true;
  QList<BiometricKind> kinds{BiometricKind::strong};
  bool answer = true;
  // When set, authenticate throws a MervoError with this text.
  std::optional<QString> failure;
  std::vector<Request> requests;

  QCoro::Task<bool> isDeviceSupported() override { co_return supported; }
  QCoro::Task<QList<BiometricKind>> availableBiometrics() override { co_return kinds; }
  QCoro::Task<bool> authenticate(QString reason, BiometricMessages messages,
                                 BiometricOptions options) override {
    // Recorded before the failure is thrown, so a test can count and inspect prompts that failed
    // as well as those answered.
    requests.push_back({std::move(reason), std::move(messages), options});
    if (failure) throw MervoError(*failure);
    co_return answer;
  }
};

// The flags are not derived from one another or from `authentication`; a test can combine them
// freely, even weak and strong together.
class FakeBiometricDeviceFacts : public BiometricDeviceFacts {
 public:
  bool available = true;
  bool weak = false;
  bool strong = true;
  // Null until a test sets it. Callers share this one object, so the requests they make can be
  // read from the test's own pointer.
  std::shared_ptr<BiometricAuthentication> authentication;

  bool biometricsAvailable() const override { return available; }
  bool hasWeakIdentification() const override { return weak; }
  bool hasStrongIdentification() const override { return strong; }
  std::shared_ptr<BiometricAuthentication> biometricAuthentication() const override {
    return authentication;
  }
};

}  // namespace mervo::test
