/*
 * Shows one text bar at a time as a child of the anchor's window. show() retires the previous bar,
 * records the new one in shown(), places it and starts a timer that removes it. The bar watches
 * its window for resizes to stay centred at the bottom.
 */
#include "ui/kernel/snack_bar.h"

#include "ui/kernel/guarded_timer.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace mervo {

namespace {
// A QPointer, so it clears itself when the window is destroyed along with its bar.
QPointer<SnackBar>& shown() {
  static QPointer<SnackBar> bar;
  return bar;
}
}  // namespace

SnackBar::SnackBar(QWidget* window, const QString& text) : QFrame(window) {
  setObjectName(QStringLiteral("snackBar"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(
      QStringLiteral("#snackBar { background: #323232; border-radius: 4px; }"
                     "#snackBar QLabel { color: white; }"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 14, 16, 14);
  _label = new QLabel(text, this);
  _label->setObjectName(QStringLiteral("snackBarText"));
  layout->addWidget(_label);
  window->installEventFilter(this);
}

SnackBar* SnackBar::show(QWidget* anchor, const QString& text, std::chrono::milliseconds duration) {
  QWidget* window = anchor ? anchor->window() : nullptr;
  if (!window) return nullptr;
  hideCurrent();
  auto* bar = new SnackBar(window, text);
  shown() = bar;
  bar->place();
  // Qualified because the static show() hides the inherited one.
  bar->QFrame::show();
  bar->raise();
  GuardedTimer::singleShot(bar, duration, [bar] {
    // A replaced bar awaits deferred deletion, so its timer may still fire; the check keeps it
    // from clearing its successor.
    if (shown() == bar) shown() = nullptr;
    bar->hide();
    bar->deleteLater();
  });
  return bar;
}

void SnackBar::hideCurrent() {
  if (SnackBar* bar = shown()) {
    shown() = nullptr;
    bar->hide();
    bar->deleteLater();
  }
}

SnackBar* SnackBar::current() {
  return shown();
}

QString SnackBar::text() const {
  return _label->text();
}

void SnackBar::place() {
  QWidget* window = parentWidget();
  if (!window) return;
  // At least 344 wide, but always 16 narrower than the window: a short text gets 344 in a window
  // of 1000 and 284 in one of 300, leaving 8 on each side.
  const int width = std::min(window->width() - 16, std::max(344, sizeHint().width()));
  const int height = sizeHint().height();
  setGeometry((window->width() - width) / 2, window->height() - height - 16, width, height);
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QFrame::eventFilter(watched, event);
}

}  // namespace mervo
