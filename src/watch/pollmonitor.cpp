#include "watch/pollmonitor.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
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

namespace {
// Progress lines go to the sink in batches of at most this many, or of what a tenth of a second
// of a pass made (the first line after a quiet while at once).
constexpr size_t kLinesPerBatch = 256;
constexpr std::int64_t kLinesMaxWaitMs = 100;

QByteArray joined(const QByteArray& folder, QByteArrayView name) {
  QByteArray full;
  full.reserve(folder.size() + name.size());
  full.append(folder).append(name);
  return full;
}

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

std::uint32_t TPolledFolder::hashOf(const char* name, std::uint32_t size) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (std::uint32_t i = 0; i < size; ++i) h = (h ^ static_cast<unsigned char>(name[i])) * 16777619u;
  return h;
}

TPolledFile* TPolledFolder::find(const char* name, std::uint32_t size, std::uint32_t hash) {
  if (FSlots.empty()) return nullptr;
  const size_t mask = FSlots.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint32_t slot = FSlots[i];
    if (slot == 0) return nullptr;
    TPolledFile& f = FFiles[slot - 1];
    if (f.Hash == hash && f.NameSize == size && std::memcmp(FNames.data() + f.NameOffset, name, size) == 0)
      return &f;
  }
}

TPolledFile& TPolledFolder::add(const char* name, std::uint32_t size, std::uint32_t hash,
                                std::int64_t lastWrite) {
  TPolledFile f;
  f.LastWriteTime = lastWrite;
  f.NameOffset = std::uint32_t(FNames.size());
  f.NameSize = size;
  f.Hash = hash;
  FNames.append(name, size);
  FFiles.push_back(f);
  // At most three quarters of the table in use.
  if (FFiles.size() * 4 > FSlots.size() * 3) {
    rehash();
  } else {
    const size_t mask = FSlots.size() - 1;
    size_t i = hash & mask;
    while (FSlots[i] != 0) i = (i + 1) & mask;
    FSlots[i] = std::uint32_t(FFiles.size());
  }
  return FFiles.back();
}

void TPolledFolder::rehash() {
  size_t tableSize = 8;
  while (FFiles.size() * 4 > tableSize * 3) tableSize *= 2;
  FSlots.assign(tableSize, 0);
  const size_t mask = tableSize - 1;
  for (size_t n = 0; n < FFiles.size(); ++n) {
    size_t i = FFiles[n].Hash & mask;
    while (FSlots[i] != 0) i = (i + 1) & mask;
    FSlots[i] = std::uint32_t(n + 1);
  }
}

void TPolledFolder::clearMarks() {
  for (TPolledFile& f : FFiles) f.SeenInPass = 0;
  ListedInPass = 0;
  SeenThisPass = 0;
}

void TPolledFolder::squeeze() {
  FFiles.shrink_to_fit();
  FNames.shrink_to_fit();
}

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
  FFolders.clear();
  FFileCount = 0;
  FCurrentPath.clear();
  FCurrentFolder = nullptr;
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
    for (auto& [path, folder] : FFolders) folder.clearMarks();
    FPassNumber = 1;
  }
  FFailureSaid = false;
  FPartial = false;
  FAbsent = false;
  FCurrentPath.clear();
  FCurrentFolder = nullptr;
  const bool listed = FSource->list(FWatchSubFolders, Pcre, *this);
  flushRecords();
  flushLines();
  if (FCancelled) return;  // a cut-short pass proves nothing about the files it did not reach
  if (!listed) {
    if (FAbsent && FFileCount == 0) FBaseline = false;  // nothing exists yet
    if (!FFailureSaid)
      FSink->monitorProgress(displayName(FSource->folder()) +
                             QStringLiteral(" has disappeared - waiting for next poll"));
    return;
  }
  // The first pass that succeeds sets what exists, silently.
  const bool baseline = std::exchange(FBaseline, false);
  // A pass that did not look everywhere cannot tell what is gone.
  if (FPartial) return;
  // Only folders with a file the pass did not see are looked through.
  std::vector<QByteArray> removed;
  for (auto it = FFolders.begin(); it != FFolders.end();) {
    TPolledFolder& folder = it->second;
    const bool listedNow = folder.ListedInPass == FPassNumber;
    if (listedNow && folder.SeenThisPass == std::uint32_t(folder.count())) {
      if (baseline) folder.squeeze();
      ++it;
      continue;
    }
    const QByteArray& path = it->first;
    const int before = folder.count();
    // A folder that reported no file this pass has lost them all.
    folder.dropUnseen(FPassNumber, !listedNow, [&](QByteArrayView name) {
      if (!baseline) removed.push_back(joined(path, name));
    });
    FFileCount -= before - folder.count();
    if (folder.count() == 0)
      it = FFolders.erase(it);
    else
      ++it;
  }
  FCurrentPath.clear();
  FCurrentFolder = nullptr;
  if (baseline) return;
  std::sort(removed.begin(), removed.end());
  if (removed.empty()) return;
  std::vector<TFileRecord> records;
  records.reserve(removed.size());
  for (QByteArray& name : removed) records.push_back({std::move(name), daFileRemoved + 1});
  FSink->monitorEvents(std::move(records), nullptr);
}

void TPollMonitor::flushLines() {
  if (FLines.empty()) return;
  FSink->monitorProgressLines(std::exchange(FLines, {}));
  FLinesSinceMs = nowMs();
}

void TPollMonitor::flushRecords() {
  if (FRecords.empty()) return;
  flushLines();  // the lines waiting came before the reports
  FSink->monitorEvents(std::exchange(FRecords, {}), nullptr);
}

void TPollMonitor::addLine(QString text) {
  // A line after a quiet while (a slow server's folder) goes at once; lines that come fast wait
  // for the ones after them, at most a tenth of a second.
  const std::int64_t now = nowMs();
  FLines.push_back(std::move(text));
  if (FLines.size() == 1) {
    if (now - FLinesSinceMs < kLinesMaxWaitMs) return;
  } else if (FLines.size() < kLinesPerBatch && now - FLinesSinceMs < kLinesMaxWaitMs) {
    return;
  }
  flushLines();
}

void TPollMonitor::folderListed(const QByteArray& folder) {
  flushRecords();  // what came before the line comes first
  addLine(QStringLiteral("Polling ") + displayName(folder) + QStringLiteral(" for ") + wildcards);
}

void TPollMonitor::warning(const QString& text) {
  flushRecords();  // what came before the line comes first
  logWarning(text);
  addLine(text);
}

void TPollMonitor::listingFailed(const QString& text) {
  FFailureSaid = true;
  warning(text);
}

TPolledFolder& TPollMonitor::folderOf(const QByteArray& folder) {
  if (FCurrentFolder && FCurrentPath == folder) return *FCurrentFolder;
  auto it = FFolders.find(folder);
  if (it == FFolders.end()) it = FFolders.emplace(folder, TPolledFolder()).first;
  FCurrentPath = it->first;
  FCurrentFolder = &it->second;
  if (FCurrentFolder->ListedInPass != FPassNumber) {
    FCurrentFolder->ListedInPass = FPassNumber;
    FCurrentFolder->SeenThisPass = 0;
  }
  return *FCurrentFolder;
}

void TPollMonitor::file(const QByteArray& folderName, const char* name, qsizetype nameSize,
                        std::int64_t lastWriteTime) {
  TPolledFolder& folder = folderOf(folderName);
  const auto size = std::uint32_t(nameSize);
  const std::uint32_t hash = TPolledFolder::hashOf(name, size);
  if (TPolledFile* f = folder.find(name, size, hash)) {
    if (f->SeenInPass != FPassNumber) ++folder.SeenThisPass;  // a name listed twice counts once
    f->SeenInPass = FPassNumber;
    if (f->LastWriteTime != lastWriteTime) {
      f->LastWriteTime = lastWriteTime;
      if (!FBaseline)
        FRecords.push_back({joined(folderName, QByteArrayView(name, nameSize)), daFileModified + 1});
    }
    return;
  }
  folder.add(name, size, hash, lastWriteTime).SeenInPass = FPassNumber;
  ++folder.SeenThisPass;
  ++FFileCount;
  if (!FBaseline || handleExisting)
    FRecords.push_back({joined(folderName, QByteArrayView(name, nameSize)), daFileAdded + 1});
}
