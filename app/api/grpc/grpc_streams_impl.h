// The streaming calls behind GrpcClientStream and GrpcServerStream. Included by the .cpp that
// instantiates them for a service.
//
// The reactors' callbacks run on gRPC's threads and only post to the Qt thread. Operations are
// started from the Qt thread, outside the reactions, so each stream holds a hold from StartCall
// until it starts no more operations; only then can OnDone come.
#pragma once

#include "api/grpc/grpc_call.h"
#include "api/grpc/grpc_client.h"
#include "api/grpc/grpc_streams.h"

#include <grpcpp/channel.h>
#include <grpcpp/support/client_callback.h>

namespace mervo {

namespace detail {

// One object is the call, gRPC's reactor and the port behind the handle. The flags below change on
// the Qt thread only, which is why they need no lock.
template <class Request, class Response>
class ClientStreamState final : public GrpcCall,
                                public grpc::ClientWriteReactor<Request>,
                                public ClientStreamPort<Request, Response> {
 public:
  using GrpcCall::GrpcCall;

  QCoro::Task<bool> write(Request element) override;
  QCoro::Task<GrpcResult<Response>> finish() override;
  void cancel() override { GrpcCall::cancel(); }
  // A refused call is already finished and needs nothing. With a write in flight the hold must
  // stay until OnWriteDone has been handled, which then releases it; with none, nobody else would,
  // so it is released here.
  void abandon() override {
    if (isFinished()) return;
    abandoned = true;
    if (holdReleased) return;  // finishing: OnDone comes on its own
    GrpcCall::cancel();
    if (!writing) releaseHold();
  }

  // gRPC gets a pointer to this element, so it must stay unchanged until OnWriteDone.
  Request pending;  // the element being written
  Response response;
  bool started = false;
  bool writing = false;
  bool writeFailed = false;
  bool holdReleased = false;
  bool abandoned = false;                   // the handle is gone
  std::shared_ptr<ClientStreamState> self;  // keeps the reactor alive until OnDone was handled

  // self must be set before StartCall, because a callback may run on another thread at once and
  // copies it. The hold must also be in place by then, or OnDone could come before the first
  // write.
  void start() {
    self = std::static_pointer_cast<ClientStreamState>(shared_from_this());
    started = true;
    this->AddHold();
    this->StartCall();
  }
  // May be called repeatedly: the hold is removed once, and not at all for a call that never
  // started.
  void releaseHold() {
    if (!started || holdReleased) return;
    holdReleased = true;
    this->RemoveHold();
  }

  void OnWriteDone(bool ok) override {
    postToQtThread([state = self, ok] {
      state->writing = false;
      if (!ok) state->writeFailed = true;
      if (state->abandoned) state->releaseHold();
      state->wake();
    });
  }
  void OnDone(const grpc::Status& status) override {
    postToQtThread([state = self, status] {
      // Breaks the cycle of the object owning itself. The lambda's own copy keeps it alive through
      // finish(), which may resume a coroutine that drops the handle.
      state->self.reset();
      state->GrpcCall::finish(status);
    });
  }
};

template <class Request, class Response>
QCoro::Task<bool> writeElement(std::shared_ptr<ClientStreamState<Request, Response>> state,
                               Request element) {
  // holdReleased means that finish() or abandon() has closed the writing side. No operation may
  // start then, since OnDone may already be on its way.
  if (!state->started || state->isFinished() || state->writeFailed || state->holdReleased ||
      state->writing) {
    co_return false;
  }
  state->pending = std::move(element);
  state->writing = true;
  state->StartWrite(&state->pending);
  // The completion cannot slip in before the coroutine suspends: it is queued to this same thread
  // and runs only after control returns to the event loop.
  auto awaiter = state->until(&state->writing, false);
  co_await awaiter;
  co_return !state->writeFailed;
}

template <class Request, class Response>
QCoro::Task<GrpcResult<Response>> finishStream(
    std::shared_ptr<ClientStreamState<Request, Response>> state) {
  if (state->writing) {
    auto writeDone = state->until(&state->writing, false);
    co_await writeDone;
  }
  // The half-close must start while the hold is still in place. After a failed write the stream is
  // already broken, so only the hold is released and OnDone brings the status.
  if (state->started && !state->holdReleased) {
    if (!state->writeFailed) state->StartWritesDone();
    state->releaseHold();
  }
  // A call refused by setUp is finished already, so this does not suspend and its status is
  // returned at once.
  auto finished = state->untilFinished();
  co_await finished;
  co_return GrpcResult<Response>{state->status(), std::move(state->response)};
}

template <class Response>
class ServerStreamState final : public GrpcCall,
                                public grpc::ClientReadReactor<Response>,
                                public ServerStreamPort<Response> {
 public:
  using GrpcCall::GrpcCall;

  QCoro::Task<std::optional<Response>> read() override;
  grpc::Status status() const override { return GrpcCall::status(); }
  void cancel() override { GrpcCall::cancel(); }
  // Same rule as for the writing stream: a read in flight leaves the release of the hold to
  // OnReadDone.
  void abandon() override {
    if (isFinished()) return;
    abandoned = true;
    if (holdReleased) return;
    GrpcCall::cancel();
    if (!reading) releaseHold();
  }

  std::shared_ptr<void> request;  // the single request, kept until the call is over
  Response incoming;
  bool started = false;
  bool reading = false;
  bool readOk = false;
  bool ended = false;  // no further reads
  bool holdReleased = false;
  bool abandoned = false;
  std::shared_ptr<ServerStreamState> self;

  void start() {
    self = std::static_pointer_cast<ServerStreamState>(shared_from_this());
    started = true;
    this->AddHold();
    this->StartCall();
  }
  void releaseHold() {
    if (!started || holdReleased) return;
    holdReleased = true;
    this->RemoveHold();
  }

  // ok is false when no element came, at the normal end as well as after a failure; the status
  // from OnDone tells them apart.
  void OnReadDone(bool ok) override {
    postToQtThread([state = self, ok] {
      state->reading = false;
      state->readOk = ok;
      if (state->abandoned) state->releaseHold();
      state->wake();
    });
  }
  void OnDone(const grpc::Status& status) override {
    postToQtThread([state = self, status] {
      state->self.reset();
      state->GrpcCall::finish(status);
    });
  }
};

// Gives one element, or ends the stream and waits for its status before giving nothing. With two
// elements sent, the first two reads return them and the third gets readOk false, releases the
// hold and waits for OnDone. A later read finds ended set and returns nothing without starting an
// operation.
template <class Response>
QCoro::Task<std::optional<Response>> readElement(
    std::shared_ptr<ServerStreamState<Response>> state) {
  if (state->started && !state->ended && !state->reading && !state->isFinished()) {
    state->reading = true;
    state->StartRead(&state->incoming);
    auto readDone = state->until(&state->reading, false);
    co_await readDone;
    if (state->readOk) {
      std::optional<Response> element(std::move(state->incoming));
      // The message is reused for the next read, so what the move left behind is cleared first.
      state->incoming.Clear();
      co_return element;
    }
  }
  state->ended = true;
  state->releaseHold();
  auto finished = state->untilFinished();
  co_await finished;
  co_return std::nullopt;
}

template <class Request, class Response>
QCoro::Task<bool> ClientStreamState<Request, Response>::write(Request element) {
  // The coroutine receives a shared pointer, so the state survives a handle dropped while the
  // write is suspended.
  return writeElement(std::static_pointer_cast<ClientStreamState>(shared_from_this()),
                      std::move(element));
}

template <class Request, class Response>
QCoro::Task<GrpcResult<Response>> ClientStreamState<Request, Response>::finish() {
  return finishStream(std::static_pointer_cast<ClientStreamState>(shared_from_this()));
}

template <class Response>
QCoro::Task<std::optional<Response>> ServerStreamState<Response>::read() {
  return readElement(std::static_pointer_cast<ServerStreamState>(shared_from_this()));
}

}  // namespace detail

template <class Service, class Async, class Request, class Response>
GrpcClientStream<Request, Response> GrpcClient::clientStream(
    void (Async::*start)(grpc::ClientContext*, Response*, grpc::ClientWriteReactor<Request>*),
    const char* procedure, const GrpcCallHook& hook) const {
  auto state = std::make_shared<detail::ClientStreamState<Request, Response>>(
      _channel, detail::methodPath(Service::service_full_name(), procedure));
  // A refused call still yields a handle: write() gives false and finish() returns the status set
  // by setUp.
  if (setUp(state, hook)) {
    (stub<typename Service::Stub>()->async()->*start)(&state->context(), &state->response,
                                                      state.get());
    // The generated method above only binds the reactor to the call; nothing is sent before
    // StartCall, so this must come second.
    state->start();
  }
  return GrpcClientStream<Request, Response>(std::move(state));
}

template <class Service, class Async, class Request, class Response>
GrpcServerStream<Response> GrpcClient::serverStream(
    void (Async::*start)(grpc::ClientContext*, const Request*, grpc::ClientReadReactor<Response>*),
    const char* procedure, std::type_identity_t<Request> request, const GrpcCallHook& hook) const {
  auto state = std::make_shared<detail::ServerStreamState<Response>>(
      _channel, detail::methodPath(Service::service_full_name(), procedure));
  // The typed pointer is needed for the generated method, while the state, which knows only the
  // Response type, shares ownership through a void pointer.
  auto held = std::make_shared<Request>(std::move(request));
  state->request = held;
  if (setUp(state, hook)) {
    (stub<typename Service::Stub>()->async()->*start)(&state->context(), held.get(), state.get());
    state->start();
  }
  return GrpcServerStream<Response>(std::move(state));
}

}  // namespace mervo
