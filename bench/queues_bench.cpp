// Texts from A to B through the queues of two client processes and the local backend as a
// process. The first case: 1,000 texts while both are online, messages per second from the first
// send until B has stored all of them, and the median of single texts' latencies (from the
// queued send until B has stored it). The second: B is offline while A sends 5,000 texts, then
// comes online; messages per second from B's start until it has stored all of them. B unwraps
// each private message's key with one RSA private-key operation. Each case prints where B's time
// went per message. Each case prints its references of the same run: the disk's rate of
// fdatasync in B's data folder, and the backend relaying the same texts from A to a bare
// receiving client, which confirms them but neither decrypts nor stores them (the limit a
// receiver can approach). Run against a RelWithDebInfo build for figures (the `shipped` preset
// with -DMERVO_BUILD_BENCH=ON: the clients are the tests' driver).
#include "bench_support.h"
#include "e2e/client_processes.h"

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using mervo::bench::report;
using mervo::test::BackendProcess;
using mervo::test::ClientProcess;

int countOf(ClientProcess& client, const char* what) {
  return client.call("count").value(QLatin1String(what)).toInt(-1);
}

int storedAt(ClientProcess& client) {
  return countOf(client, "messages");
}

// Polls until `count` holds; false after `bound`.
bool waitFor(const std::function<bool()>& count, std::chrono::milliseconds bound) {
  QElapsedTimer timer;
  timer.start();
  while (!count()) {
    if (timer.elapsed() > bound.count()) return false;
    QThread::msleep(5);
  }
  return true;
}

// Polls B's count every 5 ms until it is `count`; false after `bound`.
bool pollForCount(ClientProcess& b, int count, std::chrono::milliseconds bound) {
  return waitFor([&] { return storedAt(b) >= count; }, bound);
}

// Until B has stored `count` messages: B answers by itself once it has (it counts after each
// of its passes), so the figure holds neither a poll's step nor a round trip per look, and B's
// event loop no COUNT per look. MERVO_BENCH_POLLED_COUNT polls instead, as the figures were
// read before B could wait.
bool waitForCount(ClientProcess& b, int count, std::chrono::milliseconds bound) {
  static const bool polled = qEnvironmentVariableIsSet("MERVO_BENCH_POLLED_COUNT");
  if (polled) return pollForCount(b, count, bound);
  QElapsedTimer timer;
  timer.start();
  // A client that has no account yet (just started) answers at once: it is asked again.
  return waitFor(
      [&] {
        const qint64 left = std::max<qint64>(0, bound.count() - timer.elapsed());
        const QJsonObject answer =
            b.call({{QStringLiteral("cmd"), QStringLiteral("count")},
                    {QStringLiteral("atLeast"), count},
                    {QStringLiteral("withinMs"), left}},
                   std::chrono::milliseconds(left) + std::chrono::seconds(10));
        return answer.value(QStringLiteral("messages")).toInt(-1) >= count;
      },
      bound);
}

// B's sums of time by step.
struct Costs {
  double messages = 0;
  double decodeNs = 0;
  double storeNs = 0;
  double indexUploadNs = 0;
};
Costs costsOf(ClientProcess& b) {
  const QJsonObject answer = b.call("costs");
  return Costs{answer.value(QStringLiteral("messages")).toDouble(),
               answer.value(QStringLiteral("decodeNs")).toDouble(),
               answer.value(QStringLiteral("storeNs")).toDouble(),
               answer.value(QStringLiteral("indexUploadNs")).toDouble()};
}
void reportCosts(benchmark::State& state, const std::string& prefix, const Costs& before,
                 const Costs& after) {
  const double messages = std::max(1.0, after.messages - before.messages);
  const auto perMessage = [messages](double from, double to) {
    return (to - from) / messages / 1e6;
  };
  state.counters[prefix + "b_decode_ms"] = perMessage(before.decodeNs, after.decodeNs);
  state.counters[prefix + "b_accept_store_ms"] = perMessage(before.storeNs, after.storeNs);
  state.counters[prefix + "b_index_upload_ms"] =
      perMessage(before.indexUploadNs, after.indexUploadNs);
  std::printf(
      "  B per message (%s): decode %.3f ms, accept and store %.3f ms, index upload %.3f ms\n",
      prefix.c_str(), perMessage(before.decodeNs, after.decodeNs),
      perMessage(before.storeNs, after.storeNs),
      perMessage(before.indexUploadNs, after.indexUploadNs));
}

// Small appends each forced to the disk, for about a second, in `folder`: the commits a second
// this disk allows a client whose each commit waits for its log to be synced.
double fdatasyncPerSecond(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder + QStringLiteral("/fdatasync-probe"));
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 0;
  const std::vector<char> page(4096, 'x');
  QElapsedTimer timer;
  timer.start();
  int syncs = 0;
  while (timer.elapsed() < 1000) {
    if (::write(fd, page.data(), page.size()) != ssize_t(page.size()) || ::fdatasync(fd) != 0) {
      break;
    }
    ++syncs;
  }
  const double seconds = double(timer.nsecsElapsed()) / 1e9;
  ::close(fd);
  ::unlink(path.constData());
  return syncs / seconds;
}

struct Pair {
  QTemporaryDir root;
  BackendProcess backend;
  std::unique_ptr<ClientProcess> a;
  std::unique_ptr<ClientProcess> b;
  QJsonValue to;

  // Empty when all went well, else what did not.
  const char* start() {
    // For a look at the logs after a run.
    if (qEnvironmentVariableIsSet("MERVO_E2E_KEEP")) root.setAutoRemove(false);
    if (!backend.start(root.path())) return "the backend did not start";
    a = std::make_unique<ClientProcess>(root.filePath(QStringLiteral("a")), QStringLiteral("pw a"));
    b = std::make_unique<ClientProcess>(root.filePath(QStringLiteral("b")), QStringLiteral("pw b"));
    a->start(backend);
    b->start(backend);
    const QJsonObject accountB = b->call("register");
    a->call("register");
    const QJsonObject found = a->call(
        "find", {{QStringLiteral("accountId"), accountB.value(QStringLiteral("accountId"))}});
    if (!found.value(QStringLiteral("ok")).toBool()) return "A did not find B";
    to = accountB.value(QStringLiteral("guid"));
    return nullptr;
  }
  void send(const QString& text, const QJsonValue& receiver = {}) {
    a->call("send", {{QStringLiteral("to"), receiver.isNull() ? to : receiver},
                     {QStringLiteral("text"), text}});
  }

  // The same `texts` from A to a third client that only confirms what it gets: messages per
  // second from the first send until it has all of them, after the median latency of single
  // texts to it (`latencyMs`); 0 when that failed.
  double relayPerSecond(int texts, double& latencyMs) {
    ClientProcess c(root.filePath(QStringLiteral("c")), QStringLiteral("pw c"));
    c.start(backend);
    const QJsonObject account = c.call("register");
    const QJsonObject found = a->call(
        "find", {{QStringLiteral("accountId"), account.value(QStringLiteral("accountId"))}});
    if (!found.value(QStringLiteral("ok")).toBool()) return 0;
    c.call("bare");
    const QJsonValue receiver = account.value(QStringLiteral("guid"));
    const auto received = [&c] {
      return c.call("bareReceived").value(QStringLiteral("received")).toInt(-1);
    };
    // Single texts as in the measured case, polled every 5 ms.
    std::vector<double> latencies;
    for (int i = 0; i < 21; ++i) {
      const int before = received();
      QElapsedTimer single;
      single.start();
      send(QStringLiteral("s%1").arg(i), receiver);
      if (!waitFor([&] { return received() > before; }, std::chrono::seconds(30))) return 0;
      latencies.push_back(double(single.nsecsElapsed()) / 1e6);
    }
    std::nth_element(latencies.begin(), latencies.begin() + 10, latencies.end());
    latencyMs = latencies[10];
    const int before = received();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < texts; ++i) send(QStringLiteral("r%1").arg(i), receiver);
    const bool all =
        waitFor([&] { return received() >= before + texts; }, std::chrono::minutes(10));
    const double perSecond = all ? texts / (double(timer.nsecsElapsed()) / 1e9) : 0;
    c.quit();
    return perSecond;
  }
  ~Pair() {
    if (a) a->quit();
    if (b) b->quit();
    backend.stop();
  }
};

void BM_ThousandTextsThroughTheQueues(benchmark::State& state) {
  Pair pair;
  if (const char* failure = pair.start()) {
    state.SkipWithError(failure);
    return;
  }
  ClientProcess& b = *pair.b;
  const int texts = int(state.range(0));
  double perSecond = 0;
  double medianMs = 0;
  double relay = 0;
  double relayLatencyMs = 0;
  double syncs = 0;
  for (auto _ : state) {
    // Single texts, one after the other; each second one timed by polling B's count, the way
    // the figure was read before, for comparison.
    std::vector<double> latencies;
    std::vector<double> polledLatencies;
    for (int i = 0; i < 42; ++i) {
      const bool polled = i % 2 == 1;
      const int before = storedAt(b);
      QElapsedTimer timer;
      timer.start();
      pair.send(QStringLiteral("t%1").arg(i));
      const bool arrived = polled ? pollForCount(b, before + 1, std::chrono::seconds(30))
                                  : waitForCount(b, before + 1, std::chrono::seconds(30));
      if (!arrived) {
        state.SkipWithError("a single text did not arrive");
        return;
      }
      (polled ? polledLatencies : latencies).push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    for (auto* list : {&latencies, &polledLatencies}) {
      std::nth_element(list->begin(), list->begin() + 10, list->end());
    }
    medianMs = latencies[10];
    state.counters["median_latency_polled_ms"] = polledLatencies[10];
    std::printf("  median latency of a text %.2f ms; timed by polling B's count: %.2f ms\n",
                medianMs, polledLatencies[10]);

    const Costs costsBefore = costsOf(b);
    const int before = storedAt(b);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < texts; ++i) pair.send(QStringLiteral("m%1").arg(i));
    if (!waitForCount(b, before + texts, std::chrono::minutes(10))) {
      state.SkipWithError("not every text arrived");
      return;
    }
    perSecond = texts / (double(timer.nsecsElapsed()) / 1e9);
    reportCosts(state, "online_", costsBefore, costsOf(b));
    relay = pair.relayPerSecond(texts, relayLatencyMs);
    syncs = fdatasyncPerSecond(pair.root.filePath(QStringLiteral("b")));
  }
  std::printf(
      "  references: relay to a bare receiver %.1f/s, a single text in %.2f ms (polled); "
      "fdatasync in B's folder %.0f/s\n",
      relay, relayLatencyMs, syncs);
  report(state, "messages_per_second", perSecond, "/s",
         ">= 300 and >= 0.5 x relay to a bare receiver " + std::to_string(int(relay)) +
             "/s; fdatasync " + std::to_string(int(syncs)) + "/s",
         perSecond >= 300 && perSecond >= 0.5 * relay && relay > 0);
  char relayLatency[32];
  std::snprintf(relayLatency, sizeof relayLatency, "%.2f ms", relayLatencyMs);
  report(state, "median_latency_ms", medianMs, "ms",
         std::string("<= 10 ms; to a bare receiver ") + relayLatency + " (polled)", medianMs <= 10);
}
BENCHMARK(BM_ThousandTextsThroughTheQueues)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_BacklogAfterComingOnline(benchmark::State& state) {
  Pair pair;
  if (const char* failure = pair.start()) {
    state.SkipWithError(failure);
    return;
  }
  const int texts = int(state.range(0));
  double perSecond = 0;
  double syncs = 0;
  for (auto _ : state) {
    pair.b->quit();
    for (int i = 0; i < texts; ++i) pair.send(QStringLiteral("o%1").arg(i));
    // All of them with the backend before B comes back.
    if (!waitFor([&] { return countOf(*pair.a, "outgoing") == 0; }, std::chrono::minutes(10))) {
      state.SkipWithError("A did not send every text");
      return;
    }
    QElapsedTimer timer;
    timer.start();
    if (!pair.b->restart(pair.backend)) {
      state.SkipWithError("B did not start again");
      return;
    }
    if (!waitForCount(*pair.b, texts, std::chrono::minutes(10))) {
      state.SkipWithError("not every text arrived");
      return;
    }
    perSecond = texts / (double(timer.nsecsElapsed()) / 1e9);
    // A new process: its sums began with its start.
    reportCosts(state, "backlog_", Costs{}, costsOf(*pair.b));
    syncs = fdatasyncPerSecond(pair.root.filePath(QStringLiteral("b")));
  }
  report(state, "backlog_per_second", perSecond, "/s",
         ">= 500 messages per second from B's start; fdatasync in B's folder " +
             std::to_string(int(syncs)) + "/s",
         perSecond >= 500);
}
BENCHMARK(BM_BacklogAfterComingOnline)
    ->Arg(5000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // QProcess follows its children through the application object: runBenchmarks makes it.
  return mervo::bench::runBenchmarks(argc, argv,
                                     [] { return mervo::bench::printFigures("queues"); });
}
