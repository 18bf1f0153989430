// The entry of the desktop module (tolvane-ui.so). The executable loads the module from its own
// folder only in desktop mode and calls this one function, which runs the desktop program and
// returns its exit code. The module resolves everything below the desktop from the executable.
#pragma once

// argc and argv as main received them (QApplication keeps a reference to argc); startFolder: the
// folder the program was started in, UTF-8 (relative document names resolve against it).
using TDesktopMainFunction = int (*)(int* argc, char** argv, const char* startFolder);

#define TOLVANE_DESKTOP_MODULE "tolvane-ui.so"
#define TOLVANE_DESKTOP_ENTRY "tolvaneDesktopMain"
