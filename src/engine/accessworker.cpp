#include "engine/accessworker.h"

#include <algorithm>

TAccessWorker::TAccessWorker(TDone done) : FDone(std::move(done)), FThread([this] { run(); }) {}

TAccessWorker::~TAccessWorker() {
  {
    std::lock_guard<std::mutex> hold(FLock);
    FQuit = true;
    FQueue.clear();
  }
  FWake.notify_one();
  FThread.join();
}

void TAccessWorker::submit(std::unique_ptr<TChunk> chunk) {
  {
    std::lock_guard<std::mutex> hold(FLock);
    FQueue.push_back(std::move(chunk));
  }
  FWake.notify_one();
}

void TAccessWorker::endJob(std::uint64_t job) {
  auto end = std::make_unique<TChunk>();
  end->Job = job;
  end->End = true;
  submit(std::move(end));
}

void TAccessWorker::cancelBefore(std::uint64_t job) {
  std::lock_guard<std::mutex> hold(FLock);
  FQueue.erase(
      std::remove_if(FQueue.begin(), FQueue.end(), [job](const auto& c) { return c->Job < job && !c->End; }),
      FQueue.end());
}

void TAccessWorker::run() {
  for (;;) {
    std::unique_ptr<TChunk> chunk;
    {
      std::unique_lock<std::mutex> hold(FLock);
      FWake.wait(hold, [this] { return FQuit || !FQueue.empty(); });
      if (FQuit) break;
      chunk = std::move(FQueue.front());
      FQueue.pop_front();
    }
    if (chunk->End) {
      if (chunk->Job == FJob) FTick.reset();
      continue;
    }
    if (!FTick || chunk->Job != FJob) {
      FTick.reset();  // the previous job's folder descriptors go first
      FTick = std::make_unique<TExclusiveAccessTick>(chunk->MayList, chunk->ExpectedTests);
      FJob = chunk->Job;
    }
    FTick->testMany(chunk->Tests.data(), chunk->Tests.size());
    FDone(std::move(chunk));
  }
  FTick.reset();
}
