// The biometric prompt of the lock screen and the privacy settings.
#pragma once

#include "platform/biometrics.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace mervo {

// What the prompt reads from the device state.
class BiometricDeviceFacts {
 public:
  virtual ~BiometricDeviceFacts() = default;
  // The device supports biometric authentication and at least one kind is enrolled.
  virtual bool biometricsAvailable() const = 0;
  virtual bool hasWeakIdentification() const = 0;
  virtual bool hasStrongIdentification() const = 0;
  // Null unless the device query succeeded.
  virtual std::shared_ptr<BiometricAuthentication> biometricAuthentication() const = 0;
};

// The localised text of a catalogue key, for the UI context the text is shown in.
using CatalogueLookup = std::function<QString(QObject* uiContext, const QString& key)>;

struct BiometricPromptSources {
  std::shared_ptr<BiometricDeviceFacts> device;
  CatalogueLookup texts;
};

// Installed by the application core once the device state and the catalogue exist; tests
// install fakes. Without device facts the prompt reports biometrics as not available.
void setBiometricPromptSources(BiometricPromptSources sources);

// True when the user passed the biometric check. Every failure gives false; the only traces are
// the warnings "Biometrics not available!" and "Biometrics problem: " with the error.
QCoro::Task<bool> performBiometricAuthentication(QObject* uiContext);

}  // namespace mervo
