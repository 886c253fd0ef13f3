// 1,000 texts from A to B through the queues of two client processes and the local backend as a
// process: messages per second from the first send until B has stored all of them, and the median
// of single texts' latencies (from the queued send until B has stored it). B unwraps each private
// message's key with one RSA private-key operation. Run against a Release build for figures.
#include "e2e/client_processes.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using mervo::test::BackendProcess;
using mervo::test::ClientProcess;

int storedAt(ClientProcess& client) {
  return client.call("count").value(QStringLiteral("messages")).toInt(-1);
}

// Polls B until it has stored `count` messages; false after `bound`.
bool waitForCount(ClientProcess& b, int count, std::chrono::milliseconds bound) {
  QElapsedTimer timer;
  timer.start();
  while (storedAt(b) < count) {
    if (timer.elapsed() > bound.count()) return false;
    QThread::msleep(5);
  }
  return true;
}

void BM_ThousandTextsThroughTheQueues(benchmark::State& state) {
  QTemporaryDir root;
  // For a look at the logs after a run.
  if (qEnvironmentVariableIsSet("MERVO_E2E_KEEP")) root.setAutoRemove(false);
  BackendProcess backend;
  if (!backend.start(root.path())) {
    state.SkipWithError("the backend did not start");
    return;
  }
  ClientProcess a(root.filePath(QStringLiteral("a")), QStringLiteral("pw a"));
  ClientProcess b(root.filePath(QStringLiteral("b")), QStringLiteral("pw b"));
  a.start(backend);
  b.start(backend);
  const QJsonObject accountB = b.call("register");
  a.call("register");
  const QJsonObject found =
      a.call("find", {{QStringLiteral("accountId"), accountB.value(QStringLiteral("accountId"))}});
  if (!found.value(QStringLiteral("ok")).toBool()) {
    state.SkipWithError("A did not find B");
    return;
  }
  const QJsonValue to = accountB.value(QStringLiteral("guid"));
  const int texts = int(state.range(0));
  double perSecond = 0;
  double medianMs = 0;
  for (auto _ : state) {
    // Single texts, one after the other.
    std::vector<double> latencies;
    for (int i = 0; i < 21; ++i) {
      const int before = storedAt(b);
      QElapsedTimer timer;
      timer.start();
      a.call("send", {{QStringLiteral("to"), to}, {QStringLiteral("text"), QStringLiteral("t%1").arg(i)}});
      if (!waitForCount(b, before + 1, std::chrono::seconds(30))) {
        state.SkipWithError("a single text did not arrive");
        return;
      }
      latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::nth_element(latencies.begin(), latencies.begin() + 10, latencies.end());
    medianMs = latencies[10];

    const int before = storedAt(b);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < texts; ++i) {
      a.call("send", {{QStringLiteral("to"), to}, {QStringLiteral("text"), QStringLiteral("m%1").arg(i)}});
    }
    if (!waitForCount(b, before + texts, std::chrono::minutes(10))) {
      state.SkipWithError("not every text arrived");
      return;
    }
    perSecond = texts / (double(timer.nsecsElapsed()) / 1e9);
  }
  state.counters["messages_per_second"] = perSecond;
  state.counters["median_latency_ms"] = medianMs;
  a.quit();
  b.quit();
  backend.stop();
}
BENCHMARK(BM_ThousandTextsThroughTheQueues)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // QProcess follows its children through the application object.
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
