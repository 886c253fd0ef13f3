#include "api/grpc/network_module.h"

#include "functions/library_module.h"
#include "functions/logger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QPromise>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <optional>

namespace mervo {
namespace {

const Logger networkModuleLogger(QStringLiteral("NetworkModule"));

constexpr char kNetworkModuleFile[] = "libmervo_network.so";
constexpr char kNetworkModuleEntry[] = "mervo_network_module";

struct LoadedNetworkModule {
  const NetworkModule* module = nullptr;
  QString error;
};

using NetworkEntry = const NetworkModule* (*)();

// A program that links the module's code (the tests, the local backend) exports its entry.
NetworkEntry linkedEntry() {
  return reinterpret_cast<NetworkEntry>(dlsym(RTLD_DEFAULT, kNetworkModuleEntry));
}

LoadedNetworkModule loadNetworkModuleNow() {
  if (const NetworkEntry linked = linkedEntry()) return {linked(), {}};
  QElapsedTimer timer;
  timer.start();
  const OpenedModule opened = openModuleBesideLibrary(kNetworkModuleFile, kNetworkModuleEntry);
  if (!opened.entry) return {nullptr, opened.error};
  const NetworkModule* module = reinterpret_cast<NetworkEntry>(opened.entry)();
  networkModuleLogger.info(QStringLiteral("loaded in %1 ms").arg(timer.elapsed()));
  return {module, {}};
}

struct NetworkModuleState {
  std::once_flag once;
  LoadedNetworkModule loaded;
  std::atomic<bool> done{false};
};

NetworkModuleState& moduleState() {
  static NetworkModuleState state;
  return state;
}

// The one load in a worker (Qt thread only); every waiter awaits the same future.
std::optional<QFuture<void>>& backgroundLoad() {
  static std::optional<QFuture<void>> future;
  return future;
}

// Held by a program that loads the module after its first frame (Qt thread only): a load asked
// for earlier waits until then.
struct LoadGate {
  bool held = false;
  QPromise<void> promise;
  QFuture<void> opened;
};

LoadGate& loadGate() {
  static LoadGate gate;
  return gate;
}

QFuture<void> startBackgroundLoad() {
  auto& future = backgroundLoad();
  if (!future) future = QtConcurrent::run([] { networkModule(); });
  return *future;
}

}  // namespace

const NetworkModule* networkModule(QString* error) {
  NetworkModuleState& state = moduleState();
  std::call_once(state.once, [&state] {
    state.loaded = loadNetworkModuleNow();
    if (!state.loaded.module) {
      networkModuleLogger.severe(QStringLiteral("not loaded: ") + state.loaded.error);
    }
    state.done.store(true, std::memory_order_release);
  });
  if (!state.loaded.module && error) *error = state.loaded.error;
  return state.loaded.module;
}

const NetworkModule* loadedNetworkModule() {
  NetworkModuleState& state = moduleState();
  return state.done.load(std::memory_order_acquire) ? state.loaded.module : nullptr;
}

QCoro::Task<bool> loadNetworkModule() {
  if (loadedNetworkModule()) co_return true;
  // Linked code needs no loading; without an application object (or off its thread) there is no
  // loop to resume on.
  if (linkedEntry() || !QCoreApplication::instance() ||
      QThread::currentThread() != QCoreApplication::instance()->thread()) {
    co_return networkModule() != nullptr;
  }
  if (loadGate().held) {
    QFuture<void> opened = loadGate().opened;
    co_await opened;
  }
  QFuture<void> loading = startBackgroundLoad();
  co_await loading;
  co_return networkModule() != nullptr;
}

void holdNetworkModuleLoad(std::chrono::milliseconds bound) {
  LoadGate& gate = loadGate();
  if (gate.held || loadedNetworkModule() || !QCoreApplication::instance()) return;
  gate.held = true;
  gate.opened = gate.promise.future();
  gate.promise.start();
  // A window that is never painted must not hold the calls for good.
  QTimer::singleShot(bound, QCoreApplication::instance(), [] { preloadNetworkModule(); });
}

// A context exists only once the module is loaded.
void setCallDeadline(grpc::ClientContext& context, std::chrono::system_clock::time_point deadline) {
  networkModule()->setDeadline(context, deadline);
}

void addCallMetadata(grpc::ClientContext& context, const std::string& key,
                     const std::string& value) {
  networkModule()->addMetadata(context, key, value);
}

void preloadNetworkModule() {
  LoadGate& gate = loadGate();
  if (gate.held) {
    gate.held = false;
    gate.promise.finish();
  }
  if (loadedNetworkModule() || !QCoreApplication::instance()) return;
  startBackgroundLoad();
}

}  // namespace mervo
