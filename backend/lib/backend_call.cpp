#include "backend_call.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <grpcpp/alarm.h>
#include <grpcpp/support/byte_buffer.h>

#include <atomic>
#include <mutex>

namespace mervo::backend {

namespace {

std::string bytesOf(const grpc::ByteBuffer& buffer) {
  std::vector<grpc::Slice> slices;
  std::string bytes;
  if (!buffer.Dump(&slices).ok()) return bytes;
  bytes.reserve(buffer.Length());
  for (const auto& slice : slices) {
    bytes.append(reinterpret_cast<const char*>(slice.begin()), slice.size());
  }
  return bytes;
}

grpc::ByteBuffer bufferOf(const google::protobuf::Message& message) {
  grpc::Slice slice(message.SerializeAsString());
  return grpc::ByteBuffer(&slice, 1);
}

// One call, from its first read to Finish. Finish happens exactly once, on whichever path gets
// there first; a cancelled call always reaches it (a pending delay is cut short), so that the
// server's shutdown never waits on a call.
class BackendCall final : public grpc::ServerGenericBidiReactor {
 public:
  BackendCall(LocalBackend::Impl* backend, grpc::GenericCallbackServerContext* context)
      : _backend(backend), _context(context) {
    _call.method = context->method();
    for (const auto& [key, value] : context->client_metadata()) {
      _call.metadata.emplace(std::string(key.data(), key.size()),
                             std::string(value.data(), value.size()));
    }
    _method = backend->method(_call.method);
    if (!_method) {
      backend->record(_call);
      finishOnce(grpc::Status(grpc::StatusCode::UNIMPLEMENTED, ""));
      return;
    }
    StartRead(&_in);
  }

  void OnReadDone(bool ok) override {
    if (!ok) {
      // The end of a client stream, else a call that ended before its request.
      if (_method->client_streaming()) {
        answer();
      } else {
        finishOnce(grpc::Status(grpc::StatusCode::CANCELLED, "No request"));
      }
      return;
    }
    const auto* prototype =
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(_method->input_type());
    std::shared_ptr<google::protobuf::Message> request(prototype->New());
    if (!request->ParseFromString(bytesOf(_in))) {
      finishOnce(grpc::Status(grpc::StatusCode::INTERNAL, "Failed to parse request"));
      return;
    }
    _in.Clear();
    _call.requests.push_back(std::move(request));
    if (_method->client_streaming()) {
      StartRead(&_in);
    } else {
      answer();
    }
  }

  void OnWriteDone(bool ok) override {
    if (!ok) {
      finishOnce(grpc::Status(grpc::StatusCode::CANCELLED, "Write failed"));
      return;
    }
    if (_method->server_streaming()) writeNext();
  }

  void OnCancel() override {
    std::lock_guard lock(_mutex);
    _cancelled = true;
    if (_delayed) _alarm.Cancel();
  }

  void OnDone() override { delete this; }

 private:
  void answer() {
    _answer = _backend->answerFor(_call);
    if (_answer.held) {
      hold();
      return;
    }
    if (_answer.delay.count() > 0) {
      std::unique_lock lock(_mutex);
      if (!_cancelled) {
        _delayed = true;
        _alarm.Set(std::chrono::system_clock::now() + _answer.delay,
                   [this](bool expired) { respond(expired); });
        return;
      }
      lock.unlock();
      respond(false);
      return;
    }
    respond(true);
  }

  // Waits for the answer that another call gives, at most for the hold. The alarm's callback is
  // the last thing that touches the call: a given answer and a cancel both end the alarm.
  void hold() {
    {
      std::unique_lock lock(_mutex);
      if (_cancelled) {
        lock.unlock();
        _answer.held->detach();
        respond(false);
        return;
      }
      _delayed = true;
      _alarm.Set(std::chrono::system_clock::now() + _answer.delay,
                 [this](bool expired) { holdEnded(expired); });
    }
    _answer.held->attach([this](Answer given) {
      {
        std::lock_guard lock(_heldMutex);
        if (_given) return;
        _given = std::move(given);
      }
      _alarm.Cancel();
    });
  }

  void holdEnded(bool expired) {
    _answer.held->detach();
    std::optional<Answer> given;
    {
      std::lock_guard lock(_heldMutex);
      given = std::move(_given);
    }
    if (given) {
      _answer = std::move(*given);
      respond(true);
      return;
    }
    // The hold passed (its own answer), or the client cancelled.
    respond(expired);
  }

  void respond(bool go) {
    if (!go || _context->IsCancelled()) {
      finishOnce(grpc::Status(grpc::StatusCode::CANCELLED, "Cancelled"));
      return;
    }
    const bool stream = _method->server_streaming();
    if (_answer.dropConnection && !stream) {
      dropAndFinish();
      return;
    }
    if (!_answer.status.ok() && !stream) {
      finishOnce(_answer.status);
      return;
    }
    for (const auto& response : _answer.responses) {
      if (response) _out.push_back(bufferOf(*response));
    }
    if (stream) {
      writeNext();
      return;
    }
    if (_out.empty()) {
      finishOnce(grpc::Status(grpc::StatusCode::INTERNAL, "No response scripted"));
      return;
    }
    if (!_finished.exchange(true)) {
      StartWriteAndFinish(&_out.front(), grpc::WriteOptions(), grpc::Status::OK);
    }
  }

  void writeNext() {
    if (_next < _out.size()) {
      StartWrite(&_out[_next++]);
      return;
    }
    if (_answer.dropConnection) {
      dropAndFinish();
      return;
    }
    finishOnce(_answer.status);
  }

  // The client sees its connection end; the call itself still has to finish here.
  void dropAndFinish() {
    _backend->relay.drop(_context->peer());
    finishOnce(grpc::Status(grpc::StatusCode::UNAVAILABLE, "Connection dropped"));
  }

  void finishOnce(grpc::Status status) {
    if (!_finished.exchange(true)) Finish(std::move(status));
  }

  LocalBackend::Impl* _backend;
  grpc::GenericCallbackServerContext* _context;
  const google::protobuf::MethodDescriptor* _method = nullptr;
  JournalEntry _call;
  grpc::ByteBuffer _in;
  Answer _answer;
  std::vector<grpc::ByteBuffer> _out;
  std::size_t _next = 0;
  std::atomic<bool> _finished{false};
  std::mutex _mutex;  // guards the two flags below against OnCancel
  bool _cancelled = false;
  bool _delayed = false;
  grpc::Alarm _alarm;
  std::mutex _heldMutex;  // guards the answer given to a held call
  std::optional<Answer> _given;
};

}  // namespace

grpc::ServerGenericBidiReactor* GenericService::CreateReactor(
    grpc::GenericCallbackServerContext* context) {
  return new BackendCall(_backend, context);
}

}  // namespace mervo::backend
