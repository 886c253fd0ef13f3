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
// Only the typed part of collecting a result; the rest is runVoidTask's, compiled once.
template <typename T>
QCoro::Task<> store(QCoro::Task<T> task, std::optional<T>* out) {
  out->emplace(co_await task);
}
}  // namespace detail

// Runs the event loop until the task completes (true; its error rethrown) or the bound passes
// (a test failure, and false).
bool runVoidTask(QCoro::Task<> task, std::chrono::milliseconds bound = std::chrono::seconds(10));

// The same for a task with a result: empty when the bound passed.
template <typename T>
std::optional<T> runTask(QCoro::Task<T> task,
                         std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  std::optional<T> out;
  runVoidTask(detail::store<T>(std::move(task), &out), bound);
  return out;
}

// Spins the event loop until the predicate holds or the bound passes.
bool waitUntil(const std::function<bool()>& predicate,
               std::chrono::milliseconds bound = std::chrono::seconds(10));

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
