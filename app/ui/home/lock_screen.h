// The lock screen ("/lockscreen") and its authentication form ("/authentication"): the passcode
// on the PIN pad, or a biometric confirmation where the device and the settings allow it.
#pragma once

#include "ui/home/lock_screen_presenter.h"

#include <QWidget>

#include <optional>

namespace mervo {

class PinWidget;

class LockScreen : public QWidget {
  Q_OBJECT

 public:
  explicit LockScreen(bool authenticationMode, QWidget* parent = nullptr,
                      std::optional<LockScreenServices> services = std::nullopt);

  LockScreenPresenter* presenter() const { return _presenter; }
  PinWidget* pinWidget() const { return _pin; }

 private:
  void draw();

  LockScreenPresenter* _presenter;
  PinWidget* _pin = nullptr;
};

// LockScreen in authentication mode.
class AuthScreen : public LockScreen {
  Q_OBJECT

 public:
  explicit AuthScreen(QWidget* parent = nullptr,
                      std::optional<LockScreenServices> services = std::nullopt)
      : LockScreen(true, parent, std::move(services)) {}
};

}  // namespace mervo
