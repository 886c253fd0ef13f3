// The asynchronous toolkit: a FIFO mutex for coroutines, detached tasks that log their
// failure, and a time limit for an awaited operation.
#pragma once

#include "functions/clock.h"
#include "functions/errors.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

class QThreadPool;

namespace mervo {

// The threads for our own background work (row decryption, index steps, picture decodes): Qt's
// raster engine splits tall fills over QThreadPool::globalInstance() and waits for the parts in
// the middle of a paint, so our long tasks stay out of that pool. One core is left to the event
// loop.
QThreadPool& workerPool();

class AsyncMutex;

// Holds an AsyncMutex until destroyed (or unlock() is called).
class AsyncMutexLocker {
 public:
  AsyncMutexLocker() = default;
  explicit AsyncMutexLocker(AsyncMutex* mutex) : _mutex(mutex) {}
  AsyncMutexLocker(AsyncMutexLocker&& other) noexcept
      : _mutex(std::exchange(other._mutex, nullptr)) {}
  AsyncMutexLocker& operator=(AsyncMutexLocker&& other) noexcept;
  AsyncMutexLocker(const AsyncMutexLocker&) = delete;
  AsyncMutexLocker& operator=(const AsyncMutexLocker&) = delete;
  ~AsyncMutexLocker() { unlock(); }

  void unlock();
  bool ownsLock() const { return _mutex != nullptr; }

 private:
  AsyncMutex* _mutex = nullptr;
};

// A mutex for coroutines on the one event loop. Waiters get the lock in the order they asked;
// unlock() hands it straight to the next waiter and resumes it.
//   auto locker = co_await _mutex.lock();
class AsyncMutex {
 public:
  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // Trivially destructible on purpose: g++ 12 mishandles awaited temporaries that are not.
  struct LockAwaiter {
    AsyncMutex* mutex;
    bool await_ready() noexcept { return mutex->tryLockRaw(); }
    void await_suspend(std::coroutine_handle<> waiter) { mutex->_waiters.append(waiter); }
    AsyncMutexLocker await_resume() noexcept { return AsyncMutexLocker(mutex); }
  };

  LockAwaiter lock() { return LockAwaiter{this}; }
  // The lock without waiting, or a locker that owns nothing.
  AsyncMutexLocker tryLock() { return tryLockRaw() ? AsyncMutexLocker(this) : AsyncMutexLocker(); }
  bool isLocked() const { return _locked; }
  std::size_t waiterCount() const { return _waiters.size(); }

 private:
  friend class AsyncMutexLocker;
  bool tryLockRaw() {
    if (_locked) return false;
    _locked = true;
    return true;
  }
  void unlock();

  bool _locked = false;
  // Allocates only once someone waits: a program holds thousands of these, mostly never contended.
  QList<std::coroutine_handle<>> _waiters;
};

namespace detail {
QCoro::Task<> runDetachedImpl(QCoro::Task<> task, QString what);
void logLateFailure(const QString& what, std::exception_ptr error);

template <typename T>
QCoro::Task<> discardResult(QCoro::Task<T> task) {
  co_await task;
}
}  // namespace detail

// Starts (or keeps running) a task nobody awaits; a failure is logged with `what`.
template <typename T>
void runDetached(QCoro::Task<T> task, QString what) {
  if constexpr (std::is_void_v<T>) {
    detail::runDetachedImpl(std::move(task), std::move(what));
  } else {
    detail::runDetachedImpl(detail::discardResult(std::move(task)), std::move(what));
  }
}

namespace detail {

struct RaceState {
  std::coroutine_handle<> waiter;
  bool finished = false;
  bool timedOut = false;
  std::exception_ptr error;

  void wake() {
    if (auto handle = std::exchange(waiter, nullptr)) handle.resume();
  }
};

template <typename T>
struct TypedRaceState : RaceState {
  std::optional<T> value;
};
template <>
struct TypedRaceState<void> : RaceState {};

struct RaceAwaiter {
  RaceState* state;
  bool await_ready() const noexcept { return state->finished || state->timedOut; }
  void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
  void await_resume() const noexcept {}
};

template <typename T>
QCoro::Task<> completeRace(QCoro::Task<T> operation, std::shared_ptr<TypedRaceState<T>> state) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await operation;
    } else {
      state->value.emplace(co_await operation);
    }
  } catch (...) {
    state->error = std::current_exception();
  }
  state->finished = true;
  if (state->timedOut) {
    if (state->error) logLateFailure(QStringLiteral("callWithTimeout"), state->error);
    co_return;
  }
  state->wake();
}

QString timeoutMessage(std::chrono::milliseconds limit);

}  // namespace detail

// What a caught exception says: its what(), or "unknown error" for one of no standard type.
QString exceptionText(std::exception_ptr error);
QString exceptionText(const std::exception& error);

// The operation's result when it completes within the limit, else a TimeoutError
// "Operation timed out after N seconds". The operation is not cancelled: it runs on and its late
// result is dropped (a late failure is logged).
template <typename T>
QCoro::Task<T> callWithTimeout(QCoro::Task<T> operation, std::chrono::milliseconds limit) {
  auto state = std::make_shared<detail::TypedRaceState<T>>();
  detail::completeRace<T>(std::move(operation), state);
  if (!state->finished) {
    auto timer = Clock::instance().createTimer();
    timer->start(limit, [raw = state.get()] {
      if (raw->finished) return;
      raw->timedOut = true;
      raw->wake();
    });
    detail::RaceAwaiter awaiter{state.get()};
    co_await awaiter;
  }
  if (!state->finished) throw TimeoutError(detail::timeoutMessage(limit));
  if (state->error) std::rethrow_exception(state->error);
  if constexpr (!std::is_void_v<T>) co_return std::move(*state->value);
}

}  // namespace mervo
