// When views redraw. A presenter's rebuild counts as a build; work asked for while a build runs
// waits until it has finished, and none of it reaches a view that is gone.
#pragma once

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <vector>

namespace mervo {

class FrameScheduler {
 public:
  static FrameScheduler& instance();

  // True while any build runs, and also while no main window is attached yet.
  bool isBuilding() const { return _depth > 0 || !_rootAttached; }
  void setRootAttached(bool attached);

  void beginBuild();
  // The end of the outermost build runs the work queued meanwhile.
  void endBuild();

  // Runs `fn` after the current build, or on the next event-loop turn when none runs; only while
  // `view` (when given) still lives.
  void postBuild(QObject* view, std::function<void()> fn);
  // Nothing when the view is gone; during a build after that build, if the view still lives;
  // otherwise at once.
  void requestRedraw(QObject* view, std::function<void()> update);

  // Drops queued work and starts detached from any window.
  static void resetForTests();

 private:
  struct Pending {
    QPointer<QObject> view;
    bool guarded = false;
    std::function<void()> fn;
  };
  void flush();
  void scheduleTurn();

  std::vector<Pending> _pending;
  int _depth = 0;
  bool _rootAttached = false;
  bool _turnScheduled = false;
  quint64 _generation = 0;
};

// Resumes once a shown window has painted its next frame, at the latest after `bound`; at once
// when no window is shown. A repaint is asked for on a timer and goes behind the posted work, a
// worker's results included: work started now would otherwise delay the frame.
QCoro::Task<> afterNextFrame(std::chrono::milliseconds bound);

// Marks a build for its lifetime.
class BuildScope {
 public:
  BuildScope() { FrameScheduler::instance().beginBuild(); }
  ~BuildScope() { FrameScheduler::instance().endBuild(); }
  BuildScope(const BuildScope&) = delete;
  BuildScope& operator=(const BuildScope&) = delete;
};

// Base of a screen's state object, tested without a window. rebuild() runs prepare() (what a
// screen does "while building": writing a selection, toggling flags) and then tells the widget
// to draw, all inside one build; redraw() asks for a rebuild through the scheduler.
class Presenter : public QObject {
  Q_OBJECT

 public:
  explicit Presenter(QObject* parent = nullptr) : QObject(parent) {}

  void rebuild();
  void redraw();
  int buildCount() const { return _builds; }

 Q_SIGNALS:
  void rebuilt();

 protected:
  virtual void prepare() {}

 private:
  int _builds = 0;
};

}  // namespace mervo
