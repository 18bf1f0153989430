// The watch engine as a library for the fronts (the desktop window, the service host, the
// console): a front starts, stops and follows watch sessions through this class alone. The engine
// keeps what outlives a session: the state, the four timers (settling, no-file, restart,
// watchdog), the running commands, the exclusion list, the run counter and the live log. A
// session (TWatchSession) is made by start() with a copy of the settings and freed by stop().
//
// Everything happens on the main thread: monitors, the session's start worker and the
// exclusive-access worker hand their results over by posted calls; commands are reaped through
// their process descriptors. The engine tells its owner what happened only by signals, and never
// asks which front it serves: a message for the user (a validation failure, the action test's
// note) is a signal the front presents as it presents messages (a box, a diagnostic line).
//
// Every timer's tick is a public method, so tests drive the engine tick by tick; the watchdog
// reads the time from a clock that tests can replace.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "engine/accessworker.h"
#include "engine/commandcomposer.h"
#include "engine/messagefunctions.h"
#include "engine/runhost.h"
#include "engine/watchsession.h"
#include "logging/livelog.h"
#include "logging/sessionlog.h"
#include "settings/watchconfig.h"
#include "watch/mainthreadsink.h"

class TFileFilter;
class TRun;
class TSettings;

// Set at engine creation when the diagnostic level is llFullDebug: the service log channel then
// writes its detailed traces.
extern std::atomic<bool> TraceChannel;

// Pages an owner may be asked to show.
enum TEnginePage { pgLiveLog, pgFoldersToWatch };

// ssIdle: Start is available (also while a restart is pending); ssStarting: a start is under way
// (Stop is available and ends it); ssWatching: a session runs.
enum TSessionState { ssIdle, ssStarting, ssWatching };

// Why a session ended.
enum TStopReason { srStopped, srLostConnection, srShutdown };

// The engine's timers, for owners and tests that look at them.
enum TEngineTimer { etSettling, etNoFiles, etRestart, etWatchDog };
struct TTimerInfo {
  // The timer is on. The settling timer and the watchdog hold still while they have nothing to do
  // (no file waits; no command runs) and go on by themselves when there is: Ticking says whether
  // the system's timer runs now.
  bool Active = false;
  bool Ticking = false;
  int IntervalMs = 0;
  Qt::TimerType Type = Qt::CoarseTimer;
};

class TWatchEngine final : public QObject, private TRunHost, private TSessionOwner, private TMonitorHandler {
  Q_OBJECT
 public:
  using TClock = std::chrono::steady_clock;

  // childOutput: where started commands write (the desktop: /dev/null; the service: inherited;
  // the console: standard error).
  explicit TWatchEngine(TChildOutput childOutput, QObject* parent = nullptr);
  // Shuts down if that was not done.
  ~TWatchEngine() override;

  // ---- sessions
  // Starts watching with a copy of these settings (the owner goes on editing its own). Settings
  // that cannot work: validationFailed and message (an error), and false. Otherwise the start
  // goes on in the background (ssStarting) and ends in sessionStarted() or startFailed(); a
  // running session is replaced (its waiting files are named, no "Ending watch" line).
  bool start(const TSettings& settings);
  // Ends the session, or the start under way: "[Main]  => Ending watch". Running commands go on.
  void stop();
  TSessionState state() const { return FState; }
  // A session runs or is starting (the Stop command is available).
  bool isWatching() const { return FState != ssIdle; }
  // A lost connection waits for its automatic restart.
  bool restartPending() const { return FRestartTimer.isActive(); }

  // ---- the folder and action tests
  // Lists in the live log which folders and files these settings would consider; runs nothing.
  void testFolders(const TSettings& settings);
  // Validates the settings and runs their command on the files now (labels "[TEST-n]"); files
  // that fail the filter are left out, with a note (message) before the launch. False when the
  // settings cannot work (validationFailed, message) or the launch failed (message).
  bool testAction(const TSettings& settings, const QByteArrayList& files);
  // The same in two steps, for a front that shows the note itself before the launch.
  // selectTestFiles validates the settings and keeps the files that pass their filter; *note
  // says how many were left out (empty when none). False when the settings cannot work
  // (validationFailed, message). launchTest runs the command on the kept files; false when the
  // launch failed (message).
  bool selectTestFiles(const TSettings& settings, const QByteArrayList& files, QByteArrayList* kept,
                       QString* note);
  bool launchTest(const TSettings& settings, const QByteArrayList& kept);

  // ---- ending
  // Stops watching, asks every running command's run to stop waiting (the commands go on), frees
  // what the engine holds and emits finished(). Safe to call more than once.
  void shutdown();

  // ---- the live log
  TLiveLog& liveLog() { return FLiveLog; }
  void addLog(const QString& text) override;
  void addLogUtf8(std::initializer_list<QByteArrayView> parts) override { FLiveLog.appendUtf8(parts); }
  void clearLog() { FLiveLog.clear(); }
  // Whether the session log file by that name holds nothing but lines this program wrote: those
  // of the session that runs, or of the last one that wrote to it.
  bool logFileHoldsOnlyOwnLines(const QString& fileName) const;

  // ---- timers: the ticks are public so tests drive them
  void TimerTimer();
  void noFilesTimerTimer();
  void RestartTimerEvent();
  void WatchDogTimerTimer();
  TTimerInfo timerInfo(TEngineTimer timer) const;
  qint64 noFilesCountdown() const { return FNoFilesCountdown; }

  // ---- inspection (tests, owners)
  // File events as a monitor reports them (tests feed events this way).
  void handleFileEvents(const std::vector<TFileRecord>& records);
  void handleFileEvent(int code, const QByteArray& fileName);
  // What a walk after a kernel queue overflow found, as a monitor reports it (tests feed it this
  // way).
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
  // Tests: the watchdog's clock.
  void setClockForTesting(std::function<TClock::time_point()> clock) { FClock = std::move(clock); }
  TClock::time_point now() const { return FClock ? FClock() : TClock::now(); }

 signals:
  // A live-log line ("yyyymmdd hh:nn:ss " + message) was added / the live log was cleared.
  void lineAdded(const QString& stampedLine);
  void logCleared();
  void stateChanged(TSessionState state);
  void sessionStarted();
  // The session ended (srLostConnection: text is the system's reason).
  void sessionStopped(TStopReason reason, const QString& text);
  // A start failed: the reason, which also stands in the live log.
  void startFailed(const QString& text);
  // A lost connection: the next start is tried in so many seconds.
  void restartScheduled(int seconds);
  // The settings cannot work: the message and the settings page of the field at fault.
  void validationFailed(int page, const QString& text);
  // A message for the user, as the front presents messages.
  void message(TMessageKind kind, const QString& text);
  // The owner should show this page.
  void pageRequested(TEnginePage page);
  // Files that were still waiting when the session stopped or was replaced, in arrival order;
  // each is also named in the diagnostic log ("not handed on: " + name, a warning).
  void filesNotHandedOn(const QByteArrayList& names);
  // shutdown() is done.
  void finished();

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

  bool startConfig(TWatchConfig config, bool isRestart);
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
  void guarded(const char* where, void (TWatchEngine::*tick)());
  void startAccessJob(TPendingFiles& pending, bool mayList);
  void queueAccessChunks();
  void accessChunkDone(TAccessWorker::TChunk& chunk);
  void endAccessJob();

  void connectNotify(const QMetaMethod& signal) override;

  TChildOutput FChildOutput;
  TLiveLog FLiveLog;
  bool FLineForwarded = false;
  TSessionState FState = ssIdle;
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
