// One watch session: made by the engine's start, freed by its stop (or the next start). It owns
// what lives exactly as long as a session: the settings it started with, the compiled file-type
// filter, one monitor per folder line, the pending files and the session log file.
//
// Starting runs in the background so the main thread stays free (a window keeps painting, the
// service's log channel keeps flowing): a worker thread goes through the folder lines in order,
// checks each folder, runs the existing-file scan (HandleExisting) and sets each monitor up (the
// watches of a whole tree, an FTP login). The session tells its owner on the main thread what came
// of it: the lines to log, the existing files found, then either that every line is ready or why
// the start failed. Freeing the session ends a start in progress: the worker stops at its next
// step and whatever it made is thrown away, never reported.
#pragma once

#include <QByteArrayList>
#include <QObject>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/pendingfiles.h"
#include "settings/watchconfig.h"

class THandOver;
class TFileFilter;
class TMainThreadSink;
class TMonitor;
class TMonitorHandler;
class TNullLog;

class TSessionOwner {
 public:
  virtual ~TSessionOwner() = default;
  // A live-log line of the start ("Checking for existing files...", "Done.").
  virtual void sessionProgress(const QString& text) = 0;
  // Files the existing-file scan found, in order: pending with no wait.
  virtual void sessionFound(const QByteArrayList& names, std::int64_t scannedNs) = 0;
  // Every line is ready: the owner finishes the start (TWatchSession::startMonitors).
  virtual void sessionPrepared() = 0;
  // The start failed. folderProblem: a local folder is missing or unreadable (a restart waits
  // for it quietly).
  virtual void sessionFailed(const QString& text, bool folderProblem) = 0;
};

// The start workers of one engine's sessions: a thread for each start, joined by this owner once
// its start has ended (at the next start, and when the owner goes). A start that was given up
// ends on its own thread at its next step, reporting nothing. Only a step that cannot be cut
// short (a system call on a hung network mount) can outlast the owner: that thread is let go
// then, holding nothing but its own start's data.
class TStartWorkers final {
 public:
  TStartWorkers();
  ~TStartWorkers();
  TStartWorkers(const TStartWorkers&) = delete;
  TStartWorkers& operator=(const TStartWorkers&) = delete;

  // Runs body on a thread of its own.
  void run(std::function<void()> body);
  // Waits up to timeout until no worker runs; true when none does.
  bool waitAll(std::chrono::milliseconds timeout);

 private:
  struct TShared;
  struct TWorker {
    std::thread Thread;
    std::shared_ptr<bool> Ended;  // guarded by the shared lock
  };
  void joinEnded();

  std::shared_ptr<TShared> FShared;
  std::vector<TWorker> FWorkers;
};

class TWatchSession final : public QObject {
 public:
  // handler receives the monitors' reports (on the main thread) for the session's life; the
  // start runs on one of workers.
  TWatchSession(TWatchConfig config, std::shared_ptr<const TFileFilter> filter, bool isRestart,
                TSessionOwner& owner, TMonitorHandler& handler, TStartWorkers& workers);
  ~TWatchSession() override;

  // Begins the start on a worker thread. Raises TException when a monitor cannot even be made (an
  // FTP line that is no URL): that is reported by sessionFailed in line order instead.
  void begin();
  // Main thread, after sessionPrepared: the monitors report from now on.
  void startMonitors();
  // Asks every monitor for a barrier with this token; returns how many were asked.
  int requestBarrier(quint64 token);
  // The earliest change time a walk after a later kernel queue overflow of any monitor could
  // take in (the largest value when no monitor ever walks).
  std::int64_t recoveryHorizonNs() const;

  const TWatchConfig& config() const { return FConfig; }
  const TFileFilter* filter() const { return FFilter.get(); }
  TPendingFiles& pending() { return filesShadow; }
  int monitorCount() const { return int(Monitors.size()); }
  bool started() const { return FStarted; }

  // The session log file (LogFilename), null while none is open.
  TNullLog* logFile() const { return FLogFile.get(); }
  // Opens it; raises when it cannot be.
  void openLogFile();

 private:
  struct TStartJob;
  void prepared();

  TWatchConfig FConfig;
  std::shared_ptr<const TFileFilter> FFilter;
  bool FIsRestart;
  TSessionOwner& FOwner;
  TStartWorkers& FWorkers;
  std::shared_ptr<THandOver> FHandOver;  // the start worker's way back
  std::shared_ptr<TMainThreadSink> FSink;
  std::shared_ptr<TStartJob> FJob;
  std::vector<std::unique_ptr<TMonitor>> Monitors;
  TPendingFiles filesShadow;
  std::unique_ptr<TNullLog> FLogFile;
  bool FStarted = false;
};
