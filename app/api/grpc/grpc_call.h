// The state one gRPC call shares between the Qt thread and gRPC's callback threads, and the hop
// from those threads back to the Qt thread. Included by the client infrastructure only.
#pragma once

#include <grpcpp/client_context.h>
#include <grpcpp/support/status.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace grpc {
class Channel;
}

namespace mervo::detail {

class GrpcCall;

// Runs `fn` on the Qt thread, queued. When the application object is gone the function is dropped
// (destroyed on the calling thread): nothing is left to resume at that point.
void postToQtThread(std::function<void()> fn);

// What a channel shares with its calls. A call keeps it alive, so a completion that arrives
// after the channel object is gone still finds it. Qt thread only.
struct ChannelCore {
  std::shared_ptr<grpc::Channel> channel;  // null once closed
  bool closed = false;
  std::unordered_map<const GrpcCall*, std::weak_ptr<GrpcCall>> inFlight;

  void add(const std::shared_ptr<GrpcCall>& call);
  void remove(const GrpcCall* call);
  // Marks the channel closed and cancels every call in flight; answers how many there were.
  std::size_t close();
};

// Whether refuseAndCancelAllCalls (grpc_channel.h) has run: no call may start any more. Kept by
// the library, which refuses calls also before the network module is loaded.
bool allCallsRefused();
// Every call in flight on every channel (the network module's part of the quit): cancelled, or
// counted.
std::size_t cancelAllCalls();
std::size_t countCallsInFlight();

// One call: its context, its final status and the coroutine waiting on it. Fields without a
// note are touched on the Qt thread only; gRPC's threads reach them through postToQtThread.
class GrpcCall : public std::enable_shared_from_this<GrpcCall> {
 public:
  GrpcCall(std::shared_ptr<ChannelCore> channel, std::string method);
  GrpcCall(const GrpcCall&) = delete;
  GrpcCall& operator=(const GrpcCall&) = delete;
  virtual ~GrpcCall();

  grpc::ClientContext& context() { return _context; }
  const std::string& method() const { return _method; }
  bool isFinished() const { return _finished; }
  const grpc::Status& status() const { return _status; }

  // Best effort, from any state; the call then ends with CANCELLED (thread-safe).
  void cancel() { _context.TryCancel(); }
  // Records the final status, leaves the channel's registry and wakes the waiter.
  void finish(grpc::Status status);
  // Resumes the coroutine that waits on this call, if any.
  void wake();

  // Waits until *flag == expected. Holds pointers only: QCoro copies awaited lvalues, and g++ 12
  // wants awaiters trivially destructible.
  struct FlagAwaiter {
    GrpcCall* call;
    const bool* flag;
    bool expected;
    bool await_ready() const noexcept { return *flag == expected; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { call->_waiter = handle; }
    void await_resume() const noexcept {}
  };
  FlagAwaiter untilFinished() { return FlagAwaiter{this, &_finished, true}; }
  FlagAwaiter until(const bool* flag, bool expected) { return FlagAwaiter{this, flag, expected}; }

  const std::shared_ptr<ChannelCore>& channel() const { return _channel; }

 private:
  grpc::ClientContext _context;  // thread-safe where gRPC says so (TryCancel)
  std::shared_ptr<ChannelCore> _channel;
  std::string _method;
  grpc::Status _status;
  bool _finished = false;
  std::coroutine_handle<> _waiter;
};

// The completion of a unary call: posts the status to the Qt thread, where it finishes the call.
std::function<void(grpc::Status)> unaryCompletion(std::shared_ptr<GrpcCall> call);

// Keeps gRPC's process-wide callback completion queue for the life of the process (see the .cpp).
// Called before the first channel or server is made.
void holdCallbackQueue();

// "/<service>/<procedure>".
std::string methodPath(const char* service, const char* procedure);

}  // namespace mervo::detail
