// What every service client shares: the result type, the per-call hook, call interceptors and
// the base class that starts calls on a GrpcChannel.
//
// Operations take the request by value and an optional hook that sets per-call options (deadline,
// metadata) on the call's context; they never block and resume the awaiting coroutine on the
// Qt thread. The clients set no options of their own.
#pragma once

#include "api/grpc/grpc_channel.h"
#include "api/grpc/grpc_streams.h"

#include <grpcpp/support/status.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace grpc {
class ClientContext;
template <class Request>
class ClientWriteReactor;
template <class Response>
class ClientReadReactor;
}  // namespace grpc

namespace net::mervo::pb {}

namespace mervo {

namespace pb = ::net::mervo::pb;

namespace detail {
class GrpcCall;
}

// The outcome of a call: its status and, when the status is OK, the response.
template <class Response>
struct GrpcResult {
  grpc::Status status;
  Response response;

  bool ok() const { return status.ok(); }
};

// Sets the options of one call on its context before it starts: deadline, metadata.
using GrpcCallHook = std::function<void(grpc::ClientContext&)>;

// Applied to the context of every call of a client before it starts, before the caller's hook
// (the authentication interceptor adds the access token here). Must not block.
class GrpcInterceptor {
 public:
  virtual ~GrpcInterceptor() = default;
  // `method` is the call's path, "/net.mervo.pb.<Service>/<Procedure>".
  virtual void intercept(grpc::ClientContext& context, const std::string& method) = 0;
};
using GrpcInterceptors = std::vector<std::shared_ptr<GrpcInterceptor>>;

class GrpcClient {
 public:
  // Out of line: the clients' code (and their vtables) live in the network module only.
  virtual ~GrpcClient();
  const GrpcInterceptors& interceptors() const { return _interceptors; }

 protected:
  // The subclass makes the generated stub of its service on grpcChannel() and hands it to setStub.
  GrpcClient(GrpcChannel& channel, GrpcInterceptors interceptors);

  template <class Stub>
  std::shared_ptr<Stub> stub() const {
    return std::static_pointer_cast<Stub>(_stub);
  }
  void setStub(std::shared_ptr<void> stub) { _stub = std::move(stub); }
  // Null once the channel was closed before the client was made.
  std::shared_ptr<grpc::Channel> grpcChannel() const;

  // Applies the interceptors and the hook and registers the call with the channel. False when the
  // call must not start; it is then finished already (CANCELLED on a closed channel and once the
  // application quits, INTERNAL when the set-up threw).
  bool setUp(const std::shared_ptr<detail::GrpcCall>& call, const GrpcCallHook& hook) const;

  // One unary call through the generated stub's callback method (grpc_unary.h).
  template <class Service, class Async, class Request, class Response>
  QCoro::Task<GrpcResult<Response>> unary(void (Async::*start)(grpc::ClientContext*, const Request*,
                                                               Response*,
                                                               std::function<void(grpc::Status)>),
                                          const char* procedure,
                                          std::type_identity_t<Request> request,
                                          const GrpcCallHook& hook) const;

  // A client-streaming call (grpc_streams_impl.h).
  template <class Service, class Async, class Request, class Response>
  GrpcClientStream<Request, Response> clientStream(
      void (Async::*start)(grpc::ClientContext*, Response*, grpc::ClientWriteReactor<Request>*),
      const char* procedure, const GrpcCallHook& hook) const;

  // A server-streaming call (grpc_streams_impl.h).
  template <class Service, class Async, class Request, class Response>
  GrpcServerStream<Response> serverStream(void (Async::*start)(grpc::ClientContext*, const Request*,
                                                               grpc::ClientReadReactor<Response>*),
                                          const char* procedure,
                                          std::type_identity_t<Request> request,
                                          const GrpcCallHook& hook) const;

  std::shared_ptr<detail::ChannelCore> _channel;
  GrpcInterceptors _interceptors;

 private:
  std::shared_ptr<void> _stub;
};

}  // namespace mervo
