// The polling monitor: for folders that deliver no change notifications (network shares, FTP).
// Every PollEverySeconds it lists the folder, compares the listing with the remembered one and
// posts the differences: new files as added (1), changed last-write times as modified (3),
// vanished files as removed (2), plus progress texts (1000) for the live log.
//
// A pass runs on the monitor's own worker thread so that a large tree or a slow server never
// holds the main thread; the worker posts the events itself, in listing order. The poll timer
// lives on the main thread and is switched on again when a pass has ended, so the interval runs
// from the end of one pass to the start of the next. Stop cancels a running pass, waits for the
// worker, and nothing is posted after it returns.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "watch/directorymonitor.h"

// One remembered file.
struct TFileEntry {
  explicit TFileEntry(std::int64_t lastWrite = 0) : lastWriteTime(lastWrite) {}
  // Last-write time in nanoseconds since the epoch (seconds precision where the source has no
  // finer one, as FTP listings).
  std::int64_t lastWriteTime;
  // Number of the last pass that saw the file: the "still present" mark without a sweep over
  // the whole list at the start of every pass.
  std::uint32_t seenInPass = 0;
};

class TPollWorker;

class TPollMonitor : public TDirectoryMonitor {
 public:
  // folder ends in "/". reportExisting: the first pass reports the files it finds as added;
  // otherwise it remembers them silently.
  TPollMonitor(QObject* target, const QByteArray& folder, const QString& fileTypes, const TFileFilter* filter,
               bool reportExisting, int pollEverySeconds);
  ~TPollMonitor() override;

  // Throws "There is already a directory being monitored." when started before. Starts the
  // first pass on the worker; the poll timer is switched on when it has ended.
  void Start() override;
  // Cancels a running pass, waits for the worker, switches the timer off and forgets the files.
  void Stop() override;
  // Answered at the end of the first pass that starts after the request.
  void requestBarrier(quint64 token) override;

  // The poll timer's tick: switches the timer off and starts a pass (not the first). Tests call
  // it directly and wait until passRunning() is false; by then every event of the pass has
  // been delivered to the target.
  void TimerCalled();
  bool passRunning() const { return FPassRunning; }
  const QTimer& pollTimer() const { return timer; }
  // Remembered files (main thread, while no pass runs).
  int rememberedCount() const { return int(fileList.size()); }

  // One pass, run on the calling thread (the worker; benchmarks call it directly).
  void scanFolderPrelim(const QByteArray& startFolder, bool firstPass);

 protected:
  // Lists one folder (and its subfolders when WatchSubFolders is on), reporting each file
  // through checkFile. False when the folder itself could not be listed.
  virtual bool scanFolder(const QByteArray& folder, bool firstPass);
  // Compares one listed file with the remembered list and posts what changed.
  void checkFile(const QByteArray& fullName, std::int64_t lastWriteTime, bool firstPass);
  // Posts a file event (codes 1-3) or a progress text (kProgressCode).
  void notify(int action, const QByteArray& fileName);
  void notify(int action, const QString& text);
  bool isCancelled() const { return cancelled.load(std::memory_order_relaxed); }
  // Stops and joins the worker; derived destructors call it before releasing what a pass uses.
  void stopWorker();

  QTimer timer;
  QHash<QByteArray, TFileEntry> fileList;
  // Set during a pass when the source failed in a way that says nothing about the files (a
  // broken connection, an I/O error): the pass then counts as failed, so nothing is reported
  // removed because of it.
  bool FPassFailed = false;
  std::atomic<bool> cancelled{false};
  QByteArray dir;
  bool handleExisting;

 private:
  friend class TPollWorker;
  void startPass(bool firstPass);
  void passFinished();
  bool scanLocalFolder(int parentFd, const QByteArray& folder, bool firstPass, bool isRoot);

  std::unique_ptr<TPollWorker> FWorker;
  std::vector<quint64> FBarriersNextPass;  // answered after the next pass that starts
  std::vector<quint64> FBarriersThisPass;  // answered when the running pass ends
  std::uint32_t FPassNumber = 0;
  bool FStarted = false;
  bool FStopped = false;
  bool FPassRunning = false;
};
