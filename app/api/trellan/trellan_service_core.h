// The inside of TrellanService, shared by its read and write parts. Every operation is a
// coroutine that holds the core it runs on, so a service handle may go away while it waits.
#pragma once

#include "api/trellan/trellan_service.h"
#include "functions/logger.h"
#include "model/trellan/trellan_errors.h"

#include <functional>

namespace mervo::trellan {

const Logger& trellanServiceLog();

struct TrellanService::Core {
  // The transport, made on first use on the server address of that moment.
  ApiClient& api();
  bool hasApi() const { return _api != nullptr; }

 private:
  std::unique_ptr<ApiClient> _api;
};

using CorePtr = std::shared_ptr<TrellanService::Core>;

// "/api/trellan/" + name + "/": the one candidate path of a resource.
QStringList apiPaths(const QString& name);

// The module's caches: each a list replaced as a whole.
struct TrellanCaches {
  SharedList<Trellan> trellans;
  SharedList<Idea> ideas;
  SharedList<Task> tasks;
  SharedList<TaskType> taskTypes;
};
TrellanCaches& trellanCaches();

// A new list: the item first, then the cached entries; nothing while the cache is absent.
template <typename T>
void prependCached(SharedList<T>& cache, std::shared_ptr<const T> item) {
  if (!cache) return;
  auto next = std::make_shared<std::vector<std::shared_ptr<const T>>>();
  next->reserve(cache->size() + 1);
  next->push_back(std::move(item));
  next->insert(next->end(), cache->begin(), cache->end());
  cache = std::move(next);
}

// A new list with the first entry of the same id replaced; nothing when there is none.
template <typename T>
void replaceCached(SharedList<T>& cache, std::shared_ptr<const T> item) {
  if (!cache || !item->id) return;
  for (std::size_t i = 0; i < cache->size(); ++i) {
    if ((*cache)[i]->id == item->id) {
      auto next = std::make_shared<std::vector<std::shared_ptr<const T>>>(*cache);
      (*next)[i] = std::move(item);
      cache = std::move(next);
      return;
    }
  }
}

// Runs the action on each candidate path until one succeeds. An ApiException is logged
// (message, ": ", its text form) and the next path tried; after the last the last one is
// rethrown. Any other error propagates at once. Without paths: a StateError with the message.
// The action must not be a coroutine lambda: it returns the task of a named coroutine.
template <typename T>
QCoro::Task<T> withPathRetry(std::function<QCoro::Task<T>(QString)> action, QString message,
                             QStringList paths) {
  std::optional<ApiException> last;
  for (const QString& path : paths) {
    try {
      auto attempt = action(path);
      if constexpr (std::is_void_v<T>) {
        co_await attempt;
        co_return;
      } else {
        co_return co_await attempt;
      }
    } catch (const ApiException& e) {
      trellanServiceLog().fine(message + QStringLiteral(": ") + e.toString());
      last = e;
    }
  }
  if (last) throw *last;
  throw StateError(message);
}

// The text form of an error: an ApiException's own, else its message.
QString errorText(const std::exception& error);

// A JSON object answer of a write, or TrellanFormatError "Unexpected response format".
Json objectAnswer(const ApiResponse& response);

}  // namespace mervo::trellan
