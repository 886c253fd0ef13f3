/*
 * Holds the page stack as the main window, reports its moves, resizes and close requests by name
 * to one handler, and refits it to the screen when its frame changes. The handle offers the same
 * window as awaitable operations; it does not own the window, and does nothing or returns a
 * default once the window is gone.
 */
#include "ui/root/main_window.h"

#include "ui/root/window_geometry.h"

#include <QCloseEvent>
#include <QStackedWidget>

namespace mervo {

namespace {
// A function-local static exists from its first use, so the handler can be set at any point of
// start-up.
std::function<void(MainWindow*)>& createdHandler() {
  static std::function<void(MainWindow*)> handler;
  return handler;
}
}  // namespace

void setMainWindowCreatedHandler(std::function<void(MainWindow*)> handler) {
  createdHandler() = std::move(handler);
}

void announceMainWindow(MainWindow* window) {
  if (createdHandler()) createdHandler()(window);
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), _pages(new QStackedWidget(this)) {
  setObjectName(QStringLiteral("mainWindow"));
  _pages->setObjectName(QStringLiteral("pageStack"));
  setCentralWidget(_pages);
}

void MainWindow::report(const QString& event) {
  if (_handler) _handler(event);
}

void MainWindow::frameMayHaveChanged() {
  const QRect frame = frameGeometry();
  const QRect inner = geometry();
  // Outer frame minus content on each side: a frame at (100, 100) of 1296 by 759 around content at
  // (108, 131) of 1280 by 720 gives 8, 31, 8 and 8.
  const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(),
                         frame.right() - inner.right(), frame.bottom() - inner.bottom());
  if (margins == _frame) return;
  // Stored before the fitting, which may move or resize the window and so re-enter this method;
  // equal margins then stop it.
  _frame = margins;
  keepWindowOnScreen(this);
}

void MainWindow::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  if (!isVisible()) return;
  frameMayHaveChanged();
  report(QStringLiteral("moved"));
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (!isVisible()) return;
  frameMayHaveChanged();
  report(QStringLiteral("resize"));
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Real margins are not negative, so this value cannot match and forces the comparison to fail.
  _frame = QMargins(-1, -1, -1, -1);  // fitted on every show
  frameMayHaveChanged();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // With close prevention on, the listener hides the window instead.
  if (_preventClose)
    event->ignore();
  else
    QMainWindow::closeEvent(event);
  // Reported whether or not the close was refused.
  report(QStringLiteral("close"));
}

QCoro::Task<> MainWindowHandle::show() {
  if (_window) _window->show();
  co_return;
}

QCoro::Task<> MainWindowHandle::hide() {
  if (_window) _window->hide();
  co_return;
}

QCoro::Task<> MainWindowHandle::focus() {
  if (_window) {
    _window->raise();
    _window->activateWindow();
  }
  co_return;
}

QCoro::Task<bool> MainWindowHandle::isPreventClose() {
  co_return _window && _window->preventClose();
}

QCoro::Task<> MainWindowHandle::setPreventClose(bool prevent) {
  if (_window) _window->setPreventClose(prevent);
  co_return;
}

QCoro::Task<QPointF> MainWindowHandle::position() {
  co_return _window ? QPointF(_window->pos()) : QPointF();
}

// A missing window gives the invalid size (-1, -1), whereas position gives (0, 0). For a live
// window the position includes the frame and the size does not.
QCoro::Task<QSizeF> MainWindowHandle::size() {
  co_return _window ? QSizeF(_window->size()) : QSizeF();
}

}  // namespace mervo
