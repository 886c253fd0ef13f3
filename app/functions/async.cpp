#include "functions/async.h"

#include "functions/logger.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace mervo {
namespace {
const Logger asyncLogger(QStringLiteral("Async"));
}  // namespace

QString exceptionText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return exceptionText(e);
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

QString exceptionText(const std::exception& error) {
  return QString::fromUtf8(error.what());
}

QThreadPool& workerPool() {
  // Never destroyed: its idle threads end with the process, after the application object.
  static QThreadPool* const pool = [] {
    auto* made = new QThreadPool();
    made->setObjectName(QStringLiteral("mervoWorkers"));
    made->setMaxThreadCount(std::max(2, QThread::idealThreadCount() - 1));
    // A job still running at the end would meet the statics that the process's exit destroys
    // (a table it fills, a plug-in it loads): queued ones are dropped and running ones end
    // while the application object goes, before those.
    qAddPostRoutine([] {
      workerPool().clear();
      if (!workerPool().waitForDone(3000)) {
        asyncLogger.warning(QStringLiteral("workers still busy at the end"));
      }
    });
    return made;
  }();
  return *pool;
}

AsyncMutexLocker& AsyncMutexLocker::operator=(AsyncMutexLocker&& other) noexcept {
  if (this != &other) {
    unlock();
    _mutex = std::exchange(other._mutex, nullptr);
  }
  return *this;
}

void AsyncMutexLocker::unlock() {
  if (auto* mutex = std::exchange(_mutex, nullptr)) mutex->unlock();
}

void AsyncMutex::unlock() {
  if (_waiters.empty()) {
    _locked = false;
    return;
  }
  // Ownership passes directly to the oldest waiter; _locked stays set.
  auto next = _waiters.takeFirst();
  next.resume();
}

namespace detail {

QCoro::Task<> runDetachedImpl(QCoro::Task<> task, QString what) {
  try {
    co_await task;
  } catch (...) {
    asyncLogger.warning(what + QStringLiteral(": failed with ") +
                        exceptionText(std::current_exception()));
  }
}

void logLateFailure(const QString& what, std::exception_ptr error) {
  asyncLogger.warning(what + QStringLiteral(": late failure ignored: ") + exceptionText(error));
}

QString timeoutMessage(std::chrono::milliseconds limit) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  return QStringLiteral("Operation timed out after %1 seconds").arg(seconds);
}

}  // namespace detail
}  // namespace mervo
