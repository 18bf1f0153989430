// The hand-over from worker threads to the main thread: calls run there, in the order each thread
// posted them; once it is detached nothing runs, and what the calls hold is freed.
#include "base/handover.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "testenv.h"

TEST(HandOver, CallsFromWorkersRunOnTheMainThreadInTheOrderEachPosted) {
  THandOver handOver;
  constexpr int kThreads = 3, kCalls = 200;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> offMain{0};
  QThread* const main = QThread::currentThread();
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i)
        handOver.post([&, t, i] {
          if (QThread::currentThread() != main) ++offMain;
          seen[size_t(t)].push_back(i);
        });
    });
  for (std::thread& w : workers) w.join();
  ASSERT_TRUE(testenv::waitFor([&] {
    for (const auto& s : seen)
      if (s.size() != size_t(kCalls)) return false;
    return true;
  }));
  EXPECT_EQ(offMain.load(), 0);
  for (const auto& s : seen)
    for (int i = 0; i < kCalls; ++i) ASSERT_EQ(s[size_t(i)], i);
}

TEST(HandOver, NothingRunsOnceDetachedAndWhatTheCallsHoldIsFreed) {
  auto held = std::make_shared<int>(0);
  bool ran = false;
  {
    THandOver handOver;
    std::thread([&] { handOver.post([&ran, held] { ran = true; }); }).join();  // on its way
    handOver.detach();
    handOver.post([&ran, held] { ran = true; });  // after
  }
  QCoreApplication::sendPostedEvents();  // whatever were still queued would run now
  EXPECT_FALSE(ran);
  EXPECT_EQ(held.use_count(), 1);
}
