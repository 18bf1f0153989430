// The entry of the desktop module (tolvane-ui.so). The executable loads the module from its own
// folder only in desktop mode and calls this one function, which runs the desktop program and
// returns its exit code. The module resolves everything below the desktop from the executable.
//
// The command line is read by the entry (app/commandline.h holds every rule of it): what it asks
// of the window comes in here as a TDesktopCommandLine, which the window carries out once it is
// created.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

struct TDesktopCommand {
  enum TKind {
    dcStartWatching,     // "/G"
    dcOpenFile,          // "/F=" (Argument: the name as typed) or a bare document path (absolute)
    dcHide,              // "/HIDDEN"
    dcMaximize,          // "/MAXIMIZED"
    dcEnd,               // "/UNINSTALL": no parameter after it counts
    dcInvalidParameter,  // any other switch (Argument: the parameter)
    dcError              // a parameter file that cannot be read (Argument: why)
  };
  TKind Kind;
  QString Argument;
};
using TDesktopCommands = std::vector<TDesktopCommand>;

struct TDesktopCommandLine {
  // Read from the parameters themselves when the window is made.
  bool Minimized = false;  // "/MINIMIZED": the window starts minimised, with its classic menus
  bool Uninstall = false;  // "/UNINSTALL": the uninstall page opens and the program ends
  bool Hidden = false;     // "/HIDDEN": only the tray icon shows (where the desktop has a tray)
  bool Debug = false;      // "/debug": the log-level command shows
  // Some parameter was given (the update check is not offered at such a start).
  bool HasParameters = false;
  // The documents named by bare paths (existing ".tvx" files), absolute: what a running window
  // is handed.
  QStringList BareDocuments;
  // The parameter table's verbs, in the order of the parameters, carried out after creation.
  TDesktopCommands Commands;
};

// argc and argv as main received them (QApplication keeps a reference to argc); startFolder: the
// folder the program was started in, UTF-8 (relative document names resolve against it).
using TDesktopMainFunction = int (*)(int* argc, char** argv, const char* startFolder,
                                     const TDesktopCommandLine* commandLine);

#define TOLVANE_DESKTOP_MODULE "tolvane-ui.so"
#define TOLVANE_DESKTOP_ENTRY "tolvaneDesktopMain"
