// Helpers shared by the benchmark programs.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

namespace mervo::bench {

// Runs the task to its end on a local event loop and gives its result.
template <typename T>
T run(QCoro::Task<T> task) {
  std::optional<T> out;
  QEventLoop loop;
  bool done = false;
  [](QCoro::Task<T> t, std::optional<T>* o, bool* d, QEventLoop* l) -> QCoro::Task<> {
    o->emplace(co_await t);
    *d = true;
    l->quit();
  }(std::move(task), &out, &done, &loop);
  if (!done) loop.exec();
  return std::move(*out);
}

// The program's main: the benchmarks, then `summary`, whose result is the exit code.
inline int runBenchmarks(int argc, char** argv, int (*summary)()) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return summary();
}

}  // namespace mervo::bench
