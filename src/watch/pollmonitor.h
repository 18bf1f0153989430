// The polling monitor: for folders that deliver no change notifications (network shares, FTP).
// Every PollEverySeconds it lists its source, compares the listing with the remembered one and
// reports the differences: new files as added (1), changed last-write times as modified (3),
// vanished files as removed (2), plus progress texts for the live log. The listing comes from a
// source: a local folder (TLocalListing) or an FTP server (TFtpListing).
//
// What exists when watching starts is what the first pass that succeeds finds: until one has
// succeeded (a pass that fails, a server that answers its first listing with an error) the files
// found are remembered silently (or reported as added with reportExisting) and nothing is
// reported changed or removed. A folder that is not there, as the server says for certain, holds
// nothing: what arrives once it is made is news.
//
// A pass runs on the monitor's own worker thread so that a large tree or a slow server never
// holds the main thread; the worker reports to the sink itself, in listing order. The poll timer
// lives on the main thread and is switched on again when a pass has ended, so the interval runs
// from the end of one pass to the start of the next. stop() cancels a running pass, waits for the
// worker, and nothing is reported after it returns.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/handover.h"
#include "watch/listingsource.h"
#include "watch/monitor.h"

class TFileFilter;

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

class TPollMonitor final : public TMonitor, private TListingVisitor {
 public:
  // fileTypes: the file-type text for the progress lines ("*.*" when empty). reportExisting: the
  // first pass reports the files it finds as added; otherwise it remembers them silently.
  TPollMonitor(std::unique_ptr<TListingSource> source, const QString& fileTypes, const TFileFilter* filter,
               bool reportExisting, int pollEverySeconds, bool watchSubFolders,
               std::shared_ptr<TMonitorSink> sink);
  ~TPollMonitor() override;

  // The source's set-up (an FTP login).
  void prepare(const std::atomic<bool>& cancelled) override;
  // Throws "There is already a directory being monitored." when started before. Starts the
  // first pass on the worker; the poll timer is switched on when it has ended.
  void start() override;
  // Cancels a running pass, waits for the worker, switches the timer off and forgets the files.
  void stop() override;
  // Answered at the end of the first pass that starts after the request.
  void requestBarrier(quint64 token) override;

  // The poll timer's tick: switches the timer off and starts a pass (not the first). Tests call
  // it directly and wait until passRunning() is false; by then every report of the pass has
  // been handed to the sink.
  void TimerCalled();
  bool passRunning() const { return FPassRunning; }
  // The poll timer (null until started).
  const QTimer* pollTimer() const { return FTimer.get(); }
  // Remembered files (main thread, while no pass runs).
  int rememberedCount() const { return int(fileList.size()); }
  TListingSource& source() { return *FSource; }

  // One pass, run on the calling thread (the worker; benchmarks call it directly).
  void scanFolderPrelim();

 private:
  friend class TPollWorker;
  // TListingVisitor: compares one listed file with the remembered list.
  void folderListed(const QByteArray& folder) override;
  void file(const QByteArray& fullName, std::int64_t lastWriteTime) override;
  bool cancelled() const override { return FCancelled.load(std::memory_order_relaxed); }
  void warning(const QString& text) override;
  void listingFailed(const QString& text) override;
  void listingPartial() override { FPartial = true; }
  void folderAbsent() override { FAbsent = true; }

  void flushRecords();
  void startPass(bool firstPass);
  void passFinished();
  void stopWorker();

  std::unique_ptr<TListingSource> FSource;
  QString wildcards;
  const TFileFilter* Pcre;
  bool handleExisting;
  bool FWatchSubFolders;
  std::shared_ptr<TMonitorSink> FSink;
  int FIntervalMs;
  std::unique_ptr<QTimer> FTimer;  // the poll timer
  THandOver FPassDone;             // the worker's word that a pass has ended
  QHash<QByteArray, TFileEntry> fileList;
  std::atomic<bool> FCancelled{false};
  std::unique_ptr<TPollWorker> FWorker;
  std::uint32_t FPassNumber = 0;
  bool FBaseline = true;              // no pass has succeeded yet
  bool FFailureSaid = false;          // the source said why the running pass failed
  bool FPartial = false;              // the running pass did not look everywhere
  bool FAbsent = false;               // the running pass found the folder not there
  std::vector<TFileRecord> FRecords;  // the pass's reports not handed over yet
  bool FStarted = false;
  bool FStopped = false;
  bool FPassRunning = false;
  std::vector<quint64> FBarriersNextPass;  // answered after the next pass that starts
  std::vector<quint64> FBarriersThisPass;  // answered when the running pass ends
};
