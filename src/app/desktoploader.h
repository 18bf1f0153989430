// Loads the desktop module from the executable's folder and runs the desktop program in it, with
// what the command line asks of its window. The module stays loaded until the process ends.
#pragma once

#include <QString>
#include <QStringList>

#include "ui/frame/desktopentry.h"

// The desktop program's exit code; 1 (with a message on standard error) when the module cannot be
// loaded.
int runDesktopModule(int& argc, char** argv, const QString& startFolder, const QStringList& parameters);

// What the parameters ask of the window, in order: the command-line table's verbs, "/Z=" files
// read in place, and a bare path of an existing ".tvx" document (as file managers hand one over)
// opening it as "/F=" does.
TDesktopCommands desktopCommands(const QStringList& parameters, const QString& startFolder);
