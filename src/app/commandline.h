// The command line after start-up: every parameter in order, first the engine switches ("/G",
// "/MINIMIZED", "/HIDDEN", "/svc"), then the window frame's table ("/F=", "/UNINSTALL", "/Q",
// "/MAXIMIZED", accepted switches, and the warning for any other switch). A switch begins with
// "/" or "-" alike. A "/Z=" parameter names a file whose non-empty lines are handled as
// parameters instead.
//
// What a parameter does is the target's: the desktop window, the console front and the tests
// each fill in the operations that make sense for them.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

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
