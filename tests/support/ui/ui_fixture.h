// An offscreen main window of a set width with the root navigator as its host, a stepped clock,
// and a writer of widget grabs for a person to look at.
#pragma once

#include "state/device_state.h"
#include "support/fake_clock.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/kernel/snack_bar.h"
#include "ui/widgets/navigator.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QStackedWidget>
#include <QWidget>

#include <chrono>
#include <memory>

namespace mervo::test {

// The route names of the root navigator.
inline const QString kHomeRoute = QStringLiteral("/");
inline const QString kDetailColumnRoute = QStringLiteral("DetailColumn");

class UiFixture {
 public:
  explicit UiFixture(int width = 1000, int height = 800) {
    FrameScheduler::resetForTests();
    window.resize(width, height);
    pages = new QStackedWidget(&window);
    window.setCentralWidget(pages);
    navigator.setHost(pages);
    Navigator::setRoot(&navigator);
    DeviceState::setRootLayoutContextProvider(
        [this]() -> std::optional<LayoutContext> { return LayoutContext{double(window.width())}; });
    window.show();
    FrameScheduler::instance().setRootAttached(true);
  }
  ~UiFixture() {
    SnackBar::hideCurrent();
    DeviceState::setRootLayoutContextProvider(nullptr);
    if (Navigator::root() == &navigator) Navigator::setRoot(nullptr);
    FrameScheduler::resetForTests();
  }

  void setWidth(int width) { window.resize(width, window.height()); }
  // Runs what the event loop has queued (deferred deletions, posted work).
  static void processEvents() {
    for (int i = 0; i < 3; ++i) {
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QApplication::processEvents();
    }
  }
  void advance(std::chrono::milliseconds step) {
    clock.advance(step);
    processEvents();
  }

  FakeClock clock;
  QMainWindow window;
  QStackedWidget* pages = nullptr;
  Navigator navigator;
};

// Writes the widget's grab as "<name>.png" into the test output folder ("screenshots" under
// the working directory of the test).
inline QString writeGrab(QWidget* widget, const QString& name) {
  QDir dir(QDir::current().filePath(QStringLiteral("screenshots")));
  dir.mkpath(QStringLiteral("."));
  const QString path = dir.filePath(name + QStringLiteral(".png"));
  widget->grab().save(path);
  return path;
}

}  // namespace mervo::test
