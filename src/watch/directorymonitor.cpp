/*
 * Holds at most one TWorkerThread for a folder. prepare() creates the worker and sets it up,
 * start() runs it, and stop() and the destructor destroy it. Barrier requests and the recovery
 * horizon go to the worker when there is one, otherwise to fallbacks.
 */
#include "watch/directorymonitor.h"

#include "base/exception.h"
#include "base/filename.h"
#include "logging/logger.h"
#include "watch/workerthread.h"

TDirectoryMonitor::TDirectoryMonitor(const QByteArray& folder, TActionsToWatch options, bool watchSubFolders,
                                     const TFileFilter* filter, std::shared_ptr<TMonitorSink> sink)
    : FDirectoryToWatch(folder),
      FActionsToMonitor(options),
      FWatchSubFolders(watchSubFolders),
      Pcre(filter),
      FSink(std::move(sink)) {}

TDirectoryMonitor::~TDirectoryMonitor() {
  logDebug(QStringLiteral("Destroying directory monitor"));
  stop();
  logDebug(QStringLiteral("  destroyed directory monitor"));
}

void TDirectoryMonitor::prepare(const std::atomic<bool>& cancelled) {
  if (FWorkerThread) throw TException(QStringLiteral("There is already a directory being monitored."));
  if (FDirectoryToWatch.isEmpty()) throw TException(QStringLiteral("You must set a directory to monitor."));
  // The worker is stored only after its own prepare succeeds. If that throws, the unique_ptr frees
  // it and FWorkerThread stays null, so a later prepare is not refused as "already monitored".
  auto worker = std::make_unique<TWorkerThread>(withTrailingSlash(FDirectoryToWatch), FActionsToMonitor,
                                                FSink, FWatchSubFolders, Pcre);
  worker->prepare(cancelled);
  FWorkerThread = std::move(worker);
}

void TDirectoryMonitor::start() {
  if (FWorkerThread) FWorkerThread->run();
}

void TDirectoryMonitor::stop() {
  logDebug(QStringLiteral("stopping monitor..."));
  if (FWorkerThread) {
    logDebug(QStringLiteral("  destroying workerthread"));
    // Stopping means destroying the worker; a second call does nothing.
    FWorkerThread.reset();
    logDebug(QStringLiteral("  Stopped"));
  }
}

void TDirectoryMonitor::requestBarrier(quint64 token) {
  // Without a running worker, the barrier is answered at once with the same token, so whoever
  // waits for it still receives it.
  if (FWorkerThread && FWorkerThread->isRunning())
    FWorkerThread->requestBarrier(token);
  else
    FSink->monitorBarrier(token);
}

std::int64_t TDirectoryMonitor::recoveryHorizonNs() {
  // Without a worker, the base class value applies.
  return FWorkerThread ? FWorkerThread->recoveryHorizonNs() : TMonitor::recoveryHorizonNs();
}
