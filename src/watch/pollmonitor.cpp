#include "watch/pollmonitor.h"

#include <QCoreApplication>
#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/exception.h"
#include "base/filename.h"
#include "logging/logger.h"
#include "watch/filefilter.h"
#include "watch/monitor.h"

// The monitor's worker: waits for a pass request, runs the pass, tells the main thread.
class TPollWorker final {
 public:
  explicit TPollWorker(TPollMonitor* monitor) : FMonitor(monitor), FThread([this] { run(); }) {}
  ~TPollWorker() {
    {
      std::lock_guard lock(FMutex);
      FQuit = true;
    }
    FWake.notify_one();
    FThread.join();
  }
  TPollWorker(const TPollWorker&) = delete;
  TPollWorker& operator=(const TPollWorker&) = delete;

  void request(bool firstPass) {
    {
      std::lock_guard lock(FMutex);
      FRequested = true;
      FFirstPass = firstPass;
    }
    FWake.notify_one();
  }

 private:
  void run() {
    for (;;) {
      bool firstPass;
      {
        std::unique_lock lock(FMutex);
        FWake.wait(lock, [this] { return FQuit || FRequested; });
        if (FQuit) return;
        FRequested = false;
        firstPass = FFirstPass;
      }
      try {
        FMonitor->scanFolderPrelim();
        if (firstPass && FMonitor->handleExisting && !FMonitor->cancelled())
          FMonitor->FSink->monitorProgress(QStringLiteral("Done."));
      } catch (const std::exception& e) {
        logError(QStringLiteral("Error while polling %1: %2")
                     .arg(displayName(FMonitor->FSource->folder()), exceptionMessage(e)));
      }
      // Queued behind every event the pass posted; dropped if the monitor is gone by then.
      TPollMonitor* monitor = FMonitor;
      monitor->FPassDone.post([monitor] { monitor->passFinished(); });
    }
  }

  TPollMonitor* FMonitor;
  std::mutex FMutex;
  std::condition_variable FWake;
  bool FQuit = false;
  bool FRequested = false;
  bool FFirstPass = false;
  std::thread FThread;  // last: starts once the members above exist
};

TPollMonitor::TPollMonitor(std::unique_ptr<TListingSource> source, const QString& fileTypes,
                           const TFileFilter* filter, bool reportExisting, int pollEverySeconds,
                           bool watchSubFolders, std::shared_ptr<TMonitorSink> sink)
    : FSource(std::move(source)),
      wildcards(fileTypes.isEmpty() ? QStringLiteral("*.*") : fileTypes),
      Pcre(filter),
      handleExisting(reportExisting),
      FWatchSubFolders(watchSubFolders),
      FSink(std::move(sink)),
      // The setting allows up to 2^31-1 seconds; a timer counts milliseconds in an int.
      FIntervalMs(int(
          std::min<qint64>(std::max<qint64>(1, pollEverySeconds) * 1000, std::numeric_limits<int>::max()))) {}

TPollMonitor::~TPollMonitor() { stop(); }

void TPollMonitor::prepare(const std::atomic<bool>& cancelled) { FSource->connect(cancelled); }

void TPollMonitor::start() {
  if (FStarted) throw TException(QStringLiteral("There is already a directory being monitored."));
  FStarted = true;
  FCancelled = false;
  // Made here, on the main thread: a monitor that was never started holds no object of Qt's and
  // may be freed on any thread.
  FTimer = std::make_unique<QTimer>();
  FTimer->setSingleShot(true);
  FTimer->setTimerType(Qt::PreciseTimer);  // whole seconds: a coarse timer fires up to 5 % early
  FTimer->setInterval(FIntervalMs);
  QObject::connect(FTimer.get(), &QTimer::timeout, FTimer.get(), [this] { TimerCalled(); });
  FWorker = std::make_unique<TPollWorker>(this);
  if (handleExisting) FSink->monitorProgress(QStringLiteral("Checking for existing files..."));
  startPass(true);
}

void TPollMonitor::stopWorker() {
  FCancelled = true;
  FWorker.reset();  // joins; a pass in progress ends at its next cancellation check
  FTimer.reset();   // and its queued end with it
}

void TPollMonitor::stop() {
  if (FStopped) return;
  FStopped = true;
  stopWorker();
  fileList.clear();
  fileList.squeeze();
  FPassRunning = false;
}

void TPollMonitor::TimerCalled() {
  if (FTimer) FTimer->stop();
  if (!FWorker || FCancelled || FPassRunning) return;
  startPass(false);
}

void TPollMonitor::startPass(bool firstPass) {
  FPassRunning = true;
  FBarriersThisPass.insert(FBarriersThisPass.end(), FBarriersNextPass.begin(), FBarriersNextPass.end());
  FBarriersNextPass.clear();
  FWorker->request(firstPass);
}

void TPollMonitor::passFinished() {
  FPassRunning = false;
  // Queued behind every report of the pass, so the barriers follow them.
  for (const quint64 token : FBarriersThisPass) FSink->monitorBarrier(token);
  FBarriersThisPass.clear();
  if (!FCancelled) FTimer->start();
}

void TPollMonitor::requestBarrier(quint64 token) {
  if (!FWorker || FCancelled) {
    FSink->monitorBarrier(token);
    return;
  }
  // A pass running now may have listed the folder before the change: the next one decides.
  FBarriersNextPass.push_back(token);
}

void TPollMonitor::scanFolderPrelim() {
  ++FPassNumber;
  if (FPassNumber == 0) {  // wrapped: restart the numbering so no stale mark matches
    for (TFileEntry& e : fileList) e.seenInPass = 0;
    FPassNumber = 1;
  }
  FFailureSaid = false;
  FPartial = false;
  FAbsent = false;
  const bool listed = FSource->list(FWatchSubFolders, Pcre, *this);
  flushRecords();
  if (FCancelled) return;  // a cut-short pass proves nothing about the files it did not reach
  if (!listed) {
    if (FAbsent && fileList.isEmpty()) FBaseline = false;  // nothing exists yet
    if (!FFailureSaid)
      FSink->monitorProgress(displayName(FSource->folder()) +
                             QStringLiteral(" has disappeared - waiting for next poll"));
    return;
  }
  // The first pass that succeeds sets what exists, silently.
  const bool baseline = std::exchange(FBaseline, false);
  // A pass that did not look everywhere cannot tell what is gone.
  if (FPartial) return;
  std::vector<QByteArray> removed;
  for (auto it = fileList.begin(); it != fileList.end();) {
    if (it->seenInPass != FPassNumber) {
      removed.push_back(it.key());
      it = fileList.erase(it);
    } else {
      ++it;
    }
  }
  if (baseline) return;
  std::sort(removed.begin(), removed.end());
  if (removed.empty()) return;
  std::vector<TFileRecord> records;
  records.reserve(removed.size());
  for (QByteArray& name : removed) records.push_back({std::move(name), daFileRemoved + 1});
  FSink->monitorEvents(std::move(records), nullptr);
}

void TPollMonitor::flushRecords() {
  if (!FRecords.empty()) FSink->monitorEvents(std::exchange(FRecords, {}), nullptr);
}

void TPollMonitor::folderListed(const QByteArray& folder) {
  flushRecords();  // what came before the line comes first
  FSink->monitorProgress(QStringLiteral("Polling ") + displayName(folder) + QStringLiteral(" for ") +
                         wildcards);
}

void TPollMonitor::warning(const QString& text) {
  flushRecords();  // what came before the line comes first
  logWarning(text);
  FSink->monitorProgress(text);
}

void TPollMonitor::listingFailed(const QString& text) {
  FFailureSaid = true;
  warning(text);
}

void TPollMonitor::file(const QByteArray& fullName, std::int64_t lastWriteTime) {
  auto it = fileList.find(fullName);
  if (it != fileList.end()) {
    it->seenInPass = FPassNumber;
    if (it->lastWriteTime != lastWriteTime) {
      it->lastWriteTime = lastWriteTime;
      if (!FBaseline) FRecords.push_back({fullName, daFileModified + 1});
    }
    return;
  }
  TFileEntry entry(lastWriteTime);
  entry.seenInPass = FPassNumber;
  // A key of its own with exactly the name's size: the caller reuses its buffer.
  fileList.insert(QByteArray(fullName.constData(), fullName.size()), entry);
  if (!FBaseline || handleExisting) FRecords.push_back({fullName, daFileAdded + 1});
}
