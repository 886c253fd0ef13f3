#include "ui/kernel/frame_scheduler.h"

#include <QCoreApplication>
#include <QTimer>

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
