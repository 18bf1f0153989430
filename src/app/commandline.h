// The program's command line, read in this one place: which front runs and every verb of every
// front. A switch begins with "/" or "-" alike and its name is read in any letter case (the one
// switch test of base/runmode.h). Two kinds of rule, each kept here:
// - the parameter table of the window frame and the console reads a switch by its beginning
//   ("/G" and "/Go-now" start watching, "/F=" opens a document), first match wins:
//   "/G", "/MINIMIZED", "/HIDDEN", "/svc" (exactly), then "/F=", "/UNINSTALL", "/Q",
//   "/MINIMIZED", "/HIDDEN", "/DEBUG", "/LOGLEVEL=", "/MAXIMIZED", and the warning for any other
//   switch. A "/Z=" parameter names a file whose non-empty lines are handled as parameters
//   instead.
// - what is read once at the start is read exactly: "/console", "/svc", "--help", "--version",
//   the service's verbs, and the desktop's "/MINIMIZED", "/UNINSTALL" and "/debug"; "/HIDDEN" is
//   read by its beginning there too, as the table reads it. These are read from the command line
//   itself, never from a "/Z=" file.
//
// What a parameter of the table does is the target's: the desktop window (through the recorded
// TDesktopCommands), the console front and the tests each fill in the operations that make sense
// for them.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "ui/frame/desktopentry.h"

// ---- the fronts -----------------------------------------------------------------------------------

enum class TFront { Desktop, Console, Service };

// What "tolvane /svc ..." is asked to do: the first parameter that names a verb of kServiceVerbs.
// Only the exact command line "/svc" runs the service itself; a word that is neither a verb nor one
// of the verbs' switches makes the line Invalid.
enum class TServiceVerb { Run, Install, Uninstall, Status, Start, Stop, Restart, Pause, Continue, Account, Invalid };

struct TCommandLine {
  TFront Front = TFront::Desktop;
  // "/console" was given (also beside "/svc", which wins).
  bool ConsoleSwitch = false;
  // "--help" or "--version", whichever comes first: the text is printed and the program ends.
  bool Help = false;
  bool Version = false;
  TServiceVerb Service = TServiceVerb::Run;
  // With Service Invalid: the word at fault (the whole line when it names no verb).
  QString InvalidServiceWord;
  // Every parameter but "/console": what the fronts, the logger and the service read.
  QStringList Parameters;
};

// The command line without the program name.
TCommandLine readCommandLine(const QStringList& arguments);

// ---- the desktop ----------------------------------------------------------------------------------

// What the parameters ask of the window: the table's verbs in order ("/Z=" files read in place, a
// bare path of an existing ".tvx" document opening it as "/F=" does, as file managers hand one
// over), and what the window reads at its start. A parameter file that cannot be read is a
// dcError command at its place.
TDesktopCommandLine desktopCommandLine(const QStringList& parameters, const QString& startFolder);

// ---- the parameter table --------------------------------------------------------------------------

class TCommandLineTarget {
 public:
  virtual ~TCommandLineTarget() = default;
  // "/G": start watching with the current settings.
  virtual void startWatching() = 0;
  // "/HIDDEN": only the tray icon stays.
  virtual void hideApplication() {}
  // "/F=": open a settings document (the name as typed, at most 255 characters).
  virtual void openFile(const QString& fileName) = 0;
  // "/UNINSTALL": end the program.
  virtual void endProgram() = 0;
  // "/MAXIMIZED": maximise the window.
  virtual void maximizeWindow() {}
  // Any other switch: "Invalid command line parameter %s" as a warning.
  virtual void invalidParameter(const QString& param);
  // True once the target wants no further parameter (the program is ending).
  virtual bool stopProcessing() const { return false; }
};

// Largest parameter file read.
constexpr qsizetype kMaxParameterFileSize = 1024 * 1024;

// One parameter: the engine switches, else the frame's table.
void eachCommandLineParam(TCommandLineTarget& target, const QString& param);
// The frame's own table, for parameters the engine switches do not take.
void frameCommandLineParam(TCommandLineTarget& target, const QString& param);
// True for a parameter that opens a settings document ("/F=").
bool opensDocument(const QString& param);
// True for a parameter that names a parameter file ("/Z=").
bool namesParameterFile(const QString& param);

// The non-empty lines of a parameter file; a relative name resolves against baseFolder (the
// current folder when empty). The file may be a regular file or a pipe ("/Z=<(printf ...)") of
// at most kMaxParameterFileSize bytes; anything else, a larger file or a failure raises an error
// naming the file ("Cannot open file \"name\". " + reason). A pipe is read until its writer ends;
// when wakeFd (unless -1) becomes readable first, the wait ends and the result is empty.
std::optional<QStringList> readParameterFile(const QString& name, const QString& baseFolder = QString(),
                                             int wakeFd = -1);
// Every parameter in order with each "/Z=" parameter replaced by the lines of its file (those
// lines are not expanded again); empty when wakeFd ended a wait.
std::optional<QStringList> expandParameterFiles(const QStringList& params, const QString& baseFolder,
                                                int wakeFd = -1);
// Each parameter of an expanded list in order, until the target wants no more.
void processParameters(TCommandLineTarget& target, const QStringList& expanded);
// Every parameter in order, each "/Z=" file read when its turn comes.
void processCommandLine(TCommandLineTarget& target, const QStringList& params,
                        const QString& baseFolder = QString());
