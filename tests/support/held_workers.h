// Every thread of the worker pool held until release(), so that work started meanwhile is
// surely still in flight: on busy cores a quick read could otherwise end first.
#pragma once

#include "functions/async.h"

#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <utility>

namespace mervo::test {

class HeldWorkers {
 public:
  HeldWorkers() : _workers(workerPool().maxThreadCount()) {
    for (int i = 0; i < _workers; ++i) {
      // Through a future, whose hand-off to the worker the thread checker is told of; the
      // semaphores are shared, as a worker may still be inside its release after the case.
      (void)QtConcurrent::run(&workerPool(), [holding = _holding, released = _released] {
        holding->release();
        released->acquire();
      });
    }
    _holding->acquire(_workers);
  }
  ~HeldWorkers() { release(); }
  HeldWorkers(const HeldWorkers&) = delete;
  HeldWorkers& operator=(const HeldWorkers&) = delete;

  void release() {
    if (std::exchange(_held, false)) _released->release(_workers);
  }

 private:
  int _workers;
  bool _held = true;
  std::shared_ptr<QSemaphore> _holding = std::make_shared<QSemaphore>();
  std::shared_ptr<QSemaphore> _released = std::make_shared<QSemaphore>();
};

}  // namespace mervo::test
