// What the command side (composition, runners, the no-file command) needs from the engine. The
// engine object implements it; the runners and the composer never touch engine fields directly.
// Thread rules are on each operation. Lock rules: runners take the exclusion lock and the run
// lock one after the other, never both, and never hold either while they wait for the main
// thread.
#pragma once

#include <QByteArray>
#include <QString>

class TRun;
class TSettings;

// Where the standard output and error of started commands go.
enum class TChildOutput { coNull, coInherit, coStderr };

class TRunHost {
 public:
  virtual ~TRunHost() = default;

  // Main thread. The session log's entry point (addLog): live log, log file, diagnostic log.
  virtual void addLog(const QString& text) = 0;

  // Any thread. Add or remove one exact name in exclusionList, under FExclude.
  virtual void addExclusion(const QByteArray& name) = 0;
  virtual void removeExclusion(const QByteArray& name) = 0;
  // Main thread. A list file was deleted: its name leaves the exclusion list once every event
  // of its life has been delivered (late events of the file never reach the pending list).
  virtual void listFileDeleted(const QByteArray& name) = 0;

  // Main thread. FRun, held by the launcher while a runner is created and entered, so that the
  // runner's own removal cannot overtake its insertion.
  virtual void lockRunList() = 0;
  virtual void unlockRunList() = 0;
  // Main thread, run-list lock held by the caller: enters a new runner with its text.
  virtual void insertRun(const QString& text, TRun* run) = 0;
  // Any thread; takes FRun itself. Removes the runner (found by object) from RunList when it is
  // listed and returns how many runners are still listed.
  virtual int removeRun(TRun* run) = 0;

  // Main thread: adds one to runProcessId and returns the new value.
  virtual int nextRunProcessId() = 0;
  // Main thread: the settings in force.
  virtual TSettings& runSettings() = 0;
  // Main thread: folder of the loaded settings document, empty when none is loaded (the command
  // then runs in the program's current folder).
  virtual QString documentFolder() = 0;
  // Main thread: switches the settling timer on again (last runner ended with
  // DisableWatchWhileRunning on).
  virtual void enableTrigger() = 0;
  // Any thread; fixed for the engine's life: /dev/null in the desktop, inherited in the service,
  // the program's standard error in the console.
  virtual TChildOutput childOutput() const = 0;
};
