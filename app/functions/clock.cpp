#include "functions/clock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include <coroutine>
#include <map>

namespace mervo {
namespace {

class QtClockTimer final : public ClockTimer {
 public:
  ~QtClockTimer() override {
    if (_timer) {
      _timer->stop();
      _timer->disconnect();
      // From inside the timer's own signal the QTimer must outlive the emission.
      if (_inCallback) {
        *_inCallback = false;
        _timer->deleteLater();
      } else {
        delete _timer;
      }
      _timer = nullptr;
    }
  }

  void start(std::chrono::milliseconds interval, std::function<void()> callback,
             bool repeating) override {
    if (!_timer) {
      _timer = new QTimer();
      _timer->setTimerType(Qt::PreciseTimer);
      QObject::connect(_timer, &QTimer::timeout, _timer, [this] {
        auto callback = _callback;  // a copy: the callback may destroy this timer
        bool alive = true;
        _inCallback = &alive;
        if (callback) callback();
        if (alive) _inCallback = nullptr;
      });
    }
    _callback = std::move(callback);
    _timer->setSingleShot(!repeating);
    _timer->start(interval);
  }

  void stop() override {
    if (_timer) _timer->stop();
  }

  bool isActive() const override { return _timer && _timer->isActive(); }

 private:
  QTimer* _timer = nullptr;
  std::function<void()> _callback;
  bool* _inCallback = nullptr;  // set while the callback runs; cleared if we are destroyed
};

Clock* g_override = nullptr;

// QCoro copies awaited lvalues, so the awaiter points at the handle slot instead of holding it.
struct ResumeLater {
  std::coroutine_handle<>* slot;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) noexcept { *slot = h; }
  void await_resume() const noexcept {}
};

// The sleeps waiting for their time, by number, so that the quit can end them early.
struct Sleeps {
  bool ending = false;
  quint64 last = 0;
  std::map<quint64, std::coroutine_handle<>*> waiting;
};

Sleeps& sleeps() {
  static auto* instance = new Sleeps();  // sleeping frames may outlive every static
  return *instance;
}

void resumeSleep(quint64 id) {
  auto& all = sleeps();
  const auto it = all.waiting.find(id);
  if (it == all.waiting.end()) return;  // its timer came first
  std::coroutine_handle<>* slot = it->second;
  all.waiting.erase(it);
  if (auto handle = std::exchange(*slot, nullptr)) handle.resume();
}

// Queued, never inline: a loop that sleeps again must not recurse into itself.
void resumeSleepSoon(quint64 id) {
  if (QCoreApplication* application = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(
        application, [id] { resumeSleep(id); }, Qt::QueuedConnection);
  }
}

}  // namespace

Clock& Clock::instance() {
  static Clock real;
  return g_override ? *g_override : real;
}

void Clock::setInstanceForTests(Clock* clock) {
  g_override = clock;
}

qint64 Clock::nowMicrosSinceEpoch() const {
  // QDateTime only resolves milliseconds.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::microseconds>(now).count();
}

qint64 Clock::monotonicMs() const {
  static QElapsedTimer started = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return started.elapsed();
}

std::unique_ptr<ClockTimer> Clock::createTimer() {
  return std::make_unique<QtClockTimer>();
}

QCoro::Task<> Clock::sleep(std::chrono::milliseconds delay) {
  auto& all = sleeps();
  const quint64 id = ++all.last;
  std::coroutine_handle<> handle;
  all.waiting.emplace(id, &handle);
  auto timer = createTimer();
  if (all.ending) {
    resumeSleepSoon(id);
  } else {
    timer->start(delay, [id] { resumeSleep(id); });
  }
  ResumeLater waiter{&handle};
  co_await waiter;
}

void Clock::endSleeps() {
  auto& all = sleeps();
  all.ending = true;
  for (const auto& [id, slot] : all.waiting) resumeSleepSoon(id);
}

bool Clock::sleepsEnded() {
  return sleeps().ending;
}

void Clock::resetSleepsForTests() {
  sleeps().ending = false;
}

std::size_t Clock::pendingSleeps() {
  return sleeps().waiting.size();
}

}  // namespace mervo
