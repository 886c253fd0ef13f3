// The screens with a large account, through the real widgets on the offscreen platform: the
// start to the chat list's first frame (beside a bare Qt widgets program), opening the large
// chat, scrolling through 2,000 of its messages, filtering the chat list, and the memory after
// two passes. Run it in a release build; the summary at the end says which figures were met.
//
// The start is measured in child processes, each from its spawn to its first painted frame, so
// the program start (loading the library, the application object) counts on both sides: this
// program with `--start-child` runs the start's steps from the password to the chat list, the
// bare program `bare_window` shows one window. The same window linked to the library's
// load-time libraries (`bare_window_app`), to the network stack alone (`bare_window_network`) and
// to gRPC or protobuf alone (`bare_window_grpc`, `bare_window_protobuf`) tells what loading and
// initialising those libraries costs a start; the same start given the password's keys as
// derived tells what the start costs beside its key derivation.
#include "screens_harness.h"

#include <benchmark/benchmark.h>

namespace mervo {
namespace {

// ---- the start, in child processes

// Where a child's event loop thread was on the CPU, in ms since the spawn: when main was
// entered (the libraries loaded and initialised), when the account was open, and at the frame.
struct ChildCpu {
  std::optional<double> atMain;
  std::optional<double> atAccount;
  std::optional<double> atFrame;
  std::optional<double> derivationMs;  // the key derivation, from its start to its end
};

// Spawns `program` and gives the time from its start to the first frame it reports; `cpu` takes
// the thread times it reports.
std::optional<double> childStartMs(
    const QString& program, const QStringList& arguments, ChildCpu* cpu = nullptr,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
  QProcess child;
  child.setProcessChannelMode(QProcess::SeparateChannels);
  child.setProcessEnvironment(environment);
  const qint64 spawned = nowNs();
  child.start(program, arguments);
  if (!child.waitForFinished(60'000)) {
    child.kill();
    child.waitForFinished();
    return std::nullopt;
  }
  // MERVO_BENCH_STEPS=1 prints when each step of the start ended.
  const bool steps = qEnvironmentVariableIsSet("MERVO_BENCH_STEPS");
  std::optional<double> frame;
  for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
    if (steps && line.startsWith(kStepLine)) {
      const QList<QByteArray> fields = line.mid(int(std::strlen(kStepLine))).split(' ');
      std::fprintf(stderr, "  %7.1f ms  %s\n", double(fields[0].toLongLong() - spawned) / 1e6,
                   fields.mid(1).join(' ').constData());
    }
    if (cpu && line.startsWith(kCpuLine)) {
      const QList<QByteArray> fields = line.mid(int(std::strlen(kCpuLine))).split(' ');
      std::optional<double>* at = fields.value(1) == "main"      ? &cpu->atMain
                                  : fields.value(1) == "account" ? &cpu->atAccount
                                  : fields.value(1) == "frame"   ? &cpu->atFrame
                                                                 : nullptr;
      if (at) *at = fields[0].toDouble();
    }
    if (cpu && line.startsWith(kDerivationLine)) {
      cpu->derivationMs = line.mid(int(std::strlen(kDerivationLine))).toDouble();
    }
    if (line.startsWith(kFrameLine)) {
      frame = double(line.mid(int(std::strlen(kFrameLine))).toLongLong() - spawned) / 1e6;
    }
  }
  if (frame) return frame;
  std::fprintf(stderr, "%s gave no frame: %s\n", qPrintable(program),
               child.readAllStandardError().right(2000).constData());
  return std::nullopt;
}

// Spawns a process that only derives the password's keys: the derivation's time there, in a
// fresh process's memory as at a start, without the rest of the start beside it.
std::optional<double> childDerivationMs() {
  QProcess child;
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--derive-child")});
  if (!child.waitForFinished(60'000)) {
    child.kill();
    child.waitForFinished();
    return std::nullopt;
  }
  for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
    if (line.startsWith(kDerivationLine)) {
      return line.mid(int(std::strlen(kDerivationLine))).toDouble();
    }
  }
  return std::nullopt;
}

QString bareWindowProgram(const QString& variant = QString()) {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/bare_window") + variant;
}

// Every file this process maps (it loads the libraries the start loads), the programs, the
// account's files and the fonts' files: what a start after a cold boot reads from the disk.
QStringList startFiles() {
  QStringList paths{QCoreApplication::applicationFilePath(), bareWindowProgram()};
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (maps.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : maps.readAll().split('\n')) {
      const QList<QByteArray> fields = line.simplified().split(' ');
      if (fields.size() == 6 && fields[5].startsWith('/')) {
        const QString path = QString::fromLocal8Bit(fields[5]);
        if (!paths.contains(path)) paths << path;
      }
    }
  }
  // And what the font registration reads: the bundled faces as files, and fontconfig's caches.
  for (const QString& folder :
       {bench::accountRoot(), bundledFontFoldersRoot(),
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
            QStringLiteral("/fontconfig"),
        QStringLiteral("/var/cache/fontconfig")}) {
    if (folder.isEmpty()) continue;
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) paths << files.next();
  }
  return paths;
}

// The share of the library still in the page cache after the drop: the pages this process has
// mapped stay, so a cold start here is colder than warm but not as cold as after a boot.
double dropStartFiles(const QStringList& files) {
  for (const QString& path : files) bench::dropFromPageCache(path);
  for (const QString& path : files) {
    if (path.contains(QLatin1String("libapp"))) return bench::residentShare(path);
  }
  return -1;
}

void BM_Start(benchmark::State& state) {
  for (auto _ : state) {
    // Cold first: each start after the program's files were dropped from the page cache.
    std::vector<double> coldApp;
    std::vector<double> coldBare;
    std::vector<double> stillCached;
    const QStringList files = startFiles();
    for (int i = 0; i < kStartRuns; ++i) {
      stillCached.push_back(dropStartFiles(files));
      if (auto b = childStartMs(bareWindowProgram(), {})) coldBare.push_back(*b);
      stillCached.push_back(dropStartFiles(files));
      if (auto a = childStartMs(QCoreApplication::applicationFilePath(),
                                {QStringLiteral("--start-child")})) {
        coldApp.push_back(*a);
      }
    }
    // The files go back into the page cache: this process runs the later benchmarks from the
    // same library and account, which would otherwise read them from the disk mid-frame.
    for (const QString& path : files) bench::loadIntoPageCache(path);
    std::vector<double> app;
    std::vector<double> bare;
    // The bare window with the library's load-time libraries, with the network stack alone, and
    // with gRPC or protobuf alone.
    std::vector<double> bareLibraries;
    std::vector<double> bareNetwork;
    std::vector<double> bareGrpc;
    std::vector<double> bareProtobuf;
    // What the host took from the cores during the program's and the bare window's starts.
    bench::CoreTimes appCores;
    bench::CoreTimes bareCores;
    const auto counted = [](bench::CoreTimes* sum, auto start) {
      const bench::CoreTimes from = bench::CoreTimes::now();
      auto result = start();
      *sum += bench::CoreTimes::now() - from;
      return result;
    };
    // The start waits for the password's key derivation, whose cost the stored files fix: the
    // same derivation alone, in this process, is a part of the start no work can take off. A
    // start given its outcome shows what the rest of the start costs. In a fresh process the
    // derivation's memory is new to it, as at a start.
    std::vector<double> derivation;
    std::vector<double> freshDerivation;
    std::optional<AesCrypto> derived;
    for (int i = 0; i < kStartRuns; ++i) {
      const qint64 from = nowNs();
      derived = bench::run(deriveApplicationPasswordCrypto(bench::kBenchPassword));
      if (!derived) break;
      derivation.push_back(double(nowNs() - from) / 1e6);
      if (auto fresh = childDerivationMs()) freshDerivation.push_back(*fresh);
    }
    const bool keysKnown = derived && derived->iv();
    QProcessEnvironment withKeys = QProcessEnvironment::systemEnvironment();
    if (keysKnown) {
      withKeys.insert(QString::fromLatin1(kGivenKeysVariable),
                      QString::fromLatin1(derived->key().toHex() + ':' + derived->iv()->toHex()));
    }
    std::vector<double> keysGiven;
    // Where the starts' event loop threads were on the CPU.
    std::vector<ChildCpu> appCpu;
    std::vector<ChildCpu> bareCpu;
    // Alternating, so that the machine's load falls on all alike.
    for (int i = 0; i < kStartRuns; ++i) {
      ChildCpu cpu;
      if (auto b =
              counted(&bareCores, [&] { return childStartMs(bareWindowProgram(), {}, &cpu); })) {
        bare.push_back(*b);
        bareCpu.push_back(cpu);
      }
      cpu = {};
      if (auto a = counted(&appCores, [&] {
            return childStartMs(QCoreApplication::applicationFilePath(),
                                {QStringLiteral("--start-child")}, &cpu);
          })) {
        app.push_back(*a);
        appCpu.push_back(cpu);
      }
      if (keysKnown) {
        if (auto k = childStartMs(QCoreApplication::applicationFilePath(),
                                  {QStringLiteral("--start-child")}, nullptr, withKeys)) {
          keysGiven.push_back(*k);
        }
      }
      if (auto l = childStartMs(bareWindowProgram(QStringLiteral("_app")), {})) {
        bareLibraries.push_back(*l);
      }
      if (auto n = childStartMs(bareWindowProgram(QStringLiteral("_network")), {})) {
        bareNetwork.push_back(*n);
      }
      if (auto g = childStartMs(bareWindowProgram(QStringLiteral("_grpc")), {})) {
        bareGrpc.push_back(*g);
      }
      if (auto p = childStartMs(bareWindowProgram(QStringLiteral("_protobuf")), {})) {
        bareProtobuf.push_back(*p);
      }
    }
    if (app.empty() || bare.empty()) {
      state.SkipWithError("a start gave no frame");
      return;
    }
    const double appMedian = median(app);
    const double bareMedian = median(bare);
    state.SetIterationTime(appMedian / 1000);
    report(state, "start_ms_median", appMedian, "ms",
           "<= 100 ms and <= 3 x bare window " + ms(bareMedian) + " (median of " +
               std::to_string(kStartRuns) + "; min " +
               ms(*std::min_element(app.begin(), app.end())) + " vs " +
               ms(*std::min_element(bare.begin(), bare.end())) + "; the host took " +
               percent(appCores.stolenPercent()) + " of the cores' busy time (bare " +
               percent(bareCores.stolenPercent()) + "))",
           appMedian <= 100 && appMedian <= 3 * bareMedian);
    // The start's event loop thread works through the start mostly alone: its time on the CPU
    // against the start's shows how much of the start is that thread's own work.
    const auto cpuMedian = [](const std::vector<ChildCpu>& runs,
                              std::optional<double> ChildCpu::*at,
                              std::optional<double> ChildCpu::*from = nullptr) {
      std::vector<double> values;
      for (const ChildCpu& run : runs) {
        if (!(run.*at) || (from && !(run.*from))) continue;
        values.push_back(*(run.*at) - (from ? *(run.*from) : 0.0));
      }
      return values.empty() ? -1.0 : median(values);
    };
    if (const double busy = cpuMedian(appCpu, &ChildCpu::atFrame); busy >= 0) {
      report(state, "start_event_loop_cpu_ms", busy, "ms",
             "printed; the start's event loop thread on the CPU from the spawn to the frame: " +
                 ms(cpuMedian(appCpu, &ChildCpu::atMain)) + " until main, " +
                 ms(cpuMedian(appCpu, &ChildCpu::atAccount, &ChildCpu::atMain)) +
                 " until the account was open, " +
                 ms(cpuMedian(appCpu, &ChildCpu::atFrame, &ChildCpu::atAccount)) +
                 " after it; the bare window's " + ms(cpuMedian(bareCpu, &ChildCpu::atFrame)) +
                 ", " + ms(cpuMedian(bareCpu, &ChildCpu::atMain)) +
                 " until main; the thread's work alone against 3 x bare " + ms(3 * bareMedian),
             true);
    }
    if (!bareLibraries.empty() && !bareNetwork.empty()) {
      report(state, "start_bare_with_libraries_ms", median(bareLibraries), "ms",
             "printed; the bare window " + ms(bareMedian) +
                 " with the library's load-time libraries loaded; with the network stack alone " +
                 ms(median(bareNetwork)) + " (gRPC alone " + ms(median(bareGrpc)) +
                 ", protobuf alone " + ms(median(bareProtobuf)) + ")",
             true);
    }
    if (!derivation.empty() && !bareLibraries.empty()) {
      std::vector<double> inStart;
      for (const ChildCpu& run : appCpu) {
        if (run.derivationMs) inStart.push_back(*run.derivationMs);
      }
      report(state, "start_password_derivation_ms", median(derivation), "ms",
             "printed; the key derivation alone; with the bare window with the libraries " +
                 ms(median(bareLibraries) + median(derivation)) + ", against 3 x bare " +
                 ms(3 * bareMedian) + "; in a fresh process " +
                 (freshDerivation.empty() ? std::string("-") : ms(median(freshDerivation))) +
                 ", in the start " + (inStart.empty() ? std::string("-") : ms(median(inStart))),
             true);
    }
    if (!keysGiven.empty()) {
      report(state, "start_keys_given_ms_median", median(keysGiven), "ms",
             "printed; the same start given the password's keys as derived, against its " +
                 ms(appMedian) + " and 3 x bare " + ms(3 * bareMedian) +
                 ": what the start's own work takes, its derivation aside",
             true);
    }
    if (!coldApp.empty() && !coldBare.empty()) {
      report(state, "start_cold_ms_median", median(coldApp), "ms",
             "printed; bare window cold " + ms(median(coldBare)) + ", " +
                 percent(100 * median(stillCached)) +
                 " of the library still cached (mapped by this process)",
             true);
    }
  }
}
BENCHMARK(BM_Start)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- the screens, in this process

struct Screens {
  Screens() {
    home = std::make_unique<Home>(&source);
    home->show();
  }
  OfflineChatListSource source;
  std::unique_ptr<Home> home;
};

Screens& screens() {
  static auto* instance = new Screens();  // torn down with the process
  return *instance;
}

bool listShowsRows() {
  const bool shown =
      spinUntil([] { return screens().home->row(bench::largeChatGuid()) != nullptr; },
                std::chrono::seconds(30));
  // As the program does once its window painted the first frame: the network and phone number
  // modules load in workers, and the calls made on the way to them do not wait for their loading
  // in their frame.
  static bool preloaded = false;
  if (shown && !std::exchange(preloaded, true)) {
    preloadNetworkModule();
    preloadPhoneNumberModule();
  }
  return shown;
}

// Click on the large chat's tile → first frame with its bubbles.
void BM_Open(benchmark::State& state) {
  Screens& s = screens();
  if (!listShowsRows()) {
    state.SkipWithError("the chat list shows no rows");
    return;
  }
  // No one clicks a row sooner after it appears; the start's work after the list's first frame
  // runs meanwhile, as it would before a person's first click.
  // MERVO_BENCH_FIRST_CLICK_MS=<ms> clicks that long after the rows appear instead.
  const auto firstClickAfter =
      qEnvironmentVariableIsSet("MERVO_BENCH_FIRST_CLICK_MS")
          ? std::chrono::milliseconds(qEnvironmentVariableIntValue("MERVO_BENCH_FIRST_CLICK_MS"))
          : kFirstClickAfter;
  if (!s.home->stream) spinUntil([] { return false; }, firstClickAfter);
  std::vector<double> times;
  for (auto _ : state) {
    delete s.home->stream;
    ChatMessageProvider::instance().setChat(nullptr);
    QCoreApplication::processEvents();
    malloc_trim(0);
    PaintWatch watch(isStreamBubble);
    ChatListEntryWidget* tile = s.home->row(bench::largeChatGuid());
    const auto start = Clock::now();
    click(tile);
    const auto clicked = Clock::now();
    if (!spinUntil([&] { return watch.painted(); }, std::chrono::seconds(30))) {
      // What the stream had come to, to tell a load that never ended from a paint not seen.
      ChatMessageProvider& provider = ChatMessageProvider::instance();
      ChatStreamWidget* stream = s.home->stream;
      std::fprintf(stderr,
                   "no bubble after 30 s: stream %s, list rows %d, provider rows %d (loaded %d, "
                   "loading %d), bubble painted %d, deliveries under way %d\n",
                   stream ? "open" : "none",
                   stream && stream->list() ? stream->list()->rowCount() : -1, provider.rowCount(),
                   int(provider.isLoaded()), int(provider.isLoading()), int(watch.seen()),
                   BenchApplication::depth());
      state.SkipWithError("no bubble was painted");
      return;
    }
    const double opened =
        std::chrono::duration<double, std::milli>(watch.frameEnd() - start).count();
    state.SetIterationTime(opened / 1000);
    times.push_back(opened);
    if (qEnvironmentVariableIsSet("MERVO_BENCH_OPEN_STEPS")) {
      const auto at = [&](Clock::time_point t) {
        return std::chrono::duration<double, std::milli>(t - start).count();
      };
      std::fprintf(stderr, "open at %.6f s: click %.1f, first bubble paint %.1f, frame %.1f ms\n",
                   std::chrono::duration<double>(start.time_since_epoch()).count(), at(clicked),
                   at(watch.firstPaint()), opened);
    }
  }
  if (times.empty()) return;
  report(state, "open_ms_median", median(times), "ms",
         "<= 50 ms (min " + ms(*std::min_element(times.begin(), times.end())) + ", max " +
             ms(*std::max_element(times.begin(), times.end())) + ")",
         median(times) <= 50);
  // The first open in this process since its start, left out of no figure.
  report(state, "open_first_ms", times.front(), "ms",
         "<= 50 ms, the first after the start, " + std::to_string(kFirstClickAfter.count()) +
             " ms after the list showed its rows; median of the later opens " +
             ms(median(std::vector<double>(times.begin() + 1, times.end()))),
         times.front() <= 50);
}
BENCHMARK(BM_Open)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

struct ScrollPass {
  std::vector<double> frames;
  // The event loop thread's CPU time per frame: on a loaded machine the wall time of a frame
  // also holds the time the thread waited for a core.
  std::vector<double> cpuFrames;
  int messages = 0;
};

// A wheel step per frame towards older messages until `count` rows have gone by (or the top):
// each frame is the loop's queued work, the wheel step and the repaint of the window.
ScrollPass scrollThrough(int count, bool up) {
  ScrollPass pass;
  Screens& s = screens();
  VirtualListView* list = s.home->stream ? s.home->stream->list() : nullptr;
  if (!list) return pass;
  // MERVO_BENCH_NO_AHEAD=1: the reference of rows made only when they scroll into view.
  if (qEnvironmentVariableIsSet("MERVO_BENCH_NO_AHEAD")) list->setBuildAhead(0);
  QWidget* viewport = list->viewport();
  const QPointF local(viewport->width() / 2.0, viewport->height() / 2.0);
  int seen = 0;
  int lastFirst = -1;
  // MERVO_BENCH_FRAMES=<ms> prints each frame longer than that by stage, with the rows it built.
  const double traceAbove = qEnvironmentVariableIsSet("MERVO_BENCH_FRAMES")
                                ? qEnvironmentVariable("MERVO_BENCH_FRAMES").toDouble()
                                : -1;
  std::vector<std::pair<int, double>> built;
  Clock::time_point lastMark;
  QMetaObject::Connection tracing;
  double passCpu = 0;
  if (traceAbove >= 0) {
    tracing = QObject::connect(list, &VirtualListView::rowCreated, [&](int index, QWidget*) {
      built.emplace_back(index, msSince(lastMark));
      lastMark = Clock::now();
    });
  }
  for (int step = 0; step < 20'000 && seen < count; ++step) {
    const auto start = Clock::now();
    const double cpuStart = threadCpuMs();
    built.clear();
    if (traceAbove >= 0) BenchApplication::traceDeliveries(true);
    QCoreApplication::processEvents();
    if (traceAbove >= 0) BenchApplication::traceDeliveries(false);
    const double queued = msSince(start);
    lastMark = Clock::now();
    QWheelEvent wheel(local, viewport->mapToGlobal(local), QPoint(), QPoint(0, up ? 120 : -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    const double wheeled = msSince(start);
    // The frame a wheel step makes: the list's viewport with its rows, then whatever else the
    // step marked for repainting (the scroll bar, the down button), as the next update would.
    viewport->repaint();
    const double painted = msSince(start);
    QCoreApplication::sendPostedEvents();
    pass.frames.push_back(msSince(start));
    pass.cpuFrames.push_back(threadCpuMs() - cpuStart);
    passCpu += pass.cpuFrames.back();
    if (traceAbove >= 0 && pass.frames.back() > traceAbove) {
      std::fprintf(stderr,
                   "frame %d at %.6f s: %.1f ms, cpu %.1f (queued %.1f, wheel %.1f, paint %.1f, "
                   "posted %.1f)",
                   step, std::chrono::duration<double>(start.time_since_epoch()).count(),
                   pass.frames.back(), threadCpuMs() - cpuStart, queued, wheeled - queued,
                   painted - wheeled, pass.frames.back() - painted);
      for (const auto& [index, cost] : built) {
        const ChatStreamRow row = s.home->stream->presenter()->rowAt(index);
        const auto* data = row.message ? row.message->chatMessageData.get() : nullptr;
        // A text's kind and opening words tell which of the account's texts it is.
        const QString opening =
            data ? QString::fromUtf8(data->content.value_or(QByteArray()).left(16))
                       .replace(QLatin1Char('\n'), u' ')
                 : QString();
        std::fprintf(stderr, " row %d %s%s%s \"%s\" %.1f;", index,
                     data ? qPrintable(enumName(data->contentType)) : "-",
                     data && data->citation ? " cited" : "",
                     data && data->isForwardedMessage ? " forwarded" : "", qPrintable(opening),
                     cost);
      }
      std::fprintf(stderr, "\n  queued:%s\n", BenchApplication::takeDeliveries().c_str());
    }
    BenchApplication::takeDeliveries();
    const std::vector<int> rows = list->createdRows();
    if (rows.empty()) continue;
    const int first = up ? rows.back() : rows.front();
    if (lastFirst >= 0) seen += std::abs(first - lastFirst);
    lastFirst = first;
    if (up && list->offset() >= list->maxOffset()) break;
    if (!up && list->offset() <= 0) break;
  }
  if (tracing) QObject::disconnect(tracing);
  if (traceAbove >= 0 && !pass.frames.empty()) {
    std::vector<double> sorted = pass.frames;
    std::sort(sorted.begin(), sorted.end());
    double wall = 0;
    for (const double frame : sorted) wall += frame;
    std::fprintf(stderr, "pass %s: %zu frames, %.0f ms, cpu %.0f ms, slowest %.1f / %.1f / %.1f\n",
                 up ? "up" : "down", sorted.size(), wall, passCpu, sorted.back(),
                 sorted[sorted.size() * 99 / 100], sorted[sorted.size() * 9 / 10]);
  }
  pass.messages = seen;
  return pass;
}

void keepSmaps(const QString& suffix) {
  const QString keep = qEnvironmentVariable("MERVO_BENCH_SMAPS");
  if (keep.isEmpty()) return;
  QFile maps(QStringLiteral("/proc/self/smaps"));
  QFile copy(keep + suffix);
  if (maps.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly)) copy.write(maps.readAll());
  if (FILE* heap = std::fopen(qPrintable(keep + suffix + QStringLiteral(".heap")), "w")) {
    malloc_info(0, heap);
    std::fclose(heap);
  }
  // The resident part of each bundled font, which lives in the program's constant data.
  const int pagemap = ::open("/proc/self/pagemap", O_RDONLY);
  FILE* fonts = std::fopen(qPrintable(keep + suffix + QStringLiteral(".fonts")), "w");
  if (pagemap >= 0 && fonts) {
    const auto page = quintptr(sysconf(_SC_PAGESIZE));
    QDirIterator files(QStringLiteral(":/fonts"), QDir::Files);
    while (files.hasNext()) {
      const QResource resource(files.next());
      const auto begin = reinterpret_cast<quintptr>(resource.data()) / page;
      const auto end =
          (reinterpret_cast<quintptr>(resource.data()) + quintptr(resource.size())) / page;
      qint64 resident = 0;
      for (quintptr p = begin; p <= end && resource.data(); ++p) {
        quint64 entry = 0;
        if (pread(pagemap, &entry, sizeof entry, off_t(p * sizeof entry)) == sizeof entry &&
            (entry >> 63) != 0) {
          ++resident;
        }
      }
      std::fprintf(fonts, "%8lld kB of %8lld kB  %s\n", resident * qint64(page) / 1024,
                   resource.size() / 1024, qPrintable(resource.fileName()));
    }
  }
  if (fonts) std::fclose(fonts);
  if (pagemap >= 0) ::close(pagemap);
}

void BM_Scroll(benchmark::State& state) {
  Screens& s = screens();
  // Run alone, the chats may not be loaded yet.
  if (!listShowsRows()) {
    state.SkipWithError("the chat list shows no rows");
    return;
  }
  for (auto _ : state) {
    if (!s.home->stream) s.home->open(bench::largeChatGuid());
    if (!spinUntil([&] { return s.home->stream && s.home->stream->list() != nullptr; },
                   std::chrono::seconds(30))) {
      state.SkipWithError("the stream shows no list");
      return;
    }
    spinUntil([] { return false; }, std::chrono::milliseconds(300));
    const double before = pssMb();
    const ScrollPass first = scrollThrough(kScrolledMessages, true);
    scrollThrough(kScrolledMessages, false);
    spinUntil([] { return false; }, std::chrono::milliseconds(300));
    malloc_trim(0);
    const double afterFirst = pssMb();
    // MERVO_BENCH_SMAPS=<file> keeps the mappings, the heap's state and the bundled fonts'
    // resident part after the first pass, and as <file>.second after the second: what grew
    // between them.
    keepSmaps(QString());
    const ScrollPass second = scrollThrough(kScrolledMessages, true);
    scrollThrough(kScrolledMessages, false);
    spinUntil([] { return false; }, std::chrono::milliseconds(300));
    malloc_trim(0);
    const double afterSecond = pssMb();
    keepSmaps(QStringLiteral(".second"));
    const double longest = *std::max_element(first.frames.begin(), first.frames.end());
    const double middle = median(first.frames);
    state.SetIterationTime(middle / 1000);
    state.counters["frames"] = double(first.frames.size());
    const auto maxOf = [](const std::vector<double>& values) {
      return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
    };
    // The longest a frame of the pass spent off its thread's CPU: waiting for a lock, a worker,
    // the disk or a core.
    const auto longestWait = [](const ScrollPass& pass) {
      double wait = 0;
      for (size_t i = 0; i < pass.frames.size() && i < pass.cpuFrames.size(); ++i)
        wait = std::max(wait, pass.frames[i] - pass.cpuFrames[i]);
      return wait;
    };
    report(state, "scroll_longest_frame_ms", longest, "ms",
           "<= 16 ms over " + std::to_string(first.messages) + " messages, " +
               std::to_string(first.frames.size()) + " frames; second pass " +
               ms(maxOf(second.frames)) + "; longest CPU time of a frame " +
               ms(maxOf(first.cpuFrames)) + ", second pass " + ms(maxOf(second.cpuFrames)) +
               "; longest wait off the CPU in a frame " + ms(longestWait(first)) +
               ", second pass " + ms(longestWait(second)),
           longest <= 16 && first.messages >= kScrolledMessages);
    report(state, "scroll_median_frame_ms", middle, "ms",
           "<= 8 ms; second pass " + ms(median(second.frames)), middle <= 8);
    report(state, "memory_pss_mb", afterFirst, "MB",
           "<= 150 MB with the chat open and scrolled through, its mapped files counted in "
           "full (before: " +
               std::to_string(int(before)) + " MB)",
           afterFirst <= 150);
    report(state, "memory_second_pass_mb", afterSecond - afterFirst, "MB", "<= 5 MB",
           afterSecond - afterFirst <= 5);
  }
}
BENCHMARK(BM_Scroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Types a word letter by letter into the chat list's search: each key's frame is the longest
// step of the loop from the key to the list drawn for it.
void BM_Filter(benchmark::State& state) {
  Screens& s = screens();
  if (!listShowsRows()) {
    state.SkipWithError("the chat list shows no rows");
    return;
  }
  QLineEdit* field = s.home->list->searchField()->entry()->lineEdit();
  // A partner's whole name: the keys narrow the list from hundreds of rows down to its one.
  const QString word = bench::contactName(12);
  // The frame a key makes: the chat list with its field and rows, then whatever else the key
  // marked for repainting, as the next update would; the open stream beside the list is
  // painted only when the key changed it.
  const auto paint = [&s] {
    s.home->list->repaint();
    QCoreApplication::sendPostedEvents();
    // The window's dirty regions, painted now as its next update would paint them.
    QEvent sync(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(s.home.get(), &sync);
  };
  for (auto _ : state) {
    field->setFocus();
    field->clear();
    spinUntil([] { return false; }, std::chrono::milliseconds(300));
    std::vector<double> keys;
    // The CPU time of each key's longest step, and how long that step waited off the CPU.
    std::vector<double> keysCpu;
    std::vector<double> keysWait;
    for (const QChar letter : word) {
      const int builds = s.home->list->bodyBuilds();
      const auto start = Clock::now();
      const double startCpu = threadCpuMs();
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(letter));
      QApplication::sendEvent(field, &press);
      QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(letter));
      QApplication::sendEvent(field, &release);
      QCoreApplication::processEvents();
      paint();
      double longest = msSince(start);
      double longestCpu = threadCpuMs() - startCpu;
      // A key that changes the rows builds them on a later turn: its frame is that turn.
      spinUntil(
          [&] {
            const auto step = Clock::now();
            const double stepCpu = threadCpuMs();
            QCoreApplication::processEvents();
            if (s.home->list->bodyBuilds() != builds) paint();
            if (msSince(step) > longest) {
              longest = msSince(step);
              longestCpu = threadCpuMs() - stepCpu;
            }
            return s.home->list->bodyBuilds() != builds;
          },
          std::chrono::milliseconds(150));
      keys.push_back(longest);
      keysCpu.push_back(longestCpu);
      keysWait.push_back(std::max(0.0, longest - longestCpu));
      if (qEnvironmentVariableIsSet("MERVO_BENCH_KEYS")) {
        std::fprintf(stderr, "key %d '%s': %.1f ms (cpu %.1f ms), %lld rows\n", int(keys.size()),
                     qPrintable(QString(letter)), longest, longestCpu,
                     static_cast<long long>(s.home->list->rows().size()));
      }
    }
    // The whole name must find its chat: a word that matches nothing measures empty lists.
    const QList<ChatListEntryWidget*> found = s.home->list->rows();
    if (found.size() != 1 || !found.front()->chat() || found.front()->chat()->title() != word) {
      state.SkipWithError("the typed name does not find its chat");
      return;
    }
    const double worst = *std::max_element(keys.begin(), keys.end());
    state.SetIterationTime(worst / 1000);
    report(state, "filter_longest_key_frame_ms", worst, "ms",
           "<= 16 ms for each of " + std::to_string(keys.size()) + " keys, median " +
               ms(median(keys)) + ", " +
               std::to_string(ChatController::instance().numChatsInList()) +
               " chats; longest CPU time of a key's frame " +
               ms(*std::max_element(keysCpu.begin(), keysCpu.end())) +
               ", longest wait off the CPU in one " +
               ms(*std::max_element(keysWait.begin(), keysWait.end())),
           worst <= 16);
    field->clear();
  }
}
BENCHMARK(BM_Filter)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- the child processes

// Derives the password's keys as a start's set-up does, and prints how long that took.
int deriveChild() {
  prepareApplicationPasswordCrypto(bench::kBenchPassword);
  std::optional<PreparedDerivationProgress> derivation = preparedApplicationPasswordDerivation();
  if (!derivation) return 2;
  derivation->done.waitForFinished();
  std::printf("%s%.3f\n", kDerivationLine, double(nowNs() - derivation->startedNs) / 1e6);
  std::fflush(stdout);
  std::_Exit(0);
}

int generateAccount(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("mervo2"));
  return bench::prepareBenchAccount() ? 0 : 1;
}

// From the password to the chat list's first frame with its tiles, as the program starts.
void printStep(const char* name) {
  std::printf("%s%lld %s\n", kStepLine, static_cast<long long>(nowNs()), name);
}

void printThreadCpu(const char* at) {
  std::printf("%s%.3f %s\n", kCpuLine, threadCpuMs(), at);
}

int startChild(int argc, char** argv) {
  printStep("main");
  printThreadCpu("main");
  BenchApplication app(argc, argv);
  printStep("application");
  QApplication::setApplicationName(QStringLiteral("mervo2"));
  // As the program starts: the set-up fills the icon table (and registers the fonts), and the
  // root applies the theme (palette, font, style sheet) before any page is built. The password
  // is given at once, as a start with a preset one: the set-up reads it from the environment
  // (and starts deriving its keys) before the home page checks it.
  qputenv("mervoPw", bench::kBenchPassword.toUtf8());
  // A start timed without the derivation: its outcome, derived by the parent, is taken as done.
  if (const QList<QByteArray> given = qgetenv(kGivenKeysVariable).split(':'); given.size() == 2) {
    prepareDerivedApplicationPasswordCryptoForTests(
        bench::kBenchPassword, QByteArray::fromHex(given[0]), QByteArray::fromHex(given[1]));
  }
  installPlatformIcons();
  if (!bench::setUpEnvironment(bench::accountRoot())) return 2;
  printStep("set-up");
  // The derivation the set-up started, timed in the worker that ends it.
  if (auto derivation = preparedApplicationPasswordDerivation()) {
    derivation->done.then([started = derivation->startedNs] {
      std::printf("%s%.3f\n", kDerivationLine, double(nowNs() - started) / 1e6);
    });
  }
  if (qEnvironmentVariableIsEmpty("MERVO_BENCH_LOG")) Logger::setLevel(LogLevel::Warning);
  // The program goes on in this order while its workers register the fonts and derive the keys:
  // the preferences (the last account's chats read ahead), the services, then the desktop, whose
  // theme waits for the fonts.
  bench::run(bench::readBenchPreferences());
  printStep("preferences");
  AppStateServices services;
  installScreenPorts();
  printStep("services");
  applyThemeToApplication();
  warmUpFirstFrameInWorkers();
  printStep("theme");
  OfflineChatListSource source;
  // As the program's root window: shown while the keys are derived (the password page is its
  // first frame), and the home built into it once the account is open.
  QWidget window;
  window.resize(1200, 800);
  auto* page = new QVBoxLayout(&window);
  page->setContentsMargins(0, 0, 0, 0);
  window.show();
  printStep("window");
  Home* home = nullptr;
  PaintWatch watch(isChatListRow);
  [](QWidget* window, Home** home, OfflineChatListSource* source) -> QCoro::Task<> {
    const bool opened = co_await bench::openBenchAccountWithPreferences(printStep);
    if (!opened) {
      std::fprintf(stderr, "the account did not open\n");
      QCoreApplication::exit(3);
      co_return;
    }
    printThreadCpu("account");
    *home = new Home(source, window);
    printStep("home built");
    window->layout()->addWidget(*home);
    (*home)->show();
    printStep("shown");
  }(&window, &home, &source);
  if (!waitUntil([&] { return watch.painted(); }, std::chrono::seconds(60))) {
    std::fprintf(stderr, "no chat list row was painted: %s, %d chats, %lld rows\n",
                 home ? "shown" : "no home", ChatController::instance().numChatsInList(),
                 home ? static_cast<long long>(home->list->rows().size()) : 0LL);
    return 4;
  }
  const auto ns = [](Clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
  };
  std::printf("%s%lld first row paint\n", kStepLine,
              static_cast<long long>(ns(watch.firstPaint())));
  const qint64 frame = ns(watch.frameEnd());
  printThreadCpu("frame");
  std::printf("%s%lld\n", kFrameLine, static_cast<long long>(frame));
  std::fflush(stdout);
  std::_Exit(0);  // what happens after the frame is not measured
}

}  // namespace
}  // namespace mervo

int main(int argc, char** argv) {
  // As the program's start does, before any thread.
  mervo::boundHeapArenas();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc > 1 && std::strcmp(argv[1], "--start-child") == 0) {
    return mervo::startChild(argc, argv);
  }
  if (argc > 1 && std::strcmp(argv[1], "--derive-child") == 0) return mervo::deriveChild();
  if (argc > 1 && std::strcmp(argv[1], "--generate") == 0) {
    return mervo::generateAccount(argc, argv);
  }
  mervo::BenchApplication app(argc, argv);
  // The account is written by a child of its own, so this process opens it as a start does.
  {
    QProcess generator;
    generator.setProcessChannelMode(QProcess::ForwardedChannels);
    generator.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--generate")});
    if (!generator.waitForFinished(-1) || generator.exitCode() != 0) {
      std::fprintf(stderr, "the benchmark account could not be written\n");
      return 2;
    }
  }
  QApplication::setApplicationName(QStringLiteral("mervo2"));
  // The screens as the program shows them: its icons and bundled fonts, and its theme.
  mervo::installPlatformIcons();
  if (!mervo::bench::setUpEnvironment(mervo::bench::accountRoot())) return 2;
  mervo::Logger::setLevel(mervo::LogLevel::Warning);
  mervo::applyThemeToApplication();
  mervo::warmUpFirstFrameInWorkers();
  mervo::AppStateServices services;
  mervo::installScreenPorts();
  if (!mervo::bench::run(mervo::bench::openBenchAccount())) {
    std::fprintf(stderr, "the benchmark account did not open\n");
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const int code = mervo::bench::printFigures("screens");
  std::fflush(stdout);
  std::_Exit(code);  // the singletons holding Qt objects are not torn down here
}
