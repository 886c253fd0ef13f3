// Handles of streaming calls. One operation at a time per stream: await each write or read before
// the next. A handle dropped before its stream ended cancels the call.
#pragma once

#include <grpcpp/support/status.h>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mervo {

template <class Response>
struct GrpcResult;

namespace detail {
// The module's side of a stream (grpc_streams_impl.h); the handles below reach it only through
// these, so that the library holds no reference into the module.
template <class Request, class Response>
class ClientStreamPort {
 public:
  virtual ~ClientStreamPort() = default;
  virtual QCoro::Task<bool> write(Request element) = 0;
  virtual QCoro::Task<GrpcResult<Response>> finish() = 0;
  virtual void cancel() = 0;
  // The handle is gone: ends the call unless it has finished or is finishing.
  virtual void abandon() = 0;
};

template <class Response>
class ServerStreamPort {
 public:
  virtual ~ServerStreamPort() = default;
  virtual QCoro::Task<std::optional<Response>> read() = 0;
  virtual grpc::Status status() const = 0;
  virtual void cancel() = 0;
  virtual void abandon() = 0;
};
}  // namespace detail

// The writing side of a client-streaming call:
//   auto stream = client.uploadAttachment();
//   for (...) if (!co_await stream.write(element)) break;
//   auto result = co_await stream.finish();
template <class Request, class Response>
class GrpcClientStream {
 public:
  explicit GrpcClientStream(std::shared_ptr<detail::ClientStreamPort<Request, Response>> state)
      : _state(std::move(state)) {}
  GrpcClientStream(GrpcClientStream&&) noexcept = default;
  GrpcClientStream& operator=(GrpcClientStream&&) noexcept = default;
  ~GrpcClientStream() {
    if (_state) _state->abandon();
  }

  // Sends one element; true once it went out, false when the call has ended (finish() then tells
  // how).
  QCoro::Task<bool> write(Request element) { return _state->write(std::move(element)); }
  // Ends the writing and waits for the single answer and the call's status.
  QCoro::Task<GrpcResult<Response>> finish() { return _state->finish(); }
  // Cancels the call; pending and later writes fail and finish() gives CANCELLED.
  void cancel() { _state->cancel(); }

 private:
  std::shared_ptr<detail::ClientStreamPort<Request, Response>> _state;
};

// The reading side of a server-streaming call:
//   auto stream = client.downloadAttachment(request);
//   while (auto element = co_await stream.read()) { ... }
//   if (!stream.status().ok()) ...
template <class Response>
class GrpcServerStream {
 public:
  explicit GrpcServerStream(std::shared_ptr<detail::ServerStreamPort<Response>> state)
      : _state(std::move(state)) {}
  GrpcServerStream(GrpcServerStream&&) noexcept = default;
  GrpcServerStream& operator=(GrpcServerStream&&) noexcept = default;
  ~GrpcServerStream() {
    if (_state) _state->abandon();
  }

  // The next element, or nothing once the stream has ended; status() then tells how.
  QCoro::Task<std::optional<Response>> read() { return _state->read(); }
  // The call's final status; meaningful once read() gave nothing.
  grpc::Status status() const { return _state->status(); }
  // Cancels the call; the next read gives nothing and the status is CANCELLED.
  void cancel() { _state->cancel(); }

 private:
  std::shared_ptr<detail::ServerStreamPort<Response>> _state;
};

}  // namespace mervo
