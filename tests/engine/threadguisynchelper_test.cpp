// Calls from worker threads run on the main thread through a real event loop; waiting calls block
// their worker until the main thread has run or dropped them.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/exception.h"
#include "engine/guisynchronizablethread.h"
#include "engine/threadguisynchelper.h"
#include "testenv.h"

namespace {
TThreadGUISyncHelper* helper() { return TGUISynchronizableThread::Helper(); }

// Waits without running the event loop, so queued calls stay queued.
bool waitQueued(int count) {
  for (int i = 0; i < 500; ++i) {
    if (helper()->pendingCount() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A worker whose body is a function; it ends its own thread in the destructor.
class TTestThread final : public TGUISynchronizableThread {
 public:
  explicit TTestThread(std::function<void(TTestThread&)> body) : FBody(std::move(body)) {}
  ~TTestThread() override {
    Terminate();
    WaitFor();
    Join();
  }
  void sync(const TThreadMethod& m) { SyncMethod(m); }

 protected:
  void Execute() override { FBody(*this); }

 private:
  std::function<void(TTestThread&)> FBody;
};

bool onMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }
}  // namespace

TEST(ThreadGUISyncHelper, WaitingCallOnTheMainThreadRunsAtOnce) {
  bool ran = false;
  helper()->Synchronize(
      nullptr, [&] { ran = true; }, true);
  EXPECT_TRUE(ran);
  EXPECT_EQ(helper()->pendingCount(), 0);
}

TEST(ThreadGUISyncHelper, NonWaitingCallsRunOnTheMainThreadInOrder) {
  QStringList order;
  bool allOnMain = true;
  std::thread worker([&] {
    for (const char* text : {"first", "second", "third"})
      helper()->Synchronize(
          [&](const QString& s) {
            allOnMain = allOnMain && onMainThread();
            order << s;
          },
          QString::fromLatin1(text), false);
  });
  worker.join();
  ASSERT_TRUE(testenv::waitFor([&] { return order.size() == 3; }));
  EXPECT_EQ(order, QStringList({"first", "second", "third"}));
  EXPECT_TRUE(allOnMain);
}

TEST(ThreadGUISyncHelper, EveryKindPassesItsSenderAndData) {
  int target = 0;
  int sender = 0;
  QStringList seen;
  std::thread worker([&] {
    helper()->Synchronize(
        &target, [&] { seen << "method"; }, true);
    helper()->Synchronize(&target, TNotifyEvent([&](void* s) { seen << (s == &sender ? "notify" : "bad"); }),
                          &sender, true);
    helper()->Synchronize(
        &target, TEventString([&](void* s, const QString& d) { seen << (s == &sender ? d : "bad"); }),
        &sender, QStringLiteral("event"), true);
    helper()->Synchronize([&](const QString& d) { seen << d; }, QStringLiteral("proc"), true);
  });
  ASSERT_TRUE(testenv::waitFor([&] { return seen.size() == 4; }));
  worker.join();
  EXPECT_EQ(seen, QStringList({"method", "notify", "event", "proc"}));
}

TEST(ThreadGUISyncHelper, TerminatingAThreadDropsItsQueuedCall) {
  std::atomic<bool> ran{false};
  TTestThread thread([&](TTestThread& self) {
    TGUISynchronizableThread::Helper()->Synchronize(
        &self, [&] { ran = true; }, false);
  });
  thread.Start();
  ASSERT_TRUE(thread.WaitFor(5000));
  ASSERT_EQ(helper()->pendingCount(), 1);
  thread.Terminate();
  EXPECT_EQ(helper()->pendingCount(), 0);
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

TEST(ThreadGUISyncHelper, WorkerBlockedInAWaitingCallIsReleasedWhenItsCallIsCleared) {
  std::atomic<bool> ran{false};
  std::atomic<bool> returned{false};
  TTestThread thread([&](TTestThread& self) {
    self.sync([&] { ran = true; });
    returned = true;
  });
  thread.Start();
  ASSERT_TRUE(waitQueued(1));
  EXPECT_FALSE(returned);
  thread.Terminate();
  // The worker goes on at once, even while the main thread is not processing events.
  EXPECT_TRUE(thread.WaitFor(5000));
  EXPECT_TRUE(returned);
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

TEST(ThreadGUISyncHelper, WaitingProcCallOfATerminatedThreadStillRuns) {
  std::atomic<bool> returned{false};
  QString got;
  TTestThread thread([&](TTestThread&) {
    TGUISynchronizableThread::Helper()->Synchronize([&](const QString& d) { got = d; },
                                                    QStringLiteral("kept"), true);
    returned = true;
  });
  thread.Start();
  ASSERT_TRUE(waitQueued(1));
  thread.Terminate();
  EXPECT_FALSE(returned);
  ASSERT_TRUE(testenv::waitFor([&] { return returned.load(); }));
  EXPECT_EQ(got, QStringLiteral("kept"));
}

TEST(ThreadGUISyncHelper, FailingCallReleasesItsWorkerAndLeavesTheQueue) {
  std::atomic<bool> returned{false};
  bool later = false;
  std::thread worker([&] {
    helper()->Synchronize(
        nullptr, [] { throw TException(QStringLiteral("boom")); }, true);
    returned = true;
    helper()->Synchronize(
        nullptr, [&] { later = true; }, true);
  });
  ASSERT_TRUE(testenv::waitFor([&] { return later; }));
  worker.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(helper()->pendingCount(), 0);
}

TEST(ThreadGUISyncHelper, HelperMadeOffTheMainThreadFails) {
  QString error;
  std::thread worker([&] {
    try {
      TThreadGUISyncHelper second;
    } catch (const TException& e) {
      error = e.message();
    }
  });
  worker.join();
  EXPECT_EQ(error,
            QStringLiteral("PROGRAMMING ERROR: this call only makes sense when created from main thread."));
}

TEST(ThreadGUISyncHelper, UnknownKindFailsWithItsName) {
  TSyncData data(TSyncType(7), TProcString(), QString());
  try {
    data.Execute();
    FAIL() << "no error";
  } catch (const TException& e) {
    EXPECT_EQ(e.message(), QStringLiteral("PROGRAMMING ERROR: sync type 7 not implemented."));
  }
}
