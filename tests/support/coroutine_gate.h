// Holds coroutines at a point until the test opens it; the awaiter keeps only a pointer.
#pragma once

#include <coroutine>
#include <cstddef>
#include <vector>

namespace mervo::test {

class CoroutineGate {
 public:
  struct Awaiter {
    CoroutineGate* gate;
    bool await_ready() const noexcept { return gate->_open; }
    void await_suspend(std::coroutine_handle<> handle) { gate->_waiting.push_back(handle); }
    void await_resume() const noexcept {}
  };
  Awaiter wait() { return Awaiter{this}; }
  void close() { _open = false; }
  void open() {
    _open = true;
    auto waiting = std::move(_waiting);
    for (auto handle : waiting) handle.resume();
  }
  std::size_t waiting() const { return _waiting.size(); }

 private:
  bool _open = true;
  std::vector<std::coroutine_handle<>> _waiting;
};

}  // namespace mervo::test
