// Entry of a confirmation code: a row of painted one-character cells over one hidden line edit,
// "Verify", and "Resend" with a count-down that doubles after each use.
#pragma once

#include "ui/kernel/guarded_timer.h"
#include "ui/widgets/editable_field_widget.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QPushButton;
class QBoxLayout;

namespace mervo {

enum class TanType { numeric, alphaNumeric };

// The segmented code field: the hidden edit owns text, formatter and length limit.
class SegmentedCodeField : public QWidget {
  Q_OBJECT

 public:
  SegmentedCodeField(int length, TanType type, QWidget* parent = nullptr);
  FormattedLineEdit* lineEdit() const { return _edit; }
  QString text() const;
  bool hasError() const { return _error; }
  // The error look until the next edit, with a 500 ms shake.
  void setError();
  bool shaking() const { return _shakeOffset != 0 || _shakeTimer; }
  QSize sizeHint() const override;

 Q_SIGNALS:
  void edited(const QString& text);
  // Enter or Return in the field.
  void submitted();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void shakeStep();

  int _length;
  FormattedLineEdit* _edit;
  bool _error = false;
  int _shakeOffset = 0;
  int _shakeSteps = 0;
  QPointer<GuardedTimer> _shakeTimer;
};

struct TanWidgetOptions {
  std::function<QCoro::Task<bool>(QString)> onTanEntered;
  std::function<QCoro::Task<>()> onResendTan;  // may be absent
  int tanLength = 6;
  TanType tanType = TanType::numeric;
};

class TanWidget : public QWidget {
  Q_OBJECT

 public:
  explicit TanWidget(TanWidgetOptions options, QWidget* parent = nullptr);

  SegmentedCodeField* field() const { return _field; }
  QPushButton* verifyButton() const { return _verify; }
  QPushButton* resendButton() const { return _resend; }
  QPushButton* countdownButton() const { return _countdown; }
  bool resendLocked() const { return _resendLock; }
  qint64 counter() const { return _counter; }
  qint64 resendDelay() const { return _resendDelay; }

  void _onResendTan();
  void _alarmTriggered();
  void verify();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  static QCoro::Task<> checkCode(QPointer<TanWidget> self, QString code);
  void redraw();
  void placeButtons();

  TanWidgetOptions _options;
  QString _tan;
  bool _resendLock = false;
  qint64 _counter = 0;
  qint64 _resendDelay = 15;
  QPointer<GuardedTimer> _timer;
  SegmentedCodeField* _field;
  QPushButton* _verify;
  QPushButton* _resend;
  QPushButton* _countdown;
  QBoxLayout* _buttons;
  std::optional<bool> _wide;
};

}  // namespace mervo
