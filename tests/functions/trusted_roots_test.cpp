#include "functions/trusted_roots.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QThreadPool>

#include <atomic>
#include <thread>

namespace mervo::trusted_roots_test {
namespace {

// An update that runs only once the test lets it: a wait that does not wait for its end sees it
// unfinished.
struct GatedUpdate {
  std::atomic<int>* runs;
  std::atomic<bool>* finished;
  QSemaphore* started;
  QSemaphore* gate;
  void operator()() const {
    started->release();
    gate->tryAcquire(1, 30000);
    ++*runs;
    *finished = true;
  }
};

TEST(TrustedRootsTest, APreparedUpdateRunsOnceOnTheFirstWaitOrStart) {
  std::atomic<int> runs = 0;
  std::atomic<bool> finished = false;
  QSemaphore started;
  QSemaphore gate;
  // Opens the gate once the update is running, from outside the waiting thread.
  const auto opener = [&started, &gate] {
    return std::thread([&started, &gate] {
      if (started.tryAcquire(1, 30000)) gate.release();
    });
  };

  setTrustedRootsUpdate([&runs, &finished] {
    ++runs;
    finished = true;
  });
  // Had preparing started the update, the pool would have run it by the time it drains.
  ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
  EXPECT_EQ(runs, 0) << "preparing starts nothing";

  setTrustedRootsUpdate(GatedUpdate{&runs, &finished, &started, &gate});
  std::thread opening = opener();
  waitForTrustedRoots();
  EXPECT_TRUE(finished) << "the first wait starts the update and waits for its end";
  opening.join();
  waitForTrustedRoots();
  startTrustedRootsUpdate();
  EXPECT_EQ(runs, 1);

  // Started ahead of the wait (the timer after the start): the wait only waits.
  finished = false;
  setTrustedRootsUpdate(GatedUpdate{&runs, &finished, &started, &gate});
  startTrustedRootsUpdate();
  opening = opener();
  waitForTrustedRoots();
  EXPECT_TRUE(finished);
  EXPECT_EQ(runs, 2);
  opening.join();
}

}  // namespace
}  // namespace mervo::trusted_roots_test
