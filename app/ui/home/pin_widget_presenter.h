// The PIN pad's rules: collecting six digits, handing a complete entry to its owner, showing a
// rejected entry for one second, and which corner keys are offered.
#pragma once

#include "ui/kernel/frame_scheduler.h"

#include <QList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

namespace mervo {

// Holds the entry and its display state, without any widget. The count stays between 0 and
// pinLength. The three callbacks may be empty, in which case their step is skipped.
class PinPadPresenter : public Presenter {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kRejectedTime{1000};

  enum class DisplayStatus { normal, rejected };
  // blank hides the key, greyed shows it without effect, and active means there is a digit to
  // delete.
  enum class DeleteKey { blank, greyed, active };

  using EntryCheck = std::function<QCoro::Task<bool>(QList<int> digits)>;

  PinPadPresenter(int pinLength, bool showBiometricKey, EntryCheck onPinEntered,
                  std::function<void()> onBiometricKey, std::function<void()> onPinAccepted,
                  QObject* parent = nullptr);

  const QList<int>& digits() const { return _digits; }
  int count() const { return int(_digits.size()); }
  int pinLength() const { return _pinLength; }
  DisplayStatus status() const { return _status; }
  bool showBiometricKey() const { return _showBiometricKey; }
  void setShowBiometricKey(bool show);
  DeleteKey deleteKey() const;

  void _onCodeClick(int digit);
  void _deleteCode();
  void biometricKeyTapped();

 private:
  // Static, with a weak self, so it can outlive the presenter; self is tested after the wait.
  static QCoro::Task<> check(QPointer<PinPadPresenter> self, EntryCheck check, QList<int> digits);
  void rejected();

  int _pinLength;
  bool _showBiometricKey;
  EntryCheck _onPinEntered;
  std::function<void()> _onBiometricKey;
  std::function<void()> _onPinAccepted;
  // Not emptied at a rejection but at the reset after kRejectedTime, so the refused dots stay
  // visible.
  QList<int> _digits;
  DisplayStatus _status = DisplayStatus::normal;
};

}  // namespace mervo
