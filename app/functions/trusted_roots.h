// The update of the HTTP clients' trusted roots (the system's and our own). Reading the system's
// roots costs a core for a good part of the start, which the password's key derivation and the
// first screen need: the update is only prepared at start, and runs in a worker on the first
// wait or when started (a few seconds after the start). Every HTTP client waits for it before
// its first request, so none goes out without them.
#pragma once

#include <QFuture>
#include <QMutex>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <utility>

namespace mervo {

namespace trusted_roots_detail {
struct Update {
  QMutex mutex;
  std::function<void()> pending;
  QFuture<void> future;
};
inline Update& update() {
  static Update state;
  return state;
}
}  // namespace trusted_roots_detail

// Replaces whatever update was prepared and not started yet.
inline void setTrustedRootsUpdate(std::function<void()> update) {
  trusted_roots_detail::Update& state = trusted_roots_detail::update();
  QMutexLocker lock(&state.mutex);
  state.pending = std::move(update);
}

// Starts the prepared update in a worker; nothing when none is prepared.
inline void startTrustedRootsUpdate() {
  trusted_roots_detail::Update& state = trusted_roots_detail::update();
  QMutexLocker lock(&state.mutex);
  if (!state.pending) return;
  state.future = QtConcurrent::run(std::exchange(state.pending, {}));
}

// Returns at once when no update is prepared or running; otherwise starts it if need be and
// blocks until it is done.
inline void waitForTrustedRoots() {
  startTrustedRootsUpdate();
  trusted_roots_detail::Update& state = trusted_roots_detail::update();
  QFuture<void> future;
  {
    QMutexLocker lock(&state.mutex);
    future = state.future;
  }
  if (future.isValid()) future.waitForFinished();
}

}  // namespace mervo
