// Turns a batch of settled files into the runs of the configured command: the words of the
// stored parameters expanded for each run (commandwords.h), in the form of the run mode (a run per
// file, one run with the list of files, one run with a list file). The five file values go to the
// child's environment as FILE, FILEPATH, FILENAME, NAME and EXT; the program's own environment is
// never changed.
//
// compose() is pure logic (the environment and the limits are inputs). The engine owns one
// TCommandComposer (it keeps the file values of the last composition) and calls, on the main
// thread:
// - Launch(host, prefix, files) from the settling tick (prefix empty) and the action test
//   ("TEST"); it logs and raises on failure as the launch must;
// - runNoFileCommand(host, label) from the no-file tick, after logging its "No files in" line.
// Both hand what they compose to the launcher, which starts each run as a process unless a test
// put in another.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "engine/commandwords.h"
#include "engine/listfile.h"
#include "engine/namelist.h"
#include "engine/run.h"
#include "engine/runhost.h"
#include "engine/showntext.h"

class TLauncher;
struct TWatchConfig;

// Kernel limits of one exec: every argument or environment string (with its terminating zero)
// and all of them together (with their pointers).
struct TCommandLimits {
  qsizetype PerString = 128 * 1024;
  qsizetype Total = 2 * 1024 * 1024 - 64 * 1024;  // keeps room for the loader's own use
};

// One run as composed. The shown texts are UTF-8 and share their bytes: in run mode 1 with the
// parameters "%FILE%" the parameters, the command line and the child's FILE variable are one
// buffer.
struct TComposedRun {
  TRunCommand Command;
  TShownText Parameters;    // the expanded parameters as the log lines show them
  TShownText ShownCommand;  // the program as the log lines show it (the script host for scripts)
  TNameList Files;          // the files this run is for
};

struct TCompositionInput {
  QString Command;      // Command as stored
  QString CommandLine;  // CommandLine as stored
  int HowToRun = 0;
  bool Minimized = false;
  QString WScriptPath;  // script host for ".vbs"/".js", empty when none
  QByteArray ListFile;  // run mode 2: the list file's full name
  // The program's absolute path for the expanded command, empty when there is none (the runner
  // then reports the failed start); the command is used as expanded when this is not set.
  std::function<QByteArray(const QByteArray& command)> ResolveProgram;
  // Those of a session's settings (the list file is the launch's), the program resolved by the
  // rule validation uses.
  static TCompositionInput of(const TWatchConfig& config);
};

class TCommandComposer final {
 public:
  TCommandComposer();
  ~TCommandComposer();
  TCommandComposer(const TCommandComposer&) = delete;
  TCommandComposer& operator=(const TCommandComposer&) = delete;

  // Pure composition. env is the program's environment including the file values of the last
  // composition; returns the runs in order (run mode 1 may give several runs when the batch
  // exceeds the limits; run mode 0 gives none for no files). Afterwards lastValues() holds the
  // file values to keep.
  std::vector<TComposedRun> compose(const TCompositionInput& input, const TNameList& files, TEnvironment env,
                                    const TCommandLimits& limits = TCommandLimits());
  // The same, handing each run to sink as soon as it is composed, so a batch split into many runs
  // never holds all of them at once. env is let go of once the command is expanded (the last
  // composition's values in it are as long as its file list).
  void composeEach(const TCompositionInput& input, const TNameList& files, TEnvironment env,
                   const TCommandLimits& limits, const std::function<void(TComposedRun&&)>& sink);

  // The command's program, expanded with no file name.
  QByteArray expandedCommand(const QString& command, const TEnvironment& env) const;

  // Main thread: composes with the session's settings, writes the list file of run mode 2, logs
  // and starts the runs, handing each to the host. Raises after logging "Error initiating command
  // for prefix \"%s\"" (unless logFailure is false: a caller that tries again says it once).
  // started (when given) counts the files, from the first, that runs were made for, also when it
  // raises: the others did not reach a command.
  void Launch(TRunHost& host, const TWatchConfig& config, const QString& prefix, const TNameList& files,
              qsizetype* started = nullptr, bool logFailure = true);
  // Main thread: starts the no-file command ("\"" + NoFileCommand + "\"", nothing else) with
  // this label and hands it to the host with the label as its text.
  void runNoFileCommand(TRunHost& host, const TWatchConfig& config,
                        const QString& label = QStringLiteral("[NoFiles]"));
  // What starts the runs (a process each unless replaced).
  void setLauncher(std::unique_ptr<TLauncher> launcher);

  // The environment the children get: the program's plus the last file values.
  TEnvironment childEnvironment() const;
  QList<QPair<QByteArray, QByteArray>> lastValues() const;
  void setLimits(const TCommandLimits& limits) { FLimits = limits; }

 private:
  // The last file values as the environment strings of the run they were made for ("FILE=...",
  // ...), shared with it.
  QByteArrayList FLastEntries;
  TCommandLimits FLimits;
  std::unique_ptr<TLauncher> FLauncher;
};
