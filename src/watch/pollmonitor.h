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
#include <QByteArrayView>
#include <QHashFunctions>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/handover.h"
#include "watch/listingsource.h"
#include "watch/monitor.h"

class TFileFilter;

// One remembered file of a folder: its last component is in the folder's name store.
struct TPolledFile {
  // Last-write time in nanoseconds since the epoch (seconds precision where the source has no
  // finer one, as FTP listings).
  std::int64_t LastWriteTime = 0;
  std::uint32_t NameOffset = 0;
  std::uint32_t NameSize = 0;
  // Number of the last pass that saw the file: the "still present" mark without a sweep over
  // the whole list at the start of every pass.
  std::uint32_t SeenInPass = 0;
  std::uint32_t Hash = 0;
};

// The remembered files of one folder: their last components one after another in one byte store
// (the folder's name is kept once, as the key of the folder), and an open-addressing table of
// the files by name. About 40 bytes a file besides its last component.
class TPolledFolder final {
 public:
  static std::uint32_t hashOf(const char* name, std::uint32_t size);
  TPolledFile* find(const char* name, std::uint32_t size, std::uint32_t hash);
  // A name not remembered yet.
  TPolledFile& add(const char* name, std::uint32_t size, std::uint32_t hash, std::int64_t lastWrite);
  QByteArrayView name(const TPolledFile& f) const { return {FNames.data() + f.NameOffset, f.NameSize}; }
  int count() const { return int(FFiles.size()); }
  // Forgets the files not seen in pass (all of them with all), handing the name of each to gone
  // first.
  template <typename F>
  void dropUnseen(std::uint32_t pass, bool all, F&& gone) {
    std::vector<TPolledFile> kept;
    std::string names;
    for (const TPolledFile& f : FFiles) {
      if (!all && f.SeenInPass == pass) {
        kept.push_back(f);
        kept.back().NameOffset = std::uint32_t(names.size());
        names.append(FNames, f.NameOffset, f.NameSize);
      } else {
        gone(name(f));
      }
    }
    FFiles = std::move(kept);
    FNames = std::move(names);
    rehash();
  }
  // Every mark set back to no pass (the pass numbers wrapped).
  void clearMarks();
  // Gives back what growing left spare.
  void squeeze();

  std::uint32_t ListedInPass = 0;  // the last pass that reported the folder
  std::uint32_t SeenThisPass = 0;  // files of it that pass saw so far

 private:
  void rehash();

  std::string FNames;
  std::vector<TPolledFile> FFiles;
  std::vector<std::uint32_t> FSlots;  // index + 1 into FFiles; 0: free; a power of two long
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
  int rememberedCount() const { return FFileCount; }
  TListingSource& source() { return *FSource; }

  // One pass, run on the calling thread (the worker; benchmarks call it directly).
  void scanFolderPrelim();

 private:
  friend class TPollWorker;
  // TListingVisitor: compares one listed file with the remembered list.
  void folderListed(const QByteArray& folder) override;
  void file(const QByteArray& folder, const char* name, qsizetype nameSize,
            std::int64_t lastWriteTime) override;
  bool cancelled() const override { return FCancelled.load(std::memory_order_relaxed); }
  void warning(const QString& text) override;
  void listingFailed(const QString& text) override;
  void listingPartial() override { FPartial = true; }
  void folderAbsent() override { FAbsent = true; }

  // Hands the waiting reports over (after the progress lines that came before them).
  void flushRecords();
  void flushLines();
  void addLine(QString text);
  TPolledFolder& folderOf(const QByteArray& folder);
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
  struct TFolderHash {
    size_t operator()(const QByteArray& k) const { return qHash(k); }
  };
  // The remembered files, by folder (the folder's name as the reports name it, ending in "/").
  std::unordered_map<QByteArray, TPolledFolder, TFolderHash> FFolders;
  int FFileCount = 0;
  QByteArray FCurrentPath;                  // the folder the last file was in
  TPolledFolder* FCurrentFolder = nullptr;  // and its files
  std::atomic<bool> FCancelled{false};
  std::unique_ptr<TPollWorker> FWorker;
  std::uint32_t FPassNumber = 0;
  bool FBaseline = true;              // no pass has succeeded yet
  bool FFailureSaid = false;          // the source said why the running pass failed
  bool FPartial = false;              // the running pass did not look everywhere
  bool FAbsent = false;               // the running pass found the folder not there
  std::vector<TFileRecord> FRecords;  // the pass's reports not handed over yet
  std::vector<QString> FLines;        // its progress lines not handed over yet, in one batch
  std::int64_t FLinesSinceMs = 0;     // when lines were last handed over
  bool FStarted = false;
  bool FStopped = false;
  bool FPassRunning = false;
  std::vector<quint64> FBarriersNextPass;  // answered after the next pass that starts
  std::vector<quint64> FBarriersThisPass;  // answered when the running pass ends
};
