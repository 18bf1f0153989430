// The change-notification monitor: one folder line watched through inotify, with its subfolders
// when asked. prepare() puts the watches on the whole tree (on the session's start worker: a large
// tree takes a while); start() lets the worker thread read the kernel queue and report. A
// subfolder that cannot be read is skipped with a progress text naming it, for the live log.
#pragma once

#include <QByteArray>
#include <memory>

#include "watch/monitor.h"

class TFileFilter;
class TWorkerThread;

class TDirectoryMonitor final : public TMonitor {
 public:
  // filter: shared, owned by the session (null: every name); the sink receives the reports.
  TDirectoryMonitor(const QByteArray& folder, TActionsToWatch options, bool watchSubFolders,
                    const TFileFilter* filter, std::shared_ptr<TMonitorSink> sink);
  ~TDirectoryMonitor() override;

  // Throws TException "There is already a directory being monitored." when prepared before, "You
  // must set a directory to monitor." for an empty folder, or the reason the folder cannot be
  // watched (no inotify watches or instances left; missing, unreadable, not a folder).
  void prepare(const std::atomic<bool>& cancelled) override;
  void start() override;
  void stop() override;
  void requestBarrier(quint64 token) override;
  std::int64_t recoveryHorizonNs() override;

  const QByteArray& DirectoryToWatch() const { return FDirectoryToWatch; }
  TActionsToWatch Options() const { return FActionsToMonitor; }
  bool WatchSubFolders() const { return FWatchSubFolders; }
  TWorkerThread* WorkerThread() const { return FWorkerThread.get(); }

 private:
  QByteArray FDirectoryToWatch;
  TActionsToWatch FActionsToMonitor;
  bool FWatchSubFolders;
  const TFileFilter* Pcre;
  std::shared_ptr<TMonitorSink> FSink;
  std::unique_ptr<TWorkerThread> FWorkerThread;
};
