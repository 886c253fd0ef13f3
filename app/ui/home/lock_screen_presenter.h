// The lock screen's rules: the passcode check with its count of wrong tries and the warning
// before the last one, and the biometric prompt that opens once the window is active.
#pragma once

#include "functions/change_notifier.h"
#include "ui/kernel/frame_scheduler.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace mervo {

// What the lock screen asks of the settings, the device and the platform; replaceable for tests.
struct LockScreenServices {
  std::function<QCoro::Task<bool>(QString passcode)> verifyPasscode;
  std::function<int()> maxPinTries;
  std::function<int()> pinTries;
  std::function<QCoro::Task<>()> increasePinTries;
  std::function<QCoro::Task<>()> resetPinTries;
  std::function<bool()> canCheckBiometrics;
  std::function<bool()> biometricsEnabled;
  std::function<QCoro::Task<bool>(QObject* context)> performBiometricAuthentication;
  static LockScreenServices standard();
};

class LockScreenPresenter : public Presenter {
  Q_OBJECT

 public:
  explicit LockScreenPresenter(bool authenticationMode, LockScreenServices services,
                               QObject* parent = nullptr);
  ~LockScreenPresenter() override;

  bool authenticationMode() const { return _authenticationMode; }
  // The biometric key of the pad, as read at the last build.
  bool showBiometricKey() const { return _showBiometricKey; }

  QCoro::Task<bool> checkEntry(QList<int> digits);
  void biometricKey();
  void pinAccepted();

 protected:
  void prepare() override;

 private:
  void _stateChanged();
  static QCoro::Task<> performBiometrics(QPointer<LockScreenPresenter> self,
                                         LockScreenServices services, bool authenticationMode);

  bool _authenticationMode;
  LockScreenServices _services;
  bool _useBiometrics = false;
  bool _showBiometricKey = false;
  ChangeSubscription _stateListener;
  ChangeSubscription _deviceListener;
};

}  // namespace mervo
