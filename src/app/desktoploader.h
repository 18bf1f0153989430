// Loads the desktop module from the executable's folder and runs the desktop program in it. The
// module stays loaded until the process ends.
#pragma once

#include <QString>

// The desktop program's exit code; 1 (with a message on standard error) when the module cannot be
// loaded.
int runDesktopModule(int& argc, char** argv, const QString& startFolder);
