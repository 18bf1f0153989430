// The entry of the desktop module (tolvane-ui.so). The executable loads the module from its own
// folder only in desktop mode and calls this one function, which runs the desktop program and
// returns its exit code. The module resolves everything below the desktop from the executable.
//
// The command line is read by the entry (the table of what each parameter means lives with the
// program's entry, as for the console): what it asks of the window comes in here as a list of
// commands, in the order of the parameters, which the window carries out once it is created.
#pragma once

#include <QString>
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

// argc and argv as main received them (QApplication keeps a reference to argc); startFolder: the
// folder the program was started in, UTF-8 (relative document names resolve against it).
using TDesktopMainFunction = int (*)(int* argc, char** argv, const char* startFolder,
                                     const TDesktopCommands* commands);

#define TOLVANE_DESKTOP_MODULE "tolvane-ui.so"
#define TOLVANE_DESKTOP_ENTRY "tolvaneDesktopMain"
