// Helpers shared by the benchmark programs.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>

#include <benchmark/benchmark.h>

#include <qcoro/qcorotask.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

inline double msSince(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// "12.3 ms".
inline std::string ms(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", value);
  return text;
}

// Drops `path`'s pages from the system's page cache (written back first): a cold read of it.
// Pages that a process has mapped stay (the kernel drops none it would have to unmap).
inline void dropFromPageCache(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// Reads `path` whole, so that it is back in the page cache.
inline void loadIntoPageCache(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
  if (fd < 0) return;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
  std::vector<char> buffer(1 << 20);
  while (::read(fd, buffer.data(), buffer.size()) > 0) {
  }
  ::close(fd);
}

// The share of `path` in the page cache, from 0 to 1; -1 when it cannot be told.
inline double residentShare(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
  if (fd < 0) return -1;
  struct stat info {};
  double share = -1;
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    void* map = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
    if (map != MAP_FAILED) {
      const long page = ::sysconf(_SC_PAGESIZE);
      const size_t pages = (size_t(info.st_size) + size_t(page) - 1) / size_t(page);
      std::vector<unsigned char> resident(pages);
      if (::mincore(map, size_t(info.st_size), resident.data()) == 0) {
        const auto in = std::count_if(resident.begin(), resident.end(),
                                      [](unsigned char flags) { return flags & 1; });
        share = double(in) / double(pages);
      }
      ::munmap(map, size_t(info.st_size));
    }
  }
  ::close(fd);
  return share;
}

// The figures of this run beside their references, printed at the end.
struct Figure {
  std::string name;
  double value;
  std::string unit;
  std::string reference;
  bool ok;
};
inline std::vector<Figure>& figures() {
  static std::vector<Figure> all;
  return all;
}
inline void report(benchmark::State& state, const std::string& name, double value, const char* unit,
                   const std::string& reference, bool ok) {
  state.counters[name] = value;
  figures().push_back({name, value, unit, reference, ok});
}

// The time of this process's cores as the kernel counts it (/proc/stat, in clock ticks): what
// the cores ran, and what a virtual machine's host took from them ("steal"), which no thread
// here sees as its own CPU time. A host busy with other machines slows every figure.
struct CoreTimes {
  long long ran = 0;
  long long stolen = 0;

  static CoreTimes now() {
    cpu_set_t cpus;
    CoreTimes times;
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return times;
    std::FILE* stat = std::fopen("/proc/stat", "r");
    if (!stat) return times;
    char line[512];
    while (std::fgets(line, sizeof line, stat)) {
      int core = -1;
      long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0,
                steal = 0;
      if (std::sscanf(line, "cpu%d %lld %lld %lld %lld %lld %lld %lld %lld", &core, &user, &nice,
                      &system, &idle, &iowait, &irq, &softirq, &steal) == 9 &&
          core >= 0 && core < CPU_SETSIZE && CPU_ISSET(core, &cpus)) {
        times.ran += user + nice + system + irq + softirq;
        times.stolen += steal;
      }
    }
    std::fclose(stat);
    return times;
  }
  // The times between `from` and these.
  CoreTimes operator-(const CoreTimes& from) const {
    return {ran - from.ran, stolen - from.stolen};
  }
  CoreTimes& operator+=(const CoreTimes& more) {
    ran += more.ran;
    stolen += more.stolen;
    return *this;
  }
  // The share of the busy time that the host took, in per cent.
  double stolenPercent() const {
    return ran + stolen > 0 ? 100.0 * double(stolen) / double(ran + stolen) : 0;
  }
};

// The cores' times when the program started.
inline const CoreTimes& coreTimesAtStart() {
  static const CoreTimes times = CoreTimes::now();
  return times;
}
inline const bool kCoreTimesTaken = (coreTimesAtStart(), true);

// The figures with their references and the cores this process may use; 1 when one missed.
inline int printFigures(const char* title) {
  cpu_set_t cpus;
  const int cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
  std::printf(
      "\n%s figures on %d cores (%u on the machine; the host took %.0f%% of their busy "
      "time during the run):\n",
      title, cores, std::thread::hardware_concurrency(),
      (CoreTimes::now() - coreTimesAtStart()).stolenPercent());
  bool all = true;
  for (const Figure& figure : figures()) {
    std::printf("  %-26s %10.1f %-3s %-4s (%s)\n", figure.name.c_str(), figure.value,
                figure.unit.c_str(), figure.ok ? "ok" : "MISS", figure.reference.c_str());
    all = all && figure.ok;
  }
  std::printf("%s\n", all ? "All figures met." : "Some figures were missed.");
  return all ? 0 : 1;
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
