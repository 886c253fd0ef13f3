#include "functions/trusted_roots.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>

namespace mervo::trusted_roots_test {
namespace {

TEST(TrustedRootsTest, APreparedUpdateRunsOnceOnTheFirstWaitOrStart) {
  std::atomic<int> runs = 0;
  std::atomic<bool> finished = false;
  setTrustedRootsUpdate([&] {
    QThread::msleep(50);
    ++runs;
    finished = true;
  });
  QThread::msleep(20);
  EXPECT_EQ(runs, 0) << "preparing starts nothing";
  waitForTrustedRoots();
  EXPECT_TRUE(finished) << "the first wait starts the update and waits for its end";
  waitForTrustedRoots();
  startTrustedRootsUpdate();
  EXPECT_EQ(runs, 1);

  // Started ahead of the wait (the timer after the start): the wait only waits.
  finished = false;
  setTrustedRootsUpdate([&] {
    QThread::msleep(50);
    ++runs;
    finished = true;
  });
  startTrustedRootsUpdate();
  waitForTrustedRoots();
  EXPECT_TRUE(finished);
  EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace mervo::trusted_roots_test
