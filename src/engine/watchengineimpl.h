// The inside of TWatchEngine (engine code only; fronts see watchengine.h). It is the run host of
// the commands, the owner of the session (its start's progress and outcome) and the handler of
// the monitors' reports, and emits the engine's signals through the engine it belongs to.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "base/handover.h"
#include "engine/accessworker.h"
#include "engine/commandcomposer.h"
#include "engine/launcher.h"
#include "engine/runhost.h"
#include "engine/watchengine.h"
#include "engine/watchsession.h"
#include "logging/livelog.h"
#include "logging/sessionlog.h"
#include "settings/watchconfig.h"
#include "watch/mainthreadsink.h"

class TRun;

class TWatchEngine::Impl final : private TRunHost, private TSessionOwner, private TMonitorHandler {
 public:
  using TClock = TWatchEngine::TClock;

  Impl(TWatchEngine& engine, TChildOutput childOutput);
  ~Impl() override;

  TCheckResult start(const TSettings& settings);
  void stop();
  TSessionState state() const { return FState; }
  bool restartPending() const { return FRestartTimer.isActive(); }

  void testFolders(const TSettings& settings);
  TCheckResult selectTestFiles(const TSettings& settings, const QByteArrayList& files, QByteArrayList* kept,
                               QString* note);
  bool launchTest(const TSettings& settings, const QByteArrayList& kept);

  void shutdown();

  TLiveLog& liveLog() { return FLiveLog; }
  void addLog(const QString& text) override;
  void addLogUtf8(std::initializer_list<QByteArrayView> parts) override { FLiveLog.appendUtf8(parts); }
  bool logFileHoldsOnlyOwnLines(const QString& fileName) const;
  void deleteLogFile(const QString& fileName);
  // The live log's lines reach the engine's lineAdded (once somebody follows it).
  void forwardLines();

  void TimerTimer();
  void noFilesTimerTimer();
  void RestartTimerEvent();
  void WatchDogTimerTimer();
  TTimerInfo timerInfo(TEngineTimer timer) const;
  qint64 noFilesCountdown() const { return FNoFilesCountdown; }

  void handleFileEvents(const std::vector<TFileRecord>& records) { intakeRecords(records, nullptr); }
  void handleRecoveredFiles(const QByteArray& folder, const std::vector<TFileRecord>& records, bool done) {
    monitorRecovered(folder, records, done);
  }
  std::vector<QByteArray> pendingFileNames() const;
  int pendingCount() const;
  int runCount() const { return int(RunList.size()); }
  QStringList runTexts() const;
  std::vector<pid_t> runProcessIds() const;
  bool isExcluded(const QByteArray& name) const {
    return (!exclusionList.isEmpty() && exclusionList.contains(name)) ||
           (!FListFiles.isEmpty() && FListFiles.contains(name));
  }
  int monitorCount() const { return FSession ? FSession->monitorCount() : 0; }
  int runProcessId() const { return FRunProcessId; }
  void setClockForTesting(std::function<TClock::time_point()> clock) { FClock = std::move(clock); }
  TClock::time_point now() const { return FClock ? FClock() : TClock::now(); }
  void setLauncher(std::unique_ptr<TLauncher> launcher) { FComposer.setLauncher(std::move(launcher)); }

 private:
  // TRunHost (the composer excludes the list files it makes)
  void addExclusion(const QByteArray& name) override { FListFiles.insert(name); }
  void removeExclusion(const QByteArray& name) override { FListFiles.remove(name); }
  void listFileDeleted(const QByteArray& name) override;
  int nextRunProcessId() override { return ++FRunProcessId; }
  void addRun(std::unique_ptr<TRun> run, const TShownText& text) override;
  int runEnded(TRun& run) override;
  void enableTrigger() override { startSettling(); }
  TChildOutput childOutput() const override { return FChildOutput; }

  // TSessionOwner
  void sessionProgress(const QString& text) override { addLog(text); }
  void sessionFound(const QByteArrayList& names, std::int64_t scannedNs) override;
  void sessionPrepared() override;
  void sessionFailed(const QString& text, bool folderProblem) override;

  // TMonitorHandler
  void monitorEvents(const std::vector<TFileRecord>& records) override { handleFileEvents(records); }
  void monitorProgress(const QString& text) override { addLog(text); }
  void monitorLost(const QString& systemText) override;
  void monitorBarrier(quint64 token) override;
  void monitorRecovered(const QByteArray& folder, const std::vector<TFileRecord>& records,
                        bool done) override;

  // What one walk after a kernel queue overflow brought so far.
  struct TRecoveryCount {
    qint64 Found = 0;
    qint64 Taken = 0;
  };
  // Takes in file events, or records a walk after an overflow found (recovery set): those of
  // names already waiting, or handed on since and not changed after, are left out.
  void intakeRecords(const std::vector<TFileRecord>& records, TRecoveryCount* recovery);
  // The first count names of a batch handed on now, for a later walk after an overflow; forgets
  // those no such walk can find any more.
  void rememberHandedOn(const TSettleResult& handed, qsizetype count);
  // The settling tick's launch failed (a list file that cannot be written) after runs were made
  // for the first started files: the others wait again and the trigger is enabled again.
  void launchFailed(const TSettleResult& result, qsizetype started, const QString& reason);
  void forgetHandedOn(std::int64_t horizonNs);
  bool handedOnUnchanged(const QByteArray& name, std::int64_t changeNs);

  TCheckResult startConfig(TWatchConfig config, bool isRestart);
  void failStart(const QString& text);
  void setCommandTimeOut(int seconds);
  void endSession();
  // Frees the session, keeping what its log file holds.
  void dropSession();
  void setState(TSessionState state);
  void dropPendingFiles();
  void rebuildExclusionList();
  // The settling timer: on, off, and on but still while nothing waits.
  bool settlingOn() const { return FTimer.isActive() || FSettlingPaused; }
  void startSettling();
  void stopSettling();
  void wakeSettling();
  void settlingTick();
  // The watchdog ticks while it is on and a command runs.
  void updateWatchDog();
  void guarded(const char* where, void (Impl::*tick)());
  void startAccessJob(TPendingFiles& pending, bool mayList);
  void queueAccessChunks();
  void accessChunkDone(TAccessWorker::TChunk& chunk);
  void endAccessJob();

  TWatchEngine& Q;
  TChildOutput FChildOutput;
  TLiveLog FLiveLog;
  bool FLineForwarded = false;
  TSessionState FState = ssIdle;
  // The start workers of this engine's sessions (each start has one; see TWatchSession).
  TStartWorkers FStartWorkers;
  std::unique_ptr<TWatchSession> FSession;
  // What the last session's log file held when it ended.
  TLog::TOwnContent FLastLogContent;
  // The settings of the last start: a restart after a lost connection starts them again.
  TWatchConfig FLastConfig;
  bool FHaveLastConfig = false;
  bool FStartIsRestart = false;

  // The running commands with their texts (UTF-8 and shared with the composition: a run of a
  // large batch has the whole file list as its text); runs that have ended wait in FEndedRuns
  // until their ending is done.
  struct TRunEntry {
    std::unique_ptr<TRun> Run;
    TShownText Text;
  };
  std::vector<TRunEntry> RunList;
  std::vector<std::unique_ptr<TRun>> FEndedRuns;
  // The exclusion list: the logs, rebuilt at every start; and the list files of run mode 2, kept
  // from their creation until every event of their deletion has been delivered, across sessions.
  QSet<QByteArray> exclusionList;
  QSet<QByteArray> FListFiles;
  // Deleted list files waiting for their monitors' barriers: token -> name and answers missing.
  struct TBarrierWait {
    QByteArray Name;
    int Missing = 0;
  };
  QHash<quint64, TBarrierWait> FListFileBarriers;
  quint64 FBarrierSerial = 0;
  // The exclusive-access tests of a large batch, made on the access worker in chunks; the tick
  // after the last chunk came back hands the batch on.
  struct TAccessJob {
    std::uint64_t Id = 0;
    bool MayList = true;
    int Expected = 0;             // tests of the whole job
    int InFlight = 0;             // chunks on the worker
    bool AllQueued = false;       // every waiting entry went to the worker
    TPendingFiles::Ref Cursor{};  // the last entry looked at
  };
  std::unique_ptr<TAccessJob> FAccessJob;
  std::uint64_t FAccessJobs = 0;
  THandOver FHandOver;                           // the access worker's way back
  std::unique_ptr<TAccessWorker> FAccessWorker;  // made for the first large batch

  // What the session handed on lately, for a walk after a kernel queue overflow, in the order it
  // was handed on: a file whose change time is not after Unchanged is as it was handed on. Kept
  // by the hash of the name (its collisions are left to chance: 64 bits), only while a walk
  // could still find the file changed at that time.
  struct THandedOn {
    quint64 Hash;
    std::int64_t Unchanged;
  };
  std::deque<THandedOn> FHandedOn;
  QHash<quint64, std::int64_t> FHandedOnIndex;  // made while a walk's records come in
  bool FHandedOnIndexed = false;
  QHash<QByteArray, TRecoveryCount> FRecoveries;  // walks under way, by folder

  int FRunProcessId = 0;        // runProcessId
  bool FLaunchFailing = false;  // the last launch of the settling tick failed
  TCommandComposer FComposer;

  QTimer FTimer;
  QTimer FNoFilesTimer;
  QTimer FRestartTimer;
  QTimer FWatchDogTimer;
  // The settling timer is on but holds still while nothing waits: the next file starts it again,
  // in step with the ticks before (FSettlingPhase: since the last tick).
  bool FSettlingPaused = false;
  QElapsedTimer FSettlingPhase;
  // The watchdog is on (a command time-out is set); it ticks only while a command runs.
  bool FWatchDogOn = true;
  qint64 FNoFilesCountdown = 0;
  int FCommandTimeOut = 0;  // of the settings last started or tested

  bool FShutDown = false;
  int FInstance = 0;
  std::function<TClock::time_point()> FClock;
};
