// The watch engine as a library for the fronts (the desktop window, the service host, the
// console): a front starts, stops and follows watch sessions through this class alone. The engine
// keeps what outlives a session: the state, the four timers (settling, no-file, restart,
// watchdog), the running commands, the exclusion list, the run counter and the live log. A
// session is made by start() with a copy of the settings and freed by stop().
//
// Everything happens on the main thread: monitors, the session's start worker and the
// exclusive-access worker hand their results over to it; commands are reaped through their
// process descriptors. The engine tells its owner what happened by return values and signals, and
// never asks which front it serves: a message for the user (a start that failed later, the action
// test's launch) is a signal the front presents as it presents messages (a box, a diagnostic line).
//
// Every timer's tick is a public method, so tests drive the engine tick by tick; the watchdog
// reads the time from a clock that tests can replace, and the commands start through a launcher
// that tests can replace.
#pragma once

#include <sys/types.h>
#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "engine/childoutput.h"
#include "engine/messagefunctions.h"

class TLauncher;
class TLiveLog;
class TSettings;
struct TFileRecord;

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

// What the check of settings found: Ok, or the message and the settings page of the field at
// fault (0 folders, 1 action, 2 options; -1 when no field is).
struct TCheckResult {
  bool Ok = true;
  int Page = -1;
  QString Text;
  explicit operator bool() const { return Ok; }
};

class TWatchEngine final : public QObject {
  Q_OBJECT
 public:
  using TClock = std::chrono::steady_clock;

  // childOutput: where started commands write.
  explicit TWatchEngine(TChildOutput childOutput, QObject* parent = nullptr);
  // Shuts down if that was not done.
  ~TWatchEngine() override;

  // ---- sessions
  // Starts watching with a copy of these settings (the owner goes on editing its own). Settings
  // that cannot work: the check's result, nothing else (no signal, the state as it was).
  // Otherwise Ok, and the start goes on in the background (ssStarting) and ends in
  // sessionStarted() or startFailed(); a running session is replaced (its waiting files are
  // named, no "Ending watch" line).
  TCheckResult start(const TSettings& settings);
  // Ends the session, or the start under way: "[Main]  => Ending watch". Running commands go on.
  void stop();
  TSessionState state() const;
  // A session runs or is starting (the Stop command is available).
  bool isWatching() const;
  // A lost connection waits for its automatic restart.
  bool restartPending() const;

  // ---- the folder and action tests
  // Lists in the live log which folders and files these settings would consider; runs nothing.
  void testFolders(const TSettings& settings);
  // The action test in two steps, so a front shows the note before the launch. selectTestFiles
  // checks the settings and keeps the files that pass their filter; *note says how many were left
  // out (empty when none). Settings that cannot work: the check's result. launchTest runs the
  // command on the kept files (labels "[TEST-n]"); false when the launch failed (message).
  TCheckResult selectTestFiles(const TSettings& settings, const QByteArrayList& files, QByteArrayList* kept,
                               QString* note);
  bool launchTest(const TSettings& settings, const QByteArrayList& kept);

  // ---- ending
  // Stops watching, asks every running command's run to stop waiting (the commands go on), frees
  // what the engine holds and emits finished(). Safe to call more than once.
  void shutdown();

  // ---- the live log
  TLiveLog& liveLog();
  void addLog(const QString& text);
  void clearLog();
  // Whether the session log file by that name holds nothing but lines this program wrote: those
  // of the session that runs, or of the last one that wrote to it.
  bool logFileHoldsOnlyOwnLines(const QString& fileName) const;
  // Deletes the session log file by that name, while no line is being written to it; only a
  // regular file of this account goes (in a folder other accounts can write, what stands under
  // the name now may be theirs).
  void deleteLogFile(const QString& fileName);

  // ---- timers: the ticks are public so tests drive them
  void TimerTimer();
  void noFilesTimerTimer();
  void RestartTimerEvent();
  void WatchDogTimerTimer();
  TTimerInfo timerInfo(TEngineTimer timer) const;
  qint64 noFilesCountdown() const;

  // ---- inspection (tests, owners)
  // File events as a monitor reports them (tests feed events this way).
  void handleFileEvents(const std::vector<TFileRecord>& records);
  void handleFileEvent(int code, const QByteArray& fileName);
  // What a walk after a kernel queue overflow found, as a monitor reports it (tests feed it this
  // way).
  void handleRecoveredFiles(const QByteArray& folder, const std::vector<TFileRecord>& records, bool done);
  std::vector<QByteArray> pendingFileNames() const;
  int pendingCount() const;
  int runCount() const;
  QStringList runTexts() const;
  std::vector<pid_t> runProcessIds() const;
  bool isExcluded(const QByteArray& name) const;
  int monitorCount() const;
  int runProcessId() const;
  // Tests: the watchdog's clock.
  void setClockForTesting(std::function<TClock::time_point()> clock);
  TClock::time_point now() const;
  // Tests: what starts the composed commands (by default each is started as a process).
  void setLauncherForTesting(std::unique_ptr<TLauncher> launcher);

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
  // The restart's settings no longer pass their check (the command is gone, say): the check's
  // result, as start() returns it to the front that asked.
  void restartCheckFailed(const TCheckResult& check);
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
  void connectNotify(const QMetaMethod& signal) override;

  class Impl;
  std::unique_ptr<Impl> d;
};
