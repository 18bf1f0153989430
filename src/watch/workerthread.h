// The worker of a change-notification monitor: one inotify instance with a watch per folder of
// the subtree, read by one thread that blocks in poll() on it and on two eventfds (stop, barrier
// requests). prepare() puts the watches on the whole tree (it may take long for a large tree, and
// can be cancelled); run() starts the reading thread; the destructor wakes it, joins it and closes
// the descriptors. The worker keeps its own map of watches to relative folder names, so renamed
// folders are reported under their new names and folders moved out of the tree are no longer
// watched. Reports go to the sink from the worker's thread (and, for a subfolder that cannot be
// watched, from prepare's), one call per read of the queue.
//
// After each read the worker waits a few milliseconds before it looks at the queue again (a lone
// event is read at once): during a burst every read then brings hundreds of events, and the
// worker and the engine wake a few hundred times a second instead of once or twice per file.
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
#include "watch/monitor.h"
#include "watch/mounttable.h"

class TFileFilter;
class TModificationGate;

class TWorkerThread final {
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
  ~TWorkerThread();
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;

  // False when the folder could not be watched or the thread body has ended.
  bool isRunning() const { return FRunning.load(); }
  // Whether accesses are reported (asked for, and the file system records every access).
  bool reportsAccesses() const { return FReportAccess; }
  // Any thread: posts a TBarrierEvent with the token once the kernel queue has been read to its
  // end and every event in it posted (a move waiting for its other half is settled first).
  void requestBarrier(quint64 token);
  // The gate of waiting code-3 events (tests look at it).
  const std::shared_ptr<TModificationGate>& gate() const { return FGate; }

 private:
  struct TRawEvent {
    int wd;
    quint32 mask;
    quint32 cookie;
    QByteArray name;
    quint64 read = 0;  // which read() brought it
  };
  enum class TWalk { Initial, Created, MovedIn, Rewalk };

  class TWatchVisitor;
  void setUp();
  void closeDescriptors();
  void Execute();
  void drain();
  void dispatch(TRawEvent&& e);
  void handle(const TRawEvent& e);
  void handleRename(const TRawEvent& from, const TRawEvent& to);
  void movedOut(const TRawEvent& from);
  void resolvePendingMoves();
  void replayHeld();
  void overflow();
  void lostConnection(quint32 mask);

  void watchTree(const QByteArray& rel, TWalk mode);
  // True when the folder surely holds no folders: its link count says so on a file system known
  // to keep that count.
  bool hasNoSubfolders(int fd);
  int addWatch(const QByteArray& rel, TWalk mode, int fd);
  // The folder of a walk's path ("/root/a/b/"), relative to the root ("a/b"; "" the root).
  QByteArray relativeOf(const QByteArray& path) const;
  void forgetWatch(int wd);
  void removeSubtree(const QByteArray& rel);
  void renameSubtree(const QByteArray& oldRel, const QByteArray& newRel);

  QByteArray absolutePath(const QByteArray& rel) const;
  static QByteArray join(const QByteArray& rel, const QByteArray& name);
  void report(int code, const QByteArray& rel, const QByteArray& name, qint8 isFolder = -1);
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

  QHash<int, QByteArray> FPaths;                  // watch -> folder relative to the root ("" the root)
  QHash<QByteArray, int> FWatches;                // and back
  TMountTable FMounts;                            // read when the watches are set up
  const std::atomic<bool>* FCancelled = nullptr;  // prepare's cancellation
  QHash<int, QSet<QByteArray>> FListed;           // names a listing reported before their own event came
  QSet<int> FVisited;                             // watches met by a re-walk
  QHash<std::uint64_t, bool> FCountsSubfolders;   // device -> link counts count subfolders
  std::vector<TRawEvent> FPendingFrom;            // moves out of a name, waiting for their other half
  std::vector<TRawEvent> FHeld;                   // events that came after a pending move
  int FRootWatch = -1;
  bool FLost = false;
  bool FFullDebug = false;
  quint64 FReads = 0;

  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FRunning{false};
  std::thread FThread;
};
