// Turns a batch of settled files into the runs of the configured command. The stored parameters
// are split into words first (blanks separate words, double quotes group and are removed), then
// each word is expanded on its own (%NAME% environment references and the placeholders %FILE%,
// %FILEPATH%, %FILENAME%, %NAME%, %EXT%), so a file name always stays exactly one argument and
// nothing in it is interpreted. Expansion is one pass: a value put in is never scanned again.
// The five file values go to the child's environment as FILE, FILEPATH, FILENAME, NAME and EXT;
// the program's own environment is never changed.
//
// compose() is pure logic (the environment and the limits are inputs). The engine owns one
// TCommandComposer (it keeps the file values of the last composition) and calls, on the main
// thread:
// - Launch(host, prefix, files) from the settling tick (prefix empty) and the action test
//   ("TEST"); it logs and raises on failure as the launch must;
// - runNoFileCommand(host, label) from the no-file tick, under no lock (it takes the run-list
//   lock itself) after logging its "No files in" line.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "engine/run.h"
#include "engine/runhost.h"
#include "engine/showntext.h"

struct TWatchConfig;

// Kernel limits of one exec: every argument or environment string (with its terminating zero)
// and all of them together (with their pointers).
struct TCommandLimits {
  qsizetype PerString = 128 * 1024;
  qsizetype Total = 2 * 1024 * 1024 - 64 * 1024;  // keeps room for the loader's own use
};

// The five values of one file name (or of the quoted list in run mode 1).
struct TFileValues {
  QByteArray File;      // as given
  QByteArray FilePath;  // folder part with trailing "/"
  QByteArray FileName;  // last component with extension
  QByteArray Name;      // last component without extension
  QByteArray Ext;       // extension with its ".", or empty
  static TFileValues of(const QByteArray& fileName);
};

// One word of the stored parameters. Quoted: some part of it stood in double quotes, so it is an
// argument even when it expands to nothing ("%EXT%" of a name without extension gives none,
// "\"%EXT%\"" one empty argument).
struct TCommandWord {
  QString Text;
  bool Quoted = false;
  bool operator==(const TCommandWord&) const = default;
};

// Splits stored parameters into words: blanks separate, double quotes group and are removed.
QList<TCommandWord> splitCommandWords(const QString& text);

// Variables of an environment block ("NAME=value" lines).
class TEnvironment {
 public:
  TEnvironment() = default;
  explicit TEnvironment(const QByteArrayList& block) : FBlock(block) {}
  // The program's environment now.
  static TEnvironment current();
  // The value of an exactly named variable; false when it is not defined.
  bool lookup(const QByteArray& name, QByteArray* value) const;
  // A copy with these variables set (replacing earlier definitions).
  TEnvironment with(const QList<QPair<QByteArray, QByteArray>>& vars) const;
  // The same with the variables given as "NAME=value" strings, which the copy shares.
  TEnvironment withEntries(const QByteArrayList& entries) const;
  const QByteArrayList& block() const { return FBlock; }

 private:
  QByteArrayList FBlock;
};

// %NAME% references of env replaced in one pass; names not defined stay as they are.
QByteArray expandEnvironment(const QByteArray& text, const TEnvironment& env);
// One pass over text: the placeholders (any letter case) become the values of file when file is
// given; without a file they take the values env holds under FILE, FILEPATH, ... (the last
// composition), else empty. Other %NAME% references expand from env. extra adds further
// placeholders (name in upper case → value), e.g. FILELIST.
QByteArray expandPlaceholders(const QByteArray& text, const TFileValues* file, const TEnvironment& env,
                              const QList<QPair<QByteArray, QByteArray>>& extra = {});

// One run as composed. The shown texts are UTF-8 and share their bytes: in run mode 1 with the
// parameters "%FILE%" the parameters, the command line and the child's FILE variable are one
// buffer.
struct TComposedRun {
  TRunCommand Command;
  TShownText Parameters;    // the expanded parameters as the log lines show them
  TShownText ShownCommand;  // the program as the log lines show it (the script host for scripts)
  QByteArrayList Files;     // the files this run is for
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
};

class TCommandComposer final {
 public:
  TCommandComposer() = default;

  // Pure composition. env is the program's environment including the file values of the last
  // composition; returns the runs in order (run mode 1 may give several runs when the batch
  // exceeds the limits; run mode 0 gives none for no files). Afterwards lastValues() holds the
  // file values to keep.
  std::vector<TComposedRun> compose(const TCompositionInput& input, const QByteArrayList& files,
                                    TEnvironment env, const TCommandLimits& limits = TCommandLimits());
  // The same, handing each run to sink as soon as it is composed, so a batch split into many runs
  // never holds all of them at once. env is let go of once the command is expanded (the last
  // composition's values in it are as long as its file list).
  void composeEach(const TCompositionInput& input, const QByteArrayList& files, TEnvironment env,
                   const TCommandLimits& limits, const std::function<void(TComposedRun&&)>& sink);

  // The command's program, expanded with no file name.
  QByteArray expandedCommand(const QString& command, const TEnvironment& env) const;

  // Main thread: composes with the session's settings, writes the list file of run mode 2, logs
  // and starts the runs, handing each to the host. Raises after logging "Error initiating command
  // for prefix \"%s\"" (unless logFailure is false: a caller that tries again says it once).
  // started (when given) counts the files, from the first, that runs were made for, also when it
  // raises: the others did not reach a command.
  void Launch(TRunHost& host, const TWatchConfig& config, const QString& prefix, const QByteArrayList& files,
              qsizetype* started = nullptr, bool logFailure = true);
  // Main thread: starts the no-file command ("\"" + NoFileCommand + "\"", nothing else) with
  // this label and hands it to the host with the label as its text.
  void runNoFileCommand(TRunHost& host, const TWatchConfig& config,
                        const QString& label = QStringLiteral("[NoFiles]"));

  // The environment the children get: the program's plus the last file values.
  TEnvironment childEnvironment() const;
  QList<QPair<QByteArray, QByteArray>> lastValues() const;
  void setLimits(const TCommandLimits& limits) { FLimits = limits; }

 private:
  // The last file values as the environment strings of the run they were made for ("FILE=...",
  // ...), shared with it.
  QByteArrayList FLastEntries;
  TCommandLimits FLimits;
};

// Creates the list file of run mode 2 in folder (created when missing): "LIS" + hexadecimal
// number + ".tmp", never an existing file. Returns its full name, and its identity in *id.
QByteArray createListFile(const QByteArray& folder, listfiles::TFileId* id = nullptr);
// Writes the names one per line (LF, no byte-order mark). Names with a line break are not
// written; they are returned in skipped. Raises on a write failure.
void writeListFile(const QByteArray& listFile, const QByteArrayList& files, QByteArrayList* skipped);
