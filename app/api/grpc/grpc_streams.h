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
template <class Request, class Response>
class ClientStreamState;
template <class Response>
class ServerStreamState;
}  // namespace detail

// The writing side of a client-streaming call:
//   auto stream = client.uploadAttachment();
//   for (...) if (!co_await stream.write(element)) break;
//   auto result = co_await stream.finish();
template <class Request, class Response>
class GrpcClientStream {
 public:
  explicit GrpcClientStream(std::shared_ptr<detail::ClientStreamState<Request, Response>> state);
  GrpcClientStream(GrpcClientStream&&) noexcept = default;
  GrpcClientStream& operator=(GrpcClientStream&&) noexcept = default;
  ~GrpcClientStream();

  // Sends one element; true once it went out, false when the call has ended (finish() then tells
  // how).
  QCoro::Task<bool> write(Request element);
  // Ends the writing and waits for the single answer and the call's status.
  QCoro::Task<GrpcResult<Response>> finish();
  // Cancels the call; pending and later writes fail and finish() gives CANCELLED.
  void cancel();

 private:
  std::shared_ptr<detail::ClientStreamState<Request, Response>> _state;
};

// The reading side of a server-streaming call:
//   auto stream = client.downloadAttachment(request);
//   while (auto element = co_await stream.read()) { ... }
//   if (!stream.status().ok()) ...
template <class Response>
class GrpcServerStream {
 public:
  explicit GrpcServerStream(std::shared_ptr<detail::ServerStreamState<Response>> state);
  GrpcServerStream(GrpcServerStream&&) noexcept = default;
  GrpcServerStream& operator=(GrpcServerStream&&) noexcept = default;
  ~GrpcServerStream();

  // The next element, or nothing once the stream has ended; status() then tells how.
  QCoro::Task<std::optional<Response>> read();
  // The call's final status; meaningful once read() gave nothing.
  grpc::Status status() const;
  // Cancels the call; the next read gives nothing and the status is CANCELLED.
  void cancel();

 private:
  std::shared_ptr<detail::ServerStreamState<Response>> _state;
};

}  // namespace mervo
