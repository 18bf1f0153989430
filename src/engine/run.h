// One started command. The constructor (main thread) starts the process at once, as an argument
// vector without a shell, in a process group of its own, with /dev/null as input, no descriptor
// above 2, default signal dispositions, an empty signal mask and the given environment. The run
// lives on the main thread: a notifier on its process descriptor (pidfd) tells when the command
// has ended; then it logs the exit code, deletes the list file (the engine takes its name off the
// exclusion list once its events are through), leaves the list of running actions and handles the
// trigger of DisableWatchWhileRunning. There is no thread per command.
//
// The engine owns every run (its list of running actions); a run tells it by runEnded() that it
// has ended, and the engine frees it once its ending is done. The watchdog reads Started() and
// Killed(), calls KillProcess() and setKilled(), and after five more seconds Terminate(), which
// stops waiting at once: a command still running then reports the still-active code 259 and is
// reaped whenever it ends, and its list file stays until then (recorded for a later start should
// the program end first).
#pragma once

#include <sys/types.h>
#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <chrono>
#include <memory>

#include "base/unixfd.h"
#include "engine/listfilerecord.h"
#include "engine/showntext.h"

class QSocketNotifier;
class QTimer;
class TRunHost;

// Everything the runner needs to start one command.
struct TRunCommand {
  QByteArrayList Arguments;               // [0] is the program; searched along PATH when it has no "/"
  QByteArrayList Environment;             // the complete environment block, "NAME=value"
  TShownText CommandLine;                 // the command line as logs show it: "\"command\" parameters"
  QByteArray ListFile;                    // list file to delete when the command has ended, or empty
  listfiles::TFileId ListFileId;          // its device and inode when it was made
  QByteArray WorkingFolder;               // the document's folder; empty: the program's current folder
  bool Minimized = false;                 // kept; no effect on Linux
  bool DisableWatchWhileRunning = false;  // of the settings the run was started with
};

class TRun final {
 public:
  using TClock = std::chrono::steady_clock;

  // label is the run label ("[12]", "[TEST-3]", "[NoFiles]"). A command that cannot be started
  // logs "**Error running: " and "**System reports: " now and ends as soon as the event loop
  // runs, so the host can list it first.
  TRun(TRunHost& host, const QString& label, TRunCommand command);
  ~TRun();
  TRun(const TRun&) = delete;
  TRun& operator=(const TRun&) = delete;

  // The label followed by "  => ": the prefix of this run's session-log lines.
  const QString& id() const { return FId; }
  const QString& label() const { return FLabel; }
  pid_t pid() const { return FPid; }
  bool ended() const { return FEnded; }

  // Watchdog bookkeeping.
  TClock::time_point Started() const { return FStarted; }
  // TClock::time_point{} while not killed.
  TClock::time_point Killed() const { return FKilled; }
  void setKilled(TClock::time_point t) { FKilled = t; }

  // Kills the command's whole process group with SIGKILL, only while its leader has not been
  // reaped (a recycled id is never signalled). Returns false with the system's reason when the
  // kill failed. A command ended by this kill reports exit code 1.
  bool KillProcess(QString* errorText = nullptr);
  // Stops waiting for the command now and ends the run (the shutdown, the watchdog).
  void Terminate();

  // Runs not yet freed (tests wait for the end of all runs with it).
  static int liveCount();
  // Runs the event loop until every run has been freed or the time is up; true when none is left.
  static bool waitForAll(int timeoutMs);

  // The text of an exit code line: "Action Exit code:1 Hex $0001".
  static QString exitCodeText(int code);

 private:
  void startProcess();
  void processEnded();
  void finish(bool bailedOut);
  void Log(const QString& text);

  TRunHost& FHost;
  QString FLabel;
  QString FId;
  TRunCommand FCommand;
  TClock::time_point FStarted{};
  TClock::time_point FKilled{};
  pid_t FPid = -1;
  TFd FPidFd;
  std::unique_ptr<QSocketNotifier> FNotifier;
  std::unique_ptr<QTimer> FPollTimer;  // without a process descriptor (old kernels)
  bool FReaped = false;
  bool FKilledByWatchdog = false;
  bool FEnded = false;
};
