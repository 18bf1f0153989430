// The command line after start-up: every parameter in order, first the engine switches ("/G",
// "/MINIMIZED", "/HIDDEN", "/svc"), then the window frame's table ("/F=", "/UNINSTALL", "/Q",
// "/MAXIMIZED", accepted switches, and the warning for any other "/" parameter). A "/Z=" parameter
// names a file whose non-empty lines are handled as parameters instead.
//
// What a parameter does is the target's: the desktop window, the console front and the tests
// each fill in the operations that make sense for them.
#pragma once

#include <QString>
#include <QStringList>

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
  // True once the target wants no further parameter (the program is ending).
  virtual bool stopProcessing() const { return false; }
};

// One parameter: the engine switches, else the frame's table.
void eachCommandLineParam(TCommandLineTarget& target, const QString& param);
// The frame's own table, for parameters the engine switches do not take.
void frameCommandLineParam(TCommandLineTarget& target, const QString& param);
// Every parameter in order. A relative "/Z=" file name resolves against baseFolder (the current
// folder when empty); a file that cannot be read raises "Cannot open file \"name\". " + reason.
void processCommandLine(TCommandLineTarget& target, const QStringList& params,
                        const QString& baseFolder = QString());
