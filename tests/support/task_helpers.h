// Running coroutines from tests: wait on the event loop with a bound, never a bare sleep.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mervo::test {

namespace detail {
template <typename T>
QCoro::Task<> collect(QCoro::Task<T> task, std::optional<T>* out, std::exception_ptr* error,
                      bool* done, QEventLoop* loop) {
  try {
    out->emplace(co_await task);
  } catch (...) {
    *error = std::current_exception();
  }
  *done = true;
  loop->quit();
}
inline QCoro::Task<> collectVoid(QCoro::Task<> task, std::exception_ptr* error, bool* done,
                                 QEventLoop* loop) {
  try {
    co_await task;
  } catch (...) {
    *error = std::current_exception();
  }
  *done = true;
  loop->quit();
}
}  // namespace detail

// Runs the event loop until the task completes (rethrowing its error) or the bound passes
// (a test failure, and an empty result).
template <typename T>
std::optional<T> runTask(QCoro::Task<T> task, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  QEventLoop loop;
  std::optional<T> out;
  std::exception_ptr error;
  bool done = false;
  detail::collect<T>(std::move(task), &out, &error, &done, &loop);
  if (!done) {
    QTimer::singleShot(bound, &loop, &QEventLoop::quit);
    loop.exec();
  }
  if (!done) ADD_FAILURE() << "task did not complete within " << bound.count() << " ms";
  if (error) std::rethrow_exception(error);
  return out;
}

// The same for a task without result; true when it completed.
inline bool runVoidTask(QCoro::Task<> task, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  QEventLoop loop;
  std::exception_ptr error;
  bool done = false;
  detail::collectVoid(std::move(task), &error, &done, &loop);
  if (!done) {
    QTimer::singleShot(bound, &loop, &QEventLoop::quit);
    loop.exec();
  }
  if (!done) ADD_FAILURE() << "task did not complete within " << bound.count() << " ms";
  if (error) std::rethrow_exception(error);
  return done;
}

// Spins the event loop until the predicate holds or the bound passes.
inline bool waitUntil(const std::function<bool()>& predicate,
                      std::chrono::milliseconds bound = std::chrono::seconds(10)) {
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

// A task started now and collected later, for tests that act while it waits (step a clock,
// release an answer).
template <typename T>
class PendingTask {
 public:
  explicit PendingTask(QCoro::Task<T> task) : _state(std::make_shared<State>()) {
    run(std::move(task), _state);
  }

  bool done() const { return _state->done; }
  // Waits with a bound; false (and a test failure) when the task is still running.
  bool wait(std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    if (waitUntil([this] { return done(); }, bound)) return true;
    ADD_FAILURE() << "task did not complete within " << bound.count() << " ms";
    return false;
  }
  // The result after `wait`; rethrows the task's error.
  T result() {
    if (_state->error) std::rethrow_exception(_state->error);
    return std::move(*_state->value);
  }
  std::exception_ptr error() const { return _state->error; }

 private:
  struct State {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
  };
  static QCoro::Task<> run(QCoro::Task<T> task, std::shared_ptr<State> state) {
    try {
      state->value.emplace(co_await task);
    } catch (...) {
      state->error = std::current_exception();
    }
    state->done = true;
  }

  std::shared_ptr<State> _state;
};

}  // namespace mervo::test
