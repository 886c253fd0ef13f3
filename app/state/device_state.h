// Facts about the machine: whether the backend's host resolves (checked every 10 s while the
// window is in use), the biometric methods, the platform's name and version, the layout metrics
// and the screen brightness.
#pragma once

#include "functions/change_notifier.h"
#include "functions/clock.h"
#include "platform/biometric_functions.h"
#include "platform/biometrics.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mervo {

// The thin wrapper over the platform's biometric service.
class LocalAuthentication {
 public:
  explicit LocalAuthentication(std::shared_ptr<BiometricAuthentication> platform)
      : _platform(std::move(platform)) {}

  QCoro::Task<bool> isDeviceSupported() { return _platform->isDeviceSupported(); }
  QCoro::Task<QList<BiometricKind>> getAvailableBiometrics() {
    return _platform->availableBiometrics();
  }
  // Error dialogs shown, not sticky, sensitive transaction, biometrics only.
  QCoro::Task<bool> authenticate(BiometricMessages messages, QString reason);
  const std::shared_ptr<BiometricAuthentication>& platform() const { return _platform; }

 private:
  std::shared_ptr<BiometricAuthentication> _platform;
};

struct DeviceInfo {
  QString model;
  QString localizedmodel;
  QString name;
  QString systemname;
  QString systemversion;
  QString architecture;

  // The block logged at start.
  QString toString() const;
};

struct PlatformDeviceInfo;
// The description of the machine from what its platform reported: on Windows the fixed model
// "Windows PC"; elsewhere the distribution's name as model, its name and kernel as version.
DeviceInfo describeDevice(const PlatformDeviceInfo& platform);

// What a layout decision needs of its context.
struct LayoutContext {
  double screenWidth = 0;
};

class DeviceState : public ChangeNotifier {
 public:
  static constexpr std::chrono::seconds kLookupTimeout{5};
  static constexpr std::chrono::seconds kThrottle{5};
  static constexpr std::chrono::seconds kAutoCheck{10};

  static DeviceState& instance();
  ~DeviceState() override;

  bool initialized() const { return _initialized; }
  bool online() const { return _online; }
  bool lookupRunning() const { return _lookupRunning; }
  bool lookupThrottled() const { return _lookupThrottled; }
  bool autoCheckArmed() const { return _autoCheckTimer != nullptr; }

  // The online flag after the check (see the throttle and the automatic re-check).
  QCoro::Task<bool> checkConnectivity(QString host = defaultOnlineCheckHost(),
                                      bool killAutoUpdate = false, bool withAutoUpdate = true);
  static QString defaultOnlineCheckHost();

  QCoro::Task<> initBiometrics();
  bool canCheckBiometrics() const { return _canCheckBiometrics; }
  const QList<BiometricKind>& availableBiometrics() const { return _availableBiometrics; }
  const std::shared_ptr<LocalAuthentication>& localAuthentication() const {
    return _localAuthentication;
  }
  bool hasStrongIdentification() const;
  bool hasWeakIdentification() const;
  bool hasFingerprintIdentification() const;
  bool hasFaceIdentification() const;
  // The facts the biometric prompt reads, answered from this object.
  std::shared_ptr<BiometricDeviceFacts> biometricFacts();

  QCoro::Task<double> systemBrightness();
  QCoro::Task<double> applicationBrightness();
  QCoro::Task<> setApplicationBrightness();
  QCoro::Task<> resetApplicationBrightness();
  // This platform reports battery optimisation as not supported.
  QCoro::Task<bool> haveGoodBatterySettings() { co_return false; }

  static QCoro::Task<> initializeDeviceInfo();
  static const std::optional<DeviceInfo>& deviceInfo();
  static QString platformVersion();
  static QString platformFull();
  static QCoro::Task<QString> getAndroidExitReasonString() { co_return QString(); }

  // Without a context the root navigator's current one is used; without any, desktop.
  static bool isTabletOrDesktop(std::optional<LayoutContext> context = std::nullopt);
  static bool isNotTabletOrDesktop(std::optional<LayoutContext> context = std::nullopt) {
    return !isTabletOrDesktop(context);
  }
  static double ovScreenWidth(const LayoutContext& context) { return context.screenWidth; }
  static int ovMainColumnFlex(const LayoutContext& context);
  static int ovDetailsColumnFlex(const LayoutContext& context);
  static double ovMainColumnWidth(const LayoutContext& context);
  static double ovDetailsColumnWidth(const LayoutContext& context);
  // The root navigator's current context, once the root component installs its provider.
  static void setRootLayoutContextProvider(std::function<std::optional<LayoutContext>()> provider);
  // The user agent that initializeDeviceInfo logs; the environment set-up installs it.
  static void setUserAgentSource(std::function<QString()> source);
  // That context; none before a provider is installed or once its window is gone.
  static std::optional<LayoutContext> rootLayoutContext();

  // For tests: the platform biometric service the next initBiometrics uses, and a fresh
  // instance (the old one is destroyed with its timers).
  static void setBiometricFactoryForTests(
      std::function<std::shared_ptr<BiometricAuthentication>()> factory);
  static void resetForTests();

 private:
  DeviceState();
  QCoro::Task<> lookupStep(QString host);
  void armAutoCheck();

  bool _initialized = false;
  bool _online = true;
  std::unique_ptr<ClockTimer> _autoCheckTimer;
  std::unique_ptr<ClockTimer> _throttleTimer;
  bool _lookupRunning = false;
  bool _lookupThrottled = false;
  bool _canCheckBiometrics = false;
  QList<BiometricKind> _availableBiometrics;
  std::shared_ptr<LocalAuthentication> _localAuthentication;
  std::shared_ptr<BiometricDeviceFacts> _facts;
  // Expires with the instance: a host lookup or a biometrics query still under way when the
  // instance goes (a reset in tests) then resumes without touching it.
  std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

}  // namespace mervo
