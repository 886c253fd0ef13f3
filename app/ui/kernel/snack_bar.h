// The one snack bar: a short text over the bottom of the main window for a set time. Showing one
// hides the one shown.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>

#include <chrono>

class QLabel;

namespace mervo {

class SnackBar : public QFrame {
  Q_OBJECT

 public:
  // Shows `text` over the window of `anchor` for `duration`; nothing without a window.
  static SnackBar* show(QWidget* anchor, const QString& text, std::chrono::milliseconds duration);
  static void hideCurrent();
  static SnackBar* current();

  QString text() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  SnackBar(QWidget* window, const QString& text);
  void place();

  QLabel* _label;
};

}  // namespace mervo
