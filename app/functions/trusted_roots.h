// The update of the HTTP clients' trusted roots (the system's and our own) runs in a worker at
// start; every HTTP client waits for it before its first request, so none goes out without them.
#pragma once

#include <QFuture>
#include <QMutex>

#include <utility>

namespace mervo {

namespace trusted_roots_detail {
struct Update {
  QMutex mutex;
  QFuture<void> future;
};
inline Update& update() {
  static Update state;
  return state;
}
}  // namespace trusted_roots_detail

inline void setTrustedRootsUpdate(QFuture<void> future) {
  trusted_roots_detail::Update& state = trusted_roots_detail::update();
  QMutexLocker lock(&state.mutex);
  state.future = std::move(future);
}

// Returns at once when no update runs; otherwise blocks until it is done.
inline void waitForTrustedRoots() {
  trusted_roots_detail::Update& state = trusted_roots_detail::update();
  QFuture<void> future;
  {
    QMutexLocker lock(&state.mutex);
    future = state.future;
  }
  if (future.isValid()) future.waitForFinished();
}

}  // namespace mervo
