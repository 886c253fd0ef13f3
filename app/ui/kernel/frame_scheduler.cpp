#include "ui/kernel/frame_scheduler.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <coroutine>
#include <utility>

namespace mervo {

FrameScheduler& FrameScheduler::instance() {
  static FrameScheduler scheduler;
  return scheduler;
}

void FrameScheduler::resetForTests() {
  auto& s = instance();
  s._pending.clear();
  s._depth = 0;
  s._rootAttached = false;
  s._turnScheduled = false;
  ++s._generation;
}

void FrameScheduler::setRootAttached(bool attached) {
  _rootAttached = attached;
}

void FrameScheduler::beginBuild() {
  ++_depth;
}

void FrameScheduler::endBuild() {
  if (_depth > 0) --_depth;
  if (_depth == 0) flush();
}

void FrameScheduler::postBuild(QObject* view, std::function<void()> fn) {
  _pending.push_back(Pending{view, view != nullptr, std::move(fn)});
  if (_depth == 0) scheduleTurn();
}

void FrameScheduler::requestRedraw(QObject* view, std::function<void()> update) {
  if (!view) return;
  if (isBuilding()) {
    postBuild(view, std::move(update));
    return;
  }
  update();
}

void FrameScheduler::scheduleTurn() {
  if (_turnScheduled) return;
  _turnScheduled = true;
  const quint64 generation = _generation;
  QTimer::singleShot(0, QCoreApplication::instance(), [this, generation] {
    if (generation != _generation) return;
    _turnScheduled = false;
    // A build that started meanwhile runs the queue when it ends.
    if (_depth == 0) flush();
  });
}

void FrameScheduler::flush() {
  // Work queued by this work runs in the same pass, after it.
  while (!_pending.empty() && _depth == 0) {
    std::vector<Pending> batch;
    batch.swap(_pending);
    for (auto& item : batch) {
      if (item.guarded && !item.view) continue;
      if (item.fn) item.fn();
    }
  }
}

namespace {
// Resumes the coroutine that waits on it once a window has handled its next repaint request
// (a turn later, when the frame is done), or when the bound passes. It lives in the awaiting
// frame: a frame destroyed while it waits takes its timers and its filter with it.
class FrameWait final : public QObject {
 public:
  explicit FrameWait(std::chrono::milliseconds bound) : _bound(bound) {}

  void start(std::coroutine_handle<> handle) {
    _waiting = handle;
    QCoreApplication::instance()->installEventFilter(this);
    QTimer::singleShot(_bound, this, [this] { resume(); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest && !_framed &&
        (watched->isWindowType() ||
         (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()))) {
      _framed = true;
      QTimer::singleShot(0, this, [this] { resume(); });
    }
    return false;
  }

 private:
  void resume() {
    QCoreApplication::instance()->removeEventFilter(this);
    if (auto waiting = std::exchange(_waiting, nullptr)) waiting.resume();
  }

  std::chrono::milliseconds _bound;
  std::coroutine_handle<> _waiting;
  bool _framed = false;
};

struct FrameAwaiter {
  FrameWait* wait;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) { wait->start(handle); }
  void await_resume() const noexcept {}
};

bool anyWindowShown() {
  const QWidgetList windows = QApplication::topLevelWidgets();
  return std::any_of(windows.begin(), windows.end(),
                     [](const QWidget* window) { return window->isVisible(); });
}
}  // namespace

QCoro::Task<> afterNextFrame(std::chrono::milliseconds bound) {
  if (!anyWindowShown()) co_return;
  FrameWait wait(bound);
  FrameAwaiter frame{&wait};
  co_await frame;
}

void Presenter::rebuild() {
  BuildScope scope;
  ++_builds;
  prepare();
  Q_EMIT rebuilt();
}

void Presenter::redraw() {
  FrameScheduler::instance().requestRedraw(this, [this] { rebuild(); });
}

}  // namespace mervo
