// Loads the desktop module from the executable's folder and runs the desktop program in it, with
// what the command line asks of its window. The module stays loaded until the process ends.
#pragma once

#include <QString>
#include <QStringList>

// The desktop program's exit code; 1 (with a message on standard error) when the module cannot be
// loaded.
int runDesktopModule(int& argc, char** argv, const QString& startFolder, const QStringList& parameters);
