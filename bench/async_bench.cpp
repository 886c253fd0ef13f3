/*
 * Measures a coroutine that takes an AsyncMutex nobody else wants, with a fresh coroutine for each
 * iteration.
 */
#include "functions/async.h"

#include <benchmark/benchmark.h>

namespace {

QCoro::Task<> lockOnce(mervo::AsyncMutex* mutex) {
  auto locker = co_await mutex->lock();
}

void BM_AsyncMutexUncontended(benchmark::State& state) {
  mervo::AsyncMutex mutex;
  for (auto _ : state) lockOnce(&mutex);
}
BENCHMARK(BM_AsyncMutexUncontended);

}  // namespace

BENCHMARK_MAIN();
