/*
 * Exercises the lock, the timeout wrapper, the detached runner and the clock's sleeps and timers.
 * Most tests start a coroutine that suspends on a Gate or on fake time, then release the gate or
 * advance the clock and check the outcome at once, without turning an event loop. Two tests do
 * wait in real time, for the real timer and for the queued end of sleeps. Gates and results are
 * passed by pointer and belong to the test body, so they must outlive the coroutines that use
 * them.
 */
#include "functions/async.h"

#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;

namespace mervo::async_test {
namespace {

// A hand-driven operation: completes when the test says so.
struct Gate {
  std::coroutine_handle<> waiter;
  bool open = false;
  void release() {
    open = true;
    // The handle is cleared before the resume, so a second release() cannot resume a coroutine
    // that has already run to its end.
    if (auto h = std::exchange(waiter, nullptr)) h.resume();
  }
  // QCoro copies an awaited lvalue, so the awaiter only points at the gate.
  struct Awaiter {
    Gate* gate;
    bool await_ready() const noexcept { return gate->open; }
    // There is room for one waiter per gate; a second one would overwrite the first handle.
    void await_suspend(std::coroutine_handle<> h) noexcept { gate->waiter = h; }
    void await_resume() const noexcept {}
  };
  Awaiter wait() { return Awaiter{this}; }
};

// The lock is held across the wait and given back when the locker leaves scope, after the gate
// opens.
QCoro::Task<> holdLock(AsyncMutex* mutex, Gate* gate, std::vector<int>* order, int id) {
  auto locker = co_await mutex->lock();
  order->push_back(id);
  co_await gate->wait();
}

QCoro::Task<> lockAndReturnEarly(AsyncMutex* mutex, bool fail) {
  auto locker = co_await mutex->lock();
  if (fail) throw std::runtime_error("early");
  co_return;
}

TEST(AsyncMutexTest, GrantsTheLockInRequestOrder) {
  AsyncMutex mutex;
  std::vector<int> order;
  Gate gates[4];
  for (int i = 0; i < 4; ++i) holdLock(&mutex, &gates[i], &order, i);
  EXPECT_EQ(order, std::vector<int>{0});
  // Task 0 holds the lock and waits at its gate; tasks 1 to 3 queue for the lock.
  EXPECT_EQ(mutex.waiterCount(), 3u);
  gates[0].release();
  gates[1].release();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  gates[2].release();
  gates[3].release();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_FALSE(mutex.isLocked());
}

TEST(AsyncMutexTest, ReleasesOnEarlyReturnAndOnException) {
  AsyncMutex mutex;
  auto ok = lockAndReturnEarly(&mutex, false);
  EXPECT_FALSE(mutex.isLocked());
  EXPECT_THROW(test::runVoidTask(lockAndReturnEarly(&mutex, true)), std::runtime_error);
  EXPECT_FALSE(mutex.isLocked());
  auto locker = mutex.tryLock();
  EXPECT_TRUE(locker.ownsLock());
  EXPECT_FALSE(mutex.tryLock().ownsLock());
  locker.unlock();
  EXPECT_FALSE(mutex.isLocked());
}

QCoro::Task<int> valueAfter(Gate* gate, int value) {
  co_await gate->wait();
  co_return value;
}

QCoro::Task<int> failAfter(Gate* gate) {
  co_await gate->wait();
  throw std::runtime_error("late boom");
}

TEST(CallWithTimeoutTest, ReturnsTheResultWithinTheLimit) {
  test::FakeClock clock;
  Gate gate;
  std::optional<int> result;
  auto waiter = [](Gate* g, std::optional<int>* out) -> QCoro::Task<> {
    out->emplace(co_await callWithTimeout(valueAfter(g, 7), 5s));
  };
  waiter(&gate, &result);
  clock.advance(4s);
  EXPECT_FALSE(result);
  gate.release();
  EXPECT_EQ(result, 7);
  // The limit's timer must be gone too, not left to fire at 5 s.
  EXPECT_EQ(clock.activeTimerCount(), 0u);
}

TEST(CallWithTimeoutTest, TimesOutAndDropsTheLateResult) {
  test::FakeClock clock;
  test::LogCapture logs;
  for (bool lateFailure : {false, true}) {
    Gate gate;
    QString error;
    bool finished = false;
    auto waiter = [](QCoro::Task<int> op, QString* err, bool* fin) -> QCoro::Task<> {
      try {
        co_await callWithTimeout(std::move(op), 5s);
      } catch (const TimeoutError& e) {
        *err = e.message();
      }
      *fin = true;
    };
    // The operation and pointers come in as parameters, which are copied into the coroutine's
    // frame; captures would stay in the lambda object.
    waiter(lateFailure ? failAfter(&gate) : valueAfter(&gate, 1), &error, &finished);
    // 4999 ms is still inside the limit, and the next millisecond reaches it.
    clock.advance(4999ms);
    EXPECT_FALSE(finished);
    clock.advance(1ms);
    EXPECT_TRUE(finished);
    EXPECT_EQ(error, QStringLiteral("Operation timed out after 5 seconds"));
    gate.release();  // the operation ran on; completing it now changes nothing
  }
  EXPECT_TRUE(logs.contains(QStringLiteral("late boom")));
}

TEST(CallWithTimeoutTest, PassesOnTheOperationsOwnError) {
  test::FakeClock clock;
  Gate gate;
  gate.open = true;
  EXPECT_THROW(test::runTask(callWithTimeout(failAfter(&gate), 10s)), std::runtime_error);
}

QCoro::Task<> failing() {
  throw std::runtime_error("detached boom");
  // Never reached, but its presence makes this a coroutine, so the exception lands in the task
  // instead of being thrown at the call.
  co_return;
}

TEST(RunDetachedTest, LogsTheFailure) {
  test::LogCapture logs;
  runDetached(failing(), QStringLiteral("cleanup"));
  EXPECT_EQ(logs.count(LogLevel::Warning, QStringLiteral("cleanup: failed with detached boom")), 1);
}

TEST(ClockTest, SleepResumesWhenFakeTimeReachesTheDelay) {
  test::FakeClock clock;
  bool woke = false;
  auto sleeper = [](bool* flag) -> QCoro::Task<> {
    co_await Clock::instance().sleep(2s);
    *flag = true;
  };
  sleeper(&woke);
  clock.advance(1999ms);
  EXPECT_FALSE(woke);
  clock.advance(1ms);
  EXPECT_TRUE(woke);
}

TEST(ClockTest, RealTimerSleepsOnTheEventLoop) {
  const qint64 before = Clock::instance().monotonicMs();
  EXPECT_TRUE(test::runVoidTask(Clock::instance().sleep(20ms)));
  // One millisecond less than the sleep is tolerated.
  EXPECT_GE(Clock::instance().monotonicMs() - before, 19);
}

QCoro::Task<> sleepTimes(int times, int* woke) {
  for (int i = 0; i < times; ++i) {
    co_await Clock::instance().sleep(1h);
    ++*woke;
  }
}

// The quit: fake time never moves here, so only endSleeps can end the sleeps.
TEST(ClockTest, EndSleepsEndsTheWaitingAndTheLaterSleepsOnePassEach) {
  // Declared before the fake clock and so destroyed after it, also when ASSERT_TRUE leaves the
  // test early.
  struct Restore {
    ~Restore() { Clock::resetSleepsForTests(); }
  } restore;
  test::FakeClock clock;
  int once = 0;
  int thrice = 0;
  sleepTimes(1, &once);
  sleepTimes(3, &thrice);
  EXPECT_EQ(Clock::pendingSleeps(), 2u);
  Clock::endSleeps();
  // Queued, not inline: a loop that sleeps again does not recurse into itself.
  EXPECT_EQ(once, 0);
  // The second and third sleeps of the longer loop begin after endSleeps(), so they must end by
  // themselves as well.
  ASSERT_TRUE(test::waitUntil([&] { return once == 1 && thrice == 3; }));
  EXPECT_EQ(Clock::pendingSleeps(), 0u);
  EXPECT_EQ(clock.activeTimerCount(), 0u);
}

TEST(ClockTest, RepeatingFakeTimerFiresEachInterval) {
  test::FakeClock clock;
  int fired = 0;
  auto timer = Clock::instance().createTimer();
  timer->start(
      100ms, [&fired] { ++fired; }, true);
  // Due at 100, 200 and 300 ms, so three firings.
  clock.advance(350ms);
  EXPECT_EQ(fired, 3);
  timer.reset();
  clock.advance(1s);
  EXPECT_EQ(fired, 3);
}

}  // namespace
}  // namespace mervo::async_test
