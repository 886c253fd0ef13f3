// The full-screen numeric pad of the lock screen: six dots for the typed digits, a grid of digit
// keys, the fingerprint key and the delete key.
#pragma once

#include "ui/home/pin_widget_presenter.h"

#include <QColor>
#include <QWidget>

class QGridLayout;
class QLabel;
class QToolButton;

namespace mervo {

// The row of dots, filled up to the count of typed digits.
class _CodePanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDotSize = 30;
  static constexpr int kRowWidth = 240;

  explicit _CodePanel(QWidget* parent = nullptr);
  void set(int codeLength, int currentLength, QColor normalColor,
           PinPadPresenter::DisplayStatus status);
  int currentLength() const { return _current; }
  QColor dotColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int _length = 6;
  int _current = 0;
  QColor _normal;
  PinPadPresenter::DisplayStatus _status = PinPadPresenter::DisplayStatus::normal;
};

class PinWidget : public QWidget {
  Q_OBJECT

 public:
  PinWidget(QString title, int pinLength, bool showBiometricKey,
            PinPadPresenter::EntryCheck onPinEntered, std::function<void()> onBiometricKey,
            std::function<void()> onPinAccepted, QWidget* parent = nullptr);

  PinPadPresenter* presenter() const { return _presenter; }
  _CodePanel* codePanel() const { return _panel; }
  QToolButton* digitKey(int digit) const { return _digitKeys[digit]; }
  QToolButton* biometricKey() const { return _biometricKey; }
  QToolButton* deleteKey() const { return _deleteKey; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void draw();
  QToolButton* buildContainerCircle(int digit);
  QToolButton* buildBiometricIcon();
  QToolButton* buildDeleteIcon();

  PinPadPresenter* _presenter;
  _CodePanel* _panel;
  QToolButton* _digitKeys[10] = {};
  QToolButton* _biometricKey = nullptr;
  QToolButton* _deleteKey = nullptr;
};

}  // namespace mervo
