// A configuration transport whose calls answer from a script: a response, a failure, or a hang
// that only cancel() ends.
#pragma once

#include "config/configuration_transport.h"
#include "functions/errors.h"

#include <coroutine>
#include <deque>
#include <optional>
#include <vector>

namespace mervo::test {

class FakeConfigurationTransport : public ConfigurationTransport {
 public:
  // One scripted outcome. response() looks at `hang` first, then `failure`, and reads `response`
  // only when neither applies, so an answer without the first two must carry a response.
  struct Answer {
    std::optional<::net::mervo::pb::ConfigurationResponse> response;
    std::optional<QString> failure;
    bool hang = false;
  };
  static Answer reply(::net::mervo::pb::ConfigurationResponse response) {
    return {std::move(response), std::nullopt, false};
  }
  static Answer fail(QString text) { return {std::nullopt, std::move(text), false}; }
  static Answer hanging() { return {std::nullopt, std::nullopt, true}; }

  struct Request {
    QString host;
    int port;
    ::net::mervo::pb::ConfigurationRequest request;
  };

  // Each start() takes the front answer. With none left, the call fails as unavailable, which
  // shows up when its response is awaited, not in start() itself.
  std::deque<Answer> script;
  std::vector<Request> requests;
  // Counts calls, not cancel() invocations: cancelling the same call twice adds one.
  int cancelled = 0;

  std::shared_ptr<ConfigurationCall> start(
      const QString& host, int port, ::net::mervo::pb::ConfigurationRequest request) override {
    requests.push_back({host, port, request});
    Answer answer =
        script.empty() ? fail(QStringLiteral("UNAVAILABLE: no script")) : script.front();
    if (!script.empty()) script.pop_front();
    auto call = std::make_shared<Call>(this, std::move(answer));
    _calls.push_back(call);
    return call;
  }

  // Ends every call that still hangs, as a cancel would.
  void cancelAll() {
    for (auto& weak : _calls) {
      if (auto call = weak.lock()) call->cancel();
    }
  }

 private:
  class Call : public ConfigurationCall {
   public:
    Call(FakeConfigurationTransport* owner, Answer answer)
        : _owner(owner), _answer(std::move(answer)) {}

    QCoro::Task<::net::mervo::pb::ConfigurationResponse> response() override {
      // A call cancelled before its response is awaited does not suspend, since no later cancel()
      // would resume it.
      if (_answer.hang && !_state.cancelled) {
        Awaiter awaiter{&_state};
        co_await awaiter;
      }
      // Tested for calls that never hung too: a cancel that came before the await wins over the
      // scripted response or failure.
      if (_state.cancelled) throw MervoError(QStringLiteral("CANCELLED: Cancelled on client"));
      if (_answer.failure) throw MervoError(*_answer.failure);
      ::net::mervo::pb::ConfigurationResponse response = *_answer.response;  // a copy, not a move
      co_return response;
    }
    void cancel() override {
      if (_state.cancelled) return;
      // Set before the resume below, because the resumed response() reads it at once to decide to
      // throw.
      _state.cancelled = true;
      ++_owner->cancelled;
      // The waiter is cleared before it is resumed, and the resume comes last since the awaiting
      // code may drop this call while it runs.
      if (auto handle = std::exchange(_state.waiter, nullptr)) handle.resume();
    }

   private:
    struct State {
      std::coroutine_handle<> waiter;
      bool cancelled = false;
    };
    struct Awaiter {
      State* state;
      bool await_ready() const noexcept { return state->cancelled; }
      void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
      void await_resume() const noexcept {}
    };
    // A plain pointer that cancel() writes through, so the transport must outlive any call that
    // may still be cancelled.
    FakeConfigurationTransport* _owner;
    Answer _answer;
    State _state;
  };

  // Weak, so the caller alone decides how long a call lives.
  std::vector<std::weak_ptr<Call>> _calls;
};

}  // namespace mervo::test
