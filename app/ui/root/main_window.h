// The main window: the navigator's pages fill it; moves, resizes and close requests go to the
// window listener. It starts hidden and is shown by the start-up once it is ready.
#pragma once

#include "platform/desktop_window.h"

#include <QMainWindow>
#include <QMargins>
#include <QPointer>
#include <QRect>

#include <functional>

class QStackedWidget;

namespace mervo {

// What a new main window asks for: origin (10, 10) and 1280 by 720 logical pixels.
inline constexpr QRect kMainWindowRequest{10, 10, 1280, 720};

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);

  QStackedWidget* pageStack() const { return _pages; }
  // Receives "moved", "resize" and "close".
  void setEventHandler(std::function<void(const QString&)> handler) {
    _handler = std::move(handler);
  }

  bool preventClose() const { return _preventClose; }
  void setPreventClose(bool prevent) { _preventClose = prevent; }

 protected:
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void report(const QString& event);
  // The window manager adds its frame after the window is shown: once it is known (or changes),
  // the window is fitted into the screen again.
  void frameMayHaveChanged();

  QStackedWidget* _pages;
  bool _preventClose = false;
  QMargins _frame;
  std::function<void(const QString&)> _handler;
};

// Who is told of each main window once it is made and titled: the host, which ends the process
// when the window is destroyed and shows it when a second start asks.
void setMainWindowCreatedHandler(std::function<void(MainWindow*)> handler);
void announceMainWindow(MainWindow* window);

// The window manager's operations on a main window.
class MainWindowHandle : public DesktopWindow {
 public:
  explicit MainWindowHandle(MainWindow* window) : _window(window) {}

  QCoro::Task<> show() override;
  QCoro::Task<> hide() override;
  QCoro::Task<> focus() override;
  QCoro::Task<bool> isPreventClose() override;
  QCoro::Task<> setPreventClose(bool prevent) override;
  QCoro::Task<QPointF> position() override;
  QCoro::Task<QSizeF> size() override;

 private:
  QPointer<MainWindow> _window;
};

}  // namespace mervo
