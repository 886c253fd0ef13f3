/*
 * Holds the process-wide main window pointer, its visibility flag and a replaceable exit. The
 * window is not owned, so it must be cleared or replaced before it is destroyed.
 */
#include "platform/desktop_window.h"

#include <QCoreApplication>

namespace mervo {

namespace {
DesktopWindow*& windowSlot() {
  static DesktopWindow* window = nullptr;
  return window;
}
bool& visibleSlot() {
  static bool visible = false;
  return visible;
}
std::function<void(int)>& exitSlot() {
  static std::function<void(int)> exit;
  return exit;
}
}  // namespace

DesktopWindow* DesktopWindow::instance() {
  return windowSlot();
}
void DesktopWindow::setInstance(DesktopWindow* window) {
  windowSlot() = window;
}

bool isWindowVisible() {
  return visibleSlot();
}
// Only records the state; it neither shows nor hides the window.
void setWindowVisible(bool visible) {
  visibleSlot() = visible;
}

void exitApplication(int code) {
  if (exitSlot()) {
    exitSlot()(code);
    return;
  }
  // Asks the event loop to stop and returns, so code after the call still runs.
  QCoreApplication::exit(code);
}

void setExitApplicationForTests(std::function<void(int)> exit) {
  exitSlot() = std::move(exit);
}

}  // namespace mervo
