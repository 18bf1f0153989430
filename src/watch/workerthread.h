// The worker of a change-notification monitor: one inotify instance with a watch per folder of
// the subtree, read by one thread that blocks in poll() on it and on two eventfds (stop, barrier
// requests). prepare() puts the watches on the whole tree (it may take long for a large tree, and
// can be cancelled); run() starts the reading thread; the destructor wakes it, joins it and closes
// the descriptors. What the raw events mean is TInotifyEvents' part (its table of watches keeps
// renamed folders under their new names and forgets folders moved out of the tree); the worker
// does what it says and filters, gates and posts the records. Reports go to the sink from the
// worker's thread (and, for a subfolder that cannot be watched, from prepare's), one call per read
// of the queue.
//
// After each read the worker waits a few milliseconds before it looks at the queue again (a lone
// event is read at once): during a burst every read then brings hundreds of events, and the
// worker and the engine wake a few hundred times a second instead of once or twice per file.
//
// When the kernel's queue overflows (the program was stopped, or its reader held up), the events
// it dropped are recovered: the worker walks the tree again, adds the watches that are missing,
// and reports every file whose change time is at or after the last moment the queue was known to
// be empty (less a margin of 2 s), with its change time, through monitorRecovered. The engine
// takes in those it does not already have. Names the walk reports
// are not reported again by a creation event that still waits in the queue.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/unixfd.h"
#include "watch/inotifyevents.h"
#include "watch/monitor.h"
#include "watch/mounttable.h"

class TFileFilter;
class TModificationGate;

class TWorkerThread final : private TInotifyEvents::TTarget {
 public:
  // folder ends with "/".
  TWorkerThread(const QByteArray& folder, TActionsToWatch actionsToWatch, std::shared_ptr<TMonitorSink> sink,
                bool watchSubFolders, const TFileFilter* filter);
  // Sets the watches up. Throws TException when the system's inotify limits are reached or the
  // folder cannot be watched at all (then also logging "Error in TWorkerThread.Execute. Message =
  // %s").
  void prepare(const std::atomic<bool>& cancelled);
  // Starts the reading thread (once, after prepare).
  void run();
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;
  ~TWorkerThread() override;

  // False when the folder could not be watched or the thread body has ended.
  bool isRunning() const { return FRunning.load(); }
  // Whether accesses are reported (asked for, and the file system records every access).
  bool reportsAccesses() const { return FReportAccess; }
  // Any thread: posts a TBarrierEvent with the token once the kernel queue has been read to its
  // end and every event in it posted (a move waiting for its other half is settled first).
  void requestBarrier(quint64 token);
  // The gate of waiting code-3 events (tests look at it).
  const std::shared_ptr<TModificationGate>& gate() const { return FGate; }
  // Any thread: the earliest change time (ns since the epoch) a walk after a later overflow
  // could report. A queue found empty now moves it on to now (less the margin).
  std::int64_t recoveryHorizonNs();

 private:
  enum class TWalk { Initial, Created, MovedIn, Rewalk };

  // TInotifyEvents::TTarget
  void report(int code, const QByteArray& rel, const QByteArray& name, qint8 isFolder) override;
  void folderArrived(const QByteArray& rel, bool created) override;
  void unwatch(int wd) override;
  void overflow() override;
  void lost(quint32 mask) override;

  class TWatchVisitor;
  void setUp();
  void closeDescriptors();
  void Execute();
  void drain();

  void watchTree(const QByteArray& rel, TWalk mode);
  // The walk after an overflow met a name (in the folder rel) changed at these times: reported
  // when it changed at or after the time the walk looks back to.
  struct TChange;
  // The times of a name in a folder (or of the folder itself with AT_EMPTY_PATH and ""); false
  // when it is gone.
  static bool changeOf(int dirFd, const char* name, int flags, TChange& change);
  void recover(const QByteArray& rel, const QByteArray& name, const TChange& change);
  // The queue was empty at this moment (or later): nothing queued after it can be older.
  void raiseQuiet(std::int64_t ns);
  // True when the folder surely holds no folders: its link count says so on a file system known
  // to keep that count.
  bool hasNoSubfolders(int fd);
  int addWatch(const QByteArray& rel, TWalk mode, int fd);
  // The folder of a walk's path ("/root/a/b/"), relative to the root ("a/b"; "" the root).
  QByteArray relativeOf(const QByteArray& path) const;

  QByteArray absolutePath(const QByteArray& rel) const;
  // False when the name fails the filter or an earlier modification of it still waits.
  bool record(int code, const QByteArray& rel, const QByteArray& name, qint8 isFolder = -1,
              std::int64_t changeNs = -1);
  void flush();
  void postProgress(const QString& text);
  void warnSkipped(const QByteArray& rel, int error);
  void takeBarrierRequests();
  void answerBarriers();

  const QByteArray FFolder;  // with trailing "/"
  const TActionsToWatch FActionsToWatch;
  const std::shared_ptr<TMonitorSink> FSink;
  const bool FWatchSubFolders;
  const TFileFilter* const Pcre;
  bool FReportAccess = false;
  quint32 FNotifyMask = 0;

  TFd FInotify;
  TFd FStop;
  TFd FWake;                        // barrier requests
  std::mutex FBarrierLock;          // guards FRequested
  std::vector<quint64> FRequested;  // barriers asked for, not yet taken by the worker
  std::vector<quint64> FBarriers;   // taken: answered once the queue is read and no move waits
  std::vector<char> FBuffer;
  std::vector<TFileRecord> FBatch;  // records not posted yet
  std::shared_ptr<TModificationGate> FGate;

  TInotifyEvents FEvents;                         // the table of watches, the meaning of events
  TMountTable FMounts;                            // read when the watches are set up
  const std::atomic<bool>* FCancelled = nullptr;  // prepare's cancellation
  QSet<int> FVisited;                             // watches met by a re-walk
  QHash<std::uint64_t, bool> FCountsSubfolders;   // device -> link counts count subfolders
  bool FFullDebug = false;
  quint64 FReads = 0;
  // The last moment the queue was known to be empty (CLOCK_REALTIME, ns): raised by the worker
  // when a read finds nothing and by recoveryHorizonNs().
  std::atomic<std::int64_t> FQuietNs{0};
  std::int64_t FReadQuietNs = 0;   // FQuietNs as it was before the read being handled
  std::int64_t FDrainStartNs = 0;  // when the worker began to read the queue this time
  std::int64_t FRecoverSince = 0;  // the walk after an overflow reports changes from here on
  std::int64_t FListSince = 0;     // names changed from here on may still have a creation event
  bool FRecovering = false;        // records go to monitorRecovered

  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FRunning{false};
  std::thread FThread;
};
