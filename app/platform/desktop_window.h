// The main window as the window manager offers it, and whether the user sees it.
#pragma once

#include <QPointF>
#include <QSizeF>

#include <qcoro/qcorotask.h>

#include <functional>

namespace mervo {

class DesktopWindow {
 public:
  virtual ~DesktopWindow() = default;

  virtual QCoro::Task<> show() = 0;
  virtual QCoro::Task<> hide() = 0;
  virtual QCoro::Task<> focus() = 0;
  // With close prevention on, closing the window leaves it open (it is hidden instead).
  virtual QCoro::Task<bool> isPreventClose() = 0;
  virtual QCoro::Task<> setPreventClose(bool prevent) = 0;
  virtual QCoro::Task<QPointF> position() = 0;
  virtual QCoro::Task<QSizeF> size() = 0;

  // The window the application runs in; null until the start-up set it.
  static DesktopWindow* instance();
  static void setInstance(DesktopWindow* window);
};

// Whether the main window is shown; it follows show, hide and the tray's clicks.
bool isWindowVisible();
void setWindowVisible(bool visible);

// Ends the process with the code (QCoreApplication::exit, then the host returns it).
void exitApplication(int code);
// Replaces the exit (nullptr restores it); for tests.
void setExitApplicationForTests(std::function<void(int)> exit);

}  // namespace mervo
