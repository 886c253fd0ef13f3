/*
 * Resolves a host name to address strings by turning Qt's callback lookup into an awaitable task.
 * The callback and the coroutine share one state object, which works whichever of them gets there
 * first. A failed lookup is thrown as MervoError with Qt's text.
 */
#include "platform/host_lookup.h"

#include "functions/errors.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>

#include <coroutine>

namespace mervo {
namespace {

struct LookupState {
  std::coroutine_handle<> waiter;
  bool done = false;
  QHostInfo info;
};

// Holds only a pointer: QCoro copies awaited lvalues.
struct LookupAwaiter {
  LookupState* state;
  // If the result is already there, the coroutine goes on without suspending.
  bool await_ready() const noexcept { return state->done; }
  void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
  void await_resume() const noexcept {}
};

class QtHostLookup final : public HostLookup {
 public:
  QCoro::Task<QStringList> lookup(QString host) override {
    auto state = std::make_shared<LookupState>();
    QHostInfo::lookupHost(host, QCoreApplication::instance(), [state](const QHostInfo& info) {
      // The result must be stored before resuming, because resume() runs the rest of the coroutine
      // inside this callback. Clearing the waiter first means the handle is resumed once at most.
      state->info = info;
      state->done = true;
      if (auto handle = std::exchange(state->waiter, nullptr)) handle.resume();
    });
    LookupAwaiter awaiter{state.get()};
    co_await awaiter;
    if (state->info.error() != QHostInfo::NoError) throw MervoError(state->info.errorString());
    QStringList addresses;
    for (const QHostAddress& address : state->info.addresses()) addresses << address.toString();
    co_return addresses;
  }
};

std::shared_ptr<HostLookup>& overrideLookup() {
  static std::shared_ptr<HostLookup> lookup;
  return lookup;
}

}  // namespace

HostLookup& HostLookup::instance() {
  static QtHostLookup platform;
  if (overrideLookup()) return *overrideLookup();
  return platform;
}

void HostLookup::setInstanceForTests(std::shared_ptr<HostLookup> lookup) {
  overrideLookup() = std::move(lookup);
}

}  // namespace mervo
