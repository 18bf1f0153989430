// The thread that makes the exclusive-access tests of a large batch, so a burst of thousands of
// files never holds the main thread. It lives as long as the engine: a burst's tests cost no
// thread of their own, and the time they take stays with the process's threads.
//
// The engine hands it the tests in chunks (copies of the names with what the previous test saw)
// and gets each chunk back, tested, through a callback on the worker's thread. The tests of one job
// share one TExclusiveAccessTick, so the folder of a burst is listed once for the whole job.
#pragma once

#include <QByteArray>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/exclusiveaccess.h"
#include "engine/pendingfiles.h"

class TAccessWorker final {
 public:
  struct TChunk {
    std::uint64_t Job = 0;  // chunks of one job share their tick
    bool MayList = true;
    int ExpectedTests = 0;                           // of the whole job
    bool End = false;                                // no test: the job is over, its tick goes
    std::vector<TExclusiveAccessTick::TItem> Tests;  // the names, with what the previous test saw
    std::vector<TPendingFiles::Ref> Refs;            // the entries they stand for
  };
  // Called on the worker's thread with each chunk once its tests are made.
  using TDone = std::function<void(std::unique_ptr<TChunk>)>;

  explicit TAccessWorker(TDone done);
  // Waits for the chunk under test; chunks not begun are dropped.
  ~TAccessWorker();
  TAccessWorker(const TAccessWorker&) = delete;
  TAccessWorker& operator=(const TAccessWorker&) = delete;

  void submit(std::unique_ptr<TChunk> chunk);
  // The job has no more chunks: its tick (and the folder descriptors it keeps) goes.
  void endJob(std::uint64_t job);
  // Drops the chunks of jobs before this one that have not begun.
  void cancelBefore(std::uint64_t job);

 private:
  void run();

  TDone FDone;
  std::mutex FLock;
  std::condition_variable FWake;
  std::deque<std::unique_ptr<TChunk>> FQueue;
  bool FQuit = false;
  std::uint64_t FJob = 0;  // worker thread: the job its tick belongs to
  std::unique_ptr<TExclusiveAccessTick> FTick;
  std::thread FThread;  // last: starts once the members above exist
};
