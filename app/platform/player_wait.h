// A one-time result that a coroutine awaits. The waiter resumes from the event loop, never
// inside the call that finishes it, so a player released and deleted meanwhile is never touched
// by its callers' continuations.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <utility>

namespace mervo {

template <typename T>
struct PlayerWaitState {
  bool done = false;
  T value{};
  std::coroutine_handle<> waiter;

  void finish(T result) {
    if (done) return;
    done = true;
    value = std::move(result);
    std::coroutine_handle<> handle = std::exchange(waiter, {});
    if (!handle) return;
    if (QCoreApplication* app = QCoreApplication::instance()) {
      QMetaObject::invokeMethod(
          app, [handle] { handle.resume(); }, Qt::QueuedConnection);
    } else {
      handle.resume();
    }
  }
};

// Holds only a pointer: QCoro copies awaited lvalues.
template <typename T>
struct PlayerWaitAwaiter {
  PlayerWaitState<T>* state;
  bool await_ready() const noexcept { return state->done; }
  void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
  T await_resume() const { return state->value; }
};

}  // namespace mervo
