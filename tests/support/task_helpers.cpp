/*
 * Drives coroutines and conditions from synchronous test code by spinning a local event loop. A
 * single-shot timer quits that loop when the bound passes, and the outcome is read from state
 * after the loop, not from what ended it.
 */
#include "support/task_helpers.h"

namespace mervo::test {

namespace {
QCoro::Task<> collectVoid(QCoro::Task<> task, std::exception_ptr* error, bool* done,
                          QEventLoop* loop) {
  try {
    co_await task;
  } catch (...) {
    *error = std::current_exception();
  }
  *done = true;
  loop->quit();
}
}  // namespace

bool runVoidTask(QCoro::Task<> task, std::chrono::milliseconds bound) {
  QEventLoop loop;
  std::exception_ptr error;
  bool done = false;
  collectVoid(std::move(task), &error, &done, &loop);
  // A task that finished without suspending has already called quit() on an idle loop, so entering
  // exec() now would wait out the whole bound.
  if (!done) {
    QTimer::singleShot(bound, &loop, &QEventLoop::quit);
    loop.exec();
  }
  if (!done) ADD_FAILURE() << "task did not complete within " << bound.count() << " ms";
  if (error) std::rethrow_exception(error);
  return done;
}

bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds bound) {
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (predicate()) loop.quit();
  });
  if (predicate()) return true;
  QTimer::singleShot(bound, &loop, &QEventLoop::quit);
  poll.start();
  loop.exec();
  return predicate();
}

}  // namespace mervo::test
