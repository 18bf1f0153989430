// The runner of one started command. The constructor (main thread) starts the process at once,
// as an argument vector without a shell, in a process group of its own, with /dev/null as input,
// no descriptor above 2, default signal dispositions, an empty signal mask and the given
// environment; then the thread waits for it, logs the exit code, deletes the list file (and takes
// it off the exclusion list), leaves RunList and handles the trigger of DisableWatchWhileRunning.
//
// The engine uses it like this:
// - Runners are made by TCommandComposer (launch and the no-file command), which enters them in
//   RunList under the run-list lock and then calls Start() to let the thread body run.
// - The watchdog tick reads Started()/Killed(), calls KillProcess() and setKilled(), and after
//   five more seconds Terminate().
// - A runner deletes itself on the main thread after its thread has ended and it has left
//   RunList; the engine never deletes one. At shutdown: Terminate() every listed runner and let
//   the event loop run (their log lines are made on the main thread) until RunList is empty or a
//   second has passed; then DetachHost() on any still listed, without holding FRun or FExclude:
//   it goes on without the engine (diagnostic log only) and its command is left running.
#pragma once

#include <sys/types.h>
#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <chrono>
#include <mutex>

#include "engine/guisynchronizablethread.h"
#include "engine/runhost.h"

// Everything the runner needs to start one command.
struct TRunCommand {
  QByteArrayList Arguments;    // [0] is the program; searched along PATH when it has no "/"
  QByteArrayList Environment;  // the complete environment block, "NAME=value"
  QString CommandLine;         // the command line as logs show it: "\"command\" parameters"
  QByteArray ListFile;         // list file to delete when the command has ended, or empty
  bool Minimized = false;      // kept; no effect on Linux
};

class TRun final : public TGUISynchronizableThread {
 public:
  using TClock = std::chrono::steady_clock;

  // Main thread. label is the run label ("[12]", "[TEST-3]", "[NoFiles]").
  TRun(TRunHost* host, const QString& label, TRunCommand command);
  ~TRun() override;

  // The label followed by "  => ": the prefix of this run's session-log lines.
  const QString& id() const { return FId; }
  const QString& label() const { return FLabel; }
  // The command as given, without its Arguments, Environment and CommandLine once the process
  // started.
  const TRunCommand& command() const { return FCommand; }
  pid_t pid() const { return FPid; }
  // False when the process could not be started.
  bool processStarted() const { return FPid > 0; }

  // Watchdog bookkeeping (main thread).
  TClock::time_point Started() const { return FStarted; }
  void setStarted(TClock::time_point t) { FStarted = t; }
  // TClock::time_point{} while not killed.
  TClock::time_point Killed() const { return FKilled; }
  void setKilled(TClock::time_point t) { FKilled = t; }

  // Kills the command's whole process group with SIGKILL, only while its leader has not been
  // reaped (a recycled id is never signalled). Returns false with the system's reason when the
  // kill failed. A command ended by this kill reports exit code 1.
  bool KillProcess(QString* errorText = nullptr);

  // Main thread, without FRun or FExclude held: the runner no longer calls the engine.
  void DetachHost();

  // Runners not yet deleted (any thread may ask; tests use it to wait for the end of all runs).
  static int liveCount();
  // Runs the event loop until every runner has been deleted or the time is up; true when none
  // is left.
  static bool waitForAll(int timeoutMs);

  // The text of an exit code line: "Action Exit code:1 Hex $0001".
  static QString exitCodeText(int code);

 protected:
  void Execute() override;

 private:
  void Log(const QString& text);
  void startProcess();
  bool waitForEnd();
  int reap(bool* gotCode);
  void scheduleDelete();

  std::mutex FHostLock;
  TRunHost* FHost;
  QString FLabel;
  QString FId;
  TRunCommand FCommand;
  QString fMessage;
  TClock::time_point FStarted{};
  TClock::time_point FKilled{};
  std::mutex FProcLock;  // the leader's reaping and the kill never overlap
  pid_t FPid = -1;
  int FPidFd = -1;
  bool FReaped = false;
  bool FKilledByWatchdog = false;
};
