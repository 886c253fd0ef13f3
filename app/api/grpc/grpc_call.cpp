#include "api/grpc/grpc_call.h"
#include "api/grpc/grpc_channel.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <grpcpp/channel.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/channel_arguments.h>

#include <chrono>

#include <mutex>
#include <utility>
#include <vector>

namespace mervo::detail {

namespace {

class CompletionTarget;

// The object that completions are queued to. Guarded by a mutex because gRPC's threads post
// while the Qt thread may be destroying it; leaked on purpose so that late posts at exit find it.
struct PostGate {
  std::mutex mutex;
  CompletionTarget* target = nullptr;
};

PostGate& gate() {
  static auto* instance = new PostGate();
  return *instance;
}

class CompletionTarget final : public QObject {
 public:
  using QObject::QObject;
  ~CompletionTarget() override {
    std::lock_guard lock(gate().mutex);
    if (gate().target == this) gate().target = nullptr;
  }
};

// Called on the Qt thread when a call starts: the target lives in that thread, a child of the
// application so that it goes with it.
void ensureCompletionTarget() {
  auto& g = gate();
  std::lock_guard lock(g.mutex);
  if (g.target) return;
  g.target = new CompletionTarget(QCoreApplication::instance());
}

// Every call in flight, whatever its channel, so that the quit can reach them all.
struct ProcessCalls {
  std::unordered_map<const GrpcCall*, std::weak_ptr<GrpcCall>> inFlight;
};

ProcessCalls& processCalls() {
  static auto* instance = new ProcessCalls();  // outlives every call, also at exit
  return *instance;
}

}  // namespace

void postToQtThread(std::function<void()> fn) {
  auto& g = gate();
  {
    std::lock_guard lock(g.mutex);
    if (g.target) {
      QMetaObject::invokeMethod(
          g.target, [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
      return;
    }
  }
  // Dropped: destroy outside the lock, the captures may hold the last reference to a call.
  fn = nullptr;
}

void ChannelCore::add(const std::shared_ptr<GrpcCall>& call) {
  for (auto it = inFlight.begin(); it != inFlight.end();) {
    it = it->second.expired() ? inFlight.erase(it) : std::next(it);
  }
  inFlight.emplace(call.get(), call);
  // A call dropped unfinished at exit may have left its address behind.
  processCalls().inFlight.insert_or_assign(call.get(), call);
}

void ChannelCore::remove(const GrpcCall* call) {
  inFlight.erase(call);
  processCalls().inFlight.erase(call);
}

std::size_t ChannelCore::close() {
  closed = true;
  std::vector<std::shared_ptr<GrpcCall>> calls;
  for (auto& [raw, weak] : inFlight) {
    if (auto call = weak.lock()) calls.push_back(std::move(call));
  }
  // The calls leave the registry when their cancelled completions arrive.
  for (auto& call : calls) call->cancel();
  channel.reset();
  return calls.size();
}

GrpcCall::GrpcCall(std::shared_ptr<ChannelCore> channel, std::string method)
    : _channel(std::move(channel)), _method(std::move(method)) {
  ensureCompletionTarget();
}

GrpcCall::~GrpcCall() = default;

void GrpcCall::finish(grpc::Status status) {
  if (_finished) return;
  _status = std::move(status);
  _finished = true;
  _channel->remove(this);
  wake();
}

void GrpcCall::wake() {
  if (auto handle = std::exchange(_waiter, nullptr)) handle.resume();
}

std::function<void(grpc::Status)> unaryCompletion(std::shared_ptr<GrpcCall> call) {
  return [call = std::move(call)](grpc::Status status) mutable {
    postToQtThread([call = std::move(call), status = std::move(status)]() mutable {
      call->finish(std::move(status));
    });
  };
}

// gRPC 1.51 on Linux runs the completions of callback calls on one process-wide completion queue
// that it tears down when its last channel or server goes. Tearing it down right after a failed
// call (a refused connection, a failed handshake) sometimes frees that queue twice, under the
// callback thread that is still finishing the call. A channel that holds the queue for the whole
// process keeps the teardown from ever happening; it makes one call that fails at once (its
// deadline has passed) and never connects. Its objects are kept on purpose.
void holdCallbackQueue() {
  struct Held {
    std::shared_ptr<grpc::Channel> channel;
    grpc::ClientContext context;
    grpc::ByteBuffer request;
    grpc::ByteBuffer response;
  };
  static Held* const held = [] {
    auto* kept = new Held();
    grpc::ChannelArguments arguments;
    arguments.SetInt(GRPC_ARG_ENABLE_RETRIES, 0);
    kept->channel = grpc::CreateCustomChannel("unix:/nonexistent/mervo-callback-queue",
                                              grpc::InsecureChannelCredentials(), arguments);
    kept->context.set_deadline(std::chrono::system_clock::now());
    grpc::Slice empty;
    kept->request = grpc::ByteBuffer(&empty, 1);
    grpc::GenericStub(kept->channel)
        .UnaryCall(&kept->context, "/mervo.Hold/Hold", grpc::StubOptions(), &kept->request,
                   &kept->response, [](grpc::Status) {});
    return kept;
  }();
  (void)held;
}

std::size_t cancelAllCalls() {
  std::vector<std::shared_ptr<GrpcCall>> running;
  for (auto& [raw, weak] : processCalls().inFlight) {
    if (auto call = weak.lock()) running.push_back(std::move(call));
  }
  // They leave the registry when their cancelled completions arrive on the Qt thread.
  for (auto& call : running) call->cancel();
  return running.size();
}

std::size_t countCallsInFlight() {
  std::size_t count = 0;
  for (const auto& [raw, weak] : processCalls().inFlight) count += weak.expired() ? 0 : 1;
  return count;
}

std::string methodPath(const char* service, const char* procedure) {
  std::string path;
  path.reserve(64);
  path += '/';
  path += service;
  path += '/';
  path += procedure;
  return path;
}

}  // namespace mervo::detail
