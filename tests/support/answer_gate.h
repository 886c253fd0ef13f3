// An answer that a test hands to a waiting coroutine when it chooses.
#pragma once

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace mervo::test {

// One answer at a time for a waiting coroutine. Copies share the state: the task's promise
// awaits a copy of what it is given.
template <typename T>
struct AnswerGate {
  struct State {
    std::coroutine_handle<> waiter;
    std::optional<T> value;
  };
  std::shared_ptr<State> state = std::make_shared<State>();

  bool waiting() const { return static_cast<bool>(state->waiter); }
  bool await_ready() const noexcept { return state->value.has_value(); }
  void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
  T await_resume() {
    T taken = std::move(*state->value);
    state->value.reset();
    return taken;
  }
  void answer(T next) {
    state->value = std::move(next);
    if (auto handle = std::exchange(state->waiter, nullptr)) handle.resume();
  }
};

}  // namespace mervo::test
